/*
 * Drives scanners through the SANE library. Each public call takes SaneLock, starts the library
 * with a TSane for that call only, picks a device by name and opens it with a TDevice, so nothing
 * stays open between calls. ReadOptions reports what the device offers. Scan sets mode, preview,
 * resolution and area in that order, reads the whole frame into memory in 64 KB pieces, and hands
 * it to LxScanFrameToRows, which makes three bytes per pixel. FCancelled is checked before the
 * device is opened and before each read.
 */
#include "platform/Scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// SANE is one library state per process: one user at a time.
std::mutex SaneLock;

// sane_init and sane_exit around a scope.
class TSane
{
public:
  TSane()
  {
    SANE_Int Version = 0;
    // sane_init requires Version, but it is not used. If init fails, FStarted stays false and the
    // destructor skips sane_exit.
    FStarted = sane_init(&Version, nullptr) == SANE_STATUS_GOOD;
  }
  ~TSane()
  {
    if (FStarted)
      sane_exit();
  }
  TSane(const TSane&) = delete;
  TSane& operator=(const TSane&) = delete;
  bool Started() const { return FStarted; }

private:
  bool FStarted = false;
};

QString Text(SANE_String_Const S)
{
  // Device fields may be null; a null field becomes an empty QString.
  return S ? QString::fromUtf8(S) : QString();
}

std::vector<TLxScanDevice> ListDevices()
{
  std::vector<TLxScanDevice> Devices;
  const SANE_Device** List = nullptr;
  // Must run while a TSane is started. SANE_FALSE asks for network devices as well as local ones.
  // The list is null-terminated and belongs to the library, so each entry is copied into QStrings.
  if (sane_get_devices(&List, SANE_FALSE) != SANE_STATUS_GOOD || !List)
    return Devices;
  for (int I = 0; List[I]; ++I)
    Devices.push_back({Text(List[I]->name), Text(List[I]->vendor), Text(List[I]->model), Text(List[I]->type)});
  return Devices;
}

// sane_open and sane_close around a scope.
class TDevice
{
public:
  explicit TDevice(const QByteArray& Name)
  {
    // On failure the handle is reset to null; Handle() reports that, and the destructor then does
    // nothing.
    if (sane_open(Name.constData(), &FHandle) != SANE_STATUS_GOOD)
      FHandle = nullptr;
  }
  ~TDevice()
  {
    if (FHandle) {
      // sane_cancel ends any scan still running, for instance after an early return from Scan,
      // before the handle is closed.
      sane_cancel(FHandle);
      sane_close(FHandle);
    }
  }
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;
  SANE_Handle Handle() const { return FHandle; }

private:
  SANE_Handle FHandle = nullptr;
};

// The option of that name that software may set now, or -1.
SANE_Int FindOption(SANE_Handle Handle, const char* Name, const SANE_Option_Descriptor*& Found)
{
  // Option 0 holds the number of options, itself included, so the search starts at 1. An option
  // that is found but inactive or read-only gives -1 without searching further. Found is set only
  // when the option is found and usable.
  SANE_Int Count = 0;
  const SANE_Option_Descriptor* First = sane_get_option_descriptor(Handle, 0);
  if (!First || sane_control_option(Handle, 0, SANE_ACTION_GET_VALUE, &Count, nullptr) != SANE_STATUS_GOOD)
    return -1;
  for (SANE_Int I = 1; I < Count; ++I) {
    const SANE_Option_Descriptor* D = sane_get_option_descriptor(Handle, I);
    if (D && D->name && std::strcmp(D->name, Name) == 0) {
      if (!SANE_OPTION_IS_ACTIVE(D->cap) || !SANE_OPTION_IS_SETTABLE(D->cap))
        return -1;
      Found = D;
      return I;
    }
  }
  return -1;
}

