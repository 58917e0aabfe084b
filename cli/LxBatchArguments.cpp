#include "cli/LxBatchArguments.h"

#include "cli/LxBatchImage.h"
#include "kernels/LxCropCompute.h"
#include "tools/geometry/LxCropParameters.h"
#include "tools/geometry/LxResizeParameters.h"
#include "tools/geometry/LxTextRender.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <iterator>
#include <vector>

#ifndef HALVORA_VERSION
#define HALVORA_VERSION "2.4.2"
#endif

namespace {

// ---------------------------------------------------------------------------------------
// Commands and help

struct TCommandRecord {
  TLxBatchCommand Command;
  const char* Name;
  const char* Summary;
};
constexpr TCommandRecord kCommands[] = {
    {TLxBatchCommand::Lighten, "lighten", "brighten dark regions (Lighting)"},
    {TLxBatchCommand::LocalContrast, "local-contrast", "stretch every colour around its local mean"},
    {TLxBatchCommand::Denoise, "denoise", "reduce noise, keeping edges (Noise reduction)"},
    {TLxBatchCommand::Resize, "resize", "scale to a new width and height"},
    {TLxBatchCommand::RotateLeft, "rotate-left", "a quarter turn counter-clockwise"},
    {TLxBatchCommand::RotateRight, "rotate-right", "a quarter turn clockwise"},
    {TLxBatchCommand::Mirror, "mirror", "exchange left and right"},
    {TLxBatchCommand::Flip, "flip", "exchange top and bottom"},
    {TLxBatchCommand::Crop, "crop", "keep a rectangle of the image"},
    {TLxBatchCommand::Adjust, "adjust", "brightness, contrast, gamma or saturation per colour channel"},
    {TLxBatchCommand::Convert, "convert", "write in another format (a JPEG kept as JPEG keeps its data)"},
    {TLxBatchCommand::Rotate, "rotate", "straighten: a free rotation by an angle in degrees"},
    {TLxBatchCommand::AutoOrient, "auto-orient", "turn photos upright from their EXIF orientation"},
    {TLxBatchCommand::Caption, "caption", "draw a line of text into the image (Text)"},
};

const char* const kCommonOptions =
    "Common options:\n"
    "  -o, --output DIR  folder for the results (created when missing); required\n"
    "                    unless --in-place\n"
    "  --in-place        replace every file by its result: it is written to a temporary\n"
    "                    file beside the original and renamed over it, so an interrupted\n"
    "                    run never loses a file\n"
    "  --accept-loss     replace a file in place even when the result cannot hold all\n"
    "                    it has: results have 8 bits per sample in red, green and blue,\n"
    "                    so 16-bit samples, transparency and the further pages of a\n"
    "                    TIFF are lost. Without it such a file is left as it is and\n"
    "                    reported; written elsewhere, it is written with a warning\n"
    "  --overwrite       replace files that already exist in the output folder (never\n"
    "                    done without it)\n"
    "  -f, --format FORMAT  jpeg, tiff, png, bmp or lxi (default: as the input)\n"
    "  -q, --quality N   JPEG quality 0..100, or keep: the source's own (default 80,\n"
    "                    keep with --in-place; LXI is written at 100)\n"
    "  --suffix TEXT     added to every output name before the extension\n"
    "  --name PATTERN    the output name: {stem} (the input's name without extension),\n"
    "                    {ext} (the output's extension) and {name} (the input's name),\n"
    "                    for example '{stem}_small.{ext}'\n"
    "  --recursive       folders given as inputs are searched with their subfolders (the\n"
    "                    results keep the subfolders under the output folder); without it\n"
    "                    only the images directly in a folder are taken\n"
    "  --dry-run         list what would be written, write nothing\n"
    "  --json            one line of JSON per file on standard output: file, result\n"
    "                    (written or failed), error, warning, seconds, output\n"
    "  -j, --jobs N      files corrected at the same time (default: one per processor,\n"
    "                    fewer when the memory would not suffice)\n"
    "  --strip-metadata  write no EXIF, XMP, IPTC or comments (camera, place, time);\n"
    "                    the pixels, the resolution and a JPEG's colour profile stay,\n"
    "                    and a JPEG that is only turned or converted keeps its data;\n"
    "                    the orientation goes too (--auto-orient turns photos first)\n"
    "  --auto-orient     first turn every photo upright from its EXIF orientation (as\n"
    "                    the auto-orient command, then the correction; the orientation\n"
    "                    becomes 1)\n"
    "  --quiet           print nothing but errors, and warnings of what a result\n"
    "                    lacks of its source\n"
    "  --help            explain the program, or with a command that command\n"
    "  --version         print the version\n";

const char* const kExitStatus =
    "Progress goes to standard error: a bar on a terminal, otherwise one line per file,\n"
    "and a summary at the end.\n"
    "Exit status: 0 when every file was written, 1 when any file failed (the others are\n"
    "still written), 2 for wrong arguments, 130 when interrupted.\n";

const char* CommandUsage(TLxBatchCommand c)
{
  switch (c) {
    case TLxBatchCommand::Lighten:
      return "Usage: halvora-cli lighten [--target N] [--minimum N] [--maximum N] [OPTIONS] FILES...\n\n"
             "Brightens the dark regions of every photograph: each pixel whose local mean\n"
             "brightness, combined over several scales, lies below the target is multiplied\n"
             "by the target divided by that mean. Hue is kept; bright regions stay as they are.\n\n"
             "  --minimum N, --maximum N  the program's Minimum and Maximum: the ends of the\n"
             "                    scale range, each 1..7 (--levels MIN,MAX gives both)\n";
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
             "its proportions, unless --exact.\n\n"
             "  --long-edge N     the longer side becomes N pixels\n"
             "  --percent P       both sides scaled to P per cent (1..10000)\n"
             "  --exact           both sides exactly as given, distorting if need be\n"
             "  --shrink-only     images already smaller than the target are left as they are\n\n";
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
             "on the JPEG block grid (multiples of 8 or 16).\n\n"
             "  --rect L,T,R,B    the rectangle in pixels, L < R and T < B\n";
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
             "TEXT starts a new line. A caption larger than an image fails that file.\n\n"
             "  --text TEXT       the caption (not empty)\n"
             "  --font FAMILY     an installed font family (fc-list : family); default: the\n"
             "                    tool's, the first of Times New Roman, Verdana, Arial, Courier\n"
             "                    New, Liberation Serif, DejaVu Serif, DejaVu Sans installed\n"
             "  --size PT         font size in points 8..400 at 96 dpi (default 32)\n"
             "  --style STYLE     bold, italic, underline, strikeout, joined by commas\n"
             "  --color #RRGGBB   the text's colour (default #000000, black)\n"
             "  --position X,Y    the caption's top-left corner in pixels; parts outside the\n"
             "                    image are cut off\n"
             "  --gravity G       or its place: northwest (default), north, northeast, west,\n"
             "                    center, east, southwest, south, southeast\n\n";
    default:
      return "";
  }
}

const char* const kLosslessNote =
    "JPEG files are turned, mirrored and flipped without recompression when their size\n"
    "fits the JPEG block grid; otherwise they are encoded again.\n\n";

// ---------------------------------------------------------------------------------------
// Options that set a tool parameter, described by the tools' tables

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

// The free rotation's angle in degrees, a real number (parsed by hand).
constexpr double kMaxAngle = 360.0;
constexpr TLxToolParameter kRotateAngle = {
    .Name = "Angle",
    .Kind = TLxParameterKind::Integer,
    .Option = {.Name = "angle",
               .ValueName = "DEG",
               .Help = "the angle in degrees -360..360, e.g. 3.7 or -1.25; positive\n"
                       "turns the picture counter-clockwise"}};

struct TParameterOption {
  TLxBatchCommand Command;
  const TLxToolParameter& Parameter;
  // Null for --size, which sets two fields.
  void (*Store)(TLxBatchOptions& Options, const TLxParameterValue& Value);
};
// In the order the help lists them.
const TParameterOption kParameterOptions[] = {
    {TLxBatchCommand::Lighten, LxLightingParameters[B3LightenTo],
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.Target = V.Value; }},
    {TLxBatchCommand::Lighten, LxLightingParameters[B3Diapason],
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.Levels = TLxDiapason{V.Value, V.Value2}; }},
    {TLxBatchCommand::LocalContrast, LxLocalContrastParameters[B3LightenTo],
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.Amount = V.Value; }},
    {TLxBatchCommand::LocalContrast, LxLocalContrastParameters[B3Volume],
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.Volume = V.Value; }},
    {TLxBatchCommand::Denoise, LxBilateralSmoothingParameters[DenoiseMethod],
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.NoiseMethod = V.Value; }},
    {TLxBatchCommand::Denoise, LxBilateralSmoothingParameters[DenoiseSigma],
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.NoiseSigma = V.Value; }},
    {TLxBatchCommand::Resize, LxResizeParameters[ResizeWidth],
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.Width = V.Value; }},
    {TLxBatchCommand::Resize, LxResizeParameters[ResizeHeight],
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.Height = V.Value; }},
    {TLxBatchCommand::Resize, kResizeSize, nullptr},
    {TLxBatchCommand::Resize, LxResizeParameters[ResizeProportions],
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.KeepProportions = V.Value != 0; }},
    {TLxBatchCommand::Resize, kResizeDraft,
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.Draft = V.Value != 0; }},
    // The type options of adjust, parsed by hand (one strength or three).
    {TLxBatchCommand::Adjust, LxAdjustmentOptions[0], nullptr},
    {TLxBatchCommand::Adjust, LxAdjustmentOptions[1], nullptr},
    {TLxBatchCommand::Adjust, LxAdjustmentOptions[2], nullptr},
    {TLxBatchCommand::Adjust, LxAdjustmentOptions[3], nullptr},
    {TLxBatchCommand::Rotate, kRotateAngle, nullptr},
    {TLxBatchCommand::Rotate, LxRotation3Parameters[Rotation3AutoCrop],
     [](TLxBatchOptions& O, const TLxParameterValue& V) { O.AutoCrop = V.Value != 0; }},
    // The crop tool's ratio, and a size with its gravity; parsed by hand.
    {TLxBatchCommand::Crop, LxCropParameters[CropRatio], nullptr},
    {TLxBatchCommand::Crop, LxCropParameters[CropSize], nullptr},
    {TLxBatchCommand::Crop, LxCropParameters[CropGravity], nullptr},
};

