/*
 * Turns the batch tool's command line into TLxBatchOptions, and builds its help text and the
 * option lists for shell completions from the same data. One table, kOptions, drives everything:
 * each row ties a command (or every command) to a tool parameter that supplies name, value name,
 * range and help, and to a Take function that stores the value. FindOption picks a row by name,
 * and ParseCommand hands each argument's value to that row's Take, then checks the combinations a
 * command needs. ParseChain splits the line at --then, parses each step, merges the run-wide
 * options into one record and checks them once in CheckRun. LxParseArguments then puts an
 * auto-orient step first when asked. OptionsHelp and LxOptionInfos walk the same rows for help and
 * completions.
 */
#include "cli/LxBatchArguments.h"

#include "cli/LxBatchImage.h"
#include "kernels/LxCpuFeatures.h"
#include "kernels/LxCropCompute.h"
#include "platform/ColourProfile.h"
#include "tools/geometry/LxCropParameters.h"
#include "tools/geometry/LxResizeParameters.h"
#include "tools/geometry/LxTextRender.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <iterator>
#include <vector>

#ifndef HALVORA_VERSION
// Used only when the build defines no version of its own; it appears in the --version line and
// nowhere else in this file.
#define HALVORA_VERSION "2.4.2"
#endif

namespace {

// ---------------------------------------------------------------------------------------
// Commands and help

struct TCommandRecord {
  TLxBatchCommand Command;
  const char* Name;
  const char* Summary;
  // Its own options stand apart from the tool's in its help, after a blank line.
  bool OwnOptionsApart = false;
};
// The commands in the order the general help and the completion data list them. CommandByName,
// CommandRecord and LxCommandName all search this table linearly, and only resize and caption set
// OwnOptionsApart.
constexpr TCommandRecord kCommands[] = {
    {TLxBatchCommand::Lighten, "lighten", "brighten dark regions (Lighting)"},
    {TLxBatchCommand::LocalContrast, "local-contrast", "stretch every colour around its local mean"},
    {TLxBatchCommand::Denoise, "denoise", "reduce noise, keeping edges (Noise reduction)"},
    {TLxBatchCommand::Resize, "resize", "scale to a new width and height", true},
    {TLxBatchCommand::RotateLeft, "rotate-left", "a quarter turn counter-clockwise"},
    {TLxBatchCommand::RotateRight, "rotate-right", "a quarter turn clockwise"},
    {TLxBatchCommand::Mirror, "mirror", "exchange left and right"},
    {TLxBatchCommand::Flip, "flip", "exchange top and bottom"},
    {TLxBatchCommand::Crop, "crop", "keep a rectangle of the image"},
    {TLxBatchCommand::Adjust, "adjust", "brightness, contrast, gamma or saturation per colour channel"},
    {TLxBatchCommand::Convert, "convert", "write in another format (a JPEG kept as JPEG keeps its data)"},
    {TLxBatchCommand::Rotate, "rotate", "straighten: a free rotation by an angle in degrees"},
    {TLxBatchCommand::AutoOrient, "auto-orient", "turn photos upright from their EXIF orientation"},
    {TLxBatchCommand::Caption, "caption", "draw a line of text into the image (Text)", true},
};

// Appended to every help text, general or per command, after the common options and the optional
// lossless note.
const char* const kExitStatus =
    "Progress goes to standard error: a bar on a terminal, otherwise one line per file,\n"
    "and a summary at the end.\n"
    "Exit status: 0 when every file was written (or skipped), 1 when any file failed (the\n"
    "others are still written), 2 for wrong arguments or a --files-from list that cannot\n"
    "be read, 130 when interrupted.\n";

// The first part of a command's help: its usage synopsis and a description. LxHelpText follows it
// with the option columns; None, or any command without a case, yields an empty string.
const char* CommandUsage(TLxBatchCommand c)
{
  switch (c) {
    case TLxBatchCommand::Lighten:
      return "Usage: halvora-cli lighten [--target N] [--minimum N] [--maximum N] [OPTIONS] FILES...\n\n"
             "Brightens the dark regions of every photograph: each pixel whose local mean\n"
             "brightness, combined over several scales, lies below the target is multiplied\n"
             "by the target divided by that mean. Hue is kept; bright regions stay as they are.\n\n";
    case TLxBatchCommand::LocalContrast:
      return "Usage: halvora-cli local-contrast [--contrast N] [--radius N] [OPTIONS] FILES...\n\n"
             "Stretches every colour channel away from its local mean (positive amounts) or\n"
             "towards it (negative amounts). --contrast is also accepted as --amount, and\n"
             "--radius (the size of the surroundings) as --size or --volume.\n\n";
    case TLxBatchCommand::Denoise:
      return "Usage: halvora-cli denoise [--method METHOD] [--sigma S] [OPTIONS] FILES...\n\n"
             "Smooths every photograph with an edge-preserving filter: each pixel becomes the\n"
             "mean of its 7 x 7 neighbourhood, weighted by how close each neighbour's colour is\n"
             "(sigma: the colour difference that still counts). The automatic methods estimate\n"
             "the noise level from the image's smoothest areas, as the program's first Start\n"
             "after starting does.\n\n";
    case TLxBatchCommand::Resize:
      return "Usage: halvora-cli resize (--width N | --height N | --size WxH | --long-edge N | --percent P)\n"
             "                          [--exact] [--shrink-only] [--draft] [OPTIONS] FILES...\n\n"
             "Scales every image. One side given: the other follows in proportion. Both sides\n"
             "given (--size, or --width with --height): the image fits inside that box, keeping\n"
             "its proportions, unless --exact.\n\n";
    case TLxBatchCommand::RotateLeft:
      return "Usage: halvora-cli rotate-left [OPTIONS] FILES...\n\n"
             "Turns every image a quarter turn counter-clockwise.\n\n";
    case TLxBatchCommand::RotateRight:
      return "Usage: halvora-cli rotate-right [OPTIONS] FILES...\n\n"
             "Turns every image a quarter turn clockwise.\n\n";
    case TLxBatchCommand::Mirror:
      return "Usage: halvora-cli mirror [OPTIONS] FILES...\n\n"
             "Mirrors every image: left and right exchanged.\n\n";
    case TLxBatchCommand::Flip:
      return "Usage: halvora-cli flip [OPTIONS] FILES...\n\n"
             "Flips every image: top and bottom exchanged.\n\n";
    case TLxBatchCommand::Crop:
      return "Usage: halvora-cli crop (--rect L,T,R,B | --ratio W:H | --size WxH [--gravity WHERE])\n"
             "                        [OPTIONS] FILES...\n\n"
             "Keeps the rectangle from column L and row T up to (not including) column R and\n"
             "row B; the part of it that lies inside each image. Or keeps the largest centred\n"
             "rectangle of a sides ratio, or a rectangle of a size placed by a gravity.\n\n"
             "JPEG files are cut without recompression when the rectangle's left and top lie\n"
             "on the JPEG block grid (multiples of 8 or 16).\n\n";
    case TLxBatchCommand::Convert:
      return "Usage: halvora-cli convert --format FORMAT [OPTIONS] FILES...\n\n"
             "Writes every image in another format. The result has 8 bits per sample in red,\n"
             "green and blue: 16-bit samples, transparency and the pages after the first of a\n"
             "TIFF are not kept (a warning names each such file; --in-place leaves it as it is\n"
             "unless --accept-loss). A JPEG written as JPEG at its own quality (--quality keep)\n"
             "keeps its compressed data unchanged.\n\n";
    case TLxBatchCommand::Adjust:
      return "Usage: halvora-cli adjust (--brightness V | --contrast V | --gamma V | --saturation V)\n"
             "                          [OPTIONS] FILES...\n\n"
             "Changes brightness, contrast, gamma or saturation as the Adjustment tool does, with\n"
             "one strength V for red, green and blue or R,G,B one per channel. Contrast turns\n"
             "around each channel's mean, measured on a copy reduced to about a megapixel as\n"
             "the tool's preview measures it.\n\n";
    case TLxBatchCommand::Rotate:
      return "Usage: halvora-cli rotate --angle DEG [--auto-crop] [OPTIONS] FILES...\n\n"
             "Turns every image by DEG degrees about its centre, as the Free rotation tool\n"
             "finishes it (Hermite filter, full size): a positive angle turns the picture\n"
             "counter-clockwise, a negative one clockwise. The canvas grows to hold the whole\n"
             "turned image; the corners it leaves uncovered are white unless --auto-crop.\n\n";
    case TLxBatchCommand::AutoOrient:
      return "Usage: halvora-cli auto-orient [OPTIONS] FILES...\n\n"
             "Turns every photograph whose EXIF orientation is not 1 (2 to 8: the quarter turns\n"
             "and mirrors cameras and phones record) upright and sets the orientation to 1, so\n"
             "it looks the same in every viewer. Files that are upright already, or whose\n"
             "orientation is missing, damaged or outside 1..8, are left untouched and reported\n"
             "so; nothing is written for them.\n\n";
    case TLxBatchCommand::Caption:
      return "Usage: halvora-cli caption --text TEXT [--font FAMILY] [--size PT] [--style STYLE]\n"
             "                          [--color #RRGGBB] [--position X,Y | --gravity G]\n"
             "                          [OPTIONS] FILES...\n\n"
             "Draws TEXT into every image as the Text tool does, antialiased, at its font size\n"
             "(a rectangle of the text's own size in the tool gives the same pixels). \\n in\n"
             "TEXT starts a new line. A caption larger than an image fails that file.\n\n";
    default:
      return "";
  }
}

// Shown in the general help and in the help of the commands that only turn, mirror or flip; the
// selection is made in LxHelpText.
const char* const kLosslessNote =
    "JPEG files are turned, mirrored and flipped without recompression when their size\n"
    "fits the JPEG block grid; otherwise they are encoded again.\n\n";

// ---------------------------------------------------------------------------------------
// Argument values

bool ParseInt(const QString& text, int32_t min, int32_t max, int32_t& value)
{
  bool ok = false;
  // Blanks around the number are ignored, but toInt fails on any other non-digit, on an empty
  // string and on values beyond int. So ' 42 ' gives 42, while '42px' or '' is rejected and Value
  // is left untouched.
  const int v = text.trimmed().toInt(&ok, 10);
  if (!ok || v < min || v > max) return false;
  value = v;
  return true;
}

// Comma-separated integers, exactly Count of them.
bool ParseList(const QString& text, int count, std::vector<int32_t>& values)
{
  // Split keeps empty parts, so '1,,3' has three parts and fails on the empty middle one instead
  // of shifting the values.
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != count) return false;
  values.clear();
  for (const QString& p : parts) {
    int32_t v = 0;
    // Each item may use the full 32-bit range here; the callers apply their own bounds afterwards,
    // such as crop's L < R or the caption position's range of plus or minus 1000000.
    if (!ParseInt(p, INT32_MIN, INT32_MAX, v)) return false;
    values.push_back(v);
  }
  return true;
}

