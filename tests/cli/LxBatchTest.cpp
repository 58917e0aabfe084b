// The command line, output names, resize targets and every correction on small images with
// hand-worked results.
#include "cli/LxBatch.h"
#include "cli/LxBatchArguments.h"
#include "cli/LxBatchFiles.h"
#include "cli/LxBatchImage.h"
#include "kernels/LxCpuFeatures.h"

#include "tests/cli/CliTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using CliTest::TPicture;

// Splits on single spaces and drops empty parts, so "" gives an empty list (the "no command" case)
// and no test word can hold a space; there is no quoting.
QStringList Split(const char* line)
{
  return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// ---------------------------------------------------------------------------------------
// Arguments

struct TBadArgs {
  // A whole command line, split into words by Split before it reaches the parser.
  const char* Line;
  // The parser's error text only has to contain this fragment, so several faults can share one
  // fragment, as the four "two levels" cases do.
  const char* Message;  // a part of the message
};

// Parameterised over TBadArgs: each entry of the instantiation below becomes its own test.
class BadArgumentsTest : public ::testing::TestWithParam<TBadArgs> {};

// Each line must parse to Error, and the text filled in must hold the case's fragment; a fresh
// TLxBatchOptions per case keeps earlier parses from leaking in.
TEST_P(BadArgumentsTest, RefusedWithAMessage)
{
  TLxBatchOptions o;
  QString text;
  EXPECT_EQ(LxParseArguments(Split(GetParam().Line), o, text), TLxParseResult::Error) << GetParam().Line;
  EXPECT_TRUE(text.contains(QString::fromUtf8(GetParam().Message))) << text.toStdString();
}

// Order within a line does not matter to these refusals: "--sigma 5 --method strong" is refused
// like "--sigma 5" alone. A trailing "--then", a "--then" before an unknown word and an empty
// "--files-from=" each have their own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArgumentsTest,
    ::testing::Values(
        TBadArgs{"", "no command"},
        TBadArgs{"brighten --output o a.jpg", "unknown command 'brighten'"},
        TBadArgs{"--output o lighten a.jpg", "the command comes first"},
        TBadArgs{"lighten a.jpg", "--output DIR is required"},
        TBadArgs{"lighten --output o", "no files"},
        TBadArgs{"lighten --output o --in-place a.jpg", "exclude each other"},
        TBadArgs{"lighten --in-place --suffix _x a.jpg", "--suffix needs --output"},
        TBadArgs{"lighten --in-place --format png a.jpg", "--format needs --output"},
        TBadArgs{"lighten --output o --target 256 a.jpg", "brightness 0..255"},
        TBadArgs{"lighten --output o --target -1 a.jpg", "brightness 0..255"},
        TBadArgs{"lighten --output o --target 12x a.jpg", "brightness 0..255"},
        TBadArgs{"lighten --output o --levels 0,6 a.jpg", "two levels"},
        TBadArgs{"lighten --output o --levels 6,2 a.jpg", "two levels"},
        TBadArgs{"lighten --output o --levels 2,8 a.jpg", "two levels"},
        TBadArgs{"lighten --output o --levels 3 a.jpg", "two levels"},
        TBadArgs{"lighten --output o --amount 5 a.jpg", "--amount is not an option of lighten"},
        TBadArgs{"local-contrast --output o --amount 51 a.jpg", "-50..50"},
        TBadArgs{"local-contrast --output o --volume 8 a.jpg", "volume 1..7"},
        TBadArgs{"denoise --output o --method medium a.jpg", "one of weak, normal, strong, manual"},
        TBadArgs{"denoise --output o --method 3 a.jpg", "one of weak, normal, strong, manual"},
        TBadArgs{"denoise --output o --sigma 5 a.jpg", "--sigma needs --method manual"},
        TBadArgs{"denoise --output o --sigma 5 --method strong a.jpg", "--sigma needs --method manual"},
        TBadArgs{"denoise --output o --method manual --sigma 31 a.jpg", "sigma 0..30"},
        TBadArgs{"lighten --output o --method weak a.jpg", "--method is not an option of lighten"},
        TBadArgs{"resize --output o a.jpg", "resize needs --width"},
        TBadArgs{"resize --output o --width 0 a.jpg", "width 1..32767"},
        TBadArgs{"resize --output o --width 10 --long-edge 10 a.jpg", "one of --width/--height/--size, --long-edge"},
        TBadArgs{"resize --output o --percent 0 a.jpg", "percentage 1..10000"},
        TBadArgs{"resize --output o --long-edge 40000 a.jpg", "side 1..32767"},
        TBadArgs{"mirror --output o --exact a.jpg", "--exact is not an option of mirror"},
        TBadArgs{"resize --output o --size 10x a.jpg", "size WxH"},
        TBadArgs{"resize --output o --size 10x10 --width 3 a.jpg", "not both"},
        TBadArgs{"rotate-left --output o --draft a.jpg", "--draft is not an option of rotate-left"},
        TBadArgs{"crop --output o a.jpg", "crop needs --rect"},
        TBadArgs{"crop --output o --rect 5,0,5,9 a.jpg", "L < R and T < B"},
        TBadArgs{"crop --output o --rect 1,2,3 a.jpg", "L,T,R,B"},
        TBadArgs{"crop --output o --ratio 0:5 a.jpg", "'0:5' is not a sides ratio W:H"},
        TBadArgs{"crop --output o --ratio 1:0 a.jpg", "'1:0' is not a sides ratio W:H"},
        TBadArgs{"crop --output o --ratio 4 a.jpg", "or a preset: 1x1, 1x2"},
        TBadArgs{"crop --output o --ratio 7x9 a.jpg", "or a preset"},
        TBadArgs{"crop --output o --size 0x5 a.jpg", "a size WxH with sides 1..65535"},
        TBadArgs{"crop --output o --size 10x10 --gravity up a.jpg", "one of center, north"},
        TBadArgs{"crop --output o --rect 0,0,5,5 --ratio 1:1 a.jpg", "one of --rect, --ratio or --size"},
        TBadArgs{"crop --output o --rect 0,0,5,5 --gravity north a.jpg", "--gravity needs --size"},
        TBadArgs{"resize --output o --ratio 1:1 a.jpg", "--ratio is not an option of resize"},
        TBadArgs{"mirror --output o --format gif a.jpg", "one of jpeg"},
        TBadArgs{"mirror --output o --quality 101 a.jpg", "quality 0..100"},
        TBadArgs{"mirror --output o --jobs 0 a.jpg", "jobs 1..1024"},
        TBadArgs{"mirror --output o --suffix a/b a.jpg", "without '/'"},
        TBadArgs{"mirror --output o --overwrite=yes a.jpg", "takes no value"},
        TBadArgs{"mirror --output", "needs a value"},
        TBadArgs{"mirror --output o --bogus a.jpg", "unknown option '--bogus'"},
        TBadArgs{"mirror --output o -x a.jpg", "unknown option '-x'"},
        TBadArgs{"adjust --output o a.jpg", "adjust needs --brightness V"},
        TBadArgs{"adjust --output o --gamma 51 a.jpg", "a strength -50..50 or three of them R,G,B"},
        TBadArgs{"adjust --output o --gamma 1,2 a.jpg", "R,G,B"},
        TBadArgs{"adjust --output o --gamma 1,2,-51 a.jpg", "R,G,B"},
        TBadArgs{"adjust --output o --gamma 1,,2 a.jpg", "R,G,B"},
        TBadArgs{"adjust --output o --gamma 5 --contrast 5 a.jpg", "one of --brightness"},
        TBadArgs{"lighten --output o --saturation 5 a.jpg", "--saturation is not an option of lighten"},
        TBadArgs{"rotate --output o a.jpg", "rotate needs --angle DEG"},
        TBadArgs{"rotate --output o --auto-crop a.jpg", "rotate needs --angle DEG"},
        TBadArgs{"rotate --output o --angle 3,5 a.jpg", "an angle in degrees"},
        TBadArgs{"rotate --output o --angle nan a.jpg", "an angle in degrees"},
        TBadArgs{"rotate --output o --angle inf a.jpg", "an angle in degrees"},
        TBadArgs{"rotate --output o --angle 1e999 a.jpg", "an angle in degrees"},
        TBadArgs{"rotate --output o --angle 1e308 a.jpg", "an angle in degrees -360..360"},
        TBadArgs{"rotate --output o --angle -360.5 a.jpg", "an angle in degrees -360..360"},
        TBadArgs{"lighten --output o --accept-loss=yes a.jpg", "takes no value"},
        TBadArgs{"lighten --output o --auto-crop a.jpg", "--auto-crop is not an option of lighten"},
        TBadArgs{"lighten --then --output o a.jpg", "--then must be followed by a command"},
        TBadArgs{"mirror -o o --name a/{stem} a.jpg", "without '/'"},
        TBadArgs{"mirror -o o --name {stem}.x --suffix _y a.jpg", "exclude each other"},
        TBadArgs{"mirror --in-place --name {stem}.x a.jpg", "--name needs --output"},
        TBadArgs{"mirror -o o -q best a.jpg", "0..100 or keep"},
        TBadArgs{"lighten -o o --minimum 8 a.jpg", "a level 1..7"},
        TBadArgs{"lighten -o o --minimum 6 --maximum 2 a.jpg", "two levels"},
        TBadArgs{"lighten -o o --minimum 3 --levels 3,6 a.jpg", "not both"},
        TBadArgs{"local-contrast -o o --radius 9 a.jpg", "volume 1..7"},
        TBadArgs{"lighten -o o -z a.jpg", "unknown option '-z'"},
        TBadArgs{"lighten --output o a.jpg --then", "--then must be followed by a command"},
        TBadArgs{"lighten --then shrink --output o a.jpg", "unknown command 'shrink'"},
        TBadArgs{"lighten --then mirror --target 5 --output o a.jpg", "--target is not an option of mirror"},
        TBadArgs{"lighten --then mirror a.jpg", "--output DIR is required"},
        TBadArgs{"lighten --output o --then mirror --in-place a.jpg", "exclude each other"},
        TBadArgs{"mirror -o o --shard 0/3 a.jpg", "'0/3' is not a part K/N with 1 <= K <= N"},
        TBadArgs{"mirror -o o --shard 4/3 a.jpg", "'4/3' is not a part K/N"},
        TBadArgs{"mirror -o o --shard x/y a.jpg", "'x/y' is not a part K/N"},
        TBadArgs{"mirror -o o --shard 1/0 a.jpg", "'1/0' is not a part K/N"},
        TBadArgs{"mirror -o o --shard -1/3 a.jpg", "'-1/3' is not a part K/N"},
        TBadArgs{"mirror -o o --shard 3 a.jpg", "'3' is not a part K/N"},
        TBadArgs{"mirror -o o --shard 1/2/3 a.jpg", "'1/2/3' is not a part K/N"},
        TBadArgs{"mirror -o o --shard 1/1000001 a.jpg", "N <= 1000000"},
        TBadArgs{"mirror -o o --shard", "--shard needs a value"},
        TBadArgs{"mirror -o o --files-from", "--files-from needs a value"},
        TBadArgs{"mirror -o o --files-from= a.jpg", "is not a file of paths or -"},
        TBadArgs{"mirror -o o --files-from - --files-from -", "standard input can be read only once"},
        TBadArgs{"lighten --files-from - -o o --then mirror --files-from -", "standard input can be read only once"},
        TBadArgs{"mirror -o o -0 a.jpg", "-0 (--null) needs --files-from FILE|-"},
        TBadArgs{"mirror -o o --null=yes --files-from l", "takes no value"},
        TBadArgs{"mirror -o o --skip-existing --overwrite a.jpg", "--skip-existing and --overwrite exclude each other"},
        TBadArgs{"mirror --in-place --skip-existing a.jpg", "--skip-existing and --in-place exclude each other"},
        TBadArgs{"mirror -o o --shard 1/2", "no files given"}));