// The index of an adjust type option in LxAdjustmentOptions; -1 for any other parameter.
int AdjustmentOptionType(const TLxToolParameter& Parameter)
{
  for (int i = 0; i < kLxAdjustmentTypeCount; ++i)
    if (&Parameter == &LxAdjustmentOptions[i]) return i;
  return -1;
}

bool ParseInt(const QString& text, int32_t min, int32_t max, int32_t& value);

// The command's own option of that name first (resize and crop both have --size), else any.
const TParameterOption* ParameterOption(const QString& name, TLxBatchCommand command)
{
  const TParameterOption* any = nullptr;
  for (const TParameterOption& o : kParameterOptions)
    if (name == QLatin1String(o.Parameter.Option.Name)) {
      if (o.Command == command) return &o;
      if (!any) any = &o;
    }
  return any;
}

// "W:H" with both sides 1..65535, or the name of one of the crop tool's presets ("16x9").
bool ParseRatio(const QString& text, int32_t& width, int32_t& height)
{
  const QStringList wh = text.split(QLatin1Char(':'));
  if (wh.size() == 2) {
    const TLxToolParameter& p = LxCropParameters[CropRatio];
    int32_t w = 0, h = 0;
    if (!ParseInt(wh[0], p.Min, p.Max, w) || !ParseInt(wh[1], p.Min, p.Max, h)) return false;
    const int32_t g = LxGcd(w, h);
    width = w / g;
    height = h / g;
    return true;
  }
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
    if (!names.contains(name)) names << name;
  };
  std::for_each(std::begin(LxCropPhotoFormats), std::end(LxCropPhotoFormats), add);
  std::for_each(std::begin(LxCropScreenFormats), std::end(LxCropScreenFormats), add);
  return names.join(QStringLiteral(", "));
}

