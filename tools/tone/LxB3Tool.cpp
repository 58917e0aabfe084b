/*
 * Builds the panel shared by the Lighting and Local contrast tools and implements the tool that
 * drives it. The frame's handlers write control values into the tool's fields or call its actions,
 * and record each as a demonstration setting unless FSetting shows that one of the tool's setters
 * is moving the control. The tool copies its fields and pixel buffers into its TLxB3Compute before
 * each computation step. A preview starts in Lighten, is recomputed by UpdateControls whenever the
 * settings signature changes, and ends in Finishing or CancelChanges. Subclasses must call
 * Construct after their own set-up, because it calls their CreateControls and SetDefaults.
 */
#include "tools/tone/LxB3Tool.h"

#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxImageList.h"
#include "foundation/Progress.h"
#include "demo/LxDemoLanguage.h"
#include "demo/LxDemonstration.h"
#include "demo/LxDemoParameters.h"
#include "imaging/LxGraphicsDocument.h"
#include "kernels/LxLTBitmap.h"
#include "imaging/LxReducedPreview.h"
#include "tools/tone/MkRangeSlider.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The frame's own pictures: 0 a reset arrow (Default Settings), 1 a contrast disc (Local
// contrast's action button).
QImage FramePicture(int Index)
{
  // A transparent 24×24 canvas, so only the strokes drawn below show on the button.
  QImage Image(24, 24, QImage::Format_ARGB32);
  Image.fill(Qt::transparent);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  if (Index == 0) {
    P.setPen(QPen(QColor(40, 90, 170), 2.5));
    // Qt measures angles in sixteenths of a degree, counterclockwise from three o'clock. Starting
    // at 60° and sweeping 280° leaves an 80° opening at the upper right, where the arrowhead
    // triangle sits.
    P.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
    P.setBrush(QColor(40, 90, 170));
    P.setPen(Qt::NoPen);
    const QPointF Head[3] = {QPointF(13, 1), QPointF(19, 5), QPointF(13, 9)};
    P.drawPolygon(Head, 3);
  } else {
    P.setPen(QPen(QColor(30, 30, 30), 1.5));
    P.setBrush(Qt::white);
    P.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    P.setBrush(QColor(30, 30, 30));
    // Starts at the top (90°) and sweeps 180° counterclockwise, so the left half of the white disc
    // is dark.
    P.drawPie(QRectF(2.5, 2.5, 19, 19), 90 * 16, 180 * 16);
  }
  return Image;
}

