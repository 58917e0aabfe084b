// HalvoraPlugin.8bf run by pshost over small images, with a stand-in for the program named by
// the registry: what comes back, what stays untouched, the exchange file gone in every case,
// and the messages.
#include "../exchange/SmallDisk.h"
#include "platform/Registry.h"
#include "plugin/HostInterface.h"

#include <QBuffer>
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

  // Runs pshost with the standing-in program doing Mode; the exit code, stderr in Errors. A
  // Shell line runs first in a shell that then becomes pshost, to set up a careless host.
  int Run(const QString& Mode, QStringList Arguments, const QString& Plugin = HALVORA_PLUGIN,
          const QString& Language = "en", const QString& Shell = {})
  {
    QProcess Host;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("XDG_CONFIG_HOME", Path("config"));
    Env.insert("XDG_CONFIG_DIRS", Path("no-such-folder"));
    Env.insert("TMPDIR", TempDir.isEmpty() ? Path("tmp") : TempDir);
    Env.insert("HALVORA_STANDIN", Mode);
    Env.insert("LANGUAGE", Language);
    Env.insert("HALVORA_STANDIN_LOG", Path("standin.log"));
    Host.setProcessEnvironment(Env);
    if (Shell.isEmpty())
      Host.start(HALVORA_PSHOST, QStringList{"--filter", Plugin} + Arguments);
    else
      Host.start("/bin/sh", QStringList{"-c", Shell + "; exec \"$0\" \"$@\"", HALVORA_PSHOST, "--filter", Plugin} +
                                Arguments);
    EXPECT_TRUE(Host.waitForFinished(60000));
    Errors = QString::fromLocal8Bit(Host.readAllStandardError());
    return Host.exitStatus() == QProcess::NormalExit ? Host.exitCode() : -1;
  }

  QStringList TempFiles() const { return QDir(Path("tmp")).entryList(QDir::Files); }

  QTemporaryDir Dir;
  QString TempDir;  // the exchange file's folder when not Path("tmp")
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
  // Rows of 15 bytes (five pixels of three) are no multiple of four, unlike the program's.
  const TCase Cases[] = {{false, ""},         {false, "2,1,6,4"}, {false, "1,0,6,3"},
                         {false, "8,5,9,6"}, {true, ""},          {true, "1,2,7,5"}};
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
  EXPECT_TRUE(Errors.contains("Error: Execute application \"" + Path("missing/Halvora") +
                              "\" error: 2 (No such file or directory)"))
      << Errors.toStdString();
  EXPECT_TRUE(TempFiles().isEmpty());

  // The messages come from the program's language files in the user's language.
  ASSERT_TRUE(QDir(Dir.path()).mkpath("program/Languages"));
  ASSERT_TRUE(QFile::copy(HALVORA_SOURCE_DIR "/Languages/Deutsch.ini", Path("program/Languages/Deutsch.ini")));
  Register(Path("program/Halvora").toStdString());
  EXPECT_EQ(Run("invert", {In, Path("out.png")}, HALVORA_PLUGIN, "de_DE"), 2);
  EXPECT_TRUE(Errors.contains(QString::fromUtf8("Fehler: Fehler beim Starten des Programms \"") +
                              Path("program/Halvora") + "\" Fehlercode: 2 (No such file or directory)"))
      << Errors.toStdString();

  // A value too long for the reader counts as missing; a plug-in with no program beside it then
  // has no path at all.
  ASSERT_TRUE(QFile::copy(HALVORA_PLUGIN, Path("HalvoraPlugin.8bf")));
  Register(std::string(LxRegistryValueBuffer, 'x'));
  EXPECT_EQ(Run("invert", {In, Path("out.png")}, Path("HalvoraPlugin.8bf")), 2);
  EXPECT_TRUE(Errors.contains("Error: Execute application \"\" error: 2 (No such file or directory)"))
      << Errors.toStdString();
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
  // Nothing else is exported, so nothing pins the library: the host can unload it.
  EXPECT_EQ(dlsym(Library, "LibraryStart"), nullptr);
  ASSERT_EQ(dlclose(Library), 0);
  void* Still = dlopen(HALVORA_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(Still, nullptr) << "the plug-in stayed loaded after dlclose";
  if (Still)
    dlclose(Still);

  QProcess About;
  About.start(HALVORA_PSHOST, {"--about", HALVORA_PLUGIN});
  ASSERT_TRUE(About.waitForFinished(30000));
  EXPECT_EQ(About.exitCode(), 0);
  const QString Text = QString::fromLocal8Bit(About.readAllStandardError());
  EXPECT_TRUE(Text.startsWith("About Halvora Plug-in: Halvora Plug-in\nVersion: 2.4.2\n")) << Text.toStdString();
}

