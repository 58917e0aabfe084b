// The image document and formats in the core layer alone (no widgets, no application object),
// and the band feeder they share with halvora-cli.
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsFormats.h"
#include "kernels/LxOrientation.h"
#include "platform/ColourProfile.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Bands the feeder handed over, in order.
struct TBands
{
  std::mutex Lock;
  std::vector<std::pair<int, int>> List;
  bool Add(int From, int To)
  {
    std::lock_guard<std::mutex> Guard(Lock);
    List.emplace_back(From, To);
    return true;
  }
};

}  // namespace

TEST(BandFeeder, EveryRowOnceInOrderWithBandsOfAtLeastTheMinimum)
{
  const struct
  {
    const char* Name;
    bool StartWithFirstBand;
    bool FeedInline;
    int MinBand;
  } Cases[] = {
      {"at once, inline allowed", false, true, 1},
      {"with the first band", true, false, 1},
      {"bands of 64", true, false, 64},
      {"bands larger than the image", false, true, 1000},
  };
  constexpr int Height = 300;
  for (const auto& C : Cases) {
    TBands Bands;
    TLxBandFeeder::TOptions Options;
    Options.StartWithFirstBand = C.StartWithFirstBand;
    Options.FeedInline = C.FeedInline;
    Options.MinBand = C.MinBand;
    int Idle = 0;
    TLxBandFeeder Feeder(
        Height, Options, [] { return true; }, [&](int From, int To) { return Bands.Add(From, To); },
        [&] { return ++Idle < 5; });
    for (int Rows = 7; Rows < Height; Rows += 7)
      EXPECT_TRUE(Feeder.Ready(Rows)) << C.Name;
    EXPECT_TRUE(Feeder.Ready(Height)) << C.Name;
    EXPECT_TRUE(Feeder.Finish(true)) << C.Name;
    EXPECT_TRUE(Feeder.Complete()) << C.Name;
    int Next = 0;
    for (size_t i = 0; i < Bands.List.size(); ++i) {
      const auto [From, To] = Bands.List[i];
      EXPECT_EQ(From, Next) << C.Name;
      EXPECT_GT(To, From) << C.Name;
      if (To != Height) {
        EXPECT_GE(To - From, C.MinBand) << C.Name;
      }
      Next = To;
    }
    EXPECT_EQ(Next, Height) << C.Name;
  }
}

TEST(BandFeeder, RefusalsEndTheFeeding)
{
  for (const bool FeedInline : {true, false}) {
    TLxBandFeeder::TOptions Options;
    Options.FeedInline = FeedInline;
    // Prepare refused: no band, and the caller hears of it.
    TBands None;
    {
      TLxBandFeeder Feeder(10, Options, [] { return false; }, [&](int F, int T) { return None.Add(F, T); });
      Feeder.Ready(5);
      EXPECT_FALSE(Feeder.Finish(true));
      EXPECT_FALSE(Feeder.Ready(10));
    }
    EXPECT_TRUE(None.List.empty());
    // A band refused: the rows after it never arrive.
    TLxBandFeeder Stops(10, Options, [] { return true; }, [](int, int) { return false; });
    Stops.Ready(10);
    EXPECT_FALSE(Stops.Finish(true));
    EXPECT_FALSE(Stops.Complete());
  }
  // Stopped early: prepared, but not complete.
  TLxBandFeeder::TOptions Options;
  Options.StartWithFirstBand = true;
  TLxBandFeeder Feeder(10, Options, [] { return true; }, [](int, int) { return true; });
  Feeder.Ready(4);
  EXPECT_TRUE(Feeder.Finish(false));
  EXPECT_FALSE(Feeder.Complete());
}

