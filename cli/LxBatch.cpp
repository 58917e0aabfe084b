#include "cli/LxBatch.h"

#include "kernels/LxProgress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <omp.h>
#include <sched.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    {TLxBatchCommand::Resize, "resize", "scale to a new width and height"},
    {TLxBatchCommand::RotateLeft, "rotate-left", "a quarter turn counter-clockwise"},
    {TLxBatchCommand::RotateRight, "rotate-right", "a quarter turn clockwise"},
    {TLxBatchCommand::Mirror, "mirror", "exchange left and right"},
    {TLxBatchCommand::Flip, "flip", "exchange top and bottom"},
    {TLxBatchCommand::Crop, "crop", "keep a rectangle of the image"},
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
             "by the target divided by that mean. Hue is kept; bright regions stay as they are.\n\n"
             "  --target N        target brightness 0..255 (default 127)\n"
             "  --levels MIN,MAX  scale levels 1..7, MIN not above MAX (default 2,6); level 7\n"
             "                    averages over half the image's size, level 1 over a 128th\n\n";
    case TLxBatchCommand::LocalContrast:
      return "Usage: halvora-cli local-contrast [--amount N] [--volume N] [OPTIONS] FILES...\n\n"
             "Stretches every colour channel away from its local mean (positive amounts) or\n"
             "towards it (negative amounts).\n\n"
             "  --amount N        contrast amount -50..50 (default 15; 0 changes nothing)\n"
             "  --volume N        size of the neighbourhood 1..7 (default 4)\n\n";
    case TLxBatchCommand::Resize:
      return "Usage: halvora-cli resize (--width N | --height N | --size WxH)\n"
             "                          [--keep-proportions] [--draft] [OPTIONS] FILES...\n\n"
             "Scales every image. A side that is not given keeps its size unless\n"
             "--keep-proportions is set.\n\n"
             "  --width N           new width 1..32767\n"
             "  --height N          new height 1..32767\n"
             "  --size WxH          new width and height\n"
             "  --keep-proportions  the other side follows the proportions; with --size the\n"
             "                      image is fitted into the W x H box\n"
             "  --draft             the fast resampler (nearest sample) instead of Lanczos\n\n";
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
    default:
      return "";
  }
}

const char* const kLosslessNote =
    "JPEG files are turned, mirrored and flipped without recompression when their size\n"
    "fits the JPEG block grid; otherwise they are encoded again.\n\n";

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

// MulDiv: a*b/c rounded to the nearest integer, halves away from zero; -1 when c is 0.
int64_t MulDiv(int64_t a, int64_t b, int64_t c)
{
  if (c == 0) return -1;
  const int64_t p = a * b;
  const bool negative = (p < 0) != (c < 0);
  const uint64_t up = p < 0 ? uint64_t(-p) : uint64_t(p);
  const uint64_t uc = c < 0 ? uint64_t(-c) : uint64_t(c);
  const int64_t q = static_cast<int64_t>((2 * up + uc) / (2 * uc));
  return negative ? -q : q;
}

