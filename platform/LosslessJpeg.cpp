// Lossless JPEG object over TurboJPEG's tjTransform, loaded with dlopen.
#include "platform/LosslessJpeg.h"

#include "kernels/LxOrientation.h"

#include "platform/ImageCodecsPrivate.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <turbojpeg.h>

namespace {

// Only the types come from the header; the functions are looked up at run time.
struct TTurboLibrary {
  // dlopen handle; the destructor closes it, so the library stays loaded while any shared_ptr to
  // this struct lives, including the one each object holds.
  void* Handle = nullptr;
  decltype(&tjInitTransform) InitTransform = nullptr;
  decltype(&tjTransform) Transform = nullptr;
  decltype(&tjFree) Free = nullptr;
  decltype(&tjDestroy) Destroy = nullptr;
  ~TTurboLibrary()
  {
    if (Handle) dlclose(Handle);
  }
};

// gLock guards gInitialized and gLibrary. gInitialized means a load was attempted, even a failed
// one, so a missing library is not searched for again on every call until LosslessJpegFinalize.
std::mutex gLock;
bool gInitialized = false;
std::shared_ptr<TTurboLibrary> gLibrary;

using LxCodecs::TBgrImage;

// Each transform is recorded as a TOp so that Expected can replay it on decoded pixels; X, Y, W
// and H are used only by Crop.
enum class TOpKind { RotateLeft, RotateRight, Mirror, Flip, Crop };
struct TOp {
  TOpKind Kind;
  int X = 0, Y = 0, W = 0, H = 0;
};

// The same pixel operations the image container applies, so that a decode after transforms
// equals the document's pixels exactly.
bool ApplyOp(const TOp& op, TBgrImage& image)
{
  // Turns and crops build a new image in out and move it over image at the end; mirror and flip
  // work in place and return early.
  TBgrImage out;
  const int w = image.Width, h = image.Height;
  switch (op.Kind) {
    case TOpKind::RotateLeft:
      // Output pixel (x, y) is source row x, column w-1-y: output row 0 is the source's last
      // column read top to bottom, a counter-clockwise turn.
      if (!out.Allocate(h, w)) return false;
      for (int y = 0; y < out.Height; ++y) {
        uint8_t* d = out.Row(y);
        for (int x = 0; x < out.Width; ++x, d += 3) std::memcpy(d, image.Row(x) + size_t(w - 1 - y) * 3, 3);
      }
      break;
    case TOpKind::RotateRight:
      // Output pixel (x, y) is source row h-1-x, column y: output row 0 is the source's first
      // column read bottom to top.
      if (!out.Allocate(h, w)) return false;
      for (int y = 0; y < out.Height; ++y) {
        uint8_t* d = out.Row(y);
        for (int x = 0; x < out.Width; ++x, d += 3) std::memcpy(d, image.Row(h - 1 - x) + size_t(y) * 3, 3);
      }
      break;
    case TOpKind::Mirror:
      // Swaps pixel x with pixel w-1-x; stopping at w/2 leaves the middle column of an odd width
      // in place.
      for (int y = 0; y < h; ++y) {
        uint8_t* row = image.Row(y);
        for (int x = 0; x < w / 2; ++x) std::swap_ranges(row + x * 3, row + x * 3 + 3, row + (w - 1 - x) * 3);
      }
      return true;
    case TOpKind::Flip:
      for (int y = 0; y < h / 2; ++y)
        std::swap_ranges(image.Row(y), image.Row(y) + size_t(w) * 3, image.Row(h - 1 - y));
      return true;
    case TOpKind::Crop:
      // Crop never passes a rectangle past the image: X is at or left of the clipped left edge, so
      // X+W stays within the right edge.
      if (!out.Allocate(op.W, op.H)) return false;
      for (int y = 0; y < op.H; ++y)
        std::memcpy(out.Row(y), image.Row(op.Y + y) + size_t(op.X) * 3, size_t(op.W) * 3);
      break;
  }
  image = std::move(out);
  return true;
}

class TBJPEGObject final : public IBJPEG {
public:
  TBJPEGObject(std::shared_ptr<TTurboLibrary> library, tjhandle handle)
      : FLibrary(std::move(library)), FHandle(handle)
  {
  }
  ~TBJPEGObject() override { FLibrary->Destroy(FHandle); }