// Options named as the program's controls name them, beside the older names.
struct TAlias {
  TLxBatchCommand Command;
  const char* Alias;
  const char* Name;
};
constexpr TAlias kAliases[] = {
    {TLxBatchCommand::LocalContrast, "contrast", "amount"},
    {TLxBatchCommand::LocalContrast, "radius", "volume"},
    {TLxBatchCommand::LocalContrast, "size", "volume"},
};

// Short forms of the common options.
constexpr const char* kShortOptions[][2] = {{"-o", "--output"}, {"-q", "--quality"}, {"-j", "--jobs"}, {"-f", "--format"}};

// The help lines of a command's parameter options, aligned in one column.
QString ParameterOptionsHelp(TLxBatchCommand command)
{
  std::vector<const TLxToolParameter*> parameters;
  for (const TParameterOption& o : kParameterOptions)
    if (o.Command == command) parameters.push_back(&o.Parameter);
  if (parameters.empty()) return {};
  const int column = LxParameterOptionColumn(parameters);
  QString text;
  for (const TLxToolParameter* p : parameters) text += LxParameterOptionHelp(*p, column);
  return text + QLatin1Char('\n');
}

TLxBatchCommand CommandByName(const QString& name)
{
  for (const TCommandRecord& r : kCommands)
    if (name == QLatin1String(r.Name)) return r.Command;
  return TLxBatchCommand::None;
}

// ---------------------------------------------------------------------------------------
// Argument values

bool ParseInt(const QString& text, int32_t min, int32_t max, int32_t& value)
{
  bool ok = false;
  const int v = text.trimmed().toInt(&ok, 10);
  if (!ok || v < min || v > max) return false;
  value = v;
  return true;
}

// Comma-separated integers, exactly Count of them.
bool ParseList(const QString& text, int count, std::vector<int32_t>& values)
{
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != count) return false;
  values.clear();
  for (const QString& p : parts) {
    int32_t v = 0;
    if (!ParseInt(p, INT32_MIN, INT32_MAX, v)) return false;
    values.push_back(v);
  }
  return true;
}

int FormatByName(const QString& name)
{
  const QString n = name.toLower();
  if (n == QLatin1String("jpeg") || n == QLatin1String("jpg")) return LxFormatJpeg;
  if (n == QLatin1String("tiff") || n == QLatin1String("tif")) return LxFormatTiff;
  if (n == QLatin1String("png")) return LxFormatPng;
  if (n == QLatin1String("bmp")) return LxFormatBmp;
  if (n == QLatin1String("lxi")) return LxFormatLxi;
  return -1;
}

