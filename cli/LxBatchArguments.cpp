#include "cli/LxBatchArguments.h"

#include "cli/LxBatchImage.h"
#include "tools/geometry/LxResizeParameters.h"
#include "tools/geometry/LxTextRender.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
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
    {TLxBatchCommand::Caption, "caption", "draw a line of text into the image (Text)"},
};

const char* const kCommonOptions =
    "Common options:\n"
    "  --output DIR      folder for the results (created when missing); required\n"
    "                    unless --in-place\n"
    "  --in-place        replace every file by its result: it is written to a temporary\n"
    "                    file beside the original and renamed over it, so an interrupted\n"
    "                    run never loses a file\n"
    "  --overwrite       replace files that already exist in the output folder (never\n"
    "                    done without it)\n"
    "  --format FORMAT   jpeg, tiff, png, bmp or lxi (default: as the input)\n"
    "  --quality N       JPEG quality 0..100 (default 80; LXI is written at 100)\n"
    "  --suffix TEXT     added to every output name before the extension\n"
    "  --jobs N          files corrected at the same time (default: one per processor,\n"
    "                    fewer when the memory would not suffice)\n"
    "  --quiet           print nothing but errors\n"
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
      return "Usage: halvora-cli lighten [--target N] [--levels MIN,MAX] [OPTIONS] FILES...\n\n"
             "Brightens the dark regions of every photograph: each pixel whose local mean\n"
             "brightness, combined over several scales, lies below the target is multiplied\n"
             "by the target divided by that mean. Hue is kept; bright regions stay as they are.\n\n";
    case TLxBatchCommand::LocalContrast:
      return "Usage: halvora-cli local-contrast [--amount N] [--volume N] [OPTIONS] FILES...\n\n"
             "Stretches every colour channel away from its local mean (positive amounts) or\n"
             "towards it (negative amounts).\n\n";
    case TLxBatchCommand::Denoise:
      return "Usage: halvora-cli denoise [--method METHOD] [--sigma S] [OPTIONS] FILES...\n\n"
             "Smooths every photograph with an edge-preserving filter: each pixel becomes the\n"
             "mean of its 7 x 7 neighbourhood, weighted by how close each neighbour's colour is\n"
             "(sigma: the colour difference that still counts). The automatic methods estimate\n"
             "the noise level from the image's smoothest areas, as the program's first Start\n"
             "after starting does.\n\n";
    case TLxBatchCommand::Resize:
      return "Usage: halvora-cli resize (--width N | --height N | --size WxH)\n"
             "                          [--keep-proportions] [--draft] [OPTIONS] FILES...\n\n"
             "Scales every image. A side that is not given keeps its size unless\n"
             "--keep-proportions is set.\n\n";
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
      return "Usage: halvora-cli crop --rect L,T,R,B [OPTIONS] FILES...\n\n"
             "Keeps the rectangle from column L and row T up to (not including) column R and\n"
             "row B; the part of it that lies inside each image.\n\n"
             "  --rect L,T,R,B    the rectangle in pixels, L < R and T < B\n\n"
             "JPEG files are cut without recompression when L and T lie on the JPEG block\n"
             "grid (multiples of 8 or 16).\n\n";
    case TLxBatchCommand::Adjust:
      return "Usage: halvora-cli adjust (--brightness V | --contrast V | --gamma V | --saturation V)\n"
             "                          [OPTIONS] FILES...\n\n"
             "Changes brightness, contrast, gamma or saturation as the Adjustment tool does, with\n"
             "one strength V for red, green and blue or R,G,B one per channel. Contrast turns\n"
             "around each channel's mean, measured on a copy reduced to about a megapixel as\n"
             "the tool's preview measures it.\n\n";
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
};

// The index of an adjust type option in LxAdjustmentOptions; -1 for any other parameter.
int AdjustmentOptionType(const TLxToolParameter& Parameter)
{
  for (int i = 0; i < 4; ++i)
    if (&Parameter == &LxAdjustmentOptions[i]) return i;
  return -1;
}

