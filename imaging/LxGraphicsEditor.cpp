#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxScanner.h"

#include "foundation/LxForms.h"
#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "demo/LxDemo.h"
#include "demo/LxDemonstration.h"
#include "imaging/LxScrollTool.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

TLxGraphicsEditor* GraphicsEditor = nullptr;

// ---------------------------------------------------------------------------------------------
// Zoom arithmetic
// ---------------------------------------------------------------------------------------------

const TLxZoomRatio LxZoomTable[LxZoomStepCount] = {
  {1, 16}, {1, 12}, {1, 8}, {1, 7}, {1, 6}, {1, 5}, {1, 4}, {1, 3}, {1, 2}, {3, 4}, {1, 1},
  {3, 2},  {2, 1},  {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {12, 1}, {16, 1},
};

int32_t LxZoomValue(const TLxZoomRatio& Ratio)
{
  return LxMulDiv(1000, Ratio.Numerator, Ratio.Denominator);
}

TLxZoomRatio LxZoomIn(const TLxZoomRatio& Current)
{
  const int32_t Value = LxZoomValue(Current);
  for (const TLxZoomRatio& Step : LxZoomTable)
    if (LxZoomValue(Step) > Value)
      return Step;
  return LxZoomTable[LxZoomStepCount - 1];
}

TLxZoomRatio LxZoomOut(const TLxZoomRatio& Current)
{
  const int32_t Value = LxZoomValue(Current);
  for (int I = LxZoomStepCount - 1; I >= 0; --I)
    if (LxZoomValue(LxZoomTable[I]) < Value)
      return LxZoomTable[I];
  return LxZoomTable[0];
}

TLxZoomRatio LxBestFit(int ViewWidth, int ViewHeight, int ImageWidth, int ImageHeight)
{
  // An empty view or image has nothing to fit.
  if (ViewWidth < 1 || ViewHeight < 1 || ImageWidth < 1 || ImageHeight < 1)
    return TLxZoomRatio{1, 1};
  if (double(ImageHeight) / ViewHeight >= double(ImageWidth) / ViewWidth)
    return TLxZoomRatio{ViewHeight, ImageHeight};
  return TLxZoomRatio{ViewWidth, ImageWidth};
}

TLxZoomRatio LxFitZoom(int ViewWidth, int ViewHeight, int ImageWidth, int ImageHeight)
{
  if (ViewWidth >= ImageWidth && ViewHeight >= ImageHeight)
    return TLxZoomRatio{1, 1};
  return LxBestFit(ViewWidth, ViewHeight, ImageWidth, ImageHeight);
}

// ---------------------------------------------------------------------------------------------
// Folder navigation
// ---------------------------------------------------------------------------------------------

bool LxIsFolderImageName(const QString& FileName)
{
  static const QString Extensions = QStringLiteral(".LXI;.JPG;.JPEG;.TIF;.TIFF;.PNG;.BMP;.RLE;.DIB");
  const int Slash = FileName.lastIndexOf(QLatin1Char('/'));
  const int Dot = FileName.lastIndexOf(QLatin1Char('.'));
  if (Dot <= Slash)
    return false;
  const QString Ext = FileName.mid(Dot).toUpper();
  return Ext.size() >= 3 && Extensions.contains(Ext);
}

QStringList LxFolderImageFiles(const QString& Folder)
{
  QStringList Files;
  QDir Dir(Folder);
  // Sorted by name: the order a person browsing the folder expects, whatever the file system.
  const QFileInfoList Entries =
      Dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
  QString Prefix = Folder;
  if (!Prefix.endsWith(QLatin1Char('/')))
    Prefix += QLatin1Char('/');
  for (const QFileInfo& Entry : Entries)
    if (LxIsFolderImageName(Entry.fileName()))
      Files << Prefix + Entry.fileName();
  return Files;
}

int LxIndexOfFile(const QStringList& Files, const QString& FileName)
{
  for (int I = 0; I < Files.size(); ++I)
    if (Files[I].compare(FileName, Qt::CaseInsensitive) == 0)
      return I;
  return -1;
}

bool LxPixelReadout(const TLxPixels* Pixels, const QPoint& ImagePoint, int& Red, int& Green, int& Blue)
{
  Red = Green = Blue = 0;
  if (!Pixels || !Pixels->FBits || Pixels->FBytesPerPixel < 3)
    return false;
  const TRect B = Pixels->GetBounds();
  if (ImagePoint.x() < B.Left || ImagePoint.x() >= B.Right || ImagePoint.y() < B.Top || ImagePoint.y() >= B.Bottom)
    return false;
  const uint8_t* P = Pixels->PixelPtr(ImagePoint.x(), ImagePoint.y());
  Blue = P[0];
  Green = P[1];
  Red = P[2];
  return true;
}

namespace {

TLxGraphicsView* ViewOf(const TLxDocument* Document)
{
  return Document ? qobject_cast<TLxGraphicsView*>(Document->View()) : nullptr;
}

QString Quoted(const QString& Text)
{
  return QLatin1Char('"') + Text + QLatin1Char('"');
}

// Pending layouts run now, so that sizes read next are the final ones.
void SettleLayout()
{
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  ILxShell* Shell = LxShell();
  if (Shell && Shell->Window()->layout())
    Shell->Window()->layout()->activate();
  if (Shell && Shell->GetCentralHost()->layout())
    Shell->GetCentralHost()->layout()->activate();
}

// The screen of the main window, or the primary one.
QScreen* WindowScreen()
{
  ILxShell* Shell = LxShell();
  return Shell && Shell->Window()->screen() ? Shell->Window()->screen() : QGuiApplication::primaryScreen();
}

QRect WorkArea()
{
  QScreen* Screen = WindowScreen();
  return Screen ? Screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QPoint CentreOf(QToolBar* Toolbar, QAction* Button)
{
  QWidget* Widget = Toolbar && Button ? Toolbar->widgetForAction(Button) : nullptr;
  return Widget ? Widget->mapToGlobal(QPoint(Widget->width() / 2, Widget->height() / 2)) : QPoint();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TLxGraphicDocumentView
// ---------------------------------------------------------------------------------------------

TLxGraphicDocumentView::TLxGraphicDocumentView(TLxGraphicsDocument* Document)
  : TLxBitmapViewObject(Document ? Document->FImage.get() : nullptr), FDocument(Document)
{
}

void TLxGraphicDocumentView::ImageChanged()
{
  // A geometric change may hand back memory of the same size at the same address: the reduced
  // copies start afresh in any case.
  SetBitmap(FDocument ? FDocument->FImage.get() : nullptr);
}

// ---------------------------------------------------------------------------------------------
// TLxGraphicsView
// ---------------------------------------------------------------------------------------------

TLxGraphicsView::TLxGraphicsView(TLxGraphicsDocument* Document, QWidget* Parent)
  : TLxScrollViewControl(Parent), FDocument(Document)
{
  setObjectName(QStringLiteral("GraphicsView"));
  FDocumentView = new TLxGraphicDocumentView(Document);
  Objects().Add(FDocumentView);
  FDocumentView->SetVisible(false);
  if (FDocument)
    FDocument->AddObserver(this);
}

TLxGraphicsView::~TLxGraphicsView()
{
  if (FDocument)
    FDocument->RemoveObserver(this);
  // The tools' controls go with the object list; nothing may dispatch to them meanwhile.
  FObjects->Clear();
  FDocumentView = nullptr;
}

void TLxGraphicsView::DocumentChanged(TLxDocument*)
{
  UpdateScrollRange();
}

void TLxGraphicsView::DocumentClosed(TLxDocument*) {}

TLxZoomRatio TLxGraphicsView::Zoom() const
{
  const TLxMapMode& M = const_cast<TLxGraphicsView*>(this)->MapMode();
  return TLxZoomRatio{M.FDevExtX, M.FLogExtX};
}

void TLxGraphicsView::SetZoom(const TLxZoomRatio& Ratio)
{
  if (Ratio.Numerator < 1 || Ratio.Denominator < 1)
    return;
  const TRect C = ClientRect();
  const QPoint Centre = MapMode().DeviceToLogical(QPoint(C.Width() / 2, C.Height() / 2));
  TLxMapMode& M = MapMode();
  M.FDevExtX = M.FDevExtY = Ratio.Numerator;
  M.FLogExtX = M.FLogExtY = Ratio.Denominator;
  CenterOn(Centre);
  // The status bar and the cursor follow the image under the mouse.
  if (underMouse()) {
    const QPoint P = mapFromGlobal(QCursor::pos());
    MouseMove(QGuiApplication::queryKeyboardModifiers(), P);
  }
  UpdateCursor();
  if (GraphicsEditor && GraphicsEditor->View() == this)
    GraphicsEditor->ShowZoom();
}

QPoint TLxGraphicsView::ClientToImage(const QPoint& Point)
{
  return MapMode().DeviceToLogical(Point);
}

QPoint TLxGraphicsView::ImageToClient(const QPoint& Point)
{
  return MapMode().LogicalToDevice(Point);
}

namespace {

template <typename F>
bool DispatchControls(TLxViewControl* View, F&& Handler)
{
  return View->DispatchTopDown([&](TLxViewObject* Object) {
    auto* Control = dynamic_cast<TLxGraphicsToolControl*>(Object);
    return Control && Control->FTool && Handler(Control);
  });
}

} // namespace

bool TLxGraphicsView::DispatchMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->MouseDown(Button, Shift, Point); });
}

bool TLxGraphicsView::DispatchMouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->MouseMove(Shift, Point); });
}

