#include "imaging/LxImage.h"

#include "imaging/LxGraphicsFormats.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxOrientation.h"

#include <algorithm>
#include <cstring>

TLxImage::TLxImage() : FBitmap(std::make_unique<TLxLTBitmap>()) {}
TLxImage::~TLxImage() = default;
TLxImage::TLxImage(TLxImage&&) noexcept = default;
TLxImage& TLxImage::operator=(TLxImage&&) noexcept = default;

bool TLxImage::RotateLeft()
{
  if (!FBitmap->RotateLeft())
    return false;
  if (HasLosslessJpeg())
    FLosslessJpeg->RotateLeft(0);
  return true;
}

bool TLxImage::RotateRight()
{
  if (!FBitmap->RotateRight())
    return false;
  if (HasLosslessJpeg())
    FLosslessJpeg->RotateRight(0);
  return true;
}

bool TLxImage::MirrorHorizontal()
{
  if (!FBitmap->MirrorHorizontal())
    return false;
  if (HasLosslessJpeg())
    FLosslessJpeg->MirrorHorizontal(0);
  return true;
}

bool TLxImage::FlipVertical()
{
  if (!FBitmap->FlipVertical())
    return false;
  if (HasLosslessJpeg())
    FLosslessJpeg->FlipVertical(0);
  return true;
}

bool TLxImage::Turn(int Step)
{
  switch (Step) {
    case 1: return RotateLeft();
    case 2: return RotateRight();
    case 3: return MirrorHorizontal();
    case 4: return FlipVertical();
    default: return false;
  }
}

bool TLxImage::Crop(const TRect& Rect)
{
  TRect R;
  if (!IntersectRect(R, Rect, FBitmap->GetBoundsRect()) || !FBitmap->Crop(R))
    return false;
  if (HasLosslessJpeg()) {
    // The compressed data can only be cut on its block grid: moved left and up onto it. An
    // object that states no block size gets the rectangle as it is and keeps to its own grid;
    // a guessed one could move the cut away from the pixels.
    const int32_t BW = std::max(FLosslessJpeg->BlockWidth(), 1);
    const int32_t BH = std::max(FLosslessJpeg->BlockHeight(), 1);
    const int32_t L = R.Left / BW * BW;
    const int32_t T = R.Top / BH * BH;
    FLosslessJpeg->Crop(L, T, L + R.Width(), T + R.Height());
  }
  return true;
}

bool TLxImage::Resize(int NewWidth, int NewHeight, TLxResampling Resampling, bool CompareCorner)
{
  if (!CompareCorner) {
    if (!FBitmap->Resize(NewWidth, NewHeight, Resampling))
      return false;
    if (HasLosslessJpeg())
      FLosslessJpeg->Crop(0, 0, NewWidth, NewHeight);
    return true;
  }
  // Comparing the corner here spares the save a second decode of the whole file.
  const int W = FBitmap->GetWidth(), H = FBitmap->GetHeight();
  const bool MayEqual =
      HasLosslessJpeg() && !FPixelsEdited && NewWidth <= W && NewHeight <= H && FBitmap->GetPixels();
  TLxPixelBuffer Corner;
  if (MayEqual && !Corner.SetFormat(LxPixelFormat24, TRect(0, 0, NewWidth, NewHeight)))
    return false;
  if (MayEqual)
    Corner.CopyFrom(*FBitmap->GetPixels());
  if (!FBitmap->Resize(NewWidth, NewHeight, Resampling))
    return false;
  bool Equal = MayEqual;
  for (int Y = 0; Y < NewHeight && Equal; ++Y)
    Equal = std::memcmp(Corner.PixelPtr(0, Y), FBitmap->GetPixels()->PixelPtr(0, Y), size_t(NewWidth) * 3) == 0;
  Resized(Equal);
  return true;
}

void TLxImage::Resized(bool CornerUnchanged)
{
  // Edited pixels are encoded whatever the object's data says: it is not cut then.
  if (!CornerUnchanged)
    FPixelsEdited = true;
  else if (HasLosslessJpeg())
    FLosslessJpeg->Crop(0, 0, FBitmap->GetWidth(), FBitmap->GetHeight());
}

int TLxImage::Orientation() const
{
  return LxItemsOrientation(FProperties);
}

bool TLxImage::ApplyOrientation()
{
  const int Stored = Orientation();
  const int Now = LxApplyOrientationSteps(Stored, [this](int Step) { return Turn(Step); });
  if (Now != Stored || Now == 1)
    SetOrientation(Now);
  return Now == 1;
}

void TLxImage::SetOrientation(int Value)
{
  for (TLxPropertyItem& Item : FProperties)
    if (Item.Id == LxOrientationTag) {
      Item.Type = 3;
      Item.Count = 1;
      Item.Value = QByteArray(2, '\0');  // the items keep the host's (little-endian) order
      Item.Value[0] = char(Value & 0xFF);
      Item.Value[1] = char(Value >> 8);
    }
  if (HasLosslessJpeg())
    FLosslessJpeg->SetOrientation(uint16_t(Value));
}

// ---------------------------------------------------------------------------------------------

namespace {

int InverseStep(int Step)
{
  return Step == 1 ? 2 : Step == 2 ? 1 : Step;
}

// The orientation whose steps are Steps[0..Count).
int OrientationOfSteps(const uint8_t* Steps, int Count, int Otherwise)
{
  for (int O = 1; O <= 8; ++O) {
    uint8_t S[2] = {0, 0};
    if (LxOrientationSteps(O, S) == Count && std::equal(Steps, Steps + Count, S))
      return O;
  }
  return Otherwise;
}

}  // namespace

int LxApplyOrientationSteps(int Orientation, const std::function<bool(int Step)>& Step)
{
  uint8_t Steps[2] = {0, 0};
  const int Count = LxOrientationSteps(Orientation, Steps);
  int Done = 0;
  while (Done < Count && Step(Steps[Done]))
    ++Done;
  if (Done == Count)
    return 1;
  // Take back what was done; where that is refused too, the pixels keep those steps and the
  // orientation left says what they still need.
  while (Done > 0 && Step(InverseStep(Steps[Done - 1])))
    --Done;
  return Done == 0 ? Orientation : OrientationOfSteps(Steps + Done, Count - Done, Orientation);
}