// The names --format takes; the first of each format is the one completions offer.
struct TFormatName {
  const char* Name;
  int Format;
};
// Several spellings map to one format code. FormatByName accepts any of them, while LxFormatNames
// keeps only the first spelling of each code, so 'jpg', 'tif' and 'heif' are accepted but never
// offered.
constexpr TFormatName kFormatNames[] = {
    {"jpeg", LxFormatJpeg}, {"jpg", LxFormatJpeg}, {"tiff", LxFormatTiff}, {"tif", LxFormatTiff},
    {"png", LxFormatPng},   {"bmp", LxFormatBmp},  {"lxi", LxFormatLxi},   {"heic", LxFormatHeic},
    {"heif", LxFormatHeic}, {"avif", LxFormatAvif}, {"jxl", LxFormatJxl},  {"webp", LxFormatWebp},
};

int FormatByName(const QString& name)
{
  // Matching ignores case, so 'JPG' and 'Jpeg' both give the JPEG code. The -1 for an unknown name
  // is what the --format row rejects.
  const QString n = name.toLower();
  for (const TFormatName& f : kFormatNames)
    if (n == QLatin1String(f.Name)) return f.Format;
  return -1;
}

// A style's index is its bit in CaptionStyle (1 << index): bold 1, italic 2, underline 4,
// strikeout 8.
const char* const kCaptionStyles[] = {"bold", "italic", "underline", "strikeout"};
// The index found here is cast directly to TLxCaptionGravity, so this order fixes which value each
// name gives.
const char* const kCaptionGravities[] = {"northwest", "north", "northeast", "west", "center",
                                         "east", "southwest", "south", "southeast"};

// "W:H" with both sides 1..65535, or the name of one of the crop tool's presets ("16x9").
bool ParseRatio(const QString& text, int32_t& width, int32_t& height)
{
  // Exactly one colon means an explicit ratio; any other text, '16:9:1' included, is looked up
  // among the presets.
  const QStringList wh = text.split(QLatin1Char(':'));
  if (wh.size() == 2) {
    // Both sides take the range of the crop tool's ratio parameter.
    const TLxToolParameter& p = LxCropParameters[CropRatio];
    int32_t w = 0, h = 0;
    if (!ParseInt(wh[0], p.Min, p.Max, w) || !ParseInt(wh[1], p.Min, p.Max, h)) return false;
    // The ratio is reduced to lowest terms. For example, '1920:1080' has a greatest common divisor
    // of 120 and becomes 16 by 9.
    const int32_t g = LxGcd(w, h);
    width = w / g;
    height = h / g;
    return true;
  }
  // A preset matches by the first space-separated word of its table entry, ignoring case, and
  // LxParseRatioItem then reads the sides from that entry. The first entry that both matches and
  // parses wins, with photo formats searched before screen formats.
  const auto matches = [&](const char* item) {
    const QString name = QString::fromLatin1(item).section(QLatin1Char(' '), 0, 0);
    return text.compare(name, Qt::CaseInsensitive) == 0 && LxParseRatioItem(item, width, height);
  };
  return std::any_of(std::begin(LxCropPhotoFormats), std::end(LxCropPhotoFormats), matches) ||
         std::any_of(std::begin(LxCropScreenFormats), std::end(LxCropScreenFormats), matches);
}

// The preset names for a message: "1x1, 1x2, ... 16x10".
QString RatioPresetNames()
{
  QStringList names;
  const auto add = [&names](const char* item) {
    const QString name = QString::fromLatin1(item).section(QLatin1Char(' '), 0, 0);
    // A name found in both tables, or twice in one, is listed once; otherwise the tables' own
    // order is kept.
    if (!names.contains(name)) names << name;
  };
  std::for_each(std::begin(LxCropPhotoFormats), std::end(LxCropPhotoFormats), add);
  std::for_each(std::begin(LxCropScreenFormats), std::end(LxCropScreenFormats), add);
  return names.join(QStringLiteral(", "));
}

// The index of Value among Names; -1 when it is none of them.
template <size_t N>
int IndexOfName(const char* const (&Names)[N], const QString& Value)
{
  // The comparison is exact and case-sensitive. Callers that accept any case lower the value first
  // (the caption's gravity and styles); the denoise method and the crop gravity are matched as
  // typed.
  const auto* const it =
      std::find_if(std::begin(Names), std::end(Names), [&Value](const char* n) { return Value == QLatin1String(n); });
  return it == std::end(Names) ? -1 : int(it - std::begin(Names));
}

// ---------------------------------------------------------------------------------------
// The options that are no tool parameter, described as the tools describe theirs so that
// their help, ranges and messages come from one place

// Both sides at once, "WxH" within the width's and the height's ranges (parsed by hand: either
// side may be the larger, unlike a pair).
constexpr TLxToolParameter kResizeSize = {
    .Name = "Size",
    .Kind = TLxParameterKind::Pair,
    .Option = {.Name = "size", .ValueName = "WxH", .Help = "new width and height"}};
// The program's draft switch, not a setting of the tool.
constexpr TLxToolParameter kResizeDraft = {
    .Name = "Draft",
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "draft", .Help = "the fast resampler (nearest sample) instead of Lanczos"}};
// The longer side, within the sides the resize tool takes.
constexpr TLxToolParameter kLongEdge = {
    .Min = LxResizeParameters[ResizeWidth].Min,
    .Max = LxResizeParameters[ResizeWidth].Max,
    .Option = {.Name = "long-edge", .ValueName = "N", .Help = "the longer side becomes N pixels",
               .Expected = "a side {range}"}};
// For example, --percent 50 halves both sides; the upper end of 10000 lets an image grow to a
// hundred times its sides.
constexpr TLxToolParameter kPercent = {
    .Min = 1,
    .Max = 10000,
    .Option = {.Name = "percent", .ValueName = "P", .Help = "both sides scaled to P per cent ({range})",
               .Expected = "a percentage {range}"}};
// Turns off the fitting inside the box that --size, or --width together with --height, otherwise
// does.
constexpr TLxToolParameter kExact = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "exact", .Help = "both sides exactly as given, distorting if need be"}};
constexpr TLxToolParameter kShrinkOnly = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "shrink-only", .Help = "images already smaller than the target are left as they are"}};

// The free rotation's angle in degrees, a real number (parsed by hand).
constexpr TLxToolParameter kRotateAngle = {
    .Name = "Angle",
    .Kind = TLxParameterKind::Integer,
    .Min = -360,
    .Max = 360,
    .Option = {.Name = "angle",
               .ValueName = "DEG",
               .Help = "the angle in degrees {range}, e.g. 3.7 or -1.25; positive\n"
                       "turns the picture counter-clockwise",
               .Expected = "an angle in degrees {range}"}};

// The two ends of the Lighting tool's --levels, each of which may stand alone.
constexpr TLxToolParameter kMinimum = {
    .Min = LxLightingParameters[B3Diapason].Min,
    .Max = LxLightingParameters[B3Diapason].Max,
    .Option = {.Name = "minimum",
               .ValueName = "N",
               .Help = "the program's Minimum and Maximum: the ends of the\n"
                       "scale range, each {range} (--levels MIN,MAX gives both)",
               .Expected = "a level {range}"}};
// Shares kMinimum's range and message but has no help of its own. The --minimum row sets
// SharesHelpWithNext, so both options appear on one help line.
constexpr TLxToolParameter kMaximum = {
    .Min = kMinimum.Min,
    .Max = kMinimum.Max,
    .Option = {.Name = "maximum", .ValueName = "N", .Expected = kMinimum.Option.Expected}};

// Parsed by hand in its row. R and B are exclusive, so '0,0,100,50' keeps 100 columns and 50 rows.
constexpr TLxToolParameter kRect = {
    .Option = {.Name = "rect", .ValueName = "L,T,R,B", .Help = "the rectangle in pixels, L < R and T < B",
               .Expected = "a rectangle L,T,R,B with L < R and T < B"}};

// The caption's words; its --size is the text tool's font size.
constexpr TLxToolParameter kCaptionText = {
    .Option = {.Name = "text", .ValueName = "TEXT", .Help = "the caption (not empty)"}};
// Only an empty or blank family is refused while reading the line. Whether the font is installed
// is found out when the caption is prepared for the run.
constexpr TLxToolParameter kCaptionFont = {
    .Option = {.Name = "font",
               .ValueName = "FAMILY",
               .Help = "an installed font family (fc-list : family); default: the\n"
                       "tool's, the first of Times New Roman, Verdana, Arial, Courier\n"
                       "New, Liberation Serif, DejaVu Serif, DejaVu Sans installed",
               .Expected = "a font family"}};
constexpr TLxToolParameter kCaptionStyle = {
    .Option = {.Name = "style", .ValueName = "STYLE", .Help = "bold, italic, underline, strikeout, joined by commas",
               .Expected = "bold, italic, underline or strikeout (joined by commas)"}};
constexpr TLxToolParameter kCaptionColor = {
    .Option = {.Name = "color", .ValueName = "#RRGGBB", .Help = "the text's colour (default #000000, black)",
               .Expected = "a colour #RRGGBB"}};