bool TLxGraphicsView::DispatchMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->MouseUp(Button, Shift, Point); });
}

bool TLxGraphicsView::DispatchMouseWheel(Qt::KeyboardModifiers Shift, int Delta, const QPoint& Point)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->MouseWheel(Shift, Delta, Point); });
}

bool TLxGraphicsView::DispatchKeyDown(int Key, Qt::KeyboardModifiers Shift)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->KeyDown(Key, Shift); });
}

bool TLxGraphicsView::DispatchKeyUp(int Key, Qt::KeyboardModifiers Shift)
{
  return DispatchControls(this, [&](TLxGraphicsToolControl* C) { return C->KeyUp(Key, Shift); });
}

void TLxGraphicsView::ControlsMouseEnter()
{
  DispatchControls(this, [](TLxGraphicsToolControl* C) {
    C->MouseEnter();
    return false;
  });
}

void TLxGraphicsView::ControlsMouseLeave()
{
  DispatchControls(this, [](TLxGraphicsToolControl* C) {
    C->MouseLeave();
    return false;
  });
}

QCursor TLxGraphicsView::CursorAt(Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  QCursor Result(Qt::ArrowCursor);
  DispatchControls(this, [&](TLxGraphicsToolControl* C) {
    QCursor Cursor;
    if (!C->GetCursor(Shift, Point, Cursor))
      return false;
    Result = Cursor;
    return true;
  });
  return Result;
}

void TLxGraphicsView::UpdateCursor()
{
  const QPoint P = mapFromGlobal(QCursor::pos());
  const TRect C = ClientRect();
  const bool OverClient = P.x() >= C.Left && P.x() < C.Right && P.y() >= C.Top && P.y() < C.Bottom;
  if (OverClient || FMouseInside)
    setCursor(CursorAt(QGuiApplication::queryKeyboardModifiers(), P));
}

void TLxGraphicsView::EndMouseInside()
{
  if (!FMouseInside)
    return;
  FMouseInside = false;
  ControlsMouseLeave();
}

void TLxGraphicsView::RecordPoint(const QString& Prefix, const QPoint& ImagePoint)
{
  if (GraphicsEditor)
    GraphicsEditor->RecordEditorLine(Prefix + QString::number(ImagePoint.x()) + QStringLiteral(", ") +
                                     QString::number(ImagePoint.y()));
}

void TLxGraphicsView::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  TLxScrollViewControl::MouseDown(Button, Shift, Point);
  if (Button == Qt::MiddleButton) {
    FPanning = true;
    FPanLast = Point;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  if (GraphicsEditor && GraphicsEditor->RecordingPlayback()) {
    const QPoint P = ClientToImage(Point);
    RecordPoint(FRecordButtonDown ? QStringLiteral("MouseMove Image, ") : QStringLiteral("MouseCurvedMove Image, "), P);
    if (GraphicsEditor->RecordsMessages() && DemonstrationModule)
      GraphicsEditor->RecordEditorLine(QStringLiteral("Message ") + Quoted(DemonstrationModule->FRecordMessageText));
    if (Button == Qt::LeftButton || Button == Qt::RightButton) {
      RecordPoint(Button == Qt::LeftButton ? QStringLiteral("MouseDown Image, ") : QStringLiteral("MouseRightDown Image, "), P);
      FRecordButtonDown = true;
      FRecordPoint = P;
    }
  }
  DispatchMouseDown(Button, Shift, Point);
}

void TLxGraphicsView::MouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  TLxScrollViewControl::MouseMove(Shift, Point);
  if (FPanning) {
    int DX = Point.x() - FPanLast.x(), DY = Point.y() - FPanLast.y();
    FPanLast = Point;
    ClampScroll(DX, DY);
    if (DX != 0 || DY != 0)
      ScrollBy(DX, DY);
    if (GraphicsEditor)
      GraphicsEditor->ShowPointInfo(Point);
    return;
  }
  if (!FMouseInside) {
    FMouseInside = true;
    ControlsMouseEnter();
    // The keyboard follows the mouse into the image while the program is in front.
    if (LxShell() && LxShell()->Window()->isActiveWindow() && !hasFocus())
      setFocus(Qt::MouseFocusReason);
  }
  if (GraphicsEditor)
    GraphicsEditor->ShowPointInfo(Point);
  if (FRecordButtonDown && GraphicsEditor && GraphicsEditor->RecordingPlayback()) {
    const QPoint P = ClientToImage(Point);
    if (P != FRecordPoint) {
      RecordPoint(QStringLiteral("MouseTo Image, "), P);
      FRecordPoint = P;
    }
  }
  DispatchMouseMove(Shift, Point);
  UpdateCursor();
}

void TLxGraphicsView::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point)
{
  TLxScrollViewControl::MouseUp(Button, Shift, Point);
  if (Button == Qt::MiddleButton && FPanning) {
    FPanning = false;
    UpdateCursor();
    return;
  }
  if (FRecordButtonDown && GraphicsEditor && GraphicsEditor->RecordingPlayback() &&
      (Button == Qt::LeftButton || Button == Qt::RightButton)) {
    const QPoint P = ClientToImage(Point);
    RecordPoint(Button == Qt::LeftButton ? QStringLiteral("MouseUp Image, ") : QStringLiteral("MouseRightUp Image, "), P);
    FRecordButtonDown = false;
    GraphicsEditor->RecordEditorLine(QStringLiteral("Pause 0.5"));
  }
  DispatchMouseUp(Button, Shift, Point);
}

void TLxGraphicsView::MouseLeave()
{
  EndMouseInside();
  if (GraphicsEditor && GraphicsEditor->View() == this)
    GraphicsEditor->ClearPointInfo();
}

int TLxGraphicsView::VirtualKey(int QtKey, Qt::KeyboardModifiers Modifiers)
{
  if (const int Key = TLxDemoPlayback::VirtualKey(QtKey, Modifiers))
    return Key;
  // The punctuation keys of a US layout.
  switch (QtKey) {
  case Qt::Key_Plus: case Qt::Key_Equal: return 187;
  case Qt::Key_Comma: case Qt::Key_Less: return 188;
  case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
  case Qt::Key_Period: case Qt::Key_Greater: return 190;
  case Qt::Key_Slash: case Qt::Key_Question: return 191;
  case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
  case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
  case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
  case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
  case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
  case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
  default: return 0;
  }
}

bool TLxGraphicsView::HandleKeyPress(QKeyEvent* Event)
{
  const int Key = VirtualKey(Event->key(), Event->modifiers());
  if (Key && DispatchKeyDown(Key, Event->modifiers()))
    return true;
  // PageUp and PageDown page through the folder. The open replaces this view: it runs after
  // the event has left it.
  if ((Event->key() == Qt::Key_PageUp || Event->key() == Qt::Key_PageDown) &&
      !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) && GraphicsEditor) {
    const bool Next = Event->key() == Qt::Key_PageDown;
    QTimer::singleShot(0, GraphicsEditor, [Next] {
      if (GraphicsEditor)
        Next ? GraphicsEditor->NextImage() : GraphicsEditor->PrevImage();
    });
    return true;
  }
  return false;
}