// The inputs a job runner hands over: lists, a shard, resuming; in a chain from any step.
TEST(Arguments, ListsShardsAndResumingAreTheRunsOptions)
{
  // Index is zero-based while --shard K/N is one-based: "2/3" expects Index 1 and Count 3. Count 0
  // with Index 0 is what a line without --shard gives.
  const struct {
    const char* Line;
    QStringList Files, Lists;
    bool Nul;
    int Index, Count;
    bool Skip;
  } cases[] = {
      {"mirror -o o --files-from list", {}, {"list"}, false, 0, 0, false},
      {"mirror -o o a.jpg --files-from=- -0 b.jpg", {"a.jpg", "b.jpg"}, {"-"}, true, 0, 0, false},
      {"mirror -o o --files-from x --files-from - --null", {}, {"x", "-"}, true, 0, 0, false},
      {"mirror -o o --shard 2/3 a.jpg", {"a.jpg"}, {}, false, 1, 3, false},
      {"mirror -o o --shard=1/1 a.jpg", {"a.jpg"}, {}, false, 0, 1, false},
      {"mirror -o o --shard 1000000/1000000 a.jpg", {"a.jpg"}, {}, false, 999999, 1000000, false},
      {"mirror -o o --skip-existing a.jpg", {"a.jpg"}, {}, false, 0, 0, true},
      {"lighten --shard 5/8 --files-from l --then mirror -o o --skip-existing -0 a.jpg", {"a.jpg"}, {"l"}, true, 4, 8, true},
      {"lighten --shard 1/2 --then mirror --shard 2/2 -o o a.jpg", {"a.jpg"}, {}, false, 1, 2, false},
  };
  // In the chained cases the run's lists, shard, -0 and --skip-existing come from whichever step
  // names them. When two steps give a shard, the later one is expected to win ("2/2" gives Index
  // 1).
  for (const auto& c : cases) {
    TLxBatchOptions o;
    QString text;
    // ASSERT, so a refused line stops this test here instead of comparing fields of a failed
    // parse.
    ASSERT_EQ(LxParseArguments(Split(c.Line), o, text), TLxParseResult::Run) << c.Line << ": " << text.toStdString();
    EXPECT_EQ(o.Files, c.Files) << c.Line;
    EXPECT_EQ(o.FilesFrom, c.Lists) << c.Line;
    EXPECT_EQ(o.FilesFromNul, c.Nul) << c.Line;
    EXPECT_EQ(o.ShardIndex, c.Index) << c.Line;
    EXPECT_EQ(o.ShardCount, c.Count) << c.Line;
    EXPECT_EQ(o.SkipExisting, c.Skip) << c.Line;
  }
}

// The short forms -o, -q, -j and -f, and --minimum/--maximum as another way of setting Levels.
TEST(Arguments, TheProgramsNamesAndShortForms)
{
  TLxBatchOptions o;
  QString text;
  ASSERT_EQ(LxParseArguments(Split("lighten --minimum 3 --maximum 5 -o out -q 95 -j 2 -f png a.jpg"), o, text),
            TLxParseResult::Run)
      << text.toStdString();
  EXPECT_EQ(o.Levels.Min, 3);
  EXPECT_EQ(o.Levels.Max, 5);
  EXPECT_EQ(o.OutputDir, "out");
  EXPECT_EQ(o.Quality, 95);
  EXPECT_EQ(o.Jobs, 2);
  EXPECT_EQ(o.FormatIndex, LxFormatPng);
  // The same options object is reused: Min must read 2 (the default) rather than 3 from the
  // previous line, so each parse is expected to start from defaults.
  ASSERT_EQ(LxParseArguments(Split("lighten --maximum 4 -o o a.jpg"), o, text), TLxParseResult::Run);
  EXPECT_EQ(o.Levels.Min, 2);
  EXPECT_EQ(o.Levels.Max, 4);
  // Three spellings of local-contrast's settings: --contrast or --amount for the strength,
  // --radius, --size or --volume for the size; all must give Amount -20 and Volume 5.
  for (const char* line : {"local-contrast --contrast -20 --radius 5 -o o a", "local-contrast --amount -20 --size 5 -o o a",
                           "local-contrast --amount -20 --volume 5 -o o a"}) {
    ASSERT_EQ(LxParseArguments(Split(line), o, text), TLxParseResult::Run) << line << text.toStdString();
    EXPECT_EQ(o.Amount, -20) << line;
    EXPECT_EQ(o.Volume, 5) << line;
  }
  // Adjust's own --contrast is not the alias.
  ASSERT_EQ(LxParseArguments(Split("adjust --contrast 7 -o o a"), o, text), TLxParseResult::Run);
  // Type 1 is contrast in adjust's numbering (see the TAdjust table below), and a single strength
  // lands in Red.
  EXPECT_EQ(o.AdjustmentType, 1);
  EXPECT_EQ(o.Red, 7);
}