// A corner this far outside any image places nothing.
constexpr TLxToolParameter kCaptionPosition = {
    .Min = -1000000,
    .Max = 1000000,
    .Option = {.Name = "position",
               .ValueName = "X,Y",
               .Help = "the caption's top-left corner in pixels; parts outside the\n"
                       "image are cut off",
               .Expected = "a point X,Y"}};
constexpr TLxToolParameter kCaptionGravity = {
    .Option = {.Name = "gravity",
               .ValueName = "G",
               .Help = "or its place: northwest (default), north, northeast, west,\n"
                       "center, east, southwest, south, southeast",
               .Expected = "one of northwest, north, northeast, west, center, east, southwest, south, southeast"}};

// The run's options, every command's.
constexpr TLxToolParameter kOutput = {
    .Option = {.Name = "output",
               .ValueName = "DIR",
               .Help = "folder for the results (created when missing); required\n"
                       "unless --in-place",
               .Expected = "a folder"}};
constexpr TLxToolParameter kInPlace = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "in-place",
               .Help = "replace every file by its result: it is written to a temporary\n"
                       "file beside the original and renamed over it, so an interrupted\n"
                       "run never loses a file"}};
constexpr TLxToolParameter kAcceptLoss = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "accept-loss",
               .Help = "replace a file in place even when the result cannot hold all\n"
                       "it has: results have 8 bits per sample in red, green and blue,\n"
                       "so 16-bit samples, transparency and the further pages of a\n"
                       "TIFF are lost. Without it such a file is left as it is and\n"
                       "reported; written elsewhere, it is written with a warning"}};
constexpr TLxToolParameter kOverwrite = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "overwrite",
               .Help = "replace files that already exist in the output folder (never\n"
                       "done without it)"}};
// The help and the message list one spelling per format, as LxFormatNames does for completions.
constexpr TLxToolParameter kFormat = {
    .Option = {.Name = "format",
               .ValueName = "FORMAT",
               .Help = "jpeg, tiff, png, bmp, lxi, heic, avif, jxl or webp (default: as the\n"
                       "input; camera RAW files are written as jpeg)",
               .Expected = "one of jpeg, tiff, png, bmp, lxi, heic, avif, jxl, webp"}};
// Besides a number in range, the row also takes the word keep, which it stores as -1.
constexpr TLxToolParameter kQuality = {
    .Min = 0,
    .Max = 100,
    .Default = {LxDefaultQuality},
    .Option = {.Name = "quality",
               .ValueName = "N",
               .Help = "JPEG quality {range}, or keep: the source's own (default {default},\n"
                       "keep with --in-place; LXI is written at 100); also the quality of\n"
                       "HEIC, AVIF, JPEG XL and WebP (default: each format's own, about\n"
                       "the look of JPEG 80)",
               .Expected = "a quality {range} or keep"}};
constexpr TLxToolParameter kLossless = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "lossless", .Help = "write WebP and JPEG XL losslessly (every pixel kept)"}};
constexpr TLxToolParameter kSuffix = {
    .Option = {.Name = "suffix", .ValueName = "TEXT", .Help = "added to every output name before the extension",
               .Expected = "a name part without '/'"}};
constexpr TLxToolParameter kNamePattern = {
    .Option = {.Name = "name",
               .ValueName = "PATTERN",
               .Help = "the output name: {stem} (the input's name without extension),\n"
                       "{ext} (the output's extension) and {name} (the input's name),\n"
                       "for example '{stem}_small.{ext}'",
               .Expected = "a name pattern without '/'"}};
constexpr TLxToolParameter kRecursive = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "recursive",
               .Help = "folders given as inputs are searched with their subfolders (the\n"
                       "results keep the subfolders under the output folder); without it\n"
                       "only the images directly in a folder are taken"}};
// Inputs from a list, for job runners that hand out lists rather than command lines.
constexpr TLxToolParameter kFilesFrom = {
    .Option = {.Name = "files-from",
               .ValueName = "FILE|-",
               .Help = "also the inputs listed in FILE (- standard input), one path a\n"
                       "line, relative to the current folder; blank lines are skipped",
               .Expected = "a file of paths or -"}};
// Also reachable as -0. CheckRun refuses it without any --files-from list.
constexpr TLxToolParameter kNul = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "null", .Help = "the --files-from lists are NUL-separated (find -print0)"}};
// Up to a million machines or array tasks.
constexpr TLxToolParameter kShard = {
    .Min = 1,
    .Max = 1000000,
    .Option = {.Name = "shard",
               .ValueName = "K/N",
               .Help = "only the K-th of N parts of the inputs, 1 <= K <= N. A file's\n"
                       "part follows from its path alone: FNV-1a 64 of the path as\n"
                       "given (with ./, doubled and trailing slashes and dir/.. cleaned\n"
                       "away) modulo N, so runs K = 1..N do every file once, in any\n"
                       "order, on any machine",
               .Expected = "a part K/N with 1 <= K <= N <= 1000000"}};
// CheckRun refuses it together with --in-place or --overwrite.
constexpr TLxToolParameter kSkipExisting = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "skip-existing",
               .Help = "pass over inputs whose result exists already, so that a run\n"
                       "that was broken off can be resumed (results are written under\n"
                       "a temporary name and renamed, so none is ever half written)"}};
constexpr TLxToolParameter kDryRun = {
    .Kind = TLxParameterKind::Boolean, .Option = {.Name = "dry-run", .Help = "list what would be written, write nothing"}};
constexpr TLxToolParameter kJson = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "json",
               .Help = "one line of JSON per file on standard output: file, result\n"
                       "(written, skipped or failed), error, warning, seconds, output"}};
// In a chain, a step counts as giving --jobs only when its value differs from the default.
constexpr TLxToolParameter kJobs = {
    .Min = 1,
    .Max = 1024,
    .Option = {.Name = "jobs",
               .ValueName = "N",
               .Help = "files corrected at the same time (default: one per processor,\n"
                       "fewer when the memory would not suffice)",
               .Expected = "a number of jobs {range}"}};
constexpr TLxToolParameter kStripMetadata = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "strip-metadata",
               .Help = "write no EXIF, XMP, IPTC or comments (camera, place, time);\n"
                       "the pixels, the resolution and a JPEG's colour profile stay,\n"
                       "and a JPEG that is only turned or converted keeps its data;\n"
                       "the orientation goes too (--auto-orient turns photos first)"}};
// Excludes --profile; the check is in CheckRun.
constexpr TLxToolParameter kToSrgb = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "to-srgb",
               .Help = "convert the colours from the image's profile into sRGB and\n"
                       "embed sRGB (with --strip-metadata, no profile); an image\n"
                       "without a profile, or with a damaged one, is taken as sRGB"}};
// CheckRun reads and validates the file once, before any image, and refuses files larger than 64
// MiB.
constexpr TLxToolParameter kProfile = {
    .Option = {.Name = "profile",
               .ValueName = "FILE.icc",
               .Help = "convert the colours from the image's profile into this RGB\n"
                       "ICC profile and embed it",
               .Expected = "an RGB ICC profile file"}};
// LxParseArguments turns this flag into an auto-orient step placed first in the chain.
constexpr TLxToolParameter kAutoOrient = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "auto-orient",
               .Help = "first turn every photo upright from its EXIF orientation (as\n"
                       "the auto-orient command, then the correction; the orientation\n"
                       "becomes 1)"}};
constexpr TLxToolParameter kQuiet = {
    .Kind = TLxParameterKind::Boolean,
    .Option = {.Name = "quiet",
               .Help = "print nothing but errors, and warnings of what a result\n"
                       "lacks of its source"}};
// Read before the options of a command: help anywhere on the line, the version first, --then
// between the steps of a chain.
constexpr TLxToolParameter kHelp = {
    .Kind = TLxParameterKind::Boolean, .Option = {.Name = "help", .Help = "explain the program, or with a command that command"}};
// Recognised only as the very first argument of the line.
constexpr TLxToolParameter kVersion = {.Kind = TLxParameterKind::Boolean, .Option = {.Name = "version", .Help = "print the version"}};
// Has no help of its own: OptionsHelp skips it, and LxOptionInfos supplies a line for it.
// ParseChain consumes every --then before any option row is looked up.
constexpr TLxToolParameter kThen = {.Kind = TLxParameterKind::Boolean, .Option = {.Name = "then"}};

// "--name" is that option.
bool IsOption(const QString& Arg, const TLxToolParameter& Option)
{
  // Only the exact word counts, so '--help=1' or '--helpx' is not this option.
  return Arg.startsWith(QLatin1String("--")) && QStringView(Arg).mid(2) == QLatin1String(Option.Option.Name);
}

// "--output" and "--output DIR", for messages.
QString N(const TLxToolParameter& Option)
{
  return QStringLiteral("--") + QLatin1String(Option.Option.Name);
}
QString S(const TLxToolParameter& Option)
{
  return LxParameterOptionSynopsis(Option);
}

// ---------------------------------------------------------------------------------------
// The option table

// One command's options while they are read.
struct TParse {
  explicit TParse(TLxBatchOptions& O) : Options(O) {}

  TLxBatchOptions& Options;
  int32_t Minimum = 0, Maximum = 0;  // --minimum and --maximum, 0 when not given
  // The option being read: its description, its name and its value as typed.
  const TLxToolParameter* Parameter = nullptr;
  // Set by ParseCommand before each Take. Name is the canonical option name, with aliases already
  // mapped; Value is the raw text, empty for flags.
  QString Name, Value;

  QString Bad(const QString& Expected) const
  {
    // Quotes the option as named and the value as typed, followed by what would have been
    // accepted.
    return QStringLiteral("--%1: '%2' is not %3").arg(Name, Value, Expected);
  }
  // Reads the parameter's own expected text, so Parameter must already be set.
  QString Bad() const { return Bad(LxParameterOptionExpected(*Parameter)); }
};

// Takes the option's value into the settings: "" when taken, else the message.
using TTake = QString (*)(TParse& P);

