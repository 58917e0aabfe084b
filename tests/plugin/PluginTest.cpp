// HalvoraPlugin.8bf run by pshost over small images, with a stand-in for the program named by
// the registry: what comes back, what stays untouched, the exchange file gone in every case,
// and the messages.
#include "platform/Registry.h"
#include "plugin/HostInterface.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

class PluginTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    ASSERT_TRUE(QDir(Dir.path()).mkpath("config") && QDir(Dir.path()).mkpath("tmp"));
    Register(HALVORA_STANDIN);
  }

  void Register(const std::string& Program)
  {
    ASSERT_TRUE(LxWriteRegistryString(Path("config/" + QString(LxRegistryFileName)).toStdString(),
                                      LxPluginRegistryKey, "", Program));
  }

  QString Path(const QString& Name) const { return Dir.filePath(Name); }

  // A gradient with a different value in every byte that matters; alpha varies as well.
  QString MakeImage(int W, int H)
  {
    QImage Image(W, H, QImage::Format_RGBA8888);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        Image.setPixelColor(x, y, QColor(x * 20 % 256, y * 30 % 256, (x + y) * 7 % 256, 60 + x * 10 + y));
    const QString File = Path("in.png");
    EXPECT_TRUE(Image.save(File));
    return File;
  }

  // Runs pshost with the standing-in program doing Mode; the exit code, stderr in Errors.
  int Run(const QString& Mode, QStringList Arguments, const QString& Plugin = HALVORA_PLUGIN,
          const QString& Language = "en")
  {
    QProcess Host;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("XDG_CONFIG_HOME", Path("config"));
    Env.insert("XDG_CONFIG_DIRS", Path("no-such-folder"));
    Env.insert("TMPDIR", Path("tmp"));
    Env.insert("HALVORA_STANDIN", Mode);
    Env.insert("LANGUAGE", Language);
    Env.insert("HALVORA_STANDIN_LOG", Path("standin.log"));
    Host.setProcessEnvironment(Env);
    Host.start(HALVORA_PSHOST, QStringList{"--filter", Plugin} + Arguments);
    EXPECT_TRUE(Host.waitForFinished(60000));
    Errors = QString::fromLocal8Bit(Host.readAllStandardError());
    return Host.exitStatus() == QProcess::NormalExit ? Host.exitCode() : -1;
  }

  QStringList TempFiles() const { return QDir(Path("tmp")).entryList(QDir::Files); }

  QTemporaryDir Dir;
  QString Errors;
};

QImage Read(const QString& File, QImage::Format Format)
{
  return QImage(File).convertToFormat(Format);
}

TEST_F(PluginTest, CopiesTheProgramsPixelsBackInsideTheSelectionOnly)
{
  struct TCase
  {
    bool Alpha;
    QString Selection;  // L,T,R,B or empty for the whole image
  };
  const TCase Cases[] = {{false, ""}, {false, "2,1,6,4"}, {true, ""}, {true, "1,2,7,5"}};
  const QString In = MakeImage(9, 6);
  for (const TCase& C : Cases) {
    SCOPED_TRACE((C.Alpha ? "alpha " : "rgb ") + C.Selection.toStdString());
    QStringList Arguments;
    if (!C.Selection.isEmpty())
      Arguments << "--selection" << C.Selection;
    if (C.Alpha)
      Arguments << "--alpha";
    ASSERT_EQ(Run("invert", Arguments << In << Path("out.png")), 0) << Errors.toStdString();
    const QImage::Format Format = C.Alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    const QImage Before = Read(In, Format), After = Read(Path("out.png"), Format);
    QRect Inside(0, 0, 9, 6);
    if (!C.Selection.isEmpty()) {
      const QStringList N = C.Selection.split(',');
      Inside = QRect(QPoint(N[0].toInt(), N[1].toInt()), QPoint(N[2].toInt() - 1, N[3].toInt() - 1));
    }
    const int Planes = C.Alpha ? 4 : 3;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 9; ++x)
        for (int c = 0; c < Planes; ++c) {
          const int Old = Before.constScanLine(y)[x * Planes + c];
          // Inside, red, green and blue come back inverted; the fourth plane and everything
          // outside the rectangle keep their bytes.
          const int Expected = Inside.contains(x, y) && c < 3 ? 255 - Old : Old;
          ASSERT_EQ(After.constScanLine(y)[x * Planes + c], Expected) << x << "," << y << " plane " << c;
        }
    EXPECT_TRUE(TempFiles().isEmpty());
  }
  // The program was started in its own folder with the exchange file as its only argument.
  QFile Log(Path("standin.log"));
  ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
  const QStringList Lines = QString::fromLocal8Bit(Log.readAll()).split('\n');
  EXPECT_EQ(Lines.value(0), QFileInfo(HALVORA_STANDIN).absolutePath());
  EXPECT_TRUE(QFileInfo(Lines.value(1)).fileName().startsWith("PSPF")) << Lines.value(1).toStdString();
  EXPECT_TRUE(Lines.value(1).endsWith(".tmp"));
}

