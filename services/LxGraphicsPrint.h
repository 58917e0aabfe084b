// LxGraphicsPrint: the Print command of the File menu and its dialog.
//
// The dialog places the current image on the sheet: position and size in millimetres,
// centimetres, inches or points, a scale, centring on the sheet and fitting into the printable
// area. Everything is kept in hundredths of a millimetre from the corner of the physical sheet
// and converted to printer pixels only when printing. The geometry is a set of pure functions
// over a sheet description so that it can be checked without a printer.
#pragma once

#include "foundation/LxClasses.h"
#include "foundation/LxForms.h"
#include "foundation/LxModule.h"
#include "foundation/LxToolParameters.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPrinter;
class QPushButton;
class TLxGraphicsDocument;

// A sheet as the printer describes it: the map mode and sizes in device pixels.
struct TLxPrintSheet
{
  TLxHiMetric MapMode;
  int PhysicalWidth = 0, PhysicalHeight = 0;  // the whole sheet
  int PageWidth = 0, PageHeight = 0;          // the printable area

  // A sheet of Width x Height hundredths of a millimetre at Dpi, whose printable area leaves
  // the given margins (hundredths of a millimetre); for tests and previews.
  static TLxPrintSheet Make(int Dpi, int Width, int Height, int LeftMargin, int TopMargin,
                            int RightMargin, int BottomMargin);
};

// The print rectangle, hundredths of a millimetre from the sheet corner.
struct TLxPrintPlacement
{
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  friend bool operator==(const TLxPrintPlacement&, const TLxPrintPlacement&) = default;
};

namespace LxPrintGeometry {

// Natural size of Pixels at Dpi, hundredths of a millimetre (2540 x pixels / dpi, rounded);
// 0 for a resolution of 0.
int32_t NaturalSize(int Pixels, int Dpi);
// The sheet's size in hundredths of a millimetre.
QPoint SheetSize(const TLxPrintSheet& Sheet);
// The print rectangle centred on the physical sheet (not on the printable area).
QPoint Center(const TLxPrintSheet& Sheet, int32_t Width, int32_t Height);
// Scaled to fit the printable area made symmetric (each axis takes its larger margin),
// centred in it.
TLxPrintPlacement FitToMedia(const TLxPrintSheet& Sheet, int32_t Width, int32_t Height);
// The corner of the printable area.
QPoint PrintableOrigin(const TLxPrintSheet& Sheet);
// The placement in printer pixels.
TLxRect DeviceRect(const TLxPrintSheet& Sheet, const TLxPrintPlacement& Placement);
// The device rectangle lies within the printable area.
bool FitsPrintable(const TLxPrintSheet& Sheet, const TLxPrintPlacement& Placement);
// The other side for a new width or height, keeping the image's proportions (MulDiv).
int32_t ProportionalSide(int32_t Side, int32_t ImageSide, int32_t ImageOtherSide);
// Both sides at Percent of the natural size (rounded, halves to even).
QSize Scaled(int32_t ImageWidth, int32_t ImageHeight, double Percent);
// The scale shown, in per cent: by the height when the image is at least as tall as wide.
double ScalePercent(int32_t ImageWidth, int32_t ImageHeight, int32_t Width, int32_t Height);

// Units of the lists: 0 millimetres, 1 centimetres, 2 inches, 3 points.
inline constexpr int UnitCount = 4;
float FromUnits(int Unit, int32_t Value);
int32_t ToUnits(int Unit, float Value);
// The unit the lists start with: centimetres for metric locales, inches otherwise.
int DefaultUnit();

}  // namespace LxPrintGeometry

class TLxGraphicsPrintForm : public TLxForm
{
  Q_OBJECT

public:
  explicit TLxGraphicsPrintForm(QWidget* Parent = nullptr);
  ~TLxGraphicsPrintForm() override;

  QPushButton* PrinterButton = nullptr;
  QPushButton* PreviewButton = nullptr;
  QPushButton* PrintButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QGroupBox* PositionAndSizeGroupBox = nullptr;
  QLabel* LeftLabel = nullptr;
  QLabel* TopLabel = nullptr;
  QLabel* ScaleLabel = nullptr;
  QLabel* WidthLabel = nullptr;
  QLabel* HeightLabel = nullptr;
  QLineEdit* LeftEdit = nullptr;
  QLineEdit* TopEdit = nullptr;
  QLineEdit* ScaleEdit = nullptr;
  QLineEdit* WidthEdit = nullptr;
  QLineEdit* HeightEdit = nullptr;
  QComboBox* LeftUnitsComboBox = nullptr;
  QComboBox* TopUnitsComboBox = nullptr;
  QComboBox* WidthUnitsComboBox = nullptr;
  QComboBox* HeightUnitsComboBox = nullptr;
  QCheckBox* CenterImageCheckBox = nullptr;
  QCheckBox* ScaleToFitMediaCheckBox = nullptr;
  // Where the output goes: the printer's name or the PDF file.
  QLabel* DestinationLabel = nullptr;

