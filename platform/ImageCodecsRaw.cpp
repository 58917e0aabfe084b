// Camera RAW through LibRaw (read only): developed with the camera's white balance and colour
// matrix into 8-bit sRGB, returned as the sensor lies (the orientation goes into the EXIF items
// so that the document turns it upright, as it does for every other format).
#include "platform/ImageCodecsPrivate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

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
  return SizeAcceptable(width, height) && SizeAcceptable(raw.imgdata.sizes.raw_width, raw.imgdata.sizes.raw_height);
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

// The facts LibRaw parsed, as EXIF items; used where the file's own EXIF lacks them.
TLxPropertyItems FactItems(const TRaw& raw)
{
  const libraw_data_t& d = raw.imgdata;
  TLxPropertyItems items;
  if (d.idata.make[0]) items.push_back(Ascii(0x010F, d.idata.make, sizeof d.idata.make));
  if (d.idata.model[0]) items.push_back(Ascii(0x0110, d.idata.model, sizeof d.idata.model));
  if (d.other.timestamp > 0) {
    const time_t t = d.other.timestamp;
    std::tm tm{};
    char text[32];
    // LibRaw read the camera's wall-clock text as local time; this turns it back.
    if (localtime_r(&t, &tm) && std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tm) == 19) {
      items.push_back(Ascii(0x0132, text, sizeof text));
      items.push_back(Ascii(0x9003, text, sizeof text));
    }
  }
  if (d.other.shutter > 0) items.push_back(Rationals(0x829A, {d.other.shutter}));
  if (d.other.aperture > 0) items.push_back(Rationals(0x829D, {d.other.aperture}));
  if (d.other.iso_speed >= 1 && d.other.iso_speed <= 65535)
    items.push_back(Short(0x8827, uint16_t(std::lround(d.other.iso_speed))));
  if (d.other.focal_len > 0) items.push_back(Rationals(0x920A, {d.other.focal_len}));
  if (d.lens.Lens[0]) items.push_back(Ascii(0xA434, d.lens.Lens, sizeof d.lens.Lens));
  const libraw_gps_info_t& gps = d.other.parsed_gps;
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
  try {
    std::unique_ptr<TRaw> raw = NewRaw();
    return raw && raw->Open(data, size);
  } catch (...) {
    return false;
  }
}

bool RawReadInfo(const uint8_t* data, size_t size, TInfo& info)
{
  if (!data || size == 0) return false;
  try {
    std::unique_ptr<TRaw> raw = NewRaw();
    if (!raw || !raw->Open(data, size)) return false;
    const int flip = raw->imgdata.sizes.flip;
    int width = 0, height = 0;
    TLxPropertyItems facts = FactItems(*raw);
    const bool deep = raw->imgdata.color.maximum > 255;
    if (!DevelopedSize(*raw, width, height)) return false;

    TLxPropertyItems items;
    if (ExifItemsFromFile(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), items))
      items.erase(std::remove_if(items.begin(), items.end(),
                                 [](const TLxPropertyItem& i) { return IsSensorTag(i.Id) || i.Id == 0x0112; }),
                  items.end());
    for (TLxPropertyItem& fact : facts)
      if (!HasItem(items, fact.Id)) items.push_back(std::move(fact));
    // The pixels come as the sensor lies; LibRaw's reading of the file's rotation tells the
    // document how to turn them.
    items.push_back(Short(0x0112, OrientationOfFlip(flip)));

    info = TInfo{};
    info.Format = TLxRawFormat::Raw;
    info.Width = width;
    info.Height = height;
    ExifResolution(items, info.XResolution, info.YResolution);
    info.Properties = std::move(items);
    info.Loss.HighBitDepth = deep;
    if (raw->imgdata.idata.xmpdata && raw->imgdata.idata.xmplen > 0 && raw->imgdata.idata.xmplen < (1u << 24))
      info.Xmp = QByteArray(raw->imgdata.idata.xmpdata, qsizetype(raw->imgdata.idata.xmplen));
    return true;
  } catch (...) {
    return false;
  }
}

bool RawDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride)
{
  if (!data || size == 0 || !bits) return false;
  try {
    int width = 0, height = 0;
    {
      std::unique_ptr<TRaw> probe = NewRaw();
      if (!probe || !probe->Open(data, size) || !DevelopedSize(*probe, width, height)) return false;
    }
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
    if (image->data_size < size_t(width) * size_t(height) * c) return false;
    for (int y = 0; y < height; ++y) {
      const uint8_t* src = image->data + size_t(y) * size_t(width) * c;
      uint8_t* dst = bits + ptrdiff_t(y) * stride;
      for (int x = 0; x < width; ++x, src += c, dst += 3) {
        dst[0] = src[c - 1];
        dst[1] = src[c == 3 ? 1 : 0];
        dst[2] = src[0];
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool RawThumbnail(const uint8_t* data, size_t size, TBgrImage& out)
{
  if (!data || size == 0) return false;
  try {
    std::unique_ptr<TRaw> raw = NewRaw();
    if (!raw || !raw->Open(data, size)) return false;
    const double aspect = double(raw->imgdata.sizes.width) / std::max<int>(1, raw->imgdata.sizes.height);
    if (raw->unpack_thumb() != LIBRAW_SUCCESS) return false;
    int error = 0;
    TProcessedImage thumb;
    thumb.Image = raw->dcraw_make_mem_thumb(&error);
    const libraw_processed_image_t* image = thumb.Image;
    if (!image || error != LIBRAW_SUCCESS) return false;
    if (image->type == LIBRAW_IMAGE_JPEG) {
      TInfo info;
      if (!JpegReadInfo(image->data, image->data_size, info) || !out.Allocate(info.Width, info.Height)) return false;
      if (!JpegDecode(image->data, image->data_size, out.Bits.data(), ptrdiff_t(out.Width) * 3)) return false;
    } else if (image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8 && (image->colors == 3 || image->colors == 1)) {
      const size_t c = image->colors;
      if (!SizeAcceptable(image->width, image->height) ||
          image->data_size < size_t(image->width) * image->height * c || !out.Allocate(image->width, image->height))
        return false;
      const uint8_t* src = image->data;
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
    const double ratio = thumbAspect / aspect;
    return ratio > 0.95 && ratio < 1.05;
  } catch (...) {
    return false;
  }
}

}  // namespace LxCodecs
