// Camera RAW through LibRaw (read only): developed with the camera's white balance and colour
// matrix into 8-bit sRGB, returned as the sensor lies (the orientation goes into the EXIF items
// so that the document turns it upright, as it does for every other format).
#include "platform/ImageCodecsPrivate.h"
#include "platform/IsolatedCall.h"
#include "kernels/LxParallel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include <libraw/libraw.h>

namespace LxCodecs {
namespace {

// Raw buffers above this are refused by LibRaw before allocation; the developed image is
// limited by SizeAcceptable like every other format.
constexpr unsigned kMaxRawMemoryMb = 1024;

bool Has(const uint8_t* data, size_t size, size_t at, const char* text, size_t length)
{
  return size >= at + length && std::memcmp(data + at, text, length) == 0;
}

// Formats with a signature of their own.
bool HasRawSignature(const uint8_t* d, size_t n)
{
  if (Has(d, n, 0, "II*\0", 4) && Has(d, n, 8, "CR", 2)) return true;  // CR2
  if (Has(d, n, 4, "ftypcrx ", 8)) return true;                        // CR3
  if (Has(d, n, 0, "IIRO", 4) || Has(d, n, 0, "IIRS", 4) || Has(d, n, 0, "MMOR", 4)) return true;  // ORF
  if (Has(d, n, 0, "IIU\0", 4)) return true;                        // RW2
  if (Has(d, n, 0, "FUJIFILMCCD-RAW", 15)) return true;              // RAF
  if (Has(d, n, 0, "\0MRM", 4)) return true;                         // MRW
  if (Has(d, n, 0, "FOVb", 4)) return true;                          // X3F
  if ((Has(d, n, 0, "II", 2) || Has(d, n, 0, "MM", 2)) && Has(d, n, 6, "HEAPCCDR", 8)) return true;  // CRW
  return false;
}

// What the first directory of a classic TIFF says about being a camera file.
struct TTiffHead {
  bool Dng = false;
  std::string Make;
};

bool ReadTiffHead(const uint8_t* d, size_t n, TTiffHead& head)
{
  if (n < 8) return false;
  const bool le = d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0;
  const bool be = d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42;
  if (!le && !be) return false;
  auto u16 = [&](size_t at) { return le ? unsigned(d[at] | d[at + 1] << 8) : unsigned(d[at] << 8 | d[at + 1]); };
  auto u32 = [&](size_t at) {
    return le ? uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24
              : uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | uint32_t(d[at + 3]);
  };
  const size_t ifd = u32(4);
  if (ifd < 8 || ifd > n - 2) return false;
  const size_t count = u16(ifd);
  if (count == 0 || ifd + 2 + count * 12 > n) return false;
  for (size_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + i * 12;
    const unsigned tag = u16(e);
    if (tag == 0xC612) head.Dng = true;
    if (tag == 0x010F && u16(e + 2) == 2) {
      const size_t length = u32(e + 4);
      const size_t at = length <= 4 ? e + 8 : u32(e + 8);
      if (length > 0 && length <= 256 && at <= n && length <= n - at)
        head.Make.assign(reinterpret_cast<const char*>(d + at), strnlen(reinterpret_cast<const char*>(d + at), length));
    }
  }
  return true;
}

bool NamesCameraMaker(std::string make)
{
  static const char* const kMakers[] = {
      "canon",   "nikon",     "sony",    "pentax",   "ricoh",     "samsung", "olympus",  "om digital",
      "panasonic", "leica",   "fujifilm", "kodak",   "minolta",   "konica",  "hasselblad", "phase one",
      "mamiya",  "leaf",      "sigma",   "epson",    "casio",     "sinar",   "nokia",    "imacon",
      "agfa",    "dji",       "gopro",   "zeiss",    "blackmagic", "sjcam",  "xiaomi",   "huawei",
      "motorola", "google",   "apple",   "parrot",   "photocontrol", "phantom", "arri",  "red digital"};
  std::transform(make.begin(), make.end(), make.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* maker : kMakers)
    if (make.find(maker) != std::string::npos) return true;
  return false;
}

// LibRaw with the internals the checks below need; one per call, so calls may run at once.
class TRaw : public LibRaw {
public:
  TRaw()
  {
    imgdata.params.max_raw_memory_mb = kMaxRawMemoryMb;
    set_dataerror_handler(&TRaw::DataError, this);
  }
  // Damaged sample data LibRaw got past; the other readers refuse such files too.
  bool Damaged() const { return FDamaged || libraw_internal_data.unpacker_data.data_error != 0; }
  bool Open(const uint8_t* data, size_t size)
  {
    if (open_buffer(const_cast<uint8_t*>(data), size) != LIBRAW_SUCCESS) return false;
    return imgdata.idata.raw_count > 0 && imgdata.sizes.raw_width > 0 && imgdata.sizes.raw_height > 0;
  }

private:
  static void DataError(void* self, const char*, const int) { static_cast<TRaw*>(self)->FDamaged = true; }
  bool FDamaged = false;
};

std::unique_ptr<TRaw> NewRaw()
{
  return std::unique_ptr<TRaw>(new (std::nothrow) TRaw);
}

struct TProcessedImage {
  libraw_processed_image_t* Image = nullptr;
  ~TProcessedImage()
  {
    if (Image) LibRaw::dcraw_clear_mem(Image);
  }
};

// LibRaw's flip code as an EXIF orientation.
uint16_t OrientationOfFlip(int flip)
{
  switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
  }
}

// The developed size with the pixels left as stored (LibRaw's own rotation off). An info-only
// pass: it changes the sizes LibRaw works with, so the object is not developed afterwards.
bool DevelopedSize(TRaw& raw, int& width, int& height)
{
  raw.imgdata.params.user_flip = 0;
  if (raw.adjust_sizes_info_only() != LIBRAW_SUCCESS) return false;
  width = raw.imgdata.sizes.iwidth;
  height = raw.imgdata.sizes.iheight;
  return true;
}

TLxPropertyItem Item(uint32_t id, uint16_t type, uint32_t count, QByteArray value)
{
  TLxPropertyItem item;
  item.Id = id;
  item.Type = type;
  item.Count = count;
  item.Value = std::move(value);
  return item;
}

TLxPropertyItem Ascii(uint32_t id, const char* text, size_t limit)
{
  QByteArray value(text, qsizetype(strnlen(text, limit)));
  value.append('\0');
  return Item(id, 2, uint32_t(value.size()), value);
}

TLxPropertyItem Short(uint32_t id, uint16_t v)
{
  const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
  return Item(id, 3, 1, QByteArray(bytes, 2));
}

void AppendU32(QByteArray& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

// Unsigned rationals, each as num/den with den chosen for the value's size.
TLxPropertyItem Rationals(uint32_t id, std::initializer_list<double> values)
{
  QByteArray bytes;
  for (double v : values) {
    v = std::max(0.0, v);
    uint32_t num = 0, den = 1;
    if (v > 0 && v < 1) {  // exposure times read best as 1/x
      num = 1;
      den = uint32_t(std::min(4.0e9, std::round(1.0 / v)));
    } else {
      den = v < 1e5 ? 10000 : 1;
      num = uint32_t(std::min(4.0e9, std::round(v * den)));
    }
    AppendU32(bytes, num);
    AppendU32(bytes, den);
  }
  return Item(id, 5, uint32_t(values.size()), bytes);
}

bool HasItem(const TLxPropertyItems& items, uint32_t id)
{
  return std::any_of(items.begin(), items.end(), [&](const TLxPropertyItem& i) { return i.Id == id; });
}

// What LibRaw's identification learnt, as plain bytes: it is found in a child process (see
// Identify) and handed back through a pipe, followed by XmpLength bytes of XMP.
struct TFacts {
  int Width = 0;  // developed, as the sensor lies
  int Height = 0;
  int RawWidth = 0;  // the sensor data
  int RawHeight = 0;
  int Flip = 0;
  double Aspect = 1;  // of LibRaw's visible area, for checking the embedded preview
  bool Deep = false;
  char Make[64] = {};
  char Model[64] = {};
  char Lens[128] = {};
  int64_t Timestamp = 0;
  float Shutter = 0, Aperture = 0, Iso = 0, Focal = 0;
  libraw_gps_info_t Gps{};
  uint32_t XmpLength = 0;
};
static_assert(std::is_trivially_copyable_v<TFacts>);

template <size_t N>
void CopyText(char (&to)[N], const char* from, size_t limit)
{
  const size_t n = strnlen(from, std::min(limit, N - 1));
  std::memcpy(to, from, n);
  to[n] = 0;
}

// The facts LibRaw parsed, as EXIF items; used where the file's own EXIF lacks them.
TLxPropertyItems FactItems(const TFacts& f)
{
  TLxPropertyItems items;
  if (f.Make[0]) items.push_back(Ascii(0x010F, f.Make, sizeof f.Make));
  if (f.Model[0]) items.push_back(Ascii(0x0110, f.Model, sizeof f.Model));
  if (f.Timestamp > 0) {
    const time_t t = time_t(f.Timestamp);
    std::tm tm{};
    char text[32];
    // LibRaw read the camera's wall-clock text as local time; this turns it back.
    if (localtime_r(&t, &tm) && std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tm) == 19) {
      items.push_back(Ascii(0x0132, text, sizeof text));
      items.push_back(Ascii(0x9003, text, sizeof text));
    }
  }
  if (f.Shutter > 0) items.push_back(Rationals(0x829A, {f.Shutter}));
  if (f.Aperture > 0) items.push_back(Rationals(0x829D, {f.Aperture}));
  if (f.Iso >= 1 && f.Iso <= 65535) items.push_back(Short(0x8827, uint16_t(std::lround(f.Iso))));
  if (f.Focal > 0) items.push_back(Rationals(0x920A, {f.Focal}));
  if (f.Lens[0]) items.push_back(Ascii(0xA434, f.Lens, sizeof f.Lens));
  const libraw_gps_info_t& gps = f.Gps;
  if (gps.gpsparsed && (gps.latref == 'N' || gps.latref == 'S') && (gps.longref == 'E' || gps.longref == 'W')) {
    const char version[4] = {2, 2, 0, 0};
    items.push_back(Item(0x0000, 1, 4, QByteArray(version, 4)));
    const char lat[2] = {gps.latref, 0}, lon[2] = {gps.longref, 0};
    items.push_back(Ascii(0x0001, lat, 2));
    items.push_back(Rationals(0x0002, {gps.latitude[0], gps.latitude[1], gps.latitude[2]}));
    items.push_back(Ascii(0x0003, lon, 2));
    items.push_back(Rationals(0x0004, {gps.longitude[0], gps.longitude[1], gps.longitude[2]}));
    if (gps.altitude != 0) {
      const char ref = gps.altref ? 1 : 0;
      items.push_back(Item(0x0005, 1, 1, QByteArray(&ref, 1)));
      items.push_back(Rationals(0x0006, {std::fabs(gps.altitude)}));
    }
  }
  return items;
}

// LibRaw of this generation can fault on a hostile file, so every call into it runs in a child
// process; these limits end a child that hangs.
constexpr int kIdentifySeconds = 60;
constexpr int kDevelopSeconds = 900;

// In the child: LibRaw's identification of the file.
bool Identify(const uint8_t* data, size_t size, QByteArray& answer)
{
  std::unique_ptr<TRaw> raw = NewRaw();
  if (!raw || !raw->Open(data, size)) return false;
  const libraw_data_t& d = raw->imgdata;
  TFacts f;
  f.Flip = d.sizes.flip;
  f.RawWidth = d.sizes.raw_width;
  f.RawHeight = d.sizes.raw_height;
  f.Aspect = double(d.sizes.width) / std::max<int>(1, d.sizes.height);
  f.Deep = d.color.maximum > 255;
  CopyText(f.Make, d.idata.make, sizeof d.idata.make);
  CopyText(f.Model, d.idata.model, sizeof d.idata.model);
  CopyText(f.Lens, d.lens.Lens, sizeof d.lens.Lens);
  f.Timestamp = int64_t(d.other.timestamp);
  f.Shutter = d.other.shutter;
  f.Aperture = d.other.aperture;
  f.Iso = d.other.iso_speed;
  f.Focal = d.other.focal_len;
  f.Gps = d.other.parsed_gps;
  const bool xmp = d.idata.xmpdata && d.idata.xmplen > 0 && d.idata.xmplen < (1u << 24);
  f.XmpLength = xmp ? uint32_t(d.idata.xmplen) : 0;
  const QByteArray xmpBytes = xmp ? QByteArray(d.idata.xmpdata, qsizetype(d.idata.xmplen)) : QByteArray();
  if (!DevelopedSize(*raw, f.Width, f.Height)) return false;
  answer = QByteArray(reinterpret_cast<const char*>(&f), sizeof f) + xmpBytes;
  return true;
}

bool IdentifyIsolated(const uint8_t* data, size_t size, TFacts& f, QByteArray* xmp)
{
  QByteArray answer;
  if (LxIsolated::Run([&](QByteArray& a) { return Identify(data, size, a); }, answer, kIdentifySeconds) !=
      LxIsolated::TOutcome::Done)
    return false;
  if (size_t(answer.size()) < sizeof f) return false;
  std::memcpy(&f, answer.constData(), sizeof f);
  if (size_t(answer.size()) - sizeof f != f.XmpLength) return false;
  if (!SizeAcceptable(f.Width, f.Height) || !SizeAcceptable(f.RawWidth, f.RawHeight)) return false;
  f.Make[sizeof f.Make - 1] = f.Model[sizeof f.Model - 1] = f.Lens[sizeof f.Lens - 1] = 0;
  if (xmp) *xmp = answer.mid(sizeof f);
  return true;
}

// Raw-file directory entries that describe the sensor data, not the picture; a JPEG or TIFF
// written from the developed image must not carry them.
bool IsSensorTag(uint32_t id)
{
  return id == 0x828D || id == 0x828E || id == 0x9217 || id == 0xA217 || id == 0xA302 ||
         (id >= 0xC612 && id <= 0xC7FF) || (id >= 0xCD00 && id <= 0xCDFF);
}

}  // namespace

