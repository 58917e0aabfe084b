// LxGraphicsDocument: the image document (no windows; the formats are in LxGraphicsFormats).
//
// TLxGraphicsDocument holds the picture being edited (a TLxImage: pixels and, when the
// lossless JPEG library is present, a JPEG object holding the file's compressed data), the
// picture as opened (for comparison, compressed in the history's store), the working copy
// tools compute from while they edit, and the metadata. Whole-image operations are
// TLxImage's, with the original and the working copy kept in step.
//
// The graphics editor supplies what a document needs from the window side (its view and its
// repaints, the tools' document events, the refresh of extent and size panels, the JPEG
// quality question, the hourglass) through ILxGraphicsDocumentHost; without a host the view
// steps are skipped and the defaults below answer.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/LxClasses.h"
#include "foundation/LxHistoryStore.h"
#include "foundation/LxPropertyItems.h"
#include "document/LxDocument.h"
#include "imaging/LxGraphicsFormats.h"
#include "imaging/LxImage.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxLTBitmap.h"
#include "platform/ImageCodecs.h"
#include "platform/LosslessJpeg.h"

class QWidget;
class TLxGraphicsDocument;
class TLxGraphicsTool;

// Where the document meets the window side. The graphics editor installs one for the process.
class ILxGraphicsDocumentHost
{
public:
  virtual ~ILxGraphicsDocumentHost() = default;
  // A new view control for the document (owned by the document); null when none can be made.
  virtual QWidget* CreateDocumentView(TLxGraphicsDocument* Document) = 0;
  // Every tool's DocumentOpened, DocumentClosing or DocumentSaving.
  virtual void DocumentOpened(TLxGraphicsDocument* Document) = 0;
  virtual void DocumentClosing(TLxGraphicsDocument* Document) = 0;
  virtual void DocumentSaving(TLxGraphicsDocument* Document) = 0;
  // The editing tool's Finish (it commits its pending changes).
  virtual void FinishTool(TLxGraphicsDocument* Document, TLxGraphicsTool* Tool) = 0;
  // Pixels inside Rect (image coordinates) changed: reduced copies of the image are refreshed,
  // then the view repaints the rectangle.
  virtual void ImageRectChanged(TLxGraphicsDocument* Document, const TRect& Rect) = 0;
  // After a geometric change or RestoreImages: the view's document object takes the image
  // bounds as its extent, the view recomputes its scroll range, the W and H panels show the
  // image size.
  virtual void ImageExtentChanged(TLxGraphicsDocument* Document) = 0;
  // ResizeCanvas replaced the image's pixel object: the active tool takes the new one.
  virtual void ImagePixelsReplaced(TLxGraphicsDocument* Document) = 0;
  // The quality of a JPEG the codecs are about to encode (Quality holds the last one); false
  // cancels the save. By default the installed quality question answers; without one the
  // last quality stands.
  virtual bool QueryJpegQuality(TLxGraphicsDocument* Document, int& Quality);
  // The same for HEIC, AVIF, JPEG XL and WebP (Lossless only where LxFormatOffersLossless).
  virtual bool QueryImageQuality(TLxGraphicsDocument* Document, int32_t FormatIndex, int& Quality, bool& Lossless);
  // Runs Work, a slow encode, and returns its result. By default, on the user-interface
  // thread of a program that has one, Work runs on a second thread while the window keeps
  // painting (user input waits).
  virtual bool RunSlowWork(const std::function<bool()>& Work);
  // A file is read or written (Busy), or that ended. By default the hourglass, on the
  // user-interface thread of a program that has one.
  virtual void FileBusy(bool Busy);
};

// Installs the process-wide host (null: none); returns the previous one.
ILxGraphicsDocumentHost* LxSetGraphicsDocumentHost(ILxGraphicsDocumentHost* Host);
ILxGraphicsDocumentHost* LxGraphicsDocumentHost();

// The question the host asks by default for a JPEG quality (the JPEG options dialog); null:
// none. Returns the previous one.
using TLxJpegQualityQuestion = bool (*)(int& Quality);
TLxJpegQualityQuestion LxSetJpegQualityQuestion(TLxJpegQualityQuestion Question);

