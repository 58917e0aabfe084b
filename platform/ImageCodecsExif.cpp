// EXIF metadata as property items, read and written with Exiv2.
#include "platform/ImageCodecsPrivate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace LxCodecs {
namespace {

// Runs once per process, whichever thread calls first. Each public entry point below calls it
// before any Exiv2 use, so logging is muted and the XMP parser is set up before anything is
// parsed.
void InitExiv2()
{
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
  });
}

// IFD1 (the embedded thumbnail's directory) appears as the 0x50xx group of property items.
struct TThumbTag {
  // Tag is the number Exiv2 reports in its Thumbnail group, and Id is the property item id it
  // becomes. For example, Thumbnail tag 0x0112 turns into item 0x5029.
  uint16_t Tag;
  uint16_t Id;
};
// Searched linearly by Tag. Thumbnail-group tags missing from this table are dropped on reading,
// and that includes every directory pointer tag.
constexpr TThumbTag kThumbnailTags[] = {
    {0x0100, 0x5020}, {0x0101, 0x5021}, {0x0102, 0x5022}, {0x0103, 0x5023}, {0x0106, 0x5024},
    {0x010E, 0x5025}, {0x010F, 0x5026}, {0x0110, 0x5027}, {0x0111, 0x5028}, {0x0112, 0x5029},
    {0x0115, 0x502A}, {0x0116, 0x502B}, {0x0117, 0x502C}, {0x011A, 0x502D}, {0x011B, 0x502E},
    {0x011C, 0x502F}, {0x0128, 0x5030}, {0x012D, 0x5031}, {0x0131, 0x5032}, {0x0132, 0x5033},
    {0x013B, 0x5034}, {0x013E, 0x5035}, {0x013F, 0x5036}, {0x0211, 0x5037}, {0x0212, 0x5038},
    {0x0213, 0x5039}, {0x0214, 0x503A}, {0x8298, 0x503B}};
// Id of the item that carries the embedded thumbnail's own bytes. It is added after all tag items,
// with type 1 and Count equal to its byte length.
constexpr uint32_t kThumbnailData = 0x501B;

// Directory pointers are rebuilt by the writer, never copied.
bool IsPointerTag(uint32_t id)
{
  // Dropped on reading for the Image, Photo and GPSInfo groups, and on writing for every item.
  return id == 0x8769 || id == 0x8825 || id == 0xA005 || id == 0x014A || id == 0x0201 ||
         id == 0x0202;
}

// Tags that describe the pixel layout of a TIFF; an encoder writes its own.
bool IsStructureTag(uint32_t id)
{
  // Used only when building EXIF from items. These ids are skipped so the block never repeats
  // layout tags that the image encoder sets itself.
  switch (id) {
    case 0x00FE: case 0x00FF: case 0x0100: case 0x0101: case 0x0102: case 0x0103:
    case 0x0106: case 0x0107: case 0x0108: case 0x0109: case 0x010A: case 0x0111:
    case 0x0115: case 0x0116: case 0x0117: case 0x0118: case 0x0119: case 0x011C:
    case 0x0122: case 0x0123: case 0x0124: case 0x0125: case 0x013D: case 0x0140:
    case 0x0142: case 0x0143: case 0x0144: case 0x0145: case 0x0152: case 0x0153:
    case 0x0154: case 0x0155: case 0x015B: case 0x0211: case 0x0212: case 0x0213:
    case 0x02BC: case 0x83BB: case 0x8773:
      return true;
    default:
      return false;
  }
}

bool IsPhotoTag(uint16_t tag)
{
  // Built once from Exiv2's Photo tag list, which ends at the 0xFFFF sentinel. It is sorted so
  // each lookup is a binary search, and the static local is initialised once even under concurrent
  // calls.
  static const std::vector<uint16_t> tags = [] {
    std::vector<uint16_t> v;
    for (const Exiv2::TagInfo* t = Exiv2::ExifTags::tagList("Photo"); t && t->tag_ != 0xFFFF; ++t)
      v.push_back(t->tag_);
    std::sort(v.begin(), v.end());
    return v;
  }();
  return std::binary_search(tags.begin(), tags.end(), tag);
}