bool TLxGraphicsView::HandleKeyRelease(QKeyEvent* Event)
{
  // A held key repeats its press only, as the platform the tools were made for does.
  if (Event->isAutoRepeat())
    return true;
  const int Key = VirtualKey(Event->key(), Event->modifiers());
  return Key && DispatchKeyUp(Key, Event->modifiers());
}

void TLxGraphicsView::keyPressEvent(QKeyEvent* Event)
{
  if (HandleKeyPress(Event)) {
    Event->accept();
    return;
  }
  // Not ours: the window around the view gets it, and knows the view has had its turn.
  FPassedOn = Event;
  QWidget::keyPressEvent(Event);
}

void TLxGraphicsView::keyReleaseEvent(QKeyEvent* Event)
{
  if (HandleKeyRelease(Event)) {
    Event->accept();
    return;
  }
  FPassedOn = Event;
  QWidget::keyReleaseEvent(Event);
}

void TLxGraphicsView::wheelEvent(QWheelEvent* Event)
{
  Event->ignore();
}

void TLxGraphicsView::resizeEvent(QResizeEvent* Event)
{
  TLxScrollViewControl::resizeEvent(Event);
  if (GraphicsEditor && GraphicsEditor->View() == this)
    GraphicsEditor->KeepFit();
}

// ---------------------------------------------------------------------------------------------
// TLxGraphicsEditor
// ---------------------------------------------------------------------------------------------

namespace {

// Picture indexes in the shared list (start-up sets the same).
constexpr int PrevImageIndex = 14;
constexpr int NextImageIndex = 15;
constexpr int ZoomInIndex = 10;
constexpr int ZoomOutIndex = 11;
constexpr int ActualSizeIndex = 12;
constexpr int BestFitIndex = 13;
constexpr int HandCursor = 100;

QLabel* AddStatusPanel(QStatusBar* Bar, const QString& Caption, int Width, bool Value, bool Framed)
{
  auto* Panel = new QLabel(Caption, Bar);
  Panel->setFixedWidth(Width);
  Panel->setAlignment((Value ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
  if (Framed) {
    Panel->setFrameShape(QFrame::StyledPanel);
    Panel->setFrameShadow(QFrame::Sunken);
  } else {
    Panel->setFrameShape(QFrame::NoFrame);
  }
  Bar->addPermanentWidget(Panel);
  return Panel;
}

} // namespace

TLxGraphicsEditor::TLxGraphicsEditor(QObject* Owner)
  : TLxEditor(Owner), FFormats(std::make_unique<TLxGraphicsFormats>())
{
  setObjectName(QStringLiteral("GraphicsEditor"));
  GraphicsEditor = this;
  LxSetGraphicsDocumentHost(this);
  // The document editor's construction has made the main window.
  ILxShell* Form = LxShell();

  Form->SetOnMouseWheel([this](QWheelEvent* Event, bool& Handled) {
    const QPoint Turn = Event->angleDelta();
    const int Raw = Turn.y() != 0 ? Turn.y() : Turn.x();
    if (Raw == 0)
      return;
    MouseWheel(Event->modifiers(), Raw < 1 ? -1 : 1, Event->globalPosition().toPoint(), Handled);
  });
  // A click in a tool panel or a replaced view leaves the focus elsewhere; the view's keys
  // still work while the window is in front.
  Form->Window()->installEventFilter(this);

  // Previous and next image, before the edit separator.
  PrevImageButton = Form->AddToolButton(StandardToolbar, nullptr, EditToolbarSeparator,
                                        QStringLiteral("Previous Image"), PrevImageIndex,
                                        [this](QObject*) { PrevImage(); }, this);
  PrevImageButton->setObjectName(QStringLiteral("PrevImageButton"));
  NextImageButton = Form->AddToolButton(StandardToolbar, nullptr, EditToolbarSeparator,
                                        QStringLiteral("Next Image"), NextImageIndex,
                                        [this](QObject*) { NextImage(); }, this);
  NextImageButton->setObjectName(QStringLiteral("NextImageButton"));

  // The View menu and the standard toolbar get the zoom commands.
  QMenu* View = Form->GetViewMenu();
  ZoomMenuSeparator = Form->AddSeparator(View, Form->GetToolbarsMenu() ? Form->GetToolbarsMenu()->menuAction() : nullptr);
  ZoomMenuSeparator->setObjectName(QStringLiteral("ZoomMenuSeparator"));
  ZoomToolbarSeparator = StandardToolbar->addSeparator();
  ZoomToolbarSeparator->setObjectName(QStringLiteral("ZoomToolbarSeparator"));
  struct TCommand
  {
    QAction** MenuItem;
    QAction** Button;
    const char* Name;
    const char* Caption;
    QKeySequence ShortCut;
    int Image;
    void (TLxGraphicsEditor::*Handler)();
  };
  const TCommand Commands[] = {
    {&ZoomInMenuItem, &ZoomInButton, "ZoomIn", "Zoom In", QKeySequence(Qt::CTRL | Qt::Key_Plus),
     ZoomInIndex, &TLxGraphicsEditor::ZoomIn},
    {&ZoomOutMenuItem, &ZoomOutButton, "ZoomOut", "Zoom Out",
     QKeySequence(Qt::CTRL | Qt::Key_Minus), ZoomOutIndex, &TLxGraphicsEditor::ZoomOut},
    {&ActualSizeMenuItem, &ActualSizeButton, "ActualSize", "Actual Size", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0),
     ActualSizeIndex, &TLxGraphicsEditor::ActualSize},
    {&ScaleToBestFitMenuItem, &ScaleToBestFitButton, "ScaleToBestFit", "Best Fit", QKeySequence(), BestFitIndex,
     &TLxGraphicsEditor::BestFit},
  };
  for (const TCommand& C : Commands) {
    auto Handler = [this, H = C.Handler](QObject*) { (this->*H)(); };
    *C.MenuItem = Form->AddMenuItem(QString::fromLatin1(C.Caption), C.ShortCut, ZoomMenuSeparator, View, C.Image,
                                    Handler, this);
    (*C.MenuItem)->setObjectName(QString::fromLatin1(C.Name) + QStringLiteral("MenuItem"));
    *C.Button = Form->AddToolButton(StandardToolbar, nullptr, nullptr, QString::fromLatin1(C.Caption), C.Image,
                                    Handler, this);
    (*C.Button)->setObjectName(QString::fromLatin1(C.Name) + QStringLiteral("Button"));
  }
  // Photos are shown upright from their EXIF orientation unless the user wants the raw pixels.
  ShowUprightMenuItem = Form->AddMenuItem(QStringLiteral("Show Photos Upright"), QKeySequence(), ZoomMenuSeparator,
                                          View, -1, [this](QObject*) { SetShowUpright(!FShowUpright); }, this);
  ShowUprightMenuItem->setObjectName(QStringLiteral("ShowUprightMenuItem"));
  ShowUprightMenuItem->setCheckable(true);
  SetShowUpright(FShowUpright);
  // The menu shows the main keyboard's keys; the keypad's and Ctrl+= (plus without Shift) work too.
  ZoomInMenuItem->setShortcuts({ZoomInMenuItem->shortcut(),
                                QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)),
                                QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  ZoomOutMenuItem->setShortcuts({ZoomOutMenuItem->shortcut(),
                                 QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus))});
  ScaleToBestFitMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

  // Under Close: a separator, then the scanner's submenu. Both items rest while a scan runs.
  CloseMenuSeperator = Form->AddSeparator(Form->GetFileMenu(), Form->GetFileMenuSeparator());
  CloseMenuSeperator->setObjectName(QStringLiteral("CloseMenuSeperator"));
  FScanner = new TLxScanner(this);
  FScanner->OnAcquireStart = [this] { UpdateControls(); };
  FScanner->OnAcquireEnd = [this] { UpdateControls(); };
  FScanner->OnImageFile = [this](const QString& FileName) { OpenScannedFile(FileName); };
  ImportSubmenu = Form->AddSubmenu(QStringLiteral("Scanner"), Form->GetFileMenu(), Form->GetFileMenuSeparator());
  ImportSubmenu->setObjectName(QStringLiteral("ImportSubmenu"));
  ImportSubmenu->menuAction()->setVisible(FScanAvailable);
  SelectTwainSourceMenuItem = Form->AddMenuItem(QStringLiteral("Select Source"), QKeySequence(), nullptr, ImportSubmenu,
                                                -1, [this](QObject*) { FScanner->SelectSource(); }, this);
  SelectTwainSourceMenuItem->setObjectName(QStringLiteral("SelectTwainSourceMenuItem"));
  AcquireMenuItem = Form->AddMenuItem(QStringLiteral("Acquire Image"), QKeySequence(), nullptr, ImportSubmenu, -1,
                                      [this](QObject*) { FScanner->Acquire(); }, this);
  AcquireMenuItem->setObjectName(QStringLiteral("AcquireMenuItem"));

  // Seven caption and value pairs, sized by the window font's height.
  const int H = std::abs(QFontMetrics(Form->Window()->font()).height());
  const int H15 = LxMulDiv(H, 3, 2);
  struct TPanel
  {
    const char* Caption;
    int CaptionWidth;
    QLabel** Value;
    const char* Name;
    int ValueWidth;
    bool Framed;
  };
  const TPanel Panels[] = {
    {"X:", 2 * H, &XStatusPanel, "XStatusPanel", 4 * H, true},
    {"Y:", H15, &YStatusPanel, "YStatusPanel", 4 * H, true},
    {"W:", 2 * H, &WStatusPanel, "WStatusPanel", 4 * H, true},
    {"H:", H15, &HStatusPanel, "HStatusPanel", 4 * H, true},
    {"R:", H15, &RStatusPanel, "RStatusPanel", 3 * H, true},
    {"G:", H15, &GStatusPanel, "GStatusPanel", 3 * H, true},
    {"B:", H15, &BStatusPanel, "BStatusPanel", 3 * H, true},
  };
  for (const TPanel& P : Panels) {
    FStatusPanels << AddStatusPanel(Form->GetStatusBar(), QString::fromLatin1(P.Caption), P.CaptionWidth, false, false);
    *P.Value = AddStatusPanel(Form->GetStatusBar(), QString(), P.ValueWidth, true, P.Framed);
    FStatusPanels << *P.Value;
    (*P.Value)->setObjectName(QString::fromLatin1(P.Name));
  }
  ZoomStatusPanel = AddStatusPanel(Form->GetStatusBar(), QString(), 4 * H, false, true);
  ZoomStatusPanel->setObjectName(QStringLiteral("ZoomStatusPanel"));
  FStatusPanels << ZoomStatusPanel;
  if (QWidget* Host = Form->GetCentralHost()) {
    QLayout* Layout = Host->layout();
    if (!Layout) {
      Layout = new QVBoxLayout(Host);
      Layout->setContentsMargins(0, 0, 0, 0);
      Layout->setSpacing(0);
    }
    NoPictureHint = new QLabel(Host);
    NoPictureHint->setObjectName(QStringLiteral("NoPictureHint"));
    NoPictureHint->setAlignment(Qt::AlignCenter);
    NoPictureHint->setWordWrap(true);
    NoPictureHint->setMargin(24);
    Layout->addWidget(NoPictureHint);
  }

  // The hand: space-drag scrolling and the zoom keys over every view, whatever tool is active.
  if (Application)
    FScrollTool = Application->CreateComponent<TLxScrollTool>();
}

