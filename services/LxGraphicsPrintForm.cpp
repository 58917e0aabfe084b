/*
 * Builds the print dialog that places the current document's image on the printer sheet and then
 * paints it, converted to the printer's colour profile. Placement lives in the integer fields
 * FPrintLeft, FPrintTop, FPrintWidth and FPrintHeight, kept in LxPrintGeometry's internal units.
 * Each edit shows one of them in the unit chosen in its list, and the edits are read back on every
 * keystroke. FUpdating is set while code writes into controls, so the resulting signals do not
 * feed the values back. SetDocument resets the placement, the three buttons work on the
 * process-wide LxPrinter's QPrinter, and ShowModal hands the dialog to a responder instead of a
 * person when one is installed.
 */
#include "services/LxGraphicsPrintForm.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "imaging/LxGraphicsDocument.h"
#include "platform/ColourProfile.h"
#include "platform/LtBitmap.h"
#include "platform/MessageBox.h"
#include "platform/PrinterProfile.h"
#include "services/LxPrinter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Empty unless LxSetGraphicsPrintResponder installed one; ShowModal checks it before running the
// dialog.
TLxGraphicsPrintResponder PrintResponder;

// Goes through the Application object when it exists, otherwise straight to a message box owned by
// Parent; callers compare the result with IDYES.
int Ask(const QString& Text, const QString& Caption, unsigned Flags, QWidget* Parent)
{
  if (Application)
    return Application->MessageBox(Text, Caption, Flags);
  return LxMessageBox(Parent, Text, Caption, Flags);
}

// "0.###" / "#.##": up to Decimals places, trailing zeros and a bare separator dropped.
QString FormatFloat(double Value, int Decimals)
{
  const QLocale Locale;
  QString Text = Locale.toString(Value, 'f', Decimals);
  const QString Separator = Locale.decimalPoint();
  // Zeros are stripped only when a separator is present, so "100" keeps its zeros; with Decimals
  // 3, 12.5 gives "12.500" then "12.5", and 3 gives "3.000", then "3.", then "3".
  if (Text.contains(Separator)) {
    while (Text.endsWith(QLatin1Char('0')))
      Text.chop(1);
    if (Text.endsWith(Separator))
      Text.chop(Separator.size());
  }
  return Text;
}

}  // namespace

// Swaps the responder and hands back the previous one so a caller can put it back afterwards; an
// empty function turns the responder off again.
TLxGraphicsPrintResponder LxSetGraphicsPrintResponder(TLxGraphicsPrintResponder Responder)
{
  TLxGraphicsPrintResponder Previous = std::move(PrintResponder);
  PrintResponder = std::move(Responder);
  return Previous;
}

