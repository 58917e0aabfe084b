// halvora-cli as a process: results equal to the program's engine, metadata, the lossless
// JPEG path, failures that name the file, no overwriting, in-place replacement, exit codes.
#include "cli/LxBatchFiles.h"
#include "cli/LxBatchImage.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/TestDng.h"
#include "kernels/LxB3Compute.h"
#include "kernels/LxCpuFeatures.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace CliTest;

// The tool's Finishing at full size: the engine reads the working copy (the image as it
// was) and writes into the image, after one Prepare and one Apply.
TPicture ProgramResult(TLxB3Compute& compute, const TPicture& in)
{
  // Two copies of the input: workingCopy is what the engine reads and image what it writes; both
  // start equal to the input, as in the tool at full size.
  TLxPixelBuffer workingCopy;
  // 24-bit format, 3 bytes per pixel, which is what each row copy of Width * 3 bytes assumes.
  EXPECT_TRUE(workingCopy.SetFormat(LxPixelFormat24, TRect(0, 0, in.Width, in.Height)));
  TLxLTBitmap image;
  EXPECT_TRUE(image.SetSize(in.Width, in.Height));
  // Copied row by row, since the buffers' row strides need not equal TPicture's packed rows.
  for (int y = 0; y < in.Height; ++y) {
    std::memcpy(workingCopy.PixelPtr(0, y), in.Px(0, y), size_t(in.Width) * 3);
    std::memcpy(image.GetPixels()->PixelPtr(0, y), in.Px(0, y), size_t(in.Width) * 3);
  }
  compute.SetPixels(&workingCopy, image.GetPixels());
  EXPECT_TRUE(compute.Prepare());
  EXPECT_TRUE(compute.Apply());
  TPicture out(in.Width, in.Height);
  // The result is read back from image, not workingCopy, because Apply writes into image.
  for (int y = 0; y < in.Height; ++y)
    std::memcpy(out.Px(0, y), image.GetPixels()->PixelPtr(0, y), size_t(in.Width) * 3);
  return out;
}