  // Every field is assigned only after the file has been read and its header accepted, so a failed
  // load leaves the previous image intact. Files of 2 GiB or more are refused, and so is an
  // allocation failure in readAll.
  int32_t Load(const QString& fileName, int32_t) override
  {
    if (!QFileInfo(fileName).isFile()) return 0;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0 || file.size() > (qint64(1) << 31) - 1) return 0;
    QByteArray data;
    try {
      data = file.readAll();
    } catch (const std::bad_alloc&) {
      return 0;
    }
    LxCodecs::TJpegHeader header;
    if (!LxCodecs::JpegReadHeader(reinterpret_cast<const uint8_t*>(data.constData()),
                                  static_cast<size_t>(data.size()), header) ||
        !LxCodecs::SizeAcceptable(header.Width, header.Height))
      return 0;
    FSource = data;
    FData = data;
    FHeader = std::move(header);
    FOps.clear();
    FLossless = true;
    FWidth = FHeader.Width;
    FHeight = FHeader.Height;
    // MCU size: 8x8 for grayscale, otherwise 8 times the largest sampling factors, e.g. 16x16 for
    // 4:2:0 with factors 2 and 2.
    if (FHeader.Components == 1) {
      FBlockWidth = FBlockHeight = 8;
    } else {
      FBlockWidth = 8 * FHeader.MaxHSamp;
      FBlockHeight = 8 * FHeader.MaxVSamp;
    }
    FHSamp = FHeader.LumaHSamp;
    FVSamp = FHeader.LumaVSamp;
    // Pixels set for a previous image no longer apply.
    ReleasePixels();
    return 1;
  }

  int32_t HasImage() override { return FSource.isEmpty() ? 0 : 1; }
  int32_t Width() override { return FWidth; }
  int32_t Height() override { return FHeight; }
  int32_t BlockWidth() override { return FBlockWidth; }
  int32_t BlockHeight() override { return FBlockHeight; }

  int32_t Decode(uint8_t* bits, int32_t stride, int32_t) override
  {
    if (!HasImage() || !bits) return 0;
    // With no transforms the file decodes directly. Otherwise the source is decoded, the
    // transforms are replayed, and rows of Width*3 bytes are copied into the caller's buffer at
    // its stride.
    if (FOps.empty())
      return LxCodecs::JpegDecode(Source(), SourceSize(), bits, stride) ? 1 : 0;
    TBgrImage image;
    if (!Expected(image)) return 0;
    for (int y = 0; y < image.Height; ++y)
      std::memcpy(bits + ptrdiff_t(y) * stride, image.Row(y), size_t(image.Width) * 3);
    return 1;
  }

