// The lossless JPEG object: keeps a JPEG file's compressed data and turns, mirrors, flips and
// crops it on the block grid without recompression. Built on the TurboJPEG transform API of
// "libturbojpeg.so.0", opened at run time; without it no objects are made.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

// The pair SetPixels receives: address of pixel (0, 0) and the row stride in bytes.
struct TBJPEGPixels {
  const uint8_t* Bits = nullptr;
  int32_t Stride = 0;
};

// Nine 32-bit values. Values[7] = 2 lets Save write the transformed compressed data when the
// pixels handed in are unchanged; 0 always encodes the pixels. Values[8] is the quality of
// such an encode (0 or less: the save hint). The others are accepted and ignored.
struct TBJPEGSaveOptions {
  int32_t Values[9] = {0, 100, 0, 0, -1, -1, -1, 2, 0};
};

class IBJPEG {
public:
  virtual ~IBJPEG() = default;
  // Reads the file; non-zero on success. A failed load leaves the object as it was.
  virtual int32_t Load(const QString& fileName, int32_t flags) = 0;
  virtual int32_t HasImage() = 0;
  virtual int32_t Width() = 0;
  virtual int32_t Height() = 0;
  // The file's MCU size in the current orientation.
  virtual int32_t BlockWidth() = 0;
  virtual int32_t BlockHeight() = 0;
  // Width() x Height() blue-green-red rows, top row first, into Bits; non-zero on success.
  // The pixels are those of the file with every transform since Load applied exactly.
  virtual int32_t Decode(uint8_t* bits, int32_t stride, int32_t flags) = 0;
  virtual int32_t Save(const QString& fileName, const TBJPEGSaveOptions* options) = 0;
  // Crops to (Left, Top, Right, Bottom) moved left and up onto the block grid, keeping the
  // width and height (clipped to the image).
  virtual void Crop(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual void MirrorHorizontal(int32_t flags) = 0;
  virtual void FlipVertical(int32_t flags) = 0;
  virtual void RotateLeft(int32_t flags) = 0;   // a quarter turn counter-clockwise
  virtual void RotateRight(int32_t flags) = 0;  // a quarter turn clockwise
  // The pixels Save compares and, when changed, encodes. Width and Height 0 mean the
  // object's own size; callers pass the image's size so that a size change is noticed.
  virtual void SetPixels(const TBJPEGPixels* pixels, int32_t stride, int32_t width, int32_t height) = 0;
  virtual void ReleasePixels() = 0;
  // Hint[0]: estimated quality of the luminance table, Hint[1]: of the chrominance table
  // (0 when the file has none).
  virtual void GetSaveHint(uint16_t* hint) = 0;
  // Rewrites the orientation item of the file's Exif segment (kept by every save) to Value,
  // once the pixels have been turned upright.
  virtual void SetOrientation(uint16_t value) { (void)value; }
};
using IBJPEGRef = std::unique_ptr<IBJPEG>;

constexpr int32_t kBJPEG_S_OK = 0;
constexpr int32_t kBJPEG_E_FAIL = static_cast<int32_t>(0x80004005u);

// The program's factory: clears Ref, then fills it when the library is available.
// kBJPEG_E_FAIL and an empty reference when it is not.
int32_t CreateJpegObject(IBJPEGRef& ref);

// Binding start-up, done once with the default name on first use. Opening another name (or one
// that does not exist) lets tests see the program without the library. False: unavailable.
bool LosslessJpegInitialize(const char* libraryName = "libturbojpeg.so.0");
void LosslessJpegFinalize();
bool LosslessJpegAvailable();
