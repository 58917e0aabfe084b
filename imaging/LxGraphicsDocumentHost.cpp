// The graphics editor as the image document's host on the window side: it makes the document's
// view, repaints what changed, follows a changed extent, and passes the document's events on to
// the tools.
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsEditorPrivate.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "platform/ColourProfile.h"

#include "foundation/Progress.h"

#include <QProgressBar>

using LxGraphicsEditorDetail::ViewOf;

QWidget* TLxGraphicsEditor::CreateDocumentView(TLxGraphicsDocument* Document)
{
  return new TLxGraphicsView(Document);
}

bool TLxGraphicsEditor::RunSlowWork(const std::function<bool()>& Work)
{
  // A bar going to and fro: the encoders say nothing of how far they are.
  QProgressBar* Bar = ProgressMeter ? ProgressMeter->Bar() : nullptr;
  if (!Bar)
    return ILxGraphicsDocumentHost::RunSlowWork(Work);
  const int Minimum = Bar->minimum(), Maximum = Bar->maximum();
  Bar->setRange(0, 0);
  Bar->show();
  const bool Result = ILxGraphicsDocumentHost::RunSlowWork(Work);
  Bar->setRange(Minimum, Maximum);
  Bar->setValue(Minimum);
  Bar->hide();
  return Result;
}

void TLxGraphicsEditor::DocumentOpened(TLxGraphicsDocument* Document)
{
  // Its colours are then shown as sRGB; the profile itself stays with the file.
  if (Document && LxCheckIccProfile(Document->FPicture.FColorProfile) != TLxProfileProblem::None)
    ShowStatusNote(GetLocalString(TextImageProfileDamaged,
                                  QStringLiteral("The image's colour profile is damaged or unusable; its colours are shown as sRGB.")));
  LxForEachTool([Document](TLxGraphicsTool* Tool) { Tool->DocumentOpened(Document); });
}

void TLxGraphicsEditor::DocumentClosing(TLxGraphicsDocument* Document)
{
  LxForEachTool([Document](TLxGraphicsTool* Tool) { Tool->DocumentClosing(Document); });
}

void TLxGraphicsEditor::DocumentSaving(TLxGraphicsDocument* Document)
{
  LxForEachTool([Document](TLxGraphicsTool* Tool) { Tool->DocumentSaving(Document); });
}

void TLxGraphicsEditor::FinishTool(TLxGraphicsDocument*, TLxGraphicsTool* Tool)
{
  if (Tool)
    Tool->Finish();
}

void TLxGraphicsEditor::ImageRectChanged(TLxGraphicsDocument* Document, const TRect& Rect)
{
  if (TLxGraphicsView* V = ViewOf(Document))
    if (V->DocumentView())
      V->DocumentView()->Changed(Rect);
  // The view repaints the rectangle, one device pixel larger on every side.
  auto* Control = Document ? dynamic_cast<TLxViewControl*>(Document->View()) : nullptr;
  if (!Control)
    return;
  TRect R = LxLogicalToDeviceRect(Control->MapMode(), Rect);
  R = TRect(R.Left - 1, R.Top - 1, R.Right + 1, R.Bottom + 1);
  Control->InvalidateRect(R);
  RefreshPointInfo();
}

void TLxGraphicsEditor::ImageExtentChanged(TLxGraphicsDocument* Document)
{
  if (TLxGraphicsView* V = ViewOf(Document)) {
    if (V->DocumentView())
      V->DocumentView()->ImageChanged();
    V->UpdateScrollRange();
  }
  if (Document && Document == this->Document())
    ShowImageSize();
  KeepFit();
  RefreshPointInfo();
}

void TLxGraphicsEditor::ImagePixelsReplaced(TLxGraphicsDocument* Document)
{
  LxForEachTool([Document](TLxGraphicsTool* Tool) {
    if (Tool->FDocument == Document) {
      Tool->FTargetPixels = Document->ImagePixels();
    }
  });
}
