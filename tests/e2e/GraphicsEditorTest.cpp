// The real program with a demonstration photo on the command line: the window shows the photo
// fitted into the view, and moving the pointer over it fills the coordinate and colour fields of
// the status bar. The screen is kept as an artifact for people to look at.
#include "foundation/LxClasses.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

bool LxTestMovePointer(int X, int Y);

namespace {

const QUuid MainFormGuid{"{7AF6D7FF-618B-41D9-882E-419D500DF28B}"};
const QUuid DemonstrationGuid{"{2032DB53-FE8E-4FB8-8457-43C5430C9D6B}"};
const QUuid HelpGuid{"{3F084D7D-FB21-44A5-BA4F-B6FF3AE0B41D}"};
const QString Photo = QStringLiteral("sunset_by_Aitzol_Berasategi.jpg");

// The window placement record of the main window's settings.
QByteArray Placement(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
  const int32_t Fields[11] = {44, 0, 1, -1, -1, -1, -1, Left, Top, Right, Bottom};
  QByteArray Bytes;
  for (int32_t F : Fields)
    for (int I = 0; I < 4; ++I)
      Bytes.append(char((uint32_t(F) >> (8 * I)) & 0xFF));
  return Bytes;
}

// "-geometry" of the named top-level window as xwininfo reports it; empty until it exists.
QRect WindowRect(const QString& Title)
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
  const int Width = Value("Width");
  const int Height = Value("Height");
  if (Width <= 0 || Height <= 0)
    return QRect();
  return QRect(Value("Absolute upper-left X"), Value("Absolute upper-left Y"), Width, Height);
}

QImage Screen(const QString& Path)
{
  QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), Path});
  return QImage(Path);
}

TEST(GraphicsEditorE2E, PhotoAtBestFitWithTheStatusBarFilled)
{
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  const QString PhotoPath = QStringLiteral(HALVORA_BIN_DIR "/Demo/") + Photo;
  ASSERT_TRUE(QFileInfo::exists(PhotoPath));
  QTemporaryDir Config;
  ASSERT_TRUE(Config.isValid());

  // A known window placement, and neither the demonstrations dialog nor Getting Started at
  // start-up (they would cover the photo).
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
    Writer.BeginNode(1, HelpGuid);
    Writer.WriteBoolean(1, false);
    Writer.EndNode();
  }
  ASSERT_TRUE(QDir().mkpath(Config.path() + QStringLiteral("/Halvora")));
  QFile Settings(Config.path() + QStringLiteral("/Halvora/Halvora.cfg"));
  ASSERT_TRUE(Settings.open(QIODevice::WriteOnly));
  Settings.write(Buffer.data());
  Settings.close();

  QProcess Program;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
  Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  Program.setProcessEnvironment(Env);
  Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Program.start(QStringLiteral(HALVORA_BIN_DIR "/Halvora"), {PhotoPath});
  ASSERT_TRUE(Program.waitForStarted(10000));

  // The caption names the photo once it is open.
  const QString Title = Photo + QStringLiteral(" - Halvora");
  QRect Window;
  QDeadlineTimer Deadline(60000);
  while (!Deadline.hasExpired() && Program.state() == QProcess::Running) {
    Window = WindowRect(Title);
    if (!Window.isEmpty())
      break;
    QThread::msleep(100);
  }
  ASSERT_FALSE(Window.isEmpty()) << "the photo did not open";

  const QString Folder = QStringLiteral(HALVORA_BIN_DIR "/../e2e-artifacts");
  QDir().mkpath(Folder);
  const QString Shot = Folder + QStringLiteral("/graphics-editor-best-fit.png");

  // The pointer goes over the photo; the status bar changes once the program has seen it.
  const QImage Before = Screen(Shot);
  ASSERT_FALSE(Before.isNull());
  ASSERT_TRUE(LxTestMovePointer(Window.center().x() - 100, Window.center().y()));
  QImage After;
  QDeadlineTimer Changed(20000);
  do {
    After = Screen(Shot);
  } while (!Changed.hasExpired() && After == Before);
  EXPECT_NE(After, Before) << "moving the pointer over the photo changed nothing";

  // The photo, not the view's background, fills the middle of the window.
  const QColor Background(64, 64, 64);
  int PhotoPixels = 0;
  for (int Dx = -200; Dx <= 200; Dx += 50)
    for (int Dy = -100; Dy <= 100; Dy += 50)
      if (After.pixelColor(Window.center() + QPoint(Dx, Dy)) != Background)
        ++PhotoPixels;
  EXPECT_GT(PhotoPixels, 30);

  ::kill(static_cast<pid_t>(Program.processId()), SIGTERM);
  EXPECT_TRUE(Program.waitForFinished(30000));
  EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Program.exitCode(), 0);
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