  int32_t Save(const QString& fileName, const TBJPEGSaveOptions* options) override
  {
    if (!HasImage()) return 0;
    // Null options keep the compressed path. A quality of 0 or less falls back to the higher of
    // the two estimated table qualities, and to 75 when the file has no tables.
    const bool keepCompressed = !options || options->Values[7] != 0;
    int quality = options && options->Values[8] > 0 ? options->Values[8] : 0;
    if (quality <= 0) {
      uint16_t hint[2];
      GetSaveHint(hint);
      quality = std::max<int>(hint[0], hint[1]);
      if (quality <= 0) quality = 75;
    }
    // SetPixels with a width or height of 0 means the object's own size.
    const int pw = FPixelWidth > 0 ? FPixelWidth : FWidth;
    const int ph = FPixelHeight > 0 ? FPixelHeight : FHeight;
    TBgrImage expected;
    const bool havePixels = FPixels.Bits != nullptr;
    // The compressed data is written as it is only while it is still exact, and only when no
    // pixels were handed in or they match the replayed decode byte for byte at the same size. One
    // changed pixel forces an encode.
    if (keepCompressed && FLossless) {
      bool unchanged = !havePixels;
      if (havePixels && pw == FWidth && ph == FHeight && Expected(expected)) {
        unchanged = true;
        for (int y = 0; y < ph && unchanged; ++y)
          unchanged = std::memcmp(PixelRow(y), expected.Row(y), size_t(pw) * 3) == 0;
      }
      if (unchanged) return LxWriteFileAtomically(fileName, FData) ? 1 : 0;
    }
    // Re-encode at the source's quality and subsampling, keeping its metadata segments.
    const uint8_t* bits;
    ptrdiff_t stride;
    int w, h;
    if (havePixels) {
      bits = FPixels.Bits;
      stride = FPixels.Stride;
      w = pw;
      h = ph;
    } else {
      // expected may already hold the decode from the comparison above; it is decoded again only
      // when it is empty.
      if (expected.Bits.empty() && !Expected(expected)) return 0;
      bits = expected.Bits.data();
      stride = ptrdiff_t(expected.Width) * 3;
      w = expected.Width;
      h = expected.Height;
    }
    std::vector<LxCodecs::TJpegMarker> markers;
    bool hasJfif = false;
    for (const LxCodecs::TJpegMarker& m : FHeader.Markers) {
      if (m.Code == 0xEE) continue;  // Adobe colour transform no longer applies
      // Only the first JFIF APP0 segment is copied. When the file has one, the encoder writes none
      // of its own.
      if (m.Code == 0xE0 && m.Data.startsWith(QByteArray("JFIF\0", 5))) {
        if (hasJfif) continue;
        hasJfif = true;
      }
      markers.push_back(m);
    }
    LxCodecs::TJpegEncodeOptions encode;
    encode.Quality = quality;
    encode.HSamp = FHSamp;
    encode.VSamp = FVSamp;
    encode.Grayscale = FHeader.Components == 1;
    encode.WriteJfif = !hasJfif;
    encode.Markers = &markers;
    // A JFIF segment written by the encoder itself goes before the copied ones.
    encode.XResolution = FHeader.XResolution;
    encode.YResolution = FHeader.YResolution;
    QByteArray out;
    if (!LxCodecs::JpegEncode(bits, stride, w, h, encode, out)) return 0;
    return LxWriteFileAtomically(fileName, out) ? 1 : 0;
  }

  void Crop(int32_t left, int32_t top, int32_t right, int32_t bottom) override
  {
    if (!HasImage()) return;
    // The rectangle is clipped to the image and then moved left and up onto the block grid,
    // keeping its size. Example with 16-pixel blocks, left 20 and right 100: w = 80 and x = 16, so
    // columns 16 to 95 are kept.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, FWidth);
    bottom = std::min(bottom, FHeight);
    if (right <= left || bottom <= top) return;
    const int w = right - left, h = bottom - top;
    const int x = left / FBlockWidth * FBlockWidth;
    const int y = top / FBlockHeight * FBlockHeight;
    // A crop to the whole image records nothing.
    if (x == 0 && y == 0 && w == FWidth && h == FHeight) return;
    TOp op{TOpKind::Crop, x, y, w, h};
    tjregion r{x, y, w, h};
    // The size is updated even if the exact transform fails, because Expected replays the same
    // crop on the pixels.
    Transform(op, TJXOP_NONE, TJXOPT_CROP, r);
    FWidth = w;
    FHeight = h;
  }

  void MirrorHorizontal(int32_t) override
  {
    if (HasImage()) Transform({TOpKind::Mirror}, TJXOP_HFLIP, 0, {});
  }
  void FlipVertical(int32_t) override
  {
    if (HasImage()) Transform({TOpKind::Flip}, TJXOP_VFLIP, 0, {});
  }
  // TJXOP_ROT270 is TurboJPEG's counter-clockwise quarter turn, TJXOP_ROT90 its clockwise one.
  void RotateLeft(int32_t) override { Turn(TOpKind::RotateLeft, TJXOP_ROT270); }
  void RotateRight(int32_t) override { Turn(TOpKind::RotateRight, TJXOP_ROT90); }