TEST_F(PluginTest, FailuresLeaveTheImageAndRemoveTheExchangeFile)
{
  struct TCase
  {
    const char* Mode;
    int ExitCode;         // pshost: 1 cancelled, 2 error
    const char* Message;  // on standard error, empty for none
  };
  const TCase Cases[] = {
    {"cancel", 1, ""},
    {"crash", 1, ""},
    {"taller", 1, "Error: Transfer image data error."},
    // Rows the file does not hold are never read.
    {"truncate", 2, "Error: The returned image is damaged and was not copied; the image is unchanged."},
  };
  const QString In = MakeImage(5, 4);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Mode);
    EXPECT_EQ(Run(C.Mode, {"--alpha", In, Path("out.png")}), C.ExitCode) << Errors.toStdString();
    EXPECT_EQ(Read(Path("out.png"), QImage::Format_RGBA8888), Read(In, QImage::Format_RGBA8888));
    if (*C.Message)
      EXPECT_TRUE(Errors.contains(C.Message)) << Errors.toStdString();
    else
      EXPECT_FALSE(Errors.contains("Error:")) << Errors.toStdString();
    EXPECT_TRUE(TempFiles().isEmpty());
  }
}

TEST_F(PluginTest, AProgramThatCannotStartIsNamedWithTheSystemError)
{
  const QString In = MakeImage(3, 2);
  Register(Path("missing/Halvora").toStdString());
  EXPECT_EQ(Run("invert", {In, Path("out.png")}), 2);
  EXPECT_TRUE(Errors.contains("Error: Execute application \"" + Path("missing/Halvora") + "\" error: 2"))
      << Errors.toStdString();
  EXPECT_TRUE(TempFiles().isEmpty());

  // The messages come from the program's language files in the user's language.
  ASSERT_TRUE(QDir(Dir.path()).mkpath("program/Languages"));
  ASSERT_TRUE(QFile::copy(HALVORA_SOURCE_DIR "/Languages/Deutsch.ini", Path("program/Languages/Deutsch.ini")));
  Register(Path("program/Halvora").toStdString());
  EXPECT_EQ(Run("invert", {In, Path("out.png")}, HALVORA_PLUGIN, "de_DE"), 2);
  EXPECT_TRUE(Errors.contains(QString::fromUtf8("Fehler: Fehler beim Starten des Programms \"") +
                              Path("program/Halvora") + "\" Fehlercode: 2"))
      << Errors.toStdString();

  // A value too long for the reader counts as missing; a plug-in with no program beside it then
  // has no path at all.
  ASSERT_TRUE(QFile::copy(HALVORA_PLUGIN, Path("HalvoraPlugin.8bf")));
  Register(std::string(LxRegistryValueBuffer, 'x'));
  EXPECT_EQ(Run("invert", {In, Path("out.png")}, Path("HalvoraPlugin.8bf")), 2);
  EXPECT_TRUE(Errors.contains("Error: Execute application \"\" error: 2")) << Errors.toStdString();
  EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(PluginTest, WithoutARegistryEntryTheProgramBesideThePluginRuns)
{
  ASSERT_TRUE(QFile::remove(Path("config/" + QString(LxRegistryFileName))));
  ASSERT_TRUE(QFile::copy(HALVORA_PLUGIN, Path("HalvoraPlugin.8bf")));
  ASSERT_TRUE(QFile::copy(HALVORA_STANDIN, Path("Halvora")));
  const QString In = MakeImage(4, 3);
  ASSERT_EQ(Run("invert", {In, Path("out.png")}, Path("HalvoraPlugin.8bf")), 0) << Errors.toStdString();
  EXPECT_EQ(Read(Path("out.png"), QImage::Format_RGB888).pixelColor(1, 1).red(),
            255 - Read(In, QImage::Format_RGB888).pixelColor(1, 1).red());
}

TEST_F(PluginTest, TheEntryPointRefusesUnknownSelectorsAndListsItsAbout)
{
  void* Library = dlopen(HALVORA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(Library) << dlerror();
  auto Entry = reinterpret_cast<LxHost::EntryPoint>(dlsym(Library, LxHost::EntryPointName));
  ASSERT_TRUE(Entry);
  LxHost::FilterRecord Record{};
  intptr_t Data = 0;
  for (int16_t Selector : {int16_t(6), int16_t(-1), int16_t(1000)}) {
    int16_t Result = 0;
    Entry(Selector, &Record, &Data, &Result);
    EXPECT_EQ(Result, LxHost::FilterBadParameters) << Selector;
  }
  // Parameters, prepare, continue and finish do nothing and succeed.
  for (int16_t Selector : {LxHost::SelectorParameters, LxHost::SelectorPrepare, LxHost::SelectorContinue,
                           LxHost::SelectorFinish}) {
    int16_t Result = -1;
    Entry(Selector, &Record, &Data, &Result);
    EXPECT_EQ(Result, LxHost::NoErr) << Selector;
  }
  dlclose(Library);

  QProcess About;
  About.start(HALVORA_PSHOST, {"--about", HALVORA_PLUGIN});
  ASSERT_TRUE(About.waitForFinished(30000));
  EXPECT_EQ(About.exitCode(), 0);
  const QString Text = QString::fromLocal8Bit(About.readAllStandardError());
  EXPECT_TRUE(Text.startsWith("About Halvora Plug-in: Halvora Plug-in\nVersion: 2.4.2\n")) << Text.toStdString();
}

} // namespace