void TLxGraphicsEditor::SetShowUpright(bool Value)
{
  FShowUpright = Value;
  FFormats->FApplyOrientation = Value;
  if (ShowUprightMenuItem)
    ShowUprightMenuItem->setChecked(Value);
}

TLxGraphicsEditor::~TLxGraphicsEditor()
{
  // A running scan ends before the editor its handlers call goes.
  delete FScanner;
  FScanner = nullptr;
  if (ILxShell* Shell = LxShell())
    Shell->SetOnMouseWheel(nullptr);
  if (LxGraphicsDocumentHost() == this)
    LxSetGraphicsDocumentHost(nullptr);
  FActiveTool = nullptr;
  // The documents go now, while this object is still a graphics editor.
  while (DocumentCount() > 0)
    FDocuments.pop_back();
  if (GraphicsEditor == this)
    GraphicsEditor = nullptr;
}

bool TLxGraphicsEditor::eventFilter(QObject* Watched, QEvent* Event)
{
  const QEvent::Type Type = Event->type();
  if ((Type == QEvent::KeyPress || Type == QEvent::KeyRelease) && LxShell() && Watched == LxShell()->Window()) {
    TLxGraphicsView* V = View();
    // A key the view itself passed on has had its turn there.
    const bool FromView = V && V->FPassedOn == Event;
    if (V)
      V->FPassedOn = nullptr;
    if (V && !FromView) {
      auto* Key = static_cast<QKeyEvent*>(Event);
      if (Type == QEvent::KeyPress ? V->HandleKeyPress(Key) : V->HandleKeyRelease(Key)) {
        Key->accept();
        return true;
      }
    }
  }
  return TLxEditor::eventFilter(Watched, Event);
}

void TLxGraphicsEditor::Localize()
{
  TLxEditor::Localize();
  const QString ZoomInText = GetLocalCaption(TextZoomIn, QStringLiteral("Zoom In"));
  const QString ZoomOutText = GetLocalCaption(TextZoomOut, QStringLiteral("Zoom Out"));
  const QString ActualText = GetLocalCaption(TextActualSizeOneToOne, QStringLiteral("Actual Size"));
  const QString BestFitText = GetLocalCaption(TextBestFit, QStringLiteral("Best Fit"));
  ZoomInMenuItem->setText(ZoomInText);
  ZoomOutMenuItem->setText(ZoomOutText);
  ActualSizeMenuItem->setText(ActualText);
  ScaleToBestFitMenuItem->setText(BestFitText);
  ShowUprightMenuItem->setText(GetLocalCaption(TextShowPhotosUpright, QStringLiteral("Show Photos Upright")));
  const std::pair<QAction*, QString> Buttons[] = {
    {ZoomInButton, ZoomInText}, {ZoomOutButton, ZoomOutText}, {ActualSizeButton, ActualText},
    {ScaleToBestFitButton, BestFitText},
    {PrevImageButton, GetLocalCaption(TextPreviousImage, QStringLiteral("Previous Image"))},
    {NextImageButton, GetLocalCaption(TextNextImage, QStringLiteral("Next Image"))},
  };
  for (const auto& [Button, Text] : Buttons) {
    Button->setText(Text);
    Button->setToolTip(Text);
  }
  if (NoPictureHint)
    NoPictureHint->setText(GetLocalString(TextNoPictureHint, QStringLiteral("To open a photo, drop it here or choose File > Open.")));
  if (OkButton) {
    OkButton->setText(GetLocalCaption(TextDialogOk, QStringLiteral("OK")));
    OkButton->setToolTip(OkButton->text());
  }
  if (CancelButton) {
    CancelButton->setText(GetLocalCaption(TextDialogCancel, QStringLiteral("Cancel")));
    CancelButton->setToolTip(CancelButton->text());
  }
  ImportSubmenu->setTitle(GetLocalCaption(TextScanner, QStringLiteral("Scanner")));
  SelectTwainSourceMenuItem->setText(GetLocalCaption(TextSelectSource, QStringLiteral("Select Source")));
  AcquireMenuItem->setText(GetLocalCaption(TextAcquireImage, QStringLiteral("Acquire Image")));
}

void TLxGraphicsEditor::LoadSettings(TLxSDFReader& Reader)
{
  TLxEditor::LoadSettings(Reader);
  if (!Reader.OpenNode(1, LxGraphicsEditorSettingsGuid))
    return;
  int32_t Quality = FFormats->FJpegQuality;
  // A damaged value keeps the default.
  if (Reader.ReadInteger(1, Quality) && Quality >= 1 && Quality <= 100)
    FFormats->FJpegQuality = Quality;
  bool Flag = FStoredFlag;
  if (Reader.ReadBoolean(2, Flag))
    FStoredFlag = Flag;
  bool Upright = FShowUpright;
  if (Reader.ReadBoolean(3, Upright))
    SetShowUpright(Upright);
  QString Device;
  if (Reader.ReadWideString(4, Device))
    FScanner->FDeviceName = Device;
  FScanner->LoadSettings(Reader);
  Reader.CloseNode();
}