TEST(Arguments, AChainHasItsStepsInOrderAndTheRunsOptionsFromAnyStep)
{
  TLxBatchOptions o;
  QString text;
  // Files appear in the first and third step, --output in the second and --quality in the third;
  // all of them must end up as the run's. The final "--then" comes after "--", so it is a file
  // name.
  ASSERT_EQ(LxParseArguments(Split("lighten --target 140 a.jpg --then resize --width 800 --output out "
                                   "--then adjust --gamma 5 --quality 90 b.jpg -- --then"),
                             o, text),
            TLxParseResult::Run)
      << text.toStdString();
  // Each command becomes one entry of Steps, in the order given; o.Command repeats the first
  // step's command.
  ASSERT_EQ(o.Steps.size(), 3u);
  EXPECT_EQ(o.Steps[0].Command, TLxBatchCommand::Lighten);
  EXPECT_EQ(o.Steps[0].Target, 140);
  EXPECT_EQ(o.Steps[1].Command, TLxBatchCommand::Resize);
  EXPECT_EQ(o.Steps[1].Width, 800);
  EXPECT_EQ(o.Steps[2].Command, TLxBatchCommand::Adjust);
  EXPECT_EQ(o.Steps[2].Red, 5);
  EXPECT_EQ(o.Command, TLxBatchCommand::Lighten);
  EXPECT_EQ(o.OutputDir, "out");
  EXPECT_EQ(o.Quality, 90);
  // After -- every word is a file, --then too.
  EXPECT_EQ(o.Files, QStringList({"a.jpg", "b.jpg", "--then"}));

  // --in-place keeps the quality unless it is given.
  ASSERT_EQ(LxParseArguments(Split("mirror --in-place a.jpg"), o, text), TLxParseResult::Run);
  // -1 for Quality is what --in-place gives when -q is absent; with --output the default is 80, as
  // the defaults check below shows.
  EXPECT_EQ(o.Quality, -1);
  ASSERT_EQ(LxParseArguments(Split("mirror --in-place -q 70 a.jpg"), o, text), TLxParseResult::Run);
  EXPECT_EQ(o.Quality, 70);

  // One command is no chain.
  ASSERT_EQ(LxParseArguments(Split("mirror --output o a.jpg"), o, text), TLxParseResult::Run);
  // A single command leaves Steps empty; only a chain fills it.
  EXPECT_TRUE(o.Steps.empty());
  EXPECT_FALSE(o.AcceptLoss);

  // --accept-loss is the run's, from any step.
  ASSERT_EQ(LxParseArguments(Split("mirror --in-place a.jpg --then flip --accept-loss"), o, text), TLxParseResult::Run);
  EXPECT_TRUE(o.AcceptLoss);
  // -360 is the lower bound itself and is accepted; -360.5 is refused among the bad arguments.
  ASSERT_EQ(LxParseArguments(Split("rotate --angle -360 --accept-loss --in-place a.jpg"), o, text), TLxParseResult::Run);
  EXPECT_TRUE(o.AcceptLoss);
  EXPECT_EQ(o.Angle, -360.0);
}

// Only a caption needs the graphical application, and only when it is the command or a step:
// a file, a value or a word after -- named "caption" is no command.
TEST(Arguments, OnlyACaptionStepNeedsTheGraphicalApplication)
{
  // Needs is true only when "caption" is the command word or follows --then. A caption line that
  // the parser refuses (no --output, an unknown option) is expected to give false as well, as is
  // "caption --help".
  const struct {
    const char* Line;
    bool Needs;
  } cases[] = {
      {"caption --text Hi -o out a.png", true},
      {"lighten -o out a.png --then caption --text Hi", true},
      {"mirror -o out caption", false},
      {"mirror -o caption a.png", false},
      {"lighten -o out a.png -- --then caption", false},
      {"caption --text Hi a.png", false},  // refused: no --output
      {"caption --help", false},
      {"caption --text caption -o out --platform x a.png", false},  // refused: not our option
  };
  // LxNeedsGuiApplication is given the raw words, not parsed options.
  for (const auto& c : cases) EXPECT_EQ(LxNeedsGuiApplication(Split(c.Line)), c.Needs) << c.Line;
}

TEST(Arguments, AutoOrientGoesFirstInEveryChainOnce)
{
  TLxBatchOptions o;
  QString text;
  // An expected empty Steps means a single command: auto-orient named twice stays one step, and
  // --strip-metadata adds none.
  const struct {
    const char* Line;
    std::vector<TLxBatchCommand> Steps;  // empty: a single command
  } cases[] = {
      {"lighten --auto-orient --target 140 -o out a.jpg", {TLxBatchCommand::AutoOrient, TLxBatchCommand::Lighten}},
      {"mirror -o out a.jpg --then resize --width 9 --auto-orient",
       {TLxBatchCommand::AutoOrient, TLxBatchCommand::Mirror, TLxBatchCommand::Resize}},
      {"auto-orient -o out --then lighten --auto-orient a.jpg", {TLxBatchCommand::AutoOrient, TLxBatchCommand::Lighten}},
      {"auto-orient --auto-orient -o out a.jpg", {}},
      {"lighten --strip-metadata -o out a.jpg", {}},
  };
  // o is reused across cases, so each expected Steps list also checks that an earlier chain does
  // not stay behind.
  for (const auto& c : cases) {
    ASSERT_EQ(LxParseArguments(Split(c.Line), o, text), TLxParseResult::Run) << c.Line << ": " << text.toStdString();
    std::vector<TLxBatchCommand> steps;
    for (const TLxBatchOptions& step : o.Steps) {
      steps.push_back(step.Command);
      // The files belong to the run, never to a step, even when auto-orient is put in front.
      EXPECT_TRUE(step.Files.isEmpty()) << c.Line;
    }
    EXPECT_EQ(steps, c.Steps) << c.Line;
    EXPECT_EQ(o.Files, QStringList{"a.jpg"}) << c.Line;
    EXPECT_EQ(o.OutputDir, "out") << c.Line;
  }
  // The step's own settings and the run's options survive the new first step.
  ASSERT_EQ(LxParseArguments(Split("lighten --auto-orient --target 140 -q 70 --strip-metadata -o out a.jpg"), o, text),
            TLxParseResult::Run);
  ASSERT_EQ(o.Steps.size(), 2u);
  EXPECT_EQ(o.Steps[1].Target, 140);
  EXPECT_EQ(o.Quality, 70);
  EXPECT_TRUE(o.StripMetadata);
  // With auto-orient put first, the run's Command follows the new first step, while Target stays
  // on the lighten step at index 1.
  EXPECT_EQ(o.Command, TLxBatchCommand::AutoOrient);
}

TEST(Arguments, ValuesOptionsAndFilesInAnyOrder)
{
  TLxBatchOptions o;
  QString text;
  // "--target=140" is the NAME=VALUE form; "--" turns "--odd.png" into a file. Options and files
  // come in mixed order.
  ASSERT_EQ(LxParseArguments(Split("lighten a.jpg --target=140 --levels 3,7 --output out --format tif "
                                   "--quality 91 --suffix _lit --jobs 3 --quiet --overwrite -- --odd.png"),
                             o, text),
            TLxParseResult::Run)
      << text.toStdString();
  EXPECT_EQ(o.Command, TLxBatchCommand::Lighten);
  EXPECT_EQ(o.Target, 140);
  EXPECT_EQ(o.Levels.Min, 3);
  EXPECT_EQ(o.Levels.Max, 7);
  EXPECT_EQ(o.OutputDir, "out");
  EXPECT_EQ(o.FormatIndex, LxFormatTiff);
  EXPECT_EQ(o.Quality, 91);
  EXPECT_EQ(o.Suffix, "_lit");
  EXPECT_EQ(o.Jobs, 3);
  EXPECT_TRUE(o.Quiet);
  EXPECT_TRUE(o.Overwrite);
  EXPECT_EQ(o.Files, QStringList({"a.jpg", "--odd.png"}));

  ASSERT_EQ(LxParseArguments(Split("local-contrast --in-place --amount -20 x.png"), o, text), TLxParseResult::Run);
  EXPECT_EQ(o.Amount, -20);
  // Volume is not given here; 4 is its default, as in the defaults block below.
  EXPECT_EQ(o.Volume, 4);
  EXPECT_TRUE(o.InPlace);

  // The documented defaults.
  ASSERT_EQ(LxParseArguments(Split("lighten --output o a"), o, text), TLxParseResult::Run);
  EXPECT_EQ(o.Target, 127);
  EXPECT_EQ(o.Levels.Min, 2);
  EXPECT_EQ(o.Levels.Max, 6);
  EXPECT_EQ(o.Quality, 80);
  // -1 when no --format is given.
  EXPECT_EQ(o.FormatIndex, -1);
  ASSERT_EQ(LxParseArguments(Split("local-contrast --output o a"), o, text), TLxParseResult::Run);
  EXPECT_EQ(o.Amount, 15);
  EXPECT_EQ(o.Volume, 4);

  // The separator of --size may be an upper-case X as well.
  ASSERT_EQ(LxParseArguments(Split("resize --output o --size 640X480 --keep-proportions --draft a"), o, text),
            TLxParseResult::Run);
  EXPECT_EQ(o.Width, 640);
  EXPECT_EQ(o.Height, 480);
  EXPECT_TRUE(o.KeepProportions);
  EXPECT_TRUE(o.Draft);
  // A negative left edge is accepted when parsing; the crop later keeps only the part inside the
  // image.
  ASSERT_EQ(LxParseArguments(Split("crop --output o --rect -3,4,100,50 a"), o, text), TLxParseResult::Run);
  EXPECT_EQ(o.Rect, TRect(-3, 4, 100, 50));

  ASSERT_EQ(LxParseArguments(Split("rotate --angle=-1.25 --output o --auto-crop a"), o, text), TLxParseResult::Run);
  EXPECT_EQ(o.Angle, -1.25);
  EXPECT_TRUE(o.AutoCrop);
  // A tiny angle is kept exactly as written; FreeRotationQuarterTurnsAndNoTurn shows it gives the
  // picture back.
  ASSERT_EQ(LxParseArguments(Split("rotate --angle 1e-9 --output o a"), o, text), TLxParseResult::Run);
  EXPECT_EQ(o.Angle, 1e-9);
  EXPECT_FALSE(o.AutoCrop);

  // adjust: one strength for all three channels, or one each.
  struct TAdjust {
    const char* Line;
    int Type, Red, Green, Blue;
  };
  for (const TAdjust& c : {TAdjust{"adjust --output o --brightness 10 a", 0, 10, 10, 10},
                           TAdjust{"adjust --output o --contrast=-50,0,50 a", 1, -50, 0, 50},
                           TAdjust{"adjust --output o --gamma 3,-4,5 a", 2, 3, -4, 5},
                           TAdjust{"adjust --output o --saturation -7 --saturation 8 a", 3, 8, 8, 8}}) {
    ASSERT_EQ(LxParseArguments(Split(c.Line), o, text), TLxParseResult::Run) << c.Line << text.toStdString();
    EXPECT_EQ(o.AdjustmentType, c.Type) << c.Line;
    EXPECT_EQ(o.Red, c.Red) << c.Line;
    EXPECT_EQ(o.Green, c.Green) << c.Line;
    EXPECT_EQ(o.Blue, c.Blue) << c.Line;
  }
}