// Clears items, then follows the ExifData order with the thumbnail bytes last. Values are copied
// little-endian, so multi-byte numbers in Value are little-endian whatever the source file's byte
// order.
void ItemsFromExifData(const Exiv2::ExifData& exif, TLxPropertyItems& items)
{
  items.clear();
  for (const Exiv2::Exifdatum& d : exif) {
    const std::string group = d.groupName();
    uint32_t id = d.tag();
    if (group == "Thumbnail") {
      auto it = std::find_if(std::begin(kThumbnailTags), std::end(kThumbnailTags),
                             [&](const TThumbTag& t) { return t.Tag == id; });
      if (it == std::end(kThumbnailTags)) continue;
      id = it->Id;
    } else if (group != "Image" && group != "Photo" && group != "GPSInfo") {
      continue;  // maker notes, interoperability and sub-images stay behind
    }
    if (IsPointerTag(d.tag()) && group != "Thumbnail") continue;
    const int type = d.typeId();
    // Keeps only field types 1 to 12, and values of at most 16 MiB (1 << 24 bytes).
    if (type < 1 || type > 12) continue;
    const long size = d.size();
    if (size < 0 || size > (1 << 24)) continue;
    TLxPropertyItem item;
    item.Id = id;
    item.Type = static_cast<uint16_t>(type);
    // Count is the number of components, not bytes. A pair of rationals has Count 2 and 16 bytes
    // of Value.
    item.Count = static_cast<uint32_t>(d.count());
    item.Value.resize(size);
    if (size > 0) d.copy(reinterpret_cast<Exiv2::byte*>(item.Value.data()), Exiv2::littleEndian);
    items.push_back(std::move(item));
  }
  Exiv2::ExifThumbC thumb(exif);
  // An empty buffer means there is no thumbnail, so no 0x501B item is added.
  Exiv2::DataBuf data = thumb.copy();
  if (data.size_ > 0) {
    TLxPropertyItem item;
    item.Id = kThumbnailData;
    item.Type = 1;
    item.Count = static_cast<uint32_t>(data.size_);
    item.Value = QByteArray(reinterpret_cast<const char*>(data.pData_), data.size_);
    items.push_back(std::move(item));
  }
}

// Appends to exif without clearing it. A duplicated id adds a second entry. Items are skipped for
// ids wider than 16 bits, thumbnail ids, pointer or structure tags, unknown types and empty
// values.
void ExifDataFromItems(const TLxPropertyItems& items, Exiv2::ExifData& exif)
{
  for (const TLxPropertyItem& item : items) {
    if (item.Id > 0xFFFF || LxIsThumbnailPropertyId(item.Id) || IsPointerTag(item.Id) ||
        IsStructureTag(item.Id))
      continue;
    if (item.Type < 1 || item.Type > 12 || item.Value.isEmpty()) continue;
    const uint16_t tag = static_cast<uint16_t>(item.Id);
    // The group comes from the tag number alone. Tags 0x0000 to 0x001F go to GPSInfo, any tag
    // Exiv2 lists under Photo goes there, and the rest go to Image.
    const char* group = tag <= 0x001F ? "GPSInfo" : IsPhotoTag(tag) ? "Photo" : "Image";
    if (tag >= 0x5000 && tag <= 0x50FF) continue;  // other picture-service items have no tag
    Exiv2::Value::AutoPtr value = Exiv2::Value::create(static_cast<Exiv2::TypeId>(item.Type));
    if (!value.get()) continue;
    // Bytes are read back little-endian, matching how ItemsFromExifData stored them. An item whose
    // bytes Exiv2 will not parse is skipped, not reported.
    if (value->read(reinterpret_cast<const Exiv2::byte*>(item.Value.constData()),
                    static_cast<long>(item.Value.size()), Exiv2::littleEndian) != 0)
      continue;
    exif.add(Exiv2::ExifKey(tag, group), value.get());
  }
}

