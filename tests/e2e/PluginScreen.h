// The program in plug-in mode as a user sees it on the X display, for the plug-ins' end-to-end
// tests: its window found by title, screenshots, controls found by their colours and the words
// on the toolbar, and the settings that place its window and keep the demonstrations away.
#pragma once

#include "foundation/LxClasses.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <vector>

// Real left clicks and pointer moves through XTest (PluginPointer.cpp).
bool LxTestClickAt(int X, int Y);
bool LxTestPointerTo(int X, int Y);

namespace pluginscreen {

inline const QUuid MainFormGuid{"{7AF6D7FF-618B-41D9-882E-419D500DF28B}"};
inline const QUuid DemonstrationGuid{"{2032DB53-FE8E-4FB8-8457-43C5430C9D6B}"};
inline const QString Artifacts = QStringLiteral(HALVORA_BIN_DIR "/../e2e-artifacts");

inline QByteArray Placement(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
  const int32_t Fields[11] = {44, 0, 1, -1, -1, -1, -1, Left, Top, Right, Bottom};
  QByteArray Bytes;
  for (int32_t F : Fields)
    for (int I = 0; I < 4; ++I)
      Bytes.append(char((uint32_t(F) >> (8 * I)) & 0xFF));
  return Bytes;
}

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

inline QImage Screen(const QString& Name)
{
  QDir().mkpath(Artifacts);
  const QString Path = Artifacts + QLatin1Char('/') + Name;
  QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), Path});
  return QImage(Path).convertToFormat(QImage::Format_RGB888);
}

// The centre of the pixels in Area that Match accepts, keeping only those within Band rows of
// the lowest one when Lowest is set. Null when there is none.
template <typename F>
inline QPoint CentreOf(const QImage& Image, const QRect& Area, F&& Match, bool Lowest = false, int Band = 12)
{
  std::vector<QPoint> Found;
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x)
      if (Match(Image.pixelColor(x, y)))
        Found.push_back(QPoint(x, y));
  if (Found.empty())
    return QPoint();
  const int Bottom = Found.back().y();
  QPoint Sum;
  int Count = 0;
  for (const QPoint& P : Found)
    if (!Lowest || P.y() > Bottom - Band) {
      Sum += P;
      ++Count;
    }
  return Sum / Count;
}

// The words on the toolbar, left to right, as runs of dark grey columns in the toolbar's band
// just above the view (whose background is 64, 64, 64).
inline std::vector<QRect> ToolbarWords(const QImage& Image, const QRect& Window)
{
  int ViewTop = -1;
  for (int y = Window.top(); y < Window.bottom() && ViewTop < 0; ++y)
    if (Image.pixelColor(Window.left() + 10, y) == QColor(64, 64, 64))
      ViewTop = y;
  std::vector<QRect> Words;
  if (ViewTop < 0)
    return Words;
  const int Top = ViewTop - 32, Bottom = ViewTop - 6;
  int Start = -1, LastDark = -100;
  for (int x = Window.left(); x <= Window.right() + 1; ++x) {
    bool Dark = false;
    for (int y = Top; y <= Bottom && x <= Window.right(); ++y) {
      const QColor C = Image.pixelColor(x, y);
      const int Max = std::max({C.red(), C.green(), C.blue()}), Min = std::min({C.red(), C.green(), C.blue()});
      Dark = Dark || (Max < 100 && Max - Min < 30);
    }
    if (Dark) {
      if (x - LastDark > 6) {
        if (Start >= 0)
          Words.push_back(QRect(QPoint(Start, Top), QPoint(LastDark, Bottom)));
        Start = x;
      }
      LastDark = x;
    }
  }
  if (Start >= 0)
    Words.push_back(QRect(QPoint(Start, Top), QPoint(LastDark, Bottom)));
  return Words;
}

// The program's settings file in ConfigDir/Halvora: the main window at 80, 60 - 1280, 900 and
// no demonstrations at start.
inline bool WriteProgramSettings(const QString& ConfigDir)
{
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Buffer, false);
    Writer.BeginNode(1, MainFormGuid);
    const QByteArray P = Placement(80, 60, 1280, 900);
    Writer.WriteBinary(2, P.constData(), 44);
    Writer.EndNode();
    Writer.BeginNode(1, DemonstrationGuid);
    Writer.WriteBoolean(1, false);
    Writer.EndNode();
  }
  if (!QDir().mkpath(ConfigDir + "/Halvora"))
    return false;
  QFile Settings(ConfigDir + "/Halvora/Halvora.cfg");
  return Settings.open(QIODevice::WriteOnly) && Settings.write(Buffer.data()) == Buffer.data().size();
}

} // namespace pluginscreen
