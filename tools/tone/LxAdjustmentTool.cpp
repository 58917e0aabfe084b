/*
 * Builds the colour adjustment panel and runs the adjustment on the active document. The frame's
 * type buttons, strength sliders and check boxes only store values in the tool and record them for
 * demonstrations; the tool's setters move the same controls with FSetting raised, so nothing set
 * by code is recorded a second time. Start reduces the preview when LxReducePreview chooses to,
 * attaches to the view and computes into the target pixels; while FActive is set, UpdateControls
 * recomputes whenever Signature() changes. Finishing recomputes at full size if the preview was
 * reduced and commits the result, while CancelChanges drops the preview; both undo the reduction.
 * The histogram counts the target pixels during a preview and the document's image otherwise.
 */
#include "tools/tone/LxAdjustmentTool.h"

#include "foundation/LxImageList.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "foundation/Progress.h"
#include "demo/LxDemoLanguage.h"
#include "demo/LxDemonstration.h"
#include "demo/LxDemoParameters.h"
#include "imaging/LxGraphicsDocument.h"
#include "kernels/LxLTBitmap.h"
#include "imaging/LxReducedPreview.h"
#include "tools/tone/LxB3Tool.h"
#include "tools/tone/LxHistogramView.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Set by the tool's constructor; the destructor clears it only while it still points at that tool.
TLxAdjustmentTool* AdjustmentTool = nullptr;

