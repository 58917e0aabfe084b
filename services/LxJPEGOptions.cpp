/*
 * Builds the quality dialog and keeps its three quality controls in step. The slider holds the
 * value GetQuality returns. The edit, the preset list and the slider each report to QualityChange,
 * which updates the other two under the FUpdating guard so their own change signals do not loop
 * back. SetFormat turns the dialog into one for another format, optionally with a lossless choice
 * that disables the quality controls. ShowModal either runs the dialog or hands it to a globally
 * installed responder, and the LxAsk functions wrap creation, setup, showing and reading back.
 */
#include "services/LxJPEGOptions.h"

#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "demo/LxDemoParameters.h"
#include "demo/LxDemonstration.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One responder shared by every form; while it is empty, ShowModal runs the real dialog.
TLxJPEGOptionsResponder JPEGOptionsResponder;

} // namespace

TLxJPEGOptionsResponder LxSetJPEGOptionsResponder(TLxJPEGOptionsResponder Responder)
{
  // The previous responder is handed back so that a scope object can put it back later.
  TLxJPEGOptionsResponder Previous = std::move(JPEGOptionsResponder);
  JPEGOptionsResponder = std::move(Responder);
  return Previous;
}

TLxJPEGOptionsForm::TLxJPEGOptionsForm(QWidget* Parent)
  : TLxForm(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
  setObjectName(QStringLiteral("JPEGOptionsForm"));
  QFont FormFont = font();
  // Tahoma comes first, with the form's current family as the fallback when Tahoma is missing.
  FormFont.setFamilies({QStringLiteral("Tahoma"), FormFont.family()});
  setFont(FormFont);
  setMinimumSize(352, 163);

  QualityGroupBox = new QGroupBox(this);
  QualityGroupBox->setObjectName(QStringLiteral("QualityGroupBox"));
  QualityLabel = new QLabel(QualityGroupBox);
  QualityLabel->setObjectName(QStringLiteral("QualityLabel"));
  QualityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QualityEdit = new QLineEdit(QualityGroupBox);
  QualityEdit->setObjectName(QStringLiteral("QualityEdit"));
  QualityEdit->setFixedWidth(49);
  QualityComboBox = new QComboBox(QualityGroupBox);
  QualityComboBox->setObjectName(QStringLiteral("QualityComboBox"));
  for (int I = 0; I < PresetCount; ++I)
    QualityComboBox->addItem(QString::number(PresetQuality[I]));
  QualityTrackBar = new QSlider(Qt::Horizontal, QualityGroupBox);
  QualityTrackBar->setObjectName(QStringLiteral("QualityTrackBar"));
  // The range matches what ReadQuality accepts, so a valid typed quality always fits the slider.
  QualityTrackBar->setRange(0, 100);
  QualityTrackBar->setTickInterval(5);
  QualityTrackBar->setTickPosition(QSlider::TicksBelow);
  QualityTrackBar->setPageStep(5);
  SmallFileLabel = new QLabel(QualityGroupBox);
  SmallFileLabel->setObjectName(QStringLiteral("SmallFileLabel"));
  LargeFileLabel = new QLabel(QualityGroupBox);
  LargeFileLabel->setObjectName(QStringLiteral("LargeFileLabel"));
  LargeFileLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* Grid = new QGridLayout(QualityGroupBox);
  auto* Top = new QHBoxLayout;
  Top->addWidget(QualityLabel, 1);
  Top->addWidget(QualityEdit);
  Top->addWidget(QualityComboBox, 2);
  Grid->addLayout(Top, 0, 0, 1, 2);
  Grid->addWidget(QualityTrackBar, 1, 0, 1, 2);
  Grid->addWidget(SmallFileLabel, 2, 0);
  Grid->addWidget(LargeFileLabel, 2, 1);
  LosslessCheckbox = new QCheckBox(QualityGroupBox);
  LosslessCheckbox->setObjectName(QStringLiteral("LosslessCheckbox"));
  // Hidden until SetFormat offers lossless; GetLossless treats a hidden box as unchecked.
  LosslessCheckbox->setVisible(false);
  Grid->addWidget(LosslessCheckbox, 3, 0, 1, 2);

  DisplayCheckbox = new QCheckBox(this);
  DisplayCheckbox->setObjectName(QStringLiteral("DisplayCheckbox"));
  DisplayCheckbox->setVisible(false);

  OkButton = new QPushButton(this);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  OkButton->setDefault(true);
  CancelButton = new QPushButton(this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(OkButton);
  Buttons->addWidget(CancelButton);
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(QualityGroupBox);
  Main->addLayout(Buttons);

  // Each control passes itself as the sender, so QualityChange knows which one leads.
  connect(QualityEdit, &QLineEdit::textChanged, this, [this] { QualityChange(QualityEdit); });
  connect(QualityComboBox, &QComboBox::currentIndexChanged, this, [this] { QualityChange(QualityComboBox); });
  connect(QualityTrackBar, &QSlider::valueChanged, this, [this] { QualityChange(QualityTrackBar); });
  connect(LosslessCheckbox, &QCheckBox::toggled, this, [this] { LosslessChange(); });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(OkButton); });
  // Cancel closes at once, without any check of the edit.
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  // Without owner the form registers itself, which localises it at once.
  Register();
}