void TLxGraphicsEditor::SaveSettings(TLxSDFWriter& Writer)
{
  TLxEditor::SaveSettings(Writer);
  Writer.BeginNode(1, LxGraphicsEditorSettingsGuid);
  Writer.WriteInteger(1, FFormats->FJpegQuality);
  Writer.WriteBoolean(2, FStoredFlag);
  Writer.WriteBoolean(3, FShowUpright);
  // The chosen scanner, only once there is one.
  if (!FScanner->FDeviceName.isEmpty())
    Writer.WriteWideString(4, FScanner->FDeviceName);
  FScanner->SaveSettings(Writer);
  Writer.EndNode();
}

void TLxGraphicsEditor::UpdateControls()
{
  TLxEditor::UpdateControls();
  const bool Zoom = SaveAsMenuItem->isEnabled();
  for (QAction* Item : {ZoomInMenuItem, ZoomOutMenuItem, ActualSizeMenuItem, ScaleToBestFitMenuItem, ZoomInButton,
                        ZoomOutButton, ActualSizeButton, ScaleToBestFitButton})
    Item->setEnabled(Zoom);
  if (NoPictureHint)
    NoPictureHint->setVisible(!CurrentDocument());
  for (QLabel* Panel : FStatusPanels)
    Panel->setVisible(CurrentDocument() != nullptr);
  const int Count = static_cast<int>(FFolderFiles.size());
  PrevImageButton->setEnabled(!FPluginMode && Count > 0 && FFolderIndex > 0);
  NextImageButton->setEnabled(!FPluginMode && Count > 0 && FFolderIndex < Count - 1);
  const bool Scan = FScanAvailable && FScanner && !FScanner->Busy() && !FPluginMode;
  SelectTwainSourceMenuItem->setEnabled(Scan);
  AcquireMenuItem->setEnabled(Scan);
}

void TLxGraphicsEditor::ActivateDocument(TLxDocument* Document)
{
  // Only a document read from the exchange file switches plug-in mode on: other foreign
  // formats share its format number.
  auto* Graphics = qobject_cast<TLxGraphicsDocument*>(Document);
  if (Graphics && Graphics->FFormat == LxGraphicsFormatOther && Graphics->IsExchangeDocument())
    EnterPluginMode(true);
  TLxEditor::ActivateDocument(Document);
}

void TLxGraphicsEditor::UpdateCaption()
{
  if (FPluginMode && LxShell()) {
    LxShell()->SetCaption(Application ? Application->Title() : QCoreApplication::applicationName());
    return;
  }
  TLxEditor::UpdateCaption();
}

void TLxGraphicsEditor::RemoveDocument(TLxDocument* Document)
{
  // Tools still attached to the document would keep its view and pixels past their end.
  LxForEachTool([Document](TLxGraphicsTool* Tool) {
    if (Tool->FDocument == Document)
      Tool->Detach();
  });
  TLxEditor::RemoveDocument(Document);
  // With no picture the status bar says nothing.
  if (!CurrentDocument()) {
    ClearPointInfo();
    for (QLabel* Panel : {WStatusPanel, HStatusPanel, ZoomStatusPanel})
      if (Panel)
        Panel->clear();
    if (NoPictureHint)
      NoPictureHint->show();
  }
}

TLxDocument* TLxGraphicsEditor::CreateDocument()
{
  return new TLxGraphicsDocument(this);
}

bool TLxGraphicsEditor::AttachView(TLxDocument* Document, QWidget*& View)
{
  if (!TLxEditor::AttachView(Document, View))
    return false;
  if (NoPictureHint)
    NoPictureHint->hide();
  auto* GraphicsView = qobject_cast<TLxGraphicsView*>(View);
  auto* Graphics = qobject_cast<TLxGraphicsDocument*>(Document);
  if (!GraphicsView || !Graphics)
    return true;
  LxForEachTool([GraphicsView](TLxGraphicsTool* Tool) { Tool->CreateControl(GraphicsView); });
  GraphicsView->DocumentView()->ImageChanged();
  GraphicsView->DocumentView()->SetVisible(true);
  SettleLayout();
  const TRect Image = Graphics->ImageRect();
  GraphicsView->SetZoom(LxFitZoom(GraphicsView->width(), GraphicsView->height(), Image.Width(), Image.Height()));
  if (FActiveTool)
    FActiveTool->Activate();
  SetSizeText(Image.Width());
  SetHeightText(Image.Height());
  return true;
}

bool TLxGraphicsEditor::OpenDocument(const QString& FileName, TLxDocument*& Document, bool AddToRecent)
{
  // The next image replaces the view: the keyboard stays with the picture.
  QWidget* Focus = QApplication::focusWidget();
  const bool KeepFocus = !Focus || Focus == LxShell()->Window() || (View() && (Focus == View() || View()->isAncestorOf(Focus)));
  if (!TLxEditor::OpenDocument(FileName, Document, AddToRecent))
    return false;
  TLxGraphicsView* GraphicsView = ViewOf(Document);
  if (!GraphicsView)
    return true;
  if (KeepFocus && GraphicsView->window()->isActiveWindow())
    GraphicsView->setFocus(Qt::OtherFocusReason);
  UpdateFolderFiles(FileName);
  FitZoom();
  // A photograph a demonstration opens (through the open dialog or the next-image button as
  // well) is the demonstration's: the next one closes it without asking.
  if (DemonstrationModule && DemonstrationModule->Playback() && DemonstrationModule->Playback()->IsRunning())
    Document->FCloseWithoutPrompt = true;
  if (RecordingPlayback()) {
    RecordEditorLine(QStringLiteral("MouseCurvedMove Open"));
    if (RecordsMessages())
      RecordEditorLine(QStringLiteral("Message ") + Quoted(QStringLiteral("Open Image")));
    RecordEditorLine(QStringLiteral("ImageOpen ") + Quoted(QFileInfo(FileName).fileName()) + QStringLiteral(", ") +
                     QString::number(GraphicsView->width()) + QStringLiteral(", ") +
                     QString::number(GraphicsView->height()));
  }
  return true;
}

void TLxGraphicsEditor::UpdateFolderFiles(const QString& FileName)
{
  // The exchange file lies among other programs' temporary files: no folder to page through.
  if (FPluginMode) {
    FFolderFiles.clear();
    FFolderIndex = -1;
    return;
  }
  const QFileInfo Info(FileName);
  FFolderFiles = LxFolderImageFiles(Info.absolutePath());
  FFolderIndex = LxIndexOfFile(FFolderFiles, Info.absoluteFilePath());
}

bool TLxGraphicsEditor::CanUndo()
{
  TLxGraphicsDocument* Doc = Document();
  if (Doc && Doc->FEditing)
    return false;
  return TLxEditor::CanUndo();
}

bool TLxGraphicsEditor::CanRedo()
{
  TLxGraphicsDocument* Doc = Document();
  if (Doc && Doc->FEditing)
    return false;
  return TLxEditor::CanRedo();
}

void TLxGraphicsEditor::Undo()
{
  TLxCommandHistoryList* History = GetHistory();
  if (!History)
    return;
  TLxGraphicsTool* Tool = FActiveTool;
  SetActiveTool(nullptr);
  TLxCommandState* Before = History->NextUndo();
  LxForEachTool([Before](TLxGraphicsTool* T) { T->BeforeUndo(Before); });
  TLxEditor::Undo();
  TLxCommandState* After = History->NextUndo();
  LxForEachTool([After](TLxGraphicsTool* T) { T->AfterUndo(After); });
  SetActiveTool(Tool);
}

void TLxGraphicsEditor::Redo()
{
  TLxCommandHistoryList* History = GetHistory();
  if (!History)
    return;
  TLxGraphicsTool* Tool = FActiveTool;
  SetActiveTool(nullptr);
  TLxCommandState* Before = History->NextRedo();
  LxForEachTool([Before](TLxGraphicsTool* T) { T->BeforeRedo(Before); });
  TLxEditor::Redo();
  TLxCommandState* After = History->NextRedo();
  LxForEachTool([After](TLxGraphicsTool* T) { T->AfterRedo(After); });
  SetActiveTool(Tool);
}

int TLxGraphicsEditor::AskSaveChanges(const QString& DocumentName)
{
  if (!FPluginMode)
    return TLxEditor::AskSaveChanges(DocumentName);
  return TLxEditor::AskSaveChanges(GetLocalString(TextHostImage, QStringLiteral("the image")));
}