// The bits of TOptionRow::Flags. They steer the help layout and FindOption's fallback, never how a
// value is read.
enum : unsigned {
  // Listed before the tool's parameters, in the common options' column; otherwise among them,
  // in a column of their own.
  Leading = 1,
  // The help line also names the next row's option ("--minimum N, --maximum N").
  SharesHelpWithNext = 2,
  // Unknown to the other commands (the caption's words: its --size and --gravity mean other
  // things to other commands).
  OwnWords = 4,
};

// One row of the option table. Parameter refers to a static descriptor, so identity checks
// (ParseCommand's given list, LxOptionInfos' value lists) compare descriptor addresses, not names.
struct TOptionRow {
  TLxBatchCommand Command;            // None: an option of every command
  const TLxToolParameter& Parameter;  // name, value name, range, default, help and message
  TTake Take;                         // none: read before the command's options (help, version, then)
  unsigned Flags = 0;
  const char* Short = nullptr;        // "-o"
  const char* Help = nullptr;         // the help, when it is not the parameter's
};

// An integer within the parameter's range into a field.
template <int32_t TLxBatchOptions::*Field>
QString TakeInteger(TParse& P)
{
  TLxParameterValue v;
  // LxParseParameterOption applies the parameter's own kind and range, so every integer row
  // follows one rule. On failure the field keeps its earlier value.
  if (!LxParseParameterOption(*P.Parameter, P.Value, v)) return P.Bad();
  P.Options.*Field = v.Value;
  return {};
}

// A flag: on when given.
template <bool TLxBatchOptions::*Field>
QString TakeFlag(TParse& P)
{
  // Flags can only be switched on: giving one twice is harmless, and nothing turns it off again.
  P.Options.*Field = true;
  return {};
}

// A size "WxH" with both sides within the ranges of Width and Height.
QString TakeSize(TParse& P, const TLxToolParameter& Width, const TLxToolParameter& Height, int32_t& W, int32_t& H)
{
  // The separator 'x' matches either case and empty parts are kept. So '1600X1200' works, while
  // 'x1200' or '1600x' fails on the empty side.
  const QStringList wh = P.Value.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
  if (wh.size() != 2 || !ParseInt(wh[0], Width.Min, Width.Max, W) || !ParseInt(wh[1], Height.Min, Height.Max, H))
    return P.Bad(QStringLiteral("a size WxH with sides %1").arg(LxParameterRange(Width)));
  return {};
}

// One strength or three (red, green, blue) of an adjust type.
template <int Type>
QString TakeAdjustment(TParse& P)
{
  TLxBatchOptions& options = P.Options;
  const TLxToolParameter& p = *P.Parameter;
  // Adjust takes one kind only. A second kind fails, while the same kind given again replaces the
  // strengths; AdjustmentType below zero means no kind has been chosen yet.
  if (options.AdjustmentType >= 0 && options.AdjustmentType != Type)
    return QStringLiteral("%1 takes one of %2, %3, %4 or %5")
        .arg(LxCommandName(TLxBatchCommand::Adjust), N(LxAdjustmentOptions[0]), N(LxAdjustmentOptions[1]),
             N(LxAdjustmentOptions[2]), N(LxAdjustmentOptions[3]));
  const QStringList parts = P.Value.split(QLatin1Char(','));
  int32_t v[3] = {};
  // One part serves all three channels, so '10' gives 10, 10, 10 and '1,2,3' gives one value per
  // channel. Two parts, or four, fail.
  if (parts.size() != 1 && parts.size() != 3) return P.Bad();
  for (int c = 0; c < 3; ++c)
    if (!ParseInt(parts[parts.size() == 1 ? 0 : c], p.Min, p.Max, v[c])) return P.Bad();
  // The settings are stored only after all three values are read, so a failure leaves the options
  // as they were.
  options.AdjustmentType = Type;
  options.Red = v[0];
  options.Green = v[1];
  options.Blue = v[2];
  return {};
}

using O = TLxBatchOptions;
using C = TLxBatchCommand;