// One caption option's value into Options; false when it is not valid.
bool ParseCaptionOption(const QString& name, const QString& value, TLxBatchOptions& Options)
{
  if (name == QLatin1String("text")) {
    Options.CaptionText = QString(value).replace(QLatin1String("\\n"), QLatin1String("\n"));
    return !Options.CaptionText.trimmed().isEmpty();
  }
  if (name == QLatin1String("font")) {
    Options.CaptionFont = value.trimmed();
    return !Options.CaptionFont.isEmpty();
  }
  if (name == QLatin1String("size")) {
    TLxParameterValue v;
    if (!LxParseParameterOption(LxTextParameters[TextFontSizeIndex], value, v)) return false;
    Options.CaptionSize = v.Value;
    return true;
  }
  if (name == QLatin1String("style")) {
    static const char* const kStyles[] = {"bold", "italic", "underline", "strikeout"};
    int32_t style = 0;
    for (const QString& part : value.split(QLatin1Char(','))) {
      const auto* const it = std::find_if(std::begin(kStyles), std::end(kStyles),
                                          [&part](const char* s) { return part.trimmed().toLower() == QLatin1String(s); });
      if (it == std::end(kStyles)) return false;
      style |= 1 << int(it - std::begin(kStyles));
    }
    Options.CaptionStyle = style;
    return true;
  }
  if (name == QLatin1String("color")) return LxParseCaptionColor(value, Options.CaptionColor);
  if (name == QLatin1String("position")) {
    std::vector<int32_t> xy;
    if (!ParseList(value, 2, xy) || std::abs(int64_t(xy[0])) > 1000000 || std::abs(int64_t(xy[1])) > 1000000)
      return false;
    Options.CaptionAtPosition = true;
    Options.CaptionX = xy[0];
    Options.CaptionY = xy[1];
    return true;
  }
  static const char* const kGravities[] = {"northwest", "north", "northeast", "west", "center",
                                           "east", "southwest", "south", "southeast"};
  const auto* const it = std::find_if(std::begin(kGravities), std::end(kGravities),
                                      [&value](const char* g) { return value.toLower() == QLatin1String(g); });
  if (it == std::end(kGravities)) return false;
  Options.CaptionGravity = TLxCaptionGravity(it - std::begin(kGravities));
  Options.CaptionAtPosition = false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Command line

QString LxCommandName(TLxBatchCommand Command)
{
  for (const TCommandRecord& r : kCommands)
    if (r.Command == Command) return QString::fromLatin1(r.Name);
  return {};
}

QString LxHelpText(TLxBatchCommand Command)
{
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
    text += ParameterOptionsHelp(Command);
  }
  text += QString::fromLatin1(kCommonOptions);
  text += QLatin1Char('\n');
  if (Command == TLxBatchCommand::None || Command == TLxBatchCommand::RotateLeft ||
      Command == TLxBatchCommand::RotateRight || Command == TLxBatchCommand::Mirror ||
      Command == TLxBatchCommand::AutoOrient ||
      Command == TLxBatchCommand::Flip)
    text += QString::fromLatin1(kLosslessNote);
  text += QString::fromLatin1(kExitStatus);
  return text;
}

namespace {

// The options of a whole run (output, files and the like), checked once every step is read.
TLxParseResult CheckRun(TLxBatchOptions& Options, QString& Text)
{
  auto fail = [&Text](const QString& message) {
    Text = message;
    return TLxParseResult::Error;
  };
  if (Options.InPlace) {
    if (!Options.OutputDir.isEmpty()) return fail(QStringLiteral("--in-place and --output exclude each other"));
    if (!Options.Suffix.isEmpty()) return fail(QStringLiteral("--suffix needs --output (--in-place keeps the names)"));
    if (Options.FormatIndex >= 0) return fail(QStringLiteral("--format needs --output (--in-place keeps each file's format)"));
    if (!Options.NamePattern.isEmpty()) return fail(QStringLiteral("--name needs --output (--in-place keeps the names)"));
    // A file replaced in place keeps its quality unless asked otherwise.
    if (!Options.QualityGiven) Options.Quality = -1;
  } else if (Options.OutputDir.isEmpty()) {
    return fail(QStringLiteral("--output DIR is required unless --in-place"));
  }
  if (!Options.NamePattern.isEmpty() && !Options.Suffix.isEmpty())
    return fail(QStringLiteral("--name and --suffix exclude each other (put the suffix into the pattern)"));
  if (Options.Files.isEmpty()) return fail(QStringLiteral("no files given"));
  return TLxParseResult::Run;
}

// One command with its options; a step of a chain leaves the run's checks to the chain.
TLxParseResult ParseCommand(const QStringList& Args, TLxBatchOptions& Options, QString& Text, bool Step)
{
  Options = TLxBatchOptions();
  auto fail = [&Text](const QString& message) {
    Text = message;
    return TLxParseResult::Error;
  };

  if (Args.isEmpty()) return fail(QStringLiteral("no command given"));
  const QString first = Args.first();
  TLxBatchCommand command = CommandByName(first);
  // Help wins over everything else on the line, so a half-written command can still ask.
  for (const QString& a : Args) {
    if (a == QLatin1String("--")) break;
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      Text = LxHelpText(command);
      return TLxParseResult::Help;
    }
  }
  if (first == QLatin1String("--version")) {
    Text = QStringLiteral("halvora-cli " HALVORA_VERSION "\n");
    return TLxParseResult::Version;
  }
  if (first == QLatin1String("help")) {
    const TLxBatchCommand about = Args.size() > 1 ? CommandByName(Args[1]) : TLxBatchCommand::None;
    if (Args.size() > 1 && about == TLxBatchCommand::None)
      return fail(QStringLiteral("unknown command '%1'").arg(Args[1]));
    Text = LxHelpText(about);
    return TLxParseResult::Help;
  }
  if (command == TLxBatchCommand::None) {
    if (first.startsWith(QLatin1Char('-')))
      return fail(QStringLiteral("the command comes first, before '%1'").arg(first));
    return fail(QStringLiteral("unknown command '%1'").arg(first));
  }
  Options.Command = command;
  const QString commandName = LxCommandName(command);

