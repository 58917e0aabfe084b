// The settings file and the X window of the real program as the tests that start it see them:
// the window placement record, a settings file written before the start (a known placement, no
// demonstrations, no Getting Started over the photo), and a window's place on the screen.
#pragma once

#include "foundation/LxClasses.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QUuid>

#include <functional>

namespace e2e {

inline const QUuid MainFormGuid{"{7AF6D7FF-618B-41D9-882E-419D500DF28B}"};
inline const QUuid DemonstrationGuid{"{2032DB53-FE8E-4FB8-8457-43C5430C9D6B}"};
inline const QUuid HelpGuid{"{3F084D7D-FB21-44A5-BA4F-B6FF3AE0B41D}"};

// The window placement record of the main window's settings.
inline QByteArray Placement(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
  const int32_t Fields[11] = {44, 0, 1, -1, -1, -1, -1, Left, Top, Right, Bottom};
  QByteArray Bytes;
  for (int32_t F : Fields)
    for (int I = 0; I < 4; ++I)
      Bytes.append(char((uint32_t(F) >> (8 * I)) & 0xFF));
  return Bytes;
}

// Writes the nodes Write adds into the settings file at Path (its folder is made).
inline bool WriteSettingsFile(const QString& Path, const std::function<void(TLxSDFWriter&)>& Write)
{
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Buffer, false);
    Write(Writer);
  }
  if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
    return false;
  QFile Settings(Path);
  return Settings.open(QIODevice::WriteOnly) && Settings.write(Buffer.data()) == Buffer.data().size();
}

// The program's settings file in ConfigDir/Halvora: the main window at 80, 60 - 1280, 900, and
// neither the demonstrations dialog nor Getting Started at start-up (they would cover the photo).
inline bool WriteProgramSettings(const QString& ConfigDir)
{
  return WriteSettingsFile(ConfigDir + QStringLiteral("/Halvora/Halvora.cfg"), [](TLxSDFWriter& Writer) {
    Writer.BeginNode(1, MainFormGuid);
    const QByteArray P = Placement(80, 60, 1280, 900);
    Writer.WriteBinary(2, P.constData(), 44);
    Writer.EndNode();
    Writer.BeginNode(1, DemonstrationGuid);
    Writer.WriteBoolean(1, false);
    Writer.EndNode();
    Writer.BeginNode(1, HelpGuid);
    Writer.WriteBoolean(1, false);
    Writer.EndNode();
  });
}

// The named top-level window's place on the screen as xwininfo reports it; empty until it exists.
inline QRect WindowRect(const QString& Title)
{
  QProcess Info;
  Info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), Title});
  Info.waitForFinished(5000);
  const QString Text = QString::fromLocal8Bit(Info.readAllStandardOutput());
  auto Value = [&](const char* Key) {
    const QRegularExpressionMatch M =
        QRegularExpression(QString::fromLatin1(Key) + QStringLiteral(":\\s*(-?\\d+)")).match(Text);
    return M.hasMatch() ? M.captured(1).toInt() : -1;
  };
  const int Width = Value("Width"), Height = Value("Height");
  if (Width <= 0 || Height <= 0)
    return QRect();
  return QRect(Value("Absolute upper-left X"), Value("Absolute upper-left Y"), Width, Height);
}

} // namespace e2e