// The question for the other lossy formats: the format's name, whether it offers lossless,
// the quality and the lossless choice to start from; false cancels.
using TLxImageQualityQuestion = bool (*)(const QString& Format, bool OffersLossless, int& Quality, bool& Lossless);
TLxImageQualityQuestion LxSetImageQualityQuestion(TLxImageQualityQuestion Question);

// The installed host's (or the defaults') QueryJpegQuality.
bool LxQueryGraphicsJpegQuality(TLxGraphicsDocument* Document, int& Quality);
bool LxQueryGraphicsImageQuality(TLxGraphicsDocument* Document, int32_t FormatIndex, int& Quality, bool& Lossless);
bool LxRunSlowGraphicsWork(const std::function<bool()>& Work);

// The installed host's (or the defaults') FileBusy for the lifetime of the object.
class TLxGraphicsFileBusy
{
public:
  TLxGraphicsFileBusy();
  ~TLxGraphicsFileBusy();
  TLxGraphicsFileBusy(const TLxGraphicsFileBusy&) = delete;
  TLxGraphicsFileBusy& operator=(const TLxGraphicsFileBusy&) = delete;

private:
  ILxGraphicsDocumentHost* FHost;
};

// Metadata of an image as property items, with its resolution.
class TLxGraphicsDocumentProperties : public TLxCustomProperties
{
public:
  // Dots per inch; 0 until a file is loaded.
  int32_t FXResolution = 0;
  int32_t FYResolution = 0;

  // Clears the list, takes every item of the opened file and its resolution rounded to
  // integers (halves to even); a file without a usable resolution gets LxDefaultResolution.
  void LoadFromImage(const TLxCodecImage& Image);
  // Removes the items of the embedded thumbnail (0x5012..0x5019, 0x501B..0x503B).
  void RemoveThumbnailItems();
  TLxPropertyItems PropertyItems() const { return LxPropertyItemsFromBag(*this); }

  // The file's XMP packet as it held it; empty when none.
  QByteArray FXmp;
};

// A whole image kept in a history store, compressed and spillable like every other step: what
// a geometric change (whose size or layout differs before and after) keeps to be undone or
// redone. Empty until Put; the block goes with the object.
class TLxStoredImage
{
public:
  TLxStoredImage() = default;
  ~TLxStoredImage();
  TLxStoredImage(const TLxStoredImage&) = delete;
  TLxStoredImage& operator=(const TLxStoredImage&) = delete;

  // False (and empty) when Pixels has no memory or the store's memory was refused.
  bool Put(TLxHistoryStore& Store, const TLxPixels& Pixels);
  // The same block as Other (for equal pixels); false when Other is empty.
  bool Share(const TLxStoredImage& Other);
  // Target becomes the stored image. The new image is built beside the old one and installed
  // only when complete: on false Target is unchanged.
  bool Get(TLxLTBitmap& Target) const;
  // True when the block holds exactly Pixels (TLxHistoryStore::Same).
  bool Holds(const TLxPixels& Pixels) const
  {
    return FStore && FId && Pixels.FBits && Pixels.FWidth == FWidth && Pixels.FHeight == FHeight &&
           Pixels.FPixelFormat == FFormat &&
           FStore->Same(FId, Pixels.FBits, Pixels.FStride, FHeight, size_t(FWidth) * size_t(Pixels.FBytesPerPixel));
  }
  // The block goes to the store's temporary file now (see TLxHistoryStore::MoveToFile).
  bool MoveToFile() { return FStore && FStore->MoveToFile(FId); }
  void Clear();
  bool Empty() const { return FId == 0; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

private:
  TLxHistoryStore* FStore = nullptr;
  TLxHistoryStore::TId FId = 0;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  uint32_t FFormat = 0;
};

// The picture as opened, kept for the comparison with the corrected image: one block of the
// history's store, moved to its temporary file where one can be made (it is seldom looked at),
// and the geometric changes made to the document since, replayed when the original is shown.
// Copies (a geometric step's undo state) share the block and cost nothing else.
class TLxOriginalImage
{
public:
  // Empty() without a picture; Put makes it (and the block) anew.
  bool Empty() const { return !FBase; }
  bool Put(TLxHistoryStore& Store, const TLxPixels& Pixels);
  void Clear();
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  TRect Rect() const { return TRect(0, 0, FWidth, FHeight); }