namespace {

// The types' names (for demonstrations) and texts are those of their halvora-cli options.
QString TypeName(int Type)
{
  // Type must lie in 0..kLxAdjustmentTypeCount-1; there is no range check.
  return QString::fromLatin1(LxAdjustmentOptions[Type].Name);
}

QString TypeText(int Type)
{
  // The localized counterpart of TypeName, looked up through the option's TextId.
  return GetLocalString(LxAdjustmentOptions[Type].TextId);
}

// The frame's pictures: one per TLxAdjustmentType (a sun, a half-dark disc, a curve, a colour
// wheel), then the Start button's (a wand of colour strips).
constexpr int StartPicture = kLxAdjustmentTypeCount;

// Draws a 24 by 24 picture on a transparent background; indexes 0 to 3 pick a type's drawing, and
// any other index, StartPicture included, takes the default branch.
QImage FramePicture(int Index)
{
  QImage Image(24, 24, QImage::Format_ARGB32);
  Image.fill(Qt::transparent);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  switch (Index) {
    case 0: {
      P.setPen(QPen(QColor(220, 150, 20), 2));
      for (int I = 0; I < 8; ++I) {
        // Eight rays 45 degrees apart from radius 7 to 10.5 around (12,12); for I = 2 the angle is
        // 90 degrees, giving a line from (12,19) to (12,22.5).
        const double A = I * M_PI / 4;
        P.drawLine(QPointF(12 + 7 * std::cos(A), 12 + 7 * std::sin(A)),
                   QPointF(12 + 10.5 * std::cos(A), 12 + 10.5 * std::sin(A)));
      }
      P.setPen(Qt::NoPen);
      P.setBrush(QColor(250, 200, 40));
      P.drawEllipse(QRectF(6.5, 6.5, 11, 11));
      break;
    }
    case 1:
      P.setPen(QPen(QColor(30, 30, 30), 1.5));
      P.setBrush(Qt::white);
      P.drawEllipse(QRectF(2.5, 2.5, 19, 19));
      P.setBrush(QColor(30, 30, 30));
      // Qt measures pie angles in sixteenths of a degree, counter-clockwise from three o'clock:
      // starting at 90 degrees (the top) and spanning 180 darkens the left half of the disc.
      P.drawPie(QRectF(2.5, 2.5, 19, 19), 90 * 16, 180 * 16);
      break;
    case 2: {
      P.setPen(QPen(QColor(120, 120, 120), 1));
      P.drawRect(QRectF(2.5, 2.5, 19, 19));
      QPainterPath Curve(QPointF(3, 21));
      Curve.cubicTo(QPointF(5, 8), QPointF(12, 4), QPointF(21, 3));
      P.setPen(QPen(QColor(30, 60, 160), 2));
      P.drawPath(Curve);
      break;
    }
    case 3: {
      const QColor Colours[6] = {Qt::red, Qt::yellow, Qt::green, Qt::cyan, Qt::blue, Qt::magenta};
      P.setPen(Qt::NoPen);
      for (int I = 0; I < 6; ++I) {
        P.setBrush(Colours[I]);
        P.drawPie(QRectF(2, 2, 20, 20), I * 60 * 16, 60 * 16);
      }
      break;
    }
    default: {
      P.setPen(Qt::NoPen);
      const QColor Strips[3] = {QColor(210, 40, 40), QColor(40, 170, 40), QColor(50, 70, 210)};
      for (int I = 0; I < 3; ++I) {
        P.setBrush(Strips[I]);
        P.drawRoundedRect(QRectF(3, 4 + 6 * I, 18, 4), 1.5, 1.5);
      }
      P.setBrush(Qt::white);
      P.setPen(QPen(QColor(40, 40, 40), 1));
      for (int I = 0; I < 3; ++I)
        P.drawEllipse(QPointF(8 + 4 * I, 6 + 6 * I), 2.2, 2.2);
      break;
    }
  }
  return Image;
}

// The range comes from the parameter's Min and Max; ticks and the page step are 5 apart, and the
// object name is the parameter's name plus "TrackBar", for example "RedTrackBar".
QSlider* StrengthTrackBar(const TLxToolParameter& Parameter, QWidget* Parent)
{
  auto* T = new QSlider(Qt::Horizontal, Parent);
  T->setTickPosition(QSlider::TicksBelow);
  T->setRange(Parameter.Min, Parameter.Max);
  T->setTickInterval(5);
  T->setPageStep(5);
  T->setObjectName(QString::fromLatin1(Parameter.Name) + QStringLiteral("TrackBar"));
  return T;
}

QString Signed(int Value)
{
  // Only positive values get a "+": 5 gives "+5", 0 gives "0" and -3 gives "-3".
  return Value > 0 ? QStringLiteral("+%1").arg(Value) : QString::number(Value);
}

// Screen centre of a track bar's handle if it stood at Value.
QPoint TrackBarPoint(QSlider* Slider, int Value)
{
  // Fills the style option as the slider would for itself, but with the position set to Value, so
  // the style reports where the handle would be without the slider being moved.
  QStyleOptionSlider Option;
  Option.initFrom(Slider);
  Option.subControls = QStyle::SC_None;
  Option.activeSubControls = QStyle::SC_None;
  Option.orientation = Slider->orientation();
  Option.minimum = Slider->minimum();
  Option.maximum = Slider->maximum();
  Option.tickPosition = Slider->tickPosition();
  Option.tickInterval = Slider->tickInterval();
  // Follows the slider's own rule: a horizontal slider is drawn reversed when inverted appearance
  // and right-to-left layout differ, and a vertical one is upside down unless its appearance is
  // inverted.
  Option.upsideDown = Slider->orientation() == Qt::Horizontal
                          ? Slider->invertedAppearance() != (Option.direction == Qt::RightToLeft)
                          : !Slider->invertedAppearance();
  // A value outside the range places the handle at the nearer end.
  Option.sliderPosition = std::clamp(Value, Slider->minimum(), Slider->maximum());
  Option.sliderValue = Option.sliderPosition;
  Option.singleStep = Slider->singleStep();
  Option.pageStep = Slider->pageStep();
  const QRect Handle = Slider->style()->subControlRect(QStyle::CC_Slider, &Option, QStyle::SC_SliderHandle, Slider);
  // Screen coordinates, since a script moves the real pointer there.
  return Slider->mapToGlobal(Handle.center());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLxAdjustmentFrame
// ---------------------------------------------------------------------------------------------

TLxAdjustmentFrame::TLxAdjustmentFrame(QWidget* Parent)
  : TLxTableFrame(Parent)
{
  setObjectName(QStringLiteral("AdjustmentFrame"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(2, 4, 2, 4);

  // StartPicture + 1 pictures: one per type at indexes 0 to 3, then the Start button's.
  TBXImageList1 = new TLxImageList(24, 24, this);
  for (int I = 0; I <= StartPicture; ++I)
    TBXImageList1->Add(FramePicture(I));

  AddTitle(Layout, QStringLiteral("Adjustment"));

  // This title is a placeholder; UpdateControls replaces it with the checked type's localized
  // text.
  AdjustmentTypeTntGroupBox = new QGroupBox(QStringLiteral("Brightness"), this);
  AdjustmentTypeTntGroupBox->setObjectName(QStringLiteral("AdjustmentTypeTntGroupBox"));
  auto* Types = new QHBoxLayout(AdjustmentTypeTntGroupBox);
  Types->setContentsMargins(2, 2, 2, 2);
  Types->setSpacing(2);
  // Exclusive, so checking one type button unchecks the others.
  auto* Group = new QButtonGroup(this);
  Group->setExclusive(true);
  // Addresses of the four button fields in TLxAdjustmentType order, the same order TypeButton maps
  // back.
  QToolButton** Buttons[kLxAdjustmentTypeCount] = {&BrightnessTBXButton, &ContrastTBXButton, &GammaTBXButton,
                                                   &SaturationTBXButton};
  for (int I = 0; I < kLxAdjustmentTypeCount; ++I) {
    auto* B = new QToolButton(AdjustmentTypeTntGroupBox);
    B->setObjectName(TypeName(I) + QStringLiteral("TBXButton"));
    B->setIcon(TBXImageList1->Icon(I));
    B->setIconSize(QSize(24, 24));
    B->setCheckable(true);
    B->setAutoRaise(true);
    B->setToolTip(TypeName(I));
    // The frame's initialisation gives the type buttons their indexes as tags.
    B->setProperty("Tag", I);
    Group->addButton(B);
    Types->addWidget(B);
    // All four buttons share one handler, which tells them apart by the "Tag" property.
    connect(B, &QToolButton::clicked, this, [this, B] { BrightnessTBXButtonClick(B); });
    *Buttons[I] = B;
  }
  Types->addStretch(1);
  Layout->addWidget(AdjustmentTypeTntGroupBox);

  SettingsTntGroupBox = new QGroupBox(QStringLiteral("Settings"), this);
  auto* Settings = new QGridLayout(SettingsTntGroupBox);
  Settings->setContentsMargins(4, 4, 4, 4);
  Settings->setVerticalSpacing(2);
  AllTntCheckBox = new QCheckBox(QStringLiteral("All"), SettingsTntGroupBox);
  AllTntCheckBox->setObjectName(QStringLiteral("AllTntCheckBox"));
  ResetTBXButton = new QToolButton(SettingsTntGroupBox);
  ResetTBXButton->setObjectName(QStringLiteral("ResetTBXButton"));
  ResetTBXButton->setText(QStringLiteral("0"));
  ResetTBXButton->setMinimumWidth(28);
  RedLabel = new QLabel(QStringLiteral("Red:"), SettingsTntGroupBox);
  RedTrackBar = StrengthTrackBar(LxAdjustmentParameters[AdjustmentRed], SettingsTntGroupBox);
  GreenLabel = new QLabel(QStringLiteral("Green:"), SettingsTntGroupBox);
  GreenTrackBar = StrengthTrackBar(LxAdjustmentParameters[AdjustmentGreen], SettingsTntGroupBox);
  BlueLabel = new QLabel(QStringLiteral("Blue:"), SettingsTntGroupBox);
  BlueTrackBar = StrengthTrackBar(LxAdjustmentParameters[AdjustmentBlue], SettingsTntGroupBox);
  // Row 0 holds the All box and the reset button; the label and track bar pairs take rows 1 to 6
  // across both columns, leaving Row at 7.
  Settings->addWidget(AllTntCheckBox, 0, 0);
  Settings->addWidget(ResetTBXButton, 0, 1, Qt::AlignRight);
  int Row = 1;
  for (QWidget* W : std::initializer_list<QWidget*>{RedLabel, RedTrackBar, GreenLabel, GreenTrackBar, BlueLabel,
                                                    BlueTrackBar})
    Settings->addWidget(W, Row++, 0, 1, 2);
  // Hidden green and blue rows leave no gap between red and the group's end.
  Settings->setRowStretch(Row, 1);
  Layout->addWidget(SettingsTntGroupBox);

  HistogramLabel = new QLabel(QStringLiteral("Histogram"), this);
  HistogramLabel->setObjectName(QStringLiteral("HistogramLabel"));
  Layout->addWidget(HistogramLabel);
  HistogramView = new TLxHistogramView(this);
  HistogramView->setObjectName(QStringLiteral("HistogramView"));
  Layout->addWidget(HistogramView);

  auto* Actions = AddActionsGroup(Layout);
  StartTBXButton = LxActionButton(QStringLiteral("Start"), ActionsTntGroupBox);
  StartTBXButton->setObjectName(QStringLiteral("StartTBXButton"));
  StartTBXButton->setIcon(TBXImageList1->Icon(StartPicture));
  FinishingTBXButton = LxActionButton(QStringLiteral("Ok"), ActionsTntGroupBox);
  FinishingTBXButton->setObjectName(QStringLiteral("FinishingTBXButton"));
  FinishingTBXButton->setIcon(LxSharedIcon(LxImageOk));
  CancelTBXButton = LxActionButton(QStringLiteral("Cancel"), ActionsTntGroupBox);
  CancelTBXButton->setObjectName(QStringLiteral("CancelTBXButton"));
  CancelTBXButton->setIcon(LxSharedIcon(LxImageCancel));
  Actions->addWidget(StartTBXButton);
  Actions->addWidget(FinishingTBXButton);
  Actions->addWidget(CancelTBXButton);
  Actions->addStretch(1);

  AddExplanation(Layout);

  // valueChanged also fires for setValue from code, so the setters reach these handlers too;
  // FSetting is what keeps those changes out of a recording.
  connect(RedTrackBar, &QSlider::valueChanged, this, [this] { RedTrackBarChange(); });
  connect(GreenTrackBar, &QSlider::valueChanged, this, [this] { GreenTrackBarChange(); });
  connect(BlueTrackBar, &QSlider::valueChanged, this, [this] { BlueTrackBarChange(); });
  connect(AllTntCheckBox, &QCheckBox::toggled, this, [this] { AllTntCheckBoxClick(); });
  connect(StartTBXButton, &QToolButton::clicked, this, [this] { StartTBXButtonClick(); });
  connect(FinishingTBXButton, &QToolButton::clicked, this, [this] { FinishingTBXButtonClick(); });
  connect(CancelTBXButton, &QToolButton::clicked, this, [this] { CancelTBXButtonClick(); });
  connect(ResetTBXButton, &QToolButton::clicked, this, [this] { ResetTBXButtonClick(); });
  connect(ExplanationTntCheckBox, &QCheckBox::toggled, this, [this] { ExplanationTntCheckBoxClick(); });
}

// Any index outside the four types gives null; Localize and UpdateControls call it only with
// 0..kLxAdjustmentTypeCount-1.
QToolButton* TLxAdjustmentFrame::TypeButton(int Index) const
{
  switch (static_cast<TLxAdjustmentType>(Index)) {
    case TLxAdjustmentType::Brightness:
      return BrightnessTBXButton;
    case TLxAdjustmentType::Contrast:
      return ContrastTBXButton;
    case TLxAdjustmentType::Gamma:
      return GammaTBXButton;
    case TLxAdjustmentType::Saturation:
      return SaturationTBXButton;
  }
  return nullptr;
}

// Stores the value and records it only when a user or script moved the bar, not a setter.
void TLxAdjustmentFrame::RedTrackBarChange()
{
  if (!FTool)
    return;
  FTool->FRed = RedTrackBar->value();
  if (!FTool->FSetting && LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->DemoName(AdjustmentRed), FTool->FRed);
  // With All on and red dragged to 7, one "Red" setting of 7 is recorded, and green and blue
  // follow to 7 silently.
  if (FTool->FAll) {
    // The followers' handlers set their fields; the one recorded line replays all three.
    ++FTool->FSetting;
    GreenTrackBar->setValue(RedTrackBar->value());
    BlueTrackBar->setValue(RedTrackBar->value());
    --FTool->FSetting;
  }
}

void TLxAdjustmentFrame::GreenTrackBarChange()
{
  if (!FTool)
    return;
  FTool->FGreen = GreenTrackBar->value();
  if (!FTool->FSetting && LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->DemoName(AdjustmentGreen), FTool->FGreen);
}

void TLxAdjustmentFrame::BlueTrackBarChange()
{
  if (!FTool)
    return;
  FTool->FBlue = BlueTrackBar->value();
  if (!FTool->FSetting && LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->DemoName(AdjustmentBlue), FTool->FBlue);
}

// Turning All on copies red into green and blue; turning it off leaves the three values as they
// were.
void TLxAdjustmentFrame::AllTntCheckBoxClick()
{
  if (!FTool)
    return;
  FTool->FAll = AllTntCheckBox->isChecked();
  if (!FTool->FSetting && LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->DemoName(AdjustmentAll), FTool->FAll ? 1 : 0);
  if (FTool->FAll) {
    ++FTool->FSetting;
    GreenTrackBar->setValue(RedTrackBar->value());
    BlueTrackBar->setValue(RedTrackBar->value());
    --FTool->FSetting;
  }
}

// Shared by all four type buttons and by the scripts' type commands, which pass the button as
// Sender.
void TLxAdjustmentFrame::BrightnessTBXButtonClick(QObject* Sender)
{
  auto* B = qobject_cast<QToolButton*>(Sender);
  if (!FTool || !B)
    return;
  const int Type = B->property("Tag").toInt();
  // The type cannot change during a preview (its buttons are disabled then; a script's
  // command is held to the same rule).
  if (FTool->FActive && Type != FTool->FAdjustmentType)
    return;
  // Needed on the script path, where no real click has checked the button.
  B->setChecked(true);
  FTool->FAdjustmentType = Type;
  // A new type makes FCompute's means stale, so they are worked out again.
  FTool->FCompute.FMeansStale = true;
  // Recorded as a command, for example "AdjustmentContrast", the same name RegisterDemoItems gives
  // that type.
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->FDemoName + TypeName(Type));
}

// The command names recorded by these four handlers match those registered in RegisterDemoItems,
// so a replay runs the same tool method.
void TLxAdjustmentFrame::StartTBXButtonClick()
{
  if (!FTool)
    return;
  FTool->Start();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->FDemoName + QStringLiteral("Start"));
}

void TLxAdjustmentFrame::FinishingTBXButtonClick()
{
  if (!FTool)
    return;
  FTool->Finishing();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->FDemoName + QStringLiteral("Finishing"));
}

void TLxAdjustmentFrame::CancelTBXButtonClick()
{
  if (!FTool)
    return;
  FTool->CancelChanges();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->FDemoName + QStringLiteral("Cancel"));
}