// Every option, in the order the help lists them.
const TOptionRow kOptions[] = {
    // lighten
    {C::Lighten, kMinimum, [](TParse& P) { return ParseInt(P.Value, kMinimum.Min, kMinimum.Max, P.Minimum) ? QString() : P.Bad(); },
     Leading | SharesHelpWithNext},
    {C::Lighten, kMaximum, [](TParse& P) { return ParseInt(P.Value, kMaximum.Min, kMaximum.Max, P.Maximum) ? QString() : P.Bad(); },
     Leading},
    {C::Lighten, LxLightingParameters[B3LightenTo], TakeInteger<&O::Target>},
    {C::Lighten, LxLightingParameters[B3Diapason],
     [](TParse& P) {
       // --levels reads both ends at once. --minimum and --maximum are merged with these levels
       // only after every option is read.
       TLxParameterValue v;
       if (!LxParseParameterOption(*P.Parameter, P.Value, v)) return P.Bad();
       P.Options.Levels = TLxDiapason{v.Value, v.Value2};
       return QString();
     }},
    // local-contrast
    {C::LocalContrast, LxLocalContrastParameters[B3LightenTo], TakeInteger<&O::Amount>},
    {C::LocalContrast, LxLocalContrastParameters[B3Volume], TakeInteger<&O::Volume>},
    // denoise
    {C::Denoise, LxBilateralSmoothingParameters[DenoiseMethod],
     [](TParse& P) {
       // Named, not numbered: the index of the name.
       const int method = IndexOfName(LxNoiseMethodNames, P.Value);
       if (method < 0) return P.Bad();
       // The method is stored as its index in LxNoiseMethodNames.
       P.Options.NoiseMethod = method;
       return QString();
     }},
    {C::Denoise, LxBilateralSmoothingParameters[DenoiseSigma], TakeInteger<&O::NoiseSigma>},
    // resize
    {C::Resize, kLongEdge, TakeInteger<&O::LongEdge>, Leading},
    {C::Resize, kPercent, TakeInteger<&O::Percent>, Leading},
    {C::Resize, kExact, TakeFlag<&O::Exact>, Leading},
    {C::Resize, kShrinkOnly, TakeFlag<&O::ShrinkOnly>, Leading},
    {C::Resize, LxResizeParameters[ResizeWidth], TakeInteger<&O::Width>},
    {C::Resize, LxResizeParameters[ResizeHeight], TakeInteger<&O::Height>},
    {C::Resize, kResizeSize,
     [](TParse& P) {
       // Fills the same fields as --width and --height. ParseCommand tells them apart by which
       // descriptor was given, not by the values.
       return TakeSize(P, LxResizeParameters[ResizeWidth], LxResizeParameters[ResizeHeight], P.Options.Width,
                       P.Options.Height);
     }},
    {C::Resize, LxResizeParameters[ResizeProportions], TakeFlag<&O::KeepProportions>},
    {C::Resize, kResizeDraft, TakeFlag<&O::Draft>},
    // adjust: the type options, one strength or three
    {C::Adjust, LxAdjustmentOptions[0], TakeAdjustment<0>},
    {C::Adjust, LxAdjustmentOptions[1], TakeAdjustment<1>},
    {C::Adjust, LxAdjustmentOptions[2], TakeAdjustment<2>},
    {C::Adjust, LxAdjustmentOptions[3], TakeAdjustment<3>},
    // rotate
    {C::Rotate, kRotateAngle,
     [](TParse& P) {
       bool ok = false;
       P.Options.Angle = P.Value.trimmed().toDouble(&ok);
       // Beyond a whole turn an angle means nothing more, and a huge one loses every digit
       // that would turn the picture.
       if (!ok || !std::isfinite(P.Options.Angle) || std::fabs(P.Options.Angle) > kRotateAngle.Max) return P.Bad();
       return QString();
     }},
    {C::Rotate, LxRotation3Parameters[Rotation3AutoCrop], TakeFlag<&O::AutoCrop>},
    // crop: a rectangle, the tool's ratio, or a size with its gravity
    {C::Crop, kRect,
     [](TParse& P) {
       std::vector<int32_t> list;
       // The strict L < R and T < B rule out empty or reversed rectangles; negative corners pass
       // here.
       if (!ParseList(P.Value, 4, list) || list[0] >= list[2] || list[1] >= list[3]) return P.Bad();
       P.Options.Rect = TRect(list[0], list[1], list[2], list[3]);
       return QString();
     },
     Leading},
    {C::Crop, LxCropParameters[CropRatio],
     [](TParse& P) {
       // On failure the message lists every preset name, built only at that moment.
       if (!ParseRatio(P.Value, P.Options.RatioWidth, P.Options.RatioHeight))
         return P.Bad(QStringLiteral("a sides ratio W:H with sides %1, or a preset: %2")
                          .arg(LxParameterRange(*P.Parameter), RatioPresetNames()));
       return QString();
     }},
    {C::Crop, LxCropParameters[CropSize],
     [](TParse& P) { return TakeSize(P, *P.Parameter, *P.Parameter, P.Options.CropWidth, P.Options.CropHeight); }},
    {C::Crop, LxCropParameters[CropGravity],
     [](TParse& P) {
       const int gravity = IndexOfName(LxCropGravityNames, P.Value);
       if (gravity < 0) return P.Bad(QStringLiteral("one of center, north, south, east, west"));
       // Stored as the index into LxCropGravityNames.
       P.Options.Gravity = gravity;
       return QString();
     }},
    // caption
    {C::Caption, kCaptionText,
     [](TParse& P) {
       // A backslash followed by n becomes a line break, so 'one\ntwo' gives two lines. A text of
       // only blanks and breaks is refused.
       P.Options.CaptionText = QString(P.Value).replace(QLatin1String("\\n"), QLatin1String("\n"));
       return P.Options.CaptionText.trimmed().isEmpty() ? QStringLiteral("--%1: the caption is empty").arg(P.Name) : QString();
     },
     Leading | OwnWords},
    {C::Caption, kCaptionFont,
     [](TParse& P) {
       // Blanks around the family are dropped, and an empty result is refused.
       P.Options.CaptionFont = P.Value.trimmed();
       return P.Options.CaptionFont.isEmpty() ? P.Bad() : QString();
     },
     Leading | OwnWords},
    {C::Caption, LxTextParameters[TextFontSizeIndex], TakeInteger<&O::CaptionSize>, Leading | OwnWords, nullptr,
     "font size in points {range} at 96 dpi (default {default})"},
    {C::Caption, kCaptionStyle,
     [](TParse& P) {
       int32_t style = 0;
       // Each comma-separated word sets its bit, so 'bold, Italic' gives 1 | 2 = 3. A repeated
       // word is harmless, an unknown or empty word fails the option, and a later --style replaces
       // the earlier set.
       for (const QString& part : P.Value.split(QLatin1Char(','))) {
         const int bit = IndexOfName(kCaptionStyles, part.trimmed().toLower());
         if (bit < 0) return P.Bad();
         style |= 1 << bit;
       }
       P.Options.CaptionStyle = style;
       return QString();
     },
     Leading | OwnWords},
    {C::Caption, kCaptionColor,
     [](TParse& P) { return LxParseCaptionColor(P.Value, P.Options.CaptionColor) ? QString() : P.Bad(); },
     Leading | OwnWords},
    {C::Caption, kCaptionPosition,
     [](TParse& P) {
       std::vector<int32_t> xy;
       const TLxToolParameter& p = kCaptionPosition;
       // Exactly two integers, each within plus or minus 1000000.
       if (!ParseList(P.Value, 2, xy) || xy[0] < p.Min || xy[0] > p.Max || xy[1] < p.Min || xy[1] > p.Max) return P.Bad();
       // A position overrides a gravity in the fields; ParseCommand still refuses the two on one
       // line.
       P.Options.CaptionAtPosition = true;
       P.Options.CaptionX = xy[0];
       P.Options.CaptionY = xy[1];
       return QString();
     },
     Leading | OwnWords},
    {C::Caption, kCaptionGravity,
     [](TParse& P) {
       const int gravity = IndexOfName(kCaptionGravities, P.Value.toLower());
       if (gravity < 0) return P.Bad();
       P.Options.CaptionGravity = TLxCaptionGravity(gravity);
       // Choosing a gravity turns placement by position off.
       P.Options.CaptionAtPosition = false;
       return QString();
     },
     Leading | OwnWords},
    // every command's
    {C::None, kOutput,
     [](TParse& P) {
       // Only an empty name is refused; whether the folder exists is not looked at here.
       if (P.Value.isEmpty()) return P.Bad();
       P.Options.OutputDir = P.Value;
       return QString();
     },
     0, "-o"},
    {C::None, kInPlace, TakeFlag<&O::InPlace>},
    {C::None, kAcceptLoss, TakeFlag<&O::AcceptLoss>},
    {C::None, kOverwrite, TakeFlag<&O::Overwrite>},
    {C::None, kLossless, TakeFlag<&O::Lossless>},
    {C::None, kSkipExisting, TakeFlag<&O::SkipExisting>},
    {C::None, kFormat,
     [](TParse& P) {
       P.Options.FormatIndex = FormatByName(P.Value);
       return P.Options.FormatIndex < 0 ? P.Bad() : QString();
     },
     0, "-f"},
    {C::None, kQuality,
     [](TParse& P) {
       // The word 'keep' (case-sensitive) stores -1, meaning the source's own quality.
       // QualityGiven records that the user chose, which CheckRun and ParseChain rely on.
       if (P.Value == QLatin1String("keep"))
         P.Options.Quality = -1;
       else if (!ParseInt(P.Value, kQuality.Min, kQuality.Max, P.Options.Quality))
         return P.Bad();
       P.Options.QualityGiven = true;
       return QString();
     },
     0, "-q"},
    {C::None, kSuffix,
     [](TParse& P) {
       // Neither '/' nor NUL may appear, so the suffix stays a part of one file name; an empty
       // suffix is accepted.
       if (P.Value.contains(QLatin1Char('/')) || P.Value.contains(QChar(0))) return P.Bad();
       P.Options.Suffix = P.Value;
       return QString();
     }},
    {C::None, kNamePattern,
     [](TParse& P) {
       // The same rule as the suffix, except that the pattern must not be empty.
       if (P.Value.isEmpty() || P.Value.contains(QLatin1Char('/')) || P.Value.contains(QChar(0))) return P.Bad();
       P.Options.NamePattern = P.Value;
       return QString();
     }},
    {C::None, kRecursive, TakeFlag<&O::Recursive>},
    {C::None, kFilesFrom,
     [](TParse& P) {
       // '-' names standard input. A second '-' is refused here within one step, and across steps
       // in ParseChain.
       if (P.Value.isEmpty() || P.Value.contains(QChar(0))) return P.Bad();
       if (P.Value == QLatin1String("-") && P.Options.FilesFrom.contains(P.Value))
         return QStringLiteral("--%1: standard input can be read only once").arg(P.Name);
       P.Options.FilesFrom << P.Value;
       return QString();
     }},
    {C::None, kNul, TakeFlag<&O::FilesFromNul>, 0, "-0"},
    {C::None, kShard,
     [](TParse& P) {
       // '2/5' gives ShardIndex 1 and ShardCount 5. K above N, zero or a missing slash fails the
       // option.
       const QStringList kn = P.Value.split(QLatin1Char('/'));
       int32_t k = 0, n = 0;
       if (kn.size() != 2 || !ParseInt(kn[0], kShard.Min, kShard.Max, k) || !ParseInt(kn[1], kShard.Min, kShard.Max, n) ||
           k > n)
         return P.Bad();
       P.Options.ShardIndex = k - 1;
       P.Options.ShardCount = n;
       return QString();
     }},
    {C::None, kDryRun, TakeFlag<&O::DryRun>},
    {C::None, kJson, TakeFlag<&O::Json>},
    {C::None, kJobs, TakeInteger<&O::Jobs>, 0, "-j"},
    {C::None, kStripMetadata, TakeFlag<&O::StripMetadata>},
    {C::None, kToSrgb, TakeFlag<&O::ToSrgb>},
    {C::None, kProfile,
     [](TParse& P) {
       // Only emptiness is checked here; CheckRun opens and validates the file once all steps are
       // read.
       if (P.Value.isEmpty()) return P.Bad();
       P.Options.ProfileFile = P.Value;
       return QString();
     }},
    {C::None, kAutoOrient, TakeFlag<&O::AutoOrient>},
    {C::None, kQuiet, TakeFlag<&O::Quiet>},
    {C::None, kHelp, nullptr},
    {C::None, kVersion, nullptr},
    {C::None, kThen, nullptr},
};

// Options named as the program's controls name them, beside the older names.
struct TAlias {
  TLxBatchCommand Command;
  const char* Alias;
  const TLxToolParameter& Parameter;
};
// An alias is replaced by the parameter's own name before lookup. So both spellings reach the same
// row and count as one given option.
const TAlias kAliases[] = {
    {TLxBatchCommand::LocalContrast, "contrast", LxLocalContrastParameters[B3LightenTo]},
    {TLxBatchCommand::LocalContrast, "radius", LxLocalContrastParameters[B3Volume]},
    {TLxBatchCommand::LocalContrast, "size", LxLocalContrastParameters[B3Volume]},
};

// The option of that name for the command: its own first (resize, crop and caption each have
// a --size), then every command's, then another command's, for the message that it is not
// this one's.
const TOptionRow* FindOption(const QString& name, TLxBatchCommand command)
{
  // For resize, '--size' returns resize's own row. For lighten, no common row has that name, so
  // resize's row is returned and the caller reports it as another command's option. Caption's rows
  // are OwnWords and never serve as this fallback.
  const TOptionRow* common = nullptr;
  const TOptionRow* other = nullptr;
  for (const TOptionRow& r : kOptions) {
    // Rows without Take are never found, so help, version and then are unknown as ordinary
    // options.
    if (!r.Take || name != QLatin1String(r.Parameter.Option.Name)) continue;
    if (r.Command == command) return &r;
    if (r.Command == TLxBatchCommand::None) {
      if (!common) common = &r;
    } else if (!other && !(r.Flags & OwnWords)) {
      other = &r;
    }
  }
  // A common option wins over another command's option of the same name.
  return common ? common : other;
}

// ---------------------------------------------------------------------------------------
// Help of the options

// The common options' column; a longer left side pushes its text further.
constexpr int kHelpColumn = 20;

QString Synopsis(const TOptionRow& row)
{
  const QString s = LxParameterOptionSynopsis(row.Parameter);
  // The short form comes first when there is one, as in '-o, ' followed by the long synopsis.
  return row.Short ? QString::fromLatin1(row.Short) + QStringLiteral(", ") + s : s;
}

// The help lines of the rows of a command (None: the common options) on one side of the
// tool's parameters; Column 0 fits them all.
QString OptionsHelp(TLxBatchCommand command, bool leading, int column)
{
  std::vector<const TOptionRow*> rows;
  for (const TOptionRow& r : kOptions)
    if (r.Command == command && (command == TLxBatchCommand::None || bool(r.Flags & Leading) == leading)) rows.push_back(&r);
  if (column == 0) {
    std::vector<const TLxToolParameter*> parameters;
    for (const TOptionRow* r : rows) parameters.push_back(&r->Parameter);
    // Column 0 asks for a column that fits every row's synopsis, as LxParameterOptionColumn
    // computes it.
    column = LxParameterOptionColumn(parameters);
  }
  QString text;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TOptionRow& r = *rows[i];
    const char* help = r.Help ? r.Help : r.Parameter.Option.Help;
    if (!help) continue;  // read before the options, or named with the row before
    QString synopsis = Synopsis(r);
    // For --minimum this gives one line naming both options with --minimum's help; the --maximum
    // row then has no help and is skipped.
    if ((r.Flags & SharesHelpWithNext) && i + 1 < rows.size()) synopsis += QStringLiteral(", ") + Synopsis(*rows[i + 1]);
    // Placeholders such as {range} and {default} in the help are filled in from the parameter.
    text += LxOptionHelpLine(synopsis, LxExpandOptionText(r.Parameter, help), column);
  }
  return text;
}

