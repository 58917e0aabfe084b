// HEIF (HEIC) and AVIF through libheif: the primary image with its transformations applied
// (irot/imir/clap), alpha over white, 10/12-bit samples rounded to 8; EXIF, XMP and the ICC
// profile read and written. AVIF pixels come through ImageCodecsAvif when it can give libheif's
// result exactly.
#include "platform/ColourProfile.h"
#include "platform/ImageCodecsAvif.h"
#include "platform/ImageCodecsPrivate.h"
#include "kernels/LxParallel.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <libheif/heif.h>

namespace LxCodecs {
namespace {

uint32_t Be32(const uint8_t* p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool IsFourCC(const uint8_t* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }

enum class TBrands { None, Heif, Avif, Ambiguous };

// The ftyp box, which must come first: its major and compatible brands.
TBrands ReadBrands(const uint8_t* data, size_t size)
{
  if (!data || size < 16 || !IsFourCC(data + 4, "ftyp")) return TBrands::None;
  const uint32_t boxSize = Be32(data);
  if (boxSize < 16 || boxSize % 4 != 0) return TBrands::None;
  const size_t end = std::min<size_t>(boxSize, size);
  // A camera RAW in an ISO box structure belongs to the RAW reader.
  if (IsFourCC(data + 8, "crx ")) return TBrands::None;
  bool heif = false, avif = false, generic = false;
  for (size_t pos = 8; pos + 4 <= end; pos += 4) {
    if (pos == 12) continue;  // minor version
    const uint8_t* b = data + pos;
    if (IsFourCC(b, "crx ")) return TBrands::None;
    if (IsFourCC(b, "avif") || IsFourCC(b, "avis"))
      avif = true;
    else if (IsFourCC(b, "heic") || IsFourCC(b, "heix") || IsFourCC(b, "heim") || IsFourCC(b, "heis") ||
             IsFourCC(b, "hevc") || IsFourCC(b, "hevx"))
      heif = true;
    else if (IsFourCC(b, "mif1") || IsFourCC(b, "msf1"))
      generic = true;
  }
  if (heif && !avif) return TBrands::Heif;
  if (avif && !heif) return TBrands::Avif;
  if (heif || avif || generic) return TBrands::Ambiguous;
  return TBrands::None;
}

// The primary item as the meta box describes it: its type ("hvc1", "av01", "grid"...) and,
// for a grid, the output size its description gives. libheif of this generation neither tells
// a handle's coding nor checks a grid's size against the image's before allocating it.
struct TPrimaryItem {
  uint32_t Type = 0;  // zero when not found
  bool GridSizeKnown = false;
  uint32_t GridWidth = 0, GridHeight = 0;
};

TPrimaryItem ReadPrimaryItem(const uint8_t* data, size_t size)
{
  struct TBox {
    size_t Body, End;
    uint32_t Type;
  };
  auto next = [&](size_t pos, size_t end, TBox& box) {
    if (end - pos < 8) return false;
    uint64_t len = Be32(data + pos);
    size_t header = 8;
    if (len == 1) {
      if (end - pos < 16) return false;
      len = (uint64_t(Be32(data + pos + 8)) << 32) | Be32(data + pos + 12);
      header = 16;
    } else if (len == 0) {
      len = end - pos;
    }
    if (len < header || len > end - pos) return false;
    box = {pos + header, pos + size_t(len), Be32(data + pos + 4)};
    return true;
  };
  constexpr uint32_t kMeta = 0x6D657461, kPitm = 0x7069746D, kIinf = 0x69696E66, kInfe = 0x696E6665,
                     kIloc = 0x696C6F63, kIdat = 0x69646174, kGrid = 0x67726964;
  TPrimaryItem out;
  TBox box{};
  size_t pos = 0;
  while (next(pos, size, box) && box.Type != kMeta) pos = box.End;
  if (box.Type != kMeta || box.End - box.Body < 4) return out;
  const TBox meta = box;
  uint32_t primary = 0;
  bool havePrimary = false;
  size_t iinfBody = 0, iinfEnd = 0;
  TBox iloc{}, idat{};
  for (pos = meta.Body + 4; next(pos, meta.End, box); pos = box.End) {
    if (box.Type == kPitm && box.End - box.Body >= 6) {
      const uint8_t version = data[box.Body];
      if (version == 0) {
        primary = (uint32_t(data[box.Body + 4]) << 8) | data[box.Body + 5];
        havePrimary = true;
      } else if (box.End - box.Body >= 8) {
        primary = Be32(data + box.Body + 4);
        havePrimary = true;
      }
    } else if (box.Type == kIinf && box.End - box.Body >= 6) {
      iinfBody = box.Body + (data[box.Body] == 0 ? 6 : 8);
      iinfEnd = box.End;
    } else if (box.Type == kIloc && iloc.Type == 0) {
      iloc = box;
    } else if (box.Type == kIdat && idat.Type == 0) {
      idat = box;
    }
  }
  if (!havePrimary || iinfBody == 0 || iinfBody > iinfEnd) return out;
  for (pos = iinfBody; next(pos, iinfEnd, box); pos = box.End) {
    if (box.Type != kInfe || box.End - box.Body < 4) continue;
    const uint8_t version = data[box.Body];
    size_t p = box.Body + 4;
    uint32_t id = 0;
    if (version == 2 && box.End - p >= 8) {
      id = (uint32_t(data[p]) << 8) | data[p + 1];
      p += 4;
    } else if (version == 3 && box.End - p >= 10) {
      id = Be32(data + p);
      p += 6;
    } else {
      continue;
    }
    if (id == primary) {
      out.Type = Be32(data + p);
      break;
    }
  }
  if (out.Type != kGrid || iloc.Type == 0) return out;

  // The grid's description: where iloc puts the primary item's first extent.
  size_t p = iloc.Body, end = iloc.End;
  auto uint = [&](size_t bytes, uint64_t& v) {
    if (bytes > 8 || end - p < bytes) return false;
    v = 0;
    for (size_t i = 0; i < bytes; ++i) v = (v << 8) | data[p + i];
    p += bytes;
    return true;
  };
  uint64_t head = 0, sizes = 0, count = 0;
  if (!uint(4, head) || !uint(2, sizes)) return out;
  const unsigned version = unsigned(head >> 24);
  if (version > 2) return out;
  const size_t offsetSize = (sizes >> 12) & 15, lengthSize = (sizes >> 8) & 15, baseSize = (sizes >> 4) & 15,
               indexSize = version > 0 ? sizes & 15 : 0;
  if (!uint(version < 2 ? 2 : 4, count)) return out;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
    if (!uint(version < 2 ? 2 : 4, id)) return out;
    if (version > 0 && !uint(2, method)) return out;
    if (!uint(2, reference) || !uint(baseSize, base) || !uint(2, extents)) return out;
    method &= 15;
    uint64_t offset = 0, length = 0;
    for (uint64_t e = 0; e < extents; ++e) {
      uint64_t index = 0, o = 0, l = 0;
      if (!uint(indexSize, index) || !uint(offsetSize, o) || !uint(lengthSize, l)) return out;
      if (e == 0) {
        offset = o;
        length = l;
      }
    }
    if (id != primary) continue;
    if (extents == 0 || reference != 0 || method > 1) return out;
    size_t from = 0, limit = size;
    if (method == 1) {
      if (idat.Type == 0) return out;
      from = idat.Body;
      limit = idat.End;
    }
    const uint64_t room = limit - from;
    if (base > room || offset > room - base) return out;
    const size_t at = from + size_t(base + offset);
    const size_t available = std::min<uint64_t>(limit - at, length == 0 ? limit - at : length);
    if (available < 8) return out;
    const uint8_t* g = data + at;
    if (g[0] != 0) return out;
    const bool wide = (g[1] & 1) != 0;
    if (!wide) {
      out.GridWidth = (uint32_t(g[4]) << 8) | g[5];
      out.GridHeight = (uint32_t(g[6]) << 8) | g[7];
    } else {
      if (available < 12) return out;
      out.GridWidth = Be32(g + 4);
      out.GridHeight = Be32(g + 8);
    }
    out.GridSizeKnown = true;
    return out;
  }
  return out;
}

// A grid that would be larger than the image it says it is (the primary item's ispe) is a
// damaged or hostile file: libheif would allocate the grid's size before decoding a tile.
bool GridFits(const uint8_t* data, size_t size, const heif_image_handle* h)
{
  constexpr uint32_t kGrid = 0x67726964;
  const TPrimaryItem item = ReadPrimaryItem(data, size);
  if (item.Type != kGrid) return true;
  const int64_t w = heif_image_handle_get_ispe_width(h), hh = heif_image_handle_get_ispe_height(h);
  return item.GridSizeKnown && w > 0 && hh > 0 && item.GridWidth <= w && item.GridHeight <= hh;
}

// Whether the file is AVIF: by its brands, or by the primary image's coding when they name both.
bool IsAvif(const uint8_t* data, size_t size)
{
  constexpr uint32_t kAv01 = 0x61763031;
  const TBrands brands = ReadBrands(data, size);
  return brands == TBrands::Avif || (brands == TBrands::Ambiguous && ReadPrimaryItem(data, size).Type == kAv01);
}

void InitLibrary()
{
  static std::once_flag once;
  // Loads the codec plug-ins once; never undone, the process keeps them to its end.
  std::call_once(once, [] { heif_init(nullptr); });
}

struct TContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct THandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct TImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct TEncoderDeleter {
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct TDecodingOptionsDeleter {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using TContext = std::unique_ptr<heif_context, TContextDeleter>;
using THandle = std::unique_ptr<heif_image_handle, THandleDeleter>;
using TImage = std::unique_ptr<heif_image, TImageDeleter>;
using TEncoder = std::unique_ptr<heif_encoder, TEncoderDeleter>;

// The file parsed from the caller's bytes, which must outlive it, and its primary image; a size
// past the limits or a grid larger than the image it declares is refused here.
struct TReader {
  TContext Context;
  THandle Primary;
  bool Open(const uint8_t* data, size_t size)
  {
    if (ReadBrands(data, size) == TBrands::None) return false;
    InitLibrary();
    Context.reset(heif_context_alloc());
    if (!Context) return false;
    // Several images may decode at once: no extra threads per image. The side limit keeps
    // libheif from building a grid image larger than the decoders would accept.
    heif_context_set_max_decoding_threads(Context.get(), 0);
    heif_context_set_maximum_image_size_limit(Context.get(),
                                              static_cast<int>(std::min<int64_t>(kLxMaxImageSide, INT_MAX)));
    if (heif_context_read_from_memory_without_copy(Context.get(), data, size, nullptr).code != heif_error_Ok)
      return false;
    heif_image_handle* h = nullptr;
    if (heif_context_get_primary_image_handle(Context.get(), &h).code != heif_error_Ok || !h) return false;
    Primary.reset(h);
    Width = heif_image_handle_get_width(h);
    Height = heif_image_handle_get_height(h);
    return SizeAcceptable(Width, Height) && GridFits(data, size, h);
  }
  int Width = 0, Height = 0;  // after the transformations
};

QByteArray MetadataBlock(const heif_image_handle* handle, heif_item_id id)
{
  const size_t n = heif_image_handle_get_metadata_size(handle, id);
  if (n == 0 || n > (size_t(64) << 20)) return {};
  QByteArray bytes;
  try {
    bytes.resize(static_cast<qsizetype>(n));
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (heif_image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok) return {};
  return bytes;
}

// The TIFF-structured part of an "Exif" item: after the 4-byte offset and the bytes it skips
// (often "Exif\0\0"); some writers get the offset wrong, so the header is looked for nearby.
bool ExifTiffBlock(const QByteArray& item, const uint8_t*& tiff, size_t& tiffSize)
{
  const auto* d = reinterpret_cast<const uint8_t*>(item.constData());
  const size_t n = static_cast<size_t>(item.size());
  if (n < 8) return false;
  auto isTiff = [&](size_t at) {
    return at + 4 <= n && (std::memcmp(d + at, "II*\0", 4) == 0 || std::memcmp(d + at, "MM\0*", 4) == 0);
  };
  const uint32_t offset = Be32(d);
  size_t at = n;
  if (offset <= n - 4 && isTiff(4 + size_t(offset))) {
    at = 4 + size_t(offset);
  } else {
    for (size_t i = 0; i + 4 <= n && i < 64; ++i)
      if (isTiff(i)) {
        at = i;
        break;
      }
  }
  if (at >= n) return false;
  tiff = d + at;
  tiffSize = n - at;
  return true;
}

// libheif hands out the pixels already turned by irot/imir: the EXIF orientation must not
// turn them again.
void ResetOrientation(TLxPropertyItems& items)
{
  for (TLxPropertyItem& item : items)
    if (item.Id == 0x0112) {
      item.Type = 3;
      item.Count = 1;
      item.Value = QByteArray("\x01\x00", 2);
    }
}

uint8_t To8(unsigned v, unsigned max) { return static_cast<uint8_t>((std::min(v, max) * 255u + max / 2) / max); }

}  // namespace

bool HeifSniff(const uint8_t* data, size_t size) { return ReadBrands(data, size) != TBrands::None; }

bool HeifReadInfo(const uint8_t* data, size_t size, TInfo& info)
{
  try {
    TReader r;
    if (!r.Open(data, size)) return false;
    const heif_image_handle* h = r.Primary.get();
    const int width = r.Width, height = r.Height;

    TInfo out;
    out.Format = IsAvif(data, size) ? TLxRawFormat::Avif : TLxRawFormat::Heif;
    out.Width = width;
    out.Height = height;
    out.Frames = std::max(1, heif_context_get_number_of_top_level_images(r.Context.get()));
    out.Loss.HighBitDepth = heif_image_handle_get_luma_bits_per_pixel(h) > 8 ||
                            heif_image_handle_get_chroma_bits_per_pixel(h) > 8;
    out.Loss.Alpha = heif_image_handle_has_alpha_channel(h) != 0;
    out.Loss.Pages = out.Frames;

    const int blocks = heif_image_handle_get_number_of_metadata_blocks(h, nullptr);
    if (blocks > 0) {
      std::vector<heif_item_id> ids(static_cast<size_t>(std::min(blocks, 1024)));
      const int got = heif_image_handle_get_list_of_metadata_block_IDs(h, nullptr, ids.data(), int(ids.size()));
      bool haveExif = false;
      for (int i = 0; i < got; ++i) {
        const char* type = heif_image_handle_get_metadata_type(h, ids[i]);
        const char* content = heif_image_handle_get_metadata_content_type(h, ids[i]);
        if (!haveExif && type && std::strcmp(type, "Exif") == 0) {
          const QByteArray item = MetadataBlock(h, ids[i]);
          const uint8_t* tiff = nullptr;
          size_t tiffSize = 0;
          if (ExifTiffBlock(item, tiff, tiffSize)) {
            TLxPropertyItems items;
            if (LxDecodeExifBlock(tiff, tiffSize, items)) {
              out.Properties = std::move(items);
              haveExif = true;
            }
          }
        } else if (out.Xmp.isEmpty() && type && std::strcmp(type, "mime") == 0 && content &&
                   std::strcmp(content, "application/rdf+xml") == 0) {
          out.Xmp = MetadataBlock(h, ids[i]);
        }
      }
    }
    ResetOrientation(out.Properties);
    double x = 0, y = 0;
    if (ExifResolution(out.Properties, x, y)) {
      out.XResolution = x;
      out.YResolution = y;
    }

    // An ICC profile as stored; an nclx description becomes its ICC equivalent (none for sRGB).
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(h);
    if (profile == heif_color_profile_type_nclx) {
      heif_color_profile_nclx* nclx = nullptr;
      const bool read = heif_image_handle_get_nclx_color_profile(h, &nclx).code == heif_error_Ok;
      if (read && nclx)
        out.IccProfile = LxIccFromNclx(int(nclx->color_primaries), int(nclx->transfer_characteristics));
      // The description may be handed out with an error too (values it does not know).
      if (nclx) heif_nclx_color_profile_free(nclx);
    }
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
      const size_t n = heif_image_handle_get_raw_color_profile_size(h);
      if (n > 0 && n <= (size_t(64) << 20)) {
        QByteArray icc(static_cast<qsizetype>(n), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(h, icc.data()).code == heif_error_Ok)
          out.IccProfile = std::move(icc);
      }
    }
    info = std::move(out);
    return true;
  } catch (...) {
    return false;
  }
}

bool HeifDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride)
{
  if (!bits) return false;
  try {
    TReader r;
    if (!r.Open(data, size)) return false;
    const heif_image_handle* h = r.Primary.get();
    const int width = r.Width, height = r.Height;
    const bool alpha = heif_image_handle_has_alpha_channel(h) != 0;
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(h) > 8;
    // AV1 through libavif, about twice as fast; whatever it leaves comes through libheif.
    if (IsAvif(data, size)) {
      TAvifExpect expect;
      expect.Width = width;
      expect.Height = height;
      expect.CodedPixels = int64_t(heif_image_handle_get_ispe_width(h)) * heif_image_handle_get_ispe_height(h);
      expect.Depth = heif_image_handle_get_luma_bits_per_pixel(h);
      expect.Alpha = alpha;
      bool readable = true;  // a colour description libheif cannot read is left to it
      if (heif_image_handle_get_color_profile_type(h) == heif_color_profile_type_nclx) {
        heif_color_profile_nclx* nclx = nullptr;
        readable = heif_image_handle_get_nclx_color_profile(h, &nclx).code == heif_error_Ok && nclx;
        if (readable) {
          expect.NclxKnown = true;
          expect.Matrix = int(nclx->matrix_coefficients);
          expect.FullRange = nclx->full_range_flag != 0;
        }
        if (nclx) heif_nclx_color_profile_free(nclx);
      }
      if (readable && AvifDecode(data, size, expect, bits, stride)) return true;
    }
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    std::unique_ptr<heif_decoding_options, TDecodingOptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) return false;
    heif_image* decoded = nullptr;
    if (heif_decode_image(h, &decoded, heif_colorspace_RGB, chroma, options.get()).code != heif_error_Ok || !decoded)
      return false;
    const TImage image(decoded);
    if (heif_image_get_chroma_format(decoded) != chroma ||
        heif_image_get_width(decoded, heif_channel_interleaved) != width ||
        heif_image_get_height(decoded, heif_channel_interleaved) != height)
      return false;
    int planeStride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &planeStride);
    const int channels = alpha ? 4 : 3;
    const int sampleBytes = deep ? 2 : 1;
    if (!plane || planeStride < width * channels * sampleBytes) return false;