// Each test gets a fresh temporary folder FDir; Path names a file in it and Entries lists a
// folder's files, hidden ones included and sorted by name, so leftover temporaries show up in
// comparisons.
class CliProgram : public ::testing::Test {
protected:
  // Without a temporary folder nothing below can work, so the test stops before writing any file.
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QStringList Entries(const QString& folder) const
  {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  QTemporaryDir FDir;
};

TEST_F(CliProgram, LightenAndLocalContrastEqualTheEngineAtFullSize)
{
  // Large enough for several distinct radii (sqrt(W*H) = 245: levels 2..6 use 4..61).
  const TPicture photo = PhotoLike(300, 200);
  ASSERT_TRUE(WriteImage(Path("photo.png"), "image/png", photo));

  // --levels 2,6 corresponds to FDiapason {2, 6} below; the result keeps the input's name and PNG
  // format in the folder lit.
  const TRun lit = RunCli({"lighten", "--target", "150", "--levels", "2,6", "--output", Path("lit"), Path("photo.png")});
  ASSERT_EQ(lit.ExitCode, 0) << lit.Err.toStdString();
  TLxBrightness3Compute lighting;
  lighting.FLightenTo = 150;
  lighting.FDiapason = TLxDiapason{2, 6};
  const TPicture expectedLit = ProgramResult(lighting, photo);
  // The expected result must differ from the input, so the equality below shows the correction was
  // applied and not that both sides did nothing.
  EXPECT_NE(expectedLit, photo);
  EXPECT_EQ(ReadImage(Path("lit/photo.png")), expectedLit);

  // --amount -30 is FLightenTo -30; BMP output is lossless, so the pixels can still be compared
  // exactly.
  const TRun contrast = RunCli({"local-contrast", "--amount", "-30", "--volume", "6", "--format", "bmp",
                                "--output", Path("lc"), Path("photo.png")});
  ASSERT_EQ(contrast.ExitCode, 0) << contrast.Err.toStdString();
  TLxLocalContrastCompute local;
  local.FLightenTo = -30;
  local.FVolume = 6;
  const TPicture expectedLc = ProgramResult(local, photo);
  EXPECT_NE(expectedLc, photo);
  EXPECT_EQ(ReadImage(Path("lc/photo.bmp")), expectedLc);
}

TEST_F(CliProgram, ResultsDoNotDependOnTheNumberOfJobs)
{
  // Five pictures 90, 97, 104, 111 and 118 wide, each from its own seed, so that jobs finishing in
  // a different order would be noticed.
  QStringList inputs;
  for (int i = 0; i < 5; ++i) {
    inputs << Path(QStringLiteral("p%1.png").arg(i));
    ASSERT_TRUE(WriteImage(inputs.last(), "image/png", PhotoLike(90 + 7 * i, 60, unsigned(i + 3))));
  }
  // The same inputs with one job and with three, into separate folders; every file must come out
  // the same.
  ASSERT_EQ(RunCli(QStringList{"lighten", "--jobs", "1", "--output", Path("one")} + inputs).ExitCode, 0);
  ASSERT_EQ(RunCli(QStringList{"lighten", "--jobs", "3", "--output", Path("three")} + inputs).ExitCode, 0);
  for (int i = 0; i < 5; ++i) {
    const QString name = QStringLiteral("p%1.png").arg(i);
    const TPicture a = ReadImage(Path("one/") + name);
    // A result that could not be read has no width; asserting it first gives a clear message
    // naming the file.
    ASSERT_GT(a.Width, 0) << name.toStdString();
    EXPECT_EQ(a, ReadImage(Path("three/") + name)) << name.toStdString();
  }
}

// Files of one size in one run take the memory of the file before them (the image, the
// working copy, the engines' grids, holding what that file left there): each result is still
// the one the file gets alone. Large enough for the image memory to be reused.
TEST_F(CliProgram, FilesOfOneSizeInARunEqualEachFileAlone)
{
  QStringList inputs;
  for (int i = 0; i < 3; ++i) {
    inputs << Path(QStringLiteral("p%1.jpg").arg(i));
    // Three 2048 x 1400 JPEGs of one size but different seeds, large enough for memory left by one
    // file to be reused by the next.
    ASSERT_TRUE(WriteImage(inputs.last(), "image/jpeg", PhotoLike(2048, 1400, unsigned(i + 7)), 90));
  }
  for (const char* command : {"lighten", "local-contrast"}) {
    const QString together = Path(QStringLiteral("%1-together").arg(command));
    // --jobs 1 makes the three files pass one after another through the same buffers, the case the
    // test is about.
    const TRun run = RunCli(QStringList{command, "--jobs", "1", "--output", together} + inputs);
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    for (int i = 0; i < 3; ++i) {
      const QString alone = Path(QStringLiteral("%1-alone%2").arg(command).arg(i));
      // Each file is then run alone into a folder of its own, with nothing left over from an
      // earlier file.
      ASSERT_EQ(RunCli({command, "--output", alone, inputs[i]}).ExitCode, 0);
      const QString name = QStringLiteral("/p%1.jpg").arg(i);
      // Compared as bytes: the same encoded file follows only from the same pixels and settings.
      EXPECT_EQ(FileBytes(together + name), FileBytes(alone + name)) << command << name.toStdString();
    }
  }
}

// A chain that starts with a resize streams the JPEG's decode; the steps after it see the
// same pixels as when the resize is a run of its own.
TEST_F(CliProgram, StepsAfterAStreamedResizeSeeTheResizedPixels)
{
  ASSERT_TRUE(WriteImage(Path("big.jpg"), "image/jpeg", PhotoLike(640, 480, 5), 92));
  // The reference: a run that only resizes the JPEG to 301 wide and writes PNG, then a second run
  // that lightens and mirrors that PNG.
  ASSERT_EQ(RunCli({"resize", "--width", "301", "-f", "png", "-o", Path("small"), Path("big.jpg")}).ExitCode, 0);
  ASSERT_EQ(RunCli({"lighten", "--then", "mirror", "-o", Path("twice"), Path("small/big.png")}).ExitCode, 0);
  // The same three steps as one chain straight from the JPEG, so the resize reads the decode as it
  // streams.
  const TRun chain = RunCli({"resize", "--width", "301", "--then", "lighten", "--then", "mirror", "-f", "png", "-o",
                             Path("once"), Path("big.jpg")});
  ASSERT_EQ(chain.ExitCode, 0) << chain.Err.toStdString();
  const TPicture once = ReadImage(Path("once/big.png"));
  // 301 wide confirms the resize happened before the pixels are compared.
  EXPECT_EQ(once.Width, 301);
  EXPECT_EQ(once, ReadImage(Path("twice/big.png")));
}

TEST_F(CliProgram, ExifAndResolutionTravel)
{
  // Make, Model and DateTime (EXIF tags 271, 272 and 306) as ASCII items, written with a
  // resolution of 300 dpi.
  const TLxPropertyItems items = {Ascii(271, "Halvora Optics"), Ascii(272, "HX-100"),
                                  Ascii(306, "2024:05:17 10:11:12")};
  ASSERT_TRUE(WriteImage(Path("cam.jpg"), "image/jpeg", PhotoLike(64, 48), 92, &items, 300));
  const struct {
    QStringList Args;
    QString Output;
  } runs[] = {
      {{"lighten", "--output", Path("a")}, Path("a/cam.jpg")},                        // JPEG re-encoded
      {{"lighten", "--format", "png", "--output", Path("b")}, Path("b/cam.png")},     // another format
      {{"rotate-right", "--output", Path("c")}, Path("c/cam.jpg")},                   // lossless path
      {{"resize", "--width", "30", "--format", "tiff", "--output", Path("d")}, Path("d/cam.tif")},
  };
  // Each run must keep all three items byte for byte and the 300 dpi in both directions, whether
  // the JPEG is encoded again, turned losslessly, or written as PNG or TIFF.
  for (const auto& run : runs) {
    const TRun r = RunCli(run.Args + QStringList{Path("cam.jpg")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    TLxCodecImage out;
    // ReadImage fills out from the written file, so the properties checked below are the result's
    // own.
    ASSERT_GT(ReadImage(run.Output, &out).Width, 0) << run.Output.toStdString();
    for (uint32_t id : {271u, 272u, 306u}) {
      const TLxPropertyItem* have = FindItem(out.Properties(), id);
      ASSERT_NE(have, nullptr) << run.Output.toStdString() << " tag " << id;
      EXPECT_EQ(have->Value, FindItem(items, id)->Value);
    }
    EXPECT_EQ(out.XResolutionDpi(), 300) << run.Output.toStdString();
    EXPECT_EQ(out.YResolutionDpi(), 300) << run.Output.toStdString();
  }
}

TEST_F(CliProgram, ExifSurvivesHeicToJpegAndBack)
{
  const TLxPropertyItems items = {Ascii(271, "Halvora Optics"), Ascii(272, "HX-100"),
                                  Ascii(306, "2024:05:17 10:11:12")};
  // A HEIC file with the same three items is converted to JPEG, and that JPEG back to HEIC.
  ASSERT_TRUE(WriteImage(Path("phone.heic"), "image/heic", PhotoLike(64, 48), 90, &items));
  TRun r = RunCli({"convert", "-f", "jpeg", "-o", Path("jpeg"), Path("phone.heic")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  r = RunCli({"convert", "-f", "heic", "-o", Path("heic"), Path("jpeg/phone.jpg")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  // Both steps keep the 64-pixel width and all three item values.
  for (const QString& output : {Path("jpeg/phone.jpg"), Path("heic/phone.heic")}) {
    TLxCodecImage out;
    ASSERT_EQ(ReadImage(output, &out).Width, 64) << output.toStdString();
    for (uint32_t id : {271u, 272u, 306u}) {
      const TLxPropertyItem* have = FindItem(out.Properties(), id);
      ASSERT_NE(have, nullptr) << output.toStdString() << " tag " << id;
      EXPECT_EQ(have->Value, FindItem(items, id)->Value);
    }
  }
  TLxCodecImage heic;
  ReadImage(Path("heic/phone.heic"), &heic);
  // RawFormat shows the second result really is HEIF, not a JPEG under a .heic name.
  EXPECT_EQ(heic.RawFormat(), TLxRawFormat::Heif);
}

TEST_F(CliProgram, EveryNewFormatIsWrittenAndCameraRawBecomesJpeg)
{
  ASSERT_TRUE(WriteImage(Path("in.png"), "image/png", PhotoLike(40, 30)));
  const struct {
    const char* Format;
    const char* Name;
    TLxRawFormat Raw;
  } formats[] = {{"heic", "in.heic", TLxRawFormat::Heif},
                 {"avif", "in.avif", TLxRawFormat::Avif},
                 {"jxl", "in.jxl", TLxRawFormat::Jxl},
                 {"webp", "in.webp", TLxRawFormat::Webp}};
  // Each format's result is named from the format, in.heic and so on, and its RawFormat read back,
  // so a result in the wrong container fails.
  for (const auto& f : formats) {
    const TRun r = RunCli({"convert", "-f", f.Format, "-o", Path("out"), Path("in.png")});
    ASSERT_EQ(r.ExitCode, 0) << f.Format << ": " << r.Err.toStdString();
    TLxCodecImage out;
    EXPECT_EQ(ReadImage(Path("out/") + f.Name, &out).Width, 40) << f.Format;
    EXPECT_EQ(out.RawFormat(), f.Raw) << f.Format;
  }
  // Lossless WebP and JPEG XL give the pixels back exactly.
  for (const char* format : {"webp", "jxl"}) {
    const TRun r = RunCli({"convert", "--lossless", "-f", format, "-o", Path("exact"), Path("in.png")});
    ASSERT_EQ(r.ExitCode, 0) << format << ": " << r.Err.toStdString();
    // Decoded results are compared whole with the decoded PNG source.
    EXPECT_EQ(ReadImage(Path("exact/in.") + format), ReadImage(Path("in.png"))) << format;
  }

  // TDng builds a small DNG camera raw file in memory; it is written out and its size checked.
  TDng dng;
  const QByteArray raw = dng.Build();
  QFile file(Path("shot.dng"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(raw) == raw.size());
  file.close();
  // A raw input without --format is developed and written as JPEG, so the result is named
  // shot.jpg.
  TRun r = RunCli({"lighten", "-o", Path("dev"), Path("shot.dng")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  TLxCodecImage developed;
  ASSERT_GT(ReadImage(Path("dev/shot.jpg"), &developed).Width, 0);
  EXPECT_EQ(developed.RawFormat(), TLxRawFormat::Jpeg);
  // Rewriting a raw file in place is refused with a nonzero exit and a message, and its bytes stay
  // as they were.
  r = RunCli({"lighten", "--in-place", Path("shot.dng")});
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_TRUE(r.Err.contains(QStringLiteral("never rewritten"))) << r.Err.toStdString();
  EXPECT_EQ(FileBytes(Path("shot.dng")), raw);
}

// The values of the quantisation tables of a JPEG file, sorted (a quarter turn transposes the
// tables): equal values mean the data was not encoded again.
QByteArray QuantTables(const QByteArray& jpeg)
{
  // Segments are walked from offset 2, after the start-of-image marker; each is FF, a marker byte
  // and a big-endian length that counts its own two bytes but not the marker.
  QByteArray tables;
  for (int i = 2; i + 4 <= jpeg.size();) {
    // Anything that is not a marker start ends the walk rather than being read as a segment.
    if (uint8_t(jpeg[i]) != 0xFF) break;
    const int marker = uint8_t(jpeg[i + 1]);
    const int length = (uint8_t(jpeg[i + 2]) << 8) | uint8_t(jpeg[i + 3]);
    // A DQT segment (marker DB) adds its tables: length - 2 bytes after the length field.
    if (marker == 0xDB) tables += jpeg.mid(i + 4, length - 2);
    // The start of scan (marker DA) ends the walk, since the compressed data after it carries no
    // segment lengths.
    if (marker == 0xDA) break;
    // The next marker lies 2 + length bytes on: a segment of length 67 at i puts the next one at i
    // + 69.
    i += 2 + length;
  }
  // Sorting compares the values as a set, so tables reordered or transposed by a quarter turn
  // still compare equal.
  std::sort(tables.begin(), tables.end());
  return tables;
}

TEST_F(CliProgram, JpegTurnsGoThroughTheLosslessPath)
{
  // Without the lossless JPEG library there is no lossless path to test.
  if (!LosslessJpegAvailable()) GTEST_SKIP() << "lossless JPEG library not available";
  // 64 x 32 fits any block grid, so every transform is exact; quality 97 differs from the
  // default 80 that an encode would use.
  const TPicture photo = PhotoLike(64, 32);
  ASSERT_TRUE(WriteImage(Path("in.jpg"), "image/jpeg", photo, 97));
  const QByteArray source = FileBytes(Path("in.jpg"));
  const TPicture decoded = ReadImage(Path("in.jpg"));
  // Each turn command writes into a folder of its own, out-rotate-left and so on.
  for (const char* command : {"rotate-left", "rotate-right", "mirror", "flip"}) {
    const QString out = Path(QStringLiteral("out-%1").arg(QLatin1String(command)));
    const TRun r = RunCli({command, "--output", out, Path("in.jpg")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QByteArray result = FileBytes(out + "/in.jpg");
    // Equal quantisation values mean the coefficients were moved, not encoded again at another
    // quality.
    EXPECT_EQ(QuantTables(result), QuantTables(source)) << command;
    const TPicture turned = ReadImage(out + "/in.jpg");
    // Only the rotate commands start with r: they make the 64 x 32 picture 32 wide, while mirror
    // and flip keep 64.
    const bool quarter = command[0] == 'r';
    EXPECT_EQ(turned.Width, quarter ? 32 : 64) << command;
  }
  // Mirrored twice is the file itself, pixel for pixel.
  ASSERT_EQ(RunCli({"mirror", "--output", Path("m1"), Path("in.jpg")}).ExitCode, 0);
  ASSERT_EQ(RunCli({"mirror", "--output", Path("m2"), Path("m1/in.jpg")}).ExitCode, 0);
  EXPECT_EQ(ReadImage(Path("m2/in.jpg")), decoded);

  // A correction that changes nothing keeps the compressed data as it was.
  ASSERT_EQ(RunCli({"lighten", "--target", "0", "--output", Path("same"), Path("in.jpg")}).ExitCode, 0);
  // Byte for byte the source file: no encode took place.
  EXPECT_EQ(FileBytes(Path("same/in.jpg")), source);

  // A correction changes the pixels: encoded again, at the quality asked for.
  ASSERT_EQ(RunCli({"lighten", "--quality", "80", "--output", Path("lit"), Path("in.jpg")}).ExitCode, 0);
  // Different tables show the result was encoded again at quality 80 instead of the source's 97.
  EXPECT_NE(QuantTables(FileBytes(Path("lit/in.jpg"))), QuantTables(source));
}

TEST_F(CliProgram, LxiStaysLxiAndTheSourceStaysUntouched)
{
  ASSERT_TRUE(WriteImage(Path("plain.jpg"), "image/jpeg", PhotoLike(32, 16), 90));
  QByteArray lxi = FileBytes(Path("plain.jpg"));
  // LxScrambleLxiData turns the JPEG bytes into an LXI file in place; false would mean it did not.
  ASSERT_TRUE(LxScrambleLxiData(lxi));
  {
    QFile f(Path("pic.lxi"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lxi);
  }
  const TRun r = RunCli({"flip", "--output", Path("out"), Path("pic.lxi")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  // The input is left exactly as it was written.
  EXPECT_EQ(FileBytes(Path("pic.lxi")), lxi);
  QByteArray result = FileBytes(Path("out/pic.lxi"));
  // Unscrambling must succeed on the result: an LXI input gives an LXI result unless another
  // format is asked for.
  ASSERT_TRUE(LxUnscrambleLxiData(result)) << "the result is not an LXI file";
  TLxCodecImage image;
  // After unscrambling, the bytes open as an image 32 wide, the width a flip keeps.
  ASSERT_TRUE(image.OpenMemory(result));
  EXPECT_EQ(image.Width(), 32);
  // And to a plain format on request.
  ASSERT_EQ(RunCli({"flip", "--format", "png", "--output", Path("png"), Path("pic.lxi")}).ExitCode, 0);
  EXPECT_EQ(ReadImage(Path("png/pic.png")).Width, 32);
}

TEST_F(CliProgram, FailedFilesAreNamedAndTheOthersGoOn)
{
  ASSERT_TRUE(WriteImage(Path("good.png"), "image/png", PhotoLike(20, 10)));
  {
    QFile f(Path("garbage.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no image at all");
  }
  // A JPEG cut short inside its scan.
  const QByteArray whole = [&] {
    EXPECT_TRUE(WriteImage(Path("whole.jpg"), "image/jpeg", PhotoLike(64, 64), 90));
    return FileBytes(Path("whole.jpg"));
  }();
  {
    QFile f(Path("cut.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first half of a valid 64 x 64 JPEG, so the file breaks off inside its compressed data.
    f.write(whole.left(whole.size() / 2));
  }
  // A folder named like an image, to see a folder input reported as such.
  ASSERT_TRUE(QDir(FDir.path()).mkdir("folder.png"));

  // good.png is given twice, so both would be written to out/good.png.
  const TRun r = RunCli({"lighten", "--output", Path("out"), Path("garbage.jpg"), Path("missing.png"),
                         Path("folder.png"), Path("good.png"), Path("good.png")});
  // Exit code 1: some files failed, but the run went on with the others.
  EXPECT_EQ(r.ExitCode, 1);
  const QStringList lines = r.Err.split('\n', Qt::SkipEmptyParts);
  // Returns the first error line that begins with the program's prefix and the file's path, or an
  // empty string when there is none.
  auto line = [&](const QString& name) {
    for (const QString& l : lines)
      if (l.startsWith("halvora-cli: " + Path(name) + ": ")) return l;
    return QString();
  };
  EXPECT_TRUE(line("garbage.jpg").contains("not a supported image")) << r.Err.toStdString();
  EXPECT_TRUE(line("missing.png").contains("no such file")) << r.Err.toStdString();
  EXPECT_TRUE(line("folder.png").contains("folder")) << r.Err.toStdString();
  // The same output twice: the second input is refused, the first written.
  EXPECT_TRUE(line("good.png").contains("would also be written from")) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains(Path("good.png") + " -> " + Path("out/good.png"))) << r.Err.toStdString();
  // The folder given as an input holds no images; it is reported and not counted as a file.
  EXPECT_TRUE(r.Err.contains("1 of 4 files written, 3 failed")) << r.Err.toStdString();
  // Only the first good.png reached the output folder, with nothing left beside it.
  EXPECT_EQ(Entries(Path("out")), QStringList{"good.png"});

  // The damaged JPEG decodes partially at most; whatever it does, it never crashes the run.
  const TRun cut = RunCli({"mirror", "--output", Path("out2"), Path("cut.jpg"), Path("good.png")});
  // Either exit code is allowed for the cut file; the point is that good.png after it is still
  // written.
  EXPECT_TRUE(cut.ExitCode == 0 || cut.ExitCode == 1) << cut.ExitCode;
  EXPECT_TRUE(QFileInfo::exists(Path("out2/good.png")));
}

TEST_F(CliProgram, ExistingOutputsAreKeptUnlessOverwrite)
{
  ASSERT_TRUE(WriteImage(Path("a.png"), "image/png", PhotoLike(20, 10)));
  ASSERT_TRUE(QDir(FDir.path()).mkdir("out"));
  {
    QFile f(Path("out/a.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("precious");
  }
  // Without --overwrite the existing out/a.png is kept: exit 1, and its bytes are still
  // "precious".
  const TRun refused = RunCli({"flip", "--output", Path("out"), Path("a.png")});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_TRUE(refused.Err.contains("already exists (--overwrite replaces it)")) << refused.Err.toStdString();
  EXPECT_EQ(FileBytes(Path("out/a.png")), QByteArray("precious"));

  const TRun replaced = RunCli({"flip", "--overwrite", "--quiet", "--output", Path("out"), Path("a.png")});
  EXPECT_EQ(replaced.ExitCode, 0);
  // With --quiet a successful run writes nothing to standard error.
  EXPECT_TRUE(replaced.Err.isEmpty()) << replaced.Err.toStdString();  // --quiet
  // Height 10 is the flipped 20 x 10 picture, so the "precious" bytes were replaced.
  EXPECT_EQ(ReadImage(Path("out/a.png")).Height, 10);
  // No temporary file is left beside the replaced result.
  EXPECT_EQ(Entries(Path("out")), QStringList{"a.png"});
}

TEST_F(CliProgram, InPlaceReplacesTheFileKeepingItsModeAndLeavesNoDebris)
{
  const TPicture photo = PhotoLike(30, 20);
  ASSERT_TRUE(WriteImage(Path("a.png"), "image/png", photo));
  // Mode 0640 on the target, to see that the replacement keeps it.
  ASSERT_EQ(::chmod(QFile::encodeName(Path("a.png")).constData(), 0640), 0);
  // link.png is a symbolic link to a.png; the in-place run is given the link, not the file.
  ASSERT_TRUE(QFile::link(Path("a.png"), Path("link.png")));
  {
    QFile f(Path("bad.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG\r\n\x1a\n broken");
  }
  const QByteArray badBytes = FileBytes(Path("bad.png"));

  // Through the link: the file it points to is replaced, the link stays a link.
  const TRun r = RunCli({"rotate-left", "--in-place", Path("link.png"), Path("bad.png")});
  // Exit 1 comes from bad.png alone; the linked file is reported as replaced.
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Err.contains(Path("link.png") + " (replaced)")) << r.Err.toStdString();
  const TPicture turned = ReadImage(Path("a.png"));
  // 30 x 20 turned a quarter is 20 wide and 30 high.
  EXPECT_EQ(turned.Width, 20);
  EXPECT_EQ(turned.Height, 30);
  EXPECT_TRUE(QFileInfo(Path("link.png")).isSymLink());
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(Path("a.png")).constData(), &st), 0);
  // Only the permission bits are compared: 0640 is kept rather than the mode a newly created file
  // would get.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The damaged file failed and is as it was; no temporary file is left beside either.
  EXPECT_EQ(FileBytes(Path("bad.png")), badBytes);
  // Entries lists hidden files too, so a temporary left by either file would appear here.
  EXPECT_EQ(Entries(FDir.path()), QStringList({"a.png", "bad.png", "link.png"}));
}

TEST_F(CliProgram, AnInterruptedInPlaceRunLosesNothing)
{
  // 24 files of 400 x 300 with one job, so most files are still waiting when the interrupt
  // arrives.
  constexpr int kFiles = 24;
  QStringList files;
  std::vector<QByteArray> before;
  for (int i = 0; i < kFiles; ++i) {
    // Two-digit names f00 to f23.
    files << Path(QStringLiteral("f%1.png").arg(i, 2, 10, QLatin1Char('0')));
    ASSERT_TRUE(WriteImage(files.last(), "image/png", PhotoLike(400, 300, unsigned(i))));
    before.push_back(FileBytes(files.last()));
  }
  QProcess p;
  p.setProgram(QStringLiteral(HALVORA_BIN_DIR "/halvora-cli"));
  p.setArguments(QStringList{"lighten", "--jobs", "1", "--in-place"} + files);
  // Standard error is read, where each replaced file is reported.
  p.setReadChannel(QProcess::StandardError);
  p.start();
  ASSERT_TRUE(p.waitForStarted(20000));
  // Interrupted once the first file is done, while the run goes on.
  QByteArray err;
  // Reads standard error until the first "(replaced)" appears or the process ends, waiting up to
  // 20 s for each read.
  while (!err.contains("(replaced)") && p.state() == QProcess::Running) {
    p.waitForReadyRead(20000);
    err += p.readAllStandardError();
  }
  // SIGINT is sent only while the process still runs, as an interrupt from the terminal would be.
  if (p.state() == QProcess::Running) ::kill(pid_t(p.processId()), SIGINT);
  // Either it has ended already or it is given up to 120 s to end.
  ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(120000));
  err += p.readAllStandardError();
  // NormalExit means the program handled the signal and exited with a code, rather than being
  // ended by it.
  ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
  // Usually 130; 0 only when every file was finished before the interrupt arrived.
  const int code = p.exitCode();
  // 130 is 128 + 2, SIGINT being signal 2: the usual exit code for a run ended by an interrupt.
  EXPECT_TRUE(code == 130 || code == 0) << code << " " << err.toStdString();
  RecordProperty("ExitCode", code);
  if (code == 130) {
    EXPECT_TRUE(err.contains("not started (interrupted)")) << err.toStdString();
  }

  // Every file is either untouched or completely replaced, and nothing else is left.
  int replaced = 0;
  // A file whose bytes changed must read back as a whole 400-wide image; a file cut short would
  // not.
  for (int i = 0; i < kFiles; ++i) {
    const QByteArray now = FileBytes(files[i]);
    if (now == before[size_t(i)]) continue;
    ++replaced;
    EXPECT_EQ(ReadImage(files[i]).Width, 400) << files[i].toStdString();
  }
  // At least one file was replaced, since the signal was sent only after the first "(replaced)"
  // line.
  EXPECT_GE(replaced, 1);
  if (code == 130) {
    // After a real interrupt some files must remain untouched, or the interrupt came too late to
    // test anything.
    EXPECT_LT(replaced, kFiles);
  }
  // Exactly the 24 images, hidden files included: no temporary file is left behind.
  EXPECT_EQ(Entries(FDir.path()).size(), kFiles);
}

TEST_F(CliProgram, HelpVersionAndArgumentErrors)
{
  const TRun help = RunCli({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  // The usage text goes to standard output with exit 0.
  EXPECT_TRUE(help.Out.startsWith("Usage: halvora-cli COMMAND")) << help.Out.toStdString();
  const TRun commandHelp = RunCli({"local-contrast", "--help"});
  EXPECT_EQ(commandHelp.ExitCode, 0);
  EXPECT_TRUE(commandHelp.Out.contains("--volume N")) << commandHelp.Out.toStdString();
  const TRun version = RunCli({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_TRUE(version.Out.startsWith("halvora-cli 2.4.2 (")) << version.Out.toStdString();

  // HALVORA_CPU narrows the vector path; a value that cannot be had is named and the widest
  // path runs.
  const char* best = LxCpuPathName(LxCpuPathOf(LxProcessorFeatures()));
  const struct
  {
    const char* Value;
    const char* Path;
    const char* Message;
  } paths[] = {{"portable", "portable", nullptr},
               {"avx2", LxProcessorFeatures().HasAvx2() ? "AVX2" : best,
                LxProcessorFeatures().HasAvx2() ? nullptr : "this processor has no AVX2"},
               {"auto", best, nullptr},
               {"sse9", best, "HALVORA_CPU=sse9 is not known"}};
  for (const auto& c : paths) {
    // The second argument adds HALVORA_CPU to the child's environment for this run only.
    const TRun run = RunCli({"--version"}, {QStringLiteral("HALVORA_CPU=") + QLatin1String(c.Value)});
    EXPECT_EQ(run.ExitCode, 0) << c.Value;
    // Standard output is exactly one line naming the path in parentheses.
    EXPECT_EQ(run.Out, QStringLiteral("halvora-cli 2.4.2 (%1)\n").arg(QLatin1String(c.Path))) << c.Value;
    if (c.Message) {
      EXPECT_TRUE(run.Err.contains(QLatin1String(c.Message))) << c.Value << ": " << run.Err.toStdString();
    } else {
      EXPECT_TRUE(run.Err.isEmpty()) << c.Value << ": " << run.Err.toStdString();
    }
  }

  // 300 is outside 0..255: the command line is refused with exit 2 before any file is looked at,
  // so x.png need not exist.
  const TRun bad = RunCli({"lighten", "--target", "300", "--output", Path("o"), Path("x.png")});
  EXPECT_EQ(bad.ExitCode, 2);
  EXPECT_TRUE(bad.Err.startsWith("halvora-cli: --target: '300' is not a brightness 0..255")) << bad.Err.toStdString();
  EXPECT_TRUE(bad.Err.contains("halvora-cli lighten --help"));
  EXPECT_FALSE(QFileInfo::exists(Path("o")));  // nothing is created for a refused command line

  ASSERT_TRUE(WriteImage(Path("file"), "image/png", PhotoLike(4, 4)));
  // --output names an existing file, not a folder: exit 2, as a refused command line.
  const TRun notFolder = RunCli({"flip", "--output", Path("file"), Path("file")});
  EXPECT_EQ(notFolder.ExitCode, 2);
  EXPECT_TRUE(notFolder.Err.contains("is not a folder")) << notFolder.Err.toStdString();
}

TEST_F(CliProgram, CropOutsideOneImageFailsOnlyThatFile)
{
  ASSERT_TRUE(WriteImage(Path("small.png"), "image/png", PhotoLike(10, 10)));
  ASSERT_TRUE(WriteImage(Path("large.png"), "image/png", PhotoLike(40, 30)));
  // The rectangle 20,5,35,25 gives 35 - 20 = 15 by 25 - 5 = 20 inside the 40 x 30 image, but lies
  // outside the 10 x 10 one.
  const TRun r = RunCli({"crop", "--rect", "20,5,35,25", "--output", Path("out"), Path("small.png"), Path("large.png")});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Err.contains(Path("small.png") + ": the rectangle 20,5,35,25 lies outside the 10 x 10 image"))
      << r.Err.toStdString();
  const TPicture cropped = ReadImage(Path("out/large.png"));
  EXPECT_EQ(cropped.Width, 15);
  EXPECT_EQ(cropped.Height, 20);
  EXPECT_FALSE(QFileInfo::exists(Path("out/small.png")));
}

TEST_F(CliProgram, CaptionRefusesBadInputAndFailsOnlyImagesTooSmall)
{
  ASSERT_TRUE(WriteImage(Path("small.png"), "image/png", PhotoLike(40, 30)));
  ASSERT_TRUE(WriteImage(Path("large.png"), "image/png", PhotoLike(400, 120)));
  // Refused command lines: exit 2, a clear message, nothing written.
  const struct {
    QStringList Args;
    const char* Message;
  } refused[] = {
      {{"--text", ""}, "--text: the caption is empty"},
      {{"--size", "32"}, "caption needs --text TEXT"},
      {{"--text", "A", "--font", "No Such Font Family"}, "the font 'No Such Font Family' is not installed"},
      {{"--text", "A", "--size", "4"}, "--size: '4' is not a font size 8..400"},
      {{"--text", "A", "--color", "#12345G"}, "--color: '#12345G' is not a colour #RRGGBB"},
      {{"--text", "A", "--gravity", "up"}, "--gravity: 'up' is not one of northwest"},
      {{"--text", "A", "--position", "1,2", "--gravity", "south"}, "caption takes --position or --gravity"},
  };
  // Each refused case is run as caption plus its options, an output folder and small.png; each
  // must exit 2, begin with its message and write nothing.
  for (const auto& c : refused) {
    const TRun r = RunCli(QStringList{"caption"} + c.Args + QStringList{"--output", Path("out"), Path("small.png")});
    EXPECT_EQ(r.ExitCode, 2) << c.Message;
    EXPECT_TRUE(r.Err.startsWith(QStringLiteral("halvora-cli: ") + QString::fromUtf8(c.Message))) << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("out/small.png")));
  }

  // Too large for the small image only; on the large one the caption sits at the bottom right,
  // in Cyrillic, and nothing else changes.
  const TRun r = RunCli({"caption", "--text", "Ялта", "--size", "20", "--color", "#FFFFFF", "--gravity", "southeast",
                         "--output", Path("out"), Path("small.png"), Path("large.png")});
  // Exit 1: the caption fails only on the 40 x 30 image.
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(r.Err.contains(Path("small.png") + ": the caption (")) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("is larger than the 40 x 30 image")) << r.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Path("out/small.png")));
  // PhotoLike with the same arguments gives the same picture that was written, so it serves as the
  // untouched original.
  const TPicture before = PhotoLike(400, 120);
  const TPicture after = ReadImage(Path("out/large.png"));
  ASSERT_EQ(after.Width, 400);
  // The bounding corner starts at the far edges, so std::min narrows it to the first changed
  // column and row.
  int changed = 0, left = 400, top = 120;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 400; ++x)
      if (std::memcmp(before.Px(x, y), after.Px(x, y), 3) != 0) {
        ++changed;
        left = std::min(left, x);
        top = std::min(top, y);
      }
  // More than 50 changed pixels shows the caption was drawn at all.
  EXPECT_GT(changed, 50);
  // Every changed pixel lies right of x = 300 and below y = 80 in the 400 x 120 image, the bottom
  // right corner that southeast asks for.
  EXPECT_GT(left, 300);
  EXPECT_GT(top, 80);
}

}  // namespace

TEST_F(CliProgram, FoldersNamePatternsDryRunsAndJsonLines)
{
  ASSERT_TRUE(QDir().mkpath(Path("in/sub")) && QDir().mkpath(Path("in/sub2")));
  ASSERT_TRUE(WriteImage(Path("in/a.png"), "image/png", PhotoLike(20, 10)));
  ASSERT_TRUE(WriteImage(Path("in/sub/b.PNG"), "image/png", PhotoLike(10, 20)));
  // in/sub2/loop links back to in, so a walk that followed links would never end.
  ASSERT_TRUE(QFile::link(Path("in"), Path("in/sub2/loop")));  // a loop the walk must not follow
  {
    QFile notes(Path("in/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  }
  // --long-edge 8 and the name pattern {stem}_s.{ext}; the extension keeps its case, so b.PNG
  // becomes b_s.PNG.
  const QStringList common{"resize", "--long-edge", "8", "-o", Path("out"), "--name", "{stem}_s.{ext}", Path("in")};

  // The dry run reports each input and its output on standard error and creates no folder.
  const TRun dry = RunCli(common + QStringList{"--recursive", "--dry-run"});
  EXPECT_EQ(dry.ExitCode, 0) << dry.Err.toStdString();
  EXPECT_TRUE(dry.Err.contains(Path("in/sub/b.PNG") + " -> " + Path("out/sub/b_s.PNG"))) << dry.Err.toStdString();
  EXPECT_TRUE(dry.Err.contains(Path("in/a.png") + " -> " + Path("out/a_s.png"))) << dry.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Path("out"))) << "a dry run writes nothing";

  // Without --recursive only a.png is found; notes.txt is not an image and no output is made for
  // it.
  const TRun flat = RunCli(common);
  EXPECT_EQ(flat.ExitCode, 0) << flat.Err.toStdString();
  EXPECT_EQ(Entries(Path("out")), QStringList{"a_s.png"}) << "without --recursive only the folder's own images";

  const TRun deep = RunCli(common + QStringList{"--recursive", "--json", "--overwrite"});
  EXPECT_EQ(deep.ExitCode, 0) << deep.Err.toStdString();
  const QStringList lines = deep.Out.split('\n', Qt::SkipEmptyParts);
  // One JSON line per image on standard output, two in all: the loop adds no third.
  ASSERT_EQ(lines.size(), 2) << deep.Out.toStdString();
  for (const QString& line : lines) {
    EXPECT_TRUE(line.startsWith("{\"file\":")) << line.toStdString();
    EXPECT_TRUE(line.contains("\"result\":\"written\"")) << line.toStdString();
    EXPECT_TRUE(line.contains("\"seconds\":")) << line.toStdString();
  }
  EXPECT_EQ(Entries(Path("out/sub")), QStringList{"b_s.PNG"});
  // b is 10 x 20, so its long edge 20 becomes 8: height 8, written below out/sub as the input was
  // below in/sub.
  EXPECT_EQ(ReadImage(Path("out/sub/b_s.PNG")).Height, 8);
}

TEST_F(CliProgram, ConvertChangesTheFormatOnlyAndKeepsAJpegsData)
{
  ASSERT_TRUE(WriteImage(Path("a.jpg"), "image/jpeg", PhotoLike(64, 48), 90));
  const TRun png = RunCli({"convert", "-f", "png", "-o", Path("out"), Path("a.jpg")});
  EXPECT_EQ(png.ExitCode, 0) << png.Err.toStdString();
  EXPECT_EQ(ReadImage(Path("out/a.png")).Width, 64);
  if (!LosslessJpegAvailable()) GTEST_SKIP() << "lossless JPEG library not available";
  // -q keep without -f is JPEG to JPEG at the file's own quality, which must give the source's
  // bytes.
  const TRun same = RunCli({"convert", "-q", "keep", "-o", Path("out"), Path("a.jpg")});
  EXPECT_EQ(same.ExitCode, 0) << same.Err.toStdString();
  EXPECT_EQ(FileBytes(Path("out/a.jpg")), FileBytes(Path("a.jpg")));
}
namespace {

TEST_F(CliProgram, AutoOrientTurnsPhotosUprightAndLeavesUprightOnesAlone)
{
  if (!LosslessJpegAvailable()) GTEST_SKIP() << "lossless JPEG library not available";
  const TPicture photo = PhotoLike(64, 32);
  // Oriented writes the photo as a quality-97 JPEG with a Make item and an orientation item
  // holding value, by default as a short.
  auto Oriented = [&](const QString& name, uint16_t value, uint16_t type = 3) {
    const TLxPropertyItems items = {Ascii(271, "Halvora Optics"),
                                    {274, type, 1, QByteArray(reinterpret_cast<const char*>(&value), 2)}};
    ASSERT_TRUE(WriteImage(Path(name), "image/jpeg", photo, 97, &items));
  };
  // Orientation 1 is upright, 3, 6 and 8 need turning, and 9 lies outside 1..8.
  Oriented("o1.jpg", 1);
  Oriented("o3.jpg", 3);
  Oriented("o6.jpg", 6);
  Oriented("o8.jpg", 8);
  Oriented("o9.jpg", 9);
  ASSERT_TRUE(WriteImage(Path("plain.png"), "image/png", photo));
  // References: the upright file turned right and turned left by the turn commands.
  ASSERT_EQ(RunCli({"rotate-right", "--output", Path("right"), Path("o1.jpg")}).ExitCode, 0);
  ASSERT_EQ(RunCli({"rotate-left", "--output", Path("left"), Path("o1.jpg")}).ExitCode, 0);

  const TRun r = RunCli({"auto-orient", "--output", Path("out"), Path("o1.jpg"), Path("o3.jpg"), Path("o6.jpg"),
                         Path("o8.jpg"), Path("o9.jpg"), Path("plain.png")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  // Upright files (also a value outside 1..8, and none at all) are not written, and said so.
  EXPECT_EQ(Entries(Path("out")), (QStringList{"o3.jpg", "o6.jpg", "o8.jpg"}));
  for (const char* name : {"o1.jpg", "o9.jpg", "plain.png"})
    EXPECT_TRUE(r.Err.contains(Path(QString::fromLatin1(name)) + QStringLiteral(": upright already"))) << name;
  // Six inputs: three written, and o1, o9 and plain.png, which has no item, counted as upright.
  EXPECT_TRUE(r.Err.contains(QStringLiteral("3 of 6 files written, 3 upright already"))) << r.Err.toStdString();

  // Turned without recompression, exactly as the turn commands do, with the item set to 1.
  const QByteArray source = FileBytes(Path("o1.jpg"));
  const struct {
    const char* Name;
    QString Same;
    int Width;
  } cases[] = {{"o6.jpg", Path("right/o1.jpg"), 32}, {"o8.jpg", Path("left/o1.jpg"), 32}, {"o3.jpg", QString(), 64}};
  for (const auto& c : cases) {
    const QString out = Path("out/") + QString::fromLatin1(c.Name);
    // The same quantisation values: turned without encoding again.
    EXPECT_EQ(QuantTables(FileBytes(out)), QuantTables(source)) << c.Name;
    TLxCodecImage codec;
    const TPicture upright = ReadImage(out, &codec);
    EXPECT_EQ(upright.Width, c.Width) << c.Name;
    if (!c.Same.isEmpty()) {
      EXPECT_EQ(upright, ReadImage(c.Same)) << c.Name;
    }
    const TLxPropertyItem* item = FindItem(codec.Properties(), 274);
    ASSERT_TRUE(item) << c.Name;
    // The orientation item now holds 1 as a little-endian short, and the Make item is kept.
    EXPECT_EQ(item->Value, QByteArray("\x01\x00", 2)) << c.Name;
    EXPECT_TRUE(FindItem(codec.Properties(), 271)) << c.Name;
  }
}

// The marker codes of a JPEG file up to its first scan.
std::vector<int> JpegMarkers(const QByteArray& jpeg)
{
  // The same walk as QuantTables, recording every marker up to and including the start of scan.
  std::vector<int> markers;
  for (int i = 2; i + 4 <= jpeg.size();) {
    if (uint8_t(jpeg[i]) != 0xFF) break;
    const int marker = uint8_t(jpeg[i + 1]);
    markers.push_back(marker);
    if (marker == 0xDA) break;
    i += 2 + ((uint8_t(jpeg[i + 2]) << 8) | uint8_t(jpeg[i + 3]));
  }
  return markers;
}

TEST_F(CliProgram, StripMetadataWritesNoneInAnyFormatOrChain)
{
  const TLxPropertyItems items = {Ascii(271, "Halvora Optics"), Ascii(306, "2024:05:17 10:11:12"),
                                  {274, 3, 1, QByteArray("\x01\x00", 2)}};
  // Written with 300 dpi, which must survive stripping in the JPEG results.
  ASSERT_TRUE(WriteImage(Path("src.jpg"), "image/jpeg", PhotoLike(64, 48), 92, &items, 300));
  // A comment segment beside the EXIF one.
  QByteArray jpeg = FileBytes(Path("src.jpg"));
  // The comment segment goes in at offset 2, right after the start-of-image marker.
  jpeg.insert(2, QByteArray("\xFF\xFE\x00\x07secret", 9));
  {
    QFile f(Path("cam.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(jpeg);
  }
  const struct {
    QStringList Args;
    const char* Output;
  } runs[] = {
      {{"convert", "-q", "keep"}, "cam.jpg"},  // the JPEG's own data
      {{"lighten"}, "cam.jpg"},                // encoded again with the file's segments
      {{"lighten", "--then", "resize", "--width", "30", "-f", "png"}, "cam.png"},
      {{"rotate-right", "-f", "tiff"}, "cam.tif"},
      {{"mirror", "-f", "lxi"}, "cam.lxi"},
      {{"flip", "-f", "bmp"}, "cam.bmp"},
  };
  int n = 0;
  for (const auto& run : runs) {
    // Each run writes its kept and its stripped result into folders of its own; run 0 is the -q
    // keep case used at the end.
    const QString kept = Path(QStringLiteral("kept%1").arg(n)), stripped = Path(QStringLiteral("stripped%1").arg(n));
    ++n;
    const TRun a = RunCli(run.Args + QStringList{"-o", kept, Path("cam.jpg")});
    const TRun b = RunCli(run.Args + QStringList{"--strip-metadata", "-o", stripped, Path("cam.jpg")});
    ASSERT_EQ(a.ExitCode, 0) << a.Err.toStdString();
    ASSERT_EQ(b.ExitCode, 0) << b.Err.toStdString();
    const QString keptFile = kept + "/" + run.Output, strippedFile = stripped + "/" + run.Output;
    TLxBatchImage with, without;
    QString error;
    ASSERT_TRUE(with.Open(keptFile, error)) << error.toStdString();
    ASSERT_TRUE(without.Open(strippedFile, error)) << run.Output << ": " << error.toStdString();
    // A BMP result need not carry the items, but no stripped result may hold either.
    for (const uint32_t id : {271u, 306u}) {  // (a TIFF states its own orientation)
      if (QString::fromLatin1(run.Output) != "cam.bmp") {
        EXPECT_TRUE(FindItem(with.Properties(), id)) << keptFile.toStdString();
      }
      EXPECT_FALSE(FindItem(without.Properties(), id)) << strippedFile.toStdString() << " tag " << id;
    }
    // Decoded pixels must be identical: stripping removes metadata and changes no pixel.
    ASSERT_TRUE(with.Decode(error) && without.Decode(error)) << error.toStdString();
    EXPECT_EQ(with.Image().GetWidth(), without.Image().GetWidth());
    for (int y = 0; y < with.Image().GetHeight(); ++y)
      ASSERT_EQ(std::memcmp(with.Image().GetPixels()->PixelPtr(0, y), without.Image().GetPixels()->PixelPtr(0, y),
                            size_t(with.Image().GetWidth()) * 3),
                0)
          << strippedFile.toStdString() << " row " << y;
    if (QString::fromLatin1(run.Output).endsWith(".jpg")) {
      const std::vector<int> markers = JpegMarkers(FileBytes(strippedFile));
      // No APP1 (E1) and no comment (FE) segment remains before the scan in a stripped JPEG.
      EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xE1), 0) << strippedFile.toStdString();
      EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xFE), 0) << strippedFile.toStdString();
      EXPECT_FALSE(FileBytes(strippedFile).contains("Halvora Optics"));
      // The resolution is kept even with the metadata stripped.
      EXPECT_EQ(without.XResolution(), 300);
    }
  }
  // Only its metadata segments went: the compressed data is the file's own.
  const QByteArray source = FileBytes(Path("cam.jpg")), kept = FileBytes(Path("stripped0/cam.jpg"));
  // From the first start of scan on, the stripped keep result holds the source's compressed data
  // byte for byte.
  EXPECT_EQ(source.mid(source.indexOf("\xFF\xDA")), kept.mid(kept.indexOf("\xFF\xDA")));
}

TEST_F(CliProgram, AutoOrientOptionEqualsTheAutoOrientStepFirst)
{
  const TPicture photo = PhotoLike(64, 40);
  for (const uint16_t value : {uint16_t(1), uint16_t(6)}) {
    const TLxPropertyItems items = {Ascii(271, "Halvora Optics"),
                                    {274, 3, 1, QByteArray(reinterpret_cast<const char*>(&value), 2)}};
    // The files are named o1.jpg and o6.jpg from the orientation value.
    ASSERT_TRUE(WriteImage(Path(QStringLiteral("o%1.jpg").arg(value)), "image/jpeg", photo, 95, &items));
  }
  const QStringList files = {Path("o1.jpg"), Path("o6.jpg")};
  const struct {
    QStringList Args;
    const char* Folder;
  } runs[] = {
      {{"lighten", "--target", "150", "--auto-orient"}, "option"},
      {{"auto-orient", "--then", "lighten", "--target", "150"}, "step"},
      {{"lighten", "--target", "150"}, "plain"},
      {{"rotate-right", "--then", "lighten", "--target", "150"}, "turned"},
  };
  for (const auto& run : runs) {
    // Four runs over the same two files, each into its own folder.
    const TRun r = RunCli(run.Args + QStringList{"-o", Path(run.Folder)} + files);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  }
  for (const char* name : {"o1.jpg", "o6.jpg"}) {
    const QString option = Path("option/") + name;
    EXPECT_FALSE(FileBytes(option).isEmpty()) << name;
    // The option and the auto-orient step give byte-identical results for both files.
    EXPECT_EQ(FileBytes(option), FileBytes(Path("step/") + name)) << name;
  }
  // An upright photo is corrected as without the option; a turned one upright, its item 1.
  EXPECT_EQ(FileBytes(Path("option/o1.jpg")), FileBytes(Path("plain/o1.jpg")));
  TLxCodecImage codec;
  const TPicture upright = ReadImage(Path("option/o6.jpg"), &codec);
  // o6 is 64 x 40 turned a quarter, so 40 wide, and equal to turning right before lightening.
  EXPECT_EQ(upright.Width, 40);
  EXPECT_EQ(upright, ReadImage(Path("turned/o6.jpg")));
  const TLxPropertyItem* item = FindItem(codec.Properties(), 274);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Value, QByteArray("\x01\x00", 2));
}

}  // namespace

namespace {

// Qt is given none of our arguments: options it would take for its own reach our parser, which
// uses them or refuses them.
TEST_F(CliProgram, CaptionOptionsAreNeverTakenByTheToolkit)
{
  ASSERT_TRUE(WriteImage(Path("a.png"), "image/png", PhotoLike(160, 60)));
  const TRun plain = RunCli({"caption", "--text", "Hg", "--size", "24", "-o", Path("plain"), Path("a.png")});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Err.toStdString();
  const TRun underlined =
      RunCli({"caption", "--text", "Hg", "--size", "24", "--style", "underline", "-o", Path("underlined"), Path("a.png")});
  ASSERT_EQ(underlined.ExitCode, 0) << underlined.Err.toStdString();
  // Underlined text gives other pixels than plain text, so --style reached the program's own
  // parser.
  EXPECT_NE(ReadImage(Path("underlined/a.png")), ReadImage(Path("plain/a.png")));

  const struct {
    QStringList Args;
    const char* Message;
  } refused[] = {
      {{"--platform", "x"}, "unknown option '--platform'"},
      {{"-platform", "x"}, "unknown option '-platform'"},
      {{"--plugin", "evdevtouch"}, "unknown option '--plugin'"},
      {{"-reverse"}, "unknown option '-reverse'"},
  };
  // Each option the toolkit's own parser would take is refused here as unknown, with exit 2.
  for (const auto& c : refused) {
    const TRun r = RunCli(QStringList{"caption", "--text", "Hg"} + c.Args + QStringList{"-o", Path("out"), Path("a.png")});
    EXPECT_EQ(r.ExitCode, 2) << c.Message;
    EXPECT_TRUE(r.Err.startsWith(QStringLiteral("halvora-cli: ") + c.Message)) << r.Err.toStdString();
  }
  // No refused run created the output folder.
  EXPECT_FALSE(QFileInfo::exists(Path("out")));
}

// The output folders come with the first result written into them: a run whose files all
// fail, or a subfolder whose files all fail, leaves none behind.
TEST_F(CliProgram, OutputFoldersAreMadeOnlyForResults)
{
  ASSERT_TRUE(QDir().mkpath(Path("in/good")) && QDir().mkpath(Path("in/bad")));
  ASSERT_TRUE(WriteImage(Path("in/good/a.png"), "image/png", PhotoLike(20, 10)));
  {
    QFile f(Path("in/bad/b.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG\r\n\x1a\n broken");
  }
  const struct {
    QStringList Args;
    int ExitCode;
    QStringList Made;     // below the output folder, "." for itself
    QStringList NotMade;
  } cases[] = {
      {{"-o", Path("o1/deeper"), Path("in/bad/b.png"), Path("missing.png")}, 1, {}, {"."}},
      {{"-o", Path("o2"), "--recursive", Path("in")}, 1, {".", "good"}, {"bad"}},
      {{"-o", Path("o3"), Path("in/good/a.png")}, 0, {"."}, {}},
  };
  for (const auto& c : cases) {
    const TRun r = RunCli(QStringList{"mirror"} + c.Args);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err.toStdString();
    // Args[1] is the output folder, the value right after -o.
    const QString out = c.Args[1];
    for (const QString& made : c.Made) EXPECT_TRUE(QFileInfo(out + "/" + made).isDir()) << (out + "/" + made).toStdString();
    for (const QString& notMade : c.NotMade)
      EXPECT_FALSE(QFileInfo::exists(out + "/" + notMade)) << (out + "/" + notMade).toStdString();
  }
  // Even the parent of the output folder was not made for the run that wrote nothing.
  EXPECT_FALSE(QFileInfo::exists(Path("o1")));
}

TEST_F(CliProgram, AnOutputFolderThatCannotBeMadeSaysWhy)
{
  ASSERT_TRUE(WriteImage(Path("a.png"), "image/png", PhotoLike(20, 10)));
  ASSERT_TRUE(QDir(FDir.path()).mkdir("ro"));
  // TReadOnlyFolder makes ro unwritable; when that cannot be arranged the test is skipped.
  TReadOnlyFolder readOnly(Path("ro"));
  if (!readOnly.Ready()) GTEST_SKIP() << "no read-only folder: running as root without the right to mount";
  const TRun r = RunCli({"flip", "-o", Path("ro/sub"), Path("a.png")});
  EXPECT_EQ(r.ExitCode, 2);
  // Exit 2 and exactly one line naming the folder and the system's text for the errno that made it
  // fail.
  EXPECT_EQ(r.Err, QStringLiteral("halvora-cli: cannot create the folder %1 (%2)\n")
                       .arg(Path("ro/sub"), QString::fromLocal8Bit(std::strerror(readOnly.Errno()))));
}

// What a run killed while writing leaves (our placeholder beside the result and the codecs'
// file beside that) goes with the next run that writes into the folder; recent files, files
// still open and files that merely look alike stay.
TEST_F(CliProgram, TemporariesOfAKilledRunAreRemovedByTheNextRun)
{
  ASSERT_TRUE(WriteImage(Path("a.png"), "image/png", PhotoLike(20, 10)));
  // make writes a small file; with old set, its modification time is put an hour back.
  const auto make = [&](const QString& name, bool old) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write("partial");
    f.close();
    if (old) {
      // UTIME_OMIT in the first entry leaves the access time alone; the second sets the
      // modification time to now minus 3600 seconds.
      const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f.fileName()).constData(), times, 0), 0);
    }
  };
  // Two old files in the program's temporary patterns are to go; a recent one, an old one held
  // open and a look-alike .backup are to stay.
  make(".a.png.halvora-Q1w2E3", true);
  make("..a.png.halvora-Q1w2E3.r4T5y6", true);
  make(".b.png.halvora-Recent", false);
  make(".c.png.halvora-Opened", true);
  make(".a.png.backup", true);
  // Held open for reading while the run goes on, so that an open file is seen and kept.
  QFile held(Path(".c.png.halvora-Opened"));
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));

  const TRun r = RunCli({"mirror", "--in-place", Path("a.png")});
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  // Exactly 2 removed, reported for the folder.
  EXPECT_TRUE(r.Err.contains(FDir.path() + ": removed 2 temporary files an interrupted run left")) << r.Err.toStdString();
  EXPECT_EQ(Entries(FDir.path()),
            QStringList({".a.png.backup", ".b.png.halvora-Recent", ".c.png.halvora-Opened", "a.png"}));

  // A run that writes elsewhere leaves this folder alone.
  held.close();
  // Once closed, the old file is still kept by a run that writes into another folder.
  ASSERT_EQ(RunCli({"mirror", "-o", Path("out"), Path("a.png")}).ExitCode, 0);
  EXPECT_TRUE(QFileInfo::exists(Path(".c.png.halvora-Opened")));
}

}  // namespace

namespace {

// Every result has 8 bits per sample in red, green and blue. A file with more is not replaced
// by less unless asked; written elsewhere, it is written with one warning.
TEST_F(CliProgram, ResultsThatLoseSamplesTransparencyOrPagesAreRefusedInPlaceAndWarnedElsewhere)
{
  const struct {
    const char* Name;
    QByteArray Bytes;
    const char* Lost;  // empty: nothing
  } cases[] = {
      {"deep.png", PngFile(6, 4, 16, 2), "16-bit samples"},
      {"clear.png", PngFile(6, 4, 8, 6), "transparency"},
      {"deepclear.png", PngFile(6, 4, 16, 6), "16-bit samples and transparency"},
      {"deep.tif", TiffFile(6, 4, 16, 1), "16-bit samples"},
      {"pages.tif", TiffFile(6, 4, 8, 3), "2 further pages"},
      {"twopages.tif", TiffFile(6, 4, 8, 2), "a second page"},
      {"deeppages.tif", TiffFile(6, 4, 16, 2), "16-bit samples and a second page"},
      {"plain.png", PngFile(6, 4, 8, 2), ""},
      {"plain.tif", TiffFile(6, 4, 8, 1), ""},
  };
  ASSERT_TRUE(QDir(FDir.path()).mkdir("in"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = Path(QStringLiteral("in/") + c.Name);
    ASSERT_TRUE(WriteBytes(file, c.Bytes));
    // An empty Lost means nothing would be lost: the plain files.
    const bool loses = *c.Lost;
    const QString lost = QString::fromLatin1(c.Lost);

    // In place: refused and untouched, unless --accept-loss.
    const TRun refused = RunCli({"flip", "--in-place", file});
    // Exit 1 and untouched when the result would lose something; exit 0 otherwise.
    EXPECT_EQ(refused.ExitCode, loses ? 1 : 0) << refused.Err.toStdString();
    if (loses) {
      EXPECT_TRUE(refused.Err.startsWith(QStringLiteral("halvora-cli: %1: not replaced: it has %2, which would be lost "
                                                        "(--accept-loss replaces it anyway)\n").arg(file, lost)))
          << refused.Err.toStdString();
      EXPECT_EQ(FileBytes(file), c.Bytes);
    } else {
      EXPECT_FALSE(refused.Err.contains("warning")) << refused.Err.toStdString();
    }
    // The result of the same file replaced by the same name through --overwrite is refused too.
    if (loses) {
      // The same file written over itself by -o into its own folder with --overwrite is refused
      // like --in-place.
      const TRun over = RunCli({"flip", "--overwrite", "-o", Path("in"), file});
      EXPECT_EQ(over.ExitCode, 1) << over.Err.toStdString();
      EXPECT_TRUE(over.Err.contains(": not replaced: it has " + lost)) << over.Err.toStdString();
      EXPECT_EQ(FileBytes(file), c.Bytes);
    }

    // Elsewhere: written, with one warning on standard error and in the JSON line.
    const QString folder = Path(QStringLiteral("out-") + c.Name);
    const TRun converted = RunCli({"convert", "-f", "png", "-o", folder, "--json", file});
    EXPECT_EQ(converted.ExitCode, 0) << converted.Err.toStdString();
    // completeBaseName drops only the last extension, so deep.tif gives deep.png.
    const QString out = folder + "/" + QFileInfo(file).completeBaseName() + ".png";
    EXPECT_EQ(ReadImage(out).Width, 6);
    const QString warning = QStringLiteral("halvora-cli: %1: warning: %2 is written without its %3\n").arg(file, out, lost);
    // Exactly one warning per lossy file, and none for the plain ones.
    EXPECT_EQ(converted.Err.count("warning"), loses ? 1 : 0) << converted.Err.toStdString();
    if (loses) {
      EXPECT_TRUE(converted.Err.contains(warning)) << converted.Err.toStdString();
      EXPECT_TRUE(converted.Out.contains("\"warning\":\"" + out + " is written without its " + lost + "\""))
          << converted.Out.toStdString();
    }

    if (loses) {
      // With --accept-loss the file is replaced and exit is 0, yet the warning is printed even
      // with --quiet.
      const TRun accepted = RunCli({"flip", "--in-place", "--accept-loss", "--quiet", file});
      EXPECT_EQ(accepted.ExitCode, 0) << accepted.Err.toStdString();
      EXPECT_EQ(accepted.Err, QStringLiteral("halvora-cli: %1: warning: replaced without its %2\n").arg(file, lost));
      EXPECT_NE(FileBytes(file), c.Bytes);
    }
  }

  const TRun help = RunCli({"convert", "--help"});
  // The convert help must not contain "changes nothing else", which the cases above would
  // contradict, and must list --accept-loss.
  EXPECT_FALSE(help.Out.contains("changes nothing else")) << help.Out.toStdString();
  EXPECT_TRUE(help.Out.contains("--accept-loss")) << help.Out.toStdString();
}

// A full disk is named as such, and the write leaves nothing behind: neither beside a new
// result nor beside a file replaced in place, which stays as it was.
TEST_F(CliProgram, AFullDiskIsNamedAndLeavesNothingBehind)
{
  ASSERT_TRUE(QDir(FDir.path()).mkdir("full"));
  // A 64 KB tmpfs mounted on full; mounting needs root, so without it the test is skipped.
  TTmpfs disk(Path("full"), "size=64k");
  if (!disk.Mounted()) GTEST_SKIP() << "a small file system needs root to mount";
  // Noise does not compress: some 120 KB of PNG, and a 36 KB one that fits once, not twice.
  const auto noise = [](int side) {
    TPicture p(side, side);
    uint32_t s = 12345;
    // A linear congruential generator, taking the top byte of each state: noise that PNG hardly
    // compresses; 200 x 200 x 3 = 120,000 bytes and 110 x 110 x 3 = 36,300.
    for (uint8_t& b : p.Bits) b = uint8_t((s = s * 1664525u + 1013904223u) >> 24);
    return p;
  };
  ASSERT_TRUE(WriteImage(Path("large.png"), "image/png", noise(200)));
  // small.png fills the disk once; the in-place run would need room for a second copy beside it.
  ASSERT_TRUE(WriteImage(Path("full/small.png"), "image/png", noise(110)));
  const QByteArray small = FileBytes(Path("full/small.png"));
  // The system's text for ENOSPC, which the program's message must contain.
  const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));

  const struct {
    QStringList Args;
    QString Output;
  } cases[] = {
      {{"mirror", "-o", Path("full/out"), Path("large.png")}, Path("full/out/large.png")},
      {{"mirror", "--in-place", Path("full/small.png")}, Path("full/small.png")},
  };
  for (const auto& c : cases) {
    const TRun r = RunCli(c.Args);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral(": cannot write %1 (%2)\n").arg(c.Output, reason))) << r.Err.toStdString();
  }
  // The in-place file is unchanged, full holds only it, and no file was left in full/out.
  EXPECT_EQ(FileBytes(Path("full/small.png")), small);
  EXPECT_EQ(Entries(Path("full")), QStringList{"small.png"});
  EXPECT_TRUE(Entries(Path("full/out")).isEmpty());
}

// An image larger than the decoders take is named as too large, with the limit, not damaged.
TEST_F(CliProgram, AnImageTooLargeToReadSaysSoAndGivesTheLimit)
{
  // 60000 x 60000 is 3.6 billion pixels; the second image has 1 << 29 = 536,870,912 pixels in a
  // single row. Both must be refused with the limit named.
  ASSERT_TRUE(WriteBytes(Path("huge.png"), PngFile(60000, 60000, 8, 2, false)));
  ASSERT_TRUE(WriteBytes(Path("wide.png"), PngFile(1 << 29, 1, 8, 2, false)));
  for (const char* name : {"huge.png", "wide.png"}) {
    const TRun r = RunCli({"mirror", "-o", Path("out"), Path(name)});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.startsWith(QStringLiteral("halvora-cli: %1: the image is too large: at most %2 pixels")
                                     .arg(Path(name)).arg(kLxMaxImagePixels)))
        << r.Err.toStdString();
  }
}

// ---------------------------------------------------------------------------------------
// Many machines: lists, shards, resumed runs

// A program run in Folder with Input on its standard input.
TRun RunIn(const QString& program, const QStringList& args, const QString& folder, const QByteArray& input = {})
{
  QProcess p;
  p.setProgram(program);
  p.setArguments(args);
  p.setWorkingDirectory(folder);
  p.start();
  TRun r;
  // When the program does not start, ExitCode keeps TRun's default and Err says so.
  if (!p.waitForStarted(20000)) {
    r.Err = program + QStringLiteral(" did not start");
    return r;
  }
  // The input is written and the write channel closed, so a program reading standard input sees
  // its end.
  p.write(input);
  p.closeWriteChannel();
  // Up to 300 s; a program still running then is killed and reported.
  if (!p.waitForFinished(300000)) {
    p.kill();
    p.waitForFinished(5000);
    r.Err = program + QStringLiteral(" did not end");
    return r;
  }
  // -1 for a crash, so it cannot be taken for an exit code.
  r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.Err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// Every file below Folder by its path relative to it, with its bytes.
std::map<QString, QByteArray> Tree(const QString& folder)
{
  // Keyed by the path relative to the folder, hidden files and subfolders included; the sorted map
  // lets two trees be compared with ==.
  std::map<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files[QDir(folder).relativeFilePath(path)] = FileBytes(path);
  }
  return files;
}

// The built command-line program, run as a separate process.
const QString kCli = QStringLiteral(HALVORA_BIN_DIR "/halvora-cli");

// Inputs from a list and from a folder searched with its subfolders, the list with a
// blank line and paths written two ways.
void WriteArchive(const QString& root)
{
  // Seven JPEGs under loose, named in the list file, and five PNGs under deep/2025 and
  // deep/2025/summer.
  ASSERT_TRUE(QDir(root).mkpath("deep/2025/summer") && QDir(root).mkpath("loose"));
  QByteArray list;
  for (int i = 0; i < 7; ++i) {
    const QString name = QStringLiteral("loose/p%1.jpg").arg(i);
    ASSERT_TRUE(WriteImage(root + '/' + name, "image/jpeg", PhotoLike(64 + i, 48, unsigned(i + 1)), 90));
    // Odd-numbered entries start with "./" and a blank line follows p3, so the list reader must
    // accept both.
    list += (i % 2 ? "./" : "") + QFile::encodeName(name) + (i == 3 ? "\n\n" : "\n");
  }
  for (int i = 0; i < 5; ++i) {
    // d0 and d1 go in deep/2025, d2 to d4 in deep/2025/summer.
    const QString name = QStringLiteral("deep/%1/d%2.png").arg(i < 2 ? "2025" : "2025/summer").arg(i);
    ASSERT_TRUE(WriteImage(root + '/' + name, "image/png", PhotoLike(40, 30 + i, unsigned(i + 20))));
  }
  ASSERT_TRUE(WriteBytes(root + "/list", list));
}

TEST_F(CliProgram, ThreeShardsThroughGnuParallelMatchOneRun)
{
  const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
  ASSERT_FALSE(parallel.isEmpty()) << "GNU parallel (Debian package parallel, in scripts/setup) is needed";
  WriteArchive(FDir.path());
  // 7 listed files and 5 found in deep make 12; -j 1 within each run.
  const QStringList command{"lighten", "--target", "150", "--recursive", "--files-from", "list", "deep", "-j", "1"};
  const TRun one = RunIn(kCli, command + QStringList{"-o", "all"}, FDir.path());
  ASSERT_EQ(one.ExitCode, 0) << one.Err.toStdString();
  const std::map<QString, QByteArray> all = Tree(Path("all"));
  ASSERT_EQ(all.size(), 12u);

  // Each shard into a folder of its own, to see which wrote what.
  const TRun shards = RunIn(parallel,
                            QStringList{"--will-cite", "--halt", "now,fail=1", kCli} + command +
                                QStringList{"--shard", "{}/3", "-o", "shard{}", ":::", "1", "2", "3"},
                            FDir.path());
  // parallel starts three runs with --shard 1/3, 2/3 and 3/3 and stops at the first failure.
  ASSERT_EQ(shards.ExitCode, 0) << shards.Err.toStdString();
  std::map<QString, QByteArray> joined;
  int nonEmpty = 0;
  for (int k = 1; k <= 3; ++k) {
    const std::map<QString, QByteArray> part = Tree(Path(QStringLiteral("shard%1").arg(k)));
    nonEmpty += part.empty() ? 0 : 1;
    // Each shard reports its own share of the 12 files.
    EXPECT_TRUE(shards.Err.contains(QStringLiteral("shard %1/3: %2 of the 12 files").arg(k).arg(part.size())))
        << shards.Err.toStdString();
    for (const auto& [name, bytes] : part)
      EXPECT_TRUE(joined.emplace(name, bytes).second) << name.toStdString() << " written by two shards";
  }
  EXPECT_GE(nonEmpty, 2);  // the files were really shared out
  // The shards' results joined must equal the single run's, with no file written twice.
  EXPECT_TRUE(joined == all) << "the shards' results differ from one run's";

  // A rerun in another order (the list reversed) gives every file the same shard.
  QByteArray reversed;
  // Each line is prepended, so the list is reversed; its blank lines come along.
  for (const QByteArray& line : FileBytes(Path("list")).split('\n')) reversed.prepend(line + '\n');
  for (int k = 1; k <= 3; ++k) {
    const QString out = QStringLiteral("again%1").arg(k);
    // The list now comes from standard input, after the folder, so both order and source differ.
    const TRun again = RunIn(kCli,
                             QStringList{"lighten", "--target", "150", "--recursive", "deep", "--files-from", "-",
                                         "--shard", QStringLiteral("%1/3").arg(k), "-o", out, "--quiet"},
                             FDir.path(), reversed);
    ASSERT_EQ(again.ExitCode, 0) << again.Err.toStdString();
    // Each rerun writes exactly what shard k wrote before: a file's shard depends on the file, not
    // its place in the input.
    EXPECT_TRUE(Tree(Path(out)) == Tree(Path(QStringLiteral("shard%1").arg(k)))) << k;
  }
}

TEST_F(CliProgram, SkipExistingResumesABrokenOffRun)
{
  QStringList inputs;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
    inputs << Path(name);
    // Seeds 1 to 4, since inputs already holds the new path when its size is taken.
    ASSERT_TRUE(WriteImage(inputs.last(), "image/jpeg", PhotoLike(50, 40, unsigned(inputs.size())), 90));
  }
  ASSERT_EQ(RunCli(QStringList{"mirror", "-o", Path("ref")} + inputs).ExitCode, 0);

  // What a killed run leaves: one result done, one of its own (kept, whatever it holds), and
  // the temporary file of a write cut short, old enough to be stale.
  ASSERT_TRUE(QDir(FDir.path()).mkdir("out"));
  ASSERT_TRUE(QFile::copy(Path("ref/a.jpg"), Path("out/a.jpg")));
  ASSERT_TRUE(WriteBytes(Path("out/b.jpg"), "kept"));
  // The first 100 bytes of c's result as a temporary of a cut-short write.
  ASSERT_TRUE(WriteBytes(Path("out/.c.jpg.halvora-Ab12Cd"), FileBytes(Path("ref/c.jpg")).left(100)));
  // Access and modification times both an hour back, so the temporary counts as stale.
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path("out/.c.jpg.halvora-Ab12Cd")).constData(), old, 0), 0);