// The help of a command's own options: those that lead, then the tool's parameters.
QString CommandOptionsHelp(TLxBatchCommand command, bool ownOptionsApart)
{
  // Leading options use the fixed column shared with the common options; the tool's parameters get
  // their own computed column.
  QString text = OptionsHelp(command, true, kHelpColumn);
  // Resize and caption put a blank line between their own options and the tool's.
  if (!text.isEmpty() && ownOptionsApart) text += QLatin1Char('\n');
  const QString parameters = OptionsHelp(command, false, 0);
  // The trailing blank line separates these from the common options that LxHelpText adds.
  if (!parameters.isEmpty()) text += parameters + QLatin1Char('\n');
  return text;
}

TLxBatchCommand CommandByName(const QString& name)
{
  // An exact, case-sensitive match. Anything else gives None, the word 'help' included, which
  // ParseCommand handles itself.
  for (const TCommandRecord& r : kCommands)
    if (name == QLatin1String(r.Name)) return r.Command;
  return TLxBatchCommand::None;
}

const TCommandRecord* CommandRecord(TLxBatchCommand command)
{
  for (const TCommandRecord& r : kCommands)
    if (r.Command == command) return &r;
  return nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Command line

QString LxCommandName(TLxBatchCommand Command)
{
  // Empty for None. The completion data therefore gives common options an empty command name.
  for (const TCommandRecord& r : kCommands)
    if (r.Command == Command) return QString::fromLatin1(r.Name);
  return {};
}

QString LxHelpText(TLxBatchCommand Command)
{
  // None gives the general help with the list of commands. A command gives its usage and its own
  // options, followed by the same common options, optional lossless note and exit status.
  QString text;
  if (Command == TLxBatchCommand::None) {
    text += QStringLiteral(
        "Usage: halvora-cli COMMAND [OPTIONS] FILES...\n"
        "       halvora-cli COMMAND [OPTIONS] --then COMMAND [OPTIONS] ... FILES...\n\n"
        "Applies corrections of Halvora to many image files (JPEG, TIFF, PNG, BMP, LXI),\n"
        "computed at full size with the program's own engines. EXIF metadata and resolution\n"
        "travel with every image.\n\n"
        "Several corrections separated by --then form a chain: each file is read once, corrected\n"
        "by every step in the order given, exactly as the program's tools one after another,\n"
        "and written once. Options that are not a step's (--output, --format, --quality,\n"
        "--jobs and the like) may stand in any step. For example:\n"
        "  halvora-cli lighten --target 140 --then denoise --then resize --width 1600 \\\n"
        "              --keep-proportions --output out photos/*.jpg\n\n"
        "Commands:\n");
    for (const TCommandRecord& r : kCommands)
      text += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(r.Name), -17).arg(QString::fromLatin1(r.Summary));
    text += QStringLiteral("\n'halvora-cli COMMAND --help' explains a command and its options.\n\n");
  } else {
    text += QString::fromLatin1(CommandUsage(Command));
    const TCommandRecord* record = CommandRecord(Command);
    text += CommandOptionsHelp(Command, record && record->OwnOptionsApart);
  }
  text += QStringLiteral("Common options:\n") + OptionsHelp(TLxBatchCommand::None, false, kHelpColumn);
  text += QLatin1Char('\n');
  // Only the general help and the commands that turn or mirror the whole image carry the note.
  if (Command == TLxBatchCommand::None || Command == TLxBatchCommand::RotateLeft ||
      Command == TLxBatchCommand::RotateRight || Command == TLxBatchCommand::Mirror ||
      Command == TLxBatchCommand::AutoOrient ||
      Command == TLxBatchCommand::Flip)
    text += QString::fromLatin1(kLosslessNote);
  text += QString::fromLatin1(kExitStatus);
  // The vector path line appears in the general help only.
  if (Command == TLxBatchCommand::None)
    text += QStringLiteral("\nVector path: %1 (HALVORA_CPU=avx2 or portable narrows it; auto takes the widest\n"
                           "the processor has).\n")
                .arg(QString::fromLatin1(LxCpuPathName()));
  return text;
}