QSlider* TrackBar(QWidget* Parent)
{
  auto* T = new QSlider(Qt::Horizontal, Parent);
  T->setTickPosition(QSlider::TicksBelow);
  return T;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLxB3Frame
// ---------------------------------------------------------------------------------------------

TLxB3Frame::TLxB3Frame(QWidget* Parent)
  : TLxTableFrame(Parent)
{
  // One vertical column: title, actions, settings and explanation, stacked in that order.
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(2, 4, 2, 4);

  // The title starts empty; each subclass constructor sets its own caption, and the underline set
  // here carries over to it.
  AddTitle(Layout, QString());
  QFont Underlined = TitleLabel->font();
  Underlined.setUnderline(true);
  TitleLabel->setFont(Underlined);

  auto* Actions = AddActionsGroup(Layout);
  // English captions only; Localize later replaces the captions of Ok, Cancel and Default
  // Settings.
  LightenTBXButton = LxActionButton(QStringLiteral("Lighten"), ActionsTntGroupBox);
  LightenTBXButton->setObjectName(QStringLiteral("LightenTBXButton"));
  LightenTBXButton->setIcon(LxSharedIcon(LxImageLighting));
  FinishingTBXButton = LxActionButton(QStringLiteral("Ok"), ActionsTntGroupBox);
  FinishingTBXButton->setObjectName(QStringLiteral("FinishingTBXButton"));
  FinishingTBXButton->setIcon(LxSharedIcon(LxImageOk));
  CancelTBXButton = LxActionButton(QStringLiteral("Cancel"), ActionsTntGroupBox);
  CancelTBXButton->setObjectName(QStringLiteral("CancelTBXButton"));
  CancelTBXButton->setIcon(LxSharedIcon(LxImageCancel));
  Actions->addWidget(LightenTBXButton);
  Actions->addWidget(FinishingTBXButton);
  Actions->addWidget(CancelTBXButton);
  Actions->addStretch(1);

  // Holds the two FramePicture images; index 0 supplies the Default Settings icon below.
  TBXImageList1 = new TLxImageList(24, 24, this);
  TBXImageList1->Add(FramePicture(0));
  TBXImageList1->Add(FramePicture(1));

  SettingsTntGroupBox = new QGroupBox(QStringLiteral("Settings"), this);
  auto* Settings = new QVBoxLayout(SettingsTntGroupBox);
  Settings->setContentsMargins(4, 4, 4, 4);
  Settings->setSpacing(2);
  LightenToLabel = new QLabel(QStringLiteral("Lighten To:"), SettingsTntGroupBox);
  LightenToTrackBar = TrackBar(SettingsTntGroupBox);
  LightenToTrackBar->setObjectName(QStringLiteral("LightenToTrackBar"));
  VolumeTBXLabel = new QLabel(QStringLiteral("Volume:"), SettingsTntGroupBox);
  VolumeTntTrackBar = TrackBar(SettingsTntGroupBox);
  VolumeTntTrackBar->setObjectName(QStringLiteral("VolumeTntTrackBar"));
  DiapasonLabel = new QLabel(QStringLiteral("Diapason:"), SettingsTntGroupBox);
  DiapasonRangeSlider = new TmkRangeSlider(SettingsTntGroupBox);
  DiapasonRangeSlider->setObjectName(QStringLiteral("DiapasonRangeSlider"));
  // Both faces share the levels of the range (Lighting's table); the tool sets them up again.
  LxSetupControl(DiapasonRangeSlider, LxLightingParameters[B3Diapason]);
  DiapasonRangeSlider->SetFrequency(1);
  DiapasonRangeSlider->setMinimumSize(50, 10);
  DefaultTBXButton = LxActionButton(QStringLiteral("Default Settings"), SettingsTntGroupBox);
  DefaultTBXButton->setObjectName(QStringLiteral("DefaultTBXButton"));
  DefaultTBXButton->setIcon(TBXImageList1->Icon(0));
  // Insertion order is the on-screen order, top to bottom.
  for (QWidget* W : std::initializer_list<QWidget*>{LightenToLabel, LightenToTrackBar, VolumeTBXLabel,
                                                    VolumeTntTrackBar, DiapasonLabel, DiapasonRangeSlider,
                                                    DefaultTBXButton})
    Settings->addWidget(W);
  Settings->addStretch(1);
  Layout->addWidget(SettingsTntGroupBox);

  AddExplanation(Layout);

  // Every handler is connected only once all widgets exist, including the explanation check box
  // that comes from AddExplanation.
  connect(LightenTBXButton, &QToolButton::clicked, this, [this] { LightenTBXButtonClick(); });
  connect(FinishingTBXButton, &QToolButton::clicked, this, [this] { FinishingTBXButtonClick(); });
  connect(CancelTBXButton, &QToolButton::clicked, this, [this] { CancelTBXButtonClick(); });
  connect(DefaultTBXButton, &QToolButton::clicked, this, [this] { DefaultTBXButtonClick(); });
  connect(LightenToTrackBar, &QSlider::valueChanged, this, [this] { LightenToTrackBarChange(); });
  connect(VolumeTntTrackBar, &QSlider::valueChanged, this, [this] { VolumeTntTrackBarChange(); });
  // The range slider reports through a plain callback member rather than a Qt signal, so nothing
  // disconnects it automatically; the destructor clears it.
  DiapasonRangeSlider->OnChange = [this](TmkRangeSlider*) { DiapasonRangeSliderChange(); };
  connect(ExplanationTntCheckBox, &QCheckBox::toggled, this, [this] { ExplanationTntCheckBoxClick(); });
}

TLxB3Frame::~TLxB3Frame()
{
  // The slider's handler must not reach a half-destroyed frame.
  if (DiapasonRangeSlider)
    DiapasonRangeSlider->OnChange = nullptr;
}

// FTool is null until the tool's Construct runs and again after the tool's destructor, so every
// handler first checks it.
void TLxB3Frame::LightenTBXButtonClick()
{
  if (!FTool)
    return;
  FTool->Lighten();
  // The recorded key, the tool key followed by "Lighten", matches the command that
  // RegisterDemoItems registers, so a script can replay it.
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->FDemoName + QStringLiteral("Lighten"));
}