// A number option (one integer or fixed-point word) as a double.
bool GetNumber(SANE_Handle Handle, SANE_Int Option, const SANE_Option_Descriptor* D, double& Value)
{
  // Only single-word options are read, so array options are refused. Fixed-point words are
  // unscaled: SANE_FIX(25.4) comes back as 25.4.
  if ((D->type != SANE_TYPE_INT && D->type != SANE_TYPE_FIXED) || D->size != sizeof(SANE_Word))
    return false;
  SANE_Word Word = 0;
  if (sane_control_option(Handle, Option, SANE_ACTION_GET_VALUE, &Word, nullptr) != SANE_STATUS_GOOD)
    return false;
  Value = D->type == SANE_TYPE_INT ? double(Word) : SANE_UNFIX(Word);
  return true;
}

double WordValue(const SANE_Option_Descriptor* D, SANE_Word Word)
{
  // The same conversion as GetNumber, used for words taken from a constraint rather than from a
  // current value.
  return D->type == SANE_TYPE_INT ? double(Word) : SANE_UNFIX(Word);
}

bool SetNumber(SANE_Handle Handle, const char* Name, double Value)
{
  const SANE_Option_Descriptor* D = nullptr;
  const SANE_Int Option = FindOption(Handle, Name, D);
  if (Option < 0 || (D->type != SANE_TYPE_INT && D->type != SANE_TYPE_FIXED) || D->size != sizeof(SANE_Word))
    return false;
  // Integer options are rounded, so 299.6 sets 300. Info is passed as null, so a value the backend
  // rounds or clamps still counts as success.
  SANE_Word Word = D->type == SANE_TYPE_INT ? SANE_Word(std::lround(Value)) : SANE_FIX(Value);
  return sane_control_option(Handle, Option, SANE_ACTION_SET_VALUE, &Word, nullptr) == SANE_STATUS_GOOD;
}

// Value when it is one of the option's listed strings.
bool SetListedString(SANE_Handle Handle, const char* Name, const QByteArray& Value)
{
  const SANE_Option_Descriptor* D = nullptr;
  const SANE_Int Option = FindOption(Handle, Name, D);
  if (Option < 0 || D->type != SANE_TYPE_STRING || D->constraint_type != SANE_CONSTRAINT_STRING_LIST)
    return false;
  for (const SANE_String_Const* S = D->constraint.string_list; *S; ++S)
    if (Value == *S) {
      // Only values the device lists are sent, compared byte for byte. The buffer is zero-filled
      // up to the option's declared size, or the value plus its terminator if that is longer.
      std::vector<char> Buffer(static_cast<size_t>(std::max<SANE_Int>(D->size, Value.size() + 1)), 0);
      std::memcpy(Buffer.data(), Value.constData(), static_cast<size_t>(Value.size()));
      return sane_control_option(Handle, Option, SANE_ACTION_SET_VALUE, Buffer.data(), nullptr) ==
             SANE_STATUS_GOOD;
    }
  return false;
}

void ChooseColour(SANE_Handle Handle)
{
  // If the device does not list a colour mode, its mode is left as it is.
  SetListedString(Handle, SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_COLOR);
}

// Whether the resolution option takes Dpi.
bool Offers(const SANE_Option_Descriptor* D, int Dpi)
{
  // Dpi is compared in the option's own unit, so for a fixed-point option 300 becomes
  // SANE_FIX(300). A range with quant 0 accepts anything inside it. With min 75 and quant 50, 300
  // is refused because 225 is not a multiple of 50.
  const SANE_Word Wanted = D->type == SANE_TYPE_INT ? Dpi : SANE_FIX(Dpi);
  if (D->constraint_type == SANE_CONSTRAINT_RANGE) {
    const SANE_Range* R = D->constraint.range;
    return R->min <= Wanted && Wanted <= R->max && (R->quant == 0 || (Wanted - R->min) % R->quant == 0);
  }
  if (D->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
    // Element 0 of a word list is its length, so the values are elements 1 through that length.
    for (SANE_Int I = 1; I <= D->constraint.word_list[0]; ++I)
      if (D->constraint.word_list[I] == Wanted)
        return true;
    return false;
  }
  return D->constraint_type == SANE_CONSTRAINT_NONE;
}

