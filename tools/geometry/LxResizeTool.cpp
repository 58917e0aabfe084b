/*
 * Resizes the current image to a target width and height that the user types, steps or sets from a
 * demonstration script, optionally keeping the image's proportions. The frame's edits, steppers
 * and checkbox all feed the process-wide ResizeTool, whose setters keep each target at least 1
 * and, with proportions on, derive the other side from the image. ShowTargets then writes the
 * targets back with signals blocked, so the frame's handlers only see the user's own changes.
 * Execute stores the image in a TLxResizeCommandState before resizing and adds that record to the
 * history only when the resize succeeded; Undo restores the stored images and Redo resizes again.
 * Live previews reach the tool through ResizeForPreview with draft resampling.
 */
#include "tools/geometry/LxResizeTool.h"

#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "demo/LxDemonstration.h"
#include "demo/LxDemoParameters.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxReducedPreview.h"
#include "kernels/LxMath.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Set by the constructor and cleared by the destructor. Every frame handler and ResizeForPreview
// checks it and does nothing while it is null.
TLxResizeTool* ResizeTool = nullptr;

namespace {

// Prefix of every demonstration name the tool records or registers; for example,
// DemoName(ResizeWidth) gives "ResizeWidth".
const QString ResizeKey = QStringLiteral("Resize");

// The key + the parameter's name, as scripts address it.
QString DemoName(TLxResizeParameter Index)
{
  return ResizeKey + QString::fromLatin1(LxResizeParameters[Index].Name);
}

// Writes nothing unless the demonstration module exists and is recording. A null Value records the
// name alone, as Perform and Cancel do; any other value records the name and the value.
void Record(const QString& Name, const QString& Value = QString())
{
  if (!DemonstrationModule || !DemonstrationModule->IsRecording())
    return;
  if (Value.isNull())
    DemonstrationModule->RecordSetting(Name);
  else
    DemonstrationModule->RecordSetting(Name, Value);
}

// Value is left untouched when the trimmed text is not an integer, so an empty or half-typed edit
// changes nothing: " 120 " gives 120, while "12a" or "" fails.
bool ToInteger(const QString& Text, int& Value)
{
  bool Ok = false;
  const int V = Text.trimmed().toInt(&Ok);
  if (Ok)
    Value = V;
  return Ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLxUpDown
// ---------------------------------------------------------------------------------------------

TLxUpDown::TLxUpDown(QWidget* Parent)
  : QWidget(Parent)
{
  // Zero margins and spacing stack the two small arrow buttons tightly beside the edit. Auto
  // repeat keeps stepping while a button is held, and NoFocus leaves the keyboard focus in the
  // edit.
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  UpButton = new QToolButton(this);
  UpButton->setArrowType(Qt::UpArrow);
  UpButton->setAutoRepeat(true);
  DownButton = new QToolButton(this);
  DownButton->setArrowType(Qt::DownArrow);
  DownButton->setAutoRepeat(true);
  for (QToolButton* B : {UpButton, DownButton}) {
    B->setFixedSize(16, 11);
    B->setFocusPolicy(Qt::NoFocus);
    Layout->addWidget(B);
  }
  connect(UpButton, &QToolButton::clicked, this, [this] { Step(1); });
  connect(DownButton, &QToolButton::clicked, this, [this] { Step(-1); });
}

// The bounds may come in either order, so SetRange(10, 1) gives 1..10. The current position is
// clamped again so that it stays inside the new range.
void TLxUpDown::SetRange(int Min, int Max)
{
  FMin = std::min(Min, Max);
  FMax = std::max(Min, Max);
  FPosition = std::clamp(FPosition, FMin, FMax);
}

// Unlike Step, this does not call OnChangingEx, so the tool can move the stepper from ShowTargets
// without feeding the value back into itself.
void TLxUpDown::SetPosition(int Value)
{
  FPosition = std::clamp(Value, FMin, FMax);
}

// The new value is clamped, and an unchanged value returns before the callback; at a width of
// 32767, a click on Up does nothing.
void TLxUpDown::Step(int Delta)
{
  const int NewValue = std::clamp(FPosition + Delta, FMin, FMax);
  if (NewValue == FPosition)
    return;
  FPosition = NewValue;
  if (OnChangingEx)
    OnChangingEx(this, NewValue);
}

// The range and the starting position come from the parameter table; for the width that is
// 1..32767, starting at 100.
void LxSetupControl(TLxUpDown* UpDown, const TLxToolParameter& Parameter)
{
  UpDown->SetRange(Parameter.Min, Parameter.Max);
  UpDown->SetPosition(Parameter.Default.Value);
}

// ---------------------------------------------------------------------------------------------
// TLxResizeFrame
// ---------------------------------------------------------------------------------------------

TLxResizeFrame::TLxResizeFrame(QWidget* Parent)
  : TLxTableFrame(Parent)
{
  setObjectName(QStringLiteral("ResizeFrame"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(6, 6, 6, 6);

  AddTitle(Layout, QStringLiteral("Resize"));

  SizePanel = new QWidget(this);
  SizePanel->setObjectName(QStringLiteral("SizePanel"));
  auto* Grid = new QGridLayout(SizePanel);
  Grid->setContentsMargins(0, 4, 0, 4);
  NewSizeLabel = new QLabel(QStringLiteral("New Size:"), SizePanel);
  Grid->addWidget(NewSizeLabel, 0, 0, 1, 3);
  WidthLabel = new QLabel(QStringLiteral("Width:"), SizePanel);
  WidthEdit = new QLineEdit(SizePanel);
  WidthEdit->setObjectName(QStringLiteral("WidthEdit"));
  WidthUpDown = new TLxUpDown(SizePanel);
  LxSetupControl(WidthUpDown, LxResizeParameters[ResizeWidth]);
  HeightLabel = new QLabel(QStringLiteral("Height:"), SizePanel);
  HeightEdit = new QLineEdit(SizePanel);
  HeightEdit->setObjectName(QStringLiteral("HeightEdit"));
  HeightUpDown = new TLxUpDown(SizePanel);
  LxSetupControl(HeightUpDown, LxResizeParameters[ResizeHeight]);
  Grid->addWidget(WidthLabel, 1, 0);
  Grid->addWidget(WidthEdit, 1, 1);
  Grid->addWidget(WidthUpDown, 1, 2);
  Grid->addWidget(HeightLabel, 2, 0);
  Grid->addWidget(HeightEdit, 2, 1);
  Grid->addWidget(HeightUpDown, 2, 2);
  Layout->addWidget(SizePanel);

  ConstrainProportionsCheckBox = new QCheckBox(QStringLiteral("Constrain Proportions"), this);
  ConstrainProportionsCheckBox->setObjectName(QStringLiteral("ConstrainProportionsCheckBox"));
  Layout->addWidget(ConstrainProportionsCheckBox);

  OkPanel = new QWidget(this);
  auto* Buttons = new QHBoxLayout(OkPanel);
  Buttons->setContentsMargins(0, 4, 0, 0);
  OkButton = new QPushButton(QStringLiteral("Ok"), OkPanel);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  CancelButton = new QPushButton(QStringLiteral("Cancel"), OkPanel);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  Buttons->addWidget(OkButton);
  Buttons->addWidget(CancelButton);
  Layout->addWidget(OkPanel);
  Layout->addStretch(1);

  // Only the user's typing reaches the handlers: the tool fills the edits with signals blocked.
  connect(WidthEdit, &QLineEdit::textChanged, this, [this] { WidthEditChange(); });
  connect(HeightEdit, &QLineEdit::textChanged, this, [this] { HeightEditChange(); });
  // The steppers report through the OnChangingEx callback rather than a signal. Their handlers
  // only set the target and record no demonstration line, unlike typing in the edits.
  WidthUpDown->OnChangingEx = [this](TLxUpDown* S, int V) { WidthUpDownChangingEx(S, V); };
  HeightUpDown->OnChangingEx = [this](TLxUpDown* S, int V) { HeightUpDownChangingEx(S, V); };
  connect(ConstrainProportionsCheckBox, &QCheckBox::toggled, this,
          [this] { ConstrainProportionsCheckBoxChange(); });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

// Setting the width may also change the height when proportions are on, and ShowTargets then
// rewrites both edits. The value recorded is the number that was parsed from the edit.
void TLxResizeFrame::WidthEditChange()
{
  int V = 0;
  if (!ResizeTool || !ToInteger(WidthEdit->text(), V))
    return;
  ResizeTool->SetNewWidth(V);
  Record(DemoName(ResizeWidth), QString::number(V));
}

void TLxResizeFrame::HeightEditChange()
{
  int V = 0;
  if (!ResizeTool || !ToInteger(HeightEdit->text(), V))
    return;
  ResizeTool->SetNewHeight(V);
  Record(DemoName(ResizeHeight), QString::number(V));
}

void TLxResizeFrame::WidthUpDownChangingEx(TLxUpDown*, int NewValue)
{
  if (ResizeTool)
    ResizeTool->SetNewWidth(NewValue);
}

void TLxResizeFrame::HeightUpDownChangingEx(TLxUpDown*, int NewValue)
{
  if (ResizeTool)
    ResizeTool->SetNewHeight(NewValue);
}

// The choice is recorded as a move to the checkbox followed by a Proportional or Disproportional
// line, the same names RegisterDemoItems registers as commands.
void TLxResizeFrame::ConstrainProportionsCheckBoxChange()
{
  if (!ResizeTool)
    return;
  const bool On = ConstrainProportionsCheckBox->isChecked();
  ResizeTool->SetConstrainProportions(On);
  if (DemonstrationModule && DemonstrationModule->IsRecording()) {
    DemonstrationModule->RecordMoveTo(DemoName(ResizeProportions));
    DemonstrationModule->RecordLine(ResizeKey + (On ? QStringLiteral("Proportional")
                                                    : QStringLiteral("Disproportional")));
  }
}

// Execute runs with its default resampling. The Perform line is recorded whether or not the image
// changed.
void TLxResizeFrame::OkButtonClick()
{
  if (!ResizeTool)
    return;
  ResizeTool->Execute();
  Record(ResizeKey + QStringLiteral("Perform"));
}

// Cancel only returns the targets to the image's current size; the image itself is left as it is.
void TLxResizeFrame::CancelButtonClick()
{
  if (!ResizeTool)
    return;
  ResizeTool->ResetSize();
  Record(ResizeKey + QStringLiteral("Cancel"));
}

// ---------------------------------------------------------------------------------------------
// TLxResizeCommandState
// ---------------------------------------------------------------------------------------------

TLxResizeCommandState::TLxResizeCommandState(TLxGraphicsTool* Tool, const TRect& Rect,
                                             TLxGraphicsDocument* Document, int NewWidth, int NewHeight)
  : TLxCustomGraphicsCommandState(Tool, Rect, Document), FNewWidth(NewWidth), FNewHeight(NewHeight)
{
  // Without a document the record stays invalid. Otherwise StoreImages copies the image, plus the
  // original when one exists, and a successful copy marks the document changed.
  if (!Document)
    return;
  FHasOriginal = Document->HasOriginal();
  FValid = Document->StoreImages(&FImage, FHasOriginal ? &FOriginal : nullptr);
  if (FValid)
    Document->FUnchanged = false;
}

// The stored images are put back before the base class's Undo runs.
void TLxResizeCommandState::Undo()
{
  if (FValid && FDocument)
    FDocument->RestoreImages(&FImage, FHasOriginal ? &FOriginal : nullptr);
  TLxCustomGraphicsCommandState::Undo();
}

void TLxResizeCommandState::Redo()
{
  // Resizes again to the target kept in the record, with the same third argument that Execute
  // passes.
  if (FValid && FDocument) {
    TLxWaitCursor Wait;
    FDocument->FUnchanged = false;
    FDocument->Resize(FNewWidth, FNewHeight, true);
  }
  TLxCustomGraphicsCommandState::Redo();
}

// ---------------------------------------------------------------------------------------------
// TLxResizeTool
// ---------------------------------------------------------------------------------------------

namespace {

// A live preview's reduced copy: the size given, through the tool's own undo step.
bool ResizeForPreview(int Width, int Height)
{
  // The order matters when proportions are on: the width call derives a height, and the height
  // call then derives the width from Height. The result therefore follows the height that was
  // asked for.
  if (!ResizeTool)
    return false;
  ResizeTool->SetNewWidth(Width);
  ResizeTool->SetNewHeight(Height);
  return ResizeTool->Execute(TLxResampling::Draft);
}

}  // namespace

// Registers itself as the one resize tool, creates its button and frame, turns proportions on and
// hands the preview module its resize callback.
TLxResizeTool::TLxResizeTool(QObject* Owner)
  : TLxTableTool(Owner)
{
  setObjectName(QStringLiteral("ResizeTool"));
  ResizeTool = this;
  Frame = CreateButtonAndFrame<TLxResizeFrame>(QStringLiteral("Resize"), -1, 0, QStringLiteral("Resize"));
  FDemoName = ResizeKey;
  SetConstrainProportions(true);
  LxSetPreviewResizer(&ResizeForPreview);
}

TLxResizeTool::~TLxResizeTool()
{
  // Only the registered instance clears the global and the preview callback, so destroying any
  // other instance leaves them in place.
  if (ResizeTool == this) {
    ResizeTool = nullptr;
    LxSetPreviewResizer(nullptr);
  }
}

// Falls back to 1 when there is no editor, document or pixels, or when the width is zero, so
// targets derived from it never drop below 1.
int TLxResizeTool::ImageWidth() const
{
  const TLxGraphicsDocument* Document = GraphicsEditor ? GraphicsEditor->Document() : nullptr;
  const TLxPixels* Pixels = Document ? Document->ImagePixels() : nullptr;
  return Pixels && Pixels->FWidth > 0 ? Pixels->FWidth : 1;
}

int TLxResizeTool::ImageHeight() const
{
  const TLxGraphicsDocument* Document = GraphicsEditor ? GraphicsEditor->Document() : nullptr;
  const TLxPixels* Pixels = Document ? Document->ImagePixels() : nullptr;
  return Pixels && Pixels->FHeight > 0 ? Pixels->FHeight : 1;
}

void TLxResizeTool::ShowTargets()
{
  if (!Frame)
    return;
  // The blockers keep setText from reaching WidthEditChange and HeightEditChange. Each text is
  // replaced only when it differs from the target. The steppers clamp to their range, so a target
  // above 32767 shows at 32767 there.
  const QSignalBlocker B1(Frame->WidthEdit);
  const QSignalBlocker B2(Frame->HeightEdit);
  if (Frame->WidthEdit->text() != QString::number(FNewWidth))
    Frame->WidthEdit->setText(QString::number(FNewWidth));
  if (Frame->HeightEdit->text() != QString::number(FNewHeight))
    Frame->HeightEdit->setText(QString::number(FNewHeight));
  Frame->WidthUpDown->SetPosition(FNewWidth);
  Frame->HeightUpDown->SetPosition(FNewHeight);
}

void TLxResizeTool::SetNewWidth(int Value)
{
  // An equal value returns at once, without redisplay or any change to the other side.
  if (Value == FNewWidth)
    return;
  FNewWidth = std::max(Value, 1);
  // With the height zeroed, LxKeepProportions fills it from the image's proportions; an 800x600
  // image with width 400 should give height 300.
  if (FConstrainProportions) {
    int W = FNewWidth, H = 0;
    LxKeepProportions(ImageWidth(), ImageHeight(), W, H);
    FNewHeight = std::max(H, 1);
  }
  ShowTargets();
}

void TLxResizeTool::SetNewHeight(int Value)
{
  if (Value == FNewHeight)
    return;
  FNewHeight = std::max(Value, 1);
  if (FConstrainProportions) {
    int W = 0, H = FNewHeight;
    LxKeepProportions(ImageWidth(), ImageHeight(), W, H);
    FNewWidth = std::max(W, 1);
  }
  ShowTargets();
}

void TLxResizeTool::SetConstrainProportions(bool Value)
{
  // The checkbox is updated with its signals blocked, so ConstrainProportionsCheckBoxChange does
  // not run again and no demonstration line is recorded.
  if (Value == FConstrainProportions)
    return;
  FConstrainProportions = Value;
  if (Frame) {
    const QSignalBlocker Block(Frame->ConstrainProportionsCheckBox);
    Frame->ConstrainProportionsCheckBox->setChecked(Value);
  }
  if (Value && FNewWidth != 0 && FNewHeight != 0) {
    // Fitted into the current target box; the side that stays is already at least 1.
    int W = FNewWidth, H = FNewHeight;
    LxKeepProportions(ImageWidth(), ImageHeight(), W, H);
    FNewWidth = std::max(W, 1);
    FNewHeight = std::max(H, 1);
  }
  ShowTargets();
}

bool TLxResizeTool::Execute(TLxResampling Resampling)
{
  // The view's document is the one that is resized, and an image without pixels is refused before
  // any record is made.
  TLxGraphicsView* View = GraphicsEditor ? GraphicsEditor->View() : nullptr;
  TLxGraphicsDocument* Document = View ? View->Document() : nullptr;
  if (!Document || !Document->ImagePixels())
    return false;
  bool Done = false;
  {
    TLxWaitCursor Wait;
    Attach(View, false);
    const int W = FNewWidth, H = FNewHeight;
    // The record is built before the resize, so it holds the image as it was.
    auto State = std::make_unique<TLxResizeCommandState>(this, Document->ImageRect(), Document, W, H);
    // The record joins the history only when the resize happened: a refused resize leaves the
    // image as it was and must not leave an undo step that restores nothing.
    if (State->Valid() && Document->Resize(W, H, true, Resampling)) {
      // A draft resize stands in for the image during a live preview: the full-size image is
      // read once, when the preview ends, and waits in the temporary file meanwhile.
      if (Resampling == TLxResampling::Draft)
        State->FImage.MoveToFile();
      Document->History()->Add(std::move(State));
      Done = true;
    }
    // ResetSize then sets the targets to the new image's size, which disables Ok and Cancel in
    // UpdateControls.
    Finish();
    ResetSize();
  }
  return Done;
}

void TLxResizeTool::ResetSize()
{
  // With proportions on, the width call already derives the height; the height call covers
  // proportions off, or a derived height that differs from the image's.
  SetNewWidth(ImageWidth());
  SetNewHeight(ImageHeight());
}

TLxParameterValue TLxResizeTool::ParameterValue(int Index) const
{
  // An unknown index gives an empty value, and SetParameterValue ignores one.
  switch (Index) {
    case ResizeWidth:
      return {FNewWidth};
    case ResizeHeight:
      return {FNewHeight};
    case ResizeProportions:
      return {FConstrainProportions ? 1 : 0};
  }
  return {};
}

void TLxResizeTool::SetParameterValue(int Index, const TLxParameterValue& Value)
{
  switch (Index) {
    case ResizeWidth:
      SetNewWidth(Value.Value);
      break;
    case ResizeHeight:
      SetNewHeight(Value.Value);
      break;
    case ResizeProportions:
      SetConstrainProportions(Value.Value != 0);
      break;
  }
}

void TLxResizeTool::Localize()
{
  // Each label takes its text from the parameter table's text id, with a colon appended.
  LocalizeFrame(GetLocalString(TextResize, QStringLiteral("Resize")));
  if (!Frame)
    return;
  Frame->NewSizeLabel->setText(GetLocalString(TextNewSize) + QLatin1Char(':'));
  Frame->WidthLabel->setText(GetLocalString(LxResizeParameters[ResizeWidth].TextId) + QLatin1Char(':'));
  Frame->HeightLabel->setText(GetLocalString(LxResizeParameters[ResizeHeight].TextId) + QLatin1Char(':'));
  Frame->ConstrainProportionsCheckBox->setText(GetLocalString(LxResizeParameters[ResizeProportions].TextId));
  Frame->OkButton->setText(GetLocalString(TextOk));
  Frame->CancelButton->setText(GetLocalString(TextCancel));
}

void TLxResizeTool::UpdateControls()
{
  const bool Checked = GraphicsEditor && GraphicsEditor->ActiveTool() == this;
  const bool Enabled = GraphicsEditor && GraphicsEditor->CanUseTool(this);
  if (Button) {
    Button->setChecked(Checked);
    Button->setEnabled(Enabled);
  }
  if (!Frame)
    return;
  // Ok and Cancel are enabled only while a target differs from the image's size. The whole frame
  // is disabled while the tool is neither active nor usable.
  if (Checked && Enabled) {
    Frame->SetControlsEnabled(true);
    const bool Differs = FNewWidth != ImageWidth() || FNewHeight != ImageHeight();
    Frame->OkButton->setEnabled(Differs);
    Frame->CancelButton->setEnabled(Differs);
  } else {
    Frame->SetControlsEnabled(false);
  }
}

void TLxResizeTool::Activate()
{
  TLxTableTool::Activate();
  // Targets left over from another image are replaced by this one's size. The later ShowTargets
  // redraws even when both setters returned early on equal values.
  SetNewWidth(ImageWidth());
  SetNewHeight(ImageHeight());
  ShowTargets();
}

void TLxResizeTool::DocumentOpened(TLxGraphicsDocument* Document)
{
  // The targets follow the new image, and the editor's size texts show its pixel width and height.
  TLxGraphicsTool::DocumentOpened(Document);
  SetNewWidth(ImageWidth());
  SetNewHeight(ImageHeight());
  if (GraphicsEditor && Document && Document->ImagePixels()) {
    GraphicsEditor->SetSizeText(Document->ImagePixels()->FWidth);
    GraphicsEditor->SetHeightText(Document->ImagePixels()->FHeight);
  }
}

void TLxResizeTool::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  // The width and height edits are registered as parameters, the checkbox and buttons under the
  // names the frame records, and Perform, Cancel, Proportional and Disproportional as commands.
  const QString K = ResizeKey;
  D->RegisterComponent(K, Button);
  LxRegisterDemoParameter(D, K, LxResizeParameters, ResizeWidth, *this, Frame ? Frame->WidthEdit : nullptr);
  LxRegisterDemoParameter(D, K, LxResizeParameters, ResizeHeight, *this, Frame ? Frame->HeightEdit : nullptr);
  if (Frame) {
    D->RegisterComponent(DemoName(ResizeProportions), Frame->ConstrainProportionsCheckBox);
    D->RegisterComponent(K + QStringLiteral("Perform"), Frame->OkButton);
    D->RegisterComponent(K + QStringLiteral("Cancel"), Frame->CancelButton);
  }
  D->RegisterCommand(K + QStringLiteral("Perform"), [this] { Execute(); });
  D->RegisterCommand(K + QStringLiteral("Cancel"), [this] { ResetSize(); });
  D->RegisterBoolean(K + QStringLiteral("Proportional"), [this](bool V) { SetConstrainProportions(V); }, true);
  D->RegisterBoolean(K + QStringLiteral("Disproportional"), [this](bool V) { SetConstrainProportions(V); },
                     false);
}

void TLxResizeTool::DemoReset()
{
  // Returns the targets to the image's size but leaves the proportions setting as it is.
  SetNewWidth(ImageWidth());
  SetNewHeight(ImageHeight());
}