void TLxB3Frame::FinishingTBXButtonClick()
{
  if (!FTool)
    return;
  FTool->Finishing();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->FDemoName + QStringLiteral("Finishing"));
}

void TLxB3Frame::CancelTBXButtonClick()
{
  if (!FTool)
    return;
  FTool->CancelChanges();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->FDemoName + QStringLiteral("Cancel"));
}

void TLxB3Frame::DefaultTBXButtonClick()
{
  if (!FTool)
    return;
  FTool->SetDefaults();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->FDemoName + QStringLiteral("Default"));
}

void TLxB3Frame::LightenToTrackBarChange()
{
  if (!FTool)
    return;
  // Stored without clamping; the track bar cannot report a value outside its own range.
  FTool->FLightenTo = LightenToTrackBar->value();
  // When FSetting is above zero, SetLightenTo is moving the bar, so nothing is recorded.
  if (!FTool->FSetting && LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->DemoName(B3LightenTo), FTool->FLightenTo);
}

void TLxB3Frame::VolumeTntTrackBarChange()
{
  if (!FTool)
    return;
  // Read before SetVolume runs, because SetVolume raises FSetting itself.
  const bool BySetter = FTool->FSetting > 0;
  // Goes through SetVolume so the value is clamped to the table's range. The bar already shows
  // that value, so SetVolume does not move it again unless clamping changed it.
  FTool->SetVolume(VolumeTntTrackBar->value());
  if (!BySetter && LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->DemoName(B3Volume), FTool->FVolume);
}

void TLxB3Frame::DiapasonRangeSliderChange()
{
  if (!FTool)
    return;
  // Recorded as a text pair, for example "2, 6".
  FTool->FDiapason.Min = DiapasonRangeSlider->MinPosition();
  FTool->FDiapason.Max = DiapasonRangeSlider->MaxPosition();
  if (!FTool->FSetting && LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->DemoName(B3Diapason),
                                       QStringLiteral("%1, %2").arg(FTool->FDiapason.Min).arg(FTool->FDiapason.Max));
}

void TLxB3Frame::ExplanationTntCheckBoxClick()
{
  if (!FTool)
    return;
  FTool->FExplanation = ExplanationTntCheckBox->isChecked();
  if (!FTool->FSetting && LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->DemoName(B3Explanation),
                                       FTool->FExplanation ? 1 : 0);
}

// Lighting's frame; its label texts are rewritten with live values by UpdateControls.
TLxBrightness3Frame::TLxBrightness3Frame(QWidget* Parent)
  : TLxB3Frame(Parent)
{
  setObjectName(QStringLiteral("Brightness3Frame"));
  TitleLabel->setText(QStringLiteral("Lighting"));
  VolumeTBXLabel->setText(QStringLiteral("Volume:"));
}

TLxLocalContrastFrame::TLxLocalContrastFrame(QWidget* Parent)
  : TLxB3Frame(Parent)
{
  setObjectName(QStringLiteral("LocalContrastFrame"));
  TitleLabel->setText(QStringLiteral("Local Contrast"));
}

// ---------------------------------------------------------------------------------------------
// TLxB3Tool
// ---------------------------------------------------------------------------------------------

TLxB3Tool::TLxB3Tool(QObject* Owner)
  : TLxTableTool(Owner)
{
}

// Frees the engines' averages and detaches the frame, so a late frame handler finds FTool null and
// does nothing.
TLxB3Tool::~TLxB3Tool()
{
  FreeAverages();
  if (Frame)
    Frame->FTool = nullptr;
}

void TLxB3Tool::Construct(std::unique_ptr<TLxB3Compute> Compute)
{
  // Stored before CreateControls, so the subclass's control set-up already finds the engine.
  FCompute = std::move(Compute);
  CreateControls();
  if (Frame) {
    Frame->FTool = this;
    // The fixed height of the settings box is applied only when CreateControls produced a frame.
    Frame->SettingsTntGroupBox->setFixedHeight(172);
  }
  FExclusive = true;
  FPluginAvailable = true;
  FActive = false;
  FShowProgress = false;
  // A zero signature makes the first SettingsChanged after Lighten report a change, unless the
  // settings happen to sum to zero.
  FSignature = 0;
  // Explanation is set to its table default here, through its setter, before the subclass's
  // SetDefaults runs.
  ResetParameter(B3Explanation);
  SetDefaults();
}