TLxJPEGOptionsForm::~TLxJPEGOptionsForm() = default;

void TLxJPEGOptionsForm::Localize()
{
  // With a format name set, the title is built from the "%s Options" text and that name.
  if (FFormatName.isEmpty())
    setWindowTitle(GetLocalString(TextJpegOptions, QStringLiteral("JPEG Options")));
  else
    setWindowTitle(LxFormatName(GetLocalString(TextImageOptions, QStringLiteral("%s Options")), FFormatName));
  LosslessCheckbox->setText(GetLocalString(TextLossless, QStringLiteral("Lossless")));
  QualityLabel->setText(GetLocalString(TextJpegQuality, QStringLiteral("Quality")) + QStringLiteral(":"));
  DisplayCheckbox->setText(GetLocalString(TextJpegAlwaysShow, QStringLiteral("Always show this dialog when saving as JPEG")));
  SmallFileLabel->setText(GetLocalString(TextJpegSmallerFile, QStringLiteral("Smaller file")));
  LargeFileLabel->setText(GetLocalString(TextJpegBetterQuality, QStringLiteral("Better quality")));
  OkButton->setText(GetLocalString(TextOk, QStringLiteral("OK")));
  CancelButton->setText(GetLocalString(TextCancel, QStringLiteral("Cancel")));
  // The five names are read from consecutive text ids starting at TextJpegQualityLow, in preset
  // order.
  static const char* const Defaults[PresetCount] = {"Low", "Medium", "High", "Very High", "Maximum"};
  {
    // Renaming the items is no change of quality.
    const bool Updating = FUpdating;
    // The previous guard value is restored rather than set to false, so a call made while a change
    // is already in progress keeps its guard.
    FUpdating = true;
    for (int I = 0; I < PresetCount; ++I)
      QualityComboBox->setItemText(I, GetLocalString(TextJpegQualityLow + I, QString::fromLatin1(Defaults[I])));
    FUpdating = Updating;
  }
  // Brings the edit and the list back in line with the slider once the items are renamed.
  QualityChange(QualityTrackBar);
}

void TLxJPEGOptionsForm::SetFormat(const QString& Name, bool OffersLossless)
{
  FFormatName = Name;
  LosslessCheckbox->setVisible(OffersLossless);
  // Unchecking emits toggled when the box was checked, which re-enables the quality controls
  // through LosslessChange.
  if (!OffersLossless)
    LosslessCheckbox->setChecked(false);
  // The title depends on FFormatName, so the texts are set again.
  Localize();
}

void TLxJPEGOptionsForm::SetLossless(bool Lossless)
{
  // isHidden reflects the explicit hide even before the dialog is shown, where isVisible would
  // still be false. SetFormat must therefore come first, or Lossless is dropped.
  LosslessCheckbox->setChecked(Lossless && !LosslessCheckbox->isHidden());
}

bool TLxJPEGOptionsForm::GetLossless() const
{
  return !LosslessCheckbox->isHidden() && LosslessCheckbox->isChecked();
}

