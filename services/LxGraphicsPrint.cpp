#include "services/LxGraphicsPrint.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "demo/LxDemoParameters.h"
#include "demo/LxDemonstration.h"
#include "document/LxEditor.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "kernels/LxMath.h"
#include "platform/LtBitmap.h"
#include "platform/MessageBox.h"
#include "services/LxPrinter.h"

#include <QAction>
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
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

TLxGraphicsPrintModule* GraphicsPrintModule = nullptr;

namespace {

TLxGraphicsPrintResponder PrintResponder;

int32_t Div(int32_t A, int32_t B)
{
  return A / B;  // truncates toward zero
}

int32_t RoundToInt(double X)
{
  return static_cast<int32_t>(std::nearbyint(X));
}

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
  if (Text.contains(Separator)) {
    while (Text.endsWith(QLatin1Char('0')))
      Text.chop(1);
    if (Text.endsWith(Separator))
      Text.chop(Separator.size());
  }
  return Text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------------------

TLxPrintSheet TLxPrintSheet::Make(int Dpi, int Width, int Height, int LeftMargin, int TopMargin,
                                  int RightMargin, int BottomMargin)
{
  TLxPrintSheet S;
  auto Px = [Dpi](int Units) { return static_cast<int>(std::llround(static_cast<double>(Units) * Dpi / 2540)); };
  S.PhysicalWidth = Px(Width);
  S.PhysicalHeight = Px(Height);
  S.PageWidth = Px(Width - LeftMargin - RightMargin);
  S.PageHeight = Px(Height - TopMargin - BottomMargin);
  S.MapMode.FLogExtX = S.MapMode.FLogExtY = 2540;
  S.MapMode.FDevExtX = S.MapMode.FDevExtY = Dpi;
  S.MapMode.FDevOrgX = -Px(LeftMargin);
  S.MapMode.FDevOrgY = -Px(TopMargin);
  return S;
}

namespace LxPrintGeometry {

int32_t NaturalSize(int Pixels, int Dpi)
{
  if (Dpi <= 0)
    return 0;
  return TLxMapMode::InchesToUnits(static_cast<float>(Pixels) / static_cast<float>(Dpi));
}

// The far corner of the sheet in hundredths of a millimetre. Device pixels count from the
// printable area's corner, so the sheet's size in pixels is first moved there; converting the
// size as if it were a point would shift the centre by half the printable area's offset.
QPoint SheetSize(const TLxPrintSheet& Sheet)
{
  return Sheet.MapMode.DeviceToLogical(
      QPoint(Sheet.PhysicalWidth + Sheet.MapMode.FDevOrgX, Sheet.PhysicalHeight + Sheet.MapMode.FDevOrgY));
}

// The printable area's corner in hundredths of a millimetre, rounded inwards: the map mode
// rounds down both ways, so the plain conversion can land a fraction of a pixel outside the
// area, and a rectangle placed there would not fit it.
QPoint PrintableCorner(const TLxPrintSheet& Sheet)
{
  QPoint P = Sheet.MapMode.DeviceToLogical(QPoint(0, 0));
  for (int Step = 0; Step < 4 && Sheet.MapMode.LogicalToDevice(P).x() < 0; ++Step)
    P.rx()++;
  for (int Step = 0; Step < 4 && Sheet.MapMode.LogicalToDevice(P).y() < 0; ++Step)
    P.ry()++;
  return P;
}

QPoint Center(const TLxPrintSheet& Sheet, int32_t Width, int32_t Height)
{
  const QPoint WH = SheetSize(Sheet);
  return QPoint(Div(WH.x() - Width, 2), Div(WH.y() - Height, 2));
}

TLxPrintPlacement FitToMedia(const TLxPrintSheet& Sheet, int32_t Width, int32_t Height)
{
  const QPoint WH = SheetSize(Sheet);
  const QPoint LT = PrintableCorner(Sheet);
  const QPoint RB = Sheet.MapMode.DeviceToLogical(QPoint(Sheet.PageWidth, Sheet.PageHeight));
  int32_t L = LT.x(), T = LT.y(), R = RB.x(), B = RB.y();
  const int32_t W = WH.x(), H = WH.y();
  // Symmetric margins, each axis taking its larger one.
  if (W - R < L)
    R = W - L;
  else
    L = W - R;
  if (H - B < T)
    B = H - T;
  else
    T = H - B;
  const int32_t w = Width == 0 ? 1 : Width;
  const int32_t h = Height == 0 ? 1 : Height;
  const long double F = std::min(static_cast<long double>(B - T) / h, static_cast<long double>(R - L) / w);
  const double f = static_cast<double>(F);
  TLxPrintPlacement P;
  P.Width = RoundToInt(w * f);
  P.Height = RoundToInt(h * f);
  P.Left = Div(L + R, 2) - Div(P.Width, 2);
  P.Top = Div(T + B, 2) - Div(P.Height, 2);
  return P;
}

QPoint PrintableOrigin(const TLxPrintSheet& Sheet)
{
  return PrintableCorner(Sheet);
}

TLxRect DeviceRect(const TLxPrintSheet& Sheet, const TLxPrintPlacement& P)
{
  return Sheet.MapMode.LogicalToDeviceRect(TLxRect{P.Left, P.Top, P.Left + P.Width, P.Top + P.Height});
}

bool FitsPrintable(const TLxPrintSheet& Sheet, const TLxPrintPlacement& P)
{
  const TLxRect R = DeviceRect(Sheet, P);
  return R.Left >= 0 && R.Top >= 0 && R.Right <= Sheet.PageWidth && R.Bottom <= Sheet.PageHeight;
}

int32_t ProportionalSide(int32_t Side, int32_t ImageSide, int32_t ImageOtherSide)
{
  if (ImageSide == 0)
    return 0;
  return LxMulDiv(Side, ImageOtherSide, ImageSide);
}

QSize Scaled(int32_t ImageWidth, int32_t ImageHeight, double Percent)
{
  return QSize(RoundToInt(ImageWidth * Percent / 100), RoundToInt(ImageHeight * Percent / 100));
}

double ScalePercent(int32_t ImageWidth, int32_t ImageHeight, int32_t Width, int32_t Height)
{
  if (ImageHeight >= ImageWidth)
    return ImageHeight == 0 ? 0 : 100.0 * Height / ImageHeight;
  return 100.0 * Width / ImageWidth;
}

float FromUnits(int Unit, int32_t Value)
{
  switch (Unit) {
  case 0: return TLxMapMode::UnitsToMillimetres(Value);
  case 1: return TLxMapMode::UnitsToCentimetres(Value);
  case 2: return TLxMapMode::UnitsToInches(Value);
  default: return TLxMapMode::UnitsToPoints(Value);
  }
}

int32_t ToUnits(int Unit, float Value)
{
  switch (Unit) {
  case 0: return TLxMapMode::MillimetresToUnits(Value);
  case 1: return TLxMapMode::CentimetresToUnits(Value);
  case 2: return TLxMapMode::InchesToUnits(Value);
  default: return TLxMapMode::PointsToUnits(Value);
  }
}

int DefaultUnit()
{
  return QLocale().measurementSystem() == QLocale::MetricSystem ? 1 : 2;
}

}  // namespace LxPrintGeometry

// ---------------------------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------------------------

TLxGraphicsPrintResponder LxSetGraphicsPrintResponder(TLxGraphicsPrintResponder Responder)
{
  TLxGraphicsPrintResponder Previous = std::move(PrintResponder);
  PrintResponder = std::move(Responder);
  return Previous;
}

TLxGraphicsPrintForm::TLxGraphicsPrintForm(QWidget* Parent)
  : TLxForm(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
  setObjectName(QStringLiteral("GraphicsPrintForm"));
  QFont FormFont = font();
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
    E->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000.000")) + 12);
    E->installEventFilter(this);
    connect(E, &QLineEdit::textChanged, this, [this, E] { EditChange(E); });
    connect(E, &QLineEdit::editingFinished, this, [this, E] { EditExit(E); });
    return E;
  };
  auto MakeUnits = [this](const char* Name) {
    auto* C = new QComboBox(PositionAndSizeGroupBox);
    C->setObjectName(QString::fromLatin1(Name));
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
  for (QComboBox* Units : {LeftUnitsComboBox, TopUnitsComboBox, WidthUnitsComboBox, HeightUnitsComboBox})
    Units->setCurrentIndex(LxPrintGeometry::DefaultUnit());
  FUpdating = false;
}

TLxGraphicsPrintForm::~TLxGraphicsPrintForm() = default;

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

void TLxGraphicsPrintForm::ShowValue(QLineEdit* Edit, int32_t Value)
{
  const QComboBox* Units = UnitsOf(Edit);
  const int Unit = Units ? std::max(0, Units->currentIndex()) : 0;
  const bool Updating = FUpdating;
  FUpdating = true;
  Edit->setText(FormatFloat(LxPrintGeometry::FromUnits(Unit, Value), 3));
  FUpdating = Updating;
}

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
  QString Text = FormatFloat(Percent, 2);
  // "#.##": no zero before the separator.
  if (Text.startsWith(QLatin1Char('0')))
    Text.remove(0, 1);
  const bool Updating = FUpdating;
  FUpdating = true;
  ScaleEdit->setText(Text + QLatin1Char('%'));
  FUpdating = Updating;
}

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