TEST(Arguments, DenoiseMethodByNameSigmaOnlyWhenManual)
{
  const struct {
    const char* Line;
    // Method numbers follow the order of the error message: weak 0, normal 1, strong 2, manual 3.
    // Without --method, normal is expected; Sigma reads 3 even when it is not used.
    int Method, Sigma;
  } cases[] = {
      {"denoise --output o a", 1, 3},
      {"denoise --output o --method weak a", 0, 3},
      {"denoise --output o --method=strong a", 2, 3},
      {"denoise --output o --method manual a", 3, 3},
      {"denoise --output o --sigma 0 --method manual a", 3, 0},
      {"denoise --output o --method manual --sigma=30 a", 3, 30},
  };
  for (const auto& c : cases) {
    TLxBatchOptions o;
    QString text;
    ASSERT_EQ(LxParseArguments(Split(c.Line), o, text), TLxParseResult::Run) << c.Line << ": " << text.toStdString();
    EXPECT_EQ(o.Command, TLxBatchCommand::Denoise) << c.Line;
    EXPECT_EQ(o.NoiseMethod, c.Method) << c.Line;
    EXPECT_EQ(o.NoiseSigma, c.Sigma) << c.Line;
  }
  TLxBatchOptions o;
  QString text;
  EXPECT_EQ(LxParseArguments(Split("denoise --help"), o, text), TLxParseResult::Help);
  EXPECT_TRUE(text.contains("--method METHOD")) << text.toStdString();
  EXPECT_TRUE(text.contains("--sigma S")) << text.toStdString();
  // The help must give sigma's range 0..30, the same bound that refuses --sigma 31.
  EXPECT_TRUE(text.contains("0..30")) << text.toStdString();
}

TEST(Arguments, HelpAndVersion)
{
  TLxBatchOptions o;
  QString text;
  EXPECT_EQ(LxParseArguments(Split("--help"), o, text), TLxParseResult::Help);
  // The general help must name every command in this list.
  for (const char* command : {"lighten", "local-contrast", "resize", "rotate-left", "rotate-right", "mirror",
                              "flip", "crop"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(command))) << command;
  // Help wins over errors elsewhere on the line and explains the command it follows.
  EXPECT_EQ(LxParseArguments(Split("resize --width 0 --help"), o, text), TLxParseResult::Help);
  EXPECT_TRUE(text.contains("--keep-proportions"));
  EXPECT_TRUE(text.contains("--output DIR"));
  // "help COMMAND" is a second way of asking for a command's help.
  EXPECT_EQ(LxParseArguments(Split("help crop"), o, text), TLxParseResult::Help);
  EXPECT_TRUE(text.contains("--rect L,T,R,B"));
  EXPECT_EQ(LxParseArguments(Split("rotate --help"), o, text), TLxParseResult::Help);
  EXPECT_TRUE(text.contains("--angle DEG")) << text.toStdString();
  EXPECT_TRUE(text.contains("--auto-crop")) << text.toStdString();
  EXPECT_TRUE(text.contains("positive angle turns the picture\ncounter-clockwise")) << text.toStdString();
  EXPECT_EQ(LxParseArguments(Split("--version"), o, text), TLxParseResult::Version);
  // The version names the vector path the kernels take.
  EXPECT_EQ(text, QStringLiteral("halvora-cli 2.4.2 (%1)\n").arg(LxCpuPathName()));
  EXPECT_EQ(LxParseArguments(Split("--help"), o, text), TLxParseResult::Help);
  EXPECT_TRUE(text.contains(QStringLiteral("Vector path: %1 (").arg(LxCpuPathName()))) << text.toStdString();
}

// The help and the parser read one table: every option a command's help lists is one that
// command takes.
TEST(Arguments, EveryOptionTheHelpListsIsTaken)
{
  // Reads one option entry of a help text: two leading spaces, an optional short form "-x, ", the
  // long name (group 1), an optional value word, then an optional ", --alias" (group 2). For "
  // -o, --output DIR" group 1 is "output".
  const QRegularExpression entry(QStringLiteral("^  (?:-\\w, )?--([a-z-]+)(?: [^ ,]+)?(?:, --([a-z-]+))?"),
                                 QRegularExpression::MultilineOption);
  for (const char* command : {"lighten", "local-contrast", "denoise", "resize", "rotate-left", "rotate-right", "mirror",
                              "flip", "crop", "adjust", "convert", "rotate", "auto-orient", "caption"}) {
    TLxBatchOptions o;
    QString help;
    // Each command's help is parsed on its own; the entries then have to be accepted by that same
    // command.
    ASSERT_EQ(LxParseArguments({QString::fromLatin1(command), QStringLiteral("--help")}, o, help), TLxParseResult::Help);
    QStringList names;
    for (auto it = entry.globalMatch(help); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      for (int n = 1; n <= 2; ++n)
        if (m.hasCaptured(n) && !m.captured(n).isEmpty()) names << m.captured(n);
    }
    // Guards against the regular expression matching nothing, which would let the loop below pass
    // without checking anything.
    EXPECT_TRUE(names.contains(QStringLiteral("output"))) << command;
    for (const QString& name : names) {
      if (name == QLatin1String("help") || name == QLatin1String("version")) continue;  // read before the options
      QString message;
      // Every listed option gets the value "1" plus a valid --output and file. The result is
      // ignored: a value refused as out of range still passes, and only an "unknown option" or "is
      // not an option" message fails.
      LxParseArguments({QString::fromLatin1(command), QStringLiteral("--") + name, QStringLiteral("1"),
                        QStringLiteral("--output"), QStringLiteral("o"), QStringLiteral("a.jpg")},
                       o, message);
      EXPECT_FALSE(message.contains(QLatin1String("unknown option")) || message.contains(QLatin1String("is not an option")))
          << command << " --" << name.toStdString() << ": " << message.toStdString();
    }
  }
}

// ---------------------------------------------------------------------------------------
// Lists of inputs and shards

TEST(FileList, OnePathALineOrNulSeparated)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Nul picks NUL separators over line breaks. The expected Files are what gets added after the
  // "given.jpg" already in the list.
  const struct {
    QByteArray Bytes;
    bool Nul;
    QStringList Files;
  } cases[] = {
      {"a.jpg\nb c.png\n", false, {"a.jpg", "b c.png"}},
      {"\n\na.jpg\n\n\nb.jpg", false, {"a.jpg", "b.jpg"}},           // blank lines, no last line break
      {"a.jpg\r\nsub/b.jpg\r\n\r\n", false, {"a.jpg", "sub/b.jpg"}},  // written on another system
      {" lead.jpg\ntrail.jpg \n", false, {" lead.jpg", "trail.jpg "}},   // spaces are part of names
      {"K\xc3\xb6ln.jpg\n", false, {QString::fromUtf8("K\xc3\xb6ln.jpg")}},
      {"", false, {}},
      {QByteArray("a\nb.jpg\0\0c.jpg\0", 14), true, {"a\nb.jpg", "c.jpg"}},  // a line break in a name
      {QByteArray("x.jpg\0y.jpg", 11), true, {"x.jpg", "y.jpg"}},
  };
  for (const auto& c : cases) {
    // One list path is rewritten for every case; WriteBytes opens it write-only, which truncates
    // the earlier contents.
    const QString list = dir.filePath(QStringLiteral("list"));
    ASSERT_TRUE(CliTest::WriteBytes(list, c.Bytes));
    // Starting with a name already present shows that the list is appended to, not put in place of
    // what was given.
    QStringList files{QStringLiteral("given.jpg")};
    QString error;
    ASSERT_TRUE(LxBatchReadFileList(list, c.Nul, files, error)) << error.toStdString();
    EXPECT_EQ(files, QStringList{QStringLiteral("given.jpg")} + c.Files) << c.Bytes.toStdString();
  }
  // A list that is not there, or a folder, is named with the reason.
  for (const QString& bad : {dir.filePath(QStringLiteral("missing")), dir.path()}) {
    QStringList files;
    QString error;
    EXPECT_FALSE(LxBatchReadFileList(bad, false, files, error));
    EXPECT_TRUE(error.contains(bad)) << error.toStdString();
    EXPECT_TRUE(files.isEmpty());
  }
}

