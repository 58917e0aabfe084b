#include "cli/LxBatch.h"

#include "cli/LxBatchFeeder.h"
#include "kernels/BilateralSmoothing.h"
#include "kernels/LxAdjustmentCompute.h"
#include "kernels/LxCropCompute.h"
#include "kernels/LxMath.h"
#include "kernels/LxProgress.h"
#include "kernels/LxRandom.h"
#include "kernels/LxRotation3Compute.h"
#include "tools/geometry/LxTextRender.h"

#include <QGuiApplication>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

void LxResizeTarget(const TLxBatchOptions& Options, int Width, int Height, int& NewWidth, int& NewHeight)
{
  // 0: a side not given, which follows the other in proportion.
  int64_t w = Options.Width > 0 ? Options.Width : 0;
  int64_t h = Options.Height > 0 ? Options.Height : 0;
  if (Options.Percent > 0) {
    w = (int64_t(Width) * Options.Percent + 50) / 100;
    h = (int64_t(Height) * Options.Percent + 50) / 100;
  } else if (Options.LongEdge > 0) {
    (Width >= Height ? w : h) = Options.LongEdge;
    LxKeepProportions<int64_t>(Width, Height, w, h);
  } else if (w > 0 || h > 0) {
    if (!(Options.Exact && w > 0 && h > 0)) LxKeepProportions<int64_t>(Width, Height, w, h);
  } else {
    w = Width;
    h = Height;
  }
  if (Options.ShrinkOnly && (w > Width || h > Height)) {
    w = Width;
    h = Height;
  }
  NewWidth = static_cast<int>(std::clamp<int64_t>(w, 1, INT32_MAX));
  NewHeight = static_cast<int>(std::clamp<int64_t>(h, 1, INT32_MAX));
}

std::unique_ptr<TLxB3Compute> LxBatchNewCompute(const TLxBatchOptions& Options)
{
  std::unique_ptr<TLxB3Compute> compute;
  if (Options.Command == TLxBatchCommand::Lighten) {
    compute = std::make_unique<TLxBrightness3Compute>();
    compute->FLightenTo = Options.Target;
    compute->FDiapason = Options.Levels;
  } else if (Options.Command == TLxBatchCommand::LocalContrast) {
    compute = std::make_unique<TLxLocalContrastCompute>();
    compute->FLightenTo = Options.Amount;
    compute->FVolume = Options.Volume;
  }
  return compute;
}

bool LxBatchAdjust(const TLxBatchOptions& Options, const TLxPixels& Source, TLxPixels& Target, ILxProgress* Progress)
{
  TLxAdjustmentCompute compute;
  compute.FAdjustmentType = Options.AdjustmentType;
  compute.FRed = Options.Red;
  compute.FGreen = Options.Green;
  compute.FBlue = Options.Blue;
  if (Options.AdjustmentType == int32_t(TLxAdjustmentType::Contrast)) {
    // The tool keeps the means of its first preview, which ran on the draft-reduced copy.
    const TLxPreviewReduction preview = LxPreviewSize(Source.FWidth, Source.FHeight);
    const int pw = preview.Width, ph = preview.Height;
    TLxPixelBuffer reduced;
    const TLxPixels* measured = &Source;
    if (pw != Source.FWidth || ph != Source.FHeight) {
      const TRect bounds(0, 0, pw, ph);
      if (!reduced.SetFormat(LxPixelFormat24, bounds)) return false;
      Resample(reduced, bounds, bounds, TQuickDraftResampler(), Source.GetBounds(), Source);
      measured = &reduced;
    }
    compute.SetPixels(measured, const_cast<TLxPixels*>(measured));
    compute.ComputeMeans();
  }
  compute.SetPixels(&Source, &Target);
  compute.SetProgress(Progress);
  compute.FShowProgress = Progress != nullptr;
  return compute.Compute();
}

bool LxBatchRotate(double Degrees, bool AutoCrop, const TLxPixels& Pixels, TLxLTBitmap& Result, ILxProgress* Progress)
{
  TLxRotation3Compute compute;
  if (!compute.SetSource(Pixels)) return false;
  const double radians = Degrees * 3.14159265358979323846 / 180.0;
  compute.FAngle = static_cast<long double>(radians);
  int32_t w = 0, h = 0;
  compute.OutputSize(w, h);
  if (w <= 0 || h <= 0 || !Result.SetSize(w, h, LxPixelFormat24) || !Result.GetPixels()) return false;
  if (!compute.Rotate(LxRotationFinishingFilter, *Result.GetPixels(), Progress)) return false;
  return !AutoCrop || compute.FCropRect.IsEmpty() || compute.CropToRect(Result);
}