void TLxGraphicsPrintForm::CenterImage()
{
  const QPoint P = LxPrintGeometry::Center(Sheet(), FPrintWidth, FPrintHeight);
  FPrintLeft = P.x();
  FPrintTop = P.y();
  ShowValue(LeftEdit, FPrintLeft);
  ShowValue(TopEdit, FPrintTop);
}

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

void TLxGraphicsPrintForm::MoveToPrintableOrigin()
{
  const QPoint P = LxPrintGeometry::PrintableOrigin(Sheet());
  FPrintLeft = P.x();
  FPrintTop = P.y();
  ShowValue(LeftEdit, FPrintLeft);
  ShowValue(TopEdit, FPrintTop);
}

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

bool TLxGraphicsPrintForm::EditKeyPress(QLineEdit* Edit, QChar& Ch) const
{
  // A typed character replaces the selection: the rules look at the text without it.
  QString Text = Edit->text();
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
  const TLxRect R = LxPrintGeometry::DeviceRect(S, {FPrintLeft, FPrintTop, FPrintWidth, FPrintHeight});
  TLtPainterDC DC(&Painter);
  FDocument->FImage->Print(&DC, TRect(R.Left, R.Top, R.Right, R.Bottom));
}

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

void TLxGraphicsPrintForm::PrintButtonClick()
{
  const TLxPrintSheet S = Sheet();
  const TLxPrintPlacement Placement{FPrintLeft, FPrintTop, FPrintWidth, FPrintHeight};
  if (!LxPrintGeometry::FitsPrintable(S, Placement)) {
    if (Ask(GetLocalString(TextPrintDoesNotFit), windowTitle(), MB_YESNO | MB_ICONQUESTION, this) != IDYES) {
      const TLxRect R = LxPrintGeometry::DeviceRect(S, Placement);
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
  accept();
}

void TLxGraphicsPrintForm::SetPdfFile(const QString& File)
{
  LxPrinter()->Printer()->setOutputFormat(QPrinter::PdfFormat);
  LxPrinter()->SetAutoPdfFile(File);
  ShowDestination();
  OptionsChange();
}

int TLxGraphicsPrintForm::ShowModal()
{
  if (PrintResponder)
    return PrintResponder(*this) == 1 ? 1 : 2;
  return exec() == QDialog::Accepted ? 1 : 2;
}

// ---------------------------------------------------------------------------------------------
// The module
// ---------------------------------------------------------------------------------------------

TLxGraphicsPrintModule::TLxGraphicsPrintModule(QObject* Owner)
  : TLxModuleWithControls(Owner)
{
  setObjectName(QStringLiteral("GraphicsPrintModule"));
  GraphicsPrintModule = this;
  ILxShell* Shell = LxShell();
  if (!Shell)
    return;
  const QString Caption = GetLocalString(TextPrint, QStringLiteral("Print")) + QStringLiteral("...");
  PrintMenuSeparator = Shell->AddSeparator(Shell->GetFileMenu(), Shell->GetFileMenuSeparator());
  PrintMenuItem = Shell->AddMenuItem(Caption, QKeySequence(Qt::CTRL | Qt::Key_P), Shell->GetFileMenuSeparator(),
                                     Shell->GetFileMenu(), 3, [this](QObject*) { PrintImage(); }, this);
  PrintMenuItem->setObjectName(QStringLiteral("PrintMenuItem"));
  if (GraphicsEditor && GraphicsEditor->StandardToolbar) {
    PrintToolButton = Shell->AddToolButton(GraphicsEditor->StandardToolbar, nullptr, GraphicsEditor->EditToolbarSeparator,
                                           Caption, 3, [this](QObject*) { PrintImage(); }, this);
    PrintToolButton->setObjectName(QStringLiteral("PrintToolButton"));
    PrintToolButton->setVisible(false);
  }
}

TLxGraphicsPrintModule::~TLxGraphicsPrintModule()
{
  if (GraphicsPrintModule == this)
    GraphicsPrintModule = nullptr;
}

void TLxGraphicsPrintModule::Localize()
{
  const QString Caption = GetLocalString(TextPrint, QStringLiteral("Print")) + QStringLiteral("...");
  for (QAction* Item : {PrintMenuItem, PrintToolButton})
    if (Item) {
      Item->setText(Caption);
      Item->setToolTip(Caption);
    }
}

void TLxGraphicsPrintModule::UpdateControls()
{
  const bool Enabled = GraphicsEditor && GraphicsEditor->SaveAsMenuItem && GraphicsEditor->SaveAsMenuItem->isEnabled() &&
                       !GraphicsEditor->PluginMode();
  for (QAction* Item : {PrintMenuItem, PrintToolButton})
    if (Item && Item->isEnabled() != Enabled)
      Item->setEnabled(Enabled);
  if (PrintToolButton && PrintToolButton->isVisible())
    PrintToolButton->setVisible(false);
}

void TLxGraphicsPrintModule::PrintImage()
{
  TLxGraphicsDocument* Document = GraphicsEditor ? GraphicsEditor->Document() : nullptr;
  if (!Document)
    return;
  // A PDF file is always a destination, so the dialog shows with or without printers.
  TLxGraphicsPrintForm Form(LxShell() ? LxShell()->Window() : nullptr);
  Form.SetDocument(Document);
  QPrinter* P = LxPrinter()->Printer();
  const QPrinter::OutputFormat Format = P->outputFormat();
  const QString File = P->outputFileName();
  const TLxPdfNaming Naming = LxPrinter()->PdfNaming();
  FForm = &Form;
  FDemoPdf = false;
  Form.ShowModal();
  FForm = nullptr;
  if (FDemoPdf) {
    // The user's printer again after a demonstration printed into its file.
    P->setOutputFormat(Format);
    P->setOutputFileName(File);
    LxPrinter()->PdfNaming() = Naming;
    FDemoPdf = false;
  }
}

void TLxGraphicsPrintModule::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  const QString Key = QStringLiteral("Print");
  const TLxDemoTarget* T = LxPrintDemoTargets;
  LxRegisterDemoTarget(D, Key, T[PrintDemoMenuItem], PrintMenuItem);
  using TControlOf = QWidget* (*)(TLxGraphicsPrintForm*);
  const std::pair<TLxPrintDemoTarget, TControlOf> Controls[] = {
      {PrintDemoPrinter, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->PrinterButton; }},
      {PrintDemoPreview, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->PreviewButton; }},
      {PrintDemoPrint, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->PrintButton; }},
      {PrintDemoCenter, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->CenterImageCheckBox; }},
      {PrintDemoScaleToFit, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->ScaleToFitMediaCheckBox; }},
      {PrintDemoDestination, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->DestinationLabel; }},
  };
  for (const auto& Entry : Controls)
    LxRegisterDemoTarget(D, Key, T[Entry.first], std::function<QObject*()>([this, ControlOf = Entry.second]() -> QObject* {
                           return FForm ? ControlOf(FForm) : nullptr;
                         }));
  LxRegisterDemoTarget(
      D, Key, T[PrintDemoCancel], std::function<QObject*()>([this]() -> QObject* { return FForm ? FForm->CancelButton : nullptr; }),
      [this] {
        if (FForm)
          FForm->reject();
      });
  // The preview window is the dialog's child while it is open.
  auto Preview = [this]() -> QPrintPreviewDialog* {
    auto* Dialog = FForm ? FForm->findChild<QPrintPreviewDialog*>() : nullptr;
    return Dialog && Dialog->isVisible() ? Dialog : nullptr;
  };
  LxRegisterDemoTarget(D, Key, T[PrintDemoPreviewPage], std::function<QObject*()>([Preview]() -> QObject* {
                         QPrintPreviewDialog* Dialog = Preview();
                         return Dialog ? Dialog->findChild<QPrintPreviewWidget*>() : nullptr;
                       }));
  LxRegisterDemoTarget(D, Key, T[PrintDemoPreviewClose], static_cast<QObject*>(nullptr), [Preview] {
    if (QPrintPreviewDialog* Dialog = Preview())
      Dialog->reject();
  });
  LxRegisterDemoTarget(D, Key, T[PrintDemoToPdf], static_cast<QObject*>(nullptr), [this] {
    if (!FForm || !FForm->FDocument)
      return;
    QDir Folder(LxDemoTempFolder());
    const QString Name = QFileInfo(FForm->FDocument->DocumentName()).completeBaseName() + QStringLiteral(".pdf");
    if (!Folder.mkpath(QStringLiteral(".")))
      return;
    Folder.remove(Name);
    FDemoPdf = true;
    FForm->SetPdfFile(Folder.filePath(Name));
  });
}