bool TLxGraphicsEditor::SaveDocumentAs(TLxDocument* Document)
{
  if (!FPluginMode) {
    FFormats->FAskSourceQuality = true;
    const bool Saved = TLxEditor::SaveDocumentAs(Document);
    FFormats->FAskSourceQuality = false;
    return Saved;
  }
  // The handed-over image goes back to its exchange file. Success only when it is written:
  // the plug-in copies the file back on exit code 0, stale or half-written as it may be.
  return WriteBackExchangeFile(Document);
}

bool TLxGraphicsEditor::WriteBackExchangeFile(TLxDocument* Document)
{
  if (Document && Document->SaveToFile(Document->FFileName, LxGraphicsFormatOther)) {
    if (Application)
      Application->ExitCode = 0;
    return true;
  }
  ReportExchangeWriteFailed();
  return false;
}

void TLxGraphicsEditor::ReportExchangeWriteFailed()
{
  // The program stays open with exit code -1: nothing the user did is lost, and Cancel or a
  // second OK remain.
  const QString Text = GetLocalString(TextExchangeWriteFailed,
                                      QStringLiteral("The image could not be handed back to the other program. "
                                                     "It stays open here: try OK again or choose Cancel."));
  if (Application)
    Application->MessageBox(Text, MB_ICONSTOP | MB_OK);
  else
    LxMessageBox(nullptr, Text, QCoreApplication::applicationName(), MB_ICONSTOP | MB_OK);
}

QStringList TLxGraphicsEditor::RewriteLosses(TLxDocument* Document, const QString& FileName)
{
  auto* Graphics = qobject_cast<TLxGraphicsDocument*>(Document);
  if (!Graphics || !Graphics->FRewriteLoss.Any() || Graphics->FFileName.isEmpty())
    return {};
  // Only the file the document came from holds more than the document; another file is
  // replaced as a whole, which the overwrite question says already.
  const QString Target = QFileInfo(FileName).canonicalFilePath();
  if (Target.isEmpty() || Target != QFileInfo(Graphics->FFileName).canonicalFilePath())
    return {};
  const auto& Loss = Graphics->FRewriteLoss;
  QStringList Losses;
  if (Loss.HighBitDepth)
    Losses << GetLocalString(TextLossHighBitDepth, QStringLiteral("16 bits per sample (the program saves 8)"));
  if (Loss.Alpha)
    Losses << GetLocalString(TextLossAlpha, QStringLiteral("transparency"));
  if (Loss.Pages > 1)
    Losses << LxFormatName(GetLocalString(TextLossPages, QStringLiteral("further pages (%s)")), QString::number(Loss.Pages - 1));
  return Losses;
}

void TLxGraphicsEditor::AddToRecentFiles(TLxDocument* Document)
{
  if (!FPluginMode)
    TLxEditor::AddToRecentFiles(Document);
}