bool LxPrepareCaption(TLxBatchOptions& Options, QString& Error)
{
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    Error = QStringLiteral("caption needs the fonts of a graphical application");
    return false;
  }
  QString family;
  if (!Options.CaptionFont.isEmpty()) {
    family = LxInstalledFontFamily(Options.CaptionFont);
    if (family.isEmpty()) {
      Error = QStringLiteral("the font '%1' is not installed (fc-list : family lists the installed ones)")
                  .arg(Options.CaptionFont);
      return false;
    }
  } else {
    family = LxDefaultCaptionFont();
    if (family.isEmpty()) {
      Error = QStringLiteral("none of the default fonts is installed; choose one with --font");
      return false;
    }
  }
  auto bitmap = std::make_shared<TLxPixelBuffer>();
  if (!LxRenderTextBitmap(Options.CaptionText.split(QLatin1Char('\n')),
                          LxCaptionFont(family, Options.CaptionSize, Options.CaptionStyle), *bitmap)) {
    Error = QStringLiteral("not enough memory for the caption");
    return false;
  }
  if (!bitmap->FBits) {
    Error = QStringLiteral("the caption draws nothing");
    return false;
  }
  Options.CaptionBitmap = std::move(bitmap);
  return true;
}

TRect LxCaptionRect(const TLxBatchOptions& Options, int Width, int Height)
{
  const int cw = Options.CaptionBitmap ? Options.CaptionBitmap->FWidth : 0;
  const int ch = Options.CaptionBitmap ? Options.CaptionBitmap->FHeight : 0;
  int x = Options.CaptionX, y = Options.CaptionY;
  if (!Options.CaptionAtPosition) {
    // The nine places, row by row: left, middle, right; top, middle, bottom.
    const int g = int(Options.CaptionGravity);
    x = g % 3 == 0 ? 0 : g % 3 == 1 ? (Width - cw) / 2 : Width - cw;
    y = g / 3 == 0 ? 0 : g / 3 == 1 ? (Height - ch) / 2 : Height - ch;
  }
  return TRect(x, y, x + cw, y + ch);
}

