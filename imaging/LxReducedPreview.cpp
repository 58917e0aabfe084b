#include "imaging/LxReducedPreview.h"

#include "imaging/LxGraphicsDocument.h"
#include "kernels/LxMath.h"

#include <QSize>

namespace {

TLxPreviewResizer gResizer = nullptr;

}  // namespace

TLxPreviewResizer LxSetPreviewResizer(TLxPreviewResizer Resizer)
{
  const TLxPreviewResizer Previous = gResizer;
  gResizer = Resizer;
  return Previous;
}

bool LxReducePreview(TLxZoomRatio& SavedZoom, bool& UnchangedBefore)
{
  TLxGraphicsView* View = GraphicsEditor ? GraphicsEditor->View() : nullptr;
  TLxGraphicsDocument* Document = View ? View->Document() : nullptr;
  const TLxPixels* Image = Document ? Document->ImagePixels() : nullptr;
  if (!Image || !gResizer)
    return false;
  const TLxPreviewReduction R = LxPreviewSize(Image->FWidth, Image->FHeight);
  if (!R.Reduced)
    return false;
  UnchangedBefore = Document->FUnchanged;
  // The status bar and the fit go on speaking of the full-size image.
  GraphicsEditor->SetPreviewFullSize(QSize(Image->FWidth, Image->FHeight));
  // Without the reduced copy the preview runs at full size.
  if (!gResizer(R.Width, R.Height)) {
    GraphicsEditor->SetPreviewFullSize(QSize());
    return false;
  }
  SavedZoom = View->Zoom();
  View->SetZoom(TLxZoomRatio{SavedZoom.Numerator * R.Factor, SavedZoom.Denominator * 100});
  return true;
}

void LxUndoPreviewReduction(const TLxZoomRatio& SavedZoom, bool UnchangedBefore)
{
  if (TLxGraphicsView* View = GraphicsEditor->View())
    View->SetZoom(SavedZoom);
  GraphicsEditor->Undo();
  GraphicsEditor->ClearRedo();
  GraphicsEditor->SetPreviewFullSize(QSize());
  // Undone without a trace: a document without changes before has none now.
  if (TLxGraphicsDocument* Document = GraphicsEditor->Document())
    Document->FUnchanged = UnchangedBefore;
}
