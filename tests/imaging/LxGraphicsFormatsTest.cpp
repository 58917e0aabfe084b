// The image document and formats in the core layer alone (no widgets, no application object),
// and the band feeder they share with halvora-cli.
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsFormats.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