bool TLxB3Tool::IsActiveTool() const
{
  return GraphicsEditor && GraphicsEditor->ActiveTool() == this;
}

void TLxB3Tool::SyncCompute()
{
  // Called before every Prepare, Apply and average step, so the engine always computes with the
  // current settings and buffers. FillColumn and ApplyColumn do not sync, so they rely on an
  // earlier sync.
  if (!FCompute)
    return;
  FCompute->FLightenTo = FLightenTo;
  FCompute->FDiapason = FDiapason;
  FCompute->FVolume = FVolume;
  FCompute->FShowProgress = FShowProgress;
  FCompute->SetPixels(FSourcePixels, FTargetPixels);
  FCompute->SetProgress(ProgressMeter);
}

void TLxB3Tool::FreeAverages()
{
  if (FCompute)
    FCompute->FreeAverages();
}

void TLxB3Tool::CreateAverages()
{
  SyncCompute();
  if (FCompute)
    FCompute->CreateAverages();
}

void TLxB3Tool::ComputeAverages()
{
  SyncCompute();
  if (FCompute)
    FCompute->ComputeAverages();
}

void TLxB3Tool::FillColumn(int32_t X)
{
  if (FCompute)
    FCompute->FillColumn(X);
}

void TLxB3Tool::ApplyColumn(int32_t X)
{
  if (FCompute)
    FCompute->ApplyColumn(X);
}

bool TLxB3Tool::Prepare()
{
  SyncCompute();
  // False when there is no engine, as well as when Prepare fails.
  return FCompute && FCompute->Prepare();
}

bool TLxB3Tool::Apply()
{
  SyncCompute();
  return FCompute && FCompute->Apply();
}

void TLxB3Tool::ApplyAndShow()
{
  // The document is invalidated only after a successful Apply, and then over the target's full
  // bounds.
  if (!Apply())
    return;
  if (FDocument && FTargetPixels)
    FDocument->InvalidateImageRect(FTargetPixels->GetBounds());
}

int32_t TLxB3Tool::Signature() const
{
  // Packs the settings into one number. Example: LightenTo 127, Diapason 2–6, Volume 4 gives
  // 127000 + 200 + 60 + 4 = 127264. Explanation is not included, so toggling it never triggers a
  // recomputation.
  return FLightenTo * 1000 + FDiapason.Min * 100 + FDiapason.Max * 10 + FVolume;
}

// Tests and marks in one call: a true result also stores the new signature, so a second call with
// the same settings returns false.
bool TLxB3Tool::SettingsChanged()
{
  const int32_t S = Signature();
  if (S == FSignature)
    return false;
  FSignature = S;
  return true;
}

// ---- parameters ----

TLxParameterValue TLxB3Tool::ParameterValue(int Index) const
{
  // An index outside TLxB3Parameter gives an empty value.
  switch (Index) {
    case B3LightenTo:
      return {FLightenTo};
    case B3Diapason:
      return {FDiapason.Min, FDiapason.Max};
    case B3Explanation:
      return {FExplanation ? 1 : 0};
    case B3Volume:
      return {FVolume};
  }
  return {};
}

void TLxB3Tool::SetParameterValue(int Index, const TLxParameterValue& Value)
{
  // Each case goes through a setter, so clamping and control updates apply; an unknown index is
  // ignored.
  switch (Index) {
    case B3LightenTo:
      SetLightenTo(Value.Value);
      break;
    case B3Diapason:
      SetDiapason(Value.Value, Value.Value2);
      break;
    case B3Explanation:
      SetExplanation(Value.Value != 0);
      break;
    case B3Volume:
      SetVolume(Value.Value);
      break;
  }
}

// ---- setters ----

void TLxB3Tool::SetLightenTo(int Value)
{
  // Without a frame there is no track bar, and the value is stored as given.
  if (Frame)
    Value = std::clamp(Value, Frame->LightenToTrackBar->minimum(), Frame->LightenToTrackBar->maximum());
  FLightenTo = Value;
  if (Frame) {
    // Raising FSetting keeps LightenToTrackBarChange from recording this move. The handler still
    // rewrites FLightenTo with the same value.
    ++FSetting;
    Frame->LightenToTrackBar->setValue(Value);
    --FSetting;
  }
}