TEST(Shard, TheHashIsFnv1aOfTheCleanedPath)
{
  // The published FNV-1a 64 values: anyone can compute a file's shard elsewhere.
  EXPECT_EQ(LxFnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(LxFnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(LxFnv1a64("foobar"), 0x85944171f73967e8ull);
  // One path, however typed.
  for (const char* same : {"photos/a.jpg", "./photos/a.jpg", "photos//a.jpg", "photos/./a.jpg", "photos/x/../a.jpg"})
    EXPECT_EQ(LxBatchShardKey(QString::fromUtf8(same)), QByteArray("photos/a.jpg")) << same;
  // A trailing slash is dropped, and an absolute path keeps its leading slash; the UTF-8 bytes of
  // a non-ASCII name are used unchanged.
  EXPECT_EQ(LxBatchShardKey(QStringLiteral("/srv/in/")), QByteArray("/srv/in"));
  EXPECT_EQ(LxBatchShardKey(QString::fromUtf8("K\xc3\xb6ln.jpg")), QByteArray("K\xc3\xb6ln.jpg"));
  // Worked by hand from the hash: p4.jpg alone falls in the first of three shards.
  QStringList files{"p1.jpg", "p2.jpg", "p3.jpg", "./p4.jpg", "p5.jpg", "p6.jpg"};
  // "./p4.jpg" is written unclean on purpose: its shard must be that of the cleaned key. With one
  // shard, any name falls in shard 0.
  for (int i = 0; i < files.size(); ++i) EXPECT_EQ(LxBatchShardOf(files[i], 3), i == 3 ? 0 : 1) << i;
  EXPECT_EQ(LxBatchShardOf(QStringLiteral("anything"), 1), 0);
}

TEST(Shard, EveryFileInExactlyOneShardWhateverTheOrder)
{
  QStringList files, subfolders;
  // 500 names spread over seven subfolders; subfolders is a parallel list holding each name's
  // folder.
  for (int i = 0; i < 500; ++i) {
    files << QStringLiteral("archive/%1/IMG_%2.JPG").arg(i % 7).arg(i, 4, 10, QLatin1Char('0'));
    subfolders << QString::number(i % 7);
  }
  QStringList reversed = files;
  std::reverse(reversed.begin(), reversed.end());
  for (const int count : {1, 2, 3, 7, 64}) {
    QHash<QString, int> shardOf;
    for (int k = 0; k < count; ++k) {
      QStringList part = files, partSubfolders = subfolders;
      // LxBatchKeepShard filters both lists in place, so each entry of partSubfolders must still
      // belong to the name at the same index, which the startsWith check verifies.
      LxBatchKeepShard(k, count, part, partSubfolders);
      ASSERT_EQ(part.size(), partSubfolders.size());
      for (int i = 0; i < part.size(); ++i) {
        EXPECT_FALSE(shardOf.contains(part[i])) << part[i].toStdString() << " in two shards of " << count;
        shardOf.insert(part[i], k);
        EXPECT_TRUE(part[i].startsWith(QStringLiteral("archive/") + partSubfolders[i] + QLatin1Char('/')));
      }
      // Each shard holds a fair share (500 files are plenty for that).
      if (count <= 7) EXPECT_GT(part.size(), 500 / count / 2) << k << "/" << count;
      // The same files in another order form the same shard.
      QStringList again = reversed, none;
      // Passed an empty parallel list, the same shard is taken from the reversed names. Reversing
      // the result back must give part exactly: the choice does not depend on order, and the kept
      // files keep their relative order.
      LxBatchKeepShard(k, count, again, none);
      std::reverse(again.begin(), again.end());
      EXPECT_EQ(again, part);
    }
    // Together with the duplicate check above, every one of the 500 files lies in exactly one
    // shard.
    EXPECT_EQ(shardOf.size(), files.size()) << count;
  }
}

TEST(Shard, AResultExistsUnlessItIsAFolder)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(CliTest::WriteBytes(dir.filePath(QStringLiteral("file.jpg")), "x"));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));
  // A symbolic link to a path that does not exist: lstat sees the name, stat does not.
  ASSERT_EQ(::symlink("nowhere", QFile::encodeName(dir.filePath(QStringLiteral("dangling.jpg"))).constData()), 0);
  EXPECT_TRUE(LxBatchResultExists(dir.filePath(QStringLiteral("file.jpg"))));
  EXPECT_TRUE(LxBatchResultExists(dir.filePath(QStringLiteral("dangling.jpg"))));  // a name taken all the same
  EXPECT_FALSE(LxBatchResultExists(dir.filePath(QStringLiteral("folder.jpg"))));  // refused as a folder later
  EXPECT_FALSE(LxBatchResultExists(dir.filePath(QStringLiteral("missing.jpg"))));
}

// ---------------------------------------------------------------------------------------
// Names and sizes

TEST(OutputName, FolderSuffixAndFormatExtension)
{
  // The suffix goes before the last extension; --format changes the extension unless the name
  // already has one of that format (.JPEG, .tif); ".hidden" counts as a stem with no extension;
  // --name fills {stem}, {ext} and {name}, and its own extension wins over --format.
  struct {
    const char* Line;
    const char* Input;
    const char* Output;
  } cases[] = {
      {"mirror --output out x", "pics/a.jpg", "out/a.jpg"},
      {"mirror --output out/ --suffix _m x", "pics/a.b.jpg", "out/a.b_m.jpg"},
      {"mirror --output out --format png x", "a.JPG", "out/a.png"},
      {"mirror --output out --format jpeg x", "a.JPEG", "out/a.JPEG"},  // already a JPEG name
      {"mirror --output out --format tiff x", "a.tif", "out/a.tif"},
      {"mirror --output out --format lxi x", "noext", "out/noext.lxi"},
      {"mirror --output out --suffix -1 x", ".hidden", "out/.hidden-1"},
      {"mirror --output out --name {stem}_small.{ext} x", "pics/a.b.JPG", "out/a.b_small.JPG"},
      {"mirror --output out --name {name}.bak --format png x", "a.jpg", "out/a.jpg.bak"},
  };
  for (const auto& c : cases) {
    TLxBatchOptions o;
    QString text;
    ASSERT_EQ(LxParseArguments(Split(c.Line), o, text), TLxParseResult::Run) << c.Line;
    // The trailing slash of "out/" must not give a doubled slash in the result.
    EXPECT_EQ(LxBatchOutputName(o, QString::fromUtf8(c.Input)), QString::fromUtf8(c.Output)) << c.Line;
  }
}

TEST(Temporaries, OnlyTheNamesOurWritesLeave)
{
  const struct {
    const char* Name;
    bool Ours;
  } cases[] = {
      {".a.png.halvora-Ab3dE9", true},
      {"..a.png.halvora-Ab3dE9.x0Y1z2", true},  // the codecs' own file beside ours
      {".x.halvora-000000", true},
      {"a.png.halvora-Ab3dE9", false},           // not hidden
      {".halvora-Ab3dE9", false},                // no name
      {".a.png.halvora-Ab3dE", false},           // five characters
      {".a.png.halvora-Ab3dE9x", false},
      {".a.png.halvora-Ab3-E9", false},
      {".a.png.Ab3dE9", false},                  // the codecs' pattern alone may be anyone's
      {".holiday.jpg.backup", false},
      {"..a.png.Ab3dE9.x0Y1z2", false},
      {"..a.png.halvora-Ab3dE9.x0Y1z", false},
      {".a.png.halvora-Ab3dE9.x0Y1z2", false},   // one dot: a name of a file we would write
  };
  // The accepted names are hidden (a leading dot), followed by a non-empty name, ".halvora-" and
  // six letters or digits. The codecs' file adds a second leading dot and a further "." plus six
  // characters. Neither part alone is enough.
  for (const auto& c : cases) EXPECT_EQ(LxIsOwnTemporaryName(QByteArray(c.Name)), c.Ours) << c.Name;
}