TEST(GraphicsFormatsCore, OpensAndSavesWithoutAHostOrAQualityQuestion)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const TLxJpegQualityQuestion Previous = LxSetJpegQualityQuestion(nullptr);
  TLxPixelBuffer Picture;
  ASSERT_TRUE(Picture.SetFormat(LxPixelFormat24, TRect(0, 0, 40, 24)));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* P = Picture.PixelPtr(x, y);
      P[0] = uint8_t(x * 6);
      P[1] = uint8_t(y * 10);
      P[2] = uint8_t(x * y);
    }
  const QString Png = Dir.filePath("in.png");
  ASSERT_TRUE(LxSaveGraphicsFile(Png, LxGraphicsFormatPng, Picture, 40, 24, nullptr, {}, 72, 72, {}));

  TLxGraphicsFormats Formats;
  TLxGraphicsDocument Doc;
  int32_t Format = 12345;
  ASSERT_TRUE(Formats.Load(&Doc, Png, Format));
  EXPECT_EQ(Format, LxGraphicsFormatPng);
  EXPECT_EQ(Doc.ImageRect(), TRect(0, 0, 40, 24));
  EXPECT_EQ(Doc.FProperties->FXResolution, 72);
  // No one to ask: the last quality stands and the save goes ahead.
  Formats.FJpegQuality = 70;
  const QString Jpeg = Dir.filePath("out.jpg");
  EXPECT_TRUE(Formats.Save(&Doc, Jpeg, LxGraphicsFormatJpeg));
  EXPECT_EQ(Formats.FJpegQuality, 70);
  TLxGraphicsFile File;
  ASSERT_TRUE(File.Open(Jpeg));
  EXPECT_EQ(File.FormatIndex(), LxGraphicsFormatJpeg);
  EXPECT_EQ(File.Width(), 40);
  QString Error;
  EXPECT_FALSE(File.Open(Dir.filePath("missing.jpg"), &Error));
  EXPECT_EQ(Error, "no such file");
  LxSetJpegQualityQuestion(Previous);
}

// ---- what the open dialog says about a photograph ----

TEST(OpenDialogDescription, ExifDatesInTheLocalesFormat)
{
  const struct
  {
    const char* Raw;
    const char* Locale;
    const char* Shown;
  } Cases[] = {
      {"2008:07:22 22:19:57", "en_US", "7/22/08 10:19 PM"},
      {"2008:07:22 22:19:57", "de_DE", "22.07.08 22:19"},
      {"2008:07:22 22:19:57", "ru_RU", "22.07.2008 22:19"},
      {" 2024:05:17 10:11:12 ", "de_DE", "17.05.24 10:11"},
      // Not a date the camera wrote: shown as it is rather than dropped.
      {"0000:00:00 00:00:00", "de_DE", "0000:00:00 00:00:00"},
      {"yesterday", "en_US", "yesterday"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Raw);
    EXPECT_EQ(LxExifDateText(QString::fromLatin1(C.Raw), QLocale(QString::fromLatin1(C.Locale))),
              QString::fromUtf8(C.Shown));
  }
}

