/*
 * Tests the colour-management layer end to end: profiles built from primaries and curves are
 * checked and compared with lcms's own transforms, damaged or non-RGB profile bytes get a verdict
 * and an identity transform, nclx codes and PNG colour chunks become profiles, every image writer
 * round-trips a profile, JPEG APP2 sequences are rejoined or dropped, and printer profiles are
 * found from PPD text. The helpers at the top make the inputs: a flat patch, two RGB profiles and
 * a one-pixel lcms reference conversion. Pixels given to TLxColourTransform::Apply are in blue,
 * green, red order while lcms works in red, green, blue, so comparisons swap indices.
 */
#include "platform/ColourProfile.h"
#include "platform/ImageCodecs.h"
#include "platform/PrinterProfile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// A flat patch of one blue-green-red colour.
std::vector<uint8_t> Patch(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
  // Three bytes per pixel with no row padding, so the stride is w * 3 as the encoders are told
  // below; size_t keeps w * h * 3 from overflowing int.
  std::vector<uint8_t> bits(size_t(w) * size_t(h) * 3);
  for (size_t i = 0; i < bits.size(); i += 3) {
    bits[i] = b;
    bits[i + 1] = g;
    bits[i + 2] = r;
  }
  return bits;
}

// Adobe RGB built from its primaries with a pure power curve of exponent 563/256; the PNG test
// below passes the reciprocal of this exponent and expects the same colour.
QByteArray AdobeRgb() { return LxRgbIccProfile(LxAdobeRgbPrimaries, 563.0 / 256.0); }
// Display P3 primaries with the sRGB tone curve, so it differs from AdobeRgb() in both primaries
// and curve.
QByteArray DisplayP3() { return LxRgbIccProfileSrgbCurve(LxDisplayP3Primaries); }

// lcms's own conversion of one red-green-blue pixel.
std::array<uint8_t, 3> LcmsConvert(const QByteArray& from, const QByteArray& to, std::array<uint8_t, 3> rgb,
                                   int intent, cmsUInt32Number flags)
{
  // An empty profile stands for lcms's built-in sRGB, matching how the tests pass {} as the sRGB
  // display side of TLxColourTransform::Create.
  cmsHPROFILE in = from.isEmpty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(from.constData(), from.size());
  cmsHPROFILE out = to.isEmpty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromMem(to.constData(), to.size());
  // Both sides are packed 8-bit red, green, blue; after one pixel is converted the transform and
  // both profiles are freed.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, intent, flags);
  std::array<uint8_t, 3> result{};
  cmsDoTransform(t, rgb.data(), result.data(), 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return result;
}

}  // namespace

TEST(ColourProfile, MadeProfilesAreUsableAndReproducible)
{
  // Each generated profile must be non-empty and pass the same check that the damaged profiles are
  // put through below.
  for (const QByteArray& icc : {AdobeRgb(), DisplayP3(), LxSrgbIccProfile()}) {
    ASSERT_FALSE(icc.isEmpty());
    EXPECT_EQ(LxCheckIccProfile(icc), TLxProfileProblem::None);
  }
  // Building twice must give identical bytes, so cache lookups and byte-for-byte profile
  // comparisons can rely on equality.
  EXPECT_EQ(AdobeRgb(), AdobeRgb());
  EXPECT_NE(AdobeRgb(), DisplayP3());
}

// The issue's own measurement: an Adobe RGB patch shown on an sRGB display.
TEST(ColourProfile, AdobeRgbPatchBecomesTheSrgbColourItMeans)
{
  TLxColourTransform t;
  // An empty destination means sRGB; the profiles differ, so the transform must not collapse to
  // identity.
  ASSERT_TRUE(t.Create(AdobeRgb(), {}, TLxColourIntent::RelativeColorimetricBpc));
  ASSERT_FALSE(t.IsIdentity());
  // Red 60, green 160, blue 90 in Adobe RGB is a green outside sRGB: red clips to 0, green stays
  // near 161 and blue falls to about 85, each within one step.
  uint8_t px[3] = {90, 160, 60};  // blue, green, red
  t.Apply(px, px, 1);
  EXPECT_NEAR(px[2], 0, 1);
  EXPECT_NEAR(px[1], 161, 1);
  EXPECT_NEAR(px[0], 85, 1);
}