// Old files of our pattern go; a fresh one, one still open, others' files and anything that
// is not a plain file stay.
TEST(Temporaries, OnlyStaleOnesOfOursAreRemoved)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Each file holds "partial". An old one gets a modification time an hour back; UTIME_OMIT in the
  // first timespec leaves the access time as it is.
  const auto make = [&](const char* name, bool old) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name;
    f.write("partial");
    f.close();
    if (old) {
      const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f.fileName()).constData(), times, 0), 0);
    }
  };
  make(".a.png.halvora-Ab3dE9", true);
  make("..a.png.halvora-Ab3dE9.x0Y1z2", true);
  make(".b.png.halvora-Fresh1", false);
  make(".c.png.halvora-Open01", true);
  make(".d.png.Ab3dE9", true);
  make(".holiday.jpg.backup", true);
  make("a.png", true);
  // A folder and a symbolic link that match the pattern: neither is a plain file, so both must
  // stay.
  ASSERT_TRUE(QDir(dir.path()).mkdir(".e.png.halvora-Folder"));
  ASSERT_TRUE(QFile::link(dir.filePath("a.png"), dir.filePath(".f.png.halvora-Link01")));
  QFile held(dir.filePath(".c.png.halvora-Open01"));
  // Kept open during the first clean-up so the old ".c" file counts as still in use.
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));

  // A run that started a minute ago.
  const timespec before{::time(nullptr) - 60, 0};
  QStringList removed;
  // Names of removed files are appended to removed.
  LxBatchRemoveStaleTemporaries(dir.path(), before, removed);
  removed.sort();
  // Only the two old files of our pattern that nobody holds are gone; the old ".d" file (codecs'
  // pattern alone), the backup, a.png, the folder and the link stay.
  EXPECT_EQ(removed.join(' '), "..a.png.halvora-Ab3dE9.x0Y1z2 .a.png.halvora-Ab3dE9");
  const auto left = [&] {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name).join(' ');
  };
  EXPECT_EQ(left(), ".b.png.halvora-Fresh1 .c.png.halvora-Open01 .d.png.Ab3dE9 .e.png.halvora-Folder "
                    ".f.png.halvora-Link01 .holiday.jpg.backup a.png");

  // Once nothing holds it, the old one goes too; a missing folder is nothing to clean.
  held.close();
  removed.clear();
  // removed was cleared, so it now names only the file released by held.close().
  LxBatchRemoveStaleTemporaries(dir.path(), before, removed);
  EXPECT_EQ(removed.join(' '), ".c.png.halvora-Open01");
  LxBatchRemoveStaleTemporaries(dir.filePath("missing"), before, removed);
  // The missing folder adds nothing: removed still holds just the one name from the call before.
  EXPECT_EQ(removed.size(), 1);
}

TEST(OutputFolder, MadeWithItsParentsOrRefusedWithTheReason)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A plain file used later as a path component, where a folder is needed.
  ASSERT_TRUE(CliTest::WriteImage(dir.filePath("file.png"), "image/png", TPicture(2, 2)));
  const struct {
    const char* Folder;
    const char* Message;  // empty: made
  } cases[] = {
      {"new", ""},
      {"a/b/c", ""},
      {"a/b", ""},  // exists already
      {"file.png/sub", "file.png is not a folder)"},
      {"file.png", "file.png is not a folder)"},
  };
  for (const auto& c : cases) {
    const QString folder = dir.filePath(QString::fromLatin1(c.Folder));
    QString error;
    const bool made = LxBatchMakeFolder(folder, error);
    // An empty Message means the folder must be made; for those cases the contains check below is
    // always true.
    EXPECT_EQ(made, !*c.Message) << c.Folder << ": " << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromLatin1(c.Message))) << error.toStdString();
    if (made) {
      EXPECT_TRUE(QFileInfo(folder).isDir()) << c.Folder;
    }
  }

  // Judged without making anything.
  QString error;
  // Only judges: afterwards not even the first missing part, "x", may exist.
  EXPECT_TRUE(LxBatchFolderCreatable(dir.filePath("x/y/z"), error)) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("x")));
  EXPECT_FALSE(LxBatchFolderCreatable(dir.filePath("file.png/z"), error));
  // Below a plain file the reason given is the system's text for ENOTDIR.
  EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR)))) << error.toStdString();
}

// A folder that cannot be written: a read-only file system when the tests run as root (who may
// write into any folder whatever its permissions), a folder without write permission otherwise.
TEST(OutputFolder, UnderAReadOnlyFolderTheReasonIsGiven)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString locked = dir.filePath("locked");
  ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
  // From the support header: without root the folder loses its write permission; as root a
  // read-only tmpfs is mounted over it. Errno tells which failure a write meets.
  CliTest::TReadOnlyFolder readOnly(locked);
  // Not Ready when root could not mount the tmpfs, or when the permission change failed.
  if (!readOnly.Ready()) GTEST_SKIP() << "no read-only folder: running as root without the right to mount";
  // The system's text for EACCES or EROFS, whichever applies here.
  const QString reason = QString::fromLocal8Bit(std::strerror(readOnly.Errno()));
  QString error;
  EXPECT_FALSE(LxBatchFolderCreatable(locked + "/sub/deeper", error));
  EXPECT_TRUE(error.endsWith("(" + reason + ")")) << error.toStdString();
  error.clear();
  EXPECT_FALSE(LxBatchMakeFolder(locked + "/sub/deeper", error));
  // The message names the whole folder asked for, not only its first missing part, and ends with
  // the reason in brackets.
  EXPECT_EQ(error, QStringLiteral("cannot create the folder %1/sub/deeper (%2)").arg(locked, reason));
}

TEST(ResizeTarget, TheResizeToolsRules)
{
  struct {
    const char* Line;
    // W and H are the source size; NewW and NewH the expected target.
    int W, H, NewW, NewH;
  } cases[] = {
      {"resize --output o --width 200 --keep-proportions x", 400, 300, 200, 150},
      {"resize --output o --height 100 --keep-proportions x", 400, 300, 133, 100},  // 133.33
      {"resize --output o --height 2 --keep-proportions x", 3, 4, 2, 2},            // 1.5 away from zero
      {"resize --output o --size 200x200 --keep-proportions x", 400, 300, 200, 150},
      {"resize --output o --size 200x100 --keep-proportions x", 400, 300, 133, 100},
      // One side keeps the proportions; two sides fit inside the box unless --exact.
      {"resize --output o --width 200 x", 400, 300, 200, 150},
      {"resize --output o --size 50x60 x", 400, 300, 50, 38},
      {"resize --output o --width 50 --height 60 x", 400, 300, 50, 38},
      {"resize --output o --size 50x60 --exact x", 400, 300, 50, 60},
      {"resize --output o --long-edge 100 x", 400, 300, 100, 75},
      {"resize --output o --long-edge 100 x", 300, 400, 75, 100},
      {"resize --output o --percent 50 x", 401, 301, 201, 151},
      {"resize --output o --long-edge 1000 --shrink-only x", 400, 300, 400, 300},
      {"resize --output o --long-edge 200 --shrink-only x", 400, 300, 200, 150},
      {"resize --output o --width 1 --keep-proportions x", 1000, 10, 1, 1},  // 0.01 -> at least 1
  };
  for (const auto& c : cases) {
    TLxBatchOptions o;
    QString text;
    ASSERT_EQ(LxParseArguments(Split(c.Line), o, text), TLxParseResult::Run) << c.Line;
    // Both start at 0, so any side LxResizeTarget fails to set shows up as 0.
    int w = 0, h = 0;
    // Worked cases: 400x300 to height 100 gives 400 * 100 / 300 = 133.33, so 133. The 50x60 box
    // scales by min(50/400, 60/300) = 0.125, giving 50 x 37.5, so 38. Half of 401x301 is 200.5 x
    // 150.5, which rounds to 201 x 151.
    LxResizeTarget(o, c.W, c.H, w, h);
    EXPECT_EQ(w, c.NewW) << c.Line;
    EXPECT_EQ(h, c.NewH) << c.Line;
  }
}

// ---------------------------------------------------------------------------------------
// Corrections of an image in memory

void Fill(TLxBatchImage& image, const TPicture& p)
{
  // The target image takes the picture's size first; rows are then copied one at a time through
  // PixelPtr, so the gap between rows in memory does not matter.
  ASSERT_TRUE(image.Image().SetSize(p.Width, p.Height));
  TLxPixels* px = image.Image().GetPixels();
  for (int y = 0; y < p.Height; ++y) std::memcpy(px->PixelPtr(0, y), p.Px(0, y), size_t(p.Width) * 3);
}