void TLxB3Tool::SetDiapason(int Minimum, int Maximum)
{
  // Levels outside the range have no radius; a reversed pair is put in order.
  const TLxToolParameter& Levels = Parameter(B3Diapason);
  // Example: a pair given as 6, 2 (both within range) is stored as Min 2, Max 6.
  Minimum = std::clamp(Minimum, Levels.Min, Levels.Max);
  Maximum = std::clamp(Maximum, Levels.Min, Levels.Max);
  if (Minimum > Maximum)
    std::swap(Minimum, Maximum);
  FDiapason.Min = Minimum;
  FDiapason.Max = Maximum;
  if (!Frame)
    return;
  ++FSetting;
  TmkRangeSlider* S = Frame->DiapasonRangeSlider;
  // The slider keeps its minimum below its maximum: move the side that makes room first.
  if (Minimum > S->MaxPosition()) {
    S->SetMaxPosition(Maximum);
    S->SetMinPosition(Minimum);
  } else {
    S->SetMinPosition(Minimum);
    S->SetMaxPosition(Maximum);
  }
  --FSetting;
}

void TLxB3Tool::SetExplanation(bool Value)
{
  FExplanation = Value;
  if (Frame) {
    ++FSetting;
    Frame->ExplanationTntCheckBox->setChecked(Value);
    --FSetting;
  }
}

void TLxB3Tool::SetVolume(int Value)
{
  // Unlike SetLightenTo, the clamp comes from the parameter table and applies with or without a
  // frame.
  Value = std::clamp(Value, Parameter(B3Volume).Min, Parameter(B3Volume).Max);
  FVolume = Value;
  // Comparing first avoids a second change notification when VolumeTntTrackBarChange calls this
  // with the bar's own value.
  if (Frame && Frame->VolumeTntTrackBar->value() != Value) {
    ++FSetting;
    Frame->VolumeTntTrackBar->setValue(Value);
    --FSetting;
  }
}

void LxSetupControl(TmkRangeSlider* Slider, const TLxToolParameter& Parameter)
{
  // The range is set before the thumbs, so default positions outside the slider's old range are
  // not cut off.
  Slider->SetMin(Parameter.Min);
  Slider->SetMax(Parameter.Max);
  Slider->SetMinPosition(Parameter.Default.Value);
  Slider->SetMaxPosition(Parameter.Default.Value2);
}

// ---- preview reduction ----

void TLxB3Tool::ReducePreview()
{
  // LxReducePreview stores the zoom and the unsaved-changes flag it needs later to undo the
  // reduction; Activate runs only when a reduction happened.
  FReduced = LxReducePreview(FSavedZoom, FUnchangedBeforeReduction);
  if (FReduced)
    Activate();
}

void TLxB3Tool::UndoReduction()
{
  // Without a reduction, or without an editor to restore it in, there is nothing to undo.
  if (!FReduced || !GraphicsEditor)
    return;
  LxUndoPreviewReduction(FSavedZoom, FUnchangedBeforeReduction);
  // Undone once only, whatever calls follow.
  FReduced = false;
}

// ---- actions ----

void TLxB3Tool::Lighten()
{
  // A second start while a preview runs would reduce the reduced copy again.
  if (FActive || !GraphicsEditor || !GraphicsEditor->View() || !GraphicsEditor->Document())
    return;
  // Emptied and painted first, so the panel does not show stale text during the computation.
  ClearExplanation();
  // The reduction comes before Attach and Prepare, so both work on the document as reduced.
  ReducePreview();
  Attach(GraphicsEditor->View());
  // On failure, the steps are undone in reverse: engines freed, changes cancelled, reduction
  // undone.
  if (!Prepare()) {
    // No memory for the engines: the image goes back to what it was.
    FreeAverages();
    Cancel();
    UndoReduction();
    ShowExplanation();
    return;
  }
  // Records the signature of the settings about to be shown, so the next UpdateControls does not
  // recompute them.
  SettingsChanged();
  ApplyAndShow();
  // Set only after the first preview is shown; Finishing and CancelChanges return early while this
  // is false.
  FActive = true;
  ShowExplanation();
}

