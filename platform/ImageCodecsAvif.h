// The pixels of an AV1-coded HEIF file (AVIF) through libavif and dav1d, converted to blue-green-red
// rows here: libheif's AV1 road costs about twice the decoder's own time. The file has been
// opened and checked by the libheif reader; this path only takes over when its result is
// certain to be libheif's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace LxCodecs {

// What the libheif reader found, which the decoded image must agree with.
struct TAvifExpect {
  int Width = 0, Height = 0;  // after the transformations
  int64_t CodedPixels = 0;    // the ispe's area, the most the decoder may allocate (0: unknown)
  int Depth = 8;              // luma bits per sample
  bool Alpha = false;
  bool NclxKnown = false;     // the file's colour description, when it is nclx
  int Matrix = 0;
  bool FullRange = false;
};

// Decodes the primary image into width x height 3-byte rows: true when done. False leaves the
// file to libheif: a damaged stream, a description the two libraries might read differently,
// or a colour conversion this path does not reproduce exactly.
bool AvifDecode(const uint8_t* data, size_t size, const TAvifExpect& expect, uint8_t* bits, ptrdiff_t stride);

}  // namespace LxCodecs