// The reverse of Fill: reads the corrected image back into a packed TPicture of its current size.
TPicture Take(const TLxBatchImage& image)
{
  TPicture p(image.Image().GetWidth(), image.Image().GetHeight());
  const TLxPixels* px = image.Image().GetPixels();
  for (int y = 0; y < p.Height; ++y) std::memcpy(p.Px(0, y), px->PixelPtr(0, y), size_t(p.Width) * 3);
  return p;
}

// Arguments come in the byte order of TPicture, blue, green, red, not R, G, B.
TPicture Uniform(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
  TPicture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      p.Px(x, y)[0] = b;
      p.Px(x, y)[1] = g;
      p.Px(x, y)[2] = r;
    }
  return p;
}

// Parses the line, loads the picture and applies LxBatchCorrect. On failure it returns an empty
// TPicture (Width 0) and, when asked, hands back the error text.
TPicture Correct(const char* line, const TPicture& in, QString* error = nullptr)
{
  TLxBatchOptions o;
  QString text;
  // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that returns
  // a value; a refused line still goes on to the correction.
  EXPECT_EQ(LxParseArguments(Split(line), o, text), TLxParseResult::Run) << line;
  TLxBatchImage image;
  Fill(image, in);
  QString e;
  // No third object is passed; only the options, the image and the error text take part.
  const bool ok = LxBatchCorrect(o, image, nullptr, e);
  if (error) *error = e;
  return ok ? Take(image) : TPicture();
}

TEST(Correct, LightenUniformImageByTargetOverMean)
{
  // Every local mean of a uniform image is its max(R, G, B) = 50: gain 127 / 50 = 2.54.
  const TPicture out = Correct("lighten --output o x", Uniform(9, 7, 20, 40, 50));
  ASSERT_EQ(out.Width, 9);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(out.Px(x, y)[0], 51);   // 50.8
      EXPECT_EQ(out.Px(x, y)[1], 102);  // 101.6
      EXPECT_EQ(out.Px(x, y)[2], 127);
    }
  // Above the target, and with target 0, nothing changes.
  EXPECT_EQ(Correct("lighten --output o x", Uniform(5, 5, 30, 200, 90)), Uniform(5, 5, 30, 200, 90));
  EXPECT_EQ(Correct("lighten --target 0 --output o x", Uniform(5, 5, 1, 2, 3)), Uniform(5, 5, 1, 2, 3));
  // Target 140 over a mean of 70 doubles exactly.
  const TPicture doubled = Correct("lighten --target 140 --levels 1,7 --output o x", Uniform(6, 4, 70, 35, 0));
  EXPECT_EQ(doubled, Uniform(6, 4, 140, 70, 0));
}

TEST(Correct, DenoiseKeepsUniformImagesAndLoneOutliers)
{
  // A uniform image has nothing to smooth; one entirely black gives an estimate of 0.
  EXPECT_EQ(Correct("denoise --method manual --sigma 30 --output o x", Uniform(9, 8, 20, 140, 90)),
            Uniform(9, 8, 20, 140, 90));
  EXPECT_EQ(Correct("denoise --method strong --output o x", Uniform(12, 12, 0, 0, 0)), Uniform(12, 12, 0, 0, 0));
  // A lone 255 on black keeps its value at sigma 6: its neighbours' weights vanish against its
  // own tenth, and it does not spill onto them.
  TPicture spot = Uniform(11, 11, 0, 0, 0);
  std::memset(spot.Px(5, 5), 255, 3);
  // Equality of the whole picture: the spot and each of its black neighbours keep their values.
  EXPECT_EQ(Correct("denoise --method manual --sigma 6 --output o x", spot), spot);
  // A step between two levels 10 apart is smoothed with sigma 30 only near the step.
  TPicture step = Uniform(12, 6, 100, 100, 100);
  for (int y = 0; y < 6; ++y)
    for (int x = 6; x < 12; ++x) std::memset(step.Px(x, y), 110, 3);
  const TPicture smoothed = Correct("denoise --method manual --sigma 30 --output o x", step);
  // Far from the step each side keeps its level exactly: 100 at the left edge, 110 at the right.
  EXPECT_EQ(smoothed.Px(0, 0)[0], 100);
  EXPECT_EQ(smoothed.Px(11, 0)[0], 110);
  // Columns 5 and 6 touch the step: each is pulled toward the other level without reaching it.
  EXPECT_GT(smoothed.Px(5, 3)[0], 100);
  EXPECT_LT(smoothed.Px(6, 3)[0], 110);
}