void TLxJPEGOptionsForm::LosslessChange()
{
  // Every pixel is kept: there is no quality to choose.
  const bool Lossy = !LosslessCheckbox->isChecked();
  // All six quality controls follow the box: disabled while lossless is checked, enabled
  // otherwise.
  for (QWidget* Control : {static_cast<QWidget*>(QualityEdit), static_cast<QWidget*>(QualityComboBox),
                           static_cast<QWidget*>(QualityTrackBar), static_cast<QWidget*>(QualityLabel),
                           static_cast<QWidget*>(SmallFileLabel), static_cast<QWidget*>(LargeFileLabel)})
    Control->setEnabled(Lossy);
}

int TLxJPEGOptionsForm::PresetIndex(int Quality)
{
  // Scans from the highest preset down. For example, 75 gives index 2 (60), 100 gives 4, and 5
  // falls below 10 and gives 0.
  for (int I = PresetCount - 1; I >= 0; --I)
    if (PresetQuality[I] <= Quality)
      return I;
  return 0;
}

bool TLxJPEGOptionsForm::ReadQuality(const QString& Text, int& Quality)
{
  bool Ok = false;
  // Base 10 on the trimmed text: " 42 " gives 42, while "", "abc", "101" and "-1" are refused and
  // Quality stays as it was.
  const int Value = Text.trimmed().toInt(&Ok, 10);
  if (!Ok || Value < 0 || Value > 100)
    return false;
  Quality = Value;
  return true;
}

// Parses by hand so that out-of-range numbers still yield a value: "150" gives 100, "-7" gives 0,
// and "12a" or a lone "+" give 0.
int TLxJPEGOptionsForm::ClampedQuality(const QString& Text)
{
  const QString T = Text.trimmed();
  int I = 0;
  bool Negative = false;
  if (I < T.size() && (T[I] == QLatin1Char('+') || T[I] == QLatin1Char('-'))) {
    Negative = T[I] == QLatin1Char('-');
    ++I;
  }
  if (I >= T.size())
    return 0;
  int Value = 0;
  for (; I < T.size(); ++I) {
    if (!T[I].isDigit() || T[I].digitValue() < 0)
      return 0;
    // Saturates: every number above 100 clamps alike.
    Value = std::min(Value * 10 + T[I].digitValue(), 1000);
  }
  if (Negative)
    return 0;
  return std::min(Value, 100);
}

void TLxJPEGOptionsForm::QualityChange(QObject* Sender)
{
  // Setting the other controls emits their own change signals; the guard makes those calls return
  // here at once.
  if (FUpdating)
    return;
  FUpdating = true;
  if (Sender == QualityEdit) {
    int Quality = 0;
    // Text that is not a valid quality yet, such as a half-typed value, leaves the slider and the
    // list alone. For example, "75" selects index 2 and moves the slider to 75.
    if (ReadQuality(QualityEdit->text(), Quality)) {
      QualityComboBox->setCurrentIndex(PresetIndex(Quality));
      QualityTrackBar->setValue(Quality);
    }
  } else if (Sender == QualityTrackBar) {
    const int Quality = QualityTrackBar->value();
    QualityEdit->setText(QString::number(Quality));
    QualityComboBox->setCurrentIndex(PresetIndex(Quality));
  } else {
    const int Index = QualityComboBox->currentIndex();
    // An index of -1 (no item) changes nothing.
    if (Index >= 0 && Index < PresetCount) {
      const int Quality = PresetQuality[Index];
      QualityTrackBar->setValue(Quality);
      QualityEdit->setText(QString::number(Quality));
    }
  }
  FUpdating = false;
}

void TLxJPEGOptionsForm::SetQuality(int Quality)
{
  // setValue keeps the value within 0..100, so 150 becomes 100. It emits nothing when the value is
  // unchanged, hence the explicit sync that follows.
  QualityTrackBar->setValue(Quality);
  QualityChange(QualityTrackBar);
}

int TLxJPEGOptionsForm::GetQuality() const
{
  // The slider is updated only from valid edit text, so after OK it matches the edit.
  return QualityTrackBar->value();
}