bool RawSniff(const uint8_t* data, size_t size)
{
  if (!data || size < 16) return false;
  if (HasRawSignature(data, size)) return true;
  TTiffHead head;
  if (!ReadTiffHead(data, size, head)) return false;
  if (head.Dng) return true;
  // NEF, ARW, PEF, SRW and their kin are plain TIFF on the outside: a camera maker in the first
  // directory and sensor data LibRaw finds. TIFFs written from pixels have no raw data.
  if (!NamesCameraMaker(head.Make)) return false;
  QByteArray answer;
  const auto open = [&](QByteArray&) {
    std::unique_ptr<TRaw> raw = NewRaw();
    return raw && raw->Open(data, size);
  };
  return LxIsolated::Run(open, answer, kIdentifySeconds) == LxIsolated::TOutcome::Done;
}

bool RawReadInfo(const uint8_t* data, size_t size, TInfo& info)
{
  if (!data || size == 0) return false;
  try {
    TFacts f;
    QByteArray xmp;
    if (!IdentifyIsolated(data, size, f, &xmp)) return false;
    TLxPropertyItems items;
    if (ExifItemsFromFile(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), items))
      items.erase(std::remove_if(items.begin(), items.end(),
                                 [](const TLxPropertyItem& i) { return IsSensorTag(i.Id) || i.Id == 0x0112; }),
                  items.end());
    for (TLxPropertyItem& fact : FactItems(f))
      if (!HasItem(items, fact.Id)) items.push_back(std::move(fact));
    // The pixels come as the sensor lies; LibRaw's reading of the file's rotation tells the
    // document how to turn them.
    items.push_back(Short(0x0112, OrientationOfFlip(f.Flip)));

    info = TInfo{};
    info.Format = TLxRawFormat::Raw;
    info.Width = f.Width;
    info.Height = f.Height;
    ExifResolution(items, info.XResolution, info.YResolution);
    info.Properties = std::move(items);
    info.Loss.HighBitDepth = f.Deep;
    info.Xmp = xmp;
    return true;
  } catch (...) {
    return false;
  }
}

