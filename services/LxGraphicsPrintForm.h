// LxGraphicsPrintForm: the print dialog. It places the current image on the sheet: position
// and size in millimetres, centimetres, inches or points, a scale, centring on the sheet and
// fitting into the printable area (LxPrintGeometry).
#pragma once

#include "foundation/LxForms.h"
#include "services/LxPrintGeometry.h"

#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class TLxGraphicsDocument;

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