const TLxPropertyItem* FindItem(const TLxPropertyItems& items, uint32_t id)
{
  // Searches from the back, so when an id repeats the last item wins.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->Id == id) return &*it;
  return nullptr;
}

bool Rational(const TLxPropertyItem* item, double& value)
{
  // Needs a type-5 item of at least 8 bytes and reads only its first rational. A zero numerator or
  // denominator counts as absent, so 0/1 and 300/0 both give false; 300/1 gives 300.0.
  if (!item || item->Type != 5 || item->Value.size() < 8) return false;
  uint32_t num, den;
  std::memcpy(&num, item->Value.constData(), 4);
  std::memcpy(&den, item->Value.constData() + 4, 4);
  if (den == 0 || num == 0) return false;
  value = double(num) / double(den);
  return true;
}

}  // namespace

// An Exiv2 exception leaves items empty and returns false. A readable file without EXIF returns
// true with no items.
bool ExifItemsFromFile(const QByteArray& file, TLxPropertyItems& items)
{
  InitExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte*>(file.constData()), static_cast<long>(file.size()));
    if (!image.get()) return false;
    image->readMetadata();
    ItemsFromExifData(image->exifData(), items);
    return true;
  } catch (...) {
    items.clear();
    return false;
  }
}

// Returns an empty array when no item survives the filter or encoding throws. Otherwise it returns
// a little-endian TIFF-structured block.
QByteArray ExifEncodeBlock(const TLxPropertyItems& items)
{
  InitExiv2();
  try {
    Exiv2::ExifData exif;
    ExifDataFromItems(items, exif);
    if (exif.empty()) return {};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
  } catch (...) {
    return {};
  }
}

// New values replace entries with the same key in the file's existing EXIF, and the other entries
// are kept. When no item survives the filter, it returns true and leaves file untouched.
bool ExifWriteToFile(QByteArray& file, const TLxPropertyItems& items)
{
  InitExiv2();
  try {
    Exiv2::ExifData exif;
    ExifDataFromItems(items, exif);
    if (exif.empty()) return true;
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte*>(file.constData()), static_cast<long>(file.size()));
    if (!image.get()) return false;
    image->readMetadata();
    Exiv2::ExifData merged = image->exifData();
    for (const Exiv2::Exifdatum& d : exif) {
      auto it = merged.findKey(Exiv2::ExifKey(d.key()));
      if (it != merged.end()) merged.erase(it);
      merged.add(d);
    }
    image->setExifData(merged);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Exiv2 wrote into its in-memory io, so that io is reopened and read whole. On a failed open
    // or a short read, false is returned and file keeps its old bytes.
    if (io.open() != 0) return false;
    const long size = io.size();
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buf = io.read(size);
    io.close();
    if (buf.size_ != size) return false;
    file = QByteArray(reinterpret_cast<const char*>(buf.pData_), buf.size_);
    return true;
  } catch (...) {
    return false;
  }
}

// Only updates items that already exist and never adds any. Type 3 is kept while the value fits 16
// bits; otherwise the item becomes type 4. For example, a width of 70000 in a type-3 item becomes
// type 4 with 4 bytes.
void ExifSetPixelDimensions(TLxPropertyItems& items, int width, int height)
{
  for (TLxPropertyItem& item : items) {
    if (item.Id != 0xA002 && item.Id != 0xA003) continue;
    const uint32_t v = static_cast<uint32_t>(item.Id == 0xA002 ? width : height);
    item.Count = 1;
    if (v <= 0xFFFF && item.Type == 3) {
      const uint16_t s = static_cast<uint16_t>(v);
      item.Value = QByteArray(reinterpret_cast<const char*>(&s), 2);
    } else {
      item.Type = 4;
      item.Value = QByteArray(reinterpret_cast<const char*>(&v), 4);
    }
  }
}