namespace {

// The options of a whole run (output, files and the like), checked once every step is read.
TLxParseResult CheckRun(TLxBatchOptions& Options, QString& Text)
{
  // Stores the message and yields Error, so each check is a single return.
  auto fail = [&Text](const QString& message) {
    Text = message;
    return TLxParseResult::Error;
  };
  // In place, every result keeps its input's name, folder and format, so the options that would
  // change these are refused.
  if (Options.InPlace) {
    if (!Options.OutputDir.isEmpty()) return fail(QStringLiteral("%1 and %2 exclude each other").arg(N(kInPlace), N(kOutput)));
    if (!Options.Suffix.isEmpty()) return fail(QStringLiteral("%1 needs %2 (%3 keeps the names)").arg(N(kSuffix), N(kOutput), N(kInPlace)));
    if (Options.FormatIndex >= 0) return fail(QStringLiteral("%1 needs %2 (%3 keeps each file's format)").arg(N(kFormat), N(kOutput), N(kInPlace)));
    if (!Options.NamePattern.isEmpty()) return fail(QStringLiteral("%1 needs %2 (%3 keeps the names)").arg(N(kNamePattern), N(kOutput), N(kInPlace)));
    // A file replaced in place keeps its quality unless asked otherwise.
    if (!Options.QualityGiven) Options.Quality = -1;
  } else if (Options.OutputDir.isEmpty()) {
    return fail(QStringLiteral("%1 is required unless %2").arg(S(kOutput), N(kInPlace)));
  }
  // --name builds the whole output name, so a separate suffix has no place beside it.
  if (!Options.NamePattern.isEmpty() && !Options.Suffix.isEmpty())
    return fail(QStringLiteral("%1 and %2 exclude each other (put the suffix into the pattern)").arg(N(kNamePattern), N(kSuffix)));
  // Skipping existing results contradicts replacing them. The message names --in-place when both
  // flags apply.
  if (Options.SkipExisting && (Options.InPlace || Options.Overwrite))
    return fail(QStringLiteral("%1 and %2 exclude each other").arg(N(kSkipExisting), N(Options.InPlace ? kInPlace : kOverwrite)));
  if (Options.FilesFromNul && Options.FilesFrom.isEmpty())
    return fail(QStringLiteral("-0 (%1) needs %2").arg(N(kNul), S(kFilesFrom)));
  if (Options.ToSrgb && !Options.ProfileFile.isEmpty())
    return fail(QStringLiteral("%1 and %2 exclude each other").arg(N(kToSrgb), N(kProfile)));
  if (!Options.ProfileFile.isEmpty()) {
    // Read once for the whole run; a profile that cannot be a target stops it before any file.
    QFile file(Options.ProfileFile);
    // Files over 64 << 20 = 67108864 bytes are refused before reading.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (int64_t(64) << 20))
      return fail(QStringLiteral("%1: cannot read %2").arg(N(kProfile), Options.ProfileFile));
    // The bytes stay in Options.Profile for the whole run.
    Options.Profile = file.readAll();
    // Only None lets the run go on; the other two results each stop it with their own message.
    switch (LxCheckIccProfile(Options.Profile)) {
      case TLxProfileProblem::None: break;
      case TLxProfileProblem::NotRgb:
        return fail(QStringLiteral("%1: %2 is not an RGB profile").arg(N(kProfile), Options.ProfileFile));
      case TLxProfileProblem::Damaged:
        return fail(QStringLiteral("%1: %2 is damaged or no ICC profile").arg(N(kProfile), Options.ProfileFile));
    }
    if (Options.Profile.isEmpty())
      return fail(QStringLiteral("%1: %2 is empty").arg(N(kProfile), Options.ProfileFile));
  }
  // Inputs may come only from --files-from lists, which are read later; here only their presence
  // counts.
  if (Options.Files.isEmpty() && Options.FilesFrom.isEmpty()) return fail(QStringLiteral("no files given"));
  return TLxParseResult::Run;
}

// One command with its options; a step of a chain leaves the run's checks to the chain.
TLxParseResult ParseCommand(const QStringList& Args, TLxBatchOptions& Options, QString& Text, bool Step)
{
  // Starts from defaults, so nothing from an earlier call or step carries over into this one.
  Options = TLxBatchOptions();
  auto fail = [&Text](const QString& message) {
    Text = message;
    return TLxParseResult::Error;
  };

  if (Args.isEmpty()) return fail(QStringLiteral("no command given"));
  const QString first = Args.first();
  // Looked up before the help scan, so 'lighten --help' explains lighten, and an unknown word
  // gives None and thus the general help.
  TLxBatchCommand command = CommandByName(first);
  // Help wins over everything else on the line, so a half-written command can still ask.
  for (const QString& a : Args) {
    // After '--', a word spelled --help is a file name and does not ask for help.
    if (a == QLatin1String("--")) break;
    // -h as most programs take it; the help lists only --help.
    if (IsOption(a, kHelp) || a == QLatin1String("-h")) {
      Text = LxHelpText(command);
      return TLxParseResult::Help;
    }
  }
  // Only the first word can ask for the version; anywhere later it is an unknown option.
  if (IsOption(first, kVersion)) {
    Text = QStringLiteral("halvora-cli " HALVORA_VERSION " (%1)\n").arg(QString::fromLatin1(LxCpuPathName()));
    return TLxParseResult::Version;
  }
  if (first == QLatin1String("help")) {
    // 'help COMMAND' explains that command and 'help' alone gives the general help; an unknown
    // command after it is an error.
    const TLxBatchCommand about = Args.size() > 1 ? CommandByName(Args[1]) : TLxBatchCommand::None;
    if (Args.size() > 1 && about == TLxBatchCommand::None)
      return fail(QStringLiteral("unknown command '%1'").arg(Args[1]));
    Text = LxHelpText(about);
    return TLxParseResult::Help;
  }
  if (command == TLxBatchCommand::None) {
    // An option before any command, as in '--output out lighten', is reported as misplaced rather
    // than unknown.
    if (first.startsWith(QLatin1Char('-')))
      return fail(QStringLiteral("the command comes first, before '%1'").arg(first));
    return fail(QStringLiteral("unknown command '%1'").arg(first));
  }
  Options.Command = command;
  const QString commandName = LxCommandName(command);

  // The descriptors of the options given, in order and with repeats; the checks after the loop
  // only ask which were present.
  std::vector<const TLxToolParameter*> given;
  const auto have = [&given](const TLxToolParameter& p) { return std::find(given.begin(), given.end(), &p) != given.end(); };
  TParse parse(Options);
  bool endOfOptions = false;
  for (int i = 1; i < Args.size(); ++i) {
    const QString arg = Args[i];
    // Any word not starting with '-', the word '-' itself and every word after '--' is an input,
    // wherever it stands among the options.
    if (endOfOptions || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
      Options.Files << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      endOfOptions = true;
      continue;
    }
    QString name;
    // Short forms match the whole word only. '-o' maps to output, while '-oout' or '-o=out' is an
    // unknown option.
    for (const TOptionRow& r : kOptions)
      if (r.Short && arg == QLatin1String(r.Short)) name = QString::fromLatin1(r.Parameter.Option.Name);
    if (name.isEmpty()) {
      if (!arg.startsWith(QLatin1String("--"))) return fail(QStringLiteral("unknown option '%1'").arg(arg));
      name = arg.mid(2);
    }
    QString value;
    bool inlineValue = false;
    // '--name=value' carries an inline value, so '--quality=keep' and '--quality keep' mean the
    // same.
    const int eq = name.indexOf(QLatin1Char('='));
    if (eq >= 0) {
      value = name.mid(eq + 1);
      name = name.left(eq);
      inlineValue = true;
    }

    // Aliases apply only to their own command, so --size keeps its meaning for resize, crop and
    // caption.
    for (const TAlias& a : kAliases)
      if (a.Command == command && name == QLatin1String(a.Alias)) name = QString::fromLatin1(a.Parameter.Option.Name);
    const TOptionRow* option = FindOption(name, command);
    if (!option) return fail(QStringLiteral("unknown option '--%1'").arg(name));
    // FindOption returns another command's row only so that this message can name it.
    if (option->Command != TLxBatchCommand::None && option->Command != command)
      return fail(QStringLiteral("--%1 is not an option of %2").arg(name, commandName));
    // Without a value name the option is a flag, which must not carry '=value'. Otherwise the
    // value is the next word even when it starts with '-', so '--angle -1.25' reads a negative
    // angle.
    if (!option->Parameter.Option.ValueName) {
      if (inlineValue) return fail(QStringLiteral("--%1 takes no value").arg(name));
    } else if (!inlineValue) {
      if (i + 1 >= Args.size()) return fail(QStringLiteral("--%1 needs a value").arg(name));
      value = Args[++i];
    }
    // Recorded before Take runs. A failing Take ends the parse, so the list is only read after
    // every option has succeeded.
    given.push_back(&option->Parameter);
    parse.Parameter = &option->Parameter;
    parse.Name = name;
    parse.Value = value;
    if (const QString message = option->Take(parse); !message.isEmpty()) return fail(message);
  }
  // Zero means the end was not given.
  const int32_t minimum = parse.Minimum, maximum = parse.Maximum;

  if (command == TLxBatchCommand::Resize) {
    const bool haveWidth = have(LxResizeParameters[ResizeWidth]), haveHeight = have(LxResizeParameters[ResizeHeight]);
    const bool haveSize = have(kResizeSize);
    // The sides or --size count as one way, and --long-edge and --percent each count when above
    // zero. So '--width 800 --height 600' is one way (a box), while '--width 800 --percent 50' is
    // two and fails.
    const int ways = ((haveSize || haveWidth || haveHeight) ? 1 : 0) + (Options.LongEdge > 0 ? 1 : 0) +
                     (Options.Percent > 0 ? 1 : 0);
    // Checked before the count, so --size together with --width gets its own message.
    if (haveSize && (haveWidth || haveHeight))
      return fail(QStringLiteral("%1 takes %2 or %3/%4, not both").arg(commandName, N(kResizeSize), N(LxResizeParameters[ResizeWidth]), N(LxResizeParameters[ResizeHeight])));
    if (ways > 1)
      return fail(QStringLiteral("%1 takes one of %2/%3/%4, %5 or %6")
                      .arg(commandName, N(LxResizeParameters[ResizeWidth]), N(LxResizeParameters[ResizeHeight]), N(kResizeSize), N(kLongEdge), N(kPercent)));
    if (ways == 0)
      return fail(QStringLiteral("%1 needs %2, %3, %4, %5 or %6")
                      .arg(commandName, S(LxResizeParameters[ResizeWidth]), S(LxResizeParameters[ResizeHeight]), S(kResizeSize), S(kLongEdge), S(kPercent)));
  }
  // With either end given, the missing end is taken from the current levels, and the pair is
  // checked by --levels' own rule. For example, '--minimum 5' alone forms '5,' followed by the
  // default maximum.
  if (minimum > 0 || maximum > 0) {
    // The two ends of --levels, each of which may stand alone.
    const TLxToolParameter& levels = LxLightingParameters[B3Diapason];
    // --levels and --minimum/--maximum set the same pair, so mixing them is refused.
    if (have(levels)) return fail(QStringLiteral("%1 takes %2 or %3/%4, not both").arg(commandName, N(levels), N(kMinimum), N(kMaximum)));
    TLxParameterValue v{};
    const QString pair = QStringLiteral("%1,%2").arg(minimum > 0 ? minimum : Options.Levels.Min).arg(maximum > 0 ? maximum : Options.Levels.Max);
    if (!LxParseParameterOption(levels, pair, v))
      return fail(QStringLiteral("%1/%2: %3 is not %4").arg(N(kMinimum), N(kMaximum), pair, LxParameterOptionExpected(levels)));
    Options.Levels = TLxDiapason{v.Value, v.Value2};
  }
  // Adjust needs one of its four kinds.
  if (command == TLxBatchCommand::Adjust && Options.AdjustmentType < 0)
    return fail(QStringLiteral("%1 needs %2, %3, %4 or %5").arg(commandName, S(LxAdjustmentOptions[0]), S(LxAdjustmentOptions[1]), S(LxAdjustmentOptions[2]), S(LxAdjustmentOptions[3])));
  // An explicit sigma is refused with an automatic method rather than ignored; only the manual
  // method takes it.
  if (command == TLxBatchCommand::Denoise && have(LxBilateralSmoothingParameters[DenoiseSigma]) &&
      Options.NoiseMethod != NoiseMethodManual)
    return fail(QStringLiteral("%1 needs %2 %3 (the other methods choose the sigma)")
                    .arg(N(LxBilateralSmoothingParameters[DenoiseSigma]), N(LxBilateralSmoothingParameters[DenoiseMethod]),
                         QLatin1String(LxNoiseMethodNames[NoiseMethodManual])));
  if (command == TLxBatchCommand::Caption) {
    if (Options.CaptionText.isEmpty()) return fail(QStringLiteral("%1 needs %2").arg(commandName, S(kCaptionText)));
    if (have(kCaptionPosition) && have(kCaptionGravity)) return fail(QStringLiteral("%1 takes %2 or %3, not both").arg(commandName, N(kCaptionPosition), N(kCaptionGravity)));
  }
  if (command == TLxBatchCommand::Crop) {
    // Exactly one of rect, ratio or size is allowed, and a gravity only places a size.
    const int ways = int(have(kRect)) + int(have(LxCropParameters[CropRatio])) + int(have(LxCropParameters[CropSize]));
    if (ways == 0) return fail(QStringLiteral("%1 needs %2, %3 or %4").arg(commandName, S(kRect), S(LxCropParameters[CropRatio]), S(LxCropParameters[CropSize])));
    if (ways > 1) return fail(QStringLiteral("%1 takes one of %2, %3 or %4").arg(commandName, N(kRect), N(LxCropParameters[CropRatio]), N(LxCropParameters[CropSize])));
    if (have(LxCropParameters[CropGravity]) && !have(LxCropParameters[CropSize]))
      return fail(QStringLiteral("%1 needs %2").arg(N(LxCropParameters[CropGravity]), S(LxCropParameters[CropSize])));
  }
  if (command == TLxBatchCommand::Rotate && !have(kRotateAngle))
    return fail(QStringLiteral("%1 needs %2").arg(commandName, S(kRotateAngle)));
  // A step's run-wide options are checked only after ParseChain has merged every step.
  return Step ? TLxParseResult::Run : CheckRun(Options, Text);
}

}  // namespace