const TParameterOption* ParameterOption(const QString& name)
{
  for (const TParameterOption& o : kParameterOptions)
    if (name == QLatin1String(o.Parameter.Option.Name)) return &o;
  return nullptr;
}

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
        "Usage: halvora-cli COMMAND [OPTIONS] FILES...\n\n"
        "Applies one correction of Halvora to many image files (JPEG, TIFF, PNG, BMP, LXI),\n"
        "computed at full size with the program's own engines. EXIF metadata and resolution\n"
        "travel with every image.\n\n"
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
      Command == TLxBatchCommand::Flip)
    text += QString::fromLatin1(kLosslessNote);
  text += QString::fromLatin1(kExitStatus);
  return text;
}

TLxParseResult LxParseArguments(const QStringList& Args, TLxBatchOptions& Options, QString& Text)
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
    if (!arg.startsWith(QLatin1String("--"))) return fail(QStringLiteral("unknown option '%1'").arg(arg));
    QString name = arg.mid(2);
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
        {"output", Value, TLxBatchCommand::None},
        {"in-place", Flag, TLxBatchCommand::None},
        {"overwrite", Flag, TLxBatchCommand::None},
        {"format", Value, TLxBatchCommand::None},
        {"quality", Value, TLxBatchCommand::None},
        {"suffix", Value, TLxBatchCommand::None},
        {"jobs", Value, TLxBatchCommand::None},
        {"quiet", Flag, TLxBatchCommand::None},
    };
    TOption found{};
    const TOption* option = nullptr;
    for (const TOption& o : kOptions)
      if (name == QLatin1String(o.Name)) option = &o;
    const TParameterOption* parameter = ParameterOption(name);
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
    } else if (name == QLatin1String("output")) {
      if (value.isEmpty()) return bad(QStringLiteral("a folder"));
      Options.OutputDir = value;
    } else if (name == QLatin1String("in-place")) {
      Options.InPlace = true;
    } else if (name == QLatin1String("overwrite")) {
      Options.Overwrite = true;
    } else if (name == QLatin1String("format")) {
      Options.FormatIndex = FormatByName(value);
      if (Options.FormatIndex < 0) return bad(QStringLiteral("one of jpeg, tiff, png, bmp, lxi"));
      haveFormat = true;
    } else if (name == QLatin1String("quality")) {
      if (!ParseInt(value, 0, 100, Options.Quality)) return bad(QStringLiteral("a quality 0..100"));
    } else if (name == QLatin1String("suffix")) {
      if (value.contains(QLatin1Char('/')) || value.contains(QChar(0))) return bad(QStringLiteral("a name part without '/'"));
      Options.Suffix = value;
    } else if (name == QLatin1String("jobs")) {
      if (!ParseInt(value, 1, 1024, Options.Jobs)) return bad(QStringLiteral("a number of jobs 1..1024"));
    } else if (name == QLatin1String("quiet")) {
      Options.Quiet = true;
    }
  }

  if (command == TLxBatchCommand::Resize) {
    const bool haveWidth = have(LxResizeParameters[ResizeWidth]), haveHeight = have(LxResizeParameters[ResizeHeight]);
    const bool haveSize = have(kResizeSize);
    if (haveSize && (haveWidth || haveHeight))
      return fail(QStringLiteral("resize takes --size or --width/--height, not both"));
    if (haveWidth && haveHeight)
      return fail(QStringLiteral("resize takes one of --width or --height; give both with --size WxH"));
    if (!haveSize && !haveWidth && !haveHeight)
      return fail(QStringLiteral("resize needs --width N, --height N or --size WxH"));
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
  if (command == TLxBatchCommand::Crop && !haveRect)
    return fail(QStringLiteral("crop needs --rect L,T,R,B"));
  if (Options.InPlace) {
    if (!Options.OutputDir.isEmpty()) return fail(QStringLiteral("--in-place and --output exclude each other"));
    if (!Options.Suffix.isEmpty()) return fail(QStringLiteral("--suffix needs --output (--in-place keeps the names)"));
    if (haveFormat) return fail(QStringLiteral("--format needs --output (--in-place keeps each file's format)"));
  } else if (Options.OutputDir.isEmpty()) {
    return fail(QStringLiteral("--output DIR is required unless --in-place"));
  }
  if (Options.Files.isEmpty()) return fail(QStringLiteral("no files given"));
  return TLxParseResult::Run;
}
