// LxImage: one image as the program and halvora-cli hold it, and the geometric operations
// on it.
//
// TLxImage keeps the 24-bit pixels, the lossless JPEG object holding the file's compressed
// data, the metadata as property items with the resolution, and the colour profile. Every
// operation moves the JPEG object with the pixels, so that a save can still write the
// compressed data unchanged where the pixels are what it decodes to. Operations that fail
// (memory refused, an empty rectangle) leave the image as it was.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>

#include "kernels/LxLTBitmap.h"
#include "platform/ImageCodecs.h"
#include "platform/LosslessJpeg.h"

class TLxImage
{
public:
  TLxImage();
  ~TLxImage();
  TLxImage(TLxImage&&) noexcept;
  TLxImage& operator=(TLxImage&&) noexcept;
  TLxImage(const TLxImage&) = delete;
  TLxImage& operator=(const TLxImage&) = delete;

  // The JPEG object holds compressed data.
  bool HasLosslessJpeg() const { return FLosslessJpeg && FLosslessJpeg->HasImage() != 0; }

  // Quarter turns, left-right mirror, top-bottom flip.
  bool RotateLeft();
  bool RotateRight();
  bool MirrorHorizontal();
  bool FlipVertical();
  // One step of LxOrientationSteps (1 left, 2 right, 3 mirror, 4 flip).
  bool Turn(int Step);
  // Rect ∩ image; false when that is empty. The JPEG object is cut at the rectangle moved
  // left and up onto its block grid, keeping the size.
  bool Crop(const TRect& Rect);
  // The JPEG object is cut to the new size's top-left corner: where the resampling left
  // those pixels as they were, its data still describes them. With CompareCorner the corner
  // is compared here instead of at the save: when it changed the pixels are marked edited
  // and the object is left as it is.
  bool Resize(int NewWidth, int NewHeight, TLxResampling Resampling = TLxResampling::Lanczos,
              bool CompareCorner = false);
  // The pixels were resized elsewhere (a decode streamed through the resampler), with the
  // corner compared there: the JPEG object follows as Resize with CompareCorner has it.
  void Resized(bool CornerUnchanged);

  // The EXIF orientation item: 1..8, or 1 when missing, damaged or out of range.
  int Orientation() const;
  // Turns the image upright from its orientation; the orientation items and the JPEG
  // object's become 1 (also when it was upright). False when a step was refused: the
  // orientation then still describes the pixels (see LxApplyOrientationSteps).
  bool ApplyOrientation();
  // Rewrites every orientation item (and the JPEG object's) to Value.
  void SetOrientation(int Value);

  // The pixels no longer come from the JPEG object's data: a save encodes them without first
  // comparing them with what the object decodes to.
  void MarkPixelsEdited() { FPixelsEdited = true; }
  bool PixelsEdited() const { return FPixelsEdited; }

  // Never null.
  std::unique_ptr<TLxLTBitmap> FBitmap;
  IBJPEGRef FLosslessJpeg;
  TLxPropertyItems FProperties;
  // Dots per inch as the file states them; 0 when it states none.
  int32_t FXResolution = 0;
  int32_t FYResolution = 0;
  // The colour description of the pixels as an ICC profile: the file's own, or one made from
  // its chunks or nclx box (platform/ColourProfile.h); empty for sRGB. The pixels keep the
  // file's numbers; the profile is applied only where they are shown, printed or converted.
  QByteArray FColorProfile;
  // The file's XMP packet, when it has one.
  QByteArray FXmp;

private:
  bool FPixelsEdited = false;
};

// Applies the steps that turn an image stored with Orientation upright (LxOrientationSteps),
// each through Step (false: refused). When a step is refused the steps before it are taken
// back by their inverses, newest first; when one of those is refused too, the pixels keep
// the steps still done. Returns the orientation that describes the pixels afterwards: 1 when
// every step was taken, Orientation when none is left, otherwise the orientation whose steps
// are the ones still to do.
int LxApplyOrientationSteps(int Orientation, const std::function<bool(int Step)>& Step);
