// The graphics editor's zoom: the commands, the wheel zoom about the pointer, the fit kept in
// force while the view or the image changes size, and the zoom panel. Which zoom to take is
// LxZoomPolicy's; this applies it to the current view.
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsEditorPrivate.h"
#include "imaging/LxZoomPolicy.h"

#include <QLabel>
#include <QLocale>

using LxGraphicsEditorDetail::SettleLayout;

void TLxGraphicsEditor::ApplyZoom(const TLxZoomRatio& Ratio)
{
  if (TLxGraphicsView* V = View())
    V->SetZoom(Ratio);
}

void TLxGraphicsEditor::ZoomIn()
{
  RecordCommand(QStringLiteral("ZoomIn"), QStringLiteral("Zoom In"));
  // A manual zoom ends any kept fit, so KeepFit leaves the chosen zoom alone when the view or
  // image resizes.
  FFitMode = FitNone;
  if (TLxGraphicsView* V = View())
    V->SetZoom(LxZoomIn(V->Zoom()));
}

void TLxGraphicsEditor::ZoomOut()
{
  RecordCommand(QStringLiteral("ZoomOut"), QStringLiteral("Zoom Out"));
  FFitMode = FitNone;
  if (TLxGraphicsView* V = View())
    V->SetZoom(LxZoomOut(V->Zoom()));
}

void TLxGraphicsEditor::ActualSize()
{
  RecordCommand(QStringLiteral("ActualSize"), QStringLiteral("Actual Size"));
  FFitMode = FitNone;
  ApplyZoom(TLxZoomRatio{1, 1});
}

void TLxGraphicsEditor::BestFit()
{
  RecordCommand(QStringLiteral("BestFit"), QStringLiteral("Best Fit"));
  // The mode is set before the check for a view, so the best fit is already recorded when there is
  // nothing to fit yet.
  FFitMode = FitBest;
  TLxGraphicsView* V = View();
  if (!V || !V->Document())
    return;
  const TRect Image = V->Document()->ImageRect();
  V->SetZoom(LxBestFit(V->width(), V->height(), Image.Width(), Image.Height()));
}

void TLxGraphicsEditor::FitZoom()
{
  TLxGraphicsView* V = View();
  if (!V || !V->Document())
    return;
  FFitMode = FitOpened;
  // Pending layouts run first, so the fit is computed from the view's final width and height, not
  // from a size about to change.
  SettleLayout();
  const TRect Image = V->Document()->ImageRect();
  V->SetZoom(LxFitZoom(V->width(), V->height(), Image.Width(), Image.Height()));
}

void TLxGraphicsEditor::ZoomAt(int Direction, const QPoint& ClientPoint)
{
  TLxGraphicsView* V = View();
  if (!V || !V->Document())
    return;
  FFitMode = FitNone;
  // The mapping before the zoom is kept, so LxZoomAnchorShift can compute the scroll that keeps
  // the image point under ClientPoint where it was.
  const TLxMapMode Before = V->MapMode();
  V->SetZoom(LxWheelZoom(V->Zoom(), Direction));
  const QPoint Shift = LxZoomAnchorShift(Before, V->MapMode(), ClientPoint);
  int DX = Shift.x(), DY = Shift.y();
  // The shift is clamped to the scroll range, and the view scrolls only when something remains.
  V->ClampScroll(DX, DY);
  if (DX != 0 || DY != 0)
    V->ScrollBy(DX, DY);
  ShowPointInfo(ClientPoint);
}

void TLxGraphicsEditor::ShowZoom()
{
  TLxGraphicsView* V = View();
  if (!ZoomStatusPanel)
    return;
  const TLxGraphicsDocument* Doc = V ? V->Document() : nullptr;
  if (!Doc) {
    // Without a document the panel is emptied rather than left showing an old zoom.
    ZoomStatusPanel->clear();
    return;
  }
  const double Percent =
      LxZoomPercent(V->Zoom(), Doc->ImageRect().Width(), FPreviewFullSize.isEmpty() ? 0 : FPreviewFullSize.width());
  // Below 10 percent one decimal is shown, so 6.4 reads "6.4 %" while 12.6 reads "13 %".
  ZoomStatusPanel->setText(QLocale().toString(Percent, 'f', Percent < 10 ? 1 : 0) + QStringLiteral(" %"));
}

void TLxGraphicsEditor::SetPreviewFullSize(const QSize& Size)
{
  FPreviewFullSize = Size;
  ShowZoom();
  RefreshPointInfo();
}

void TLxGraphicsEditor::KeepFit()
{
  TLxGraphicsView* V = View();
  // Nothing is kept while no fit mode is active or a preview's full size is set.
  if (FFitMode == FitNone || !FPreviewFullSize.isEmpty() || !V || !V->Document())
    return;
  const TRect Image = V->Document()->ImageRect();
  const TLxZoomRatio Want = LxKeptFit(FFitMode == FitBest, V->width(), V->height(), Image.Width(), Image.Height());
  // Only a different scale is applied, so a resize that leaves the fit unchanged does not reset
  // the zoom.
  if (!LxSameScale(Want, V->Zoom()))
    V->SetZoom(Want);
}