TEST(Correct, LocalContrastFullAmountSplitsAtTheLocalMean)
{
  // A 100/200 checkerboard: every clipped 3x3 window (radius 1) holds both values, so every
  // local mean lies strictly between them; amount 50 maps below-mean to 0, the rest to 255.
  TPicture board(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) std::memset(board.Px(x, y), (x + y) % 2 ? 200 : 100, 3);
  const TPicture out = Correct("local-contrast --amount 50 --output o x", board);
  ASSERT_EQ(out.Width, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(out.Px(x, y)[c], (x + y) % 2 ? 255 : 0) << x << "," << y;
  // Amount 0 must give back the board unchanged.
  EXPECT_EQ(Correct("local-contrast --amount 0 --output o x", board), board);
}

TEST(Correct, AdjustPerChannelAndNothingEditedAtZero)
{
  // Brightness: +10 adds 51, -10 takes 51, each channel its own strength (blue, green, red).
  const TPicture out = Correct("adjust --output o --brightness 10,0,-10 a", Uniform(5, 3, 100, 100, 100));
  ASSERT_EQ(out.Width, 5);
  EXPECT_EQ(out.Px(4, 2)[0], 49);
  EXPECT_EQ(out.Px(4, 2)[1], 100);
  EXPECT_EQ(out.Px(4, 2)[2], 151);
  // Saturation -50 turns a colour grey at its brightest channel.
  const TPicture grey = Correct("adjust --output o --saturation -50 a", Uniform(2, 2, 30, 90, 200));
  EXPECT_EQ(grey.Px(1, 1)[0], 200);
  EXPECT_EQ(grey.Px(1, 1)[1], 200);
  // Strengths of 0 leave the pixels.
  const TPicture same = Correct("adjust --output o --gamma 0 a", Uniform(4, 4, 1, 2, 3));
  EXPECT_EQ(same.Px(3, 3)[0], 1);
  EXPECT_EQ(same.Px(3, 3)[2], 3);
}

TEST(Correct, CropByRatioOrBySizeAndGravity)
{
  // Pixel (x, y) of a 10 x 6 picture holds (x, y, 9): the kept corner tells where the cut lay.
  TPicture p(10, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      p.Px(x, y)[0] = uint8_t(x);
      p.Px(x, y)[1] = uint8_t(y);
      p.Px(x, y)[2] = 9;
    }
  struct TCase {
    const char* Line;
    int Left, Top, Width, Height;
  } cases[] = {
      {"crop --ratio 1:1 --output o x", 2, 0, 6, 6},
      {"crop --ratio 2:4 --output o x", 3, 0, 3, 6},          // reduced to 1:2
      {"crop --ratio 16x9 --output o x", 0, 0, 10, 5},        // a preset's name; 5.6 rows
      {"crop --ratio 3X1 --output o x", 0, 1, 10, 3},
      {"crop --size 4x2 --output o x", 3, 2, 4, 2},           // centre by default
      {"crop --size 4x2 --gravity north --output o x", 3, 0, 4, 2},
      {"crop --size 4x2 --gravity south --output o x", 3, 4, 4, 2},
      {"crop --size 4x2 --gravity east --output o x", 6, 2, 4, 2},
      {"crop --size 4x2 --gravity west --output o x", 0, 2, 4, 2},
      {"crop --size 40x3 --gravity south --output o x", 0, 3, 10, 3},  // clamped to the width
  };
  for (const TCase& c : cases) {
    const TPicture out = Correct(c.Line, p);
    ASSERT_EQ(out.Width, c.Width) << c.Line;
    ASSERT_EQ(out.Height, c.Height) << c.Line;
    // Byte 0 holds x and byte 1 holds y, so the top-left pixel of the result gives the source
    // corner of the cut.
    EXPECT_EQ(out.Px(0, 0)[0], c.Left) << c.Line;
    EXPECT_EQ(out.Px(0, 0)[1], c.Top) << c.Line;
  }
  // A ratio the image cannot hold one pixel of is refused with the sizes named.
  QString error;
  // At ratio 1:20 the full height of 6 needs a width of 0.3 pixels, less than one, so the crop is
  // refused and Correct returns Width 0.
  EXPECT_EQ(Correct("crop --ratio 1:20 --output o x", p, &error).Width, 0);
  EXPECT_EQ(error, "the 10 x 6 image is too small for the ratio 1:20");
}

TEST(Correct, TurnsMirrorFlipAndCropMovePixelsWhereExpected)
{
  // Pixel (x, y) of a 3 x 2 picture holds (x, y, 9).
  TPicture p(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      p.Px(x, y)[0] = uint8_t(x);
      p.Px(x, y)[1] = uint8_t(y);
      p.Px(x, y)[2] = 9;
    }
  auto at = [](const TPicture& q, int x, int y) { return std::make_pair(int(q.Px(x, y)[0]), int(q.Px(x, y)[1])); };
  using P = std::pair<int, int>;

  // Turning right maps result (x, y) to source (y, H - 1 - x) with H = 2, so the 3 x 2 picture
  // becomes 2 x 3.
  const TPicture right = Correct("rotate-right --output o x", p);
  ASSERT_EQ(right.Width, 2);
  ASSERT_EQ(right.Height, 3);
  EXPECT_EQ(at(right, 0, 0), P(0, 1));  // the bottom-left corner goes to the top-left
  EXPECT_EQ(at(right, 1, 0), P(0, 0));
  EXPECT_EQ(at(right, 0, 2), P(2, 1));

  // Turning left maps result (x, y) to source (W - 1 - y, x) with W = 3: result (1, 2) comes from
  // (0, 1).
  const TPicture left = Correct("rotate-left --output o x", p);
  ASSERT_EQ(left.Width, 2);
  EXPECT_EQ(at(left, 0, 0), P(2, 0));  // the top-right corner goes to the top-left
  EXPECT_EQ(at(left, 1, 2), P(0, 1));

  // Mirror swaps left and right: source (W - 1 - x, y).
  const TPicture mirrored = Correct("mirror --output o x", p);
  EXPECT_EQ(at(mirrored, 0, 0), P(2, 0));
  EXPECT_EQ(at(mirrored, 2, 1), P(0, 1));

  // Flip swaps top and bottom: source (x, H - 1 - y).
  const TPicture flipped = Correct("flip --output o x", p);
  EXPECT_EQ(at(flipped, 0, 0), P(0, 1));
  EXPECT_EQ(at(flipped, 2, 1), P(2, 0));

  // The rectangle is L,T,R,B with R and B excluded: 3 - 1 gives 2 columns and 2 - 0 gives 2 rows.
  const TPicture cropped = Correct("crop --rect 1,0,3,2 --output o x", p);
  ASSERT_EQ(cropped.Width, 2);
  ASSERT_EQ(cropped.Height, 2);
  EXPECT_EQ(at(cropped, 0, 0), P(1, 0));
  EXPECT_EQ(at(cropped, 1, 1), P(2, 1));

  // A rectangle reaching beyond the image keeps its part inside.
  const TPicture corner = Correct("crop --rect 2,1,50,50 --output o x", p);
  ASSERT_EQ(corner.Width, 1);
  ASSERT_EQ(corner.Height, 1);
  EXPECT_EQ(at(corner, 0, 0), P(2, 1));

  QString error;
  // Its left edge of 3 equals the width, so no pixel of the rectangle lies inside and the crop is
  // refused.
  EXPECT_EQ(Correct("crop --rect 3,0,9,9 --output o x", p, &error).Width, 0);
  EXPECT_TRUE(error.contains("lies outside the 3 x 2 image")) << error.toStdString();
}

TEST(Correct, FreeRotationQuarterTurnsAndNoTurn)
{
  // Quarter and half turns equal the exact turns; 0 and 1e-9 degrees give the picture back.
  const TPicture p = CliTest::PhotoLike(9, 6);
  const TPicture left = Correct("rotate-left --output o x", p);
  const TPicture right = Correct("rotate-right --output o x", p);
  // Two left turns make the half turn that --angle 180 must reproduce.
  const TPicture half = Correct("rotate-left --output o x", left);
  struct {
    const char* Line;
    const TPicture& Result;
  } cases[] = {
      {"rotate --angle 90 --output o x", left},
      {"rotate --angle -90 --output o x", right},
      {"rotate --angle 180 --output o x", half},
      {"rotate --angle 0 --output o x", p},
      {"rotate --angle 1e-9 --auto-crop --output o x", p},
  };
  // The comparison is whole-picture equality, byte for byte, not a tolerance.
  for (const auto& c : cases)
    EXPECT_EQ(Correct(c.Line, p), c.Result) << c.Line;
  // A square turned by 45 degrees and cut keeps a centred square of about half the area.
  const TPicture cut = Correct("rotate --angle 45 --auto-crop --output o x", CliTest::PhotoLike(40, 40));
  EXPECT_EQ(cut.Width, cut.Height);
  EXPECT_NEAR(cut.Width * cut.Height, 800, 120);
}

TEST(Correct, ResizeKeepsAUniformColourAndReachesTheTargetSize)
{
  for (const char* line : {"resize --width 20 --keep-proportions --output o x",
                           "resize --width 20 --keep-proportions --draft --output o x"}) {
    // 40 x 30 to width 20 keeps proportions: 20 x 15. A uniform source must stay exactly uniform
    // with both the default and the draft resampler.
    const TPicture out = Correct(line, Uniform(40, 30, 12, 130, 250));
    EXPECT_EQ(out, Uniform(20, 15, 12, 130, 250)) << line;
  }
  // An enlargement that changes the proportions (4 x 4 to 7 x 3 with --exact) must also keep the
  // colour exactly.
  const TPicture wide = Correct("resize --size 7x3 --exact --output o x", Uniform(4, 4, 1, 2, 3));
  EXPECT_EQ(wide, Uniform(7, 3, 1, 2, 3));
}

// A resize streamed through the decode gives the pixels and the file of a decode followed by
// the program's Resize: reductions, enlargements, one side only, odd sizes, the draft
// resampler, over many bands of rows; and a uniform image whose reduction equals its corner,
// which the JPEG object then writes without recompression either way.
TEST(DecodeResized, EqualsDecodeThenResizeByteForByte)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TLxPropertyItems items = {CliTest::Ascii(271, "Halvora Optics")};
  const QString photo = dir.filePath("photo.jpg"), uniform = dir.filePath("uniform.jpg");
  // Some 6 MB of rows: rows the resampler is done with are given back while it runs.
  ASSERT_TRUE(CliTest::WriteImage(photo, "image/jpeg", CliTest::PhotoLike(1601, 1203), 90, &items));
  ASSERT_TRUE(CliTest::WriteImage(uniform, "image/jpeg", Uniform(256, 192, 40, 90, 200), 90, &items));
  const struct {
    const QString& File;
    int Width, Height;
    TLxResampling Resampling;
  } cases[] = {
      {photo, 400, 301, TLxResampling::Lanczos},  {photo, 101, 77, TLxResampling::Lanczos},
      {photo, 1601, 601, TLxResampling::Lanczos}, {photo, 999, 1203, TLxResampling::Lanczos},
      {photo, 2001, 1503, TLxResampling::Lanczos}, {photo, 9, 5, TLxResampling::Lanczos},
      {photo, 123, 97, TLxResampling::Draft},     {uniform, 128, 96, TLxResampling::Lanczos},
  };
  for (const auto& c : cases) {
    const QString name = QStringLiteral("%1x%2").arg(c.Width).arg(c.Height);
    SCOPED_TRACE(name.toStdString());
    // Two objects opened on the same file: one decodes while resizing, the other decodes whole and
    // then resizes.
    TLxBatchImage streamed, whole;
    QString error;
    ASSERT_TRUE(streamed.Open(c.File, error) && whole.Open(c.File, error)) << error.toStdString();
    // Must hold for these JPEG files, or the streamed path would not be under test.
    ASSERT_TRUE(streamed.CanDecodeResized());
    ASSERT_TRUE(streamed.DecodeResized(c.Width, c.Height, c.Resampling, error)) << error.toStdString();
    ASSERT_TRUE(whole.Decode(error)) << error.toStdString();
    ASSERT_TRUE(whole.Resize(c.Width, c.Height, c.Resampling));
    ASSERT_EQ(streamed.Image().GetWidth(), c.Width);
    ASSERT_EQ(streamed.Image().GetHeight(), c.Height);
    // Compared row by row through PixelPtr; the ASSERT stops at the first differing row and names
    // it.
    for (int y = 0; y < c.Height; ++y)
      ASSERT_EQ(std::memcmp(streamed.Image().GetPixels()->PixelPtr(0, y), whole.Image().GetPixels()->PixelPtr(0, y),
                            size_t(c.Width) * 3),
                0)
          << "row " << y;
    const QString a = dir.filePath(name + "-streamed.jpg"), b = dir.filePath(name + "-whole.jpg");
    // Both results are saved at quality 80 and must give identical file bytes, so everything
    // written beside the pixels has to match as well.
    ASSERT_TRUE(streamed.Save(a, LxFormatJpeg, 80, error)) << error.toStdString();
    ASSERT_TRUE(whole.Save(b, LxFormatJpeg, 80, error)) << error.toStdString();
    EXPECT_EQ(CliTest::FileBytes(a), CliTest::FileBytes(b));
  }
}

}  // namespace