// Every edit is filtered by this form's eventFilter and wired to EditChange on each text change
// and to EditExit when editing finishes; the check boxes use clicked, so setChecked from code does
// not reach OptionsChange.
TLxGraphicsPrintForm::TLxGraphicsPrintForm(QWidget* Parent)
  : TLxForm(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
  setObjectName(QStringLiteral("GraphicsPrintForm"));
  QFont FormFont = font();
  // Tahoma is tried first, and the current family stays as a fallback where it is not installed.
  FormFont.setFamilies({QStringLiteral("Tahoma"), FormFont.family()});
  setFont(FormFont);

  PositionAndSizeGroupBox = new QGroupBox(this);
  PositionAndSizeGroupBox->setObjectName(QStringLiteral("PositionAndSizeGroupBox"));
  auto MakeLabel = [this](const char* Name) {
    auto* L = new QLabel(PositionAndSizeGroupBox);
    L->setObjectName(QString::fromLatin1(Name));
    L->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return L;
  };
  auto MakeEdit = [this](const char* Name) {
    auto* E = new QLineEdit(PositionAndSizeGroupBox);
    E->setObjectName(QString::fromLatin1(Name));
    // Wide enough for five integer digits, a separator and three decimals, plus some padding.
    E->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000.000")) + 12);
    E->installEventFilter(this);
    connect(E, &QLineEdit::textChanged, this, [this, E] { EditChange(E); });
    connect(E, &QLineEdit::editingFinished, this, [this, E] { EditExit(E); });
    return E;
  };
  auto MakeUnits = [this](const char* Name) {
    auto* C = new QComboBox(PositionAndSizeGroupBox);
    C->setObjectName(QString::fromLatin1(Name));
    // The items start without text, and Localize fills them in; an item's index is the unit index
    // passed to LxPrintGeometry.
    for (int I = 0; I < LxPrintGeometry::UnitCount; ++I)
      C->addItem(QString());
    connect(C, &QComboBox::currentIndexChanged, this, [this, C] { UnitsChange(C); });
    return C;
  };
  LeftLabel = MakeLabel("LeftLabel");
  TopLabel = MakeLabel("TopLabel");
  ScaleLabel = MakeLabel("ScaleLabel");
  WidthLabel = MakeLabel("WidthLabel");
  HeightLabel = MakeLabel("HeightLabel");
  LeftEdit = MakeEdit("LeftEdit");
  TopEdit = MakeEdit("TopEdit");
  ScaleEdit = MakeEdit("ScaleEdit");
  WidthEdit = MakeEdit("WidthEdit");
  HeightEdit = MakeEdit("HeightEdit");
  LeftUnitsComboBox = MakeUnits("LeftUnitsComboBox");
  TopUnitsComboBox = MakeUnits("TopUnitsComboBox");
  WidthUnitsComboBox = MakeUnits("WidthUnitsComboBox");
  HeightUnitsComboBox = MakeUnits("HeightUnitsComboBox");
  CenterImageCheckBox = new QCheckBox(PositionAndSizeGroupBox);
  CenterImageCheckBox->setObjectName(QStringLiteral("CenterImageCheckBox"));
  ScaleToFitMediaCheckBox = new QCheckBox(PositionAndSizeGroupBox);
  ScaleToFitMediaCheckBox->setObjectName(QStringLiteral("ScaleToFitMediaCheckBox"));
  connect(CenterImageCheckBox, &QCheckBox::clicked, this, [this] { OptionsChange(); });
  connect(ScaleToFitMediaCheckBox, &QCheckBox::clicked, this, [this] { OptionsChange(); });

  auto* Grid = new QGridLayout(PositionAndSizeGroupBox);
  Grid->addWidget(LeftLabel, 0, 0);
  Grid->addWidget(LeftEdit, 0, 1);
  Grid->addWidget(LeftUnitsComboBox, 0, 2);
  Grid->addWidget(TopLabel, 1, 0);
  Grid->addWidget(TopEdit, 1, 1);
  Grid->addWidget(TopUnitsComboBox, 1, 2);
  // The check box spans the edit and unit columns under the Top row; the Scale to Fit box below
  // does the same under Height.
  Grid->addWidget(CenterImageCheckBox, 2, 1, 1, 2);
  Grid->addWidget(ScaleLabel, 3, 0);
  Grid->addWidget(ScaleEdit, 3, 1);
  Grid->addWidget(WidthLabel, 4, 0);
  Grid->addWidget(WidthEdit, 4, 1);
  Grid->addWidget(WidthUnitsComboBox, 4, 2);
  Grid->addWidget(HeightLabel, 5, 0);
  Grid->addWidget(HeightEdit, 5, 1);
  Grid->addWidget(HeightUnitsComboBox, 5, 2);
  Grid->addWidget(ScaleToFitMediaCheckBox, 6, 1, 1, 2);
  // The empty fourth column takes any extra width, so the labels, edits and lists keep their
  // natural sizes.
  Grid->setColumnStretch(3, 1);

  DestinationLabel = new QLabel(this);
  DestinationLabel->setObjectName(QStringLiteral("DestinationLabel"));
  DestinationLabel->setWordWrap(true);

  PrinterButton = new QPushButton(this);
  PrinterButton->setObjectName(QStringLiteral("PrinterButton"));
  PreviewButton = new QPushButton(this);
  PreviewButton->setObjectName(QStringLiteral("PreviewButton"));
  PrintButton = new QPushButton(this);
  PrintButton->setObjectName(QStringLiteral("PrintButton"));
  PrintButton->setDefault(true);
  CancelButton = new QPushButton(this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(PrinterButton, &QPushButton::clicked, this, [this] { PrinterButtonClick(); });
  connect(PreviewButton, &QPushButton::clicked, this, [this] { PreviewButtonClick(); });
  connect(PrintButton, &QPushButton::clicked, this, [this] { PrintButtonClick(); });
  // Cancel rejects the dialog directly; ShowModal turns anything but Accepted into 2.
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(PrinterButton);
  Buttons->addWidget(PreviewButton);
  Buttons->addStretch(1);
  Buttons->addWidget(PrintButton);
  Buttons->addWidget(CancelButton);
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(PositionAndSizeGroupBox);
  Main->addWidget(DestinationLabel);
  Main->addLayout(Buttons);
  // The layout fixes the dialog at its size hint, which matches the fixed-size window hint passed
  // to the base class.
  Main->setSizeConstraint(QLayout::SetFixedSize);

  setTabOrder(LeftEdit, LeftUnitsComboBox);
  setTabOrder(LeftUnitsComboBox, TopEdit);
  setTabOrder(TopEdit, TopUnitsComboBox);
  setTabOrder(TopUnitsComboBox, CenterImageCheckBox);
  setTabOrder(CenterImageCheckBox, ScaleEdit);
  setTabOrder(ScaleEdit, WidthEdit);
  setTabOrder(WidthEdit, WidthUnitsComboBox);
  setTabOrder(WidthUnitsComboBox, HeightEdit);
  setTabOrder(HeightEdit, HeightUnitsComboBox);
  setTabOrder(HeightUnitsComboBox, ScaleToFitMediaCheckBox);
  setTabOrder(ScaleToFitMediaCheckBox, PrinterButton);
  setTabOrder(PrinterButton, PreviewButton);
  setTabOrder(PreviewButton, PrintButton);
  setTabOrder(PrintButton, CancelButton);

  Register();
  // Every list starts with the unit of the user's measurement system.
  FUpdating = true;
  // setCurrentIndex emits currentIndexChanged, which would reach UnitsChange; the guard set just
  // above makes it return.
  for (QComboBox* Units : {LeftUnitsComboBox, TopUnitsComboBox, WidthUnitsComboBox, HeightUnitsComboBox})
    Units->setCurrentIndex(LxPrintGeometry::DefaultUnit());
  FUpdating = false;
}

TLxGraphicsPrintForm::~TLxGraphicsPrintForm() = default;

// The unit texts are rewritten under the guard, and the caller's previous FUpdating is restored
// rather than cleared, because Localize may run while another guarded section is in progress.
void TLxGraphicsPrintForm::Localize()
{
  const QString Print = GetLocalString(TextPrint, QStringLiteral("Print"));
  setWindowTitle(Print);
  PositionAndSizeGroupBox->setTitle(QLatin1Char(' ') + GetLocalString(TextPositionAndSize, QStringLiteral("Position and Size")) +
                                    QStringLiteral(": "));
  const QString Colon = QStringLiteral(":");
  LeftLabel->setText(GetLocalString(TextPrintLeft, QStringLiteral("Left")) + Colon);
  TopLabel->setText(GetLocalString(TextPrintTop, QStringLiteral("Top")) + Colon);
  ScaleLabel->setText(GetLocalString(TextPrintScale, QStringLiteral("Scale")) + Colon);
  WidthLabel->setText(GetLocalString(TextWidth, QStringLiteral("Width")) + Colon);
  HeightLabel->setText(GetLocalString(TextHeight, QStringLiteral("Height")) + Colon);
  CenterImageCheckBox->setText(GetLocalString(TextPrintCenter, QStringLiteral("Center")));
  ScaleToFitMediaCheckBox->setText(GetLocalString(TextPrintScaleToFit, QStringLiteral("Scale to Fit")));
  PrinterButton->setText(GetLocalString(TextPrinterSetup, QStringLiteral("Printer Setup")) + QStringLiteral("..."));
  PreviewButton->setText(GetLocalString(TextPrintPreview, QStringLiteral("Preview")) + QStringLiteral("..."));
  PrintButton->setText(Print);
  CancelButton->setText(GetLocalString(TextCancel, QStringLiteral("Cancel")));
  static const TLxTextId UnitTexts[LxPrintGeometry::UnitCount] = {TextMillimetres, TextCentimetres, TextInches, TextPoints};
  static const char* const UnitDefaults[LxPrintGeometry::UnitCount] = {"mm", "cm", "in", "pt"};
  const bool Updating = FUpdating;
  FUpdating = true;
  for (QComboBox* Units : {LeftUnitsComboBox, TopUnitsComboBox, WidthUnitsComboBox, HeightUnitsComboBox})
    for (int I = 0; I < LxPrintGeometry::UnitCount; ++I)
      Units->setItemText(I, GetLocalString(UnitTexts[I], QString::fromLatin1(UnitDefaults[I])) + QStringLiteral("."));
  FUpdating = Updating;
  ShowDestination();
}

// Read again on every call, so after Printer Setup or Preview a new paper size is used at once;
// OnGetSheet, when set, replaces the printer entirely.
TLxPrintSheet TLxGraphicsPrintForm::Sheet() const
{
  if (OnGetSheet)
    return OnGetSheet();
  TLxPrinter* P = LxPrinter();
  TLxPrintSheet S;
  S.MapMode = P->PrinterMapMode();
  S.PhysicalWidth = P->PhysicalWidth();
  S.PhysicalHeight = P->PhysicalHeight();
  S.PageWidth = P->PageWidth();
  S.PageHeight = P->PageHeight();
  return S;
}

// ScaleEdit has no unit list and gets null; callers then use unit 0.
QComboBox* TLxGraphicsPrintForm::UnitsOf(QLineEdit* Edit) const
{
  if (Edit == LeftEdit)
    return LeftUnitsComboBox;
  if (Edit == TopEdit)
    return TopUnitsComboBox;
  if (Edit == WidthEdit)
    return WidthUnitsComboBox;
  if (Edit == HeightEdit)
    return HeightUnitsComboBox;
  return nullptr;
}

// Converts the internal value into the edit's unit with three decimals; without the guard, the
// textChanged signal would send the rounded text through EditChange and back into the fields.
void TLxGraphicsPrintForm::ShowValue(QLineEdit* Edit, int32_t Value)
{
  const QComboBox* Units = UnitsOf(Edit);
  // currentIndex is -1 when a list has no current item, so it is clamped to unit 0.
  const int Unit = Units ? std::max(0, Units->currentIndex()) : 0;
  const bool Updating = FUpdating;
  FUpdating = true;
  Edit->setText(FormatFloat(LxPrintGeometry::FromUnits(Unit, Value), 3));
  FUpdating = Updating;
}

// Parsing follows the user's locale; when it fails, Value is left as it was and false is returned,
// as happens for a lone "-".
bool TLxGraphicsPrintForm::ParseValue(QLineEdit* Edit, int32_t& Value) const
{
  bool Ok = false;
  const double X = QLocale().toDouble(Edit->text(), &Ok);
  if (!Ok)
    return false;
  const QComboBox* Units = UnitsOf(Edit);
  Value = LxPrintGeometry::ToUnits(Units ? std::max(0, Units->currentIndex()) : 0, static_cast<float>(X));
  return true;
}

void TLxGraphicsPrintForm::ShowScale()
{
  const double Percent = LxPrintGeometry::ScalePercent(FImageWidth, FImageHeight, FPrintWidth, FPrintHeight);
  // With two decimals, 150 gives "150" and 33.333 gives "33.33"; a fraction such as 0.5 becomes
  // ".5" below.
  QString Text = FormatFloat(Percent, 2);
  // "#.##": no zero before the separator.
  if (Text.startsWith(QLatin1Char('0')))
    Text.remove(0, 1);
  const bool Updating = FUpdating;
  FUpdating = true;
  ScaleEdit->setText(Text + QLatin1Char('%'));
  FUpdating = Updating;
}

// Returns when the label does not exist yet; a PDF destination is shown as a native path, and
// otherwise the printer's name is shown.
void TLxGraphicsPrintForm::ShowDestination()
{
  if (!DestinationLabel)
    return;
  QPrinter* P = LxPrinter()->Printer();
  if (LxPrinter()->PrintsToPdf())
    DestinationLabel->setText(GetLocalString(TextPrintToPdfFile, QStringLiteral("PDF file")) + QStringLiteral(": ") +
                              QDir::toNativeSeparators(P->outputFileName()));
  else
    DestinationLabel->setText(GetLocalString(TextPrintToPrinter, QStringLiteral("Printer")) + QStringLiteral(": ") +
                              P->printerName());
}

// With no document, the size is 0 x 0. Resolutions stay 0 without properties, and SetImageSize
// then uses 96. The PDF name is set before ShowDestination, so the label already shows this
// document's file.
void TLxGraphicsPrintForm::SetDocument(TLxGraphicsDocument* Document)
{
  FDocument = Document;
  int Dpi[2] = {0, 0};
  QSize Pixels;
  if (Document) {
    Pixels = QSize(Document->ImageRect().Width(), Document->ImageRect().Height());
    if (Document->FProperties) {
      Dpi[0] = Document->FProperties->FXResolution;
      Dpi[1] = Document->FProperties->FYResolution;
    }
  }
  if (Document)
    LxPrinter()->NamePdfFor(Document->FFileName, Document->DocumentName());
  ShowDestination();
  SetImageSize(Pixels.width(), Pixels.height(), Dpi[0], Dpi[1]);
}

// Restarts at the natural size with scale 100 %, whatever the check boxes say; the print size has
// to be set before CenterImage, because centring uses it.
void TLxGraphicsPrintForm::SetImageSize(int Width, int Height, int XDpi, int YDpi)
{
  // An image without a resolution prints at the usual screen resolution.
  FImageWidth = LxPrintGeometry::NaturalSize(Width, XDpi > 0 ? XDpi : 96);
  FImageHeight = LxPrintGeometry::NaturalSize(Height, YDpi > 0 ? YDpi : 96);
  FPrintWidth = FImageWidth;
  FPrintHeight = FImageHeight;
  CenterImage();
  ShowValue(WidthEdit, FPrintWidth);
  ShowValue(HeightEdit, FPrintHeight);
  ShowScale();
}

// Only the position changes; the size comes from the current fields and the sheet is read fresh.
void TLxGraphicsPrintForm::CenterImage()
{
  const QPoint P = LxPrintGeometry::Center(Sheet(), FPrintWidth, FPrintHeight);
  FPrintLeft = P.x();
  FPrintTop = P.y();
  ShowValue(LeftEdit, FPrintLeft);
  ShowValue(TopEdit, FPrintTop);
}

// Replaces all four placement fields with LxPrintGeometry's fitted result, so the scale is shown
// again too.
void TLxGraphicsPrintForm::FitToMedia()
{
  const TLxPrintPlacement P = LxPrintGeometry::FitToMedia(Sheet(), FPrintWidth, FPrintHeight);
  FPrintLeft = P.Left;
  FPrintTop = P.Top;
  FPrintWidth = P.Width;
  FPrintHeight = P.Height;
  ShowValue(LeftEdit, FPrintLeft);
  ShowValue(TopEdit, FPrintTop);
  ShowValue(WidthEdit, FPrintWidth);
  ShowValue(HeightEdit, FPrintHeight);
  ShowScale();
}

// Keeps the size and moves the image to the printable area's origin; PrintButtonClick uses it when
// the image is small enough but lies off the printable area.
void TLxGraphicsPrintForm::MoveToPrintableOrigin()
{
  const QPoint P = LxPrintGeometry::PrintableOrigin(Sheet());
  FPrintLeft = P.x();
  FPrintTop = P.y();
  ShowValue(LeftEdit, FPrintLeft);
  ShowValue(TopEdit, FPrintTop);
}

// Scale to Fit forces Center on and locks it. Fit recomputes everything, Center alone recomputes
// only the position, and with neither checked the typed position stays. Left and Top are editable
// only when the image is not centred, and scale and size only when it is not fitted. It is also
// run after Printer Setup, Preview and SetPdfFile, so a new sheet re-applies the choices.
void TLxGraphicsPrintForm::OptionsChange()
{
  if (FUpdating)
    return;
  FUpdating = true;
  const bool Fit = ScaleToFitMediaCheckBox->isChecked();
  CenterImageCheckBox->setEnabled(!Fit);
  if (Fit)
    CenterImageCheckBox->setChecked(true);
  if (Fit)
    FitToMedia();
  else if (CenterImageCheckBox->isChecked())
    CenterImage();
  const bool Center = CenterImageCheckBox->isChecked();
  LeftEdit->setEnabled(!Center);
  TopEdit->setEnabled(!Center);
  ScaleEdit->setEnabled(!Fit);
  WidthEdit->setEnabled(!Fit);
  HeightEdit->setEnabled(!Fit);
  FUpdating = false;
}

// The stored value does not change; it is only shown again in the new unit, so switching between
// units loses nothing to rounding.
void TLxGraphicsPrintForm::UnitsChange(QComboBox* Units)
{
  if (FUpdating)
    return;
  if (Units == LeftUnitsComboBox)
    ShowValue(LeftEdit, FPrintLeft);
  else if (Units == TopUnitsComboBox)
    ShowValue(TopEdit, FPrintTop);
  else if (Units == WidthUnitsComboBox)
    ShowValue(WidthEdit, FPrintWidth);
  else if (Units == HeightUnitsComboBox)
    ShowValue(HeightEdit, FPrintHeight);
}

// Backspace always passes. '%' is allowed only at the end of a non-empty scale without one. '.' or
// ',' becomes the locale's separator but is refused at the start. '-' is allowed only at the start
// of Left or Top. Digits are refused only after the scale's trailing '%', and anything else is
// refused.
bool TLxGraphicsPrintForm::EditKeyPress(QLineEdit* Edit, QChar& Ch) const
{
  // A typed character replaces the selection: the rules look at the text without it.
  QString Text = Edit->text();
  // The caret is taken before the selection is removed; selectionStart is where the typed
  // character will land.
  const int Caret = Edit->hasSelectedText() ? Edit->selectionStart() : Edit->cursorPosition();
  if (Edit->hasSelectedText())
    Text.remove(Edit->selectionStart(), Edit->selectedText().size());
  if (Ch == QChar(8))
    return true;
  if (Ch == QLatin1Char('%'))
    return Edit == ScaleEdit && !Text.isEmpty() && Caret == Text.size() && !Text.endsWith(QLatin1Char('%'));
  if (Ch == QLatin1Char(',') || Ch == QLatin1Char('.')) {
    if (Caret == 0)
      return false;
    Ch = QLocale().decimalPoint().at(0);
    return true;
  }
  if (Ch == QLatin1Char('-'))
    return (Edit == LeftEdit || Edit == TopEdit) && Caret == 0;
  if (Ch >= QLatin1Char('0') && Ch <= QLatin1Char('9'))
    return !(Edit == ScaleEdit && Text.endsWith(QLatin1Char('%')) && Caret == Text.size());
  return false;
}

// A refused character is swallowed. A replaced one, such as '.' turned into ',', is inserted here
// and swallowed, so the original does not go in as well. An unchanged one goes on to the line edit
// through the base class.
bool TLxGraphicsPrintForm::eventFilter(QObject* Watched, QEvent* Event)
{
  auto* Edit = qobject_cast<QLineEdit*>(Watched);
  if (Edit && Event->type() == QEvent::KeyPress) {
    auto* Key = static_cast<QKeyEvent*>(Event);
    const QString Text = Key->text();
    // Editing and moving keys pass; typed characters are filtered.
    if (Text.size() == 1 && Text.at(0).isPrint() && !(Key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      QChar Ch = Text.at(0);
      if (!EditKeyPress(Edit, Ch))
        return true;
      if (Ch != Text.at(0)) {
        Edit->insert(QString(Ch));
        return true;
      }
    }
  }
  return TLxForm::eventFilter(Watched, Event);
}

// Runs on every keystroke. Empty text is ignored, so clearing a field keeps the last values. A
// scale resizes from the natural size, and a new width or height recomputes the other side through
// ProportionalSide; centring is re-applied after any size change while Center is checked.
void TLxGraphicsPrintForm::EditChange(QLineEdit* Edit)
{
  if (FUpdating || Edit->text().isEmpty())
    return;
  if (Edit == ScaleEdit) {
    QString Text = Edit->text();
    if (Text.endsWith(QLatin1Char('%')))
      Text.chop(1);
    bool Ok = false;
    const double S = QLocale().toDouble(Text, &Ok);
    if (!Ok)
      return;
    const QSize Size = LxPrintGeometry::Scaled(FImageWidth, FImageHeight, S);
    FPrintWidth = Size.width();
    FPrintHeight = Size.height();
    if (CenterImageCheckBox->isChecked())
      CenterImage();
    ShowValue(WidthEdit, FPrintWidth);
    ShowValue(HeightEdit, FPrintHeight);
  } else if (Edit == LeftEdit) {
    // A value that does not parse leaves the previous position in place.
    ParseValue(Edit, FPrintLeft);
  } else if (Edit == TopEdit) {
    ParseValue(Edit, FPrintTop);
  } else if (Edit == WidthEdit) {
    if (!ParseValue(Edit, FPrintWidth))
      return;
    FPrintHeight = LxPrintGeometry::ProportionalSide(FPrintWidth, FImageWidth, FImageHeight);
    if (CenterImageCheckBox->isChecked())
      CenterImage();
    ShowValue(HeightEdit, FPrintHeight);
  } else if (Edit == HeightEdit) {
    if (!ParseValue(Edit, FPrintHeight))
      return;
    FPrintWidth = LxPrintGeometry::ProportionalSide(FPrintHeight, FImageHeight, FImageWidth);
    if (CenterImageCheckBox->isChecked())
      CenterImage();
    ShowValue(WidthEdit, FPrintWidth);
  }
}

// Normalizes the text when editing ends: '%' and a trailing separator are dropped, and the number
// is written back with up to 15 significant digits and no group separators. Text that does not
// parse becomes "0". The write happens with FUpdating clear, so EditChange takes the normalized
// value into the fields.
void TLxGraphicsPrintForm::EditExit(QLineEdit* Edit)
{
  if (FUpdating)
    return;
  QString Text = Edit->text();
  Text.remove(QLatin1Char('%'));
  const QString Separator = QLocale().decimalPoint();
  if (Text.endsWith(Separator))
    Text.chop(Separator.size());
  bool Ok = false;
  const double X = QLocale().toDouble(Text, &Ok);
  QString Normal = Ok ? QLocale().toString(X, 'g', 15) : QStringLiteral("0");
  Normal.remove(QLocale().groupSeparator());
  if (Edit == ScaleEdit)
    Normal += QLatin1Char('%');
  if (Normal != Edit->text())
    Edit->setText(Normal);
}

// The system dialog edits the shared QPrinter directly, with printing to a file allowed; on cancel
// nothing is refreshed, and on accept the destination label and the fit or centring are updated
// for the new paper.
void TLxGraphicsPrintForm::PrinterButtonClick()
{
  QPrintDialog Dialog(LxPrinter()->Printer(), this);
  Dialog.setWindowTitle(GetLocalString(TextPrinterSetup, QStringLiteral("Printer Setup")));
  Dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  if (Dialog.exec() != QDialog::Accepted)
    return;
  ShowDestination();
  OptionsChange();
}

void TLxGraphicsPrintForm::Paint(QPainter& Painter, const TLxPrintSheet& S) const
{
  if (!FDocument || !FDocument->FImage)
    return;
  // Maps the placement to the sheet's device rectangle; the same rectangle serves the preview and
  // the real printer.
  const TLxRect R = LxPrintGeometry::DeviceRect(S, {FPrintLeft, FPrintTop, FPrintWidth, FPrintHeight});
  TLtPainterDC DC(&Painter);
  const TRect Target(R.Left, R.Top, R.Right, R.Bottom);
  // The printer gets the colours in its own profile when its queue names one, else in sRGB.
  QPrinter* P = LxPrinter()->Printer();
  const QByteArray PrinterProfile =
    P && !LxPrinter()->PrintsToPdf() ? LxUsableIccProfile(LxPrinterIccProfile(P->printerName())) : QByteArray();
  TLxColourTransform Transform;
  Transform.Create(LxUsableIccProfile(FDocument->FPicture.FColorProfile), PrinterProfile,
                   TLxColourIntent::RelativeColorimetricBpc);
  const TLxPixels* Pixels = FDocument->FImage->GetPixels();
  TLxPixelBuffer Converted;
  // The image prints itself when no conversion is needed, when its pixels cannot be read, or when
  // the 24-bit buffer cannot be set up; otherwise each row is converted into the buffer and that
  // is printed.
  if (Transform.IsIdentity() || !Pixels || !Converted.SetFormat(LxPixelFormat24, FDocument->ImageRect())) {
    FDocument->FImage->Print(&DC, Target);
    return;
  }
  for (int y = 0; y < Pixels->FHeight; ++y)
    Transform.Apply(Pixels->PixelPtr(0, y), Converted.PixelPtr(0, y), size_t(Pixels->FWidth));
  DC.PrintPixels(Converted, Target);
}

// The preview asks for pages through paintRequested whenever it redraws, so each redraw reads the
// sheet again; settings changed inside the preview are picked up afterwards by ShowDestination and
// OptionsChange.
void TLxGraphicsPrintForm::PreviewButtonClick()
{
  QPrintPreviewDialog Preview(LxPrinter()->Printer(), this);
  Preview.setWindowTitle(GetLocalString(TextPrintPreview, QStringLiteral("Preview")));
  connect(&Preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* P) {
    QPainter Painter(P);
    Paint(Painter, Sheet());
  });
  Preview.resize(900, 700);
  Preview.exec();
  ShowDestination();
  OptionsChange();
}

// Steps run in order: fit check, replacement question for an existing PDF, job name, painting,
// then accept. Any "no" or failure returns with the dialog still open, and the sheet read once
// here serves both the check and the painting.
void TLxGraphicsPrintForm::PrintButtonClick()
{
  const TLxPrintSheet S = Sheet();
  const TLxPrintPlacement Placement{FPrintLeft, FPrintTop, FPrintWidth, FPrintHeight};
  if (!LxPrintGeometry::FitsPrintable(S, Placement)) {
    if (Ask(GetLocalString(TextPrintDoesNotFit), windowTitle(), MB_YESNO | MB_ICONQUESTION, this) != IDYES) {
      const TLxRect R = LxPrintGeometry::DeviceRect(S, Placement);
      // When the placed image is larger than the page in either direction, it is fitted, which
      // changes its size; when only its position overflows, it is just moved to the printable
      // origin.
      if (R.Right - R.Left > S.PageWidth || R.Bottom - R.Top > S.PageHeight)
        FitToMedia();
      else
        MoveToPrintableOrigin();
      return;
    }
  }
  QPrinter* P = LxPrinter()->Printer();
  if (LxPrinter()->PrintsToPdf()) {
    const QString File = P->outputFileName();
    if (QFileInfo::exists(File)) {
      // The localized text marks the file with "%s", which is replaced by the native path.
      QString Question = GetLocalString(TextAskReplaceFile, QStringLiteral("The file %s already exists. Do you want to replace it?"));
      Question.replace(QStringLiteral("%s"), QDir::toNativeSeparators(File));
      if (Ask(Question, windowTitle(), MB_YESNO | MB_ICONQUESTION, this) != IDYES)
        return;
    }
  }
  if (FDocument)
    P->setDocName(FDocument->DocumentName());
  QPainter Painter;
  if (!Painter.begin(P)) {
    // Nothing was printed (no printer, or a PDF file that cannot be written): say so and stay.
    Ask(GetLocalString(TextPrintFailed, QStringLiteral("The image could not be printed.")), windowTitle(),
        MB_OK | MB_ICONSTOP, this);
    return;
  }
  Paint(Painter, S);
  Painter.end();
  // Only reached after painting, so ShowModal returns 1 only when something was sent to the
  // printer or the PDF file.
  accept();
}

// Switches the shared printer to PDF output, sets the file through LxPrinter, and then refreshes
// the label and the placement as a printer change would.
void TLxGraphicsPrintForm::SetPdfFile(const QString& File)
{
  LxPrinter()->Printer()->setOutputFormat(QPrinter::PdfFormat);
  LxPrinter()->SetAutoPdfFile(File);
  ShowDestination();
  OptionsChange();
}

int TLxGraphicsPrintForm::ShowModal()
{
  // The responder works on the dialog without showing it; any answer other than 1 counts as 2.
  if (PrintResponder)
    return PrintResponder(*this) == 1 ? 1 : 2;
  return exec() == QDialog::Accepted ? 1 : 2;
}
