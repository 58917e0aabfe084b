// halvora-cli and colour profiles: the profile travels through every command and format,
// --to-srgb and --profile convert as Little CMS does, and broken profiles never stop a run.
#include "cli/LxBatchImage.h"
#include "platform/ColourProfile.h"
#include "tests/cli/CliTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>

namespace {

using namespace CliTest;

// Both profiles are built in memory, so the tests need no profile files on disk.
QByteArray AdobeRgb() { return LxRgbIccProfile(LxAdobeRgbPrimaries, 563.0 / 256.0); }
QByteArray DisplayP3() { return LxRgbIccProfileSrgbCurve(LxDisplayP3Primaries); }

// Saves at JPEG quality 95 with icc embedded; an empty icc embeds none, which is what the plain
// inputs rely on.
bool WriteWithProfile(const QString& path, const char* mime, const TPicture& p, const QByteArray& icc)
{
  TLxEncoderParams params;
  params.JpegQuality = 95;
  params.IccProfile = icc;
  return LxSaveImageFile(path, QString::fromLatin1(mime), p.Bits.data(), p.Stride(), p.Width, p.Height, params);
}

// Little CMS's own conversion of the picture (perceptual, as a file conversion is).
TPicture LcmsConverted(const TPicture& in, const QByteArray& from, const QByteArray& to)
{
  // Empty bytes stand for sRGB, the same assumption the tests make for an untagged input. Bits are
  // treated as packed three-byte BGR pixels, Width * Height of them, with no row padding.
  cmsHPROFILE a = from.isEmpty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(from.constData(), from.size());
  cmsHPROFILE b = to.isEmpty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(to.constData(), to.size());
  cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_BGR_8, b, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  TPicture out(in.Width, in.Height);
  cmsDoTransform(t, in.Bits.data(), out.Bits.data(), cmsUInt32Number(in.Width * in.Height));
  cmsDeleteTransform(t);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
  return out;
}

int MaxDifference(const TPicture& a, const TPicture& b)
{
  // 256 exceeds any channel difference, so pictures of different sizes fail every tolerance used
  // here.
  if (a.Width != b.Width || a.Height != b.Height) return 256;
  int d = 0;
  for (size_t i = 0; i < a.Bits.size(); ++i) d = std::max(d, std::abs(int(a.Bits[i]) - int(b.Bits[i])));
  return d;
}

QByteArray ProfileOf(const QString& path)
{
  TLxCodecImage image;
  // A file that cannot be opened gives text that matches no expected profile, not even the empty
  // one.
  return image.OpenFile(path) ? image.IccProfile() : QByteArray("not readable");
}

class CliColour : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QTemporaryDir FDir;
};

}  // namespace

TEST_F(CliColour, TheProfileTravelsThroughEveryCommandAndFormat)
{
  const QByteArray adobe = AdobeRgb();
  ASSERT_TRUE(WriteWithProfile(Path("adobe.jpg"), "image/jpeg", PhotoLike(48, 32), adobe));
  ASSERT_TRUE(WriteWithProfile(Path("plain.jpg"), "image/jpeg", PhotoLike(48, 32), {}));
  const struct {
    QStringList Args;
    const char* Ext;
  } runs[] = {
      {{"convert", "-q", "keep"}, "jpg"},  // the JPEG's own data
      {{"rotate-right"}, "jpg"},           // the lossless turn
      {{"lighten"}, "jpg"},                // encoded again
      {{"lighten", "--strip-metadata"}, "jpg"},
      {{"lighten", "--then", "resize", "--width", "30", "-f", "png"}, "png"},
      {{"mirror", "-f", "tiff"}, "tif"},
  };
  int n = 0;
  // Every command runs on a tagged and an untagged JPEG. The tagged result must carry the Adobe
  // RGB bytes unchanged, whether the pixels were copied, turned losslessly, encoded again or
  // stripped of metadata, and the untagged result must carry none.
  for (const auto& run : runs) {
    for (const char* name : {"adobe", "plain"}) {
      // n grows once per input, so each of the twelve runs writes into its own folder; the file
      // keeps its base name and takes the run's extension.
      const QString out = Path(QStringLiteral("out%1").arg(n++));
      const TRun r = RunCli(run.Args + QStringList{"-o", out, Path(QString::fromLatin1(name) + ".jpg")});
      ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
      const QString result = out + "/" + name + "." + run.Ext;
      EXPECT_EQ(ProfileOf(result), QString::fromLatin1(name) == "adobe" ? adobe : QByteArray())
          << result.toStdString() << " " << run.Args.join(' ').toStdString();
    }
  }
}

