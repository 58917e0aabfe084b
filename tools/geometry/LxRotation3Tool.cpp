/*
 * Turns the whole image by a free angle that the user draws as a line over it, shows the turn as a
 * preview and, on Finishing, stores it as one undo step. The frame holds the hint, the auto-crop
 * check box, the angle label and the Finishing and Cancel buttons; its handlers call the
 * process-wide Rotation3Tool. The tool control tracks the drag: MouseUp passes the line's angle to
 * RotateBy, then RotateByAngle, which starts the rotation on the first line and renders the
 * preview with Rotate. Finishing renders at full size, may crop, and calls Finish with FCommitting
 * set, so that Commit stores the source as "before" and the result as "after". Any other end of
 * the rotation puts the source back.
 */
#include "tools/geometry/LxRotation3Tool.h"

#include "foundation/LxImageList.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "foundation/Progress.h"
#include "demo/LxDemonstration.h"
#include "demo/LxDemoParameters.h"
#include "imaging/LxGraphicsDocument.h"
#include "platform/MessageBox.h"
#include "imaging/LxReducedPreview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Set by the tool's constructor; the destructor clears it only while it still points to that tool.
TLxRotation3Tool* Rotation3Tool = nullptr;

namespace {

// Prefix of every demonstration name here, such as "Rotation3AutoCrop", "Rotation3Finishing" and
// "Rotation3Cancel".
const QString RotationKey = QStringLiteral("Rotation3");
// A drawn line, as a script names it.
const QString AngleKey = RotationKey + QString::fromLatin1(LxRotation3DemoTargets[Rotation3DemoAngle].Name);
// The angles in FCompute and from LineAngle are in radians; this converts to and from degrees for
// the label and for scripts.
constexpr long double Pi = 3.1415926535897932385L;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLxRotation3Frame
// ---------------------------------------------------------------------------------------------

TLxRotation3Frame::TLxRotation3Frame(QWidget* Parent)
  : TLxTableFrame(Parent)
{
  setObjectName(QStringLiteral("Rotation3Frame"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(4, 4, 4, 4);

  AddTitle(Layout, QStringLiteral("Rotation"));

  HintLabel = new QLabel(this);
  HintLabel->setObjectName(QStringLiteral("HintLabel"));
  HintLabel->setWordWrap(true);
  Layout->addWidget(HintLabel);

  // Captions in some languages are wider than the panel: the caption is a wrapping label.
  auto* AutoCropRow = new QHBoxLayout;
  AutoCropRow->setSpacing(4);
  AutoCropTBXCheckBox = new QCheckBox(this);
  AutoCropTBXCheckBox->setObjectName(QStringLiteral("AutoCropTBXCheckBox"));
  AutoCropLabel = new QLabel(QStringLiteral("Auto Crop When Finishing"), this);
  AutoCropLabel->setObjectName(QStringLiteral("AutoCropLabel"));
  AutoCropLabel->setWordWrap(true);
  AutoCropLabel->setBuddy(AutoCropTBXCheckBox);
  // A buddy only gives the check box focus through a mnemonic; the filter makes a click on the
  // wrapping caption toggle it as well.
  AutoCropLabel->installEventFilter(this);
  AutoCropRow->addWidget(AutoCropTBXCheckBox, 0, Qt::AlignTop);
  AutoCropRow->addWidget(AutoCropLabel, 1);
  Layout->addLayout(AutoCropRow);

  AngleLabel = new QLabel(this);
  AngleLabel->setObjectName(QStringLiteral("AngleLabel"));
  Layout->addWidget(AngleLabel);

  auto* Actions = AddActionsGroup(Layout);
  FinishingTBXButton = LxActionButton(QStringLiteral("Finishing"), ActionsTntGroupBox);
  FinishingTBXButton->setObjectName(QStringLiteral("FinishingTBXButton"));
  FinishingTBXButton->setIcon(LxSharedIcon(LxImageOk));
  CancelTBXButton = LxActionButton(QStringLiteral("Cancel"), ActionsTntGroupBox);
  CancelTBXButton->setObjectName(QStringLiteral("CancelTBXButton"));
  CancelTBXButton->setIcon(LxSharedIcon(LxImageCancel));
  Actions->addWidget(FinishingTBXButton);
  Actions->addWidget(CancelTBXButton);
  Actions->addStretch(1);
  Layout->addStretch(1);

  // The lambdas adapt the signals to the argument-free handlers.
  connect(AutoCropTBXCheckBox, &QCheckBox::toggled, this, [this] { AutoCropTBXCheckBoxChange(); });
  connect(FinishingTBXButton, &QToolButton::clicked, this, [this] { FinishingTBXButtonClick(); });
  connect(CancelTBXButton, &QToolButton::clicked, this, [this] { CancelTBXButtonClick(); });
}

// Only a left-button release on the caption counts, and only while the check box is enabled.
// click() emits toggled, so the change is applied and recorded by the usual handler. Returning
// true consumes the release.
bool TLxRotation3Frame::eventFilter(QObject* Watched, QEvent* Event)
{
  if (Watched == AutoCropLabel && Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton && AutoCropTBXCheckBox->isEnabled()) {
    AutoCropTBXCheckBox->click();
    return true;
  }
  return TLxFrame::eventFilter(Watched, Event);
}

// Runs only for user changes: SetAutoCrop blocks the box's signals when it sets the box, so no
// setting is recorded twice and the handler does not call itself again. The setting is recorded as
// 1 or 0.
void TLxRotation3Frame::AutoCropTBXCheckBoxChange()
{
  TLxRotation3Tool* Tool = Rotation3Tool;
  if (!Tool)
    return;
  const bool On = AutoCropTBXCheckBox->isChecked();
  Tool->SetAutoCrop(On);
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(RotationKey + QStringLiteral("AutoCrop"), On ? 1 : 0);
}

// The button is recorded only after Finishing has run.
void TLxRotation3Frame::FinishingTBXButtonClick()
{
  if (!Rotation3Tool)
    return;
  Rotation3Tool->Finishing();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(RotationKey + QStringLiteral("Finishing"));
}

// Cancel is recorded after the changes are discarded, so that playback repeats the same order.
void TLxRotation3Frame::CancelTBXButtonClick()
{
  if (!Rotation3Tool)
    return;
  Rotation3Tool->CancelChanges();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(RotationKey + QStringLiteral("Cancel"));
}

// ---------------------------------------------------------------------------------------------
// TLxRotation3ToolControl
// ---------------------------------------------------------------------------------------------

namespace {

// Null when the control's tool is not a rotation tool; every handler below treats that as "not
// ours".
TLxRotation3Tool* RotationOf(TLxGraphicsTool* Tool)
{
  return qobject_cast<TLxRotation3Tool*>(Tool);
}

}  // namespace

// Maps the client point to image coordinates and passes the last column and row (Width-1,
// Height-1) as the bounds; without a document or image nothing is over the image.
bool TLxRotation3ToolControl::OverImage(const QPoint& Point) const
{
  TLxGraphicsDocument* Document = FView ? FView->Document() : nullptr;
  const TLxPixels* Image = Document ? Document->ImagePixels() : nullptr;
  if (!Image)
    return false;
  const QPoint P = ClientToImage(Point);
  return PointInside(P.x(), P.y(), Image->FWidth - 1, Image->FHeight - 1);
}

// The overlay is made visible only after the base activation.
void TLxRotation3ToolControl::Activate()
{
  TLxGraphicsToolControl::Activate();
  SetVisible(true);
}

// A drag that was under way is dropped, so that a later mouse move cannot continue a line from a
// deactivated control.
void TLxRotation3ToolControl::Deactivate()
{
  FDragging = false;
  SetVisible(false);
  TLxGraphicsToolControl::Deactivate();
}

// Returns false when the control is inactive or its tool is not a rotation tool, so that the
// cursor is left to others. A wait cursor while busy takes precedence over the cross shown over
// the image.
bool TLxRotation3ToolControl::GetCursor(Qt::KeyboardModifiers, const QPoint& Point, QCursor& Cursor)
{
  TLxRotation3Tool* Tool = RotationOf(FTool);
  if (!Tool || !FActive)
    return false;
  if (Tool->Busy())
    Cursor = QCursor(Qt::WaitCursor);
  else if (OverImage(Point))
    Cursor = QCursor(Qt::CrossCursor);
  else
    Cursor = QCursor(Qt::ArrowCursor);
  return true;
}

// A drag starts only with the left button, on the image, while the tool is idle and is the
// editor's active tool. Start and end begin equal, so the first paint draws a single pixel.
bool TLxRotation3ToolControl::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint& Point)
{
  TLxRotation3Tool* Tool = RotationOf(FTool);
  if (!Tool || !FActive || Button != Qt::LeftButton || Tool->Busy() || !GraphicsEditor ||
      GraphicsEditor->ActiveTool() != Tool || !OverImage(Point))
    return false;
  FStart = FEnd = Point;
  FDragging = true;
  Invalidate();
  return true;
}

// The old line's rectangle is invalidated before the end moves and the new one after it, so the
// previous line is erased and the new one drawn.
bool TLxRotation3ToolControl::MouseMove(Qt::KeyboardModifiers, const QPoint& Point)
{
  if (!FDragging)
    return false;
  Invalidate();
  FEnd = Point;
  Invalidate();
  return true;
}

// Ends the drag and erases the line; the rotation uses the step that LineAngle derives from start
// minus end. A line that LineAngle rejects turns nothing, yet the release is still consumed.
bool TLxRotation3ToolControl::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint& Point)
{
  if (!FDragging || Button != Qt::LeftButton)
    return false;
  Invalidate();
  FEnd = Point;
  FDragging = false;
  TLxRotation3Tool* Tool = RotationOf(FTool);
  const int DX = FStart.x() - FEnd.x();
  const int DY = FStart.y() - FEnd.y();
  long double Step = 0;
  if (Tool && LineAngle(DX, DY, Step)) {
    Tool->FAngleStep = Step;
    Tool->RotateBy(ClientToImage(FStart), ClientToImage(FEnd));
  }
  if (FView)
    FView->update();
  return true;
}

// Bounding box of the line, padded by 2 before and 3 after: start (10,20) and end (50,5) give the
// arguments 8, 3, 53, 23.
TRect TLxRotation3ToolControl::LineRect() const
{
  return TRect(std::min(FStart.x(), FEnd.x()) - 2, std::min(FStart.y(), FEnd.y()) - 2,
               std::max(FStart.x(), FEnd.x()) + 3, std::max(FStart.y(), FEnd.y()) + 3);
}

// Covers the drag line and, while a crop rectangle is shown, the whole image in device
// coordinates, since every pixel outside the crop is darkened.
TRect TLxRotation3ToolControl::GetOverlayRect(const TLxMapMode& MapMode) const
{
  TRect R;
  if (FDragging)
    R = LineRect();
  TLxRotation3Tool* Tool = RotationOf(FTool);
  TLxGraphicsDocument* Document = FView ? FView->Document() : nullptr;
  if (Tool && Tool->AutoCrop() && !Tool->CropRect().IsEmpty() && Document)
    R = R.IsEmpty() ? LxLogicalToDeviceRect(MapMode, Document->ImageRect())
                    : LxUnionRect(R, LxLogicalToDeviceRect(MapMode, Document->ImageRect()));
  return R;
}

// Works on 3-byte pixels of the canvas buffer. Darkening subtracts 92/256 of each byte, so 200
// becomes 200 - 71 = 129. Only the part of the image inside the canvas bounds is touched.
void TLxRotation3ToolControl::PaintOverlay(TLxViewCanvas& Canvas)
{
  TLxCanvasPixels& Pixels = Canvas.Pixels();
  if (!Pixels.FBits)
    return;
  const TRect Box = Pixels.GetBounds();
  TLxRotation3Tool* Tool = RotationOf(FTool);
  TLxGraphicsDocument* Document = FView ? FView->Document() : nullptr;
  if (Tool && Tool->AutoCrop() && !Tool->CropRect().IsEmpty() && Document) {
    // Outside the crop rectangle every byte is darkened; the rectangle is outlined.
    const TRect Image = LxLogicalToDeviceRect(Canvas.MapMode(), Document->ImageRect());
    const TRect Crop = LxLogicalToDeviceRect(Canvas.MapMode(), Tool->CropRect());
    TRect Area;
    if (IntersectRect(Area, Image, Box)) {
      for (int32_t Y = Area.Top; Y < Area.Bottom; ++Y) {
        const bool RowInside = Y >= Crop.Top && Y < Crop.Bottom;
        uint8_t* P = Pixels.PixelPtr(Area.Left, Y);
        for (int32_t X = Area.Left; X < Area.Right; ++X, P += 3) {
          if (RowInside && X >= Crop.Left && X < Crop.Right)
            continue;
          for (int C = 0; C < 3; ++C)
            P[C] = static_cast<uint8_t>(P[C] - ((P[C] * 92) >> 8));
        }
      }
    }
    if (QPainter* Painter = Canvas.Canvas()) {
      QPen Pen(Qt::white, 1, Qt::DotLine);
      Painter->setPen(Pen);
      Painter->setBrush(Qt::NoBrush);
      // One less in width and height keeps the 1-pixel dotted outline on the crop's last row and
      // column instead of one past them.
      Painter->drawRect(QRect(Crop.Left, Crop.Top, Crop.Width() - 1, Crop.Height() - 1));
    }
  }
  // Bresenham's line with a negative DY. From (0,0) to (3,1): DX=3, DY=-1, Error=2. The pixels
  // visited are (0,0), (1,0), (2,1) and (3,1), each inverted once and only inside the bounds and
  // the clip region.
  if (FDragging) {
    // The line in white, inverting what it crosses (a line along a light edge stays visible).
    const int X0 = FStart.x(), Y0 = FStart.y(), X1 = FEnd.x(), Y1 = FEnd.y();
    const int DX = std::abs(X1 - X0), DY = -std::abs(Y1 - Y0);
    const int SX = X0 < X1 ? 1 : -1, SY = Y0 < Y1 ? 1 : -1;
    int X = X0, Y = Y0, Error = DX + DY;
    for (;;) {
      if (X >= Box.Left && X < Box.Right && Y >= Box.Top && Y < Box.Bottom &&
          Canvas.ClipRegion().contains(QPoint(X, Y))) {
        uint8_t* P = Pixels.PixelPtr(X, Y);
        P[0] ^= 0xFF;
        P[1] ^= 0xFF;
        P[2] ^= 0xFF;
      }
      if (X == X1 && Y == Y1)
        break;
      const int E2 = 2 * Error;
      if (E2 >= DY) {
        Error += DY;
        X += SX;
      }
      if (E2 <= DX) {
        Error += DX;
        Y += SY;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TLxRotation3CommandState
// ---------------------------------------------------------------------------------------------

TLxRotation3CommandState::TLxRotation3CommandState(TLxGraphicsTool* Tool, const TRect& Rect,
                                                   TLxGraphicsDocument* Document, const TLxPixels& Before)
  : TLxCustomGraphicsCommandState(Tool, Rect, Document)
{
  // Without a document FBefore stays empty, and StoreAfter then marks the step invalid.
  if (Document)
    Document->StoreImage(FBefore, Before);
}

// The step is valid only with a current image, a stored "before" and a successful store of
// "after"; Commit adds only valid steps to the history.
void TLxRotation3CommandState::StoreAfter()
{
  const TLxPixels* After = FDocument ? FDocument->ImagePixels() : nullptr;
  FValid = After && !FBefore.Empty() && FAfter.Put(FDocument->History()->Store(), *After);
}

// An invalid step does nothing. The whole image is invalidated because the restored image may
// differ in size from the current one, and the document is marked as changed.
void TLxRotation3CommandState::Restore(const TLxStoredImage& Image)
{
  if (!FValid || !FDocument)
    return;
  TLxWaitCursor Wait;
  FDocument->RestoreImages(&Image, nullptr);
  FDocument->FUnchanged = false;
  FDocument->InvalidateImageRect(FDocument->ImageRect());
}

// The image is restored before the base class undoes its part; Redo keeps the same order.
void TLxRotation3CommandState::Undo()
{
  Restore(FBefore);
  TLxCustomGraphicsCommandState::Undo();
}

void TLxRotation3CommandState::Redo()
{
  Restore(FAfter);
  TLxCustomGraphicsCommandState::Redo();
}

// ---------------------------------------------------------------------------------------------
// TLxRotation3Tool
// ---------------------------------------------------------------------------------------------

TLxRotation3Tool::TLxRotation3Tool(QObject* Owner)
  : TLxTableTool(Owner)
{
  // Registers the global pointer before building the frame, because the frame's handlers reach the
  // tool through it. Auto-crop starts from the table's default, which is 0 (off). The tool panel
  // is widened to at least 272 for the frame.
  setObjectName(QStringLiteral("Rotation3Tool"));
  Rotation3Tool = this;
  Frame = CreateButtonAndFrame<TLxRotation3Frame>(QString(), -1);
  FDemoName = RotationKey;
  SetAutoCrop(LxRotation3Parameters[Rotation3AutoCrop].Default.Value != 0);
  SetControlClass<TLxRotation3ToolControl>();
  if (ToolPanelModule && ToolPanelModule->PanelWidth() < 272)
    ToolPanelModule->SetPanelWidth(272);
}

TLxRotation3Tool::~TLxRotation3Tool()
{
  if (Rotation3Tool == this)
    Rotation3Tool = nullptr;
}

// The signal blocker stops the check box from calling back into the handler and recording a
// setting.
void TLxRotation3Tool::SetAutoCrop(bool Value)
{
  FAutoCrop = Value;
  if (Frame && Frame->AutoCropTBXCheckBox->isChecked() != Value) {
    const QSignalBlocker Block(Frame->AutoCropTBXCheckBox);
    Frame->AutoCropTBXCheckBox->setChecked(Value);
  }
  // The darkened bands come and go with it.
  if (GraphicsEditor && GraphicsEditor->View())
    GraphicsEditor->View()->update();
}

// True only between BeginRotation's Attach and the Cancel or Finish that ends the editing, and
// only while this tool is the one editing.
bool TLxRotation3Tool::Rotating() const
{
  return FDocument && FDocument->FEditing && FDocument->FEditingTool == this;
}

void TLxRotation3Tool::PausePlayback()
{
  if (FPlayback)
    FPlayback->Pause();
}

void TLxRotation3Tool::ResumePlayback()
{
  if (FPlayback)
    FPlayback->Resume();
}

// Returns early when the image fits at the current zoom. The comparison is in 64-bit products, so
// that large images times zoom factors cannot overflow: 4000 pixels at 1/4 in a 1000-pixel view
// fits, because 4000 <= 4000. Only the first fit saves the zoom, so CancelChanges restores the
// zoom from before any fit.
void TLxRotation3Tool::FitIntoView()
{
  TLxGraphicsView* View = FView;
  if (!View || !FDocument)
    return;
  const TRect Image = FDocument->ImageRect();
  const TLxZoomRatio Zoom = View->Zoom();
  if (int64_t(Image.Width()) * Zoom.Numerator <= int64_t(View->width()) * Zoom.Denominator &&
      int64_t(Image.Height()) * Zoom.Numerator <= int64_t(View->height()) * Zoom.Denominator)
    return;
  if (!FFitted) {
    FZoomBeforeFit = Zoom;
    FFitted = true;
  }
  View->SetZoom(LxBestFit(View->width(), View->height(), Image.Width(), Image.Height()));
}

// FAngle is in radians: 0.5 gives 28.6479 degrees, shown as 28.65.
void TLxRotation3Tool::ShowAngle()
{
  if (!Frame)
    return;
  // Degrees to two places, counter-clockwise positive; no "-0.00" for a turn that rounds to 0.
  double Degrees = std::round(static_cast<double>(FCompute.FAngle * 180 / Pi) * 100) / 100;
  // -0.00001 rad is -0.000573 degrees and rounds to -0.0, which compares equal to 0; assigning 0
  // replaces it with +0.
  if (Degrees == 0)
    Degrees = 0;
  const QString Text = GetLocalString(TextRotationAngle) + QLatin1Char(' ') + QString::number(Degrees, 'f', 2) +
                       QChar(0x00B0);
  if (Frame->AngleLabel->text() != Text)
    Frame->AngleLabel->setText(Text);
}

// Runs on the first line of a rotation. When the image is too large for a full-size preview and
// the view can be reduced, the preview works on the reduced copy; FFullWidth and FFullHeight keep
// the real size for RotateBy. When the source cannot be taken, the editing and the reduction are
// both undone.
bool TLxRotation3Tool::BeginRotation()
{
  TLxGraphicsView* View = GraphicsEditor ? GraphicsEditor->View() : nullptr;
  if (!View || !View->Document() || !View->Document()->ImagePixels())
    return false;
  const TLxPixels* Image = View->Document()->ImagePixels();
  FFullWidth = Image->FWidth;
  FFullHeight = Image->FHeight;
  FFitted = false;
  FReduced = !LxRotationPreviewAtFullSize(Image->FWidth, Image->FHeight) &&
             LxReducePreview(FSavedZoom, FUnchangedBeforeReduction);
  if (FReduced)
    Activate();
  // The rotation keeps its own copy of what it started from.
  Attach(View, false);
  FCompute.FAngle = 0;
  FCompute.FCropRect = TRect();
  if (!FTargetPixels || !FCompute.SetSource(*FTargetPixels)) {
    Cancel();
    UndoReduction();
    return false;
  }
  return true;
}

// Does nothing unless a reduction is in effect.
void TLxRotation3Tool::UndoReduction()
{
  if (!FReduced || !GraphicsEditor)
    return;
  LxUndoPreviewReduction(FSavedZoom, FUnchangedBeforeReduction);
  FReduced = false;
}

// Puts back the image the rotation started from. If the preview changed the size, the canvas is
// resized first; the pixels are copied only when the sizes then match. The source and the
// reduction are released even when no rotation is under way.
void TLxRotation3Tool::DropRotation()
{
  if (Rotating()) {
    const TLxPixelBuffer* Source = FCompute.Source();
    TLxGraphicsDocument* Document = FDocument;
    if (Source && Source->FBits) {
      const TLxPixels* Image = Document->ImagePixels();
      if (Image && (Image->FWidth != Source->FWidth || Image->FHeight != Source->FHeight))
        Document->ResizeCanvas(Source->FWidth, Source->FHeight, false);
      if (TLxPixels* Target = Document->ImagePixels();
          Target && Target->FWidth == Source->FWidth && Target->FHeight == Source->FHeight)
        Target->CopyFrom(*Source);
      Document->ResetWorkingCopy();
    }
    Cancel();
  }
  FCompute.ReleaseSource();
  UndoReduction();
}

// The step itself comes from FAngleStep; the points only decide whether the line is long enough.
// Lines shorter than 7 image pixels are ignored. With 4000x3000 reduced to 1000x750, a 3-pixel
// drag on the copy counts as 12 and is accepted.
bool TLxRotation3Tool::RotateBy(const QPoint& Start, const QPoint& End)
{
  double Distance = PointDistance(Start.x(), Start.y(), End.x(), End.y());
  if (FReduced && Rotating() && FCompute.FSourceWidth > 0 && FCompute.FSourceHeight > 0) {
    // Points on the reduced copy: the shortest line is measured in pixels of the image itself.
    const double DX = double(End.x() - Start.x()) * FFullWidth / FCompute.FSourceWidth;
    const double DY = double(End.y() - Start.y()) * FFullHeight / FCompute.FSourceHeight;
    Distance = std::sqrt(DX * DX + DY * DY);
  }
  if (Distance < 7)
    return false;
  return RotateByAngle(FAngleStep);
}

// FBusy guards against re-entry while processEvents runs. Angles that are not finite are refused.
// FAngle accumulates every line since the rotation began; the QPointer becomes null if the
// playback is destroyed meanwhile.
bool TLxRotation3Tool::RotateByAngle(long double Angle)
{
  if (FBusy || !std::isfinite(static_cast<double>(Angle)))
    return false;
  FBusy = true;
  if (Frame)
    Frame->SetControlsEnabled(false);
  // The first line makes the copy the preview turns, which takes a while: the disabled
  // controls are shown first. A further line on that copy is as quick as a repaint.
  if (!Rotating())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (!Rotating() && !BeginRotation()) {
    FBusy = false;
    UpdateControls();
    return false;
  }
  FAngleStep = Angle;
  FCompute.FAngle += Angle;
  QPointer<TLxDemoPlayback> Playback = FPlayback;
  if (Playback)
    Playback->Pause();
  // The quick preview filter is used here; Finishing renders with the finishing filter.
  const bool Done = Rotate(LxRotationPreviewFilter);
  if (Done)
    FitIntoView();
  if (!Done) {
    // Refused memory: the image goes back to what it was before the first line.
    FCompute.FAngle = 0;
    FCompute.FCropRect = TRect();
    DropRotation();
  }
  FBusy = false;
  if (FView)
    FView->UpdateCursor();
  if (Playback)
    Playback->Resume();
  if (ProgressMeter)
    ProgressMeter->Reset(0);
  if (!Done)
    Application->MessageBox(GetLocalString(TextRotationNoMemory), MB_OK | MB_ICONSTOP);
  // Nothing is recorded here: the view records a drawn line as its mouse lines, and a line
  // of our own besides would turn the picture twice on playback.
  UpdateControls();
  return Done;
}

// The canvas is resized to the rotated size first. The target and working-copy pointers are read
// again afterwards, because the resize may replace the buffers. The whole image is then marked as
// changed.
bool TLxRotation3Tool::Rotate(int Filter)
{
  if (!FDocument || !FCompute.Source() || !RotationFilter(Filter))
    return false;
  int32_t W = 0, H = 0;
  FCompute.OutputSize(W, H);
  if (W <= 0 || H <= 0)
    return false;
  const TLxPixels* Image = FDocument->ImagePixels();
  if (!Image)
    return false;
  if ((Image->FWidth != W || Image->FHeight != H) && !FDocument->ResizeCanvas(W, H, false))
    return false;
  FTargetPixels = FDocument->ImagePixels();
  FSourcePixels = FDocument->FWorkingCopy.get();
  if (!FTargetPixels || !FCompute.Rotate(Filter, *FTargetPixels, ProgressMeter))
    return false;
  const TRect All = FDocument->ImageRect();
  AddChangedRect(All, true);
  FDocument->InvalidateImageRect(All);
  if (FView)
    FView->update();
  return true;
}

void TLxRotation3Tool::FindCropRect()
{
  FCompute.FindCropRect();
}

// The pixels are cropped inside the target first, and only then is the canvas shrunk to the
// rectangle's size. An empty rectangle or a failed step leaves the uncropped result.
bool TLxRotation3Tool::CropToRect()
{
  if (!FDocument || !FTargetPixels)
    return false;
  const TRect R = FCompute.FCropRect;
  if (R.IsEmpty() || !FCompute.CropToRect(*FTargetPixels))
    return false;
  if (!FDocument->ResizeCanvas(R.Width(), R.Height(), false))
    return false;
  FTargetPixels = FDocument->ImagePixels();
  FSourcePixels = FDocument->FWorkingCopy.get();
  return true;
}

// When the preview ran on the reduced copy, the full-size image is brought back, attached again
// and given the accumulated angle before the final render. A failed crop still keeps the rotated
// result. FCommitting tells Commit, called from Finish, to store a step.
void TLxRotation3Tool::Finishing()
{
  if (FBusy || !Rotating())
    return;
  FBusy = true;
  TLxWaitCursor Wait;
  if (Frame)
    Frame->SetControlsEnabled(false);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QPointer<TLxDemoPlayback> Playback = FPlayback;
  if (Playback)
    Playback->Pause();
  const long double Angle = FCompute.FAngle;
  TLxGraphicsView* View = FView;
  bool Done = true;
  if (FReduced) {
    // The full-size image comes back, and the rotation starts again from it.
    DropRotation();
    Attach(View, false);
    Done = FTargetPixels && FCompute.SetSource(*FTargetPixels);
    FCompute.FAngle = Angle;
  }
  if (FDocument)
    FDocument->FUnchanged = false;
  Done = Done && Rotate(LxRotationFinishingFilter);
  if (Done && FAutoCrop)
    CropToRect();
  // The result is shown whole, as its preview was (the reduction's undo set the zoom back).
  if (Done)
    FitIntoView();
  // The angle is reset before Finish, so the label and the next rotation start at 0.
  FCompute.FAngle = 0;
  FCompute.FCropRect = TRect();
  if (Playback)
    Playback->Resume();
  if (ProgressMeter)
    ProgressMeter->Reset(0);
  if (Done) {
    // The step is stored next: the rotation's work memory goes first.
    FCompute.ReleaseWork();
    if (FTargetPixels)
      AddChangedRect(FTargetPixels->GetBounds(), true);
    UpdateControls();
    FCommitting = true;
    Finish();
    FCommitting = false;
  } else {
    DropRotation();
    Application->MessageBox(GetLocalString(TextRotationNoMemory), MB_OK | MB_ICONSTOP);
  }
  FBusy = false;
  UpdateControls();
}

// Source is the image from before the rotation and becomes the step's "before". An invalid step is
// dropped without a message, but the working copy is still reset.
void TLxRotation3Tool::Commit()
{
  TLxGraphicsDocument* Document = FDocument;
  const TLxPixelBuffer* Source = FCompute.Source();
  if (!Document || !Source || !Source->FBits)
    return;
  if (!FCommitting) {
    // Ended from outside (another tool, a closing document): the preview goes, nothing stays.
    const TLxPixels* Image = Document->ImagePixels();
    if (Image && (Image->FWidth != Source->FWidth || Image->FHeight != Source->FHeight))
      Document->ResizeCanvas(Source->FWidth, Source->FHeight, false);
    if (TLxPixels* Target = Document->ImagePixels();
        Target && Target->FWidth == Source->FWidth && Target->FHeight == Source->FHeight)
      Target->CopyFrom(*Source);
    FCompute.ReleaseSource();
    Document->ResetWorkingCopy();
    Document->InvalidateImageRect(Document->ImageRect());
    return;
  }
  auto State = std::make_unique<TLxRotation3CommandState>(this, Document->ImageRect(), Document, *Source);
  // The full-size copy the rotation started from is in the step now: it goes before the
  // result is compressed too, and does not stay for as long as the tool lives.
  FCompute.ReleaseSource();
  State->StoreAfter();
  if (State->Valid())
    Document->History()->Add(std::move(State));
  Document->ResetWorkingCopy();
}

// Ignored while a rotation or a finish is running. After a zoom fit on the full-size image, the
// zoom from before the fit comes back.
void TLxRotation3Tool::CancelChanges()
{
  if (FBusy)
    return;
  FCompute.FAngle = 0;
  FCompute.FCropRect = TRect();
  // The zoom the image had; on the reduced copy the reduction's undo sets it back itself.
  if (FFitted && !FReduced && FView)
    FView->SetZoom(FZoomBeforeFit);
  FFitted = false;
  DropRotation();
  UpdateControls();
  if (GraphicsEditor && GraphicsEditor->View())
    GraphicsEditor->View()->update();
}

// ---- parameters ----

TLxParameterValue TLxRotation3Tool::ParameterValue(int Index) const
{
  // AutoCrop is the only parameter; any other index gives an empty value.
  if (Index == Rotation3AutoCrop)
    return {FAutoCrop ? 1 : 0};
  return {};
}

void TLxRotation3Tool::SetParameterValue(int Index, const TLxParameterValue& Value)
{
  if (Index == Rotation3AutoCrop)
    SetAutoCrop(Value.Value != 0);
}

// ---- framework overrides ----

void TLxRotation3Tool::Localize()
{
  // ShowAngle runs here so the label's word changes with the language.
  LocalizeFrame(GetLocalString(TextFreeRotation));
  if (!Frame)
    return;
  Frame->HintLabel->setText(GetLocalString(TextRotationHint));
  Frame->AutoCropLabel->setText(GetLocalString(LxRotation3Parameters[Rotation3AutoCrop].TextId));
  ShowAngle();
  Frame->FinishingTBXButton->setText(GetLocalString(TextFinishingOk));
  Frame->CancelTBXButton->setText(GetLocalString(TextCancel));
}

// The tool button is checked when this is the editor's active tool. The actions group is enabled
// again after SetControlsEnabled, so that its buttons' own states decide; Finishing and Cancel
// need a rotation under way. While the tool is checked, the tool choice is locked during a
// rotation and unlocked otherwise.
void TLxRotation3Tool::UpdateControls()
{
  const bool Checked = GraphicsEditor && GraphicsEditor->ActiveTool() == this;
  const bool Enabled = GraphicsEditor && GraphicsEditor->CanUseTool(this);
  if (Button) {
    Button->setChecked(Checked);
    Button->setEnabled(Enabled);
  }
  const bool Editing = Rotating();
  if (Frame) {
    const bool Usable = Checked && Enabled && !FBusy;
    Frame->SetControlsEnabled(Usable);
    Frame->ActionsTntGroupBox->setEnabled(true);
    Frame->FinishingTBXButton->setEnabled(Usable && Editing);
    Frame->CancelTBXButton->setEnabled(Usable && Editing);
    ShowAngle();
  }
  if (Checked && GraphicsEditor) {
    if (Editing)
      GraphicsEditor->LockTool();
    else
      GraphicsEditor->UnlockTool();
  }
}

// A newly opened document starts at 0 degrees.
void TLxRotation3Tool::DocumentOpened(TLxGraphicsDocument* Document)
{
  TLxGraphicsTool::DocumentOpened(Document);
  FCompute.FAngle = 0;
  FCompute.FCropRect = TRect();
}

// Acts only when this document is the one being rotated.
void TLxRotation3Tool::DocumentClosing(TLxGraphicsDocument* Document)
{
  TLxGraphicsTool::DocumentClosing(Document);
  if (!Rotating() || Document != FDocument)
    return;
  FCompute.FAngle = 0;
  FCompute.FCropRect = TRect();
  // The close may still be refused, or ask to save: the document must be its former self.
  DropRotation();
}

// A pending rotation is finished, and stored as a step, before the document is saved.
void TLxRotation3Tool::DocumentSaving(TLxGraphicsDocument* Document)
{
  TLxGraphicsTool::DocumentSaving(Document);
  if (Rotating() && Document == FDocument)
    Finishing();
}

// Registers the button, the auto-crop parameter, Finishing, Cancel and the angle command; a
// missing frame registers null controls. Script angles are in degrees: 90 becomes pi/2 radians.
void TLxRotation3Tool::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  const QString K = RotationKey;
  D->RegisterComponent(K, Button);
  LxRegisterDemoParameter(D, K, LxRotation3Parameters, Rotation3AutoCrop, *this,
                          Frame ? Frame->AutoCropTBXCheckBox : nullptr);
  D->RegisterComponentAndCommand(K + QStringLiteral("Finishing"), Frame ? Frame->FinishingTBXButton : nullptr,
                                 [this] { Finishing(); });
  D->RegisterComponentAndCommand(K + QStringLiteral("Cancel"), Frame ? Frame->CancelTBXButton : nullptr,
                                 [this] { CancelChanges(); });
  // A turn by an angle in degrees, for scripts written by hand.
  D->RegisterFloat(AngleKey,
                   [this](double Degrees) { RotateByAngle(static_cast<long double>(Degrees) * Pi / 180); }, 0.0);
}

// Whatever the index, the point is the middle of the view in global coordinates; without a view
// there is none.
bool TLxRotation3Tool::DemoTargetPoint(int, const TLxDemoScriptParams&, QPoint& Point)
{
  // The one target is the turn by an angle.
  if (!GraphicsEditor || !GraphicsEditor->View())
    return false;
  QWidget* View = GraphicsEditor->View();
  Point = View->mapToGlobal(View->rect().center());
  return true;
}

// Discards any pending rotation, so that a script starts from the unrotated image.
void TLxRotation3Tool::DemoReset()
{
  CancelChanges();
}