TEST_F(PluginTest, AFullDiskIsReportedAndTheImageStays)
{
  TSmallDisk Disk(64 * 1024);
  if (!Disk.Mounted())
    GTEST_SKIP() << Disk.Why;
  TempDir = QString::fromStdString(Disk.Path());
  // 200 x 120 pixels of three bytes do not fit 64 KiB.
  const QString In = MakeImage(200, 120);
  EXPECT_EQ(Run("invert", {In, Path("out.png")}), 2) << Errors.toStdString();
  EXPECT_TRUE(Errors.contains("Error: Create temp file error.")) << Errors.toStdString();
  EXPECT_EQ(Read(Path("out.png"), QImage::Format_RGB888), Read(In, QImage::Format_RGB888));
  EXPECT_TRUE(QDir(TempDir).entryList(QDir::Files).isEmpty());
}

TEST_F(PluginTest, AHostThatIgnoresChildrenAndLeaksDescriptorsStillGetsTheRightAnswer)
{
  // Descriptor 7 open without close-on-exec, SIGCHLD ignored: the program's exit status is
  // reaped by the system before the plug-in can ask for it.
  const QString Careless = "exec 7</dev/null; trap '' CHLD";
  const QString In = MakeImage(4, 3);
  struct TCase
  {
    const char* Mode;
    int ExitCode;
    bool Inverted;
  };
  for (const TCase& C : {TCase{"invert", 0, true}, TCase{"cancel", 1, false}}) {
    SCOPED_TRACE(C.Mode);
    EXPECT_EQ(Run(C.Mode, {In, Path("out.png")}, HALVORA_PLUGIN, "en", Careless), C.ExitCode) << Errors.toStdString();
    const QImage Before = Read(In, QImage::Format_RGB888), After = Read(Path("out.png"), QImage::Format_RGB888);
    EXPECT_EQ(After.pixelColor(1, 1).red(), C.Inverted ? 255 - Before.pixelColor(1, 1).red() : Before.pixelColor(1, 1).red());
    EXPECT_TRUE(TempFiles().isEmpty());
    // The program saw none of the host's descriptors beyond 0, 1 and 2.
    QFile Log(Path("standin.log"));
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(Log.readAll()).split('\n').value(2), "");
  }
}

TEST_F(PluginTest, TheHostRefusesADamagedImageAndSaysWhatIsWrongWithASelection)
{
  // A JPEG cut in the middle of its scan: the decoder fills the rest with grey and only warns.
  QImage Gradient(64, 64, QImage::Format_RGB888);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      Gradient.setPixelColor(x, y, QColor(x * 4, y * 4, (x * y) % 256));
  QByteArray Jpeg;
  QBuffer Buffer(&Jpeg);
  ASSERT_TRUE(Buffer.open(QIODevice::WriteOnly) && Gradient.save(&Buffer, "JPG", 90));
  QFile Truncated(Path("truncated_scan.jpg"));
  ASSERT_TRUE(Truncated.open(QIODevice::WriteOnly));
  Truncated.write(Jpeg.left(Jpeg.size() / 2));
  Truncated.close();
  EXPECT_EQ(Run("invert", {Truncated.fileName(), Path("out.png")}), 2);
  EXPECT_TRUE(Errors.contains("cannot read " + Truncated.fileName() + ": damaged image data")) << Errors.toStdString();
  EXPECT_FALSE(QFile::exists(Path("out.png")));
  EXPECT_FALSE(QFile::exists(Path("standin.log")));  // the filter never ran

  const QString In = MakeImage(9, 3);
  struct TCase
  {
    const char* Selection;
    const char* Message;
  };
  const TCase Cases[] = {
    {"1,0,10,3", "the selection 1,0,10,3 reaches outside the 9x3 image (0,0,9,3)"},
    {"1,0,9,4", "the selection 1,0,9,4 reaches outside the 9x3 image"},
    {"-1,0,9,3", "the selection -1,0,9,3 reaches outside"},
    {"6,0,1,3", "the selection 6,0,1,3 is empty or inverted"},
    {"1,2,6,2", "the selection 1,2,6,2 is empty or inverted"},
    // 65537 would become 1 in a 16-bit rectangle.
    {"1,0,65537,3", "the selection \"1,0,65537,3\" is not four integers L,T,R,B between -32768 and 32767"},
    {"1,0,6", "is not four integers"},
    {"1,0,6,3x", "is not four integers"},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(Run("invert", {"--selection", C.Selection, In, Path("out.png")}), 2) << C.Selection;
    EXPECT_TRUE(Errors.contains(C.Message)) << Errors.toStdString();
  }
  EXPECT_FALSE(QFile::exists(Path("standin.log")));
}

} // namespace