TEST_F(CliColour, ToSrgbAndProfileConvertAsLittleCmsDoes)
{
  const QByteArray adobe = AdobeRgb(), p3 = DisplayP3();
  const TPicture picture = PhotoLike(40, 30, 7);
  ASSERT_TRUE(WriteWithProfile(Path("adobe.png"), "image/png", picture, adobe));
  ASSERT_TRUE(WriteWithProfile(Path("plain.png"), "image/png", picture, {}));
  {
    QFile f(Path("p3.icc"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(p3);
  }
  const struct {
    const char* Name;
    const char* Input;
    QStringList Args;
    QByteArray To;        // the profile converted into
    QByteArray Embedded;  // the profile written
  } runs[] = {
      {"to sRGB", "adobe.png", {"convert", "--to-srgb"}, {}, LxSrgbIccProfile()},
      {"to sRGB, stripped", "adobe.png", {"convert", "--to-srgb", "--strip-metadata"}, {}, {}},
      {"to sRGB from none", "plain.png", {"convert", "--to-srgb"}, {}, LxSrgbIccProfile()},
      {"to P3", "adobe.png", {"convert", "--profile", Path("p3.icc")}, p3, p3},
      {"to P3, stripped", "adobe.png", {"convert", "--strip-metadata", "--profile", Path("p3.icc")}, p3, p3},
      {"turned, to sRGB", "adobe.png", {"rotate-left", "--then", "flip", "--to-srgb"}, {}, LxSrgbIccProfile()},
  };
  int n = 0;
  // Each run is checked twice: the embedded profile against Embedded, then the pixels against
  // Little CMS converting the unconverted output from the input's profile into To, within one step
  // per channel. With --strip-metadata the sRGB target embeds nothing, but a --profile target is
  // still embedded.
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Name);
    const QString out = Path(QStringLiteral("conv%1").arg(n++));
    const TRun r = RunCli(run.Args + QStringList{"-f", "png", "-o", out, Path(run.Input)});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains("warning")) << r.Err.toStdString();
    const QString result = out + "/" + run.Input;
    EXPECT_EQ(ProfileOf(result), run.Embedded);
    // The same steps without the conversion, converted by Little CMS.
    const QString plainOut = Path(QStringLiteral("plain%1").arg(n));
    QStringList plainArgs;
    // Drops the conversion and stripping options, and ++i also skips the path after --profile, so
    // rotate-left, --then, flip, --to-srgb becomes rotate-left, --then, flip.
    for (int i = 0; i < run.Args.size(); ++i) {
      if (run.Args[i] == "--to-srgb" || run.Args[i] == "--strip-metadata") continue;
      if (run.Args[i] == "--profile") {
        ++i;
        continue;
      }
      plainArgs << run.Args[i];
    }
    const TRun p = RunCli(plainArgs + QStringList{"-f", "png", "-o", plainOut, Path(run.Input)});
    ASSERT_EQ(p.ExitCode, 0) << p.Err.toStdString();
    // plain.png has no profile, so Little CMS starts from sRGB, matching the "to sRGB from none"
    // run.
    const QByteArray from = QString::fromLatin1(run.Input) == "adobe.png" ? adobe : QByteArray();
    EXPECT_LE(MaxDifference(ReadImage(result), LcmsConverted(ReadImage(plainOut + "/" + run.Input), from, run.To)), 1);
  }
}

// A damaged or unusable embedded profile: a warning, the colours taken as sRGB, a result.
TEST_F(CliColour, BrokenEmbeddedProfilesAreTakenAsSrgbWithAWarning)
{
  const QByteArray adobe = AdobeRgb();
  // The ICC header is 128 bytes and the tag count follows it, so keeping 132 bytes and zeroing
  // that count gives a well-formed header with no tags.
  QByteArray noTags = adobe.left(132);
  noTags[128] = noTags[129] = noTags[130] = noTags[131] = 0;
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  // The first call, with a null buffer, only reports the size, and the second fills the buffer.
  // The grey profile is valid but cannot describe an RGB picture.
  cmsSaveProfileToMem(grey, nullptr, &size);
  QByteArray greyBytes(int(size), 0);
  cmsSaveProfileToMem(grey, greyBytes.data(), &size);
  cmsCloseProfile(grey);
  const struct {
    const char* Name;
    QByteArray Icc;
  } cases[] = {
      {"garbage", QByteArray(300, '\x42')},
      {"cut short", adobe.left(adobe.size() / 3)},
      {"header only", adobe.left(128)},
      {"no tags", noTags},
      {"grey", greyBytes},
  };
  const TPicture picture = PhotoLike(24, 16, 3);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString input = Path(QStringLiteral("broken%1.jpg").arg(n++));
    ASSERT_TRUE(WriteWithProfile(input, "image/jpeg", picture, c.Icc));
    // n was already advanced, so broken0.jpg is written to fixed1 as broken0.png, and so on.
    const QString out = Path(QStringLiteral("fixed%1").arg(n));
    // Each broken profile must still give exit code 0, a warning naming the colour profile, pixels
    // equal to the input read as is, and an embedded sRGB profile.
    const TRun r = RunCli({"convert", "--to-srgb", "-f", "png", "-o", out, input});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("colour profile")) << r.Err.toStdString();
    const QString result = out + "/" + QFileInfo(input).completeBaseName() + ".png";
    EXPECT_EQ(MaxDifference(ReadImage(result), ReadImage(input)), 0);
    EXPECT_EQ(ProfileOf(result), LxSrgbIccProfile());
  }
}

TEST_F(CliColour, AnUnusableTargetProfileStopsTheRunBeforeAnyFile)
{
  ASSERT_TRUE(WriteWithProfile(Path("a.png"), "image/png", PhotoLike(8, 8), {}));
  {
    QFile f(Path("junk.icc"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(400, 'j'));
  }
  const struct {
    QStringList Args;
    const char* Says;
  } cases[] = {
      {{"--profile", Path("missing.icc")}, "cannot read"},
      {{"--profile", Path("junk.icc")}, "damaged"},
      {{"--profile", Path("junk.icc"), "--to-srgb"}, "exclude each other"},
  };
  // Each case must fail before converting, with a nonzero exit, a message naming the problem and
  // no out/a.png. The profile is missing, junk, or given together with --to-srgb.
  for (const auto& c : cases) {
    const TRun r = RunCli(QStringList{"convert"} + c.Args + QStringList{"-o", Path("out"), Path("a.png")});
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_TRUE(r.Err.contains(c.Says)) << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("out/a.png")));
  }
}
