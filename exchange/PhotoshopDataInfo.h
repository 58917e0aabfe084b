#pragma once

// The exchange file that carries one image from the plug-in to the program and back:
//
//   0   "PSPF"
//   4   TPhotoshopDataInfo (eight little-endian 32-bit integers, HeaderSize = 32)
//   36  Height rows of RowBytes bytes; a pixel is Planes bytes, red, green, blue first
//   ... optionally "EXIF", a 32-bit length L and L bytes of a TIFF-structured EXIF block
//
// Both deliverables compile this unit; it uses no Qt.

#include <cstddef>
#include <cstdint>

class TFileMapping;

struct TPhotoshopDataInfo
{
  int32_t HeaderSize;
  int32_t ImageMode;
  int32_t Left;
  int32_t Top;
  int32_t Width;
  int32_t Height;
  int32_t RowBytes;
  int32_t Planes;
};
static_assert(sizeof(TPhotoshopDataInfo) == 32, "the header is eight packed integers");

constexpr char LxExchangeSignature[4] = {'P', 'S', 'P', 'F'};
constexpr int32_t LxExchangeHeaderSize = 32;
// Where the program finds and writes the pixels; the plug-in reads them at 4 + HeaderSize.
constexpr int32_t LxExchangePixelOffset = 4 + LxExchangeHeaderSize;
// The host's number for RGB colour, the only mode either side accepts.
constexpr int32_t LxExchangeRGBMode = 3;
constexpr char LxExchangeMutexName[] = "HalvoraMutexName";

enum class TLxExchangeCheck
{
  Accepted,
  NotExchange,  // no "PSPF" at the start: some other file
  Damaged,      // "PSPF", but the header does not describe pixels that fit in the file
};

// Checks Size bytes at Data as an exchange file whose pixel area starts at PixelOffset (a
// negative PixelOffset means 4 + the file's HeaderSize). Accepted only when the header fits,
// Width, Height and RowBytes are positive, Planes is at least 3, a row holds Width pixels of
// Planes bytes and all Height rows lie inside the file. Info receives the header whenever the
// signature is there.
TLxExchangeCheck LxCheckExchangeFile(const uint8_t* Data, uint64_t Size, int64_t PixelOffset,
                                     TPhotoshopDataInfo& Info);

// The EXIF trailer after the pixel area, when there is one far enough from the end of the file
// (the tag must lie more than 500 bytes before the end) and its length fits; else null.
const uint8_t* LxExchangeExifTrailer(const uint8_t* Data, uint64_t Size, const TPhotoshopDataInfo& Info,
                                     uint32_t& Length);

// Gives the file 36 + RowBytes x Height bytes, reserved on disk, maps it and writes the signature
// and the header; returns the start of the pixel area (unmap with Mapping.UnmapView(Result - 36))
// or null, with the file at its old size when the disk has no room.
uint8_t* LxBeginExchangeFile(TFileMapping& Mapping, const TPhotoshopDataInfo& Info);

// The pixel area's size in bytes, RowBytes x Height (0 for a negative extent).
uint64_t LxExchangeDataSize(const TPhotoshopDataInfo& Info);