void TLxGraphicsEditor::EnterPluginMode(bool On)
{
  if (FPluginMode)
    return;
  if (Application)
    Application->SetTitle(Application->Title() + QStringLiteral(" Plug-in"));
  PrevImageButton->setVisible(false);
  NextImageButton->setVisible(false);
  PrevImageButton->setEnabled(false);
  NextImageButton->setEnabled(false);
  FFolderFiles.clear();
  FFolderIndex = -1;
  ILxShell* Shell = LxShell();
  if (Shell && Shell->GetFileMenu())
    Shell->GetFileMenu()->menuAction()->setVisible(false);
  StandardToolbar->addSeparator();
  const QString OkText = GetLocalCaption(TextDialogOk, QStringLiteral("OK"));
  const QString CancelText = GetLocalCaption(TextDialogCancel, QStringLiteral("Cancel"));
  OkButton = Shell->AddToolButton(StandardToolbar, nullptr, nullptr, OkText, -1, [this](QObject*) { PluginOk(); }, this);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  CancelButton = Shell->AddToolButton(StandardToolbar, nullptr, nullptr, CancelText, -1,
                                      [this](QObject*) { PluginCancel(); }, this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  for (QAction* Button : {OkButton, CancelButton})
    if (auto* Widget = qobject_cast<QToolButton*>(StandardToolbar->widgetForAction(Button)))
      Widget->setToolButtonStyle(Qt::ToolButtonTextOnly);
  TLxEditor::EnterPluginMode(On);
}

void TLxGraphicsEditor::EndToolInteraction()
{
  if (TLxGraphicsDocument* Doc = Document())
    Doc->StopEditing();
}

void TLxGraphicsEditor::PluginOk()
{
  EndToolInteraction();
  if (!WriteBackExchangeFile(Document()))
    return;
  if (ILxShell* Shell = LxShell())
    Shell->CloseWindow();
}

void TLxGraphicsEditor::PluginCancel()
{
  EndToolInteraction();
  if (TLxGraphicsDocument* Doc = Document())
    Doc->FUnchanged = true;
  if (ILxShell* Shell = LxShell())
    Shell->CloseWindow();
}

TLxGraphicsDocument* TLxGraphicsEditor::Document() const
{
  return qobject_cast<TLxGraphicsDocument*>(CurrentDocument());
}

TLxGraphicsView* TLxGraphicsEditor::View() const
{
  return ViewOf(CurrentDocument());
}

void TLxGraphicsEditor::SetActiveTool(TLxGraphicsTool* Tool)
{
  if (FActiveTool)
    FActiveTool->Deactivate();
  // A box the last tool measured there is gone with it.
  ShowImageSize();
  if (Tool)
    Tool->Activate();
  FActiveTool = Tool;
}

void TLxGraphicsEditor::ShowImageSize()
{
  TLxGraphicsDocument* Doc = Document();
  if (!Doc)
    return;
  const TRect Image = Doc->ImageRect();
  SetSizeText(FPreviewFullSize.isEmpty() ? Image.Width() : FPreviewFullSize.width());
  SetHeightText(FPreviewFullSize.isEmpty() ? Image.Height() : FPreviewFullSize.height());
}

bool TLxGraphicsEditor::CanUseTool(TLxGraphicsTool* Tool) const
{
  TLxGraphicsDocument* Doc = Document();
  if (!Doc)
    return false;
  if (FToolLocked && Tool != FActiveTool)
    return false;
  if (Doc->FEditing && Doc->FEditingTool && Doc->FEditingTool != Tool && Doc->FEditingTool->FExclusive)
    return false;
  return true;
}

void TLxGraphicsEditor::SetSizeText(int Width)
{
  if (WStatusPanel)
    WStatusPanel->setText(QString::number(Width));
}

void TLxGraphicsEditor::SetHeightText(int Height)
{
  if (HStatusPanel)
    HStatusPanel->setText(QString::number(Height));
}

void TLxGraphicsEditor::ShowPointInfo(const QPoint& ClientPoint)
{
  TLxGraphicsView* V = View();
  if (!V)
    return;
  const QPoint P = V->ClientToImage(ClientPoint);
  const TRect Image = V->Document() ? V->Document()->ImageRect() : TRect();
  const TRect C = V->ClientRect();
  if (P.x() < Image.Left || P.x() >= Image.Right || P.y() < Image.Top || P.y() >= Image.Bottom ||
      ClientPoint.x() < C.Left || ClientPoint.x() >= C.Right || ClientPoint.y() < C.Top || ClientPoint.y() >= C.Bottom) {
    ClearPointInfo();
    return;
  }
  int R = 0, G = 0, B = 0;
  LxPixelReadout(V->Document() ? V->Document()->ImagePixels() : nullptr, P, R, G, B);
  // A reduced preview stands for the full image: its coordinates are those of the full size.
  const bool Scaled = !FPreviewFullSize.isEmpty() && Image.Width() > 0 && Image.Height() > 0;
  XStatusPanel->setText(QString::number(Scaled ? int64_t(P.x()) * FPreviewFullSize.width() / Image.Width() : P.x()));
  YStatusPanel->setText(QString::number(Scaled ? int64_t(P.y()) * FPreviewFullSize.height() / Image.Height() : P.y()));
  RStatusPanel->setText(QString::number(R));
  GStatusPanel->setText(QString::number(G));
  BStatusPanel->setText(QString::number(B));
}

QCursor TLxGraphicsEditor::Cursor(int Number) const
{
  return QCursor(Number == HandCursor ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

TLxDemoPlayback* TLxGraphicsEditor::RecordingPlayback() const
{
  if (FPlayback && FPlayback->IsRecording())
    return FPlayback.data();
  if (DemonstrationModule && DemonstrationModule->IsRecording())
    return DemonstrationModule->Playback();
  return nullptr;
}

void TLxGraphicsEditor::RecordEditorLine(const QString& Line)
{
  if (TLxDemoPlayback* Playback = RecordingPlayback())
    Playback->InsertLine(Line);
}

bool TLxGraphicsEditor::RecordsMessages() const
{
  TLxDemoPlayback* Playback = RecordingPlayback();
  return Playback && Playback->RecordMessages();
}

void TLxGraphicsEditor::RecordCommand(const QString& Name, const QString& Message)
{
  if (!RecordingPlayback())
    return;
  RecordEditorLine(QStringLiteral("MouseCurvedMove ") + Name);
  if (RecordsMessages())
    RecordEditorLine(QStringLiteral("Message ") + Quoted(Message));
  RecordEditorLine(Name);
}

void TLxGraphicsEditor::ApplyZoom(const TLxZoomRatio& Ratio)
{
  if (TLxGraphicsView* V = View())
    V->SetZoom(Ratio);
}

void TLxGraphicsEditor::ZoomIn()
{
  RecordCommand(QStringLiteral("ZoomIn"), QStringLiteral("Zoom In"));
  FFitMode = FitNone;
  if (TLxGraphicsView* V = View())
    V->SetZoom(LxZoomIn(V->Zoom()));
}

void TLxGraphicsEditor::ZoomOut()
{
  RecordCommand(QStringLiteral("ZoomOut"), QStringLiteral("Zoom Out"));
  FFitMode = FitNone;
  if (TLxGraphicsView* V = View())
    V->SetZoom(LxZoomOut(V->Zoom()));
}

void TLxGraphicsEditor::ActualSize()
{
  RecordCommand(QStringLiteral("ActualSize"), QStringLiteral("Actual Size"));
  FFitMode = FitNone;
  ApplyZoom(TLxZoomRatio{1, 1});
}

void TLxGraphicsEditor::BestFit()
{
  RecordCommand(QStringLiteral("BestFit"), QStringLiteral("Best Fit"));
  FFitMode = FitBest;
  TLxGraphicsView* V = View();
  if (!V || !V->Document())
    return;
  const TRect Image = V->Document()->ImageRect();
  V->SetZoom(LxBestFit(V->width(), V->height(), Image.Width(), Image.Height()));
}

void TLxGraphicsEditor::FitZoom()
{
  TLxGraphicsView* V = View();
  if (!V || !V->Document())
    return;
  FFitMode = FitOpened;
  SettleLayout();
  const TRect Image = V->Document()->ImageRect();
  V->SetZoom(LxFitZoom(V->width(), V->height(), Image.Width(), Image.Height()));
}

void TLxGraphicsEditor::OpenScannedFile(const QString& FileName)
{
  // The editor's own open would take the temporary folder as the folder to browse.
  TLxDocument* Opened = nullptr;
  if (!TLxEditor::OpenDocument(FileName, Opened, false) || !Opened)
    return;
  // Untitled, so Save asks for a name; changed, so closing it asks before the page is lost.
  Opened->FFileName.clear();
  Opened->FUnchanged = false;
  FFolderFiles.clear();
  FFolderIndex = -1;
  if (ViewOf(Opened))
    FitZoom();
  UpdateCaption();
  UpdateControls();
}

void TLxGraphicsEditor::SetViewSize(int Width, int Height)
{
  TLxGraphicsView* V = View();
  ILxShell* Shell = LxShell();
  if (!V || !Shell)
    return;
  // Script numbers: nothing larger than a screen can hold.
  Width = std::clamp(Width, 0, 1 << 16);
  Height = std::clamp(Height, 0, 1 << 16);
  SettleLayout();
  QRect R = Shell->GetBounds();
  if (Width - V->width() > 0)
    R.setWidth(R.width() + Width - V->width());
  if (Height - V->height() > 0)
    R.setHeight(R.height() + Height - V->height());
  const QRect Work = WorkArea();
  // Per axis: inside the work area, centred when it would run past its end.
  auto Fit = [](int& Start, int& Size, int WorkStart, int WorkSize) {
    if (Start < WorkStart)
      Start = WorkStart;
    if (Start + Size > WorkStart + WorkSize) {
      if (Size >= WorkSize) {
        Start = WorkStart;
        Size = WorkSize;
      } else {
        Start = WorkStart + (WorkSize - Size) / 2;
      }
    }
  };
  int Left = R.left(), Top = R.top(), W = R.width(), H = R.height();
  Fit(Left, W, Work.left(), Work.width());
  Fit(Top, H, Work.top(), Work.height());
  Shell->SetBounds(QRect(Left, Top, W, H));
  SettleLayout();
}

void TLxGraphicsEditor::MouseWheel(Qt::KeyboardModifiers Shift, int Delta, const QPoint& MousePos, bool& Handled)
{
  TLxGraphicsView* V = View();
  if (!V)
    return;
  const QPoint P = V->mapFromGlobal(MousePos);
  const TRect C = V->ClientRect();
  if (P.x() < C.Left || P.x() >= C.Right || P.y() < C.Top || P.y() >= C.Bottom)
    return;
  Handled = V->DispatchMouseWheel(Shift, Delta < 1 ? -1 : 1, P);
  if (Handled)
    return;
  // No tool wants it: Ctrl+wheel zooms about the pointer, the wheel scrolls (with Shift sideways).
  Handled = true;
  if (Shift & Qt::ControlModifier) {
    ZoomAt(Delta, P);
    return;
  }
  const int Step = std::max(V->FLineStep, (Shift & Qt::ShiftModifier ? C.Width() : C.Height()) / 8);
  int DX = 0, DY = 0;
  (Shift & Qt::ShiftModifier ? DX : DY) = Delta > 0 ? Step : -Step;
  V->ClampScroll(DX, DY);
  if (DX != 0 || DY != 0)
    V->ScrollBy(DX, DY);
  ShowPointInfo(P);
}

void TLxGraphicsEditor::NextImage()
{
  // Another file would close the handed-over image.
  if (FPluginMode || FFolderFiles.isEmpty() || FFolderIndex + 1 >= FFolderFiles.size())
    return;
  ++FFolderIndex;
  TLxDocument* Doc = nullptr;
  OpenDocument(FFolderFiles[FFolderIndex], Doc, true);
}

void TLxGraphicsEditor::PrevImage()
{
  if (FPluginMode || FFolderFiles.isEmpty() || FFolderIndex <= 0)
    return;
  --FFolderIndex;
  TLxDocument* Doc = nullptr;
  OpenDocument(FFolderFiles[FFolderIndex], Doc, true);
}

void TLxGraphicsEditor::ExecuteDemoCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                                           TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params)
{
  const QString Word = Command.toUpper();
  Handled = true;
  if (Word == QLatin1String("IMAGEOPEN")) {
    const QString Name = Params.AsString(0);
    QString Path = FDemoFolder + Name;
    if (Name.isEmpty() || !QFileInfo(Path).isFile())
      Path = Name;
    TLxDocument* Doc = nullptr;
    // A demonstration's photograph is no recent file of the user's.
    if (Path.isEmpty() || !OpenDocument(Path, Doc, false)) {
      if (Playback)
        Playback->ReportError(QStringLiteral("Cannot open the file."));
      return;
    }
    Doc->FCloseWithoutPrompt = true;
    if (Params.Count() == 3 && Params.IsNumber(1) && Params.IsNumber(2)) {
      SetViewSize(Params.AsInteger(1), Params.AsInteger(2));
      FitZoom();
    }
  } else if (Word == QLatin1String("ZOOMIN")) {
    ZoomIn();
  } else if (Word == QLatin1String("ZOOMOUT")) {
    ZoomOut();
  } else if (Word == QLatin1String("ACTUALSIZE")) {
    ActualSize();
  } else if (Word == QLatin1String("BESTFIT")) {
    BestFit();
  } else if (Word == QLatin1String("PREVIMAGE")) {
    PrevImage();
  } else if (Word == QLatin1String("NEXTIMAGE")) {
    NextImage();
  } else if (Word == QLatin1String("SETMINWINDOWSIZE")) {
    if (ILxShell* Shell = LxShell(); Shell && Params.IsNumber(0) && Params.IsNumber(1)) {
      const QRect Work = WorkArea();
      // A script cannot ask for a window larger than the work area.
      const int Width = std::min(Params.AsInteger(0), Work.width());
      const int Height = std::min(Params.AsInteger(1), Work.height());
      QRect R = Shell->GetBounds();
      QScreen* Screen = WindowScreen();
      const int ScreenWidth = Screen ? Screen->geometry().width() : Work.width();
      if (R.width() < Width) {
        R.setLeft((ScreenWidth - Width) / 2);
        R.setWidth(Width);
      }
      if (R.height() < Height) {
        R.setTop((Work.height() - Height) / 2);
        R.setHeight(Height);
      }
      Shell->SetBounds(R);
    }
    FitZoom();
  } else if (Word == QLatin1String("SETMINVIEWSIZE")) {
    if (Params.IsNumber(0) && Params.IsNumber(1))
      SetViewSize(Params.AsInteger(0), Params.AsInteger(1));
    FitZoom();
  } else {
    Handled = false;
    TLxEditor::ExecuteDemoCommand(Playback, Command, Handled, Action, Params);
  }
}

void TLxGraphicsEditor::GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                                     QPoint& Point)
{
  const QString Name = Params.AsString(0).toUpper();
  QAction* Button = nullptr;
  if (Name == QLatin1String("OPEN") || Name == QLatin1String("OPENBUTTON"))
    Button = OpenToolButton;
  else if (Name == QLatin1String("ZOOMIN"))
    Button = ZoomInButton;
  else if (Name == QLatin1String("ZOOMOUT"))
    Button = ZoomOutButton;
  else if (Name == QLatin1String("ACTUALSIZE"))
    Button = ActualSizeButton;
  else if (Name == QLatin1String("BESTFIT"))
    Button = ScaleToBestFitButton;
  else if (Name == QLatin1String("PREVIMAGE"))
    Button = PrevImageButton;
  else if (Name == QLatin1String("NEXTIMAGE"))
    Button = NextImageButton;
  if (Button) {
    if (StandardToolbar && StandardToolbar->widgetForAction(Button)) {
      Point = CentreOf(StandardToolbar, Button);
      Handled = true;
    }
    return;
  }
  if (Name == QLatin1String("IMAGE")) {
    if (TLxGraphicsView* V = View()) {
      const QPoint Client = V->ImageToClient(QPoint(Params.AsInteger(1), Params.AsInteger(2)));
      Point = V->mapToGlobal(Client);
      Handled = true;
    }
    return;
  }
  TLxEditor::GetDemoPoint(Playback, Params, Handled, Point);
}

// ---- document host ----

QWidget* TLxGraphicsEditor::CreateDocumentView(TLxGraphicsDocument* Document)
{
  return new TLxGraphicsView(Document);
}

void TLxGraphicsEditor::DocumentOpened(TLxGraphicsDocument* Document)
{
  LxForEachTool([Document](TLxGraphicsTool* Tool) { Tool->DocumentOpened(Document); });
}

void TLxGraphicsEditor::DocumentClosing(TLxGraphicsDocument* Document)
{
  LxForEachTool([Document](TLxGraphicsTool* Tool) { Tool->DocumentClosing(Document); });
}

void TLxGraphicsEditor::DocumentSaving(TLxGraphicsDocument* Document)
{
  LxForEachTool([Document](TLxGraphicsTool* Tool) { Tool->DocumentSaving(Document); });
}

void TLxGraphicsEditor::FinishTool(TLxGraphicsDocument*, TLxGraphicsTool* Tool)
{
  if (Tool)
    Tool->Finish();
}

void TLxGraphicsEditor::ImageRectChanged(TLxGraphicsDocument* Document, const TRect& Rect)
{
  if (TLxGraphicsView* V = ViewOf(Document))
    if (V->DocumentView())
      V->DocumentView()->Changed(Rect);
  // The view repaints the rectangle, one device pixel larger on every side.
  auto* Control = Document ? dynamic_cast<TLxViewControl*>(Document->View()) : nullptr;
  if (!Control)
    return;
  TRect R = LxLogicalToDeviceRect(Control->MapMode(), Rect);
  R = TRect(R.Left - 1, R.Top - 1, R.Right + 1, R.Bottom + 1);
  Control->InvalidateRect(R);
  RefreshPointInfo();
}

void TLxGraphicsEditor::ImageExtentChanged(TLxGraphicsDocument* Document)
{
  if (TLxGraphicsView* V = ViewOf(Document)) {
    if (V->DocumentView())
      V->DocumentView()->ImageChanged();
    V->UpdateScrollRange();
  }
  if (Document && Document == this->Document())
    ShowImageSize();
  KeepFit();
  RefreshPointInfo();
}

void TLxGraphicsEditor::ImagePixelsReplaced(TLxGraphicsDocument* Document)
{
  LxForEachTool([Document](TLxGraphicsTool* Tool) {
    if (Tool->FDocument == Document) {
      Tool->FTargetPixels = Document->ImagePixels();
      Tool->FOriginalPixels = Document->OriginalPixels();
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Wheel zoom, the fit kept in force, the zoom and pointer panels
// ---------------------------------------------------------------------------------------------

void TLxGraphicsEditor::ZoomAt(int Direction, const QPoint& ClientPoint)
{
  TLxGraphicsView* V = View();
  if (!V || !V->Document())
    return;
  FFitMode = FitNone;
  const QPoint Image = V->ClientToImage(ClientPoint);
  V->SetZoom(Direction > 0 ? LxZoomIn(V->Zoom()) : LxZoomOut(V->Zoom()));
  const QPoint Now = V->ImageToClient(Image);
  int DX = ClientPoint.x() - Now.x(), DY = ClientPoint.y() - Now.y();
  V->ClampScroll(DX, DY);
  if (DX != 0 || DY != 0)
    V->ScrollBy(DX, DY);
  ShowPointInfo(ClientPoint);
}

void TLxGraphicsEditor::ShowZoom()
{
  TLxGraphicsView* V = View();
  if (!ZoomStatusPanel)
    return;
  const TLxGraphicsDocument* Doc = V ? V->Document() : nullptr;
  if (!Doc) {
    ZoomStatusPanel->clear();
    return;
  }
  const TLxZoomRatio Z = V->Zoom();
  double Percent = 100.0 * Z.Numerator / std::max(Z.Denominator, 1);
  const TRect Image = Doc->ImageRect();
  if (!FPreviewFullSize.isEmpty() && FPreviewFullSize.width() > 0)
    Percent = Percent * Image.Width() / FPreviewFullSize.width();
  ZoomStatusPanel->setText(QLocale().toString(Percent, 'f', Percent < 10 ? 1 : 0) + QStringLiteral(" %"));
}

void TLxGraphicsEditor::ClearPointInfo()
{
  for (QLabel* Panel : {XStatusPanel, YStatusPanel, RStatusPanel, GStatusPanel, BStatusPanel})
    if (Panel)
      Panel->clear();
}

void TLxGraphicsEditor::RefreshPointInfo()
{
  TLxGraphicsView* V = View();
  if (!V || !V->isVisible())
    return;
  const QPoint P = V->mapFromGlobal(QCursor::pos());
  if (V->rect().contains(P))
    ShowPointInfo(P);
}

void TLxGraphicsEditor::SetPreviewFullSize(const QSize& Size)
{
  FPreviewFullSize = Size;
  ShowZoom();
  RefreshPointInfo();
}

void TLxGraphicsEditor::KeepFit()
{
  TLxGraphicsView* V = View();
  if (FFitMode == FitNone || !FPreviewFullSize.isEmpty() || !V || !V->Document())
    return;
  const TRect Image = V->Document()->ImageRect();
  const TLxZoomRatio Want = FFitMode == FitBest ? LxBestFit(V->width(), V->height(), Image.Width(), Image.Height())
                                                : LxFitZoom(V->width(), V->height(), Image.Width(), Image.Height());
  const TLxZoomRatio Now = V->Zoom();
  if (int64_t(Want.Numerator) * Now.Denominator != int64_t(Now.Numerator) * Want.Denominator)
    V->SetZoom(Want);
}