TEST(ColourProfile, TransformsEqualLcmsOwnAndSameProfilesAreIdentity)
{
  const QByteArray p3 = DisplayP3();
  TLxColourTransform t;
  ASSERT_TRUE(t.Create(p3, {}, TLxColourIntent::Perceptual));
  // Pure red, an arbitrary colour, mid grey and black, each in lcms's red, green, blue order.
  for (std::array<uint8_t, 3> rgb : {std::array<uint8_t, 3>{255, 0, 0}, {12, 200, 77}, {128, 128, 128}, {0, 0, 0}}) {
    // Apply works on blue, green, red, so the pixel is reversed here and the comparisons below
    // read it back reversed.
    uint8_t bgr[3] = {rgb[2], rgb[1], rgb[0]};
    t.Apply(bgr, bgr, 1);
    const auto want = LcmsConvert(p3, {}, rgb, INTENT_PERCEPTUAL, 0);
    EXPECT_NEAR(bgr[2], want[0], 1);
    EXPECT_NEAR(bgr[1], want[1], 1);
    EXPECT_NEAR(bgr[0], want[2], 1);
  }
  TLxColourTransform same;
  // Identical source and destination bytes give a successful Create whose result is an identity
  // transform.
  EXPECT_TRUE(same.Create(p3, p3, TLxColourIntent::Perceptual));
  EXPECT_TRUE(same.IsIdentity());
  // Equal arguments must return the same cached object, so the two pointers compare equal.
  EXPECT_EQ(LxCachedColourTransform(p3, {}, TLxColourIntent::Perceptual).get(),
            LxCachedColourTransform(p3, {}, TLxColourIntent::Perceptual).get());
}

// Damaged and hostile profiles: a clear verdict, an identity transform, never a crash.
TEST(ColourProfile, BrokenProfilesAreRefused)
{
  const QByteArray good = AdobeRgb();
  QByteArray hugeSize = good;
  // Byte 0 is the top byte of the big-endian header size field, so the declared size jumps to
  // about two gigabytes.
  hugeSize[0] = char(0x7F);  // declared size far beyond the bytes
  QByteArray badTag = good;  // every tag's offset and size point past the end
  // The ICC tag count is a big-endian 32-bit word at byte 128, right after the 128-byte header;
  // only its low two bytes are read here.
  const int tags = (uint8_t(good[130]) << 8) | uint8_t(good[131]);
  // Each tag table entry is 12 bytes from byte 132: signature, then offset and size; the 8 bytes
  // after the signature are filled with 0x7F.
  for (int i = 0; i < tags; ++i) std::memset(badTag.data() + 132 + 12 * i + 4, 0x7F, 8);
  // Keeps the header and the tag count word only, then zeroes that count.
  QByteArray zeroTags = good.left(132);
  std::memset(zeroTags.data() + 128, 0, 4);
  cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), nullptr);
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE greyProfile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  cmsCloseProfile(grey);
  cmsUInt32Number n = 0;
  // lcms's two-call pattern: with a null buffer the call only reports the size in n, and the
  // second call writes that many bytes.
  cmsSaveProfileToMem(greyProfile, nullptr, &n);
  QByteArray greyBytes(int(n), 0);
  cmsSaveProfileToMem(greyProfile, greyBytes.data(), &n);
  cmsCloseProfile(greyProfile);

  const struct {
    const char* Name;
    QByteArray Bytes;
    TLxProfileProblem Want;
  } cases[] = {
      {"garbage", QByteArray(500, 'x'), TLxProfileProblem::Damaged},
      {"header only", good.left(128), TLxProfileProblem::Damaged},
      {"cut in the tags", good.left(good.size() / 2), TLxProfileProblem::Damaged},
      {"size beyond the bytes", hugeSize, TLxProfileProblem::None},  // lcms reads what is there
      {"tag outside", badTag, TLxProfileProblem::Damaged},
      {"no tags", zeroTags, TLxProfileProblem::Damaged},
      {"grey", greyBytes, TLxProfileProblem::NotRgb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(LxCheckIccProfile(c.Bytes), c.Want);
    // A profile the check accepts has no failing Create to test, so only refused ones go on.
    if (c.Want == TLxProfileProblem::None) continue;
    TLxColourTransform t;
    // A refused profile makes Create fail yet leaves an identity transform, so Apply copies the
    // pixel unchanged.
    EXPECT_FALSE(t.Create(c.Bytes, {}, TLxColourIntent::RelativeColorimetricBpc));
    EXPECT_TRUE(t.IsIdentity());
    uint8_t px[3] = {1, 2, 3};
    t.Apply(px, px, 1);
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[2], 3);
  }
}