void TLxJPEGOptionsForm::OkButtonClick(QObject*)
{
  int Quality = 0;
  // With lossless checked the edit is not looked at.
  if (GetLossless() || ReadQuality(QualityEdit->text(), Quality)) {
    accept();
    return;
  }
  const QString Text = GetLocalString(TextJpegEnterQuality, QStringLiteral("Please enter a whole number from 0 to 100."));
  // The message goes through Application when it exists, otherwise to a message box over this
  // form.
  if (Application)
    Application->MessageBox(Text, windowTitle(), MB_ICONSTOP | MB_OK);
  else
    LxMessageBox(this, Text, windowTitle(), MB_ICONSTOP | MB_OK);
  // The dialog stays open with the corrected value. For example, "250" is reported and then shown
  // as 100, with the slider at 100.
  SetQuality(ClampedQuality(QualityEdit->text()));
}

int TLxJPEGOptionsForm::ShowModal()
{
  // Any responder answer other than 1 counts as Cancel.
  if (JPEGOptionsResponder)
    return JPEGOptionsResponder(*this) == 1 ? 1 : 2;
  return exec() == QDialog::Accepted ? 1 : 2;
}

bool LxAskJPEGQuality(int& Quality)
{
  TLxJPEGOptionsForm Form;
  // The quality is set before showing, so a responder also finds it in the form. On Cancel the
  // caller's Quality is left unchanged.
  Form.SetQuality(Quality);
  if (Form.ShowModal() != 1)
    return false;
  Quality = Form.GetQuality();
  return true;
}

bool LxAskImageQuality(const QString& Format, bool OffersLossless, int& Quality, bool& Lossless)
{
  TLxJPEGOptionsForm Form;
  // SetFormat must precede SetLossless, because SetLossless drops the choice while the box is
  // hidden.
  Form.SetFormat(Format, OffersLossless);
  Form.SetQuality(Quality);
  Form.SetLossless(Lossless);
  if (Form.ShowModal() != 1)
    return false;
  Quality = Form.GetQuality();
  Lossless = Form.GetLossless();
  return true;
}

void LxRegisterJPEGOptionsDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  // Without the module nothing is registered; a later call can register once it exists.
  if (!D)
    return;
  const QString Key = QStringLiteral("JPEG");
  // Finds the form only while it is the visible active modal window; otherwise every target
  // resolves to null.
  auto Shown = []() -> TLxJPEGOptionsForm* {
    auto* Form = qobject_cast<TLxJPEGOptionsForm*>(QApplication::activeModalWidget());
    return Form && Form->isVisible() ? Form : nullptr;
  };
  using TControlOf = QWidget* (*)(TLxJPEGOptionsForm*);
  const std::pair<TLxJPEGOptionsDemoTarget, TControlOf> Controls[] = {
      {JPEGDemoQuality, [](TLxJPEGOptionsForm* F) -> QWidget* { return F->QualityTrackBar; }},
      {JPEGDemoPresets, [](TLxJPEGOptionsForm* F) -> QWidget* { return F->QualityComboBox; }},
      {JPEGDemoOk, [](TLxJPEGOptionsForm* F) -> QWidget* { return F->OkButton; }},
      {JPEGDemoCancel, [](TLxJPEGOptionsForm* F) -> QWidget* { return F->CancelButton; }},
  };
  // Each lookup runs when the demonstration asks for it, not here, so it always finds the dialog
  // currently shown.
  for (const auto& Entry : Controls)
    LxRegisterDemoTarget(D, Key, LxJPEGOptionsDemoTargets[Entry.first],
                         std::function<QObject*()>([Shown, ControlOf = Entry.second]() -> QObject* {
                           TLxJPEGOptionsForm* Form = Shown();
                           return Form ? ControlOf(Form) : nullptr;
                         }));
  // A value of its own: the quality as the slider sets it.
  D->RegisterInteger(Key + QString::fromLatin1(LxJPEGOptionsDemoTargets[JPEGDemoQuality].Name),
                     [Shown](int Quality) {
                       // While no such dialog is shown, the value is ignored.
                       if (TLxJPEGOptionsForm* Form = Shown())
                         Form->SetQuality(Quality);
                     },
                     80);
}