  const TRun dry = RunCli(QStringList{"mirror", "--skip-existing", "--dry-run", "-o", Path("out")} + inputs);
  EXPECT_EQ(dry.ExitCode, 0) << dry.Err.toStdString();
  // The dry run names b as skipped because out/b.jpg exists, and c as to be written.
  EXPECT_TRUE(dry.Err.contains(QStringLiteral("%1: skipped, %2 exists").arg(inputs[1], Path("out/b.jpg")))) << dry.Err.toStdString();
  EXPECT_TRUE(dry.Err.contains(QStringLiteral("%1 -> %2").arg(inputs[2], Path("out/c.jpg")))) << dry.Err.toStdString();

  const TRun resumed = RunCli(QStringList{"mirror", "--skip-existing", "--json", "-o", Path("out")} + inputs);
  EXPECT_EQ(resumed.ExitCode, 0) << resumed.Err.toStdString();
  for (const QString& name : {"a.jpg", "b.jpg"})
    EXPECT_TRUE(resumed.Out.contains(QStringLiteral("\"file\":\"%1\",\"output\":\"%2\",\"result\":\"skipped\"")
                                         .arg(Path(name), Path("out/" + name))))
        << resumed.Out.toStdString();
  // Two written, c and d, and two skipped, a and b.
  EXPECT_EQ(resumed.Out.count(QStringLiteral("\"result\":\"written\"")), 2) << resumed.Out.toStdString();
  EXPECT_TRUE(resumed.Err.contains("2 of 4 files written, 2 skipped (the result exists)")) << resumed.Err.toStdString();
  // b.jpg is kept as it is: only its existence counts, not what it holds.
  EXPECT_EQ(FileBytes(Path("out/b.jpg")), QByteArray("kept"));
  for (const char* name : {"a.jpg", "c.jpg", "d.jpg"})
    EXPECT_EQ(FileBytes(Path(QStringLiteral("out/") + name)), FileBytes(Path(QStringLiteral("ref/") + name))) << name;
  // The stale temporary is gone, and exactly four results remain.
  EXPECT_EQ(Entries(Path("out")), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));  // the stale one is gone

  // Done: a further run skips everything and still succeeds.
  const TRun done = RunCli(QStringList{"mirror", "--skip-existing", "-o", Path("out")} + inputs);
  // Everything skipped is still success: exit 0.
  EXPECT_EQ(done.ExitCode, 0);
  EXPECT_TRUE(done.Err.contains("0 of 4 files written, 4 skipped")) << done.Err.toStdString();
}