  std::vector<const TLxToolParameter*> given;
  const auto have = [&given](const TLxToolParameter& p) { return std::find(given.begin(), given.end(), &p) != given.end(); };
  bool haveRect = false, haveFormat = false;
  int32_t minimum = 0, maximum = 0;  // --minimum and --maximum, 0 when not given
  bool havePosition = false, haveGravity = false;
  bool endOfOptions = false;
  for (int i = 1; i < Args.size(); ++i) {
    const QString arg = Args[i];
    if (endOfOptions || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
      Options.Files << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      endOfOptions = true;
      continue;
    }
    QString name;
    for (const auto& [shortForm, longForm] : kShortOptions)
      if (arg == QLatin1String(shortForm)) name = QString::fromLatin1(longForm + 2);
    if (name.isEmpty()) {
      if (!arg.startsWith(QLatin1String("--"))) return fail(QStringLiteral("unknown option '%1'").arg(arg));
      name = arg.mid(2);
    }
    QString value;
    bool inlineValue = false;
    const int eq = name.indexOf(QLatin1Char('='));
    if (eq >= 0) {
      value = name.mid(eq + 1);
      name = name.left(eq);
      inlineValue = true;
    }

    // The caption's options, ahead of the table (--size and --gravity mean other things to
    // other commands).
    if (command == TLxBatchCommand::Caption) {
      static const char* const kCaptionOptions[] = {"text", "font", "size", "style", "color", "position", "gravity"};
      if (std::any_of(std::begin(kCaptionOptions), std::end(kCaptionOptions),
                      [&name](const char* o) { return name == QLatin1String(o); })) {
        if (!inlineValue) {
          if (i + 1 >= Args.size()) return fail(QStringLiteral("--%1 needs a value").arg(name));
          value = Args[++i];
        }
        const auto bad = [&](const QString& expected) {
          return fail(QStringLiteral("--%1: '%2' is not %3").arg(name, value, expected));
        };
        if (!ParseCaptionOption(name, value, Options)) {
          if (name == QLatin1String("text")) return fail(QStringLiteral("--text: the caption is empty"));
          if (name == QLatin1String("font")) return bad(QStringLiteral("a font family"));
          if (name == QLatin1String("size")) return bad(LxParameterOptionExpected(LxTextParameters[TextFontSizeIndex]));
          if (name == QLatin1String("style")) return bad(QStringLiteral("bold, italic, underline or strikeout (joined by commas)"));
          if (name == QLatin1String("color")) return bad(QStringLiteral("a colour #RRGGBB"));
          if (name == QLatin1String("position")) return bad(QStringLiteral("a point X,Y"));
          return bad(QStringLiteral("one of northwest, north, northeast, west, center, east, southwest, south, southeast"));
        }
        if (name == QLatin1String("position")) havePosition = true;
        if (name == QLatin1String("gravity")) haveGravity = true;
        continue;
      }
    }

    enum TKind { Flag, Value };
    struct TOption {
      const char* Name;
      TKind Kind;
      TLxBatchCommand Only;  // None: every command
    };
    // Besides the tools' parameters (kParameterOptions):
    static const TOption kOptions[] = {
        {"rect", Value, TLxBatchCommand::Crop},
        {"minimum", Value, TLxBatchCommand::Lighten},
        {"maximum", Value, TLxBatchCommand::Lighten},
        {"long-edge", Value, TLxBatchCommand::Resize},
        {"percent", Value, TLxBatchCommand::Resize},
        {"exact", Flag, TLxBatchCommand::Resize},
        {"shrink-only", Flag, TLxBatchCommand::Resize},
        {"output", Value, TLxBatchCommand::None},
        {"in-place", Flag, TLxBatchCommand::None},
        {"accept-loss", Flag, TLxBatchCommand::None},
        {"overwrite", Flag, TLxBatchCommand::None},
        {"format", Value, TLxBatchCommand::None},
        {"quality", Value, TLxBatchCommand::None},
        {"suffix", Value, TLxBatchCommand::None},
        {"name", Value, TLxBatchCommand::None},
        {"recursive", Flag, TLxBatchCommand::None},
        {"dry-run", Flag, TLxBatchCommand::None},
        {"json", Flag, TLxBatchCommand::None},
        {"jobs", Value, TLxBatchCommand::None},
        {"quiet", Flag, TLxBatchCommand::None},
        {"strip-metadata", Flag, TLxBatchCommand::None},
        {"auto-orient", Flag, TLxBatchCommand::None},
    };
    for (const TAlias& a : kAliases)
      if (a.Command == command && name == QLatin1String(a.Alias)) name = QString::fromLatin1(a.Name);
    TOption found{};
    const TOption* option = nullptr;
    for (const TOption& o : kOptions)
      if (name == QLatin1String(o.Name)) option = &o;
    const TParameterOption* parameter = ParameterOption(name, command);
    if (parameter) {
      found = {parameter->Parameter.Option.Name, parameter->Parameter.Option.ValueName ? Value : Flag, parameter->Command};
      option = &found;
    }
    if (!option) return fail(QStringLiteral("unknown option '--%1'").arg(name));
    if (option->Only != TLxBatchCommand::None && option->Only != command)
      return fail(QStringLiteral("--%1 is not an option of %2").arg(name, commandName));
    if (option->Kind == Flag) {
      if (inlineValue) return fail(QStringLiteral("--%1 takes no value").arg(name));
    } else if (!inlineValue) {
      if (i + 1 >= Args.size()) return fail(QStringLiteral("--%1 needs a value").arg(name));
      value = Args[++i];
    }

    const auto bad = [&](const QString& expected) {
      return fail(QStringLiteral("--%1: '%2' is not %3").arg(name, value, expected));
    };
    std::vector<int32_t> list;
    if (parameter) {
      const TLxToolParameter& p = parameter->Parameter;
      given.push_back(&p);
      if (&p == &kResizeSize) {
        const TLxToolParameter& w = LxResizeParameters[ResizeWidth];
        const TLxToolParameter& h = LxResizeParameters[ResizeHeight];
        const QStringList wh = value.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
        if (wh.size() != 2 || !ParseInt(wh[0], w.Min, w.Max, Options.Width) || !ParseInt(wh[1], h.Min, h.Max, Options.Height))
          return bad(QStringLiteral("a size WxH with sides %1").arg(LxParameterRange(w)));
      } else if (&p == &kRotateAngle) {
        bool ok = false;
        Options.Angle = value.trimmed().toDouble(&ok);
        // Beyond a whole turn an angle means nothing more, and a huge one loses every digit
        // that would turn the picture.
        if (!ok || !std::isfinite(Options.Angle) || std::fabs(Options.Angle) > kMaxAngle)
          return bad(QStringLiteral("an angle in degrees -360..360"));
      } else if (const int type = AdjustmentOptionType(p); type >= 0) {
        if (Options.AdjustmentType >= 0 && Options.AdjustmentType != type)
          return fail(QStringLiteral("adjust takes one of --brightness, --contrast, --gamma or --saturation"));
        const QStringList parts = value.split(QLatin1Char(','));
        int32_t v[3] = {};
        if (parts.size() != 1 && parts.size() != 3) return bad(LxParameterOptionExpected(p));
        for (int c = 0; c < 3; ++c)
          if (!ParseInt(parts[parts.size() == 1 ? 0 : c], p.Min, p.Max, v[c])) return bad(LxParameterOptionExpected(p));
        Options.AdjustmentType = type;
        Options.Red = v[0];
        Options.Green = v[1];
        Options.Blue = v[2];
      } else if (&p == &LxCropParameters[CropRatio]) {
        if (!ParseRatio(value, Options.RatioWidth, Options.RatioHeight))
          return bad(QStringLiteral("a sides ratio W:H with sides %1, or a preset: %2")
                         .arg(LxParameterRange(p), RatioPresetNames()));
      } else if (&p == &LxCropParameters[CropSize]) {
        const QStringList wh = value.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
        if (wh.size() != 2 || !ParseInt(wh[0], p.Min, p.Max, Options.CropWidth) ||
            !ParseInt(wh[1], p.Min, p.Max, Options.CropHeight))
          return bad(QStringLiteral("a size WxH with sides %1").arg(LxParameterRange(p)));
      } else if (&p == &LxCropParameters[CropGravity]) {
        const auto* const end = std::end(LxCropGravityNames);
        const auto* const it = std::find_if(std::begin(LxCropGravityNames), end,
                                            [&value](const char* n) { return value == QLatin1String(n); });
        if (it == end) return bad(QStringLiteral("one of center, north, south, east, west"));
        Options.Gravity = int32_t(it - std::begin(LxCropGravityNames));
      } else if (&p == &LxBilateralSmoothingParameters[DenoiseMethod]) {
        // Named, not numbered: the index of the name.
        const auto* const end = std::end(LxNoiseMethodNames);
        const auto* const it = std::find_if(std::begin(LxNoiseMethodNames), end,
                                            [&value](const char* n) { return value == QLatin1String(n); });
        if (it == end) return bad(LxParameterOptionExpected(p));
        parameter->Store(Options, {int32_t(it - std::begin(LxNoiseMethodNames))});
      } else {
        TLxParameterValue v{1};  // a flag is on when given
        if (p.Option.ValueName && !LxParseParameterOption(p, value, v)) return bad(LxParameterOptionExpected(p));
        parameter->Store(Options, v);
      }
    } else if (name == QLatin1String("rect")) {
      if (!ParseList(value, 4, list) || list[0] >= list[2] || list[1] >= list[3])
        return bad(QStringLiteral("a rectangle L,T,R,B with L < R and T < B"));
      Options.Rect = TRect(list[0], list[1], list[2], list[3]);
      haveRect = true;
    } else if (name == QLatin1String("minimum") || name == QLatin1String("maximum")) {
      const TLxToolParameter& levels = LxLightingParameters[B3Diapason];
      int32_t& end = name == QLatin1String("minimum") ? minimum : maximum;
      if (!ParseInt(value, levels.Min, levels.Max, end))
        return bad(QStringLiteral("a level %1..%2").arg(levels.Min).arg(levels.Max));
    } else if (name == QLatin1String("long-edge")) {
      if (!ParseInt(value, 1, 32767, Options.LongEdge)) return bad(QStringLiteral("a side 1..32767"));
    } else if (name == QLatin1String("percent")) {
      if (!ParseInt(value, 1, 10000, Options.Percent)) return bad(QStringLiteral("a percentage 1..10000"));
    } else if (name == QLatin1String("exact")) {
      Options.Exact = true;
    } else if (name == QLatin1String("shrink-only")) {
      Options.ShrinkOnly = true;
    } else if (name == QLatin1String("output")) {
      if (value.isEmpty()) return bad(QStringLiteral("a folder"));
      Options.OutputDir = value;
    } else if (name == QLatin1String("in-place")) {
      Options.InPlace = true;
    } else if (name == QLatin1String("overwrite")) {
      Options.Overwrite = true;
    } else if (name == QLatin1String("accept-loss")) {
      Options.AcceptLoss = true;
    } else if (name == QLatin1String("format")) {
      Options.FormatIndex = FormatByName(value);
      if (Options.FormatIndex < 0) return bad(QStringLiteral("one of jpeg, tiff, png, bmp, lxi"));
      haveFormat = true;
    } else if (name == QLatin1String("quality")) {
      if (value == QLatin1String("keep"))
        Options.Quality = -1;
      else if (!ParseInt(value, 0, 100, Options.Quality))
        return bad(QStringLiteral("a quality 0..100 or keep"));
      Options.QualityGiven = true;
    } else if (name == QLatin1String("suffix")) {
      if (value.contains(QLatin1Char('/')) || value.contains(QChar(0))) return bad(QStringLiteral("a name part without '/'"));
      Options.Suffix = value;
    } else if (name == QLatin1String("name")) {
      if (value.isEmpty() || value.contains(QLatin1Char('/')) || value.contains(QChar(0)))
        return bad(QStringLiteral("a name pattern without '/'"));
      Options.NamePattern = value;
    } else if (name == QLatin1String("recursive")) {
      Options.Recursive = true;
    } else if (name == QLatin1String("dry-run")) {
      Options.DryRun = true;
    } else if (name == QLatin1String("json")) {
      Options.Json = true;
    } else if (name == QLatin1String("jobs")) {
      if (!ParseInt(value, 1, 1024, Options.Jobs)) return bad(QStringLiteral("a number of jobs 1..1024"));
    } else if (name == QLatin1String("quiet")) {
      Options.Quiet = true;
    } else if (name == QLatin1String("strip-metadata")) {
      Options.StripMetadata = true;
    } else if (name == QLatin1String("auto-orient")) {
      Options.AutoOrient = true;
    }
  }

