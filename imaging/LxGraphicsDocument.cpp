/*
 * Implements the image document and the seams through which it reaches the window side. A
 * process-wide host pointer and two quality-question callbacks are swapped by setter functions.
 * The Lx* wrappers and TLxGraphicsFileBusy fall back to a built-in host whose view events do
 * nothing. TLxGraphicsDocument keeps its picture, a lazily stored original and a working copy in
 * step through every whole-image change. The original lives as one compressed block in the
 * history's store (TLxStoredImage), plus a list of the later geometric changes that Make replays
 * in order when the original is shown.
 */
#include "imaging/LxGraphicsDocument.h"

#include "kernels/LxOrientation.h"
#include "kernels/PageMemory.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// Null means no host. The document's view and tool events test this directly and are skipped,
// while HostOrDefault substitutes the built-in host for the quality, slow-work and busy calls.
ILxGraphicsDocumentHost* gHost = nullptr;
TLxJpegQualityQuestion gQualityQuestion = nullptr;
TLxImageQualityQuestion gImageQualityQuestion = nullptr;

// Zero marks an unusable resolution. Anything not above 0 (NaN too, since the comparison is false)
// or not fitting an int32 gives 0. Under the default rounding mode nearbyint sends halves to even:
// 71.5 gives 72 and 72.5 gives 72.
int32_t RoundedDpi(double Value)
{
  if (!(Value > 0) || Value >= 2147483647.0)
    return 0;
  return static_cast<int32_t>(std::nearbyint(Value));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Seams
// ---------------------------------------------------------------------------------------------

ILxGraphicsDocumentHost* LxSetGraphicsDocumentHost(ILxGraphicsDocumentHost* Host)
{
  // Returning the previous host lets a caller install one for a while and put the old one back.
  ILxGraphicsDocumentHost* Previous = gHost;
  gHost = Host;
  return Previous;
}

ILxGraphicsDocumentHost* LxGraphicsDocumentHost()
{
  return gHost;
}

TLxJpegQualityQuestion LxSetJpegQualityQuestion(TLxJpegQualityQuestion Question)
{
  const TLxJpegQualityQuestion Previous = gQualityQuestion;
  gQualityQuestion = Question;
  return Previous;
}

bool ILxGraphicsDocumentHost::QueryJpegQuality(TLxGraphicsDocument*, int& Quality)
{
  // With no question installed the answer is yes and Quality keeps the value the caller passed in.
  return !gQualityQuestion || gQualityQuestion(Quality);
}

TLxImageQualityQuestion LxSetImageQualityQuestion(TLxImageQualityQuestion Question)
{
  const TLxImageQualityQuestion Previous = gImageQualityQuestion;
  gImageQualityQuestion = Question;
  return Previous;
}

bool ILxGraphicsDocumentHost::QueryImageQuality(TLxGraphicsDocument*, int32_t FormatIndex, int& Quality,
                                                bool& Lossless)
{
  if (!gImageQualityQuestion)
    return true;
  // The question sees a lossless choice only for formats that offer one. Its answer is masked
  // again afterwards. For example, a format without lossless gets Chosen false, and Lossless comes
  // back false whatever the question set.
  const bool Offers = LxFormatOffersLossless(FormatIndex);
  bool Chosen = Offers && Lossless;
  if (!gImageQualityQuestion(TLxGraphicsFormats().Items(FormatIndex).Description, Offers, Quality, Chosen))
    return false;
  Lossless = Offers && Chosen;
  return true;
}

bool ILxGraphicsDocumentHost::RunSlowWork(const std::function<bool()>& Work)
{
  // Off the user-interface thread, or in a program without a QGuiApplication, Work simply runs on
  // the calling thread.
  auto* App = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!App || QThread::currentThread() != App->thread())
    return Work();
  // Done is atomic so that the waiting loop sees the worker's store. Result is written before Done
  // and read only after join, so its value is visible here.
  std::atomic<bool> Done{false};
  bool Result = false;
  std::thread Worker;
  try {
    // The lambda captures Work, Result and Done by reference, so the thread must be joined before
    // this function returns.
    Worker = std::thread([&] {
      Result = Work();
      Done = true;
    });
  } catch (const std::system_error&) {
    // If the thread cannot be started, the work runs here without the repaint loop.
    return Work();
  }
  // Repaints go on; input waits until the file is written.
  while (!Done)
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 30);
  // Each pass of the loop above waits up to 30 ms for events, so Done is rechecked at least that
  // often.
  Worker.join();
  return Result;
}