  void SetPixels(const TBJPEGPixels* pixels, int32_t stride, int32_t width, int32_t height) override
  {
    // Only the pointer and stride are stored, so the caller's memory must outlive the next Save or
    // ReleasePixels. The struct's own stride wins; the stride argument is used only when it is 0.
    ReleasePixels();
    if (!pixels || !pixels->Bits) return;
    FPixels = *pixels;
    if (FPixels.Stride == 0) FPixels.Stride = stride;
    FPixelWidth = std::max(width, 0);
    FPixelHeight = std::max(height, 0);
  }

  void ReleasePixels() override
  {
    FPixels = {};
    FPixelWidth = FPixelHeight = 0;
  }

  void GetSaveHint(uint16_t* hint) override
  {
    if (!hint) return;
    // Both entries are zeroed first, so a missing table reads as 0. t == 1 tells the estimator
    // that it has the chrominance table.
    hint[0] = hint[1] = 0;
    if (!HasImage()) return;
    for (int t = 0; t < 2; ++t)
      if (FHeader.HasQuant[t])
        hint[t] = static_cast<uint16_t>(LxCodecs::JpegEstimateQuality(FHeader.Quant[t], t == 1));
  }

  void SetOrientation(uint16_t value) override
  {
    if (!HasImage()) return;
    // Patches both the current compressed data, for a lossless save, and the kept Exif segments,
    // for an encode. The 6 bytes skipped are the Exif identifier, so the TIFF data follows them.
    if (!FData.isEmpty())
      LxSetJpegOrientation(reinterpret_cast<uint8_t*>(FData.data()), static_cast<size_t>(FData.size()), value);
    for (LxCodecs::TJpegMarker& m : FHeader.Markers)
      if (m.Code == 0xE1 && m.Data.startsWith(QByteArray("Exif\0\0", 6)))
        LxSetTiffOrientation(reinterpret_cast<uint8_t*>(m.Data.data()) + 6, static_cast<size_t>(m.Data.size()) - 6,
                             value);
  }

private:
  const uint8_t* Source() const { return reinterpret_cast<const uint8_t*>(FSource.constData()); }
  size_t SourceSize() const { return static_cast<size_t>(FSource.size()); }
  const uint8_t* PixelRow(int y) const { return FPixels.Bits + ptrdiff_t(y) * FPixels.Stride; }

  // Decodes the original file at its header size and replays every recorded transform in order;
  // false on any allocation or decode failure.
  bool Expected(TBgrImage& image) const
  {
    if (!image.Allocate(FHeader.Width, FHeader.Height)) return false;
    if (!LxCodecs::JpegDecode(Source(), SourceSize(), image.Bits.data(), ptrdiff_t(image.Width) * 3))
      return false;
    for (const TOp& op : FOps)
      if (!ApplyOp(op, image)) return false;
    return true;
  }

  // A quarter turn swaps the size, the MCU size and the sampling factors, so a 16x8 MCU (4:2:2)
  // becomes 8x16.
  void Turn(TOpKind kind, int tjOp)
  {
    if (!HasImage()) return;
    Transform({kind}, tjOp, 0, {});
    std::swap(FWidth, FHeight);
    std::swap(FBlockWidth, FBlockHeight);
    std::swap(FHSamp, FVSamp);
  }