  if (command == TLxBatchCommand::Resize) {
    const bool haveWidth = have(LxResizeParameters[ResizeWidth]), haveHeight = have(LxResizeParameters[ResizeHeight]);
    const bool haveSize = have(kResizeSize);
    const int ways = ((haveSize || haveWidth || haveHeight) ? 1 : 0) + (Options.LongEdge > 0 ? 1 : 0) +
                     (Options.Percent > 0 ? 1 : 0);
    if (haveSize && (haveWidth || haveHeight))
      return fail(QStringLiteral("resize takes --size or --width/--height, not both"));
    if (ways > 1)
      return fail(QStringLiteral("resize takes one of --width/--height/--size, --long-edge or --percent"));
    if (ways == 0)
      return fail(QStringLiteral("resize needs --width N, --height N, --size WxH, --long-edge N or --percent P"));
  }
  if (minimum > 0 || maximum > 0) {
    // The two ends of --levels, each of which may stand alone.
    const TLxToolParameter& levels = LxLightingParameters[B3Diapason];
    if (have(levels)) return fail(QStringLiteral("lighten takes --levels or --minimum/--maximum, not both"));
    TLxParameterValue v{};
    const QString pair = QStringLiteral("%1,%2").arg(minimum > 0 ? minimum : Options.Levels.Min).arg(maximum > 0 ? maximum : Options.Levels.Max);
    if (!LxParseParameterOption(levels, pair, v))
      return fail(QStringLiteral("--minimum/--maximum: %1 is not %2").arg(pair, LxParameterOptionExpected(levels)));
    Options.Levels = TLxDiapason{v.Value, v.Value2};
  }
  if (command == TLxBatchCommand::Adjust && Options.AdjustmentType < 0)
    return fail(QStringLiteral("adjust needs --brightness V, --contrast V, --gamma V or --saturation V"));
  if (command == TLxBatchCommand::Denoise && have(LxBilateralSmoothingParameters[DenoiseSigma]) &&
      Options.NoiseMethod != NoiseMethodManual)
    return fail(QStringLiteral("--sigma needs --method manual (the other methods choose the sigma)"));
  if (command == TLxBatchCommand::Caption) {
    if (Options.CaptionText.isEmpty()) return fail(QStringLiteral("caption needs --text TEXT"));
    if (havePosition && haveGravity) return fail(QStringLiteral("caption takes --position or --gravity, not both"));
  }
  if (command == TLxBatchCommand::Crop) {
    const int ways = int(haveRect) + int(have(LxCropParameters[CropRatio])) + int(have(LxCropParameters[CropSize]));
    if (ways == 0) return fail(QStringLiteral("crop needs --rect L,T,R,B, --ratio W:H or --size WxH"));
    if (ways > 1) return fail(QStringLiteral("crop takes one of --rect, --ratio or --size"));
    if (have(LxCropParameters[CropGravity]) && !have(LxCropParameters[CropSize]))
      return fail(QStringLiteral("--gravity needs --size WxH"));
  }
  if (command == TLxBatchCommand::Rotate && !have(kRotateAngle))
    return fail(QStringLiteral("rotate needs --angle DEG"));
  (void)haveFormat;
  return Step ? TLxParseResult::Run : CheckRun(Options, Text);
}

}  // namespace