// Takes the pixel size from decoding the file itself. It corrects the two dimension tags when they
// differ and regenerates an existing thumbnail. The file is rewritten only when something changed.
bool ExifRefreshJpeg(QByteArray& file)
{
  InitExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(
        reinterpret_cast<const Exiv2::byte*>(file.constData()), static_cast<long>(file.size()));
    if (!image.get()) return false;
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    if (exif.empty()) return true;
    TLxCodecImage decoded;
    if (!decoded.OpenMemory(file)) return false;
    const int w = decoded.Width(), h = decoded.Height();
    bool changed = false;
    const std::pair<const char*, int> dims[] = {{"Exif.Photo.PixelXDimension", w},
                                                {"Exif.Photo.PixelYDimension", h}};
    for (const auto& [key, value] : dims) {
      auto it = exif.findKey(Exiv2::ExifKey(key));
      // A missing tag is not added. A tag already holding exactly one matching value is left
      // alone.
      if (it == exif.end() || (it->count() == 1 && it->toLong() == value)) continue;
      *it = static_cast<uint32_t>(value);
      changed = true;
    }
    Exiv2::ExifThumb thumb(exif);
    if (thumb.copy().size_ > 0) {
      // A fresh thumbnail of the saved pixels, 160 x 120 at most, or none when it cannot be made.
      thumb.erase();
      // Keeps the aspect ratio with the long side at 160, rounding to nearest. For 4000x3000:
      // tw=160, th=(480000+2000)/4000=120. For 3000x4000 the results swap. The min() below stops
      // small images from being enlarged.
      const int tw = w >= h ? 160 : std::max(1, (160 * w + h / 2) / h);
      const int th = w >= h ? std::max(1, (160 * h + w / 2) / w) : 160;
      const QImage small = decoded.Thumbnail(std::min(tw, w), std::min(th, h));
      QByteArray jpeg;
      TJpegEncodeOptions options;
      // If the thumbnail cannot be made or encoded, the old one stays erased. Changed is still
      // set, so the file is written without one.
      if (!small.isNull() &&
          JpegEncode(small.constBits(), small.bytesPerLine(), small.width(), small.height(), options, jpeg))
        thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), jpeg.size());
      changed = true;
    }
    if (!changed) return true;
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) return false;
    const long size = io.size();
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buf = io.read(size);
    io.close();
    if (buf.size_ != size) return false;
    file = QByteArray(reinterpret_cast<const char*>(buf.pData_), buf.size_);
    return true;
  } catch (...) {
    return false;
  }
}

// Both rationals are required. The unit defaults to 2 when its item is missing or not a short.
// Unit 3 scales by 2.54, so 118.11 per unit gives 300.0 dpi. Any other unit returns false with
// xDpi and yDpi untouched.
bool ExifResolution(const TLxPropertyItems& items, double& xDpi, double& yDpi)
{
  double x = 0, y = 0;
  if (!Rational(FindItem(items, 0x011A), x) || !Rational(FindItem(items, 0x011B), y)) return false;
  int unit = 2;
  if (const TLxPropertyItem* u = FindItem(items, 0x0128); u && u->Type == 3 && u->Value.size() >= 2) {
    uint16_t v;
    std::memcpy(&v, u->Value.constData(), 2);
    unit = v;
  }
  if (unit == 3) {
    x *= 2.54;
    y *= 2.54;
  } else if (unit != 2) {
    return false;
  }
  xDpi = x;
  yDpi = y;
  return true;
}

}  // namespace LxCodecs

bool LxDecodeExifBlock(const uint8_t* data, size_t size, TLxPropertyItems& items)
{
  LxCodecs::InitExiv2();
  items.clear();
  // Accepts between 8 and 0xFFFFFFF bytes. Items were cleared first, so any failure leaves them
  // empty.
  if (!data || size < 8 || size > 0xFFFFFFFu) return false;
  try {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, data, static_cast<uint32_t>(size));
    LxCodecs::ItemsFromExifData(exif, items);
    return true;
  } catch (...) {
    items.clear();
    return false;
  }
}

// Bytes per component of each field type, and 0 outside 1 to 12. For example, type 5 is 8 bytes:
// two 32-bit words.
int LxTiffTypeSize(int type)
{
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}