// 300 dpi when the device offers exactly that; otherwise its default stays.
void Choose300Dpi(SANE_Handle Handle)
{
  const SANE_Option_Descriptor* D = nullptr;
  const SANE_Int Option = FindOption(Handle, SANE_NAME_SCAN_RESOLUTION, D);
  // Unconstrained options are left alone here, although Offers would accept them, so only a device
  // that advertises 300 is changed.
  if (Option < 0 || (D->type != SANE_TYPE_INT && D->type != SANE_TYPE_FIXED) || D->size != sizeof(SANE_Word) ||
      D->constraint_type == SANE_CONSTRAINT_NONE || !Offers(D, 300))
    return;
  SetNumber(Handle, SANE_NAME_SCAN_RESOLUTION, 300);
}

// The area's corners. The top left goes to the origin first, so that no corner is ever asked
// to pass the other one on the way.
void ChooseArea(SANE_Handle Handle, const QRectF& Area)
{
  // Area uses the unit of the device's options, the same unit ReadDeviceOptions reports in
  // MaxArea. Each failed call is ignored and leaves that corner where it was.
  SetNumber(Handle, SANE_NAME_SCAN_TL_X, 0);
  SetNumber(Handle, SANE_NAME_SCAN_TL_Y, 0);
  SetNumber(Handle, SANE_NAME_SCAN_BR_X, Area.right());
  SetNumber(Handle, SANE_NAME_SCAN_BR_Y, Area.bottom());
  SetNumber(Handle, SANE_NAME_SCAN_TL_X, Area.left());
  SetNumber(Handle, SANE_NAME_SCAN_TL_Y, Area.top());
}

void ApplySettings(SANE_Handle Handle, const TLxScanSettings& Settings)
{
  // The mode first: a device may offer other resolutions in another mode.
  if (Settings.Mode.isEmpty() || !SetListedString(Handle, SANE_NAME_SCAN_MODE, Settings.Mode.toUtf8()))
    ChooseColour(Handle);
  // Preview is set only when asked for and only if the device has a settable boolean option for
  // it; the result of the call is ignored.
  if (Settings.Preview) {
    const SANE_Option_Descriptor* D = nullptr;
    const SANE_Int Option = FindOption(Handle, SANE_NAME_PREVIEW, D);
    if (Option >= 0 && D->type == SANE_TYPE_BOOL) {
      SANE_Word On = SANE_TRUE;
      sane_control_option(Handle, Option, SANE_ACTION_SET_VALUE, &On, nullptr);
    }
  }
  // A resolution of 0 or less, or one the device rejects, falls back to 300 dpi if the device
  // offers it; otherwise the device's default stays.
  if (Settings.Resolution <= 0 || !SetNumber(Handle, SANE_NAME_SCAN_RESOLUTION, Settings.Resolution))
    Choose300Dpi(Handle);
  // An empty area (QRectF::isValid needs positive width and height) leaves the device's current
  // area unchanged.
  if (Settings.Area.isValid())
    ChooseArea(Handle, Settings.Area);
}

// Range of one of the area's options, or false.
bool AreaRange(SANE_Handle Handle, const char* Name, double& Min, double& Max, double& Value)
{
  const SANE_Option_Descriptor* D = nullptr;
  const SANE_Int Option = FindOption(Handle, Name, D);
  // Min and Max come from the range constraint, and Value is the corner's current setting. A range
  // whose Max is not above Min counts as missing.
  if (Option < 0 || D->constraint_type != SANE_CONSTRAINT_RANGE || !GetNumber(Handle, Option, D, Value))
    return false;
  Min = WordValue(D, D->constraint.range->min);
  Max = WordValue(D, D->constraint.range->max);
  return Max > Min;
}