QString MegaBytes(int64_t bytes)
{
  return QString::number((bytes + (1 << 20) - 1) >> 20);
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

  bool haveWidth = false, haveHeight = false, haveSize = false, haveRect = false, haveFormat = false;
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

    enum TKind { Flag, Value };
    struct TOption {
      const char* Name;
      TKind Kind;
      TLxBatchCommand Only;  // None: every command
    };
    static const TOption kOptions[] = {
        {"target", Value, TLxBatchCommand::Lighten},
        {"levels", Value, TLxBatchCommand::Lighten},
        {"amount", Value, TLxBatchCommand::LocalContrast},
        {"volume", Value, TLxBatchCommand::LocalContrast},
        {"width", Value, TLxBatchCommand::Resize},
        {"height", Value, TLxBatchCommand::Resize},
        {"size", Value, TLxBatchCommand::Resize},
        {"keep-proportions", Flag, TLxBatchCommand::Resize},
        {"draft", Flag, TLxBatchCommand::Resize},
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
    const TOption* option = nullptr;
    for (const TOption& o : kOptions)
      if (name == QLatin1String(o.Name)) option = &o;
    if (!option) return fail(QStringLiteral("unknown option '--%1'").arg(name));
    if (option->Only != TLxBatchCommand::None && option->Only != command)
      return fail(QStringLiteral("--%1 is not an option of %2").arg(name, commandName));
    if (option->Kind == Flag) {
      if (inlineValue) return fail(QStringLiteral("--%1 takes no value").arg(name));
    } else if (!inlineValue) {
      if (i + 1 >= Args.size()) return fail(QStringLiteral("--%1 needs a value").arg(name));
      value = Args[++i];
    }

    const auto bad = [&](const char* expected) {
      return fail(QStringLiteral("--%1: '%2' is not %3").arg(name, value, QLatin1String(expected)));
    };
    std::vector<int32_t> list;
    if (name == QLatin1String("target")) {
      if (!ParseInt(value, 0, 255, Options.Target)) return bad("a brightness 0..255");
    } else if (name == QLatin1String("levels")) {
      if (!ParseList(value, 2, list) || list[0] < 1 || list[1] > 7 || list[0] > list[1])
        return bad("two levels MIN,MAX within 1..7 with MIN not above MAX");
      Options.Levels = TLxDiapason{list[0], list[1]};
    } else if (name == QLatin1String("amount")) {
      if (!ParseInt(value, -50, 50, Options.Amount)) return bad("an amount -50..50");
    } else if (name == QLatin1String("volume")) {
      if (!ParseInt(value, 1, 7, Options.Volume)) return bad("a volume 1..7");
    } else if (name == QLatin1String("width")) {
      if (!ParseInt(value, 1, 32767, Options.Width)) return bad("a width 1..32767");
      haveWidth = true;
    } else if (name == QLatin1String("height")) {
      if (!ParseInt(value, 1, 32767, Options.Height)) return bad("a height 1..32767");
      haveHeight = true;
    } else if (name == QLatin1String("size")) {
      const QStringList wh = value.split(QLatin1Char('x'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
      if (wh.size() != 2 || !ParseInt(wh[0], 1, 32767, Options.Width) || !ParseInt(wh[1], 1, 32767, Options.Height))
        return bad("a size WxH with sides 1..32767");
      haveSize = true;
    } else if (name == QLatin1String("keep-proportions")) {
      Options.KeepProportions = true;
    } else if (name == QLatin1String("draft")) {
      Options.Draft = true;
    } else if (name == QLatin1String("rect")) {
      if (!ParseList(value, 4, list) || list[0] >= list[2] || list[1] >= list[3])
        return bad("a rectangle L,T,R,B with L < R and T < B");
      Options.Rect = TRect(list[0], list[1], list[2], list[3]);
      haveRect = true;
    } else if (name == QLatin1String("output")) {
      if (value.isEmpty()) return bad("a folder");
      Options.OutputDir = value;
    } else if (name == QLatin1String("in-place")) {
      Options.InPlace = true;
    } else if (name == QLatin1String("overwrite")) {
      Options.Overwrite = true;
    } else if (name == QLatin1String("format")) {
      Options.FormatIndex = FormatByName(value);
      if (Options.FormatIndex < 0) return bad("one of jpeg, tiff, png, bmp, lxi");
      haveFormat = true;
    } else if (name == QLatin1String("quality")) {
      if (!ParseInt(value, 0, 100, Options.Quality)) return bad("a quality 0..100");
    } else if (name == QLatin1String("suffix")) {
      if (value.contains(QLatin1Char('/')) || value.contains(QChar(0))) return bad("a name part without '/'");
      Options.Suffix = value;
    } else if (name == QLatin1String("jobs")) {
      if (!ParseInt(value, 1, 1024, Options.Jobs)) return bad("a number of jobs 1..1024");
    } else if (name == QLatin1String("quiet")) {
      Options.Quiet = true;
    }
  }

  if (command == TLxBatchCommand::Resize) {
    if (haveSize && (haveWidth || haveHeight))
      return fail(QStringLiteral("resize takes --size or --width/--height, not both"));
    if (haveWidth && haveHeight)
      return fail(QStringLiteral("resize takes one of --width or --height; give both with --size WxH"));
    if (!haveSize && !haveWidth && !haveHeight)
      return fail(QStringLiteral("resize needs --width N, --height N or --size WxH"));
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

QString LxBatchOutputName(const TLxBatchOptions& Options, const QString& Input)
{
  const QFileInfo in(Input);
  if (Options.InPlace) {
    // Through a link the file it points to is replaced, not the link.
    const QString canonical = in.canonicalFilePath();
    return canonical.isEmpty() ? in.absoluteFilePath() : canonical;
  }
  const QString fileName = in.fileName();
  QString base = in.completeBaseName();
  QString extension = in.suffix().isEmpty() ? QString() : QLatin1Char('.') + in.suffix();
  if (base.isEmpty()) {  // ".hidden": the whole name is the base
    base = fileName;
    extension.clear();
  }
  if (Options.FormatIndex >= 0 && !LxFormatMatchesExtension(Options.FormatIndex, fileName))
    extension = LxFormatExtension(Options.FormatIndex);
  return QDir::cleanPath(Options.OutputDir + QLatin1Char('/') + base + Options.Suffix + extension);
}

void LxResizeTarget(const TLxBatchOptions& Options, int Width, int Height, int& NewWidth, int& NewHeight)
{
  int64_t w = Width, h = Height;
  if (Options.Width > 0 && Options.Height > 0) {
    w = Options.Width;
    h = Options.Height;
    // Fitted into the box: the side that would overflow follows the other.
    if (Options.KeepProportions) {
      if (double(Width) / double(w) > double(Height) / double(h))
        h = MulDiv(Height, w, Width);
      else
        w = MulDiv(Width, h, Height);
    }
  } else if (Options.Width > 0) {
    w = Options.Width;
    if (Options.KeepProportions) h = MulDiv(Height, w, Width);
  } else if (Options.Height > 0) {
    h = Options.Height;
    if (Options.KeepProportions) w = MulDiv(Width, h, Height);
  }
  NewWidth = static_cast<int>(std::clamp<int64_t>(w, 1, INT32_MAX));
  NewHeight = static_cast<int>(std::clamp<int64_t>(h, 1, INT32_MAX));
}

// ---------------------------------------------------------------------------------------
// One image

namespace {

std::unique_ptr<TLxB3Compute> NewCompute(const TLxBatchOptions& Options)
{
  std::unique_ptr<TLxB3Compute> compute;
  if (Options.Command == TLxBatchCommand::Lighten) {
    compute = std::make_unique<TLxBrightness3Compute>();
    compute->FLightenTo = Options.Target;
    compute->FDiapason = Options.Levels;
  } else if (Options.Command == TLxBatchCommand::LocalContrast) {
    compute = std::make_unique<TLxLocalContrastCompute>();
    compute->FLightenTo = Options.Amount;
    compute->FVolume = Options.Volume;
  }
  return compute;
}

}  // namespace

TLxBatchFeeder::TLxBatchFeeder(const TLxBatchOptions& Options, int Width, int Height)
  : FWidth(Width), FHeight(Height), FCompute(NewCompute(Options))
{
  if (!FCompute || FWidth <= 0 || FHeight <= 0) return;
  // The thread starts with the first band: by then the decoder has mapped its own memory,
  // which it would otherwise wait for while the thread maps several times as much. Bands of
  // at least 256 rows (but every row at the end), so that the engine lines are written in
  // long pieces. Without a thread to spare the correction prepares itself.
  TLxBandFeeder::TOptions options;
  options.StartWithFirstBand = true;
  options.FeedInline = false;
  options.MinBand = 256;
  // Between bands the memory of the averaging passes is mapped, a piece at a time; what is
  // left when the image is read is mapped by the passes.
  constexpr size_t kMapPiece = size_t(8) << 20;
  FFeeder = std::make_unique<TLxBandFeeder>(
      FHeight, options, [this] { return Prepare(); }, [this](int From, int To) { return Band(From, To); },
      [this] { return FMapping && (FMapping = FCompute->MapAhead(kMapPiece)); });
}

TLxBatchFeeder::~TLxBatchFeeder()
{
  Finish(false);
}

void TLxBatchFeeder::Ready(const TLxPixels* Decoded, int Rows)
{
  if (!FFeeder) return;
  FDecoded.store(Decoded);
  FFeeder->Ready(Rows);
}

bool TLxBatchFeeder::Finish(bool Complete)
{
  return FFeeder && FFeeder->Finish(Complete) && FFeeder->Complete();
}

bool TLxBatchFeeder::Prepare()
{
  // Large pixel memory comes mapped in full.
  if (!FWorkingCopy.SetFormat(LxPixelFormat24, TRect(0, 0, FWidth, FHeight)) || !FWorkingCopy.FBits) return false;
  FCompute->SetPixels(&FWorkingCopy, &FWorkingCopy);
  if (!FCompute->BeginPrepare()) return false;
  // Every band writes into every engine line: the samples are mapped first, in one go.
  FMapping = FCompute->MapAhead(size_t(FWidth) * size_t(FHeight) * sizeof(float));
  return true;
}

bool TLxBatchFeeder::Band(int From, int To)
{
  const TLxPixels* decoded = FDecoded.load();
  if (!decoded || decoded->FWidth != FWidth || decoded->FHeight < To) return false;
  const size_t bytes = size_t(FWidth) * 3;
  for (int y = From; y < To; ++y)
    std::memcpy(FWorkingCopy.FBits + ptrdiff_t(y) * FWorkingCopy.FStride,
                decoded->FBits + ptrdiff_t(y) * decoded->FStride, bytes);
  FCompute->FillRows(From, To);
  return true;
}

bool LxBatchCorrect(const TLxBatchOptions& Options, TLxBatchImage& Image, ILxProgress* Progress, QString& Error,
                    TLxBatchFeeder* Fed)
{
  TLxLTBitmap& bitmap = Image.Image();
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const auto noMemory = [&](const char* what) {
    Error = QStringLiteral("not enough memory for %1 of a %2 x %3 image").arg(QLatin1String(what)).arg(w).arg(h);
    return false;
  };
  switch (Options.Command) {
    case TLxBatchCommand::Lighten:
    case TLxBatchCommand::LocalContrast: {
      // As the tool finishes: the engine reads the unchanged image from the working copy
      // and writes into the image, at full size, in one Prepare and one Apply.
      // Fed while decoding: the working copy and the engines' samples are there already.
      const bool fed = Fed && Fed->Complete() && Fed->Compute();
      // Engines of a feeding that did not finish are of no use: their memory goes first.
      if (!fed && Fed && Fed->Compute()) Fed->Compute()->FreeAverages();
      TLxPixelBuffer ownCopy;
      TLxPixelBuffer& workingCopy = fed ? Fed->WorkingCopy() : ownCopy;
      std::unique_ptr<TLxB3Compute> ownCompute;
      TLxB3Compute* compute = fed ? Fed->Compute() : (ownCompute = NewCompute(Options)).get();
      if (!fed && !bitmap.CopyTo(workingCopy)) return noMemory("the working copy");
      compute->SetPixels(&workingCopy, bitmap.GetPixels());
      compute->SetProgress(Progress);
      compute->FShowProgress = Progress != nullptr;
      if (fed) {
        // The steps Prepare would have taken.
        if (Progress)
          for (int x = 0; x < w; ++x) Progress->Step();
      } else if (!compute->Prepare()) {
        return noMemory("the averaging engines");
      }
      if (!compute->Apply()) return noMemory("the averaging engines");
      compute->FreeAverages();
      const TLxPixels* result = bitmap.GetPixels();
      for (int y = 0; y < h; ++y)
        if (std::memcmp(result->PixelPtr(0, y), workingCopy.PixelPtr(0, y), size_t(w) * 3) != 0) {
          Image.MarkPixelsEdited();
          break;
        }
      return true;
    }
    case TLxBatchCommand::Resize: {
      int nw = 0, nh = 0;
      LxResizeTarget(Options, w, h, nw, nh);
      if (nw == w && nh == h) return true;
      // A run sets the switch once for all its files; a single call sets it for itself.
      const bool ownSwitch = DraftResampling != Options.Draft;
      if (ownSwitch) DraftResampling = Options.Draft;
      const bool resized = Image.Resize(nw, nh);
      if (ownSwitch) DraftResampling = !Options.Draft;
      if (!resized) {
        Error = QStringLiteral("not enough memory to resize to %1 x %2").arg(nw).arg(nh);
        return false;
      }
      return true;
    }
    case TLxBatchCommand::RotateLeft:
      return Image.RotateLeft() || noMemory("the turn");
    case TLxBatchCommand::RotateRight:
      return Image.RotateRight() || noMemory("the turn");
    case TLxBatchCommand::Mirror:
      return Image.MirrorHorizontal() || noMemory("the mirror");
    case TLxBatchCommand::Flip:
      return Image.FlipVertical() || noMemory("the flip");
    case TLxBatchCommand::Crop: {
      TRect r;
      if (!IntersectRect(r, Options.Rect, bitmap.GetBoundsRect())) {
        Error = QStringLiteral("the rectangle %1,%2,%3,%4 lies outside the %5 x %6 image")
                    .arg(Options.Rect.Left).arg(Options.Rect.Top).arg(Options.Rect.Right)
                    .arg(Options.Rect.Bottom).arg(w).arg(h);
        return false;
      }
      return Image.Crop(r) || noMemory("the crop");
    }
    default:
      Error = QStringLiteral("no command");
      return false;
  }
}

int64_t LxBatchMemoryEstimate(const TLxBatchOptions& Options, int Width, int Height, int64_t FileSize)
{
  const int64_t pixels = int64_t(Width) * Height;
  const int64_t image = PixelStride(24, Width) * Height;
  // The compressed data (read, kept by the JPEG object), the image, an encoded result and
  // the JPEG object's own decode when it compares pixels on saving.
  int64_t bytes = 3 * FileSize + 3 * image;
  switch (Options.Command) {
    case TLxBatchCommand::Lighten:
      bytes += image + 12 * pixels;  // working copy; one engine of three float grids
      break;
    case TLxBatchCommand::LocalContrast:
      bytes += image + 36 * pixels;  // working copy; three engines
      break;
    case TLxBatchCommand::Resize: {
      int nw = 0, nh = 0;
      LxResizeTarget(Options, Width, Height, nw, nh);
      const int64_t resized = PixelStride(24, nw) * nh;
      bytes += 3 * std::max<int64_t>(resized, 0);  // new image, its encode, the resampler's rows
      break;
    }
    default:
      bytes += image;  // the replacement image
      break;
  }
  return bytes;
}

int64_t LxBatchProgressSteps(const TLxBatchOptions& Options, int Width, int Height)
{
  // Prepare and Apply step once per column, every averaging pass once per row and column.
  if (Options.Command == TLxBatchCommand::Lighten) {
    int32_t radii[16];
    const int levels = TLxBrightness3Compute::LevelRadii(int64_t(Width) * Height, Options.Levels, radii, 16);
    return 2 * int64_t(Width) + int64_t(levels) * (int64_t(Width) + Height);
  }
  if (Options.Command == TLxBatchCommand::LocalContrast)
    return 2 * int64_t(Width) + 3 * (int64_t(Width) + Height);
  return 0;
}

namespace {

// A number alone in a small file (cgroup limits); -1 when absent or not a number ("max").
int64_t ReadNumberFile(const char* path)
{
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  const qint64 v = file.read(64).trimmed().toLongLong(&ok);
  return ok && v >= 0 ? v : -1;
}

}  // namespace

int64_t LxAvailableMemory()
{
  int64_t available = -1;
  QFile meminfo(QStringLiteral("/proc/meminfo"));
  if (meminfo.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> lines = meminfo.readAll().split('\n');
    for (const QByteArray& line : lines)
      if (line.startsWith("MemAvailable:")) {
        bool ok = false;
        const qint64 kb = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok && kb > 0) available = kb * 1024;
      }
  }
  if (available < 0) {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    available = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : int64_t(1) << 30;
  }
  // A container's own limit can be far below what the machine has free.
  const int64_t limit = ReadNumberFile("/sys/fs/cgroup/memory.max");
  const int64_t used = ReadNumberFile("/sys/fs/cgroup/memory.current");
  if (limit > 0 && used >= 0) available = std::min(available, std::max<int64_t>(limit - used, 0));
  return std::max<int64_t>(available, int64_t(64) << 20);
}

int LxProcessorCount()
{
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

mode_t gUmask = 022;
std::once_flag gUmaskOnce;

// Read once, while the process is single-threaded or from the first caller.
mode_t ProcessUmask()
{
  std::call_once(gUmaskOnce, [] {
    const mode_t old = ::umask(022);
    ::umask(old);
    gUmask = old;
  });
  return gUmask;
}

QString ErrnoText(int code)
{
  return QString::fromLocal8Bit(std::strerror(code));
}

// Moves Temp to Target; without Replace an existing Target is kept and the move fails.
bool MoveIntoPlace(const QByteArray& temp, const QByteArray& target, bool replace, int& error)
{
  if (replace) {
    if (::rename(temp.constData(), target.constData()) == 0) return true;
    error = errno;
    return false;
  }
  if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  error = errno;
  if (error != EINVAL && error != ENOSYS) return false;
  // File systems without the flag: a hard link fails just the same on an existing name.
  if (::link(temp.constData(), target.constData()) != 0) {
    error = errno;
    return false;
  }
  ::unlink(temp.constData());
  return true;
}

// What one file's job shares with the run: its meter and the memory it may take.
class TMemoryGate
{
public:
  explicit TMemoryGate(int64_t budget) : FBudget(budget) {}
  // Waits until Bytes fit beside what runs already; a file larger than the budget runs alone.
  void Acquire(int64_t bytes)
  {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return FInUse == 0 || FInUse + bytes <= FBudget; });
    FInUse += bytes;
  }
  void Release(int64_t bytes)
  {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FInUse -= bytes;
    }
    FChanged.notify_all();
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  int64_t FBudget;
  int64_t FInUse = 0;
};

class TJobProgress : public ILxProgress
{
public:
  void Reset(int Max) override
  {
    // The computation resets the meter to its default when it ends: the job's own maximum stays.
    if (Max > 0) FMax.store(Max);
  }
  void Step() override { FSteps.fetch_add(1, std::memory_order_relaxed); }

  void Begin(const QString& name)
  {
    FSteps = 0;
    FMax = 0;
    FStage = 0;
    std::lock_guard<std::mutex> lock(FNameLock);
    FName = name;
    FActive = true;
  }
  void End()
  {
    std::lock_guard<std::mutex> lock(FNameLock);
    FActive = false;
  }
  void SetStage(int stage) { FStage = stage; }
  void SetMax(int64_t max) { FMax = std::max<int64_t>(max, 0); }

  // 0..1: reading 0..10 %, the correction 10..85 %, writing 85..100 %.
  double Fraction() const
  {
    const int stage = FStage.load();
    if (stage <= 0) return 0.0;
    if (stage == 1) {
      const int64_t max = FMax.load();
      const double f = max > 0 ? std::min(1.0, double(FSteps.load()) / double(max)) : 0.0;
      return 0.10 + 0.75 * f;
    }
    return 0.85;
  }
  bool Active(QString& name) const
  {
    std::lock_guard<std::mutex> lock(FNameLock);
    name = FName;
    return FActive;
  }

private:
  std::atomic<int64_t> FSteps{0};
  std::atomic<int64_t> FMax{0};
  std::atomic<int> FStage{0};
  mutable std::mutex FNameLock;
  QString FName;
  bool FActive = false;
};

struct TFileJob {
  TJobProgress* Progress = nullptr;
  TMemoryGate* Gate = nullptr;
  int64_t MemoryLimit = 0;  // 0: not checked
};

bool ProcessFile(const TLxBatchOptions& options, const QString& input, const QString& output,
                 ILxProgress* progress, const TFileJob* job, QString& error)
{
  const QByteArray target = QFile::encodeName(output);
  struct stat st;
  const bool targetExists = ::lstat(target.constData(), &st) == 0;
  const bool replace = options.InPlace || options.Overwrite;
  if (targetExists && !replace) {
    error = QStringLiteral("%1 already exists (--overwrite replaces it)").arg(output);
    return false;
  }
  if (targetExists && S_ISDIR(st.st_mode)) {
    error = QStringLiteral("%1 is a folder").arg(output);
    return false;
  }

  TLxBatchImage image;
  if (!image.Open(input, error)) return false;
  int format = options.InPlace || options.FormatIndex < 0 ? image.FormatIndex() : options.FormatIndex;
  if (format < 0) {
    error = QStringLiteral("this image format cannot be written; choose one with --format");
    return false;
  }

  const int64_t needed = LxBatchMemoryEstimate(options, image.Width(), image.Height(), image.FileSize());
  if (job && job->MemoryLimit > 0 && needed > job->MemoryLimit) {
    error = QStringLiteral("a %1 x %2 image needs about %3 MB of memory; %4 MB are available")
                .arg(image.Width()).arg(image.Height()).arg(MegaBytes(needed), MegaBytes(job->MemoryLimit));
    return false;
  }
  struct TRelease {
    TMemoryGate* Gate;
    int64_t Bytes;
    ~TRelease()
    {
      if (Gate) Gate->Release(Bytes);
    }
  } release{nullptr, needed};
  if (job && job->Gate) {
    job->Gate->Acquire(needed);
    release.Gate = job->Gate;
  }

  // The correction's memory is mapped, and its samples taken, on another thread while this
  // one decodes.
  TLxBatchFeeder feeder(options, image.Width(), image.Height());
  const bool feeding = options.Command == TLxBatchCommand::Lighten || options.Command == TLxBatchCommand::LocalContrast;
  const TLxDecodedRows rows = [&](int First, int Count) {
    feeder.Ready(image.Image().GetPixels(), First + Count);
    return true;
  };
  if (!image.Decode(error, feeding ? rows : TLxDecodedRows())) return false;
  feeder.Finish(true);
  if (job && job->Progress) {
    job->Progress->SetMax(LxBatchProgressSteps(options, image.Width(), image.Height()));
    job->Progress->SetStage(1);
  }
  if (!LxBatchCorrect(options, image, progress, error, &feeder)) return false;
  if (job && job->Progress) job->Progress->SetStage(2);

  // Written beside the target under a private name and renamed: the target is either the
  // old file or the complete new one, whatever happens in between.
  const QFileInfo out(output);
  QByteArray temp = QFile::encodeName(out.absolutePath() + QLatin1String("/.") + out.fileName() +
                                      QLatin1String(".halvora-XXXXXX"));
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = QStringLiteral("cannot write in %1 (%2)").arg(out.absolutePath(), ErrnoText(errno));
    return false;
  }
  ::close(fd);
  QString saveError;
  if (!image.Save(QFile::decodeName(temp), format, options.Quality, saveError)) {
    ::unlink(temp.constData());
    error = QStringLiteral("%1: %2").arg(output, saveError);
    return false;
  }
  const mode_t mode = targetExists ? (st.st_mode & 07777) : (0666 & ~ProcessUmask());
  (void)::chmod(temp.constData(), mode);
  int code = 0;
  if (!MoveIntoPlace(temp, target, replace, code)) {
    ::unlink(temp.constData());
    if (code == EEXIST)
      error = QStringLiteral("%1 already exists (--overwrite replaces it)").arg(output);
    else
      error = QStringLiteral("cannot write %1 (%2)").arg(output, ErrnoText(code));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The run

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int)
{
  gInterrupted.store(true);
}

int TerminalColumns(FILE* f)
{
  struct winsize ws;
  if (::ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10) return ws.ws_col;
  return 80;
}

}  // namespace

bool LxBatchProcessFile(const TLxBatchOptions& Options, const QString& Input, const QString& Output,
                        ILxProgress* Progress, QString& Error)
{
  return ProcessFile(Options, Input, Output, Progress, nullptr, Error);
}

int LxBatchRun(const TLxBatchOptions& Options, FILE* Err)
{
  QElapsedTimer timer;
  timer.start();
  ProcessUmask();
  const int total = static_cast<int>(Options.Files.size());
  const bool terminal = ::isatty(fileno(Err)) != 0;
  const bool bar = terminal && !Options.Quiet;

  std::mutex printLock;
  bool barShown = false;
  auto print = [&](const QString& line) {
    std::lock_guard<std::mutex> lock(printLock);
    if (barShown) {
      std::fputs("\r\x1b[K", Err);
      barShown = false;
    }
    std::fputs(line.toLocal8Bit().constData(), Err);
    std::fputc('\n', Err);
    std::fflush(Err);
  };

  // Names first, so that two inputs meant for one output are caught before anything is written.
  std::vector<QString> outputs(total);
  std::vector<QString> refusals(total);
  QHash<QString, int> firstOfOutput;
  for (int i = 0; i < total; ++i) {
    outputs[i] = LxBatchOutputName(Options, Options.Files[i]);
    const QString key = QFileInfo(outputs[i]).absoluteFilePath();
    const auto found = firstOfOutput.constFind(key);
    if (found != firstOfOutput.constEnd())
      refusals[i] = QStringLiteral("%1 would also be written from %2").arg(outputs[i], Options.Files[found.value()]);
    else
      firstOfOutput.insert(key, i);
  }

  const int jobs = std::max(1, std::min(Options.Jobs > 0 ? Options.Jobs : LxProcessorCount(), total));
  const int threadsPerJob = std::max(1, LxProcessorCount() / jobs);
  const int64_t available = LxAvailableMemory();
  TMemoryGate gate(available / 4 * 3);
  const bool oldDraft = DraftResampling;
  DraftResampling = Options.Draft;
  // A job's threads also share the writing of its large JPEG files.
  LxSetJpegEncodeThreads(threadsPerJob);

  gInterrupted = false;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // a second interrupt ends the program at once
  struct sigaction oldInt = {}, oldTerm = {};
  sigaction(SIGINT, &action, &oldInt);
  sigaction(SIGTERM, &action, &oldTerm);

  std::atomic<int> next{0};
  std::atomic<int> done{0};
  std::atomic<int> failed{0};
  std::atomic<int> running{jobs};
  std::vector<std::unique_ptr<TJobProgress>> meters;
  for (int j = 0; j < jobs; ++j) meters.push_back(std::make_unique<TJobProgress>());
  std::mutex wakeLock;
  std::condition_variable wake;

  auto worker = [&](int slot) {
    omp_set_num_threads(threadsPerJob);
    TJobProgress& meter = *meters[slot];
    for (;;) {
      if (gInterrupted.load()) break;
      const int i = next.fetch_add(1);
      if (i >= total) break;
      const QString& input = Options.Files[i];
      QString error = refusals[i];
      bool ok = false;
      if (error.isEmpty()) {
        meter.Begin(QFileInfo(input).fileName());
        TFileJob job{&meter, &gate, available};
        ok = ProcessFile(Options, input, outputs[i], &meter, &job, error);
        meter.End();
      }
      if (ok) {
        if (!bar && !Options.Quiet)
          print(Options.InPlace ? QStringLiteral("%1 (replaced)").arg(input)
                                : QStringLiteral("%1 -> %2").arg(input, outputs[i]));
      } else {
        failed.fetch_add(1);
        print(QStringLiteral("halvora-cli: %1: %2").arg(input, error));
      }
      done.fetch_add(1);
      wake.notify_all();
    }
    running.fetch_sub(1);
    wake.notify_all();
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) threads.emplace_back(worker, j);

  while (running.load() > 0) {
    {
      std::unique_lock<std::mutex> lock(wakeLock);
      wake.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (!bar) continue;
    const int finished = done.load();
    double partial = 0;
    QString current;
    for (const auto& m : meters) {
      QString name;
      if (!m->Active(name)) continue;
      const double f = m->Fraction();
      partial += f;
      if (!current.isEmpty()) current += QLatin1String(", ");
      current += QStringLiteral("%1 %2%").arg(name).arg(int(f * 100));
    }
    const double overall = total > 0 ? std::min(1.0, (finished + partial) / total) : 1.0;
    const int columns = TerminalColumns(Err);
    const int width = std::clamp(columns / 4, 10, 30);
    const int filled = static_cast<int>(overall * width);
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.')) +
                   QStringLiteral("] %1/%2  ").arg(finished).arg(total) + current;
    if (line.size() > columns - 1) line = line.left(columns - 1);
    std::lock_guard<std::mutex> lock(printLock);
    std::fputs((QLatin1String("\r") + line + QLatin1String("\x1b[K")).toLocal8Bit().constData(), Err);
    std::fflush(Err);
    barShown = true;
  }
  for (std::thread& t : threads) t.join();

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  DraftResampling = oldDraft;
  LxSetJpegEncodeThreads(1);

  const int finished = done.load();
  const int bad = failed.load();
  const bool interrupted = gInterrupted.load() && finished < total;
  if (barShown) {
    std::fputs("\r\x1b[K", Err);
    barShown = false;
  }
  if (!Options.Quiet || bad > 0 || interrupted) {
    QString summary = QStringLiteral("halvora-cli: %1 of %2 file%3 written").arg(finished - bad).arg(total).arg(total == 1 ? QString() : QStringLiteral("s"));
    if (bad > 0) summary += QStringLiteral(", %1 failed").arg(bad);
    if (interrupted) summary += QStringLiteral(", %1 not started (interrupted)").arg(total - finished);
    summary += QStringLiteral(" in %1 s").arg(timer.elapsed() / 1000.0, 0, 'f', 1);
    print(summary);
  }
  if (interrupted) return 130;
  return bad > 0 ? 1 : 0;
}

int LxCliMain(const QStringList& Args, FILE* Out, FILE* Err)
{
  TLxBatchOptions options;
  QString text;
  switch (LxParseArguments(Args, options, text)) {
    case TLxParseResult::Help:
    case TLxParseResult::Version:
      std::fputs(text.toLocal8Bit().constData(), Out);
      std::fflush(Out);
      return 0;
    case TLxParseResult::Error: {
      const QString command = LxCommandName(options.Command);
      const QString hint = command.isEmpty() ? QStringLiteral("halvora-cli --help")
                                             : QStringLiteral("halvora-cli %1 --help").arg(command);
      std::fprintf(Err, "halvora-cli: %s\nRun '%s' for the commands and options.\n",
                   text.toLocal8Bit().constData(), hint.toLocal8Bit().constData());
      return 2;
    }
    case TLxParseResult::Run:
      break;
  }
  if (!options.InPlace) {
    const QFileInfo dir(options.OutputDir);
    if (dir.exists() && !dir.isDir()) {
      std::fprintf(Err, "halvora-cli: the output %s is not a folder\n", options.OutputDir.toLocal8Bit().constData());
      return 2;
    }
    if (!dir.exists() && !QDir().mkpath(options.OutputDir)) {
      std::fprintf(Err, "halvora-cli: cannot create the output folder %s\n", options.OutputDir.toLocal8Bit().constData());
      return 2;
    }
  }
  return LxBatchRun(options, Err);
}