TEST(OpenDialogDescription, CameraMakeShownOnce)
{
  const struct
  {
    const char* Make;
    const char* Model;
    const char* Shown;
  } Cases[] = {
      {"Canon", "Canon EOS 40D", "Canon EOS 40D"},
      {"NIKON CORPORATION", "NIKON D70", "NIKON D70"},
      {"SAMSUNG", "samsung SM-G991B", "samsung SM-G991B"},
      {"Apple", "iPhone 12", "Apple iPhone 12"},
      {"OLYMPUS IMAGING CORP.", "E-M5", "OLYMPUS IMAGING CORP. E-M5"},
      // A model that only begins with the same letters is another word.
      {"Leica", "LeicaQ2", "Leica LeicaQ2"},
      {"Canon  ", "  Canon EOS 40D ", "Canon EOS 40D"},
      {"", "DSC-RX100", "DSC-RX100"},
      {"FUJIFILM", "", "FUJIFILM"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(LxCameraName(QString::fromLatin1(C.Make), QString::fromLatin1(C.Model)), QString::fromLatin1(C.Shown))
        << C.Make << " / " << C.Model;
}

// A 3 x 2 picture marked red at its stored top-left pixel: where the mark lands and which size
// the picture has once shown upright, for each EXIF orientation.
TEST(OpenDialogPreview, FollowsTheExifOrientation)
{
  QImage Stored(3, 2, QImage::Format_RGB32);
  Stored.fill(Qt::black);
  Stored.setPixel(0, 0, qRgb(255, 0, 0));
  const struct
  {
    int Orientation;
    QSize Size;
    QPoint Mark;
  } Cases[] = {
      {1, {3, 2}, {0, 0}}, {2, {3, 2}, {2, 0}}, {3, {3, 2}, {2, 1}}, {4, {3, 2}, {0, 1}},
      {5, {2, 3}, {0, 0}}, {6, {2, 3}, {1, 0}}, {7, {2, 3}, {1, 2}}, {8, {2, 3}, {0, 2}},
      {0, {3, 2}, {0, 0}}, {9, {3, 2}, {0, 0}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Orientation);
    const QImage Shown = LxOrientedImage(Stored, C.Orientation);
    ASSERT_EQ(Shown.size(), C.Size);
    for (int y = 0; y < Shown.height(); ++y)
      for (int x = 0; x < Shown.width(); ++x)
        EXPECT_EQ(qRed(Shown.pixel(x, y)), QPoint(x, y) == C.Mark ? 255 : 0) << x << "," << y;
  }
}

TEST(OpenDialogPreview, ThumbnailOfAPhotoTakenUprightStandsUpright)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // Stored 40 x 20 with orientation 6 (turn right to show): the photo is 20 wide, 40 high.
  TLxPixelBuffer Picture;
  ASSERT_TRUE(Picture.SetFormat(LxPixelFormat24, TRect(0, 0, 40, 20)));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      std::memset(Picture.PixelPtr(x, y), x < 20 ? 255 : 0, 3);  // left half white
  const uint8_t Six[2] = {6, 0};
  const TLxPropertyItems Items = {{LxOrientationTag, 3, 1, QByteArray(reinterpret_cast<const char*>(Six), 2)}};
  const QString Path = Dir.filePath("turned.png");
  ASSERT_TRUE(LxSaveGraphicsFile(Path, LxGraphicsFormatPng, Picture, 40, 20, nullptr, Items, 72, 72, {}));

  TLxGraphicsFormats Formats;
  for (const bool Upright : {true, false}) {
    SCOPED_TRACE(Upright);
    Formats.FApplyOrientation = Upright;
    std::unique_ptr<TLxThumbnail> Thumbnail;
    ASSERT_TRUE(Formats.GetThumbnail(Path, 100, 100, Thumbnail));
    const QImage& Image = static_cast<TLxGraphicsThumbnail*>(Thumbnail.get())->FImage;
    if (Upright) {
      // Fitted as shown: the full box height; the stored left half is now the top half.
      EXPECT_EQ(Image.size(), QSize(50, 100));
      EXPECT_GT(qGray(Image.pixel(25, 10)), 200);
      EXPECT_LT(qGray(Image.pixel(25, 90)), 50);
    } else {
      EXPECT_EQ(Image.size(), QSize(100, 50));
      EXPECT_GT(qGray(Image.pixel(10, 25)), 200);
    }
  }
}

// The document keeps the file's colour profile and every save writes it again as it was: a
// re-encode, the JPEG object's turned data, and the other formats; a file without one gets none.
TEST(GraphicsFormatsCore, TheColourProfileIsKeptThroughOpenEditAndSave)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const TLxJpegQualityQuestion Previous = LxSetJpegQualityQuestion(nullptr);
  TLxPixelBuffer Picture;
  ASSERT_TRUE(Picture.SetFormat(LxPixelFormat24, TRect(0, 0, 32, 16)));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      std::memset(Picture.PixelPtr(x, y), (x * 8 + y) & 0xFF, 3);
  const QByteArray P3 = LxRgbIccProfileSrgbCurve(LxDisplayP3Primaries);
  for (const QByteArray& Icc : {P3, QByteArray()}) {
    TLxGraphicsSaveOptions Options;
    Options.IccProfile = Icc;
    const QString Source = Dir.filePath(Icc.isEmpty() ? "plain.jpg" : "p3.jpg");
    ASSERT_TRUE(LxSaveGraphicsFile(Source, LxGraphicsFormatJpeg, Picture, 32, 16, nullptr, {}, 72, 72, Options));
    for (const int32_t Target : {LxGraphicsFormatJpeg, LxGraphicsFormatPng, LxGraphicsFormatTiff}) {
      for (const bool Turned : {false, true}) {
        SCOPED_TRACE(testing::Message() << Source.toStdString() << " to format " << Target << " turned " << Turned);
        TLxGraphicsFormats Formats;
        TLxGraphicsDocument Doc;
        int32_t Format = -1;
        ASSERT_TRUE(Formats.Load(&Doc, Source, Format));
        EXPECT_EQ(Doc.FPicture.FColorProfile, Icc);
        if (Turned)
          ASSERT_TRUE(Doc.RotateRight());
        const QString Out = Dir.filePath(QStringLiteral("out%1%2").arg(Target).arg(Turned));
        ASSERT_TRUE(Formats.Save(&Doc, Out, Target));
        TLxCodecImage Saved;
        ASSERT_TRUE(Saved.OpenFile(Out));
        EXPECT_EQ(Saved.IccProfile(), Icc);
      }
    }
  }
  LxSetJpegQualityQuestion(Previous);
}
