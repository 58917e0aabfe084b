// The real program with a demonstration photo on the command line: the window shows the photo
// fitted into the view, and moving the pointer over it fills the coordinate and colour fields of
// the status bar. The screen is kept as an artifact for people to look at.
#include "ProgramSettings.h"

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

using namespace e2e;

const QString Photo = QStringLiteral("sunset_by_Aitzol_Berasategi.jpg");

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

  ASSERT_TRUE(WriteProgramSettings(Config.path()));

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