TEST(ColourProfile, NclxAndPngChunksBecomeProfiles)
{
  const struct {
    int Primaries, Transfer;
    bool Profile;
  } nclx[] = {
      {1, 13, false},  // sRGB
      {2, 2, false},   // unspecified: taken as sRGB
      {12, 13, true},  // Display P3
      {9, 14, true},   // BT.2020
      {1, 8, true},    // linear
      {9, 16, false},  // PQ: no ICC equivalent here
      {99, 13, false},
  };
  for (const auto& c : nclx) {
    SCOPED_TRACE(testing::Message() << c.Primaries << "/" << c.Transfer);
    const QByteArray icc = LxIccFromNclx(c.Primaries, c.Transfer);
    // An empty result means no profile is needed or possible; sRGB, unspecified, PQ and unknown
    // codes all give none.
    EXPECT_EQ(!icc.isEmpty(), c.Profile);
    if (c.Profile) {
      EXPECT_EQ(LxCheckIccProfile(icc), TLxProfileProblem::None);
    }
  }
  // Display P3 from nclx converts as the profile from the primaries does.
  TLxColourTransform a, b;
  ASSERT_TRUE(a.Create(LxIccFromNclx(12, 13), {}, TLxColourIntent::Perceptual));
  ASSERT_TRUE(b.Create(DisplayP3(), {}, TLxColourIntent::Perceptual));
  uint8_t pa[3] = {40, 200, 230}, pb[3] = {40, 200, 230};
  a.Apply(pa, pa, 1);
  b.Apply(pb, pb, 1);
  // Both paths must give the very same bytes, not just close ones.
  EXPECT_EQ(std::memcmp(pa, pb, 3), 0);

  const TLxPrimaries none{};
  // No gAMA chunk, a zero gamma or an absurd negative one all yield no profile rather than a
  // division or a broken curve.
  EXPECT_TRUE(LxIccFromPngChunks(false, 0, false, none).isEmpty());
  EXPECT_TRUE(LxIccFromPngChunks(true, 0, false, none).isEmpty());       // a zero gamma
  EXPECT_TRUE(LxIccFromPngChunks(true, -1e300, false, none).isEmpty());
  // The gamma is the reciprocal of AdobeRgb()'s exponent and the Adobe RGB chromaticities are
  // present, so the patch should convert as in the Adobe RGB test.
  const QByteArray adobe = LxIccFromPngChunks(true, 256.0 / 563.0, true, LxAdobeRgbPrimaries);
  TLxColourTransform t;
  ASSERT_TRUE(t.Create(adobe, {}, TLxColourIntent::RelativeColorimetricBpc));
  uint8_t px[3] = {90, 160, 60};
  t.Apply(px, px, 1);
  EXPECT_NEAR(px[1], 161, 1);
  // Chromaticities with a zero y are ignored rather than divided by.
  EXPECT_FALSE(LxIccFromPngChunks(true, 0.45455, true, TLxPrimaries{0.3, 0, 0.6, 0.3, 0.3, 0.6, 0.1, 0.1}).isEmpty());
}

// Every writer keeps the profile byte for byte, and a file without one stays without one.
TEST(ColourProfile, EveryFormatKeepsTheProfileByteForByte)
{
  const int w = 16, h = 16;
  const std::vector<uint8_t> bits = Patch(w, h, 90, 160, 60);
  // One EXIF item: tag 0x010F, TIFF type 2 (ASCII), count 8, with the terminating zero counted
  // among the eight bytes.
  const TLxPropertyItems items = {{0x010F, 2, 8, QByteArray("Halvora", 8)}};
  // The empty entry checks that a file written without a profile reads back without one.
  const QByteArray profiles[] = {AdobeRgb(), DisplayP3(), QByteArray()};
  for (const char* mime :
       {"image/jpeg", "image/png", "image/tiff", "image/webp", "image/heic", "image/avif", "image/jxl"}) {
    for (const QByteArray& icc : profiles) {
      for (bool withExif : {false, true}) {
        SCOPED_TRACE(testing::Message() << mime << " profile " << icc.size() << " exif " << withExif);
        TLxEncoderParams params;
        params.IccProfile = icc;
        params.Properties = withExif ? &items : nullptr;
        QByteArray data;
        // Rows are tightly packed, three bytes per pixel.
        ASSERT_TRUE(LxEncodeImage(QString::fromLatin1(mime), bits.data(), w * 3, w, h, params, data));
        TLxCodecImage image;
        ASSERT_TRUE(image.OpenMemory(data));
        // Exact equality: every writer must embed the bytes unchanged and the reader must return
        // them whole.
        EXPECT_EQ(image.IccProfile(), icc);
      }
    }
  }
}