  // The geometric changes, recorded in the order made. Turn takes LxOrientationSteps' step
  // codes; Crop is false (and records nothing) when Rect misses the picture; Resize is false
  // for a picture the resampler does not take.
  bool Turn(int Step);
  bool Crop(const TRect& Rect);
  bool Resize(int Width, int Height, TLxResampling Resampling);
  bool Canvas(int Width, int Height);

  // The picture with every change made: null when memory is refused.
  std::unique_ptr<TLxLTBitmap> Make() const;
  // Target shares the stored picture when no change was made since it was stored and it holds
  // exactly Pixels.
  bool ShareIfHolds(TLxStoredImage& Target, const TLxPixels& Pixels) const
  {
    return FBase && FChanges.empty() && FBase->Holds(Pixels) && Target.Share(*FBase);
  }

private:
  enum class TKind : uint8_t { Turn, Crop, Resize, Canvas };
  struct TChange
  {
    TKind Kind;
    TRect Rect;  // Turn: Left is the step; Resize and Canvas: the new size
    TLxResampling Resampling = TLxResampling::Lanczos;
  };
  std::shared_ptr<const TLxStoredImage> FBase;
  std::vector<TChange> FChanges;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  uint32_t FFormat = 0;
};

class TLxGraphicsDocument : public TLxDocument
{
  Q_OBJECT

public:
  // Editor null means the process-wide editor. Asks the lossless library for a JPEG object.
  explicit TLxGraphicsDocument(ILxDocumentEditor* Editor = nullptr);
  ~TLxGraphicsDocument() override;

  void CreateView(QWidget*& View) override;
  void BeforeClose() override;
  void BeforeSave() override;
  void Opened() override;

  TLxLTPixels* ImagePixels() const { return FImage->GetPixels(); }
  // The original's pixels, made from the stored original on the first call and kept until the
  // original changes or ReleaseOriginal; null when there is no original or memory was refused.
  TLxLTPixels* OriginalPixels() const;
  const TLxLTBitmap* OriginalBitmap() const;
  void ReleaseOriginal() const { FOriginalShown.reset(); }
  bool HasOriginal() const { return FOriginalPending ? FImage->GetPixels() != nullptr : !FOriginal.Empty(); }
  TRect OriginalRect() const { return FOriginalPending ? ImageRect() : FOriginal.Rect(); }
  // The image as it is now is the original: it is stored only before the image first changes
  // (a tool starts editing, a geometric change) or is compared, so that opening a photograph
  // costs no compression.
  void SetOriginalPending();
  // The original becomes Pixels (stored compressed); false when memory was refused.
  bool SetOriginal(const TLxPixels& Pixels);
  void SetOriginal(TLxOriginalImage Original);
  void ClearOriginal();
  // The image's bounds (0, 0, width, height).
  TRect ImageRect() const { return FImage->GetBoundsRect(); }

  // ---- editing state shared with the tools ----
  // Without WorkingCopy the edit has no working copy: the tool computes nothing from one
  // (a turn, crop or resize) or keeps its own copy of what it started from (free rotation).
  void BeginEditing(TLxGraphicsTool* Tool, bool WithWorkingCopy = true);
  void EndEditing(bool FinishTool);
  void StopEditing();
  void AddChangedRect(const TRect& Rect, bool Replace);
  // Rect (image coordinates) changed: the host refreshes what depends on it and repaints the
  // view there.
  void InvalidateImageRect(const TRect& Rect);
  // While a tool edits with a working copy (BeginEditing until EndEditing or StopEditing) the
  // working copy takes the image's format, bounds and pixels; otherwise it is released: between
  // edits the image is the document's state. False when memory was refused.
  bool ResetWorkingCopy();