  void Localize() override;
  // Prepares the dialog for one document: natural size, scale 100 %, centred.
  virtual void SetDocument(TLxGraphicsDocument* Document);
  // The natural size of Width x Height pixels at the resolutions, scale 100 %, centred.
  void SetImageSize(int Width, int Height, int XDpi, int YDpi);

  // The sheet of the process-wide printer (tests may replace it).
  std::function<TLxPrintSheet()> OnGetSheet;

  void CenterImage();
  void FitToMedia();
  void MoveToPrintableOrigin();
  void OptionsChange();
  void UnitsChange(QComboBox* Units);
  // False when the character is refused; Ch may be replaced (the decimal separator).
  bool EditKeyPress(QLineEdit* Edit, QChar& Ch) const;
  void EditChange(QLineEdit* Edit);
  void EditExit(QLineEdit* Edit);
  void PrinterButtonClick();
  void PreviewButtonClick();
  void PrintButtonClick();

  // Draws the placed image on a printer that has begun its document.
  void Paint(QPainter& Painter, const TLxPrintSheet& Sheet) const;

  int ShowModal();
  // The printer writes File as a PDF (a demonstration prints into the temporary folder).
  void SetPdfFile(const QString& File);

  TLxGraphicsDocument* FDocument = nullptr;
  int32_t FImageWidth = 0, FImageHeight = 0;
  int32_t FPrintLeft = 0, FPrintTop = 0;
  int32_t FPrintWidth = 0, FPrintHeight = 0;
  bool FUpdating = false;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  TLxPrintSheet Sheet() const;
  QComboBox* UnitsOf(QLineEdit* Edit) const;
  void ShowValue(QLineEdit* Edit, int32_t Value);
  bool ParseValue(QLineEdit* Edit, int32_t& Value) const;
  void ShowScale();
  void ShowDestination();
};

// Answers the print dialog instead of a person: returns 1 (printed) or 2.
using TLxGraphicsPrintResponder = std::function<int(TLxGraphicsPrintForm& Form)>;
TLxGraphicsPrintResponder LxSetGraphicsPrintResponder(TLxGraphicsPrintResponder Responder);

// What a demonstration reaches of printing, under the key "Print": the menu item and, while the
// dialog is open, its controls and its preview.
enum TLxPrintDemoTarget : int
{
  PrintDemoMenuItem,
  PrintDemoPrinter,
  PrintDemoPreview,
  PrintDemoPrint,
  PrintDemoCancel,
  PrintDemoCenter,
  PrintDemoScaleToFit,
  PrintDemoDestination,
  PrintDemoPreviewPage,
  PrintDemoPreviewClose,
  PrintDemoToPdf,
  PrintDemoTargetCount
};

inline constexpr TLxDemoTarget LxPrintDemoTargets[PrintDemoTargetCount] = {
    {.Name = "MenuItem", .Point = true, .Meaning = "File > Print..."},
    {.Name = "Printer", .Point = true, .Meaning = "the dialog's Printer button"},
    {.Name = "Preview", .Point = true, .Meaning = "the dialog's Preview button"},
    {.Name = "Print", .Point = true, .Meaning = "the dialog's Print button"},
    {.Name = "Cancel", .Point = true, .Command = true, .Meaning = "the dialog's Cancel button"},
    {.Name = "Center", .Point = true, .Meaning = "Center Image"},
    {.Name = "ScaleToFit", .Point = true, .Meaning = "Scale to Fit Media"},
    {.Name = "Destination", .Point = true, .Meaning = "where the output goes"},
    {.Name = "PreviewPage", .Point = true, .Meaning = "the sheet in the preview window"},
    {.Name = "PreviewClose", .Command = true, .Meaning = "closes the preview window"},
    {.Name = "ToPdf", .Command = true,
     .Meaning = "the open dialog prints into a PDF file named after the photograph in the temporary "
                "folder's Halvora folder (an older one there is removed)"},
};

class TLxGraphicsPrintModule : public TLxModuleWithControls
{
  Q_OBJECT

public:
  explicit TLxGraphicsPrintModule(QObject* Owner = nullptr);
  ~TLxGraphicsPrintModule() override;

  QAction* PrintMenuItem = nullptr;
  QAction* PrintMenuSeparator = nullptr;
  QAction* PrintToolButton = nullptr;

  void Localize() override;
  void UpdateControls() override;
  void PrintImage();
  // Registers LxPrintDemoTargets (once the demonstration module exists).
  void RegisterDemoItems();
  // The dialog while PrintImage shows it.
  TLxGraphicsPrintForm* Form() const { return FForm; }

private:
  TLxGraphicsPrintForm* FForm = nullptr;
  // The printer's destination before a demonstration chose a PDF file; put back afterwards.
  bool FDemoPdf = false;
};

extern TLxGraphicsPrintModule* GraphicsPrintModule;