void ReadDeviceOptions(SANE_Handle Handle, TLxScanOptions& Options)
{
  // Any field the device does not report in a usable form keeps its default.
  const SANE_Option_Descriptor* D = nullptr;
  SANE_Int Option = FindOption(Handle, SANE_NAME_SCAN_MODE, D);
  if (Option >= 0 && D->type == SANE_TYPE_STRING && D->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
    for (const SANE_String_Const* S = D->constraint.string_list; *S; ++S)
      Options.Modes << Text(*S);
    // The buffer is one byte longer than the declared size, so the string stays terminated even if
    // the backend fills every byte.
    std::vector<char> Value(static_cast<size_t>(std::max<SANE_Int>(D->size, 1)) + 1, 0);
    if (sane_control_option(Handle, Option, SANE_ACTION_GET_VALUE, Value.data(), nullptr) == SANE_STATUS_GOOD)
      Options.Mode = Text(Value.data());
  }

  Option = FindOption(Handle, SANE_NAME_SCAN_RESOLUTION, D);
  double Value = 0;
  if (Option >= 0 && GetNumber(Handle, Option, D, Value)) {
    // A word list becomes a sorted list of distinct positive dpi values: fixed-point 150.0, 300.0,
    // 300.0 gives {150, 300}.
    if (D->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      for (SANE_Int I = 1; I <= D->constraint.word_list[0]; ++I) {
        const int Dpi = static_cast<int>(std::nearbyint(WordValue(D, D->constraint.word_list[I])));
        if (Dpi > 0 && std::find(Options.Resolutions.begin(), Options.Resolutions.end(), Dpi) == Options.Resolutions.end())
          Options.Resolutions.push_back(Dpi);
      }
      std::sort(Options.Resolutions.begin(), Options.Resolutions.end());
    } else if (D->constraint_type == SANE_CONSTRAINT_RANGE) {
      const SANE_Range* R = D->constraint.range;
      // The bounds are rounded inwards, so 49.5 to 600.4 gives 50 to 600. If the range is empty
      // after rounding, ResolutionMax is set to 0, which NearestResolution treats as no range.
      Options.ResolutionMin = std::max(1, static_cast<int>(std::ceil(WordValue(D, R->min))));
      Options.ResolutionMax = static_cast<int>(std::floor(WordValue(D, R->max)));
      Options.ResolutionStep = std::max(0, static_cast<int>(std::nearbyint(WordValue(D, R->quant))));
      if (Options.ResolutionMax < Options.ResolutionMin)
        Options.ResolutionMax = 0;
    }
    if (Options.HasResolution()) {
      const int Dpi = static_cast<int>(std::nearbyint(Value));
      // A device may start with a value outside its own offer; that is no choice to show.
      Options.Resolution = Options.NearestResolution(Dpi) == Dpi ? Dpi : 0;
    }
  }

  double MinX, MaxX, MinY, MaxY, Left, Top, Right, Bottom, Unused;
  // The area is reported only when all four corners have usable ranges. MaxArea runs from the
  // minima of the top-left options to the maxima of the bottom-right ones, and Area is the current
  // setting.
  if (AreaRange(Handle, SANE_NAME_SCAN_TL_X, MinX, Unused, Left) &&
      AreaRange(Handle, SANE_NAME_SCAN_TL_Y, MinY, Unused, Top) &&
      AreaRange(Handle, SANE_NAME_SCAN_BR_X, Unused, MaxX, Right) &&
      AreaRange(Handle, SANE_NAME_SCAN_BR_Y, Unused, MaxY, Bottom) && MaxX > MinX && MaxY > MinY) {
    Options.MaxArea = QRectF(QPointF(MinX, MinY), QPointF(MaxX, MaxY));
    Options.Area = QRectF(QPointF(Left, Top), QPointF(Right, Bottom));
  }
}