TEST(ColourProfile, JpegProfilesSpanSegmentsAndBrokenSequencesAreDropped)
{
  // Larger than one APP2 segment holds: the parts join again in order.
  QByteArray big = AdobeRgb();
  // A JPEG marker segment's length field is 16 bits, so this profile cannot fit in one APP2
  // segment and must be split and rejoined.
  big.append(QByteArray(150000, '\x5A'));
  const std::vector<uint8_t> bits = Patch(8, 8, 1, 2, 3);
  TLxEncoderParams params;
  params.IccProfile = big;
  QByteArray data;
  ASSERT_TRUE(LxEncodeImage(QStringLiteral("image/jpeg"), bits.data(), 24, 8, 8, params, data));
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(data));
  EXPECT_EQ(image.IccProfile(), big);

  // The segments of a three-part profile, renumbered or dropped.
  const auto Part = [](int seq, int count, const char* body) {
    // Each APP2 payload starts with the 12-byte signature including its zero, then a 1-based
    // sequence number and the total count.
    QByteArray p("ICC_PROFILE\0", 12);
    p.append(char(seq));
    p.append(char(count));
    p.append(body);
    return p;
  };
  const struct {
    const char* Name;
    std::vector<std::pair<int, int>> Parts;  // sequence, count
    const char* Want;
  } cases[] = {
      {"in order", {{1, 3}, {2, 3}, {3, 3}}, "abc"},
      {"out of order", {{3, 3}, {1, 3}, {2, 3}}, "abc"},
      {"one missing", {{1, 3}, {3, 3}}, ""},
      {"one twice", {{1, 3}, {1, 3}, {2, 3}, {3, 3}}, ""},
      {"counts disagree", {{1, 3}, {2, 2}, {3, 3}}, ""},
      {"sequence zero", {{0, 3}, {1, 3}, {2, 3}}, ""},
      {"beyond the count", {{1, 2}, {2, 2}, {3, 2}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts with the two-byte start-of-image marker of the encoded JPEG.
    QByteArray file = data.left(2);
    for (auto [seq, count] : c.Parts) {
      // Sequence 1 to 3 carries letter a to c, so a correct reassembly in sequence order reads
      // abc; out-of-range numbers carry a.
      const char body[2] = {char('a' + (seq >= 1 && seq <= 3 ? seq - 1 : 0)), 0};
      const QByteArray segment = Part(seq, count, body);
      file.append("\xFF\xE2");
      // The segment length is big-endian and counts its own two bytes.
      file.append(char((segment.size() + 2) >> 8));
      file.append(char((segment.size() + 2) & 0xFF));
      file.append(segment);
    }
    // The rest of an ordinary file without its own profile.
    TLxEncoderParams plain;
    QByteArray rest;
    ASSERT_TRUE(LxEncodeImage(QStringLiteral("image/jpeg"), bits.data(), 24, 8, 8, plain, rest));
    // Skips the second file's start-of-image marker so the handmade APP2 segments come before the
    // rest of a valid stream.
    file.append(rest.mid(2));
    TLxCodecImage broken;
    ASSERT_TRUE(broken.OpenMemory(file));
    // Any gap, duplicate, disagreeing count, zero or out-of-range sequence drops the whole profile
    // to empty.
    EXPECT_EQ(broken.IccProfile(), QByteArray(c.Want));
  }
}

TEST(PrinterProfile, ThePpdsFirstProfileLineNamesTheFile)
{
  const struct {
    const char* Ppd;
    const char* Want;
  } cases[] = {
      {"*PPD-Adobe: \"4.3\"\n*cupsICCProfile RGB../Colour: \"/usr/share/color/icc/printer.icc\"\n",
       "/usr/share/color/icc/printer.icc"},
      {"*cupsICCProfile RGB.Glossy.600dpi/Glossy: \"vendor/glossy.icc\"\r\n*cupsICCProfile RGB../Plain: \"plain.icc\"\n",
       "/usr/share/cups/profiles/vendor/glossy.icc"},
      {"*cupsICCProfileX RGB../Colour: \"/a.icc\"\n", ""},  // another keyword
      {"*cupsICCProfile RGB../Colour: \"\"\n", ""},         // no file
      {"*cupsICCProfile RGB../Colour \"/a.icc\"\n", ""},     // no colon
      {"*cupsICCProfile RGB../Colour: \"/a.icc\n", ""},       // unterminated
      {"*cupsICCProfile RGB../Colour: \"../../etc/passwd\"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ppd);
    // A relative name is placed under the CUPS profiles directory, the first matching keyword line
    // wins over later ones, CRLF endings are accepted, and a path climbing with .. gives nothing.
    EXPECT_EQ(LxPpdIccProfileFile(QByteArray(c.Ppd)), QString::fromLatin1(c.Want));
  }
  // No such queue (or no CUPS at all): no profile, no hang.
  EXPECT_TRUE(LxPrinterIccProfile(QStringLiteral("no-such-printer-here")).isEmpty());
  // An empty queue name also returns no profile.
  EXPECT_TRUE(LxPrinterIccProfile(QString()).isEmpty());
}
