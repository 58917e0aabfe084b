/*
 * Lets the user pick a rectangle on the image and cut the image down to it. The frame holds the
 * ratio choice, the size edits and the OK and Cancel buttons. The per-view control runs a state
 * machine (none, drawing, shown, dragging) that draws and edits the tool's FCropRect in image
 * coordinates from mouse and key input, and paints the darkened surround, outline and handles.
 * While a selection exists the editor's tool is locked. Perform crops the image and adds an undo
 * state that holds the images from before the crop. Every action taken by the user is recorded for
 * the demonstration module.
 */
#include "tools/geometry/LxCrop2PlusTool.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "demo/LxDemonstration.h"
#include "demo/LxDemoParameters.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

// Set by the tool's constructor and cleared by its destructor only if it still points at that
// tool; the frame's handlers check it for null.
TLxCrop2PlusTool* Crop2PlusTool = nullptr;

namespace {

// Prefix of every demonstration name this tool registers or records.
const QString CropKey = QStringLiteral("Crop");

// The platform's virtual keys the control answers.
constexpr int KeyReturn = 13;
constexpr int KeyEscape = 27;

// A handle is the 9 x 9 square around its point.
constexpr int HandleRadius = 4;
// The paint bounds grow by this much while the handles show.
constexpr int HandleMargin = 5;

// For example, the CropWidth parameter is named "Crop" followed by that parameter's Name.
QString DemoName(TLxCropParameter Index)
{
  return CropKey + QString::fromLatin1(LxCropParameters[Index].Name);
}

void Record(const QString& Name)
{
  if (DemonstrationModule && DemonstrationModule->IsRecording())
    DemonstrationModule->RecordSetting(Name);
}

// A negative D shrinks the rectangle; the handle drawing uses -1 to get the inner square.
TRect Inflated(const TRect& R, int D)
{
  return TRect(R.Left - D, R.Top - D, R.Right + D, R.Bottom + D);
}

// Half-open: Right and Bottom themselves are outside.
bool Inside(const TRect& R, const QPoint& P)
{
  return P.x() >= R.Left && P.x() < R.Right && P.y() >= R.Top && P.y() < R.Bottom;
}

bool Within(const TRect& Inner, const TRect& Outer)
{
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

// The handle points of a device rectangle by part code (index = code - 4).
void HandlePoints(const TRect& R, QPoint (&Points)[8])
{
  // Right and Bottom are used as they are, so right and bottom handles sit just past the last
  // pixel. For R = (10, 10, 20, 30): MX = 15, MY = 20, the top handle is at (15, 10) and the
  // bottom-right handle at (20, 30).
  const int MX = (R.Left + R.Right) / 2, MY = (R.Top + R.Bottom) / 2;
  Points[CropPartTop - 4] = QPoint(MX, R.Top);
  Points[CropPartTopRight - 4] = QPoint(R.Right, R.Top);
  Points[CropPartRight - 4] = QPoint(R.Right, MY);
  Points[CropPartBottomRight - 4] = QPoint(R.Right, R.Bottom);
  Points[CropPartBottom - 4] = QPoint(MX, R.Bottom);
  Points[CropPartBottomLeft - 4] = QPoint(R.Left, R.Bottom);
  Points[CropPartLeft - 4] = QPoint(R.Left, MY);
  Points[CropPartTopLeft - 4] = QPoint(R.Left, R.Top);
}

TRect HandleRect(const QPoint& P)
{
  // P.x() - 4 up to P.x() + 5, exclusive, gives 9 pixels.
  return TRect(P.x() - HandleRadius, P.y() - HandleRadius, P.x() + HandleRadius + 1, P.y() + HandleRadius + 1);
}

// Calls Function for every part of Rect inside the canvas's clip region and its pixels.
template <typename F>
void ForClipped(TLxViewCanvas& Canvas, const TRect& Rect, F&& Function)
{
  // Clips first to the canvas's pixel bounds and then to each clip-region rectangle, so Function
  // only gets rectangles of pixels that exist in the buffer.
  if (Rect.IsEmpty())
    return;
  TRect Limit;
  if (!IntersectRect(Limit, Rect, Canvas.Pixels().GetBounds()))
    return;
  const QRect R = LxQRect(Limit);
  for (const QRect& Part : Canvas.ClipRegion()) {
    const QRect Q = Part & R;
    if (!Q.isEmpty())
      Function(LxTRect(Q));
  }
}

void Darken(TLxViewCanvas& Canvas, const TRect& Rect)
{
  ForClipped(Canvas, Rect, [&Canvas](const TRect& R) {
    for (int Y = R.Top; Y < R.Bottom; ++Y) {
      uint8_t* P = Canvas.Pixels().PixelPtr(R.Left, Y);
      for (int I = 0; I < R.Width() * 3; ++I)
        P[I] = static_cast<uint8_t>(P[I] - ((P[I] * 92) >> 8));
    }
  });
}

// Inverts the pixels of Rect; with Dotted only those where x + y is even.
void Invert(TLxViewCanvas& Canvas, const TRect& Rect, bool Dotted = false)
{
  ForClipped(Canvas, Rect, [&Canvas, Dotted](const TRect& R) {
    for (int Y = R.Top; Y < R.Bottom; ++Y) {
      uint8_t* P = Canvas.Pixels().PixelPtr(R.Left, Y);
      for (int X = R.Left; X < R.Right; ++X, P += 3)
        if (!Dotted || ((X + Y) & 1) == 0) {
          P[0] = static_cast<uint8_t>(~P[0]);
          P[1] = static_cast<uint8_t>(~P[1]);
          P[2] = static_cast<uint8_t>(~P[2]);
        }
    }
  });
}

// The one-pixel outline of Rect, inverted (dotted: the focus rectangle).
void InvertOutline(TLxViewCanvas& Canvas, const TRect& R, bool Dotted)
{
  // Each edge pixel is inverted exactly once: top row, bottom row only if it is a different row,
  // and the side columns only between them. Inverting a corner twice would cancel it out.
  if (R.IsEmpty())
    return;
  Invert(Canvas, TRect(R.Left, R.Top, R.Right, R.Top + 1), Dotted);
  if (R.Height() > 1)
    Invert(Canvas, TRect(R.Left, R.Bottom - 1, R.Right, R.Bottom), Dotted);
  if (R.Height() > 2) {
    Invert(Canvas, TRect(R.Left, R.Top + 1, R.Left + 1, R.Bottom - 1), Dotted);
    if (R.Width() > 1)
      Invert(Canvas, TRect(R.Right - 1, R.Top + 1, R.Right, R.Bottom - 1), Dotted);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLxCrop2PlusFrame
// ---------------------------------------------------------------------------------------------

TLxCrop2PlusFrame::TLxCrop2PlusFrame(QWidget* Parent)
  : TLxTableFrame(Parent)
{
  // The English texts set here are replaced by Localize.
  setObjectName(QStringLiteral("Crop2PlusFrame"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(6, 6, 6, 6);

  AddTitle(Layout, QStringLiteral("Crop"));

  DescriptionLabel = new QLabel(this);
  DescriptionLabel->setObjectName(QStringLiteral("DescriptionLabel"));
  DescriptionLabel->setWordWrap(true);
  Layout->addWidget(DescriptionLabel);

  SidesRatioTntGroupBox = new QGroupBox(QStringLiteral("Sides Ratio"), this);
  SidesRatioTntGroupBox->setObjectName(QStringLiteral("SidesRatioTntGroupBox"));
  auto* Radios = new QVBoxLayout(SidesRatioTntGroupBox);
  rbFree = new QRadioButton(QStringLiteral("Loose"), SidesRatioTntGroupBox);
  rbFree->setObjectName(QStringLiteral("rbFree"));
  rbFree->setChecked(true);
  rbFoto = new QRadioButton(QStringLiteral("Photo Formats"), SidesRatioTntGroupBox);
  rbFoto->setObjectName(QStringLiteral("rbFoto"));
  rbScreen = new QRadioButton(QStringLiteral("Screen Formats"), SidesRatioTntGroupBox);
  rbScreen->setObjectName(QStringLiteral("rbScreen"));
  for (QRadioButton* B : {rbFree, rbFoto, rbScreen})
    Radios->addWidget(B);
  Layout->addWidget(SidesRatioTntGroupBox);

  SizePanel = new QWidget(this);
  SizePanel->setObjectName(QStringLiteral("SizePanel"));
  auto* Grid = new QGridLayout(SizePanel);
  Grid->setContentsMargins(0, 2, 0, 2);
  WidthLabel = new QLabel(QStringLiteral("Width:"), SizePanel);
  WidthEdit = new QSpinBox(SizePanel);
  WidthEdit->setObjectName(QStringLiteral("WidthEdit"));
  HeightLabel = new QLabel(QStringLiteral("Height:"), SizePanel);
  HeightEdit = new QSpinBox(SizePanel);
  HeightEdit->setObjectName(QStringLiteral("HeightEdit"));
  for (QSpinBox* E : {WidthEdit, HeightEdit}) {
    // Both edits take the range of the CropWidth parameter.
    E->setRange(LxCropParameters[CropWidth].Min, LxCropParameters[CropWidth].Max);
    // Without keyboard tracking, valueChanged fires only when typing is finished, so a half-typed
    // number does not resize the selection.
    E->setKeyboardTracking(false);
  }
  Grid->addWidget(WidthLabel, 0, 0);
  Grid->addWidget(WidthEdit, 0, 1);
  Grid->addWidget(HeightLabel, 1, 0);
  Grid->addWidget(HeightEdit, 1, 1);
  Layout->addWidget(SizePanel);

  panelScreen = new QWidget(this);
  panelScreen->setObjectName(QStringLiteral("panelScreen"));
  auto* ScreenLayout = new QVBoxLayout(panelScreen);
  ScreenLayout->setContentsMargins(0, 2, 0, 2);
  cmbScreen = new QComboBox(panelScreen);
  cmbScreen->setObjectName(QStringLiteral("cmbScreen"));
  for (const char* Item : LxCropScreenFormats)
    cmbScreen->addItem(QString::fromLatin1(Item));
  ScreenLayout->addWidget(cmbScreen);
  Layout->addWidget(panelScreen);

  panelFoto = new QWidget(this);
  panelFoto->setObjectName(QStringLiteral("panelFoto"));
  auto* FotoLayout = new QVBoxLayout(panelFoto);
  FotoLayout->setContentsMargins(0, 2, 0, 2);
  cmbFoto = new QComboBox(panelFoto);
  cmbFoto->setObjectName(QStringLiteral("cmbFoto"));
  for (const char* Item : LxCropPhotoFormats)
    cmbFoto->addItem(QString::fromLatin1(Item));
  FotoLayout->addWidget(cmbFoto);
  Layout->addWidget(panelFoto);

  gbCurrentResolution = new QGroupBox(this);
  gbCurrentResolution->setObjectName(QStringLiteral("gbCurrentResolution"));
  auto* ResolutionLayout = new QVBoxLayout(gbCurrentResolution);
  lblCurrentResolution = new QLabel(gbCurrentResolution);
  lblCurrentResolution->setObjectName(QStringLiteral("lblCurrentResolution"));
  ResolutionLayout->addWidget(lblCurrentResolution);
  Layout->addWidget(gbCurrentResolution);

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

  // Only the size panel shows at first, matching the checked Loose button; UpdateControls keeps
  // the panels in step with the mode after that.
  panelScreen->setVisible(false);
  panelFoto->setVisible(false);
  gbCurrentResolution->setVisible(false);

  for (QRadioButton* B : {rbFree, rbFoto, rbScreen}) {
    // toggled fires for both the button turned off and the one turned on; filtering on On handles
    // each change once.
    connect(B, &QRadioButton::toggled, this, [this](bool On) {
      if (On)
        OnRadioGroupClick();
    });
  }
  connect(cmbFoto, &QComboBox::currentIndexChanged, this, [this] { cmbFotoChange(); });
  connect(cmbScreen, &QComboBox::currentIndexChanged, this, [this] { cmbScreenChange(); });
  connect(WidthEdit, &QSpinBox::valueChanged, this, [this] { WidthEditChange(); });
  connect(HeightEdit, &QSpinBox::valueChanged, this, [this] { HeightEditChange(); });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

int TLxCrop2PlusFrame::Mode() const
{
  if (rbFoto->isChecked())
    return CropModePhoto;
  if (rbScreen->isChecked())
    return CropModeScreen;
  return CropModeFree;
}

// In free mode, or when the list item does not parse, the ratio is 0 by 0, which SetRatio treats
// as no ratio.
void TLxCrop2PlusFrame::setRatio(int Mode)
{
  if (!Crop2PlusTool)
    return;
  int32_t W = 0, H = 0;
  if (Mode == CropModePhoto || Mode == CropModeScreen) {
    const QComboBox* List = Mode == CropModePhoto ? cmbFoto : cmbScreen;
    if (!LxParseRatioItem(List->currentText().toStdString(), W, H))
      W = H = 0;
  }
  Crop2PlusTool->SetRatio(W, H);
}

void TLxCrop2PlusFrame::OnRadioGroupClick()
{
  setRatio(Mode());
  if (DemonstrationModule && DemonstrationModule->IsRecording())
    DemonstrationModule->RecordSetting(DemoName(CropSidesRatio), Mode());
}

void TLxCrop2PlusFrame::cmbFotoChange()
{
  setRatio(CropModePhoto);
  if (DemonstrationModule && DemonstrationModule->IsRecording())
    DemonstrationModule->RecordSetting(DemoName(CropPhotoFormat), cmbFoto->currentIndex());
}

void TLxCrop2PlusFrame::cmbScreenChange()
{
  setRatio(CropModeScreen);
  if (DemonstrationModule && DemonstrationModule->IsRecording())
    DemonstrationModule->RecordSetting(DemoName(CropScreenFormat), cmbScreen->currentIndex());
}

void TLxCrop2PlusFrame::WidthEditChange()
{
  // The value goes through SetParameterValue, which clamps it and may refuse it.
  if (Crop2PlusTool)
    Crop2PlusTool->SetParameterValue(CropWidth, {WidthEdit->value()});
}

void TLxCrop2PlusFrame::HeightEditChange()
{
  if (Crop2PlusTool)
    Crop2PlusTool->SetParameterValue(CropHeight, {HeightEdit->value()});
}

void TLxCrop2PlusFrame::OkButtonClick()
{
  if (!Crop2PlusTool)
    return;
  Crop2PlusTool->Perform();
  // Recorded whether or not the crop took place.
  Record(CropKey + QStringLiteral("Perform"));
}

void TLxCrop2PlusFrame::CancelButtonClick()
{
  if (!Crop2PlusTool)
    return;
  Crop2PlusTool->Cancel();
  Record(CropKey + QStringLiteral("Cancel"));
}

// ---------------------------------------------------------------------------------------------
// TLxCrop2PlusCommandState
// ---------------------------------------------------------------------------------------------

TLxCrop2PlusCommandState::TLxCrop2PlusCommandState(TLxGraphicsTool* Tool, TLxGraphicsDocument* Document,
                                                   const TRect& CropRect)
  : TLxCustomGraphicsCommandState(Tool, Document ? Document->ImageRect() : TRect(), Document), FCropRect(CropRect)
{
  // Without a document nothing is stored and FValid keeps its initial value.
  if (!Document)
    return;
  FHasOriginal = Document->HasOriginal();
  // The image, and the original when there is one, are stored before the crop happens, since the
  // caller creates this state first.
  FValid = Document->StoreImages(&FImage, FHasOriginal ? &FOriginal : nullptr);
  if (FValid)
    Document->FUnchanged = false;
}

void TLxCrop2PlusCommandState::Undo()
{
  // Restores the stored images before the base Undo runs.
  if (FValid && FDocument)
    FDocument->RestoreImages(&FImage, FHasOriginal ? &FOriginal : nullptr);
  TLxCustomGraphicsCommandState::Undo();
}

void TLxCrop2PlusCommandState::Redo()
{
  if (FValid && FDocument) {
    FDocument->FUnchanged = false;
    // Redo repeats the crop with the stored rectangle instead of storing the cropped image.
    FDocument->Crop(FCropRect);
  }
  TLxCustomGraphicsCommandState::Redo();
}

// ---------------------------------------------------------------------------------------------
// TLxCrop2PlusToolControl
// ---------------------------------------------------------------------------------------------

TLxCrop2PlusToolControl::TLxCrop2PlusToolControl(TLxGraphicsTool* Tool, TLxGraphicsView* View)
  : TLxGraphicsToolControl(Tool, View)
{
}

TLxCrop2PlusTool* TLxCrop2PlusToolControl::CropTool() const
{
  // The constructor registers this control class for this tool, so FTool is always the crop tool
  // here.
  return static_cast<TLxCrop2PlusTool*>(FTool);
}

void TLxCrop2PlusToolControl::Activate()
{
  SetVisible(true);
  TLxGraphicsToolControl::Activate();
  // The tool filters the view's events so that its eventFilter can send double clicks to DblClick.
  if (FView && FTool)
    FView->installEventFilter(FTool);
}

void TLxCrop2PlusToolControl::Deactivate()
{
  // Another tool must not find a half-made selection darkening the image.
  if (FState != CropStateNone)
    Reset();
  if (FView && FTool)
    FView->removeEventFilter(FTool);
  TLxGraphicsToolControl::Deactivate();
  SetVisible(false);
}

TRect TLxCrop2PlusToolControl::ImageBounds() const
{
  TLxGraphicsDocument* Document = FView ? FView->Document() : nullptr;
  // Empty when the view has no document or the document has no pixels; Inside then fails, so
  // MouseDown ignores the press.
  return Document && Document->ImagePixels() ? Document->ImageRect() : TRect();
}

TRect TLxCrop2PlusToolControl::SelectionDeviceRect() const
{
  if (!FView || !CropTool())
    return TRect();
  return LxLogicalToDeviceRect(FView->MapMode(), CropTool()->FCropRect);
}

TRect TLxCrop2PlusToolControl::GetOverlayRect(const TLxMapMode& MapMode) const
{
  const TRect R = LxLogicalToDeviceRect(MapMode, ImageBounds());
  // The overlay covers the whole image, because everything outside the selection is darkened, plus
  // the margin of handles that reach past the image edge.
  return FState == CropStateShown ? Inflated(R, HandleMargin) : R;
}

bool TLxCrop2PlusToolControl::CanPaint(TLxViewCanvas& Canvas)
{
  return FActive && FState != CropStateNone && CropTool() && !CropTool()->FCropRect.IsEmpty() &&
         TLxGraphicsToolControl::CanPaint(Canvas);
}

void TLxCrop2PlusToolControl::PaintOverlay(TLxViewCanvas& Canvas)
{
  TLxCrop2PlusTool* Tool = CropTool();
  if (!Tool || FState == CropStateNone || Tool->FCropRect.IsEmpty())
    return;
  const TRect Image = LxLogicalToDeviceRect(Canvas.MapMode(), ImageBounds());
  const TRect S = LxLogicalToDeviceRect(Canvas.MapMode(), Tool->FCropRect);
  // The bands above and below run the full width, and the side bands only run between S.Top and
  // S.Bottom, so no area is darkened twice. Nothing is darkened while drawing.
  if (FState == CropStateShown || FState == CropStateDragging) {
    Darken(Canvas, TRect(Image.Left, Image.Top, Image.Right, S.Top));
    Darken(Canvas, TRect(Image.Left, S.Bottom, Image.Right, Image.Bottom));
    Darken(Canvas, TRect(Image.Left, S.Top, S.Left, S.Bottom));
    Darken(Canvas, TRect(S.Right, S.Top, Image.Right, S.Bottom));
  }
  if (FState == CropStateDrawing || FState == CropStateDragging) {
    // The rule of thirds while the hand is on the mouse.
    if (QPainter* P = Canvas.Canvas()) {
      P->save();
      P->setPen(QPen(QColor(255, 255, 255, 150), 1));
      for (int I = 1; I <= 2; ++I) {
        // For S.Left = 10 and width 90, the lines fall at X = 40 and X = 70.
        const int X = S.Left + S.Width() * I / 3;
        const int Y = S.Top + S.Height() * I / 3;
        // Right and Bottom are exclusive, so the lines end one pixel before them.
        P->drawLine(X, S.Top, X, S.Bottom - 1);
        P->drawLine(S.Left, Y, S.Right - 1, Y);
      }
      P->restore();
    }
  }
  InvertOutline(Canvas, S, true);
  if (FState == CropStateShown) {
    QPoint Points[8];
    HandlePoints(S, Points);
    for (const QPoint& H : Points) {
      const TRect Outer = HandleRect(H);
      Invert(Canvas, Outer);
      // Inverting the 7 x 7 inner square back leaves only a one-pixel inverted frame around each
      // handle.
      Invert(Canvas, Inflated(Outer, -1));
    }
  }
}

// Works in device coordinates. Handles are tested before the inside, so a handle over the
// rectangle wins, and when a small rectangle makes handles overlap, the order of the list decides.
int TLxCrop2PlusToolControl::HitTest(const QPoint& Point) const
{
  const TRect S = SelectionDeviceRect();
  if (S.IsEmpty())
    return CropPartNone;
  QPoint Points[8];
  HandlePoints(S, Points);
  static constexpr int Order[] = {CropPartTopLeft, CropPartTop, CropPartTopRight, CropPartRight,
                                  CropPartBottomLeft, CropPartBottom, CropPartBottomRight, CropPartLeft};
  for (int Code : Order)
    if (Inside(HandleRect(Points[Code - 4]), Point))
      return Code;
  return Inside(S, Point) ? CropPartInside : CropPartNone;
}

bool TLxCrop2PlusToolControl::GetCursor(Qt::KeyboardModifiers, const QPoint& Point, QCursor& Cursor)
{
  // With no selection the cross cursor shows; while drawing or dragging false keeps the current
  // cursor.
  if (!FActive || !FView || !FView->Document())
    return false;
  if (FState == CropStateNone) {
    Cursor = QCursor(Qt::CrossCursor);
    return true;
  }
  if (FState != CropStateShown)
    return false;
  switch (HitTest(Point)) {
    case CropPartInside:
      Cursor = QCursor(Qt::SizeAllCursor);
      return true;
    case CropPartTopRight:
    case CropPartBottomLeft:
      Cursor = QCursor(Qt::SizeBDiagCursor);
      return true;
    case CropPartRight:
    case CropPartLeft:
      Cursor = QCursor(Qt::SizeHorCursor);
      return true;
    case CropPartBottomRight:
    case CropPartTopLeft:
      Cursor = QCursor(Qt::SizeFDiagCursor);
      return true;
    case CropPartTop:
    case CropPartBottom:
      Cursor = QCursor(Qt::SizeVerCursor);
      return true;
    default:
      return false;
  }
}

bool TLxCrop2PlusToolControl::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint& Point)
{
  TLxCrop2PlusTool* Tool = CropTool();
  if (!FActive || !Tool || !FView || !FView->Document())
    return false;
  // HitTest takes the device point, while image checks and the anchor use P in image coordinates.
  const QPoint P = ClientToImage(Point);
  if (FState == CropStateNone) {
    if (Button != Qt::LeftButton || !Inside(ImageBounds(), P))
      return false;
    if (GraphicsEditor)
      GraphicsEditor->LockTool();
    FAnchor = P;
    // Drawing starts as a one-pixel selection at the pressed pixel.
    Tool->FCropRect = TRect(P.x(), P.y(), P.x() + 1, P.y() + 1);
    FState = CropStateDrawing;
    Invalidate();
    return true;
  }
  if (FState == CropStateShown) {
    if (Button == Qt::LeftButton) {
      const int Code = HitTest(Point);
      // Only codes above 2 start a drag; by the indexing in HandlePoints, the handle codes are 4
      // and up.
      if (Code > 2) {
        FHandle = Code;
        FAnchor = P;
        FStartRect = Tool->FCropRect;
        Invalidate();
        FState = CropStateDragging;
      }
    }
    return true;
  }
  // While drawing or dragging, further presses are swallowed.
  return true;
}

void TLxCrop2PlusToolControl::SelectionChanged(const TRect& Old)
{
  if (FView && CropTool()) {
    const TRect U = LxUnionRect(LxLogicalToDeviceRect(FView->MapMode(), Old), SelectionDeviceRect());
    // Both the old and the new outline and handles are repainted, with one pixel beyond the handle
    // margin.
    FView->InvalidateRect(Inflated(U, HandleMargin + 1));
  }
  if (CropTool())
    CropTool()->ShowSelectionSize();
}

bool TLxCrop2PlusToolControl::MouseMove(Qt::KeyboardModifiers, const QPoint& Point)
{
  TLxCrop2PlusTool* Tool = CropTool();
  if (!FActive || !Tool || (FState != CropStateDrawing && FState != CropStateDragging))
    return false;
  const TRect Image = ImageBounds();
  const QPoint P = ClientToImage(Point);
  const TRect Old = Tool->FCropRect;
  TRect New;
  // Anchor (10, 10) and pointer (50, 30) give R = (10, 10, 50, 30) with the bottom-right corner as
  // the one the ratio may move. The pointer's own column and row stay outside R.
  if (FState == CropStateDrawing) {
    const QPoint A = FAnchor;
    TRect R;
    int Code = CropPartNone;
    if (P.x() != A.x() && P.y() != A.y()) {
      if (P.x() > A.x())
        Code = P.y() > A.y() ? CropPartBottomRight : CropPartTopRight;
      else
        Code = P.y() > A.y() ? CropPartBottomLeft : CropPartTopLeft;
      R = TRect(std::min(A.x(), P.x()), std::min(A.y(), P.y()), std::max(A.x(), P.x()), std::max(A.y(), P.y()));
      R = LxConstrainCropRect(R, Code, Tool->FRatioWidth, Tool->FRatioHeight);
    }
    // If the ratio pushes R out of the image, the previous selection stays.
    New = Within(R, Image) ? R : Old;
    if (!IntersectRect(New, New, Image))
      New = TRect();
  } else {
    // The offsets come from the anchor and are applied to FStartRect, not to the current
    // rectangle, so each move starts again from where the drag began.
    const int DX = P.x() - FAnchor.x(), DY = P.y() - FAnchor.y();
    TRect R = FStartRect;
    if (FHandle == CropPartInside) {
      R = LxShiftInside(OffsetRect(R, DX, DY), Image);
    } else {
      if (FHandle == CropPartTop || FHandle == CropPartTopLeft || FHandle == CropPartTopRight)
        R.Top += DY;
      if (FHandle == CropPartBottom || FHandle == CropPartBottomLeft || FHandle == CropPartBottomRight)
        R.Bottom += DY;
      if (FHandle == CropPartLeft || FHandle == CropPartTopLeft || FHandle == CropPartBottomLeft)
        R.Left += DX;
      if (FHandle == CropPartRight || FHandle == CropPartTopRight || FHandle == CropPartBottomRight)
        R.Right += DX;
      R = LxConstrainCropRect(R, FHandle, Tool->FRatioWidth, Tool->FRatioHeight);
      // A resize that the ratio pushes out of the image is refused as a whole.
      if (!Within(R, Image))
        R = Old;
    }
    if (!IntersectRect(New, R, Image))
      New = Old;
  }
  // Repaints only on a change; otherwise the size texts are still refreshed.
  if (New != Old) {
    Tool->FCropRect = New;
    SelectionChanged(Old);
  } else if (!New.IsEmpty()) {
    Tool->ShowSelectionSize();
  }
  return true;
}

// Ends drawing or dragging and shows the handles. With a shown selection, a left click outside it
// performs the crop and a right click cancels.
bool TLxCrop2PlusToolControl::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint& Point)
{
  TLxCrop2PlusTool* Tool = CropTool();
  if (!FActive || !Tool || FState == CropStateNone)
    return false;
  if (FState == CropStateDrawing || FState == CropStateDragging) {
    const TRect& R = Tool->FCropRect;
    if (R.IsEmpty() || (FState == CropStateDrawing && R.Width() <= 1 && R.Height() <= 1)) {
      // A click without a drag selects nothing (a later click would cut to one pixel).
      Reset();
      return true;
    }
    FState = CropStateShown;
    Invalidate();
    if (FView)
      FView->UpdateCursor();
    return true;
  }
  // Shown: a click outside the selection ends it.
  if (Inside(Tool->FCropRect, ClientToImage(Point)) || HitTest(Point) != CropPartNone)
    return true;
  if (Button == Qt::LeftButton) {
    Tool->Perform();
    Record(CropKey + QStringLiteral("Perform"));
  } else if (Button == Qt::RightButton) {
    Tool->Cancel();
    Record(CropKey + QStringLiteral("Cancel"));
  }
  return true;
}

// Escape and Return act only while a selection exists; other keys go on.
bool TLxCrop2PlusToolControl::KeyDown(int Key, Qt::KeyboardModifiers)
{
  TLxCrop2PlusTool* Tool = CropTool();
  if (!FActive || !Tool || FState == CropStateNone)
    return false;
  if (Key == KeyEscape) {
    Tool->Cancel();
    Record(CropKey + QStringLiteral("Cancel"));
    return true;
  }
  if (Key == KeyReturn) {
    Tool->Perform();
    Record(CropKey + QStringLiteral("Perform"));
    return true;
  }
  return false;
}

bool TLxCrop2PlusToolControl::DblClick(Qt::MouseButton Button, const QPoint& Point)
{
  TLxCrop2PlusTool* Tool = CropTool();
  if (Button != Qt::LeftButton || !FActive || !Tool || !FView || !FView->Document())
    return false;
  // Every left double click that reaches here beeps, whatever follows.
  QApplication::beep();
  // The second press of the double click began a selection at the point: a double click
  // never leaves one behind.
  if (FState == CropStateDrawing && Tool->FCropRect.Width() <= 1 && Tool->FCropRect.Height() <= 1) {
    Reset();
    return true;
  }
  // A double click inside the selection or on a handle does nothing; one outside it performs the
  // crop.
  if (FState != CropStateShown || Inside(Tool->FCropRect, ClientToImage(Point)) || HitTest(Point) != CropPartNone)
    return true;
  Tool->Perform();
  Record(CropKey + QStringLiteral("Perform"));
  return true;
}

// Leaves FCropRect alone; Perform and Cancel clear it themselves.
void TLxCrop2PlusToolControl::Reset()
{
  Invalidate();
  FState = CropStateNone;
  FHandle = CropPartNone;
  if (GraphicsEditor)
    GraphicsEditor->UnlockTool();
  if (FView)
    FView->UpdateCursor();
}

// ---------------------------------------------------------------------------------------------
// TLxCrop2PlusTool
// ---------------------------------------------------------------------------------------------

TLxCrop2PlusTool::TLxCrop2PlusTool(QObject* Owner)
  : TLxTableTool(Owner)
{
  setObjectName(QStringLiteral("Crop2PlusTool"));
  // The frame's handlers reach the tool through this global.
  Crop2PlusTool = this;
  Frame = CreateButtonAndFrame<TLxCrop2PlusFrame>(QStringLiteral("Crop"), -1, 0, QStringLiteral("Crop"));
  FDemoName = CropKey;
  // The tool is exclusive, and its control class is registered for each view.
  FExclusive = true;
  SetControlClass<TLxCrop2PlusToolControl>();
}

TLxCrop2PlusTool::~TLxCrop2PlusTool()
{
  if (Crop2PlusTool == this)
    Crop2PlusTool = nullptr;
}

// Sends double clicks on a view to that view's active control and consumes them when DblClick
// returns true; all other events go to the base filter.
bool TLxCrop2PlusTool::eventFilter(QObject* Watched, QEvent* Event)
{
  if (Event->type() == QEvent::MouseButtonDblClick)
    for (TLxGraphicsToolControl* C : FControls)
      if (C->FView == Watched && C->FActive) {
        const auto* Mouse = static_cast<QMouseEvent*>(Event);
        return static_cast<TLxCrop2PlusToolControl*>(C)->DblClick(Mouse->button(), Mouse->position().toPoint());
      }
  return TLxGraphicsTool::eventFilter(Watched, Event);
}

// The control on the editor's current view, or null when there is none.
TLxCrop2PlusToolControl* TLxCrop2PlusTool::Control() const
{
  TLxGraphicsView* View = GraphicsEditor ? GraphicsEditor->View() : nullptr;
  for (TLxGraphicsToolControl* C : FControls)
    if (C->FView == View)
      return static_cast<TLxCrop2PlusToolControl*>(C);
  return nullptr;
}

void TLxCrop2PlusTool::SetRatio(int32_t Width, int32_t Height)
{
  // A missing or non-positive side turns off the ratio: both become 0.
  if (Width < 1 || Height < 1)
    Width = Height = 0;
  FRatioWidth = Width;
  FRatioHeight = Height;
}

// The rectangle is clipped to the image. An empty result clears the selection; otherwise it is
// shown with handles. The editor's tool is locked only when moving from no selection to a shown
// one, so the lock is not taken twice.
void TLxCrop2PlusTool::SetCropRect(const TRect& Rect)
{
  TLxCrop2PlusToolControl* C = Control();
  if (!C)
    return;
  const TRect Old = FCropRect;
  TRect R;
  if (!IntersectRect(R, Rect, C->ImageBounds())) {
    if (C->FState != CropStateNone)
      C->Reset();
    FCropRect = TRect();
    return;
  }
  if (C->FState == CropStateNone && GraphicsEditor)
    GraphicsEditor->LockTool();
  C->Invalidate();
  FCropRect = R;
  C->FState = CropStateShown;
  C->Invalidate();
  // Also repaints the area of the old selection, which may lie outside the new one.
  if (C->FView)
    C->FView->InvalidateRect(LxLogicalToDeviceRect(C->FView->MapMode(), Old));
  ShowSelectionSize();
}

void TLxCrop2PlusTool::ShowSelectionSize()
{
  if (FCropRect.IsEmpty())
    return;
  if (GraphicsEditor) {
    GraphicsEditor->SetSizeText(FCropRect.Width());
    GraphicsEditor->SetHeightText(FCropRect.Height());
  }
  if (Frame) {
    // The blockers keep setValue from calling WidthEditChange and HeightEditChange, which would
    // feed the same size back through SetParameterValue.
    const QSignalBlocker B1(Frame->WidthEdit);
    const QSignalBlocker B2(Frame->HeightEdit);
    Frame->WidthEdit->setValue(FCropRect.Width());
    Frame->HeightEdit->setValue(FCropRect.Height());
  }
}

bool TLxCrop2PlusTool::Perform()
{
  TLxCrop2PlusToolControl* C = Control();
  TLxGraphicsView* View = C ? C->FView : nullptr;
  TLxGraphicsDocument* Document = View ? View->Document() : nullptr;
  bool Done = false;
  TRect R;
  // The crop rectangle is clipped to the image, and nothing happens with no selection or an empty
  // intersection.
  if (Document && C->FState != CropStateNone && IntersectRect(R, FCropRect, Document->ImageRect())) {
    TLxWaitCursor Wait;
    Attach(View, false);
    // The state is created before the crop, so it stores the image as it was.
    auto State = std::make_unique<TLxCrop2PlusCommandState>(this, Document, R);
    // A refused crop leaves the image as it was and no undo step that restores nothing.
    if (State->Valid() && Document->Crop(R)) {
      // The history takes the state only when storing and cropping both succeeded; otherwise the
      // state is discarded here.
      Document->History()->Add(std::move(State));
      Done = true;
    }
    Finish();
  }
  // The selection is cleared in every case, whether or not the image was cut.
  if (C && C->FState != CropStateNone)
    C->Reset();
  FCropRect = TRect();
  if (Document && GraphicsEditor) {
    // The size fields show the image again, already cropped if the crop took place.
    GraphicsEditor->SetSizeText(Document->ImageRect().Width());
    GraphicsEditor->SetHeightText(Document->ImageRect().Height());
  }
  return Done;
}

// Removes the selection without changing the image, then runs the base Cancel.
void TLxCrop2PlusTool::Cancel()
{
  if (TLxCrop2PlusToolControl* C = Control(); C && C->FState != CropStateNone)
    C->Reset();
  FCropRect = TRect();
  if (TLxGraphicsDocument* Document = GraphicsEditor ? GraphicsEditor->Document() : nullptr) {
    GraphicsEditor->SetSizeText(Document->ImageRect().Width());
    GraphicsEditor->SetHeightText(Document->ImageRect().Height());
  }
  TLxGraphicsTool::Cancel();
}

TLxParameterValue TLxCrop2PlusTool::ParameterValue(int Index) const
{
  switch (Index) {
    case CropSidesRatio:
      // Without a frame, any ratio counts as the photo mode.
      return {Frame ? Frame->Mode() : (FRatioWidth ? CropModePhoto : CropModeFree)};
    case CropPhotoFormat:
      return {Frame ? Frame->cmbFoto->currentIndex() : 0};
    case CropScreenFormat:
      return {Frame ? Frame->cmbScreen->currentIndex() : 0};
    case CropWidth:
      return {FCropRect.Width()};
    case CropHeight:
      return {FCropRect.Height()};
    case CropRatio:
      return {FRatioWidth, FRatioHeight};
  }
  return {};
}

void TLxCrop2PlusTool::SetParameterValue(int Index, const TLxParameterValue& Value)
{
  // Index must be a valid index into LxCropParameters, because it is read before the switch.
  const TLxToolParameter& P = LxCropParameters[Index];
  const int V = std::clamp(Value.Value, P.Min, P.Max);
  switch (Index) {
    case CropSidesRatio:
      if (Frame) {
        QRadioButton* B = V == CropModePhoto ? Frame->rbFoto : V == CropModeScreen ? Frame->rbScreen : Frame->rbFree;
        // With the signals blocked, OnRadioGroupClick does not run and nothing is recorded; the
        // ratio is set directly instead.
        const QSignalBlocker Block(B);
        B->setChecked(true);
        Frame->setRatio(V);
      }
      break;
    case CropPhotoFormat:
    case CropScreenFormat:
      if (Frame) {
        QComboBox* List = Index == CropPhotoFormat ? Frame->cmbFoto : Frame->cmbScreen;
        const QSignalBlocker Block(List);
        List->setCurrentIndex(V);
        // The ratio changes only when the edited list belongs to the current mode.
        if (Frame->Mode() == (Index == CropPhotoFormat ? CropModePhoto : CropModeScreen))
          Frame->setRatio(Frame->Mode());
      }
      break;
    case CropWidth:
    case CropHeight: {
      // The edits resize the selection (or make one from the top-left corner) and do not
      // apply the ratio; a value beyond the image is refused.
      TLxCrop2PlusToolControl* C = Control();
      const TRect Image = C ? C->ImageBounds() : TRect();
      if (Image.IsEmpty())
        break;
      // With no selection, editing starts from a rectangle at (0, 0) the size of the image.
      TRect R = FCropRect.IsEmpty() ? TRect(0, 0, Image.Width(), Image.Height()) : FCropRect;
      const bool Horizontal = Index == CropWidth;
      // For an 800 x 600 image, a width of 900 is refused, and ShowSelectionSize puts the current
      // size back in the edit.
      if (V > (Horizontal ? Image.Width() : Image.Height())) {
        ShowSelectionSize();
        break;
      }
      if (Horizontal) {
        R.Right = R.Left + V;
        // For an 800-wide image and selection (100, 50, 400, 300), a width of 750 gives Right 850,
        // so it becomes Right 800 and Left 50.
        if (R.Right >= Image.Right) {
          R.Right = Image.Right;
          R.Left = R.Right - V;
        }
      } else {
        R.Bottom = R.Top + V;
        if (R.Bottom >= Image.Bottom) {
          R.Bottom = Image.Bottom;
          R.Top = R.Bottom - V;
        }
      }
      SetCropRect(R);
      break;
    }
    case CropRatio:
      SetRatio(Value.Value, Value.Value2);
      break;
    default:
      break;
  }
}

void TLxCrop2PlusTool::Localize()
{
  LocalizeFrame(GetLocalString(TextCrop, QStringLiteral("Crop")));
  if (!Frame)
    return;
  Frame->DescriptionLabel->setText(GetLocalString(TextCropHint));
  Frame->SidesRatioTntGroupBox->setTitle(GetLocalString(TextSidesRatio));
  Frame->rbFree->setText(GetLocalString(TextCropLoose));
  Frame->rbFoto->setText(GetLocalString(TextPhotoFormats));
  Frame->rbScreen->setText(GetLocalString(TextScreenFormats));
  Frame->WidthLabel->setText(GetLocalString(TextWidth) + QLatin1Char(':'));
  Frame->HeightLabel->setText(GetLocalString(TextHeight) + QLatin1Char(':'));
  Frame->gbCurrentResolution->setTitle(GetLocalString(TextScreenResolution));
  Frame->OkButton->setText(GetLocalString(TextOk));
  Frame->CancelButton->setText(GetLocalString(TextCancel));
}

// Runs on every idle pass: it keeps the button, the visible panels and the OK and Cancel state in
// step with the tool.
void TLxCrop2PlusTool::UpdateControls()
{
  const bool Checked = GraphicsEditor && GraphicsEditor->ActiveTool() == this;
  const bool Enabled = GraphicsEditor && GraphicsEditor->CanUseTool(this);
  if (Button) {
    Button->setChecked(Checked);
    Button->setEnabled(Enabled);
  }
  if (!Frame)
    return;
  Frame->SetControlsEnabled(Checked && Enabled);
  const int Mode = Frame->Mode();
  Frame->SizePanel->setVisible(Mode == CropModeFree);
  Frame->panelFoto->setVisible(Mode == CropModePhoto);
  Frame->panelScreen->setVisible(Mode == CropModeScreen);
  Frame->gbCurrentResolution->setVisible(Mode == CropModeScreen);
  if (Mode == CropModeScreen) {
    const QScreen* Screen = LxShell() && LxShell()->Window()->screen() ? LxShell()->Window()->screen()
                                                                       : QGuiApplication::primaryScreen();
    // The size is in device pixels: a 1280 x 720 screen at ratio 1.5 gives 1920 x 1080.
    const QSize Size = Screen ? Screen->size() * Screen->devicePixelRatio() : QSize();
    const QString Text = GetLocalString(TextScreenResolution) + QStringLiteral(": ") +
                         QString::number(Size.width()) + QLatin1Char('x') + QString::number(Size.height());
    // The text is set only when it changes, so the label is not updated on every idle pass.
    if (Frame->lblCurrentResolution->text() != Text)
      Frame->lblCurrentResolution->setText(Text);
  }
  if (Checked && Enabled) {
    const TLxCrop2PlusToolControl* C = Control();
    const bool Selected = C && C->FState == CropStateShown && !FCropRect.IsEmpty();
    Frame->OkButton->setEnabled(Selected);
    Frame->CancelButton->setEnabled(Selected);
    // A shown selection belongs to the image as it is: no undo or redo under it. The editor's
    // own idle pass has set these already; this one runs after it.
    if (Selected && GraphicsEditor)
      for (QAction* Item : {GraphicsEditor->UndoMenuItem, GraphicsEditor->RedoMenuItem, GraphicsEditor->UndoAllMenuItem,
                            GraphicsEditor->RedoAllMenuItem, GraphicsEditor->UndoToolButton,
                            GraphicsEditor->RedoToolButton})
        if (Item)
          Item->setEnabled(false);
  }
}

void TLxCrop2PlusTool::LoadSettings(TLxSDFReader& Reader)
{
  // The ratio starts free in every run: the saved node is not read.
  TLxGraphicsTool::LoadSettings(Reader);
}

// Cancels only if some view showing the closing document has a selection; Cancel itself works on
// the control of the current view.
void TLxCrop2PlusTool::DocumentClosing(TLxGraphicsDocument* Document)
{
  TLxGraphicsTool::DocumentClosing(Document);
  for (TLxGraphicsToolControl* C : FControls)
    if (C->FView && C->FView->Document() == Document &&
        static_cast<TLxCrop2PlusToolControl*>(C)->FState != CropStateNone) {
      Cancel();
      break;
    }
}

// The selection is removed before the history changes the image under it.
void TLxCrop2PlusTool::BeforeUndo(TLxCommandState* State)
{
  TLxGraphicsTool::BeforeUndo(State);
  if (TLxCrop2PlusToolControl* C = Control(); C && C->FState != CropStateNone)
    Cancel();
}

void TLxCrop2PlusTool::BeforeRedo(TLxCommandState* State)
{
  // Redo is handled the same way as undo.
  BeforeUndo(State);
}

// Registers the button, the five frame parameters, the radio buttons and the Perform and Cancel
// commands under the "Crop" prefix.
void TLxCrop2PlusTool::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  const QString K = CropKey;
  D->RegisterComponent(K, Button);
  LxRegisterDemoParameter(D, K, LxCropParameters, CropSidesRatio, *this,
                          Frame ? Frame->SidesRatioTntGroupBox : nullptr);
  LxRegisterDemoParameter(D, K, LxCropParameters, CropPhotoFormat, *this, Frame ? Frame->cmbFoto : nullptr);
  LxRegisterDemoParameter(D, K, LxCropParameters, CropScreenFormat, *this, Frame ? Frame->cmbScreen : nullptr);
  LxRegisterDemoParameter(D, K, LxCropParameters, CropWidth, *this, Frame ? Frame->WidthEdit : nullptr);
  LxRegisterDemoParameter(D, K, LxCropParameters, CropHeight, *this, Frame ? Frame->HeightEdit : nullptr);
  if (Frame) {
    D->RegisterComponent(K + QStringLiteral("Free"), Frame->rbFree);
    D->RegisterComponent(K + QStringLiteral("Photo"), Frame->rbFoto);
    D->RegisterComponent(K + QStringLiteral("Screen"), Frame->rbScreen);
    // A crop performed or cancelled by mouse or key plays back over these buttons.
    D->RegisterComponent(K + QStringLiteral("Perform"), Frame->OkButton);
    D->RegisterComponent(K + QStringLiteral("Cancel"), Frame->CancelButton);
  }
  D->RegisterCommand(K + QStringLiteral("Perform"), [this] { Perform(); });
  D->RegisterCommand(K + QStringLiteral("Cancel"), [this] { Cancel(); });
}


// A demonstration reset removes any selection left over.
void TLxCrop2PlusTool::DemoReset()
{
  if (TLxCrop2PlusToolControl* C = Control(); C && C->FState != CropStateNone)
    Cancel();
}