TEST_F(CliProgram, ListsFromStandardInputAndListsThatCannotBeRead)
{
  ASSERT_TRUE(WriteImage(Path("a b.png"), "image/png", PhotoLike(20, 10)));
  ASSERT_TRUE(WriteImage(Path("line\nbreak.png"), "image/png", PhotoLike(20, 12)));
  ASSERT_TRUE(WriteImage(Path("c.png"), "image/png", PhotoLike(20, 14)));
  // A NUL-separated list of names with a space and with a line break: 8 + 15 = 23 bytes.
  const QByteArray nul("a b.png\0line\nbreak.png\0", 23);
  // The list from standard input plus c.png on the command line, run in FDir so the relative names
  // resolve there.
  const TRun r = RunIn(kCli, {"flip", "-0", "--files-from", "-", "c.png", "-o", "out"}, FDir.path(), nul);
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  EXPECT_EQ(Entries(Path("out")), QStringList({"a b.png", "c.png", "line\nbreak.png"}));

  // A list that is not there stops the run before anything is read or written.
  const TRun missing = RunCli({"flip", "--files-from", Path("nolist"), Path("c.png"), "-o", Path("none")});
  // An unreadable list is a refused command line: exit 2, and the output folder is never made.
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_TRUE(missing.Err.startsWith(QStringLiteral("halvora-cli: cannot read the file list %1 (").arg(Path("nolist"))))
      << missing.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Path("none")));

  // A shard that none of the files falls in has nothing to do, which is no failure.
  const int other = LxBatchShardOf(Path("c.png"), 2) == 0 ? 2 : 1;
  const TRun empty = RunCli({"flip", "--shard", QStringLiteral("%1/2").arg(other), Path("c.png"), "-o", Path("empty")});
  EXPECT_EQ(empty.ExitCode, 0) << empty.Err.toStdString();
  // The only line reports 0 of the 1 files, and no output folder is made.
  EXPECT_EQ(empty.Err, QStringLiteral("halvora-cli: shard %1/2: 0 of the 1 files\n").arg(other));
  EXPECT_FALSE(QFileInfo::exists(Path("empty")));
}

}  // namespace