  // ---- whole-image operations: image, original, working copy and JPEG object in step ----
  // False (and nothing changed) when memory is refused.
  bool RotateLeft();
  bool RotateRight();
  bool MirrorHorizontal();
  bool FlipVertical();
  // Rect ∩ image bounds; false when that is empty. The JPEG object's crop moves left and up
  // onto its block grid.
  bool Crop(const TRect& Rect);
  // With WithOriginal the original is resized in proportion (at least 1 x 1).
  bool Resize(int Width, int Height, bool WithOriginal,
              TLxResampling Resampling = TLxResampling::Lanczos);
  bool ResizeCanvas(int Width, int Height, bool WithOriginal);

  // The EXIF orientation item: 1..8, or 1 when missing, damaged or out of range.
  int Orientation() const;
  // Turns a photograph stored with an orientation other than 1 upright (the JPEG object too,
  // lossless where the size fits its blocks) and sets the item to 1. False when it was
  // upright already or memory was refused (then the item still says how the pixels are
  // stored: as they were, unless taking a step back was refused too).
  bool ApplyOrientation();

  // Snapshots for the undo states of geometric tools. OriginalBuffer may be null.
  bool SaveImages(TLxPixelBuffer* ImageBuffer, TLxPixelBuffer* OriginalBuffer) const;
  bool RestoreImages(const TLxPixels* ImageBuffer, const TLxPixels* OriginalBuffer);
  // The same through the history's store: no step keeps an uncompressed copy (the original's
  // snapshot shares its block). The working copy is released before the images are restored
  // and made again after, so that a restore holds no more than the old and the new image at
  // once.
  bool StoreImages(TLxStoredImage* Image, TLxOriginalImage* Original) const;
  bool RestoreImages(const TLxStoredImage* Image, const TLxOriginalImage* Original);
  // Target holds Pixels: the original's block when that holds exactly them, a new block
  // otherwise. False when memory was refused.
  bool StoreImage(TLxStoredImage& Target, const TLxPixels& Pixels) const;

  // The image reduced (Lanczos) to fit a MaxSize x MaxSize square; null on failure.
  std::unique_ptr<TLxLTBitmap> CreateThumbnail(int MaxSize) const;

  // Extent, scroll range and size panels through the host.
  void Refresh();

  // The JPEG object holds the compressed data of the opened file.
  bool HasLosslessImage() const { return FPicture.HasLosslessJpeg(); }
  // Read from the plug-in exchange file (format -1 then means the exchange format; a
  // document of another foreign format also has -1 but is never an exchange document).
  bool IsExchangeDocument() const { return FFromExchange; }

  // The image being edited with its JPEG object; its metadata is FProperties below.
  TLxImage FPicture;
  // The picture's pixels and JPEG object under the names the editor, tools and formats use.
  std::unique_ptr<TLxLTBitmap>& FImage = FPicture.FBitmap;
  IBJPEGRef& FLosslessJpeg = FPicture.FLosslessJpeg;
  TRect FChangedRect;
  bool FEditing = false;
  TLxGraphicsTool* FEditingTool = nullptr;
  TLxOriginalImage FOriginal;
  std::unique_ptr<TLxPixelBuffer> FWorkingCopy;
  bool FWorkingCopyWanted = true;  // for the current edit (BeginEditing)
  std::unique_ptr<TLxGraphicsDocumentProperties> FProperties;
  bool FFromExchange = false;
  // What writing the pixels back over the opened file would lose (deeper samples, alpha,
  // further pages); cleared once the document was saved.
  TLxRewriteLoss FRewriteLoss;
  // Images or frames the opened file holds (a sequence, a burst, an animation): only the
  // first is open.
  int FFrameCount = 1;

private:
  mutable std::unique_ptr<TLxLTBitmap> FOriginalShown;
  bool FOriginalPending = false;
  // Stores the pending original; false when memory was refused (there is no original then).
  bool StorePendingOriginal();
  // The picture's quarter turn, mirror or flip (LxOrientationSteps' step codes) with the
  // original's; a failure on the picture takes the original's change back.
  bool Turn(int Step);
  // Working copy, then the refresh.
  void AfterGeometry();
};