bool RawDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride)
{
  if (!data || size == 0 || !bits) return false;
  try {
    TFacts f;
    if (!IdentifyIsolated(data, size, f, nullptr)) return false;
    const int width = f.Width, height = f.Height;
    // The child develops into memory this process sees, as RGB rows.
    LxIsolated::TSharedMemory rgb(size_t(width) * size_t(height) * 3);
    if (!rgb.Valid()) return false;
    const auto develop = [&](QByteArray&) {
      std::unique_ptr<TRaw> raw = NewRaw();
      if (!raw || !raw->Open(data, size)) return false;
      libraw_output_params_t& p = raw->imgdata.params;
      p.user_flip = 0;
      p.use_camera_wb = 1;
      p.use_camera_matrix = 1;
      p.output_color = 1;  // sRGB
      p.output_bps = 8;
      p.half_size = 0;
      if (raw->unpack() != LIBRAW_SUCCESS || raw->Damaged()) return false;
      if (raw->dcraw_process() != LIBRAW_SUCCESS || raw->Damaged()) return false;
      int error = 0;
      TProcessedImage out;
      out.Image = raw->dcraw_make_mem_image(&error);
      const libraw_processed_image_t* image = out.Image;
      if (!image || error != LIBRAW_SUCCESS || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 ||
          (image->colors != 3 && image->colors != 1) || image->width != width || image->height != height)
        return false;
      const size_t c = image->colors;
      const size_t pixels = size_t(width) * size_t(height);
      if (image->data_size < pixels * c) return false;
      if (c == 3) {
        std::memcpy(rgb.Data(), image->data, pixels * 3);
      } else {
        for (size_t i = 0; i < pixels; ++i) std::memset(rgb.Data() + i * 3, image->data[i], 3);
      }
      return true;
    };
    QByteArray answer;
    if (LxIsolated::Run(develop, answer, kDevelopSeconds) != LxIsolated::TOutcome::Done) return false;
    TLxParallelRun run;
    run.Size = int64_t(width) * height;
    run.SerialBelow = 1 << 16;
    LxParallelRows(height, 32, run, [&](int32_t y0, int32_t y1) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* src = rgb.Data() + size_t(y) * size_t(width) * 3;
        uint8_t* dst = bits + ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x, src += 3, dst += 3) {
          dst[0] = src[2];
          dst[1] = src[1];
          dst[2] = src[0];
        }
      }
    });
    return true;
  } catch (...) {
    return false;
  }
}

