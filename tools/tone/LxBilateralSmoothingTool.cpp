/*
 * Builds the noise-reduction panel and drives the bilateral filter over the active view's
 * document. The frame's handlers pass clicks, track bar moves and method choices to the
 * process-wide tool through the global pointer, and record each one as a demo setting while
 * recording. The tool keeps the method and sigma in fields that its setters mirror into the
 * controls, raising FSetting so the track bar handler neither stores nor records. Start attaches
 * to the document, sizes the engine, picks the sigma and filters the source pixels into the target
 * pixels. Ok calls Finish, while CancelChanges and a closing document call Cancel, and each then
 * releases the engine's grids.
 */
#include "tools/tone/LxBilateralSmoothingTool.h"

#include "foundation/LxImageList.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxParameterControls.h"
#include "foundation/LxTextIds.h"
#include "foundation/Progress.h"
#include "demo/LxDemonstration.h"
#include "demo/LxDemoParameters.h"
#include "imaging/LxGraphicsDocument.h"
#include "kernels/LxLTBitmap.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The tool's constructor sets this, and its destructor clears it only while it still points at
// that tool. The frame's handlers read it on each event and do nothing while it is null.
TLxBilateralSmoothingTool* BilateralSmoothingTool = nullptr;

namespace {

// The frame's own picture 0 (Start): a jagged line that runs out smooth.
QImage StartPicture()
{
  // 24 by 24, the size of TBXImageList1's pictures and of the action buttons' icons; transparent,
  // so only the two strokes show.
  QImage Image(24, 24, QImage::Format_ARGB32);
  Image.fill(Qt::transparent);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(QPen(QColor(40, 90, 170), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QPointF Jagged[] = {QPointF(2, 12), QPointF(4, 7), QPointF(6, 16), QPointF(8, 8), QPointF(10, 15),
                            QPointF(12, 12)};
  P.drawPolyline(Jagged, 6);
  QPainterPath Smooth(QPointF(12, 12));
  Smooth.cubicTo(QPointF(15, 9), QPointF(18, 15), QPointF(22, 12));
  P.setPen(QPen(QColor(30, 140, 60), 2.5, Qt::SolidLine, Qt::RoundCap));
  P.drawPath(Smooth);
  return Image;
}

// One flat button with its text beside the icon; the caller sets the icon and adds the button to a
// layout.
QToolButton* ActionButton(const QString& Name, const QString& Caption, QWidget* Parent)
{
  auto* B = new QToolButton(Parent);
  B->setObjectName(Name);
  B->setText(Caption);
  B->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  B->setIconSize(QSize(24, 24));
  B->setAutoRaise(true);
  return B;
}

// Prefixed to every demo name: the tool key plus "Start" gives "BilateralSmoothingStart", and plus
// the sigma parameter's name gives "BilateralSmoothingNoiseSigma".
const QString DemoKey = QStringLiteral("BilateralSmoothing");

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLxBilateralSmoothingFrame
// ---------------------------------------------------------------------------------------------

TLxBilateralSmoothingFrame::TLxBilateralSmoothingFrame(QWidget* Parent)
  : TLxTableFrame(Parent)
{
  setObjectName(QStringLiteral("BilateralSmoothingFrame"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(2, 4, 2, 4);

  AddTitle(Layout, QStringLiteral("Noise Reduction"));
  QFont Underlined = TitleLabel->font();
  Underlined.setUnderline(true);
  TitleLabel->setFont(Underlined);

  NoiseReductionMethodTntRadioGroup = new QGroupBox(QStringLiteral("Noise Reduction Method"), this);
  NoiseReductionMethodTntRadioGroup->setObjectName(QStringLiteral("NoiseReductionMethodTntRadioGroup"));
  auto* Methods = new QVBoxLayout(NoiseReductionMethodTntRadioGroup);
  Methods->setContentsMargins(6, 4, 6, 4);
  Methods->setSpacing(2);
  // Each radio button's id is its method index, so checkedId is the method itself, and the
  // Captions must stay in TLxNoiseMethod order.
  NoiseReductionMethodButtons = new QButtonGroup(this);
  const char* const Captions[NoiseMethodCount] = {"Weak", "Normal (Recommended)", "Strong", "Manual"};
  for (int I = 0; I < NoiseMethodCount; ++I) {
    auto* Item = new QRadioButton(QString::fromLatin1(Captions[I]), NoiseReductionMethodTntRadioGroup);
    Item->setObjectName(QStringLiteral("NoiseReductionMethodItem%1").arg(I));
    NoiseReductionMethodItems[I] = Item;
    NoiseReductionMethodButtons->addButton(Item, I);
    Methods->addWidget(Item);
  }
  // Matches FMethod's initial value; the tool's constructor checks it again through SetMethod.
  NoiseReductionMethodItems[NoiseMethodNormal]->setChecked(true);
  Layout->addWidget(NoiseReductionMethodTntRadioGroup);

  NoiseSigmaLabel = new QLabel(QStringLiteral("Noise Sigma:"), this);
  NoiseSigmaLabel->setObjectName(QStringLiteral("NoiseSigmaLabel"));
  Layout->addWidget(NoiseSigmaLabel);
  NoiseSigmaTrackBar = new QSlider(Qt::Horizontal, this);
  NoiseSigmaTrackBar->setObjectName(QStringLiteral("NoiseSigmaTrackBar"));
  NoiseSigmaTrackBar->setTickPosition(QSlider::TicksBelow);
  Layout->addWidget(NoiseSigmaTrackBar);

  TBXImageList1 = new TLxImageList(24, 24, this);
  TBXImageList1->Add(StartPicture());

  auto* Actions = AddActionsGroup(Layout);
  StartTBXButton = ActionButton(QStringLiteral("StartTBXButton"), QStringLiteral("Start"), ActionsTntGroupBox);
  StartTBXButton->setIcon(TBXImageList1->Icon(0));
  OKTBXButton = ActionButton(QStringLiteral("OKTBXButton"), QStringLiteral("Ok"), ActionsTntGroupBox);
  OKTBXButton->setIcon(LxSharedIcon(LxImageOk));
  CancelTBXButton = ActionButton(QStringLiteral("CancelTBXButton"), QStringLiteral("Cancel"), ActionsTntGroupBox);
  CancelTBXButton->setIcon(LxSharedIcon(LxImageCancel));
  Actions->addWidget(StartTBXButton);
  Actions->addWidget(OKTBXButton);
  Actions->addWidget(CancelTBXButton);
  Actions->addStretch(1);
  ExplanationLabel = new QLabel(this);
  ExplanationLabel->setObjectName(QStringLiteral("ExplanationLabel"));
  ExplanationLabel->setWordWrap(true);
  // With the horizontal size hint ignored, a long explanation wraps to the frame's width instead
  // of widening the frame; UpdateControls decides when it shows.
  ExplanationLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  ExplanationLabel->hide();
  Layout->addWidget(ExplanationLabel);
  Layout->addStretch(1);

  connect(StartTBXButton, &QToolButton::clicked, this, [this] { StartTBXButtonClick(); });
  connect(OKTBXButton, &QToolButton::clicked, this, [this] { OKTBXButtonClick(); });
  connect(CancelTBXButton, &QToolButton::clicked, this, [this] { CancelTBXButtonClick(); });
  // valueChanged also fires when SetNoiseSigma moves the slider; the handler tells the two apart
  // by FSetting.
  connect(NoiseSigmaTrackBar, &QSlider::valueChanged, this, [this] { NoiseSigmaTrackBarChange(); });
  // Clicks only: a setter checking an item is not a choice of the user.
  connect(NoiseReductionMethodButtons, &QButtonGroup::idClicked, this,
          [this] { NoiseReductionMethodTntRadioGroupClick(); });
}

int TLxBilateralSmoothingFrame::MethodItemIndex() const
{
  // Qt's checkedId gives -1 while no button is checked.
  return NoiseReductionMethodButtons->checkedId();
}

void TLxBilateralSmoothingFrame::StartTBXButtonClick()
{
  // The global is read again on each click, so a click that arrives after the tool is gone does
  // nothing.
  TLxBilateralSmoothingTool* Tool = BilateralSmoothingTool;
  if (!Tool)
    return;
  Tool->Start();
  // The setting is recorded after the action, so a Start that filtered nothing is recorded too.
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(Tool->FDemoName + QStringLiteral("Start"));
}

void TLxBilateralSmoothingFrame::OKTBXButtonClick()
{
  TLxBilateralSmoothingTool* Tool = BilateralSmoothingTool;
  if (!Tool)
    return;
  Tool->Ok();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(Tool->FDemoName + QStringLiteral("OK"));
}

void TLxBilateralSmoothingFrame::CancelTBXButtonClick()
{
  TLxBilateralSmoothingTool* Tool = BilateralSmoothingTool;
  if (!Tool)
    return;
  Tool->CancelChanges();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(Tool->FDemoName + QStringLiteral("Cancel"));
}

void TLxBilateralSmoothingFrame::NoiseSigmaTrackBarChange()
{
  TLxBilateralSmoothingTool* Tool = BilateralSmoothingTool;
  // The setter stores the value itself (which may lie outside the track bar's range).
  if (!Tool || Tool->FSetting)
    return;
  // The value is stored directly rather than through SetNoiseSigma, so the slider is not moved a
  // second time; the slider's range of 0 to 30 bounds it.
  Tool->FNoiseSigma = NoiseSigmaTrackBar->value();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(Tool->DemoName(DenoiseSigma), Tool->FNoiseSigma);
}

void TLxBilateralSmoothingFrame::NoiseReductionMethodTntRadioGroupClick()
{
  TLxBilateralSmoothingTool* Tool = BilateralSmoothingTool;
  const int Index = MethodItemIndex();
  // Index is negative only while no item is checked.
  if (!Tool || Index < 0)
    return;
  // SetMethod checks the clicked item again, but setChecked emits no idClicked, so this handler is
  // not reentered.
  Tool->SetMethod(Index);
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(Tool->DemoName(DenoiseMethod), Index);
}

// ---------------------------------------------------------------------------------------------
// TLxBilateralSmoothingTool
// ---------------------------------------------------------------------------------------------

TLxBilateralSmoothingTool::TLxBilateralSmoothingTool(QObject* Owner)
  : TLxTableTool(Owner)
{
  setObjectName(QStringLiteral("BilateralSmoothingTool"));
  BilateralSmoothingTool = this;
  // Frame may be null, which is why every control setup below is guarded and every later use
  // checks it.
  Frame = CreateButtonAndFrame<TLxBilateralSmoothingFrame>(QStringLiteral("Noise Reduction"), -1, 272);
  FDemoName = DemoKey;
  if (Frame) {
    // Takes the range 0 to 30 from the parameter table; both single and page steps move the sigma
    // by 1.
    LxSetupControl(Frame->NoiseSigmaTrackBar, LxBilateralSmoothingParameters[DenoiseSigma]);
    Frame->NoiseSigmaTrackBar->setTickInterval(5);
    Frame->NoiseSigmaTrackBar->setSingleStep(1);
    Frame->NoiseSigmaTrackBar->setPageStep(1);
  }
  FExclusive = true;
  FPluginAvailable = true;
  FBusy = false;
  // The defaults go through the setters so the controls agree: Normal checks item 1, and sigma 3
  // moves the slider with FSetting raised, so nothing is recorded.
  SetParameterValue(DenoiseMethod, LxBilateralSmoothingParameters[DenoiseMethod].Default);
  SetParameterValue(DenoiseSigma, LxBilateralSmoothingParameters[DenoiseSigma].Default);
  FSmoothing = std::make_unique<TBilateralSmoothing>();
}

TLxBilateralSmoothingTool::~TLxBilateralSmoothingTool()
{
  // Qt stacks override cursors, so a busy cursor still shown must be taken back before the tool
  // goes.
  ShowBusyCursor(false);
  if (BilateralSmoothingTool == this)
    BilateralSmoothingTool = nullptr;
}

bool TLxBilateralSmoothingTool::IsActiveTool() const
{
  return GraphicsEditor && GraphicsEditor->ActiveTool() == this;
}

bool TLxBilateralSmoothingTool::Editing() const
{
  // Another tool's edit on the same document does not count as this one's.
  return FDocument && FDocument->FEditing && FDocument->FEditingTool == this;
}

void TLxBilateralSmoothingTool::SetSmoothing(std::unique_ptr<TBilateralSmoothing> Smoothing)
{
  // A null engine is ignored, and the engine that Start sized stays in place while a pass or an
  // edit is running.
  if (Smoothing && !FBusy && !Editing())
    FSmoothing = std::move(Smoothing);
}

void TLxBilateralSmoothingTool::ReleaseGrids()
{
  // Size 0 by 0 hands the grids' memory back; the next Start sizes them again.
  if (FSmoothing)
    FSmoothing->SetSize(0, 0);
}

void TLxBilateralSmoothingTool::ShowBusyCursor(bool Busy)
{
  // The guard keeps exactly one setOverrideCursor for each restoreOverrideCursor.
  if (Busy == FBusyCursor)
    return;
  FBusyCursor = Busy;
  if (Busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// ---- parameters ----

QString TLxBilateralSmoothingTool::DemoName(TLxBilateralSmoothingParameter Index) const
{
  // For example, "BilateralSmoothing" + "NoiseSigma" gives "BilateralSmoothingNoiseSigma".
  return FDemoName + QString::fromLatin1(LxBilateralSmoothingParameters[Index].Name);
}

TLxParameterValue TLxBilateralSmoothingTool::ParameterValue(int Index) const
{
  switch (Index) {
    case DenoiseMethod:
      return {FMethod};
    case DenoiseSigma:
      return {FNoiseSigma};
  }
  // An index outside the table gives a default-constructed value.
  return {};
}

void TLxBilateralSmoothingTool::SetParameterValue(int Index, const TLxParameterValue& Value)
{
  switch (Index) {
    case DenoiseMethod:
      // Both go through the setters, so the clamping there also holds for values from settings or
      // scripts.
      SetMethod(Value.Value);
      break;
    case DenoiseSigma:
      SetNoiseSigma(Value.Value);
      break;
  }
}

void TLxBilateralSmoothingTool::SetNoiseSigma(int Value)
{
  // Only the top is bounded, so 45 becomes 30 while -2 stays -2. The slider then shows its own
  // minimum, and the field keeps -2.
  Value = std::min(Value, LxBilateralSmoothingParameters[DenoiseSigma].Max);
  FNoiseSigma = Value;
  if (Frame) {
    // A counter rather than a flag, so the handler stays muted for as long as any setter is moving
    // a control.
    ++FSetting;
    Frame->NoiseSigmaTrackBar->setValue(Value);
    --FSetting;
  }
}

void TLxBilateralSmoothingTool::SetMethod(int Value)
{
  const TLxToolParameter& Method = LxBilateralSmoothingParameters[DenoiseMethod];
  // For example, 7 becomes 3 (Manual) and -1 becomes 0 (Weak), so the item index below is always
  // in range.
  FMethod = std::clamp(Value, Method.Min, Method.Max);
  // The new method makes the last Start's no-noise explanation stale.
  FNoNoiseFound = false;
  if (Frame)
    Frame->NoiseReductionMethodItems[FMethod]->setChecked(true);
}

// ---- actions ----

bool TLxBilateralSmoothingTool::Start()
{
  TLxGraphicsView* View = GraphicsEditor ? GraphicsEditor->View() : nullptr;
  if (FBusy || !FSmoothing || !View || !View->Document())
    return false;
  // Set before UpdateControls, so the frame is disabled and the wait cursor shows. It also turns
  // away Start, Ok and CancelChanges reached through the processEvents below.
  FBusy = true;
  UpdateControls();
  // Held as a QPointer, so if the playback is destroyed during the pass, Resume is skipped instead
  // of called on a freed object.
  QPointer<TLxDemoPlayback> Playback = FPlayback;
  if (Playback)
    Playback->Pause();
  bool Done = false;
  // Start again before Ok or Cancel: the working copy is still the unfiltered image, and the
  // filter starts from it again.
  bool Sampled = Editing();
  bool Attached = false;
  if (!Sampled) {
    Attach(View);
    Attached = true;
    // The engine is sized for the image first: an image too large for its grids is refused
    // here. The filter itself runs straight from the working copy's pixels and leaves the
    // grids' pages untaken.
    const TLxPixels* Source = FSourcePixels;
    // Attach must leave both source and target pixels; a false SetSize means the grids could not
    // be had for this size.
    Sampled = Source && FTargetPixels && FSmoothing->SetSize(Source->FWidth, Source->FHeight);
  }
  bool Refused = !Sampled;
  FNoNoiseFound = false;
  if (Sampled) {
    if (FMethod != NoiseMethodManual) {
      // Strong (2) with an estimate of 4.6 gives nearbyint(13.8) = 14, and an estimate of 12 gives
      // 36, which is capped at 30. Weak with 2.5 gives 2, since halves round to even. Weak with
      // 0.4 gives 0.
      SetNoiseSigma(LxNoiseSigmaForMethod(FMethod, FSmoothing->GetNoiseSigma(*FSourcePixels), FNoiseSigma));
      // A clean photograph: the filter would copy it unchanged, which the user must be told.
      FNoNoiseFound = FNoiseSigma == 0;
    }
    // Repaints the sigma label with the value just chosen.
    UpdateControls();
    // The disabled frame and the sigma are painted before the long pass.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The document may have gone meanwhile.
    if (Editing()) {
      // The meter is attached only for this pass and detached afterwards, so the engine keeps no
      // pointer to it.
      FSmoothing->SetProgress(ProgressMeter);
      Done = FSmoothing->SmoothPixels(*FSourcePixels, *FTargetPixels, static_cast<double>(FNoiseSigma));
      FSmoothing->SetProgress(nullptr);
      // Its few rows of working memory refused: nothing was written.
      Refused = !Done;
    }
  }
  // Only an edit that this call began is dropped. A repeated Start that is refused leaves the
  // earlier edit open for Ok or Cancel. If the document went during processEvents, Refused stays
  // false and nothing is reported.
  if (Refused && Attached) {
    // The memory was refused: nothing has changed, and the user is told why.
    Cancel();
    ReleaseGrids();
  }
  // Cleared before the repaint and UpdateControls, so the controls come back enabled.
  FBusy = false;
  if (Done)
    AddChangedRect(FTargetPixels->GetBounds(), true);
  if (Playback)
    Playback->Resume();
  if (ProgressMeter)
    ProgressMeter->Reset(0);
  UpdateControls();
  // Shown last, with the controls already restored; skipped when there is no Application.
  if (Refused && Application)
    Application->MessageBox(GetLocalString(TextNoiseNoMemory), MB_OK | MB_ICONSTOP);
  return Done;
}

void TLxBilateralSmoothingTool::Ok()
{
  if (FBusy || !Editing())
    return;
  // Marks the document as changed before Finish ends the edit.
  FDocument->FUnchanged = false;
  FNoNoiseFound = false;
  Finish();
  ReleaseGrids();
}

void TLxBilateralSmoothingTool::CancelChanges()
{
  // Cancel is called even when no edit is open.
  if (FBusy)
    return;
  FNoNoiseFound = false;
  Cancel();
  ReleaseGrids();
}

// ---- framework overrides ----

void TLxBilateralSmoothingTool::Localize()
{
  // The English title serves when the text has no translation.
  const QString Title = GetLocalString(TextNoiseReduction, QStringLiteral("Noise Reduction"));
  if (Button)
    Button->setText(Title);
  LocalizeFrame(Title);
  if (!Frame)
    return;
  Frame->NoiseReductionMethodTntRadioGroup->setTitle(GetLocalString(TextNoiseReductionMethod));
  // Same order as the radio buttons, the methods' order.
  const TLxTextId Items[NoiseMethodCount] = {TextNoiseWeak, TextNoiseNormal, TextNoiseStrong, TextNoiseManual};
  for (int I = 0; I < NoiseMethodCount; ++I)
    Frame->NoiseReductionMethodItems[I]->setText(GetLocalString(Items[I]));
  Frame->NoiseSigmaLabel->setText(GetLocalString(TextNoiseSigma));
  Frame->StartTBXButton->setText(GetLocalString(TextStart));
  Frame->OKTBXButton->setText(GetLocalString(TextOk));
  Frame->CancelTBXButton->setText(GetLocalString(TextCancel));
  // Only the text is set here; UpdateControls shows the label only after a Start that found no
  // noise, while its edit is open.
  Frame->ExplanationLabel->setText(GetLocalString(TextNoiseNoneFound));
}

void TLxBilateralSmoothingTool::UpdateControls()
{
  const bool Checked = IsActiveTool();
  const bool Enabled = GraphicsEditor && GraphicsEditor->CanUseTool(this);
  if (Button) {
    Button->setChecked(Checked);
    Button->setEnabled(Enabled);
  }
  // The panel is usable only while this tool is the active one, the editor allows it, and no pass
  // is running.
  const bool Usable = Enabled && Checked && !FBusy;
  ShowBusyCursor(FBusy);
  if (!Frame)
    return;
  Frame->SetControlsEnabled(Usable);
  Frame->NoiseReductionMethodTntRadioGroup->setEnabled(Usable);
  Frame->ActionsTntGroupBox->setEnabled(Usable);
  Frame->StartTBXButton->setEnabled(Usable);
  // Under the automatic methods, the track bar only shows Start's choice, so it is enabled for
  // Manual alone.
  const bool Manual = Usable && FMethod == NoiseMethodManual;
  Frame->NoiseSigmaLabel->setEnabled(Manual);
  Frame->NoiseSigmaTrackBar->setEnabled(Manual);
  // Ok and Cancel need this tool's own open edit.
  const bool Pending = Usable && Editing();
  Frame->OKTBXButton->setEnabled(Pending);
  Frame->CancelTBXButton->setEnabled(Pending);
  // Shows the field rather than the slider, so a sigma of -2 reads -2 while the slider sits at 0.
  Frame->NoiseSigmaLabel->setText(GetLocalString(TextNoiseSigma) + QStringLiteral(": ") +
                                  QString::number(FNoiseSigma));
  Frame->ExplanationLabel->setVisible(FNoNoiseFound && Editing());
}

void TLxBilateralSmoothingTool::DocumentClosing(TLxGraphicsDocument* Document)
{
  // The base runs first. Only this tool's open edit on the closing document is then dropped.
  TLxGraphicsTool::DocumentClosing(Document);
  if (Document && Document == FDocument && Editing()) {
    FNoNoiseFound = false;
    Cancel();
    ReleaseGrids();
  }
}

void TLxBilateralSmoothingTool::DocumentSaving(TLxGraphicsDocument* Document)
{
  TLxGraphicsTool::DocumentSaving(Document);
  // Ok does nothing while a pass is running, so a save at that moment does not commit.
  if (Document && Document == FDocument && Editing())
    Ok();
}

void TLxBilateralSmoothingTool::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  // Without a demonstration module there is nothing to register.
  if (!D)
    return;
  const QString K = FDemoName;
  D->RegisterComponent(K, Button);
  // The sigma is registered with the track bar and the method with the group box; either control
  // is null when there is no Frame.
  LxRegisterDemoParameter(D, K, LxBilateralSmoothingParameters, DenoiseSigma, *this,
                          Frame ? Frame->NoiseSigmaTrackBar : nullptr);
  LxRegisterDemoParameter(D, K, LxBilateralSmoothingParameters, DenoiseMethod, *this,
                          Frame ? Frame->NoiseReductionMethodTntRadioGroup : nullptr);
  // Registered under the same names the frame handlers record. The commands call the tool
  // directly, so playing them back records nothing again.
  D->RegisterComponentAndCommand(K + QStringLiteral("Start"), Frame ? Frame->StartTBXButton : nullptr,
                                 [this] { Start(); });
  D->RegisterComponentAndCommand(K + QStringLiteral("OK"), Frame ? Frame->OKTBXButton : nullptr, [this] { Ok(); });
  D->RegisterComponentAndCommand(K + QStringLiteral("Cancel"), Frame ? Frame->CancelTBXButton : nullptr,
                                 [this] { CancelChanges(); });
}