int ReadResolution(SANE_Handle Handle)
{
  // Called after ApplySettings, so the image carries the dpi that will actually be used. Unlike
  // FindOption, this does not require the option to be settable. A result of 0 means unknown.
  const SANE_Option_Descriptor* D = nullptr;
  SANE_Int Count = 0;
  if (sane_control_option(Handle, 0, SANE_ACTION_GET_VALUE, &Count, nullptr) != SANE_STATUS_GOOD)
    return 0;
  for (SANE_Int I = 1; I < Count; ++I) {
    D = sane_get_option_descriptor(Handle, I);
    if (!D || !D->name || std::strcmp(D->name, SANE_NAME_SCAN_RESOLUTION) != 0 || !SANE_OPTION_IS_ACTIVE(D->cap) ||
        D->size != sizeof(SANE_Word))
      continue;
    SANE_Word Value = 0;
    if (sane_control_option(Handle, I, SANE_ACTION_GET_VALUE, &Value, nullptr) != SANE_STATUS_GOOD)
      return 0;
    if (D->type == SANE_TYPE_INT)
      return Value;
    if (D->type == SANE_TYPE_FIXED)
      return static_cast<int>(std::nearbyint(SANE_UNFIX(Value)));
  }
  return 0;
}

uint8_t Sample(const uint8_t* Line, int Depth, int Index)
{
  // Index counts samples in the line, not pixels. For 1-bit data, sample 10 is byte 1 with mask
  // 0x80 >> 2, which is 0x20.
  switch (Depth) {
  case 1:
    // A set bit is black.
    return (Line[Index >> 3] & (0x80 >> (Index & 7))) ? 0 : 255;
  case 8:
    return Line[Index];
  default: {
    // Sixteen-bit samples come in the machine's byte order; the high byte is kept.
    uint16_t V;
    std::memcpy(&V, Line + 2 * Index, 2);
    return static_cast<uint8_t>(V >> 8);
  }
  }
}

} // namespace

std::vector<TLxScanDevice> LxScanDevices()
{
  // SaneLock is held for the whole listing, so this waits while a scan or an option read is
  // running.
  std::lock_guard<std::mutex> Guard(SaneLock);
  TSane Sane;
  if (!Sane.Started())
    return {};
  return ListDevices();
}