bool RawThumbnail(const uint8_t* data, size_t size, TBgrImage& out)
{
  if (!data || size == 0) return false;
  try {
    // The child answers with this header and the preview's bytes (a JPEG stream or RGB rows).
    struct THead {
      double Aspect = 1;
      int Type = 0, Width = 0, Height = 0, Colors = 0, Bits = 0;
    };
    const auto extract = [&](QByteArray& answer) {
      std::unique_ptr<TRaw> raw = NewRaw();
      if (!raw || !raw->Open(data, size)) return false;
      THead head;
      head.Aspect = double(raw->imgdata.sizes.width) / std::max<int>(1, raw->imgdata.sizes.height);
      if (raw->unpack_thumb() != LIBRAW_SUCCESS) return false;
      int error = 0;
      TProcessedImage thumb;
      thumb.Image = raw->dcraw_make_mem_thumb(&error);
      const libraw_processed_image_t* image = thumb.Image;
      if (!image || error != LIBRAW_SUCCESS || image->data_size > (size_t(1) << 30)) return false;
      head.Type = image->type;
      head.Width = image->width;
      head.Height = image->height;
      head.Colors = image->colors;
      head.Bits = image->bits;
      answer = QByteArray(reinterpret_cast<const char*>(&head), sizeof head) +
               QByteArray(reinterpret_cast<const char*>(image->data), qsizetype(image->data_size));
      return true;
    };
    QByteArray answer;
    if (LxIsolated::Run(extract, answer, kIdentifySeconds) != LxIsolated::TOutcome::Done) return false;
    THead head;
    if (size_t(answer.size()) < sizeof head) return false;
    std::memcpy(&head, answer.constData(), sizeof head);
    const auto* bytes = reinterpret_cast<const uint8_t*>(answer.constData()) + sizeof head;
    const size_t length = size_t(answer.size()) - sizeof head;
    if (head.Type == LIBRAW_IMAGE_JPEG) {
      TInfo info;
      if (!JpegReadInfo(bytes, length, info) || !out.Allocate(info.Width, info.Height)) return false;
      if (!JpegDecode(bytes, length, out.Bits.data(), ptrdiff_t(out.Width) * 3)) return false;
    } else if (head.Type == LIBRAW_IMAGE_BITMAP && head.Bits == 8 && (head.Colors == 3 || head.Colors == 1)) {
      const size_t c = size_t(head.Colors);
      if (!SizeAcceptable(head.Width, head.Height) || length < size_t(head.Width) * size_t(head.Height) * c ||
          !out.Allocate(head.Width, head.Height))
        return false;
      const uint8_t* src = bytes;
      for (int y = 0; y < out.Height; ++y) {
        uint8_t* dst = out.Row(y);
        for (int x = 0; x < out.Width; ++x, src += c, dst += 3) {
          dst[0] = src[c - 1];
          dst[1] = src[c == 3 ? 1 : 0];
          dst[2] = src[0];
        }
      }
    } else {
      return false;
    }
    // A preview cut to another shape (some cameras store 4:3 or 16:9 ones) would show the
    // picture stretched; the caller then develops the file instead.
    const double thumbAspect = double(out.Width) / std::max(1, out.Height);
    const double ratio = thumbAspect / head.Aspect;
    return ratio > 0.95 && ratio < 1.05;
  } catch (...) {
    return false;
  }
}

}  // namespace LxCodecs