void TLxB3Tool::Finishing()
{
  // Works only during a preview; a second Ok does nothing.
  if (!FActive)
    return;
  ClearExplanation();
  FActive = false;
  // The preview's engines are dropped before any full-size engines are built.
  FreeAverages();
  // The preview stays on screen until the result replaces it.
  const TLxHeldView Held(FReduced && GraphicsEditor ? GraphicsEditor->View() : nullptr);
  if (FReduced) {
    // Without a reduction, the preview already is the full-size result and is committed as it
    // stands. With one, the preview is dropped, the full-size image restored, and the computation
    // repeated on it with progress shown.
    Cancel();
    UndoReduction();
    TLxWaitCursor Wait;
    if (GraphicsEditor)
      Attach(GraphicsEditor->View());
    // Without source pixels, the progress maximum is computed from a size of 0 by 0.
    const int W = FSourcePixels ? FSourcePixels->FWidth : 0;
    const int H = FSourcePixels ? FSourcePixels->FHeight : 0;
    if (ProgressMeter)
      ProgressMeter->Reset(ProgressMaximum(W, H));
    FShowProgress = true;
    // SettingsChanged keeps the stored signature equal to what is now computed.
    const bool Prepared = Prepare();
    SettingsChanged();
    // Shown by the changed rectangle below: one repaint of the full-size image, not two.
    if (Prepared)
      Apply();
    FShowProgress = false;
    if (ProgressMeter)
      ProgressMeter->Reset(0);
    // The full-size engines are large; nothing reuses them after the commit.
    FreeAverages();
    if (!Prepared) {
      Cancel();
      ShowExplanation();
      return;
    }
  }
  // Only the committed path reaches this point; a failed full-size Prepare cancelled and returned
  // above.
  if (FTargetPixels)
    AddChangedRect(FTargetPixels->GetBounds(), true);
  // Finish commits the result as a single undo step.
  Finish();
  ShowExplanation();
}

int TLxB3Tool::ProgressMaximum(int Width, int Height) const
{
  return (Width + Height) * (FDiapason.Max - FDiapason.Min + 1) + 2 * Width;
}

void TLxB3Tool::CancelChanges()
{
  // Nothing to cancel outside a preview.
  if (!FActive)
    return;
  ClearExplanation();
  FActive = false;
  FreeAverages();
  // Cancel runs before UndoReduction, the same order as in Lighten's failure path.
  Cancel();
  UndoReduction();
  ShowExplanation();
}

// ---- explanation ----