namespace {

// Options becomes the run of Steps: the first step's settings (for whatever looks at one
// command) with the run's own options and files.
void MakeChain(TLxBatchOptions& Options, std::vector<TLxBatchOptions> Steps)
{
  TLxBatchOptions run = Steps.front();
  run.OutputDir = Options.OutputDir;
  run.InPlace = Options.InPlace;
  run.Overwrite = Options.Overwrite;
  run.AcceptLoss = Options.AcceptLoss;
  run.FormatIndex = Options.FormatIndex;
  run.Quality = Options.Quality;
  run.QualityGiven = Options.QualityGiven;
  run.NamePattern = Options.NamePattern;
  run.Recursive = Options.Recursive;
  run.DryRun = Options.DryRun;
  run.Json = Options.Json;
  run.Suffix = Options.Suffix;
  run.Jobs = Options.Jobs;
  run.Quiet = Options.Quiet;
  run.StripMetadata = Options.StripMetadata;
  run.AutoOrient = Options.AutoOrient;
  run.Files = Options.Files;
  run.Subfolders = Options.Subfolders;
  run.Steps = std::move(Steps);
  Options = std::move(run);
}

// The command line as given: one command, or the steps of a chain.
TLxParseResult ParseChain(const QStringList& Args, TLxBatchOptions& Options, QString& Text)
{
  // Steps are separated by --then (not after --, where every word is a file).
  std::vector<QStringList> segments(1);
  bool endOfOptions = false;
  for (const QString& a : Args) {
    if (a == QLatin1String("--")) endOfOptions = true;
    if (!endOfOptions && a == QLatin1String("--then"))
      segments.emplace_back();
    else
      segments.back() << a;
  }
  if (segments.size() == 1) return ParseCommand(Args, Options, Text, false);

  Options = TLxBatchOptions();
  const TLxBatchOptions defaults;
  std::vector<TLxBatchOptions> steps;
  for (size_t k = 0; k < segments.size(); ++k) {
    const QStringList& segment = segments[k];
    if (k > 0 && (segment.isEmpty() || segment.first().startsWith(QLatin1Char('-')))) {
      Text = QStringLiteral("--then must be followed by a command");
      return TLxParseResult::Error;
    }
    TLxBatchOptions step;
    const TLxParseResult result = ParseCommand(segment, step, Text, true);
    if (result != TLxParseResult::Run) {
      if (k == 0) Options.Command = step.Command;
      return result;
    }
    // The run's options may stand in any step; a later one wins.
    if (!step.OutputDir.isEmpty()) Options.OutputDir = step.OutputDir;
    Options.InPlace = Options.InPlace || step.InPlace;
    Options.Overwrite = Options.Overwrite || step.Overwrite;
    Options.AcceptLoss = Options.AcceptLoss || step.AcceptLoss;
    if (step.FormatIndex >= 0) Options.FormatIndex = step.FormatIndex;
    if (step.QualityGiven) {
      Options.Quality = step.Quality;
      Options.QualityGiven = true;
    }
    if (!step.NamePattern.isEmpty()) Options.NamePattern = step.NamePattern;
    Options.Recursive = Options.Recursive || step.Recursive;
    Options.DryRun = Options.DryRun || step.DryRun;
    Options.Json = Options.Json || step.Json;
    if (!step.Suffix.isEmpty()) Options.Suffix = step.Suffix;
    if (step.Jobs != defaults.Jobs) Options.Jobs = step.Jobs;
    Options.Quiet = Options.Quiet || step.Quiet;
    Options.StripMetadata = Options.StripMetadata || step.StripMetadata;
    Options.AutoOrient = Options.AutoOrient || step.AutoOrient;
    Options.Files << step.Files;
    steps.push_back(std::move(step));
  }
  for (TLxBatchOptions& step : steps) step.Files.clear();
  MakeChain(Options, std::move(steps));
  return CheckRun(Options, Text);
}

}  // namespace