void ILxGraphicsDocumentHost::FileBusy(bool Busy)
{
  // The hourglass, on the user-interface thread of a program with one.
  auto* App = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Override cursors stack, so each FileBusy(true) needs one FileBusy(false) on the same thread;
  // TLxGraphicsFileBusy pairs them.
  if (!App || QThread::currentThread() != App->thread())
    return;
  if (Busy)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

namespace {

// Without a host the document still gets the defaults of one.
class TLxDefaultHost final : public ILxGraphicsDocumentHost
{
public:
  // Views come out null and every event is dropped, while the base class's quality, slow-work and
  // busy behaviour stays in force.
  QWidget* CreateDocumentView(TLxGraphicsDocument*) override { return nullptr; }
  void DocumentOpened(TLxGraphicsDocument*) override {}
  void DocumentClosing(TLxGraphicsDocument*) override {}
  void DocumentSaving(TLxGraphicsDocument*) override {}
  void FinishTool(TLxGraphicsDocument*, TLxGraphicsTool*) override {}
  void ImageRectChanged(TLxGraphicsDocument*, const TRect&) override {}
  void ImageExtentChanged(TLxGraphicsDocument*) override {}
  void ImagePixelsReplaced(TLxGraphicsDocument*) override {}
};

ILxGraphicsDocumentHost& HostOrDefault()
{
  // Built on first use and never replaced. A later LxSetGraphicsDocumentHost takes effect at the
  // next call.
  static TLxDefaultHost Default;
  return gHost ? *gHost : Default;
}

}  // namespace

bool LxQueryGraphicsJpegQuality(TLxGraphicsDocument* Document, int& Quality)
{
  return HostOrDefault().QueryJpegQuality(Document, Quality);
}

bool LxQueryGraphicsImageQuality(TLxGraphicsDocument* Document, int32_t FormatIndex, int& Quality, bool& Lossless)
{
  return HostOrDefault().QueryImageQuality(Document, FormatIndex, Quality, Lossless);
}

bool LxRunSlowGraphicsWork(const std::function<bool()>& Work)
{
  return HostOrDefault().RunSlowWork(Work);
}

// The host is taken once, so the destructor ends the busy state on the same host that began it,
// even if the installed host changes meanwhile.
TLxGraphicsFileBusy::TLxGraphicsFileBusy() : FHost(&HostOrDefault())
{
  FHost->FileBusy(true);
}

TLxGraphicsFileBusy::~TLxGraphicsFileBusy()
{
  FHost->FileBusy(false);
}

// ---------------------------------------------------------------------------------------------
// TLxGraphicsDocumentProperties
// ---------------------------------------------------------------------------------------------

void TLxGraphicsDocumentProperties::LoadFromImage(const TLxCodecImage& Image)
{
  LxPropertyItemsToBag(Image.Properties(), *this);
  FXmp = Image.Xmp();
  // Worked example: a file with 300 horizontal dpi and no vertical one gives 300 x 300. A file
  // with neither gives LxDefaultResolution on both axes.
  FXResolution = RoundedDpi(Image.HorizontalResolution());
  FYResolution = RoundedDpi(Image.VerticalResolution());
  // Printing needs a size: a missing axis takes the other one, a file without any the default.
  if (FXResolution <= 0)
    FXResolution = FYResolution;
  if (FYResolution <= 0)
    FYResolution = FXResolution;
  if (FXResolution <= 0)
    FXResolution = FYResolution = LxDefaultResolution;
}

void TLxGraphicsDocumentProperties::RemoveThumbnailItems()
{
  // Counting down means that removing the current item leaves the positions still to be visited
  // unchanged.
  for (int i = Count() - 1; i >= 0; --i) {
    const TLxPropertyEntry* Item = Items(i);
    if (Item && LxIsThumbnailPropertyId(static_cast<uint32_t>(Item->Id)))
      Delete(Item->Id);
  }
}

// ---------------------------------------------------------------------------------------------
// TLxGraphicsDocument
// ---------------------------------------------------------------------------------------------

TLxGraphicsDocument::TLxGraphicsDocument(ILxDocumentEditor* Editor)
  : TLxDocument(Editor),
    FWorkingCopy(std::make_unique<TLxPixelBuffer>()),
    FProperties(std::make_unique<TLxGraphicsDocumentProperties>())
{
  CreateJpegObject(FLosslessJpeg);
}

TLxGraphicsDocument::~TLxGraphicsDocument()
{
  // The closing picture's pages may serve the next one opened.
  const TLxKeepPagesScope Keep;
  if (FWorkingCopy)
    FWorkingCopy->Clear();
  FOriginalShown.reset();
  if (FImage)
    FImage->Clear();
}

void TLxGraphicsDocument::CreateView(QWidget*& View)
{
  // Only a real host makes views; the default host is not consulted here.
  View = gHost ? gHost->CreateDocumentView(this) : nullptr;
}

void TLxGraphicsDocument::BeforeClose()
{
  if (gHost)
    gHost->DocumentClosing(this);
}

void TLxGraphicsDocument::BeforeSave()
{
  if (gHost)
    gHost->DocumentSaving(this);
}

void TLxGraphicsDocument::Opened()
{
  if (gHost)
    gHost->DocumentOpened(this);
}

void TLxGraphicsDocument::BeginEditing(TLxGraphicsTool* Tool, bool WithWorkingCopy)
{
  // A running edit is finished with its tool's Finish before the new one starts.
  if (FEditing)
    EndEditing(true);
  // The original must be stored before the new tool changes any pixels, or the first edit would
  // end up in the original.
  StorePendingOriginal();
  FChangedRect = TRect();
  FEditingTool = Tool;
  FEditing = true;
  FWorkingCopyWanted = WithWorkingCopy;
  // This runs after FEditing and FWorkingCopyWanted are set, because ResetWorkingCopy copies the
  // image only when both hold.
  ResetWorkingCopy();
}

void TLxGraphicsDocument::EndEditing(bool FinishTool)
{
  // FEditing is cleared before the tool's Finish. If that Finish begins a new edit, FEditing is
  // true again and the new edit's working copy is kept by the test below.
  FEditing = false;
  if (FinishTool && FEditingTool && gHost)
    gHost->FinishTool(this, FEditingTool);
  FChangedRect = TRect();
  if (!FEditing)
    FWorkingCopy->Clear();
}

// Unlike EndEditing, the tool is forgotten without its Finish, so its pending changes are not
// committed.
void TLxGraphicsDocument::StopEditing()
{
  FEditing = false;
  FEditingTool = nullptr;
  FChangedRect = TRect();
  FWorkingCopy->Clear();
}

void TLxGraphicsDocument::AddChangedRect(const TRect& Rect, bool Replace)
{
  // FChangedRect accumulates the union over the edit, but only the new Rect is sent to the host
  // for repainting.
  if (Replace || FChangedRect.IsEmpty())
    FChangedRect = Rect;
  else
    FChangedRect = LxUnionRect(FChangedRect, Rect);
  InvalidateImageRect(Rect);
}

void TLxGraphicsDocument::InvalidateImageRect(const TRect& Rect)
{
  if (gHost)
    gHost->ImageRectChanged(this, Rect);
}

bool TLxGraphicsDocument::ResetWorkingCopy()
{
  // FImage must exist; it is dereferenced without a test.
  const TLxPixels* Pixels = FImage->GetPixels();
  // Between edits the image is all the document holds of its pixels.
  if (!Pixels || !FEditing || !FWorkingCopyWanted) {
    FWorkingCopy->Clear();
    return true;
  }
  // A failed SetFormat, or one that yields no memory, leaves the working copy unusable and reports
  // false.
  if (!FWorkingCopy->SetFormat(FImage->GetPixelFormat(), FImage->GetBoundsRect()) || !FWorkingCopy->FBits)
    return false;
  FWorkingCopy->CopyFrom(*Pixels);
  return true;
}

void TLxGraphicsDocument::Refresh()
{
  if (gHost)
    gHost->ImageExtentChanged(this);
}

namespace {

bool LxEqualPixels(const TLxPixels& A, const TLxPixels& B)
{
  // Each row compares only its Width x BytesPerPixel bytes. Strides may differ, and padding past
  // the row is ignored. A missing buffer counts as unequal.
  if (A.FWidth != B.FWidth || A.FHeight != B.FHeight || A.FPixelFormat != B.FPixelFormat || !A.FBits || !B.FBits)
    return false;
  const size_t RowBytes = size_t(A.FWidth) * size_t(A.FBytesPerPixel);
  for (int32_t Y = 0; Y < A.FHeight; ++Y)
    if (std::memcmp(A.FBits + ptrdiff_t(Y) * A.FStride, B.FBits + ptrdiff_t(Y) * B.FStride, RowBytes) != 0)
      return false;
  return true;
}

// A whole-image change makes the working copy again from its result: while the copy still
// equals the image it is released for the length of the change (one image less at its peak),
// and made again from the unchanged image when the change is refused.
class TLxWorkingCopyPause
{
public:
  explicit TLxWorkingCopyPause(TLxGraphicsDocument& Document)
    : FDocument(Document)
  {
    const TLxPixels* Image = Document.ImagePixels();
    TLxPixelBuffer& Working = *Document.FWorkingCopy;
    // The copy is released only when it is pixel-identical to the image. A copy holding a tool's
    // unfinished changes is left alone.
    FReleased = Image && Working.FBits && LxEqualPixels(*Image, Working);
    if (FReleased)
      Working.Clear();
  }
  ~TLxWorkingCopyPause()
  {
    // After a successful change AfterGeometry has already rebuilt the copy, so FBits is set and
    // nothing is done twice. After a refused change the copy is rebuilt from the unchanged image.
    if (FReleased && !FDocument.FWorkingCopy->FBits)
      FDocument.ResetWorkingCopy();
  }
  TLxWorkingCopyPause(const TLxWorkingCopyPause&) = delete;
  TLxWorkingCopyPause& operator=(const TLxWorkingCopyPause&) = delete;

private:
  TLxGraphicsDocument& FDocument;
  bool FReleased = false;
};

}  // namespace

bool TLxGraphicsDocument::Turn(int Step)
{
  StorePendingOriginal();
  // The change is made on a copy, which shares the stored block. If the picture refuses the step,
  // the copy is dropped and FOriginal is unchanged. An empty original is skipped.
  TLxOriginalImage Original = FOriginal;
  if (!Original.Empty() && !Original.Turn(Step))
    return false;
  if (!FPicture.Turn(Step))
    return false;
  SetOriginal(std::move(Original));
  return true;
}

void TLxGraphicsDocument::AfterGeometry()
{
  ResetWorkingCopy();
  Refresh();
}

bool TLxGraphicsDocument::RotateLeft()
{
  const TLxWorkingCopyPause Pause(*this);
  // Step codes: 1 turns left, 2 turns right, 3 mirrors and 4 flips, as TLxOriginalImage::Make
  // replays them.
  if (!Turn(1))
    return false;
  AfterGeometry();
  return true;
}

bool TLxGraphicsDocument::RotateRight()
{
  const TLxWorkingCopyPause Pause(*this);
  if (!Turn(2))
    return false;
  AfterGeometry();
  return true;
}

bool TLxGraphicsDocument::MirrorHorizontal()
{
  const TLxWorkingCopyPause Pause(*this);
  if (!Turn(3))
    return false;
  AfterGeometry();
  return true;
}

bool TLxGraphicsDocument::FlipVertical()
{
  const TLxWorkingCopyPause Pause(*this);
  if (!Turn(4))
    return false;
  AfterGeometry();
  return true;
}

int TLxGraphicsDocument::Orientation() const
{
  const int Index = FProperties->IndexOf(LxOrientationTag);
  const TLxPropertyEntry* Item = Index >= 0 ? FProperties->Items(Index) : nullptr;
  // One SHORT; anything else is damaged and counts as upright.
  if (!Item || Item->Type != 3 || Item->Size != 2 || !Item->Data)
    return 1;
  const auto* B = static_cast<const uint8_t*>(Item->Data);
  // Little-endian read: bytes {6, 0} give 6. Bytes {0, 6} give 1536, which is out of range and
  // counts as 1.
  const int Value = B[0] | B[1] << 8;
  return Value >= 1 && Value <= 8 ? Value : 1;
}

bool TLxGraphicsDocument::ApplyOrientation()
{
  const int Stored = Orientation();
  if (Stored == 1 || !FImage->GetPixels())
    return false;
  // Each step turns the picture and original together and rebuilds the working copy. The call
  // returns the orientation the pixels end up in.
  const int Now = LxApplyOrientationSteps(Stored, [this](int Step) {
    if (!Turn(Step))
      return false;
    AfterGeometry();
    return true;
  });
  if (Now != Stored) {
    // The item says how the pixels are stored now (upright unless a step was refused).
    const uint8_t Value[2] = {uint8_t(Now), 0};  // the items keep the host's (little-endian) order
    FProperties->SetValue(LxOrientationTag, 3, 2, Value);
    if (HasLosslessImage())
      FLosslessJpeg->SetOrientation(uint16_t(Now));
  }
  // True only when the pixels ended upright. A partial result leaves the item naming the actual
  // orientation.
  return Now == 1;
}

bool TLxGraphicsDocument::Crop(const TRect& Rect)
{
  const TLxWorkingCopyPause Pause(*this);
  TRect R;
  // The clipped rectangle R is used for both picture and original. Original.Crop clips it again
  // against the original's own current size.
  if (!IntersectRect(R, Rect, ImageRect()))
    return false;
  StorePendingOriginal();
  TLxOriginalImage Original = FOriginal;
  if (!Original.Empty() && !Original.Crop(R))
    return false;
  if (!FPicture.Crop(R))
    return false;
  SetOriginal(std::move(Original));
  AfterGeometry();
  return true;
}

bool TLxGraphicsDocument::Resize(int Width, int Height, bool WithOriginal, TLxResampling Resampling)
{
  const TLxWorkingCopyPause Pause(*this);
  if (Width <= 0 || Height <= 0 || !FImage->GetPixels())
    return false;
  StorePendingOriginal();
  TLxOriginalImage Original = FOriginal;
  if (WithOriginal && !Original.Empty()) {
    int OW = Width, OH = Height;
    const int IW = FImage->GetWidth(), IH = FImage->GetHeight();
    // When the original's size differs from the image's, the new size is scaled in proportion.
    // Example: original 4000 x 3000, image 2000 x 1500, target 1000 x 750 gives 2000 x 1500 for
    // the original. Results are clamped to 1..2^30 per side.
    if (Original.Width() != IW || Original.Height() != IH) {
      const double RW = std::nearbyint(static_cast<double>(Original.Width()) * Width / IW);
      const double RH = std::nearbyint(static_cast<double>(Original.Height()) * Height / IH);
      OW = static_cast<int>(std::clamp(RW, 1.0, 1073741824.0));
      OH = static_cast<int>(std::clamp(RH, 1.0, 1073741824.0));
    }
    // The original resizes only in 24-bit format, so with WithOriginal another format makes the
    // whole resize fail.
    if (!Original.Resize(OW, OH, Resampling))
      return false;
  }
  if (!FPicture.Resize(Width, Height, Resampling))
    return false;
  SetOriginal(std::move(Original));
  AfterGeometry();
  return true;
}

bool TLxGraphicsDocument::ResizeCanvas(int Width, int Height, bool WithOriginal)
{
  if (Width <= 0 || Height <= 0 || !FImage->GetPixels())
    return false;
  StorePendingOriginal();
  TLxOriginalImage Original = FOriginal;
  if (WithOriginal && !Original.Empty() && !Original.Canvas(Width, Height))
    return false;
  // The image's pixel object is replaced here, which is why the host is told before the working
  // copy is rebuilt.
  if (!FImage->ResizeCanvas(Width, Height))
    return false;
  SetOriginal(std::move(Original));
  if (gHost)
    gHost->ImagePixelsReplaced(this);
  if (HasLosslessImage())
    FLosslessJpeg->Crop(0, 0, Width, Height);
  AfterGeometry();
  return true;
}

bool TLxGraphicsDocument::SaveImages(TLxPixelBuffer* ImageBuffer, TLxPixelBuffer* OriginalBuffer) const
{
  bool Ok = true;
  if (OriginalBuffer) {
    const TLxLTBitmap* Original = OriginalBitmap();
    // The image is still copied when the original fails; Ok reports both results.
    Ok = Original && Original->CopyTo(*OriginalBuffer);
  }
  if (ImageBuffer)
    Ok = FImage->CopyTo(*ImageBuffer) && Ok;
  return Ok;
}

bool TLxGraphicsDocument::RestoreImages(const TLxPixels* ImageBuffer, const TLxPixels* OriginalBuffer)
{
  bool Ok = true;
  // This stores a new compressed block instead of reusing any earlier one.
  if (OriginalBuffer)
    Ok = SetOriginal(*OriginalBuffer);
  if (ImageBuffer)
    Ok = FImage->Assign(*ImageBuffer) && Ok;
  Ok = ResetWorkingCopy() && Ok;
  Refresh();
  return Ok;
}

bool TLxGraphicsDocument::StoreImage(TLxStoredImage& Target, const TLxPixels& Pixels) const
{
  // An image nobody has changed yet is the original itself: one block serves both.
  const_cast<TLxGraphicsDocument*>(this)->StorePendingOriginal();
  // Sharing is tried only while no geometric change is recorded and the pixels are byte-identical
  // to the stored block. Otherwise a new block is written.
  return FOriginal.ShareIfHolds(Target, Pixels) || Target.Put(History()->Store(), Pixels);
}

bool TLxGraphicsDocument::StoreImages(TLxStoredImage* Image, TLxOriginalImage* Original) const
{
  const_cast<TLxGraphicsDocument*>(this)->StorePendingOriginal();
  bool Ok = true;
  if (Image)
    Ok = FImage->GetPixels() && StoreImage(*Image, *FImage->GetPixels());
  if (Original && Ok) {
    *Original = FOriginal;
    Ok = !Original->Empty();
  }
  return Ok;
}

bool TLxGraphicsDocument::RestoreImages(const TLxStoredImage* Image, const TLxOriginalImage* Original)
{
  FWorkingCopy->Clear();
  bool Ok = true;
  // An empty original in the snapshot leaves the current original in place.
  if (Original && !Original->Empty())
    SetOriginal(*Original);
  if (Image && !Image->Empty())
    Ok = Image->Get(*FImage) && Ok;
  Ok = ResetWorkingCopy() && Ok;
  Refresh();
  return Ok;
}

TLxLTPixels* TLxGraphicsDocument::OriginalPixels() const
{
  const TLxLTBitmap* Original = OriginalBitmap();
  return Original ? Original->GetPixels() : nullptr;
}

const TLxLTBitmap* TLxGraphicsDocument::OriginalBitmap() const
{
  const_cast<TLxGraphicsDocument*>(this)->StorePendingOriginal();
  // The bitmap is built once and kept in the mutable FOriginalShown. Every setter of the original
  // resets it, so the next call replays the new state. A failed Make leaves it null and is
  // retried.
  if (!FOriginalShown && !FOriginal.Empty())
    FOriginalShown = FOriginal.Make();
  return FOriginalShown && FOriginalShown->GetPixels() ? FOriginalShown.get() : nullptr;
}

bool TLxGraphicsDocument::SetOriginal(const TLxPixels& Pixels)
{
  // Pending is cleared first, so a failure here does not leave the image waiting to become the
  // original.
  FOriginalPending = false;
  FOriginalShown.reset();
  TLxOriginalImage Original;
  // Built in a local object: if memory is refused, FOriginal keeps its previous value.
  if (!Original.Put(History()->Store(), Pixels))
    return false;
  FOriginal = std::move(Original);
  return true;
}

void TLxGraphicsDocument::SetOriginalPending()
{
  FOriginalShown.reset();
  FOriginal.Clear();
  FOriginalPending = true;
}

bool TLxGraphicsDocument::StorePendingOriginal()
{
  if (!FOriginalPending)
    return true;
  FOriginalPending = false;
  const TLxPixels* Pixels = FImage->GetPixels();
  // With no pixels there is nothing to store, and no original, yet the call still succeeds.
  return !Pixels || SetOriginal(*Pixels);
}

void TLxGraphicsDocument::SetOriginal(TLxOriginalImage Original)
{
  FOriginalPending = false;
  FOriginalShown.reset();
  FOriginal = std::move(Original);
}

void TLxGraphicsDocument::ClearOriginal()
{
  FOriginalPending = false;
  FOriginalShown.reset();
  FOriginal.Clear();
}

// ---------------------------------------------------------------------------------------------
// TLxOriginalImage
// ---------------------------------------------------------------------------------------------

bool TLxOriginalImage::Put(TLxHistoryStore& Store, const TLxPixels& Pixels)
{
  // Clearing first means a failed Put leaves the object empty rather than half-filled.
  Clear();
  auto Base = std::make_shared<TLxStoredImage>();
  if (!Base->Put(Store, Pixels))
    return false;
  // Read only for a comparison: it makes room for the steps that undo reads.
  Base->MoveToFile();
  FBase = std::move(Base);
  FWidth = Pixels.FWidth;
  FHeight = Pixels.FHeight;
  FFormat = Pixels.FPixelFormat;
  return true;
}

void TLxOriginalImage::Clear()
{
  FBase.reset();
  FChanges.clear();
  FWidth = FHeight = 0;
  FFormat = 0;
}

bool TLxOriginalImage::Turn(int Step)
{
  if (Empty() || Step < 1 || Step > 4)
    return false;
  FChanges.push_back({TKind::Turn, TRect(Step, 0, 0, 0)});
  // Only steps 1 and 2 are quarter turns that swap the sides; a mirror or flip keeps them.
  if (Step <= 2)
    std::swap(FWidth, FHeight);
  return true;
}

bool TLxOriginalImage::Crop(const TRect& Rect)
{
  TRect R;
  // Clipping uses the size after earlier changes. Example: on a 100 x 80 picture, (50, 40, 200,
  // 200) records (50, 40, 100, 80), leaving 50 x 40.
  if (Empty() || !IntersectRect(R, Rect, this->Rect()))
    return false;
  FChanges.push_back({TKind::Crop, R});
  FWidth = R.Width();
  FHeight = R.Height();
  return true;
}

bool TLxOriginalImage::Resize(int Width, int Height, TLxResampling Resampling)
{
  // FFormat is the format the block was stored in; other formats cannot be replayed through
  // ResizedCopy.
  if (Empty() || FFormat != LxPixelFormat24 || Width <= 0 || Height <= 0)
    return false;
  FChanges.push_back({TKind::Resize, TRect(0, 0, Width, Height), Resampling});
  FWidth = Width;
  FHeight = Height;
  return true;
}

bool TLxOriginalImage::Canvas(int Width, int Height)
{
  if (Empty() || Width <= 0 || Height <= 0)
    return false;
  FChanges.push_back({TKind::Canvas, TRect(0, 0, Width, Height)});
  FWidth = Width;
  FHeight = Height;
  return true;
}

std::unique_ptr<TLxLTBitmap> TLxOriginalImage::Make() const
{
  if (Empty())
    return nullptr;
  auto Image = std::make_unique<TLxLTBitmap>();
  if (!FBase->Get(*Image))
    return nullptr;
  // Changes replay in recorded order. A single failure discards the whole result, so a
  // half-changed original is never returned.
  for (const TChange& C : FChanges) {
    bool Ok = true;
    switch (C.Kind) {
    case TKind::Turn:
      Ok = C.Rect.Left == 1   ? Image->RotateLeft()
           : C.Rect.Left == 2 ? Image->RotateRight()
           : C.Rect.Left == 3 ? Image->MirrorHorizontal()
                              : Image->FlipVertical();
      break;
    case TKind::Crop:
      Ok = Image->Crop(C.Rect);
      break;
    case TKind::Resize:
      // ResizedCopy yields a new bitmap, which replaces the one being built.
      if (auto Resized = Image->ResizedCopy(C.Rect.Width(), C.Rect.Height(), C.Resampling))
        Image = std::move(Resized);
      else
        Ok = false;
      break;
    case TKind::Canvas:
      Ok = Image->ResizeCanvas(C.Rect.Width(), C.Rect.Height());
      break;
    }
    if (!Ok)
      return nullptr;
  }
  return Image;
}

// ---------------------------------------------------------------------------------------------
// TLxStoredImage
// ---------------------------------------------------------------------------------------------

TLxStoredImage::~TLxStoredImage()
{
  Clear();
}

void TLxStoredImage::Clear()
{
  // Only this object's id is removed. Share gives each holder its own id from the store.
  if (FStore && FId)
    FStore->Remove(FId);
  FStore = nullptr;
  FId = 0;
  FWidth = FHeight = 0;
  FFormat = 0;
}

bool TLxStoredImage::Put(TLxHistoryStore& Store, const TLxPixels& Pixels)
{
  Clear();
  if (!Pixels.FBits || Pixels.FWidth <= 0 || Pixels.FHeight <= 0)
    return false;
  // Rows are handed over with their stride and Width x BytesPerPixel bytes each, so padding is not
  // stored. Id 0 means the store refused.
  FId = Store.Put(Pixels.FBits, Pixels.FStride, Pixels.FHeight, size_t(Pixels.FWidth) * size_t(Pixels.FBytesPerPixel));
  if (!FId)
    return false;
  FStore = &Store;
  FWidth = Pixels.FWidth;
  FHeight = Pixels.FHeight;
  FFormat = Pixels.FPixelFormat;
  return true;
}

bool TLxStoredImage::Share(const TLxStoredImage& Other)
{
  // Sharing with itself must not Clear first, because that would remove the very block to be
  // shared.
  if (&Other == this)
    return !Empty();
  Clear();
  if (!Other.FStore || !Other.FId)
    return false;
  FId = Other.FStore->Share(Other.FId);
  if (!FId)
    return false;
  FStore = Other.FStore;
  FWidth = Other.FWidth;
  FHeight = Other.FHeight;
  FFormat = Other.FFormat;
  return true;
}

bool TLxStoredImage::Get(TLxLTBitmap& Target) const
{
  if (!FStore || !FId)
    return false;
  TLxLTBitmap Image;
  if (!Image.SetSize(FWidth, FHeight, FFormat))
    return false;
  const TLxPixels* Pixels = Image.GetPixels();
  if (!Pixels || !Pixels->FBits ||
      !FStore->Get(FId, Pixels->FBits, Pixels->FStride, FHeight, size_t(FWidth) * size_t(Pixels->FBytesPerPixel)))
    return false;
  // The new bitmap is complete before the swap, so every failure above leaves Target as it was.
  Target.Swap(Image);
  return true;
}

std::unique_ptr<TLxLTBitmap> TLxGraphicsDocument::CreateThumbnail(int MaxSize) const
{
  const TLxPixels* Pixels = FImage->GetPixels();
  if (!Pixels || !Pixels->FBits)
    return nullptr;
  int W = 0, H = 0;
  // The size fitted into MaxSize x MaxSize comes from ScaleToFit. A zero result, for example from
  // a MaxSize of 0, yields no thumbnail.
  if (!ScaleToFit(FImage->GetWidth(), FImage->GetHeight(), MaxSize, MaxSize, W, H) || W <= 0 || H <= 0)
    return nullptr;
  auto Thumbnail = std::make_unique<TLxLTBitmap>();
  // The thumbnail is always 24-bit, whatever the image's format.
  if (!Thumbnail->SetSize(W, H, LxPixelFormat24) || !Thumbnail->GetPixels())
    return nullptr;
  const TRect Dest(0, 0, W, H);
  Resample(*Thumbnail->GetPixels(), Dest, Dest, TLanczosResampler(), ImageRect(), *Pixels);
  return Thumbnail;
}