bool LxBatchCorrect(const TLxBatchOptions& Options, TLxBatchImage& Image, ILxProgress* Progress, QString& Error,
                    TLxBatchFeeder* Fed)
{
  TLxLTBitmap& bitmap = Image.Image();
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const auto noMemory = [&](const char* what) {
    Error = QStringLiteral("not enough memory for %1 of a %2 x %3 image").arg(QLatin1String(what)).arg(w).arg(h);
    return false;
  };
  switch (Options.Command) {
    case TLxBatchCommand::Lighten:
    case TLxBatchCommand::LocalContrast: {
      // As the tool finishes: the engine reads the unchanged image from the working copy
      // and writes into the image, at full size, in one Prepare and one Apply.
      // Fed while decoding: the working copy and the engines' samples are there already.
      const bool fed = Fed && Fed->Complete() && Fed->Compute();
      // Engines of a feeding that did not finish are of no use: their memory goes first.
      if (!fed && Fed && Fed->Compute()) Fed->Compute()->FreeAverages();
      TLxPixelBuffer ownCopy;
      TLxPixelBuffer& workingCopy = fed ? Fed->WorkingCopy() : ownCopy;
      std::unique_ptr<TLxB3Compute> ownCompute;
      TLxB3Compute* compute = fed ? Fed->Compute() : (ownCompute = LxBatchNewCompute(Options)).get();
      if (!fed && !bitmap.CopyTo(workingCopy)) return noMemory("the working copy");
      compute->SetPixels(&workingCopy, bitmap.GetPixels());
      compute->SetProgress(Progress);
      compute->FShowProgress = Progress != nullptr;
      if (fed) {
        // The steps Prepare would have taken.
        if (Progress)
          for (int x = 0; x < w; ++x) Progress->Step();
      } else if (!compute->Prepare()) {
        return noMemory("the averaging engines");
      }
      if (!compute->Apply()) return noMemory("the averaging engines");
      compute->FreeAverages();
      const TLxPixels* result = bitmap.GetPixels();
      for (int y = 0; y < h; ++y)
        if (std::memcmp(result->PixelPtr(0, y), workingCopy.PixelPtr(0, y), size_t(w) * 3) != 0) {
          Image.MarkPixelsEdited();
          break;
        }
      return true;
    }
    case TLxBatchCommand::Adjust: {
      // As the tool finishes: from the working copy into the image.
      TLxPixelBuffer workingCopy;
      if (!bitmap.CopyTo(workingCopy)) return noMemory("the working copy");
      if (!LxBatchAdjust(Options, workingCopy, *bitmap.GetPixels(), Progress)) return noMemory("the adjustment");
      // Strengths of 0 leave the pixels (and a JPEG's compressed data) as they were.
      const TLxPixels* result = bitmap.GetPixels();
      for (int y = 0; y < h; ++y)
        if (std::memcmp(result->PixelPtr(0, y), workingCopy.PixelPtr(0, y), size_t(w) * 3) != 0) {
          Image.MarkPixelsEdited();
          break;
        }
      return true;
    }
    case TLxBatchCommand::Denoise: {
      // As the tool's Start at full size: the sigma chosen from the working copy, which is
      // filtered into the image.
      TLxPixelBuffer workingCopy;
      if (!bitmap.CopyTo(workingCopy)) return noMemory("the working copy");
      TLxPixels* pixels = bitmap.GetPixels();
      // Sized first as the tool is, which refuses an image too large for the grids (they are
      // only reserved: the filter runs from the working copy's bytes).
      TBilateralSmoothing engine;
      if (!pixels || !engine.SetSize(w, h)) return noMemory("the noise-reduction grids");
      double estimate = 0.0;
      if (Options.NoiseMethod != NoiseMethodManual) {
        // The estimate draws from the program's generator as the first Start after the
        // program starts does: from the starting seed. Files in parallel take turns.
        static std::mutex generator;
        std::lock_guard<std::mutex> lock(generator);
        LxSetRandomSeed(0);
        estimate = engine.GetNoiseSigma(workingCopy);
      }
      const int32_t sigma = LxNoiseSigmaForMethod(Options.NoiseMethod, estimate, Options.NoiseSigma);
      engine.SetProgress(Progress);
      if (!engine.SmoothPixels(workingCopy, *pixels, sigma)) return noMemory("the noise reduction");
      // Unchanged when every result rounds to its source (a sigma of 0, a uniform image).
      for (int y = 0; y < h; ++y)
        if (std::memcmp(pixels->PixelPtr(0, y), workingCopy.PixelPtr(0, y), size_t(w) * 3) != 0) {
          Image.MarkPixelsEdited();
          break;
        }
      return true;
    }
    case TLxBatchCommand::Resize: {
      int nw = 0, nh = 0;
      LxResizeTarget(Options, w, h, nw, nh);
      if (nw == w && nh == h) return true;
      if (!Image.Resize(nw, nh, Options.Draft ? TLxResampling::Draft : TLxResampling::Lanczos)) {
        Error = QStringLiteral("not enough memory to resize to %1 x %2").arg(nw).arg(nh);
        return false;
      }
      return true;
    }
    case TLxBatchCommand::RotateLeft:
      return Image.RotateLeft() || noMemory("the turn");
    case TLxBatchCommand::RotateRight:
      return Image.RotateRight() || noMemory("the turn");
    case TLxBatchCommand::Mirror:
      return Image.MirrorHorizontal() || noMemory("the mirror");
    case TLxBatchCommand::Flip:
      return Image.FlipVertical() || noMemory("the flip");
    case TLxBatchCommand::AutoOrient:
      return Image.ApplyOrientation() || noMemory("the turn");
    case TLxBatchCommand::Crop: {
      TRect r;
      if (Options.RatioWidth > 0) {
        r = LxLargestRatioRect(w, h, Options.RatioWidth, Options.RatioHeight);
        if (r.IsEmpty()) {
          Error = QStringLiteral("the %1 x %2 image is too small for the ratio %3:%4")
                      .arg(w).arg(h).arg(Options.RatioWidth).arg(Options.RatioHeight);
          return false;
        }
        return Image.Crop(r) || noMemory("the crop");
      }
      if (Options.CropWidth > 0) {
        r = LxPlaceRect(w, h, Options.CropWidth, Options.CropHeight, static_cast<TLxGravity>(Options.Gravity));
        return Image.Crop(r) || noMemory("the crop");
      }
      if (!IntersectRect(r, Options.Rect, bitmap.GetBoundsRect())) {
        Error = QStringLiteral("the rectangle %1,%2,%3,%4 lies outside the %5 x %6 image")
                    .arg(Options.Rect.Left).arg(Options.Rect.Top).arg(Options.Rect.Right)
                    .arg(Options.Rect.Bottom).arg(w).arg(h);
        return false;
      }
      return Image.Crop(r) || noMemory("the crop");
    }
    case TLxBatchCommand::Convert:
      return true;  // the format is the writer's business
    case TLxBatchCommand::Rotate: {
      // An angle of 0 turns nothing: the file's pixels (and a JPEG's compressed data) stay.
      if (Options.Angle == 0) return true;
      TLxLTBitmap result;
      if (!bitmap.GetPixels() || !LxBatchRotate(Options.Angle, Options.AutoCrop, *bitmap.GetPixels(), result, Progress))
        return noMemory("the rotation");
      if (!bitmap.Assign(*result.GetPixels())) return noMemory("the rotation");
      Image.MarkPixelsEdited();
      return true;
    }
    case TLxBatchCommand::Caption: {
      const TLxPixels* mask = Options.CaptionBitmap.get();
      if (!mask || !mask->FBits) {
        Error = QStringLiteral("no caption drawn");
        return false;
      }
      if (mask->FWidth > w || mask->FHeight > h) {
        Error = QStringLiteral("the caption (%1 x %2) is larger than the %3 x %4 image; choose a smaller --size")
                    .arg(mask->FWidth).arg(mask->FHeight).arg(w).arg(h);
        return false;
      }
      // As the tool places a rectangle of the text's own size: the text bitmap is the mask.
      TLxCaptionBlend blend;
      blend.Rect = LxCaptionRect(Options, w, h);
      blend.Color = Options.CaptionColor;
      TRect over;
      if (!IntersectRect(over, blend.Rect, bitmap.GetBoundsRect())) return true;
      LxBlendCaption(*bitmap.GetPixels(), *mask, blend);
      Image.MarkPixelsEdited();
      return true;
    }
    default:
      Error = QStringLiteral("no command");
      return false;
  }
}