void TLxB3Tool::ClearExplanation()
{
  if (!Frame)
    return;
  Frame->ExplanationTntMemo->clear();
  // The emptied panel is painted before a long computation starts.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TLxHeldView::TLxHeldView(QWidget* View)
  : FView(View && View->updatesEnabled() ? View : nullptr)
{
  if (FView)
    FView->setUpdatesEnabled(false);
}

TLxHeldView::~TLxHeldView()
{
  if (FView)
    FView->setUpdatesEnabled(true);
}

QStringList LxExplanationLines(bool Active, bool Reduced, int ActionTextId)
{
  // Outside a preview there are two lines; the second is built from three strings around the
  // action button's caption.
  if (!Active)
    return {GetLocalString(TextExplainChooseSettings),
            GetLocalString(TextExplainClickBefore) + GetLocalString(ActionTextId) + GetLocalString(TextExplainClickAfter)};
  QStringList Lines;
  // During a preview, the reduced-copy note comes first, followed by the two lines about the
  // preview and OK or Cancel.
  if (Reduced)
    Lines << GetLocalString(TextExplainReducedPreview);
  Lines << GetLocalString(TextExplainPreviewFollows) << GetLocalString(TextExplainOkOrCancel);
  return Lines;
}

void TLxB3Tool::ShowExplanation()
{
  if (!Frame)
    return;
  QPlainTextEdit* Memo = Frame->ExplanationTntMemo;
  Memo->clear();
  for (const QString& Line : LxExplanationLines(FActive, FReduced, FActionTextId))
    Memo->appendPlainText(Line);
  // appendPlainText leaves the cursor at the end; moving it to the start keeps the first line in
  // view.
  QTextCursor Cursor = Memo->textCursor();
  Cursor.movePosition(QTextCursor::Start);
  Memo->setTextCursor(Cursor);
}

// ---- framework overrides ----

void TLxB3Tool::Localize()
{
  if (!Frame)
    return;
  Frame->SettingsTntGroupBox->setTitle(GetLocalString(TextSettings));
  Frame->DefaultTBXButton->setText(GetLocalString(TextDefaultSettings));
  Frame->CancelTBXButton->setText(GetLocalString(TextCancel));
  Frame->FinishingTBXButton->setText(GetLocalString(TextFinishingOk));
  // Rebuilds the panel's text in the new language.
  ShowExplanation();
}

void TLxB3Tool::UpdateControls()
{
  // Checked when this tool is the editor's active tool; Enabled when the editor allows the tool.
  // The settings are usable only when both hold.
  const bool Checked = IsActiveTool();
  const bool Enabled = GraphicsEditor && GraphicsEditor->CanUseTool(this);
  if (Button) {
    Button->setChecked(Checked);
    Button->setEnabled(Enabled);
  }
  const bool Usable = Enabled && Checked;
  TLxGraphicsDocument* Document = GraphicsEditor ? GraphicsEditor->Document() : nullptr;
  if (Frame) {
    // SetControlsEnabled also reaches the explanation memo and its inner widgets, so they are
    // enabled again right after.
    Frame->SetControlsEnabled(Usable);
    // The explanation stays readable whatever the state: read only, never greyed.
    for (QWidget* Part : Frame->ExplanationTntMemo->findChildren<QWidget*>())
      Part->setEnabled(true);
    Frame->ExplanationTntMemo->setEnabled(true);
    // Each label shows its name and live value, for example "Minimum: 2  Maximum: 6".
    Frame->LightenToLabel->setText(GetLocalString(FLabelTextId) + QStringLiteral(": ") +
                                   QString::number(FLightenTo));
    const TLxToolParameter& Levels = Parameter(B3Diapason);
    Frame->DiapasonLabel->setText(GetLocalString(Levels.TextId) + QStringLiteral(": ") + QString::number(FDiapason.Min) +
                                  QStringLiteral("  ") + GetLocalString(Levels.TextId2) + QStringLiteral(": ") +
                                  QString::number(FDiapason.Max));
    Frame->VolumeTBXLabel->setText(GetLocalString(Parameter(B3Volume).TextId) + QStringLiteral(": ") +
                                   QString::number(FVolume));
    // Lighten is offered only while no preview runs; Ok and Cancel additionally need the document
    // to be in editing.
    Frame->LightenTBXButton->setEnabled(Usable && !FActive);
    const bool Editing = Usable && FActive && Document && Document->FEditing;
    Frame->FinishingTBXButton->setEnabled(Editing);
    Frame->CancelTBXButton->setEnabled(Editing);
    // The memo is hidden when no document is open, even if the explanation option is on.
    Frame->ExplanationTntMemo->setVisible(FExplanation && Document != nullptr);
  }
  // During a preview, a changed signature recomputes the preview and repaints it here.
  if (FActive && SettingsChanged())
    ApplyAndShow();
}

void TLxB3Tool::DocumentClosing(TLxGraphicsDocument* Document)
{
  // The base class runs first; the preview is dropped only if one is running.
  TLxGraphicsTool::DocumentClosing(Document);
  if (!FActive)
    return;
  FActive = false;
  FreeAverages();
  // The reduction is undone only when the closing document is the editor's current one.
  Cancel();
  // The close may still be refused, or ask to save: the document must be its full-size self
  // again, not the reduced preview copy.
  if (GraphicsEditor && Document == GraphicsEditor->Document())
    UndoReduction();
  ShowExplanation();
}

void TLxB3Tool::DocumentSaving(TLxGraphicsDocument* Document)
{
  TLxGraphicsTool::DocumentSaving(Document);
  // Only the document being previewed is finished; saving another document leaves the preview as
  // it is.
  if (FActive && Document && Document == FDocument)
    Finishing();
}

void TLxB3Tool::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  // Each key starts with the tool's FDemoName, so the two tools' items do not clash.
  const QString K = FDemoName;
  // Without a frame, controls are registered as null.
  const auto Register = [&](TLxB3Parameter Index, QObject* Control) {
    LxRegisterDemoParameter(D, K, Parameters(), Index, *this, Control);
  };
  D->RegisterComponent(K, Button);
  Register(B3LightenTo, Frame ? Frame->LightenToTrackBar : nullptr);
  Register(B3Volume, Frame ? Frame->VolumeTntTrackBar : nullptr);
  Register(B3Explanation, Frame ? Frame->ExplanationTntCheckBox : nullptr);
  QObject* Default = Frame ? Frame->DefaultTBXButton : nullptr;
  QObject* LightenButton = Frame ? Frame->LightenTBXButton : nullptr;
  QObject* CancelButton = Frame ? Frame->CancelTBXButton : nullptr;
  QObject* FinishingButton = Frame ? Frame->FinishingTBXButton : nullptr;
  // These names match the keys the frame's handlers record, so a recorded click replays as the
  // same command.
  D->RegisterComponentAndCommand(K + QStringLiteral("Default"), Default, [this] { SetDefaults(); });
  D->RegisterComponentAndCommand(K + QStringLiteral("Lighten"), LightenButton, [this] { Lighten(); });
  D->RegisterComponentAndCommand(K + QStringLiteral("Cancel"), CancelButton, [this] { CancelChanges(); });
  D->RegisterComponentAndCommand(K + QStringLiteral("Finishing"), FinishingButton, [this] { Finishing(); });
  Register(B3Diapason, Frame ? Frame->DiapasonRangeSlider : nullptr);
}

