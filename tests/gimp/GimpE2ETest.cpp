// GIMP in batch mode runs the filter on a photograph's layer; the filter starts the real
// Halvora in plug-in mode, where the real pointer presses Lighten, the frame's OK and the OK item
// of the toolbar. The layer then equals what halvora-cli lighten makes of the same pixels, and
// no exchange file is left behind.
#include "GimpBatch.h"
#include "tests/e2e/PluginScreen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {

using namespace pluginscreen;

class GimpE2E : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_TRUE(Gimp.Prepare());
    // No registry entry yet: the installation names the program of this build.
    ASSERT_TRUE(Gimp.Install()) << Gimp.Output.toStdString();
    ASSERT_TRUE(WriteProgramSettings(Gimp.Path("config")));
    Gimp.Environment.insert("QT_QPA_PLATFORM", "xcb");
    // A dark, small photograph: Lighting changes it visibly and the preview is the full image.
    QImage Photo(QStringLiteral(HALVORA_BIN_DIR "/Demo/sunset_by_Aitzol_Berasategi.jpg"));
    ASSERT_FALSE(Photo.isNull());
    Photo = Photo.scaled(480, 320).convertToFormat(QImage::Format_RGB888);
    ASSERT_TRUE(Photo.save(Gimp.Path("in.png")));
  }

  gimpbatch::TGimpBatch Gimp;
};

TEST_F(GimpE2E, LightingAndOkInTheProgramLightenTheLayer)
{
  ASSERT_TRUE(Gimp.Start(gimpbatch::RoundTrip("in.png", "out.png")));
  QRect Window;
  QDeadlineTimer Started(60000);
  while (!Started.hasExpired() && Gimp.Running() && Window.isEmpty()) {
    QThread::msleep(200);
    Window = WindowRect("Halvora Plug-in");
  }
  ASSERT_FALSE(Window.isEmpty()) << "the program did not open in plug-in mode";
  // Let it finish painting.
  QThread::msleep(1500);
  ASSERT_NO_FATAL_FAILURE(LightenAndPressOk(Window, "gimp-plugin-mode"));
  ASSERT_TRUE(Gimp.Wait(60000)) << Gimp.Output.toStdString();
  EXPECT_TRUE(Gimp.Output.contains("out.png:done")) << Gimp.Output.toStdString();

  // The same correction through halvora-cli.
  QProcess Cli;
  Cli.start(HALVORA_BIN_DIR "/halvora-cli", {"lighten", "--format", "png", "--output", Gimp.Path("cli"),
                                             Gimp.Path("in.png")});
  ASSERT_TRUE(Cli.waitForFinished(60000));
  ASSERT_EQ(Cli.exitCode(), 0) << Cli.readAllStandardError().toStdString();
  const QImage Expected(Gimp.Path("cli/in.png"));
  ASSERT_FALSE(Expected.isNull());
  EXPECT_NE(gimpbatch::PixelDifference(QImage(Gimp.Path("out.png")), QImage(Gimp.Path("in.png"))), "")
      << "nothing was lightened";
  EXPECT_EQ(gimpbatch::PixelDifference(QImage(Gimp.Path("out.png")), Expected), "");
  EXPECT_TRUE(Gimp.ExchangeFiles().isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