TLxParseResult LxParseArguments(const QStringList& Args, TLxBatchOptions& Options, QString& Text)
{
  const TLxParseResult result = ParseChain(Args, Options, Text);
  if (result != TLxParseResult::Run || !Options.AutoOrient) return result;
  // --auto-orient: a chain whose first step is auto-orient (once, should it be there already).
  std::vector<TLxBatchOptions> steps = std::move(Options.Steps);
  if (steps.empty()) {
    TLxBatchOptions single = Options;
    single.Files.clear();
    single.Subfolders.clear();
    steps.push_back(std::move(single));
  }
  if (steps.front().Command != TLxBatchCommand::AutoOrient) {
    TLxBatchOptions orient;
    orient.Command = TLxBatchCommand::AutoOrient;
    steps.insert(steps.begin(), std::move(orient));
  }
  if (steps.size() == 1) return result;  // auto-orient --auto-orient
  MakeChain(Options, std::move(steps));
  return result;
}

bool LxNeedsGuiApplication(const QStringList& Args)
{
  TLxBatchOptions options;
  QString text;
  if (LxParseArguments(Args, options, text) != TLxParseResult::Run) return false;
  if (options.Command == TLxBatchCommand::Caption) return true;
  return std::any_of(options.Steps.begin(), options.Steps.end(),
                     [](const TLxBatchOptions& step) { return step.Command == TLxBatchCommand::Caption; });
}