// Reset moves the bars through the setters, so only this one "Reset" line is recorded.
void TLxAdjustmentFrame::ResetTBXButtonClick()
{
  if (!FTool)
    return;
  FTool->Reset();
  if (LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->FDemoName + QStringLiteral("Reset"));
}

void TLxAdjustmentFrame::ExplanationTntCheckBoxClick()
{
  if (!FTool)
    return;
  FTool->FExplanation = ExplanationTntCheckBox->isChecked();
  if (!FTool->FSetting && LxDemoRecording())
    DemonstrationModule->RecordSetting(FTool->DemoName(AdjustmentExplanation), FTool->FExplanation ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// TLxAdjustmentTool
// ---------------------------------------------------------------------------------------------

TLxAdjustmentTool::TLxAdjustmentTool(QObject* Owner)
  : TLxTableTool(Owner)
{
  // Frame may be null, and later uses check for it.
  setObjectName(QStringLiteral("AdjustmentTool"));
  AdjustmentTool = this;
  Frame = CreateButtonAndFrame<TLxAdjustmentFrame>(QStringLiteral("Adjustment"), -1, 272);
  if (Frame)
    Frame->FTool = this;
  FDemoName = QStringLiteral("Adjustment");
  FExclusive = true;
  FPluginAvailable = true;
  FActive = false;
  FShowProgress = false;
  FSignature = 0;
  // These setters move the frame's controls with FSetting raised, so setting the defaults records
  // nothing.
  SetExplanation(true);
  SetAll(false);
  SetAdjustmentType(0);
  FCompute.FMeansStale = true;
  if (Frame)
    Frame->ExplanationTntMemo->clear();
  ShowExplanation();
}

// Unhooks the frame, so its handlers return early once the tool is gone.
TLxAdjustmentTool::~TLxAdjustmentTool()
{
  if (Frame)
    Frame->FTool = nullptr;
  if (AdjustmentTool == this)
    AdjustmentTool = nullptr;
}

bool TLxAdjustmentTool::IsActiveTool() const
{
  return GraphicsEditor && GraphicsEditor->ActiveTool() == this;
}

// ---- parameters ----

TLxParameterValue TLxAdjustmentTool::ParameterValue(int Index) const
{
  // Booleans come back as 0 or 1; an unknown index gives a default-constructed value.
  switch (Index) {
    case AdjustmentRed:
      return {FRed};
    case AdjustmentGreen:
      return {FGreen};
    case AdjustmentBlue:
      return {FBlue};
    case AdjustmentExplanation:
      return {FExplanation ? 1 : 0};
    case AdjustmentAll:
      return {FAll ? 1 : 0};
    case AdjustmentTypeIndex:
      return {FAdjustmentType};
  }
  return {};
}

void TLxAdjustmentTool::SetParameterValue(int Index, const TLxParameterValue& Value)
{
  // Goes through the setters, so strengths are clamped and the frame's controls follow.
  switch (Index) {
    case AdjustmentRed:
      SetRed(Value.Value);
      break;
    case AdjustmentGreen:
      SetGreen(Value.Value);
      break;
    case AdjustmentBlue:
      SetBlue(Value.Value);
      break;
    case AdjustmentExplanation:
      SetExplanation(Value.Value != 0);
      break;
    case AdjustmentAll:
      SetAll(Value.Value != 0);
      break;
    case AdjustmentTypeIndex:
      SetAdjustmentType(Value.Value);
      break;
  }
}

// ---- setters ----

void TLxAdjustmentTool::SetStrength(int32_t& Field, QSlider* TrackBar, int Value)
{
  const TLxToolParameter& P = LxAdjustmentParameters[AdjustmentRed];
  Field = std::clamp(Value, P.Min, P.Max);
  if (TrackBar) {
    // The track bar's handler runs on setValue but records nothing; for red with All on it still
    // copies the value to green and blue.
    ++FSetting;
    TrackBar->setValue(Field);
    --FSetting;
  }
}

void TLxAdjustmentTool::SetRed(int Value)
{
  SetStrength(FRed, Frame ? Frame->RedTrackBar : nullptr, Value);
}

void TLxAdjustmentTool::SetGreen(int Value)
{
  SetStrength(FGreen, Frame ? Frame->GreenTrackBar : nullptr, Value);
}

void TLxAdjustmentTool::SetBlue(int Value)
{
  SetStrength(FBlue, Frame ? Frame->BlueTrackBar : nullptr, Value);
}

void TLxAdjustmentTool::SetExplanation(bool Value)
{
  FExplanation = Value;
  if (Frame) {
    ++FSetting;
    Frame->ExplanationTntCheckBox->setChecked(Value);
    --FSetting;
  }
}

void TLxAdjustmentTool::SetAll(bool Value)
{
  FAll = Value;
  if (Frame) {
    ++FSetting;
    Frame->AllTntCheckBox->setChecked(Value);
    --FSetting;
  }
}

// setChecked does not emit clicked, so the button handler does not run: nothing is recorded and
// the preview rule is not consulted.
void TLxAdjustmentTool::SetAdjustmentType(int Value)
{
  FAdjustmentType = Value;
  if (Frame)
    if (QToolButton* B = Frame->TypeButton(Value))
      B->setChecked(true);
}

// ---- preview reduction ----

void TLxAdjustmentTool::ReducePreview()
{
  // LxReducePreview keeps the zoom and the unchanged state needed to undo it, and returns whether
  // it reduced anything.
  FReduced = LxReducePreview(FSavedZoom, FUnchangedBeforeReduction);
  if (FReduced)
    Activate();
}

// Does nothing unless a reduction is in place; clearing FReduced keeps a second call from undoing
// it twice.
void TLxAdjustmentTool::UndoReduction()
{
  if (!FReduced || !GraphicsEditor)
    return;
  LxUndoPreviewReduction(FSavedZoom, FUnchangedBeforeReduction);
  FReduced = false;
}

// ---- computation ----

void TLxAdjustmentTool::Compute()
{
  // FCompute works on its own copies of the settings, taken at each call.
  FCompute.FRed = FRed;
  FCompute.FGreen = FGreen;
  FCompute.FBlue = FBlue;
  FCompute.FAdjustmentType = FAdjustmentType;
  FCompute.FShowProgress = FShowProgress;
  FCompute.SetPixels(FSourcePixels, FTargetPixels);
  FCompute.SetProgress(ProgressMeter);
  // When Compute reports false, no area is marked changed and the histogram is left as it was.
  const bool Done = FCompute.Compute();
  if (ProgressMeter && FShowProgress)
    ProgressMeter->Reset(0);
  if (!Done)
    return;
  AddChangedRect(FTargetPixels->GetBounds(), true);
  // The full-size pass in Finishing runs with FActive false and FShowProgress true, so it skips
  // the histogram here; Finishing updates it itself afterwards.
  if (FActive || !FShowProgress)
    UpdateHistogram();
}

// Stores each new signature, so a call reports a change only once; Start and Finishing call it
// just to store the current one.
bool TLxAdjustmentTool::SettingsChanged()
{
  const int32_t S = Signature();
  if (S == FSignature)
    return false;
  FSignature = S;
  return true;
}

void TLxAdjustmentTool::UpdateHistogram()
{
  TLxGraphicsDocument* Document = GraphicsEditor ? GraphicsEditor->Document() : nullptr;
  const TLxPixels* Pixels = nullptr;
  // During a preview the histogram shows the adjusted target; otherwise it shows the document's
  // image, and with neither it is emptied.
  if (FActive && FTargetPixels)
    Pixels = FTargetPixels;
  else if (Document)
    Pixels = Document->ImagePixels();
  if (Pixels)
    LxCountHistogram(*Pixels, FHistogram, LxHistogramStep(Pixels->FWidth, Pixels->FHeight, 2 << 20));
  else
    FHistogram = TLxHistogram();
  // The buffer's address lets UpdateControls spot a different image without counting again.
  FHistogramKey = Pixels ? Pixels->FBits : nullptr;
  FHistogramStale = false;
  if (Frame)
    Frame->HistogramView->SetHistogram(FHistogram);
}

// ---- actions ----

void TLxAdjustmentTool::Start()
{
  // A second start while a preview runs would reduce the reduced copy again.
  if (FActive || !GraphicsEditor || !GraphicsEditor->View() || !GraphicsEditor->Document())
    return;
  // ClearExplanation lets the emptied panel paint before the start's work begins.
  ClearExplanation();
  ReducePreview();
  Attach(GraphicsEditor->View());
  // Attach is expected to provide both buffers; if either is missing the start is unwound in
  // reverse order and the tool stays idle.
  if (!FTargetPixels || !FSourcePixels) {
    Cancel();
    UndoReduction();
    ShowExplanation();
    return;
  }
  SettingsChanged();
  // Set before Compute, so the histogram it updates is taken from the preview pixels.
  FActive = true;
  Compute();
  ShowExplanation();
}

void TLxAdjustmentTool::Finishing()
{
  if (!FActive)
    return;
  ClearExplanation();
  // Cleared first, so nothing below counts as a preview and a second call returns at once.
  FActive = false;
  {
    // The preview stays on screen until the result replaces it.
    const TLxHeldView Held(FReduced && GraphicsEditor ? GraphicsEditor->View() : nullptr);
    // The reduced preview is thrown away, the document is restored to full size and attached
    // again, and the adjustment is computed once more at full size with progress shown.
    if (FReduced) {
      Cancel();
      UndoReduction();
      TLxWaitCursor Wait;
      if (GraphicsEditor)
        Attach(GraphicsEditor->View());
      FShowProgress = true;
      SettingsChanged();
      Compute();
      FShowProgress = false;
      if (ProgressMeter)
        ProgressMeter->Reset(0);
    }
    if (FTargetPixels)
      AddChangedRect(FTargetPixels->GetBounds(), true);
    // Commits the result; the held view is released only after this, at the end of the block.
    Finish();
  }
  // The strengths return to zero after each commit.
  Reset();
  ShowExplanation();
  UpdateHistogram();
}

// Does nothing outside a preview; otherwise drops the preview and restores the reduced document.
void TLxAdjustmentTool::CancelChanges()
{
  if (!FActive)
    return;
  ClearExplanation();
  FActive = false;
  Cancel();
  UndoReduction();
  ShowExplanation();
  UpdateHistogram();
}

// Through the setters, so with All on the red handler also carries zero to green and blue.
void TLxAdjustmentTool::Reset()
{
  SetRed(0);
  SetGreen(0);
  SetBlue(0);
}

// ---- explanation ----

void TLxAdjustmentTool::ClearExplanation()
{
  if (!Frame)
    return;
  Frame->ExplanationTntMemo->clear();
  // The emptied panel is painted before a long computation starts.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The lines depend on whether a preview runs and whether it is reduced; the cursor goes back to
// the start so the panel shows its first line.
void TLxAdjustmentTool::ShowExplanation()
{
  if (!Frame)
    return;
  QPlainTextEdit* Memo = Frame->ExplanationTntMemo;
  Memo->clear();
  for (const QString& Line : LxExplanationLines(FActive, FReduced, TextStart))
    Memo->appendPlainText(Line);
  QTextCursor Cursor = Memo->textCursor();
  Cursor.movePosition(QTextCursor::Start);
  Memo->setTextCursor(Cursor);
}

// ---- framework overrides ----

void TLxAdjustmentTool::Localize()
{
  LocalizeFrame(GetLocalString(TextAdjustment, QStringLiteral("Adjustment")));
  if (!Frame)
    return;
  Frame->SettingsTntGroupBox->setTitle(GetLocalString(TextAdjustmentSettings));
  Frame->AllTntCheckBox->setText(GetLocalString(TextAdjustmentAll));
  for (int I = 0; I < kLxAdjustmentTypeCount; ++I)
    Frame->TypeButton(I)->setToolTip(TypeText(I));
  Frame->HistogramLabel->setText(GetLocalString(TextHistogram));
  Frame->StartTBXButton->setText(GetLocalString(TextStart));
  Frame->CancelTBXButton->setText(GetLocalString(TextCancel));
  Frame->FinishingTBXButton->setText(GetLocalString(TextFinishingOk));
  ShowExplanation();
}

void TLxAdjustmentTool::UpdateControls()
{
  // The button shows whether this is the editor's active tool; Usable requires both that and the
  // editor allowing the tool.
  const bool Checked = IsActiveTool();
  const bool Enabled = GraphicsEditor && GraphicsEditor->CanUseTool(this);
  if (Button) {
    Button->setChecked(Checked);
    Button->setEnabled(Enabled);
  }
  const bool Usable = Enabled && Checked;
  TLxGraphicsDocument* Document = GraphicsEditor ? GraphicsEditor->Document() : nullptr;
  if (Frame) {
    Frame->SetControlsEnabled(Usable);
    // The explanation stays readable whatever the state: read only, never greyed.
    for (QWidget* Part : Frame->ExplanationTntMemo->findChildren<QWidget*>())
      Part->setEnabled(true);
    Frame->ExplanationTntMemo->setEnabled(true);
    // Ends as the checked type's text; if no button is checked the current title stays.
    QString TypeCaption = Frame->AdjustmentTypeTntGroupBox->title();
    for (int I = 0; I < kLxAdjustmentTypeCount; ++I)
      if (Frame->TypeButton(I)->isChecked())
        TypeCaption = TypeText(I);
    Frame->AdjustmentTypeTntGroupBox->setTitle(TypeCaption);
    // With All on, the one visible label names the type instead of red, for example "Brightness:
    // +10".
    Frame->RedLabel->setText((FAll ? TypeCaption : GetLocalString(TextRed)) + QStringLiteral(": ") + Signed(FRed));
    Frame->GreenLabel->setText(GetLocalString(TextGreen) + QStringLiteral(": ") + Signed(FGreen));
    Frame->BlueLabel->setText(GetLocalString(TextBlue) + QStringLiteral(": ") + Signed(FBlue));
    // The green and blue rows show only when the tool is usable and the channels are set
    // separately.
    const bool Separate = Usable && !FAll;
    for (QWidget* W : std::initializer_list<QWidget*>{Frame->GreenLabel, Frame->GreenTrackBar, Frame->BlueLabel,
                                                      Frame->BlueTrackBar})
      W->setVisible(Separate);
    Frame->StartTBXButton->setEnabled(Usable && !FActive);
    // Ok and Cancel need a running preview on a document that is being edited.
    const bool Editing = Usable && FActive && Document && Document->FEditing;
    Frame->FinishingTBXButton->setEnabled(Editing);
    Frame->CancelTBXButton->setEnabled(Editing);
    Frame->ExplanationTntMemo->setVisible(FExplanation && Document != nullptr);
    for (int I = 0; I < kLxAdjustmentTypeCount; ++I) {
      QToolButton* B = Frame->TypeButton(I);
      // During a preview only the checked type's button stays enabled, matching the rule in the
      // type button handler.
      B->setEnabled(Usable && (!FActive || B->isChecked()));
    }
  }
  // The slider handlers only store values; the preview is recomputed here, and only when the
  // signature differs from the last one stored.
  if (FActive && SettingsChanged())
    Compute();
  // Outside a preview the histogram follows the document's image: another document, an undo,
  // another tool's edit.
  if (!FActive && Frame && Frame->isVisible()) {
    const TLxPixels* Image = Document ? Document->ImagePixels() : nullptr;
    // Counts again when marked stale or when the document's pixel buffer is at another address.
    if (FHistogramStale || (Image ? Image->FBits : nullptr) != FHistogramKey)
      UpdateHistogram();
  }
}

void TLxAdjustmentTool::DocumentOpened(TLxGraphicsDocument* Document)
{
  TLxGraphicsTool::DocumentOpened(Document);
  FHistogramStale = true;
}

void TLxAdjustmentTool::DocumentClosing(TLxGraphicsDocument* Document)
{
  TLxGraphicsTool::DocumentClosing(Document);
  FHistogramStale = true;
  // Only a running preview needs undoing; otherwise marking the histogram stale is enough.
  if (!FActive)
    return;
  FActive = false;
  Cancel();
  // The close may still be refused, or ask to save: the document must be its full-size self
  // again, not the reduced preview copy.
  if (GraphicsEditor && Document == GraphicsEditor->Document())
    UndoReduction();
  ShowExplanation();
}

void TLxAdjustmentTool::DocumentSaving(TLxGraphicsDocument* Document)
{
  TLxGraphicsTool::DocumentSaving(Document);
  // A save during this document's preview first finishes it, so the full-size result is committed
  // before saving.
  if (FActive && Document && Document == FDocument)
    Finishing();
}

void TLxAdjustmentTool::StateChanged(TLxGraphicsDocument* Document, TLxGraphicsTool* Tool, const TRect& Rect)
{
  TLxGraphicsTool::StateChanged(Document, Tool, Rect);
  // Any document change, whichever tool made it, may change the image the histogram shows.
  FHistogramStale = true;
}

void TLxAdjustmentTool::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  const QString K = FDemoName;
  // Registers a parameter by its index in LxAdjustmentParameters together with the control showing
  // it, or null without a frame.
  const auto Register = [&](TLxAdjustmentParameter Index, QObject* Control) {
    LxRegisterDemoParameter(D, K, LxAdjustmentParameters, Index, *this, Control);
  };
  D->RegisterComponent(K, Button);
  Register(AdjustmentRed, Frame ? Frame->RedTrackBar : nullptr);
  Register(AdjustmentGreen, Frame ? Frame->GreenTrackBar : nullptr);
  Register(AdjustmentBlue, Frame ? Frame->BlueTrackBar : nullptr);
  Register(AdjustmentExplanation, Frame ? Frame->ExplanationTntCheckBox : nullptr);
  Register(AdjustmentAll, Frame ? Frame->AllTntCheckBox : nullptr);
  for (int I = 0; I < kLxAdjustmentTypeCount; ++I) {
    QToolButton* B = Frame ? Frame->TypeButton(I) : nullptr;
    // The commands run the button handler, so a script obeys the same rule as a click during a
    // preview.
    D->RegisterComponentAndCommand(K + TypeName(I), B, [this, B] {
      if (Frame && B)
        Frame->BrightnessTBXButtonClick(B);
    });
  }
  D->RegisterComponentAndCommand(K + QStringLiteral("Reset"), Frame ? Frame->ResetTBXButton : nullptr,
                                 [this] { Reset(); });
  D->RegisterComponentAndCommand(K + QStringLiteral("Start"), Frame ? Frame->StartTBXButton : nullptr,
                                 [this] { Start(); });
  D->RegisterComponentAndCommand(K + QStringLiteral("Cancel"), Frame ? Frame->CancelTBXButton : nullptr,
                                 [this] { CancelChanges(); });
  D->RegisterComponentAndCommand(K + QStringLiteral("Finishing"), Frame ? Frame->FinishingTBXButton : nullptr,
                                 [this] { Finishing(); });
}

void TLxAdjustmentTool::Activate()
{
  TLxTableTool::Activate();
  FHistogramStale = true;
}

bool TLxAdjustmentTool::DemoTargetPoint(int Index, const TLxDemoScriptParams& Params, QPoint& Point)
{
  // Without a visible frame there is no handle to point at.
  if (!Frame || !Frame->isVisible())
    return false;
  QSlider* const TrackBars[AdjustmentDemoTargetCount] = {Frame->RedTrackBar, Frame->GreenTrackBar,
                                                         Frame->BlueTrackBar};
  // Index must be below AdjustmentDemoTargetCount; it picks the red, green or blue track bar in
  // the order of LxAdjustmentDemoTargets.
  QSlider* T = TrackBars[Index];
  // A numeric second parameter places the handle at that value, clamped to the range; for example
  // "RedValue" with 20 gives the point where the handle would stand at 20, and without a value the
  // current one is used.
  Point = TrackBarPoint(T, Params.IsNumber(1) ? Params.AsInteger(1) : T->value());
  return true;
}