    if (!deep) {
      // Bands of rows on every thread: each row is copied on its own.
      TLxParallelRun run;
      run.Size = int64_t(width) * height;
      run.SerialBelow = 1 << 16;
      LxParallelRows(height, 32, run, [&](int32_t y0, int32_t y1) {
        for (int y = y0; y < y1; ++y) {
          const uint8_t* in = plane + ptrdiff_t(y) * planeStride;
          uint8_t* o = bits + ptrdiff_t(y) * stride;
          if (alpha) {
            for (int x = 0; x < width; ++x, in += 4, o += 3) {
              o[0] = OverWhite(in[2], in[3]);
              o[1] = OverWhite(in[1], in[3]);
              o[2] = OverWhite(in[0], in[3]);
            }
          } else {
            for (int x = 0; x < width; ++x, in += 3, o += 3) {
              o[0] = in[2];
              o[1] = in[1];
              o[2] = in[0];
            }
          }
        }
      });
      return true;
    }
    const int depth = heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved);
    if (depth <= 8 || depth > 16) return false;
    const unsigned max = (1u << depth) - 1u;
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = plane + ptrdiff_t(y) * planeStride;
      uint8_t* o = bits + ptrdiff_t(y) * stride;
      for (int x = 0; x < width; ++x, in += 2 * channels, o += 3) {
        const uint8_t r8 = To8(in[0] | (unsigned(in[1]) << 8), max);
        const uint8_t g8 = To8(in[2] | (unsigned(in[3]) << 8), max);
        const uint8_t b8 = To8(in[4] | (unsigned(in[5]) << 8), max);
        if (alpha) {
          const uint8_t a8 = To8(in[6] | (unsigned(in[7]) << 8), max);
          o[0] = OverWhite(b8, a8);
          o[1] = OverWhite(g8, a8);
          o[2] = OverWhite(r8, a8);
        } else {
          o[0] = b8;
          o[1] = g8;
          o[2] = r8;
        }
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

heif_error AppendToArray(heif_context*, const void* data, size_t size, void* userdata)
{
  auto* out = static_cast<QByteArray*>(userdata);
  try {
    out->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
  } catch (const std::bad_alloc&) {
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
  }
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

bool HeifEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, bool avif,
                const TLxEncoderParams& params, const TLxPropertyItems& items, QByteArray& out)
{
  if (!bits || width <= 0 || height <= 0) return false;
  try {
    InitLibrary();
    TContext context(heif_context_alloc());
    if (!context) return false;
    heif_encoder* e = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), avif ? heif_compression_AV1 : heif_compression_HEVC, &e)
            .code != heif_error_Ok ||
        !e)
      return false;
    const TEncoder encoder(e);
    // Defaults chosen to look like a JPEG at quality 80: on 800x600 photographs that JPEG
    // measured 34.2 and 38.4 dB PSNR; HEVC at 50 gave 36.4 and 39.2 dB at 60-80 % of its
    // size, AV1 at 60 gave 35.9 and 38.2 dB at 45-70 % (lower settings fell visibly short).
    const int quality = params.Quality >= 0 ? std::min(params.Quality, 100) : (avif ? 60 : 50);
    if (heif_encoder_set_lossy_quality(e, quality).code != heif_error_Ok) return false;
    heif_encoder_set_parameter_string(e, "chroma", "420");  // the encoders' default where refused