namespace {

// Options becomes the run of Steps: the first step's settings (for whatever looks at one
// command) with the run's own options and files.
void MakeChain(TLxBatchOptions& Options, std::vector<TLxBatchOptions> Steps)
{
  // The first step's settings become the run's command settings. Every field below is then
  // overwritten with the merged run value, and Files and Subfolders come from Options too.
  TLxBatchOptions run = Steps.front();
  run.OutputDir = Options.OutputDir;
  run.InPlace = Options.InPlace;
  run.Overwrite = Options.Overwrite;
  run.AcceptLoss = Options.AcceptLoss;
  run.FormatIndex = Options.FormatIndex;
  run.Quality = Options.Quality;
  run.QualityGiven = Options.QualityGiven;
  run.Lossless = Options.Lossless;
  run.NamePattern = Options.NamePattern;
  run.Recursive = Options.Recursive;
  run.FilesFrom = Options.FilesFrom;
  run.FilesFromNul = Options.FilesFromNul;
  run.ShardIndex = Options.ShardIndex;
  run.ShardCount = Options.ShardCount;
  run.SkipExisting = Options.SkipExisting;
  run.DryRun = Options.DryRun;
  run.Json = Options.Json;
  run.Suffix = Options.Suffix;
  run.Jobs = Options.Jobs;
  run.Quiet = Options.Quiet;
  run.StripMetadata = Options.StripMetadata;
  run.AutoOrient = Options.AutoOrient;
  run.ToSrgb = Options.ToSrgb;
  run.ProfileFile = Options.ProfileFile;
  run.Files = Options.Files;
  run.Subfolders = Options.Subfolders;
  // The steps keep their own command settings; both callers clear their Files first.
  run.Steps = std::move(Steps);
  Options = std::move(run);
}

// The command line as given: one command, or the steps of a chain.
TLxParseResult ParseChain(const QStringList& Args, TLxBatchOptions& Options, QString& Text)
{
  // Steps are separated by --then (not after --, where every word is a file).
  std::vector<QStringList> segments(1);
  // For example, 'lighten --then denoise -o out a.jpg' yields the segments 'lighten' and 'denoise
  // -o out a.jpg'.
  bool endOfOptions = false;
  for (const QString& a : Args) {
    // The '--' itself still goes into the current segment, where ParseCommand reads it as the end
    // of options.
    if (a == QLatin1String("--")) endOfOptions = true;
    if (!endOfOptions && IsOption(a, kThen))
      segments.emplace_back();
    else
      segments.back() << a;
  }
  // Without --then the line is one command, checked as a whole run.
  if (segments.size() == 1) return ParseCommand(Args, Options, Text, false);

  Options = TLxBatchOptions();
  // The defaults show whether a step changed --jobs, which has no given-flag of its own.
  const TLxBatchOptions defaults;
  std::vector<TLxBatchOptions> steps;
  for (size_t k = 0; k < segments.size(); ++k) {
    const QStringList& segment = segments[k];
    // A segment after --then must start with a command word. 'lighten --then --help', or a
    // trailing --then, is refused here.
    if (k > 0 && (segment.isEmpty() || segment.first().startsWith(QLatin1Char('-')))) {
      Text = QStringLiteral("--%1 must be followed by a command").arg(QLatin1String(kThen.Option.Name));
      return TLxParseResult::Error;
    }
    TLxBatchOptions step;
    const TLxParseResult result = ParseCommand(segment, step, Text, true);
    // Help, version or an error in any step ends the chain. For the first step, its command is
    // copied into Options as well.
    if (result != TLxParseResult::Run) {
      if (k == 0) Options.Command = step.Command;
      return result;
    }
    // The run's options may stand in any step; a later one wins.
    if (!step.OutputDir.isEmpty()) Options.OutputDir = step.OutputDir;
    // Flags combine with OR: set in any step means set for the run.
    Options.InPlace = Options.InPlace || step.InPlace;
    Options.Overwrite = Options.Overwrite || step.Overwrite;
    Options.AcceptLoss = Options.AcceptLoss || step.AcceptLoss;
    Options.Lossless = Options.Lossless || step.Lossless;
    if (step.FormatIndex >= 0) Options.FormatIndex = step.FormatIndex;
    // Quality moves only when a step gave it, since -1 ('keep') is a real value.
    if (step.QualityGiven) {
      Options.Quality = step.Quality;
      Options.QualityGiven = true;
    }
    if (!step.NamePattern.isEmpty()) Options.NamePattern = step.NamePattern;
    Options.Recursive = Options.Recursive || step.Recursive;
    for (const QString& list : step.FilesFrom) {
      // Standard input can feed one list for the whole run, not one per step.
      if (list == QLatin1String("-") && Options.FilesFrom.contains(list)) {
        Text = QStringLiteral("--%1: standard input can be read only once").arg(QLatin1String(kFilesFrom.Option.Name));
        return TLxParseResult::Error;
      }
      Options.FilesFrom << list;
    }
    Options.FilesFromNul = Options.FilesFromNul || step.FilesFromNul;
    // A step that read --shard has a count of at least 1.
    if (step.ShardCount > 0) {
      Options.ShardIndex = step.ShardIndex;
      Options.ShardCount = step.ShardCount;
    }
    Options.SkipExisting = Options.SkipExisting || step.SkipExisting;
    Options.DryRun = Options.DryRun || step.DryRun;
    Options.Json = Options.Json || step.Json;
    if (!step.Suffix.isEmpty()) Options.Suffix = step.Suffix;
    if (step.Jobs != defaults.Jobs) Options.Jobs = step.Jobs;
    Options.Quiet = Options.Quiet || step.Quiet;
    Options.StripMetadata = Options.StripMetadata || step.StripMetadata;
    Options.AutoOrient = Options.AutoOrient || step.AutoOrient;
    Options.ToSrgb = Options.ToSrgb || step.ToSrgb;
    if (!step.ProfileFile.isEmpty()) Options.ProfileFile = step.ProfileFile;
    // The inputs of every step are gathered in the order they were given.
    Options.Files << step.Files;
    steps.push_back(std::move(step));
  }
  // The steps keep no files of their own; the run holds them all.
  for (TLxBatchOptions& step : steps) step.Files.clear();
  MakeChain(Options, std::move(steps));
  // The run-wide checks, reading the profile included, run once on the merged options.
  return CheckRun(Options, Text);
}

}  // namespace

TLxParseResult LxParseArguments(const QStringList& Args, TLxBatchOptions& Options, QString& Text)
{
  // For example, 'lighten --auto-orient -o out a.jpg' becomes the chain auto-orient, lighten. A
  // chain already starting with auto-orient keeps its single auto-orient step.
  const TLxParseResult result = ParseChain(Args, Options, Text);
  // Help, version, errors and runs without --auto-orient pass through unchanged.
  if (result != TLxParseResult::Run || !Options.AutoOrient) return result;
  // --auto-orient: a chain whose first step is auto-orient (once, should it be there already).
  std::vector<TLxBatchOptions> steps = std::move(Options.Steps);
  if (steps.empty()) {
    // A single command becomes the chain's one step, without inputs, since the run holds them.
    TLxBatchOptions single = Options;
    single.Files.clear();
    single.Subfolders.clear();
    steps.push_back(std::move(single));
  }
  // If auto-orient is already first, nothing is inserted, so it never runs twice.
  if (steps.front().Command != TLxBatchCommand::AutoOrient) {
    TLxBatchOptions orient;
    // The inserted step carries only its command; every other setting keeps its default.
    orient.Command = TLxBatchCommand::AutoOrient;
    steps.insert(steps.begin(), std::move(orient));
  }
  if (steps.size() == 1) return result;  // auto-orient --auto-orient
  // MakeChain takes the run options from Options, which already hold the merged ones. The first
  // step, now auto-orient, becomes the run's command.
  MakeChain(Options, std::move(steps));
  return result;
}

bool LxNeedsGuiApplication(const QStringList& Args)
{
  // True only for a line that parses as a run with a caption step anywhere. The whole parse runs,
  // --profile reading included, so help, version or any error answers false.
  TLxBatchOptions options;
  QString text;
  if (LxParseArguments(Args, options, text) != TLxParseResult::Run) return false;
  // A single caption command has no steps, so it is checked on its own first.
  if (options.Command == TLxBatchCommand::Caption) return true;
  return std::any_of(options.Steps.begin(), options.Steps.end(),
                     [](const TLxBatchOptions& step) { return step.Command == TLxBatchCommand::Caption; });
}

// ---------------------------------------------------------------------------------------
// The option table for shells and manuals

std::vector<std::pair<QString, QString>> LxCommandSummaries()
{
  std::vector<std::pair<QString, QString>> result;
  // In table order, for shell completions and manuals.
  for (const TCommandRecord& r : kCommands) result.emplace_back(QString::fromLatin1(r.Name), QString::fromLatin1(r.Summary));
  return result;
}

QStringList LxFormatNames()
{
  // Keeps each format's first spelling only: nine names for the table's twelve entries.
  QStringList names;
  std::vector<int> seen;
  for (const TFormatName& f : kFormatNames) {
    if (std::find(seen.begin(), seen.end(), f.Format) != seen.end()) continue;
    seen.push_back(f.Format);
    names << QString::fromLatin1(f.Name);
  }
  return names;
}

std::vector<TLxOptionInfo> LxOptionInfos()
{
  // Turns a static name table into a list of words for completion values.
  const auto words = [](const auto& names) {
    QStringList list;
    for (const char* n : names) list << QString::fromLatin1(n);
    return list;
  };
  std::vector<TLxOptionInfo> result;
  // Common options get an empty command name. The help is expanded and collapsed onto one line by
  // simplified().
  const auto add = [&](TLxBatchCommand command, const TLxToolParameter& p, const char* shortName, const char* help) {
    TLxOptionInfo info;
    info.Command = LxCommandName(command);
    info.Name = QStringLiteral("--") + QLatin1String(p.Option.Name);
    if (shortName) info.Short = QString::fromLatin1(shortName);
    if (p.Option.ValueName) info.ValueName = QString::fromLatin1(p.Option.ValueName);
    if (help) info.Help = LxExpandOptionText(p, help).simplified();
    // Fixed value sets are attached by descriptor address, the same identity the rows hold.
    if (&p == &kFormat)
      info.Values = LxFormatNames();
    else if (&p == &kQuality)
      info.Values = {QStringLiteral("keep")};
    else if (&p == &LxBilateralSmoothingParameters[DenoiseMethod])
      info.Values = words(LxNoiseMethodNames);
    else if (&p == &LxCropParameters[CropGravity])
      info.Values = words(LxCropGravityNames);
    else if (&p == &kCaptionGravity)
      info.Values = words(kCaptionGravities);
    else if (&p == &kCaptionStyle)
      info.Values = words(kCaptionStyles);
    result.push_back(std::move(info));
  };
  // Every row is added, those without Take included, so help, version and then are offered too.
  for (const TOptionRow& r : kOptions) add(r.Command, r.Parameter, r.Short, r.Help ? r.Help : r.Parameter.Option.Help);
  for (TLxOptionInfo& o : result)
    if (o.Name == N(kThen)) o.Help = QStringLiteral("begins the next step of a chain: a command and its options");
  for (const TAlias& a : kAliases) {
    // An alias entry is first built from its parameter. Its help then names the parameter's own
    // option, and its name becomes the alias.
    add(a.Command, a.Parameter, nullptr, nullptr);
    result.back().Help = QStringLiteral("the same as ") + result.back().Name;
    result.back().Name = QStringLiteral("--") + QLatin1String(a.Alias);
  }
  return result;
}
