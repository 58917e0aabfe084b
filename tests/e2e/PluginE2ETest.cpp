// The plug-in with the real program: pshost hands an image to HalvoraPlugin.8bf, which starts
// Halvora on it in plug-in mode. The real pointer presses Lighten and the frame's OK, then the
// OK item of the toolbar; pshost then holds what halvora-cli lighten makes of the same image.
// Cancel leaves the image as it was. The controls are found on the screen as a user finds them:
// the sun of Lighten, the green tick of the frame's OK, the words on the toolbar.
#include "PluginScreen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace pluginscreen;

class PluginE2E : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_TRUE(Dir.isValid());
    // A dark, small photograph: Lighting changes it visibly and the preview is the full image.
    QImage Photo(QStringLiteral(HALVORA_BIN_DIR "/Demo/sunset_by_Aitzol_Berasategi.jpg"));
    ASSERT_FALSE(Photo.isNull());
    Photo = Photo.scaled(480, 320).convertToFormat(QImage::Format_RGB888);
    ASSERT_TRUE(Photo.save(Dir.filePath("in.png")));

    ASSERT_TRUE(WriteProgramSettings(Dir.filePath("config")));
  }

  // Starts pshost on in.png and waits for the program's window.
  QRect StartHost()
  {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
    // No registry entry anywhere: the plug-in finds the program beside itself.
    Env.insert("XDG_CONFIG_DIRS", Dir.filePath("no-such-folder"));
    Env.insert("TMPDIR", Dir.path());
    Env.insert("QT_QPA_PLATFORM", "xcb");
    Host.setProcessEnvironment(Env);
    Host.setProcessChannelMode(QProcess::ForwardedChannels);
    Host.start(HALVORA_BIN_DIR "/pshost", {"--filter", HALVORA_BIN_DIR "/HalvoraPlugin.8bf", Dir.filePath("in.png"),
                                           Dir.filePath("out.png")});
    EXPECT_TRUE(Host.waitForStarted(10000));
    QRect Window;
    QDeadlineTimer Deadline(60000);
    while (!Deadline.hasExpired() && Host.state() == QProcess::Running && Window.isEmpty()) {
      QThread::msleep(200);
      Window = WindowRect("Halvora Plug-in");
    }
    EXPECT_TRUE(Window.isEmpty() || WaitUntilPainted(Window)) << "the window never painted its controls";
    return Window;
  }

  int WaitForHost()
  {
    EXPECT_TRUE(Host.waitForFinished(60000));
    return Host.exitStatus() == QProcess::NormalExit ? Host.exitCode() : -1;
  }

  void TearDown() override
  {
    if (Host.state() != QProcess::NotRunning) {
      Host.kill();
      Host.waitForFinished(10000);
    }
  }

  QTemporaryDir Dir;
  QProcess Host;
};

TEST_F(PluginE2E, LightingAndOkHandTheCorrectedImageBack)
{
  const QRect Window = StartHost();
  ASSERT_FALSE(Window.isEmpty()) << "the program did not open in plug-in mode";
  ASSERT_NO_FATAL_FAILURE(LightenAndPressOk(Window, "plugin-mode"));
  ASSERT_EQ(WaitForHost(), 0);

  // The same correction through halvora-cli.
  QProcess Cli;
  Cli.start(HALVORA_BIN_DIR "/halvora-cli", {"lighten", "--format", "png", "--output", Dir.filePath("cli"),
                                             Dir.filePath("in.png")});
  ASSERT_TRUE(Cli.waitForFinished(60000));
  ASSERT_EQ(Cli.exitCode(), 0) << Cli.readAllStandardError().toStdString();
  const QImage Expected = QImage(Dir.filePath("cli/in.png")).convertToFormat(QImage::Format_RGB888);
  const QImage Result = QImage(Dir.filePath("out.png")).convertToFormat(QImage::Format_RGB888);
  const QImage Source = QImage(Dir.filePath("in.png")).convertToFormat(QImage::Format_RGB888);
  ASSERT_FALSE(Expected.isNull());
  EXPECT_NE(Result, Source) << "nothing was lightened";
  EXPECT_EQ(Result, Expected);
  // No exchange file is left behind.
  EXPECT_TRUE(QDir(Dir.path()).entryList({"PSPF*"}, QDir::Files).isEmpty());
}

TEST_F(PluginE2E, CancelLeavesTheImageAsItWas)
{
  const QRect Window = StartHost();
  ASSERT_FALSE(Window.isEmpty()) << "the program did not open in plug-in mode";
  const std::vector<QRect> Words = ToolbarWords(Screen("plugin-mode-cancel.png"), Window);
  ASSERT_GE(Words.size(), 2u);
  const QPoint Cancel = Words.back().center();
  ASSERT_TRUE(LxTestClickAt(Cancel.x(), Cancel.y()));
  EXPECT_EQ(WaitForHost(), 1);
  QFile In(Dir.filePath("in.png"));
  ASSERT_TRUE(In.open(QIODevice::ReadOnly));
  const QImage Source = QImage(Dir.filePath("in.png")).convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(QImage(Dir.filePath("out.png")).convertToFormat(QImage::Format_RGB888), Source);
  EXPECT_TRUE(QDir(Dir.path()).entryList({"PSPF*"}, QDir::Files).isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