    heif_image* created = nullptr;
    if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &created).code !=
            heif_error_Ok ||
        !created)
      return false;
    const TImage image(created);
    if (heif_image_add_plane(created, heif_channel_interleaved, width, height, 8).code != heif_error_Ok) return false;
    int planeStride = 0;
    uint8_t* plane = heif_image_get_plane(created, heif_channel_interleaved, &planeStride);
    if (!plane || planeStride < width * 3) return false;
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = bits + ptrdiff_t(y) * stride;
      uint8_t* o = plane + ptrdiff_t(y) * planeStride;
      for (int x = 0; x < width; ++x, in += 3, o += 3) {
        o[0] = in[2];
        o[1] = in[1];
        o[2] = in[0];
      }
    }
    if (!params.IccProfile.isEmpty() &&
        heif_image_set_raw_color_profile(created, "prof", params.IccProfile.constData(),
                                         static_cast<size_t>(params.IccProfile.size()))
                .code != heif_error_Ok)
      return false;

    heif_image_handle* h = nullptr;
    if (heif_context_encode_image(context.get(), created, e, nullptr, &h).code != heif_error_Ok || !h) return false;
    const THandle handle(h);
    // libheif finds the TIFF header in the block and writes the offset in front of it.
    const QByteArray exif = ExifEncodeBlock(items);
    if (!exif.isEmpty() &&
        heif_context_add_exif_metadata(context.get(), h, exif.constData(), static_cast<int>(exif.size())).code !=
            heif_error_Ok)
      return false;
    if (!params.Xmp.isEmpty() &&
        heif_context_add_XMP_metadata(context.get(), h, params.Xmp.constData(), static_cast<int>(params.Xmp.size()))
                .code != heif_error_Ok)
      return false;

    QByteArray bytes;
    heif_writer writer{1, AppendToArray};
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok || bytes.isEmpty()) return false;
    out = std::move(bytes);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace LxCodecs
