// The real program: it starts, shows its main window, closes on SIGTERM as if the user had
// closed it, writes its settings file, and the next start reads that file.
#include "ProgramSettings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace e2e;

// What ReadSettings found in the main window's node: Found is false when the file cannot be opened
// or has no such node, and Placement is empty when field 2 could not be read.
struct TSettings
{
  bool Found = false;
  int32_t Language = 0;
  QByteArray Placement;
};

TSettings ReadSettings(const QString& Path)
{
  TSettings S;
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly))
    return S;
  // The whole file is read at once; only the MainFormGuid node is opened, with field 1 as the
  // language and field 2 as the 44-byte placement record.
  TLxSDFReader Reader(File.readAll());
  if (!Reader.OpenNode(1, MainFormGuid))
    return S;
  S.Found = true;
  Reader.ReadInteger(1, S.Language);
  // Sized to 44 bytes so ReadBinary has room to fill; a failed read clears it, which the size
  // check in the test then catches.
  S.Placement = QByteArray(44, '\0');
  if (!Reader.ReadBinary(2, S.Placement.data(), 44))
    S.Placement.clear();
  Reader.CloseNode();
  return S;
}

// Polls the X server's window list until a top-level window of the program shows.
bool WaitForWindow(QProcess& Program, int Milliseconds)
{
  QDeadlineTimer Deadline(Milliseconds);
  while (!Deadline.hasExpired()) {
    // A program that has already exited ends the wait at once instead of polling for the full
    // deadline.
    if (Program.state() != QProcess::Running)
      return false;
    QProcess List;
    List.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    List.waitForFinished(5000);
    // xwininfo prints window names in quotes, so this matches any window whose title begins with
    // Halvora.
    if (QString::fromLocal8Bit(List.readAllStandardOutput()).contains(QStringLiteral("\"Halvora")))
      return true;
    QThread::msleep(100);
  }
  return false;
}

class StartupTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    ASSERT_TRUE(Config.isValid());
  }

  // Starts the program, waits for its window, closes it with SIGTERM; returns its exit code.
  int StartAndTerminate(const QString& Screenshot = QString())
  {
    QProcess Program;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // The program writes its settings under this private folder, so SettingsPath finds them and
    // the user's own settings are left alone.
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
    // Forced onto X so that xwininfo can see the window.
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Program.setProcessEnvironment(Env);
    Program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Program.start(QStringLiteral(HALVORA_BIN_DIR "/Halvora"), {});
    EXPECT_TRUE(Program.waitForStarted(10000));
    EXPECT_TRUE(WaitForWindow(Program, 30000)) << "the main window did not appear";
    if (!Screenshot.isEmpty()) {
      QDir().mkpath(QFileInfo(Screenshot).absolutePath());
      // ImageMagick's import captures the whole root window.
      QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), Screenshot});
    }
    ::kill(static_cast<pid_t>(Program.processId()), SIGTERM);
    EXPECT_TRUE(Program.waitForFinished(30000));
    // The exit code is only meaningful after a normal exit, not a crash.
    EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
    return Program.exitCode();
  }

  QString SettingsPath() const { return Config.path() + QStringLiteral("/Halvora/Halvora.cfg"); }

  QTemporaryDir Config;
};

} // namespace

TEST_F(StartupTest, SecondStartReadsTheSettingsOfTheFirst)
{
  // The first start begins with an empty config folder, so any file read afterwards was written by
  // the program on SIGTERM.
  EXPECT_EQ(StartAndTerminate(), 0);
  TSettings First = ReadSettings(SettingsPath());
  ASSERT_TRUE(First.Found) << "SIGTERM closes the window as the user would: settings are written";
  EXPECT_EQ(First.Placement.size(), 44);
  EXPECT_NE(First.Language, 0);

  // Another placement and German, as if the user had chosen them last time.
  ASSERT_TRUE(WriteSettingsFile(SettingsPath(), [](TLxSDFWriter& Writer) {
    Writer.BeginNode(1, MainFormGuid);
    const QByteArray P = Placement(120, 90, 820, 590);
    Writer.WriteBinary(2, P.constData(), 44);
    Writer.WriteInteger(1, 1031);
    Writer.EndNode();
  }));

  EXPECT_EQ(StartAndTerminate(QStringLiteral(HALVORA_BIN_DIR "/../e2e-artifacts/startup-german.png")), 0);
  TSettings Second = ReadSettings(SettingsPath());
  ASSERT_TRUE(Second.Found);
  EXPECT_EQ(Second.Language, 1031) << "the language came from the first file";
  // Compared byte for byte with a freshly built record, so any change the program made to the
  // placement it read fails here.
  EXPECT_EQ(Second.Placement, Placement(120, 90, 820, 590)) << "so did the placement";
}

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