namespace {

// Screen centre of a track bar's handle if it stood at Value.
QPoint TrackBarPoint(QSlider* Slider, int Value)
{
  // Mirrors the slider's own state in a style option, so the style computes the handle rectangle
  // the slider would paint.
  QStyleOptionSlider Option;
  Option.initFrom(Slider);
  Option.subControls = QStyle::SC_None;
  Option.activeSubControls = QStyle::SC_None;
  Option.orientation = Slider->orientation();
  Option.minimum = Slider->minimum();
  Option.maximum = Slider->maximum();
  Option.tickPosition = Slider->tickPosition();
  Option.tickInterval = Slider->tickInterval();
  // As the track bar paints itself.
  Option.upsideDown = Slider->orientation() == Qt::Horizontal
                          ? Slider->invertedAppearance() != (Option.direction == Qt::RightToLeft)
                          : !Slider->invertedAppearance();
  // A value outside the range is placed at the nearer end.
  Option.sliderPosition = std::clamp(Value, Slider->minimum(), Slider->maximum());
  Option.sliderValue = Option.sliderPosition;
  Option.singleStep = Slider->singleStep();
  Option.pageStep = Slider->pageStep();
  // Rectangle in slider coordinates; its centre is mapped to screen coordinates.
  const QRect Handle = Slider->style()->subControlRect(QStyle::CC_Slider, &Option, QStyle::SC_SliderHandle, Slider);
  return Slider->mapToGlobal(Handle.center());
}

// Screen centre of a range slider's thumb, moved along the ruler to Value.
QPoint RangeThumbPoint(TmkRangeSlider* Slider, int Index, int Value)
{
  // Instead of moving the thumb, its current rectangle is shifted by the pixel distance between
  // the two positions. Example: thumb at 2, Value 5: the shift is PositionToPixel(5) minus
  // PositionToPixel(2).
  const int Current = Index == 0 ? Slider->MinPosition() : Slider->MaxPosition();
  Value = std::clamp(Value, Slider->Min(), Slider->Max());
  const int Shift = Slider->PositionToPixel(Value) - Slider->PositionToPixel(Current);
  QPoint Centre = Slider->ThumbRect(Index).center();
  if (Slider->Orientation() == rsHorizontal)
    Centre.rx() += Shift;
  else
    Centre.ry() += Shift;
  return Slider->mapToGlobal(Centre);
}

}  // namespace

bool TLxB3Tool::DemoTargetPoint(int Index, const TLxDemoScriptParams& Params, QPoint& Point)
{
  // A hidden or missing frame has no points to point at, so the script gets false.
  if (!Frame || !Frame->isVisible())
    return false;
  // Argument 1 is optional; without a number, the control's current value is used.
  const bool HasValue = Params.IsNumber(1);
  if (Index == B3DemoLightenToValue) {
    QSlider* T = Frame->LightenToTrackBar;
    Point = TrackBarPoint(T, HasValue ? Params.AsInteger(1) : T->value());
    return true;
  }
  // Any index other than B3DemoLightenToValue is treated as a range thumb.
  TmkRangeSlider* S = Frame->DiapasonRangeSlider;
  // Any index other than B3DemoDiapasonMin selects the upper thumb.
  const int Thumb = Index == B3DemoDiapasonMin ? 0 : 1;
  const int Current = Thumb == 0 ? S->MinPosition() : S->MaxPosition();
  Point = RangeThumbPoint(S, Thumb, HasValue ? Params.AsInteger(1) : Current);
  return true;
}