  // Applies the transform to the compressed data when it can be done exactly; otherwise the
  // data is no longer kept and Save encodes the pixels.
  void Transform(const TOp& op, int tjOp, int options, tjregion region)
  {
    // The transform is recorded before the exactness check, so Decode and Expected follow every
    // transform even once the compressed data is gone. After one failure the library is no longer
    // called.
    FOps.push_back(op);
    if (!FLossless) return;
    tjtransform t;
    std::memset(&t, 0, sizeof t);
    t.r = region;
    t.op = tjOp;
    // TJXOPT_PERFECT makes tjTransform fail rather than drop partial edge blocks, and a failure
    // switches Save to encoding. TJFLAG_LIMITSCANS refuses progressive files with an excessive
    // number of scans.
    t.options = options | TJXOPT_PERFECT;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int rc = FLibrary->Transform(FHandle, reinterpret_cast<const unsigned char*>(FData.constData()),
                                       static_cast<unsigned long>(FData.size()), 1, &out, &outSize, &t,
                                       TJFLAG_LIMITSCANS);
    if (rc == 0 && out && outSize > 0) {
      FData = QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outSize));
    } else {
      FLossless = false;
      FData.clear();
    }
    // The output buffer belongs to the library and is released with its own tjFree.
    if (out) FLibrary->Free(out);
  }

  // Shared with the global binding, so the library stays loaded for this object after
  // LosslessJpegFinalize.
  std::shared_ptr<TTurboLibrary> FLibrary;
  tjhandle FHandle;
  QByteArray FSource;  // the file as loaded
  QByteArray FData;    // compressed data with the transforms applied
  LxCodecs::TJpegHeader FHeader;
  std::vector<TOp> FOps;
  bool FLossless = true;
  int FWidth = 0, FHeight = 0;
  int FBlockWidth = 8, FBlockHeight = 8;
  int FHSamp = 1, FVSamp = 1;
  TBJPEGPixels FPixels;
  int FPixelWidth = 0, FPixelHeight = 0;
};

// The caller holds gLock. The old library is dropped and the attempt marked first, so any failure
// below leaves no library. On an early return, lib's destructor closes the handle.
bool InitializeLocked(const char* libraryName)
{
  gLibrary.reset();
  gInitialized = true;
  if (!libraryName) return false;
  auto lib = std::make_shared<TTurboLibrary>();
  lib->Handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
  if (!lib->Handle) return false;
  lib->InitTransform = reinterpret_cast<decltype(lib->InitTransform)>(dlsym(lib->Handle, "tjInitTransform"));
  lib->Transform = reinterpret_cast<decltype(lib->Transform)>(dlsym(lib->Handle, "tjTransform"));
  lib->Free = reinterpret_cast<decltype(lib->Free)>(dlsym(lib->Handle, "tjFree"));
  lib->Destroy = reinterpret_cast<decltype(lib->Destroy)>(dlsym(lib->Handle, "tjDestroy"));
  if (!lib->InitTransform || !lib->Transform || !lib->Free || !lib->Destroy) return false;
  // The library must hand out a transformer before it counts as ready.
  tjhandle probe = lib->InitTransform();
  if (!probe) return false;
  lib->Destroy(probe);
  gLibrary = std::move(lib);
  return true;
}

}  // namespace

bool LosslessJpegInitialize(const char* libraryName)
{
  std::lock_guard<std::mutex> lock(gLock);
  return InitializeLocked(libraryName);
}

void LosslessJpegFinalize()
{
  std::lock_guard<std::mutex> lock(gLock);
  gLibrary.reset();  // objects still alive keep the library loaded
  gInitialized = false;
}

bool LosslessJpegAvailable()
{
  std::lock_guard<std::mutex> lock(gLock);
  // The first query loads the default library name lazily.
  if (!gInitialized) InitializeLocked("libturbojpeg.so.0");
  return gLibrary != nullptr;
}

int32_t CreateJpegObject(IBJPEGRef& ref)
{
  ref.reset();
  std::shared_ptr<TTurboLibrary> lib;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (!gInitialized) InitializeLocked("libturbojpeg.so.0");
    lib = gLibrary;
  }
  if (!lib) return kBJPEG_E_FAIL;
  tjhandle handle = lib->InitTransform();
  if (!handle) return kBJPEG_E_FAIL;
  try {
    ref = std::make_unique<TBJPEGObject>(std::move(lib), handle);
  } catch (const std::bad_alloc&) {
    return kBJPEG_E_FAIL;
  }
  return kBJPEG_S_OK;
}
