#pragma once

// Fast painting of a large image at any zoom. The pyramid keeps reduced copies of an
// image (halves, quarters, ... each pixel the average of a 2 x 2 block of the level
// below) and refreshes them only where the image was reported changed, tile by tile and
// only when a paint needs them. Paint reads only the source pixels behind the clip
// rectangle: 1:1 and enlargements come straight from the image (whole pixels, no
// interpolation), reductions are area-averaged from the nearest level that is at least
// as fine as the zoom. A reduction that is not a plain level is kept, tile by tile, in one
// more copy at the zoom last painted, so scrolling and repainting at that zoom copy pixels;
// a picture is thus smooth and reduced at most once per change. Pure C++, no Qt; all
// arithmetic is integer, so the result does not depend on the number of threads.

#include "kernels/LxBitmap.h"

#include <cstdint>
#include <deque>
#include <vector>

// The mapping of a view's map mode, per axis:
// device = floor((logical - LogOrg) * DevExt / LogExt) + DevOrg. Extents must be positive.
struct TLxScaleMapping
{
  int32_t LogOrgX = 0, LogOrgY = 0;
  int32_t LogExtX = 1, LogExtY = 1;
  int32_t DevOrgX = 0, DevOrgY = 0;
  int32_t DevExtX = 1, DevExtY = 1;
};

class TLxImagePyramid
{
public:
  static constexpr int TileSize = 64;   // level pixels per side of one refresh unit
  static constexpr int MaxLevels = 16;  // level 0 (the source) included

  TLxImagePyramid() = default;
  TLxImagePyramid(const TLxImagePyramid&) = delete;
  TLxImagePyramid& operator=(const TLxImagePyramid&) = delete;

  // Paints Source from now on; the pixels are not copied and must stay valid while in use.
  // Only 24-bit pixels starting at (0, 0) are accepted (false otherwise, and the pyramid is
  // then empty). When the memory or the size differ from the previous source, every
  // level is dropped; the same pixels again keep the levels.
  bool SetSource(const TLxPixels& Source);
  const TLxPixels& GetSource() const { return FSource; }
  bool HasSource() const { return FSource.FBits != nullptr; }
  // Source pixels inside Rect changed: the levels above them are refreshed before their
  // next use.
  void Invalidate(const TRect& Rect);
  void InvalidateAll();
  // No source, no levels, no memory.
  void Clear();

  // Number of levels the source allows (level 0 included); 0 without a source.
  int LevelCount() const { return static_cast<int>(FLevels.size()); }
  // Level Level (1 = halves) refreshed inside Rect (level coordinates); level 0 is the
  // source. Null for a level that does not exist or whose memory was refused.
  const TLxPixels* GetLevel(int Level, const TRect& Rect);
  // Bytes held by the reduced copies.
  size_t MemoryUsed() const;

  // Where the image lands on the device through Mapping (its rectangle (0, 0, W, H) mapped).
  TRect DeviceRect(const TLxScaleMapping& Mapping) const;
  // Paints the image through Mapping into the pixels of Dest (device coordinates) that
  // lie inside ClipRect and inside the image's device rectangle; nothing else is
  // touched. False without a source, for non-positive extents or a Dest that is not
  // 24-bit; true otherwise (also when nothing was visible).
  bool Paint(TLxPixels& Dest, const TRect& ClipRect, const TLxScaleMapping& Mapping);
  // The level Paint would read for this mapping (0 for 1:1 and enlargements).
  int LevelFor(const TLxScaleMapping& Mapping) const;
  // The copy at the current zoom; off, every paint reduces from the level directly (the
  // same bytes).
  void SetUseZoomCache(bool Value) { FUseZoomCache = Value; }

  // Largest copy at one zoom kept, in bytes; beyond it paints reduce directly.
  static constexpr int64_t ZoomCacheLimit = int64_t(256) << 20;

private:
  struct TLevel
  {
    int32_t Width = 0;
    int32_t Height = 0;
    TLxPixelBuffer Pixels;      // allocated on first use
    bool Refused = false;       // the memory was refused once: not tried again
    int32_t TilesX = 0;
    int32_t TilesY = 0;
    std::vector<uint8_t> Dirty; // one flag per tile, row by row
  };

  // The copy at the zoom of a mapping, in device coordinates of the mapping without
  // its device origin.
  struct TZoomCache
  {
    TLxScaleMapping Mapping;
    int32_t LogOrgX = 0, LogOrgY = 0, LogExtX = 0, LogExtY = 0, DevExtX = 0, DevExtY = 0;
    TLxPixelBuffer Pixels;
    int32_t TilesX = 0;
    int32_t TilesY = 0;
    std::vector<uint8_t> Dirty;
  };

  bool PaintReduced(TLxPixels& Dest, const TRect& Clip, const TLxScaleMapping& Mapping, int Level);
  bool EnsureZoomCache(const TLxScaleMapping& Mapping);
  bool RefreshZoomCache(const TRect& Rect, int Level);
  void MarkZoomDirty(const TRect& SourceRect);
  bool EnsureLevel(int Level);
  void Refresh(int Level, const TRect& Rect);
  void MarkDirty(TLevel& Level, const TRect& Rect);

  TLxPixels FSource;
  TZoomCache FZoom;
  bool FUseZoomCache = true;
  std::deque<TLevel> FLevels;    // index 0 stands for the source and holds no memory
};

// Fills the pixels of Dest inside Rect with Color (blue in bits 0-7, green 8-15, red 16-23).
void LxFillPixels(TLxPixels& Dest, const TRect& Rect, uint32_t Color);