bool LxScanFrameToRows(int Format, int Depth, int PixelsPerLine, int BytesPerLine, int Lines,
                       const QByteArray& Raw, QByteArray& Rows)
{
  // The output is three bytes per pixel in blue, green, red order, with rows packed and no
  // padding; grey repeats one value three times. Padding at the end of an input line is skipped.
  // For example, 100 RGB pixels at 16 bits need 600 input bytes per line and give 300 output
  // bytes.
  const bool Gray = Format == SANE_FRAME_GRAY;
  if ((!Gray && Format != SANE_FRAME_RGB) || PixelsPerLine <= 0 || Lines <= 0 || BytesPerLine <= 0)
    return false;
  if (!(Depth == 8 || Depth == 16 || (Gray && Depth == 1)))
    return false;
  const int64_t Samples = int64_t(PixelsPerLine) * (Gray ? 1 : 3);
  // Needed is the number of bytes one line's samples take: a 1-bit grey line of 10 pixels needs
  // (10 + 7) / 8 = 2 bytes.
  const int64_t Needed = (Samples * Depth + 7) / 8;
  if (Needed > BytesPerLine || int64_t(BytesPerLine) * Lines > Raw.size())
    return false;
  const int64_t Size = int64_t(PixelsPerLine) * 3 * Lines;
  // An output above INT32_MAX bytes is refused, and so is a failed allocation; both return false.
  if (Size > INT32_MAX)
    return false;
  try {
    Rows.resize(static_cast<qsizetype>(Size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto* Out = reinterpret_cast<uint8_t*>(Rows.data());
  for (int Y = 0; Y < Lines; ++Y) {
    const auto* Line = reinterpret_cast<const uint8_t*>(Raw.constData()) + int64_t(BytesPerLine) * Y;
    for (int X = 0; X < PixelsPerLine; ++X, Out += 3) {
      if (Gray) {
        Out[0] = Out[1] = Out[2] = Sample(Line, Depth, X);
      } else {
        Out[2] = Sample(Line, Depth, 3 * X);
        Out[1] = Sample(Line, Depth, 3 * X + 1);
        Out[0] = Sample(Line, Depth, 3 * X + 2);
      }
    }
  }
  return true;
}

int TLxScanOptions::NearestResolution(int Value) const
{
  // With a list, the closest entry wins, and a tie keeps the earlier entry: 200 between {150, 250}
  // gives 150. With a range, the value is clamped and then rounded to a step from the minimum.
  // With min 50, step 100 and max 600, 290 gives 250, and 600 rounds to 650, which is above the
  // maximum, so it steps back to 550.
  if (!Resolutions.empty()) {
    int Best = Resolutions.front();
    for (int R : Resolutions)
      if (std::abs(R - Value) < std::abs(Best - Value))
        Best = R;
    return Best;
  }
  // No list and no usable range: the value is returned unchanged.
  if (ResolutionMax <= 0)
    return Value;
  int Dpi = std::clamp(Value, ResolutionMin, ResolutionMax);
  if (ResolutionStep > 1) {
    Dpi = ResolutionMin + (Dpi - ResolutionMin + ResolutionStep / 2) / ResolutionStep * ResolutionStep;
    if (Dpi > ResolutionMax)
      Dpi -= ResolutionStep;
  }
  return Dpi;
}

bool TLxScanSession::Choose(const QString& DeviceName, TLxScanDevice& Chosen)
{
  // Must run while a TSane is started. An empty or unlisted name falls back to the first device,
  // and a later entry with the same name wins over an earlier one. The title is the model, or the
  // device name when there is no model.
  const std::vector<TLxScanDevice> Devices = ListDevices();
  if (Devices.empty())
    return false;
  Chosen = Devices.front();
  for (const TLxScanDevice& D : Devices)
    if (D.Name == DeviceName)
      Chosen = D;
  FDeviceTitle = Chosen.Model.isEmpty() ? Chosen.Name : Chosen.Model;
  return true;
}

TLxScanResult TLxScanSession::ReadOptions(const QString& DeviceName, TLxScanOptions& Options)
{
  std::lock_guard<std::mutex> Guard(SaneLock);
  // The title is cleared first, so a failed lookup leaves no stale title.
  FDeviceTitle.clear();
  TSane Sane;
  TLxScanDevice Chosen;
  if (!Sane.Started() || !Choose(DeviceName, Chosen))
    return TLxScanResult::NoDevice;
  TDevice Device(Chosen.Name.toUtf8());
  if (!Device.Handle())
    return TLxScanResult::CannotOpen;
  TLxScanOptions Result;
  Result.DeviceName = Chosen.Name;
  Result.DeviceTitle = FDeviceTitle;
  ReadDeviceOptions(Device.Handle(), Result);
  // Options is replaced only on success; on any failure the caller's values stay as they were.
  Options = std::move(Result);
  return TLxScanResult::Ok;
}

TLxScanResult TLxScanSession::Scan(const QString& DeviceName, TLxScanImage& Image, const TLxScanProgress& Progress)
{
  return Scan(DeviceName, TLxScanSettings(), Image, Progress);
}

TLxScanResult TLxScanSession::Scan(const QString& DeviceName, const TLxScanSettings& Settings, TLxScanImage& Image,
                                   const TLxScanProgress& Progress)
{
  // The whole scan holds SaneLock, so ReadOptions, LxScanDevices and any other scan wait until it
  // ends.
  std::lock_guard<std::mutex> Guard(SaneLock);
  FDeviceTitle.clear();
  TSane Sane;
  TLxScanDevice Chosen;
  if (!Sane.Started() || !Choose(DeviceName, Chosen))
    return TLxScanResult::NoDevice;
  if (FCancelled)
    return TLxScanResult::Cancelled;

  TDevice Device(Chosen.Name.toUtf8());
  SANE_Handle Handle = Device.Handle();
  if (!Handle)
    return TLxScanResult::CannotOpen;
  ApplySettings(Handle, Settings);
  const int Resolution = ReadResolution(Handle);

  const SANE_Status Started = sane_start(Handle);
  // A cancelled start counts as the user stopping; any other failure counts as a device that
  // cannot be used.
  if (Started == SANE_STATUS_CANCELLED)
    return TLxScanResult::Cancelled;
  if (Started != SANE_STATUS_GOOD)
    return TLxScanResult::CannotOpen;
  SANE_Parameters P{};
  if (sane_get_parameters(Handle, &P) != SANE_STATUS_GOOD)
    return TLxScanResult::Failed;
  // Three-pass colour and depths we cannot show are refused before anything is read.
  if (!P.last_frame || (P.format != SANE_FRAME_GRAY && P.format != SANE_FRAME_RGB) ||
      !(P.depth == 8 || P.depth == 16 || (P.format == SANE_FRAME_GRAY && P.depth == 1)) ||
      P.pixels_per_line <= 0 || P.bytes_per_line <= 0)
    return TLxScanResult::Unsupported;

  // A line count of 0 or less means the length is not known in advance. Total is then -1, and
  // Progress receives it as -1.
  const int64_t Total = P.lines > 0 ? int64_t(P.bytes_per_line) * P.lines : -1;
  QByteArray Raw;
  try {
    if (Total > 0)
      Raw.reserve(static_cast<qsizetype>(Total));
  } catch (const std::bad_alloc&) {
    return TLxScanResult::NoMemory;
  }
  // Raw holds the frame packed exactly as the device sends it. Progress receives the bytes read so
  // far and Total.
  std::vector<SANE_Byte> Buffer(64 * 1024);
  for (;;) {
    if (FCancelled)
      return TLxScanResult::Cancelled;
    SANE_Int Length = 0;
    const SANE_Status Status = sane_read(Handle, Buffer.data(), static_cast<SANE_Int>(Buffer.size()), &Length);
    if (Status == SANE_STATUS_EOF)
      break;
    if (Status == SANE_STATUS_CANCELLED)
      return TLxScanResult::Cancelled;
    if (Status != SANE_STATUS_GOOD)
      return TLxScanResult::Failed;
    try {
      Raw.append(reinterpret_cast<const char*>(Buffer.data()), Length);
    } catch (const std::bad_alloc&) {
      return TLxScanResult::NoMemory;
    }
    if (Progress)
      Progress(Raw.size(), Total);
  }
  if (FCancelled)
    return TLxScanResult::Cancelled;
  // A hand scanner says how many lines it sent only at the end.
  const int Lines = P.lines > 0 ? P.lines : static_cast<int>(Raw.size() / P.bytes_per_line);
  // Catches a frame shorter than the number of lines the device announced.
  if (int64_t(Lines) * P.bytes_per_line > Raw.size())
    return TLxScanResult::Failed;
  TLxScanImage Result;
  if (!LxScanFrameToRows(P.format, P.depth, P.pixels_per_line, P.bytes_per_line, Lines, Raw, Result.Rows))
    return Lines > 0 ? TLxScanResult::NoMemory : TLxScanResult::Failed;
  Result.Width = P.pixels_per_line;
  Result.Height = Lines;
  Result.Resolution = Resolution;
  // Image is replaced only on success.
  Image = std::move(Result);
  return TLxScanResult::Ok;
}
