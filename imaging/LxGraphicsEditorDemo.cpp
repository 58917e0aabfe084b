// The graphics editor in demonstrations: the script commands it runs (open a photograph, zoom,
// page through the folder, size the window), the points its buttons and image stand at, and
// what it writes into a script while one is recorded.
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsEditorPrivate.h"

#include "foundation/LxShell.h"
#include "demo/LxDemo.h"
#include "demo/LxDemonstration.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QToolBar>

#include <algorithm>

using LxGraphicsEditorDetail::Quoted;
using LxGraphicsEditorDetail::SettleLayout;

namespace {

// The screen of the main window, or the primary one.
QScreen* WindowScreen()
{
  ILxShell* Shell = LxShell();
  // When the shell exists its window is used without a null check; only a missing shell or a
  // window not yet on any screen falls back to the primary screen.
  return Shell && Shell->Window()->screen() ? Shell->Window()->screen() : QGuiApplication::primaryScreen();
}

// The chosen screen's available geometry, which Qt gives without the areas the window system
// reserves; with no screen at all, a fixed 1024×768 area at the origin.
QRect WorkArea()
{
  QScreen* Screen = WindowScreen();
  return Screen ? Screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Global screen point at the middle of the widget that shows Button on Toolbar, for example local
// (12, 11) on a 24×22 button; a null QPoint when the toolbar, the action or its widget is missing.
QPoint CentreOf(QToolBar* Toolbar, QAction* Button)
{
  QWidget* Widget = Toolbar && Button ? Toolbar->widgetForAction(Button) : nullptr;
  return Widget ? Widget->mapToGlobal(QPoint(Widget->width() / 2, Widget->height() / 2)) : QPoint();
}

} // namespace

// The editor's own playback comes first while it records, then the demonstration module's; null
// means nothing records, and the Record methods below then write nothing.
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

// Writes up to three script lines: a curved mouse move to the point named Name, a quoted Message
// line only when the recording asks for messages, then the command itself. Name "ZoomIn" gives
// "MouseCurvedMove ZoomIn", then "ZoomIn".
void TLxGraphicsEditor::RecordCommand(const QString& Name, const QString& Message)
{
  if (!RecordingPlayback())
    return;
  RecordEditorLine(QStringLiteral("MouseCurvedMove ") + Name);
  if (RecordsMessages())
    RecordEditorLine(QStringLiteral("Message ") + Quoted(Message));
  RecordEditorLine(Name);
}

// Grows the main window until the view is at least Width×Height; it never shrinks it. The view's
// shortfall is added to the window bounds, and the rectangle is then pulled into the work area on
// each axis.
void TLxGraphicsEditor::SetViewSize(int Width, int Height)
{
  TLxGraphicsView* V = View();
  ILxShell* Shell = LxShell();
  if (!V || !Shell)
    return;
  // Script numbers: nothing larger than a screen can hold.
  Width = std::clamp(Width, 0, 1 << 16);
  Height = std::clamp(Height, 0, 1 << 16);
  // Pending layout is applied first so that the view's width and height describe the current
  // window.
  SettleLayout();
  QRect R = Shell->GetBounds();
  // A view 600 wide asked for 800 grows the window by 200; asked for 500, the width stays as it
  // is.
  if (Width - V->width() > 0)
    R.setWidth(R.width() + Width - V->width());
  if (Height - V->height() > 0)
    R.setHeight(R.height() + Height - V->height());
  const QRect Work = WorkArea();
  // Per axis: inside the work area, centred when it would run past its end.
  auto Fit = [](int& Start, int& Size, int WorkStart, int WorkSize) {
    if (Start < WorkStart)
      Start = WorkStart;
    // Work area left 0, width 1000: start 700 and size 500 would end at 1200, so the start becomes
    // 250; size 1200 becomes start 0 and size 1000.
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
  // Settled again so that the view has its new size before the caller fits the zoom.
  SettleLayout();
}

void TLxGraphicsEditor::ExecuteDemoCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                                           TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params)
{
  // Command words match in any letter case; Handled starts true and is reset only when the word
  // falls through to the base editor.
  const QString Word = Command.toUpper();
  Handled = true;
  if (Word == QLatin1String("IMAGEOPEN")) {
    const QString Name = Params.AsString(0);
    // The name is tried first inside the demonstration folder; when no file is there it is used as
    // given.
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
    // Only the form name, width, height with both sizes numeric resizes the view, and only then is
    // the zoom fitted.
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
    // Both sizes must be numbers; FitZoom below runs either way.
    if (ILxShell* Shell = LxShell(); Shell && Params.IsNumber(0) && Params.IsNumber(1)) {
      const QRect Work = WorkArea();
      // A script cannot ask for a window larger than the work area.
      const int Width = std::min(Params.AsInteger(0), Work.width());
      const int Height = std::min(Params.AsInteger(1), Work.height());
      QRect R = Shell->GetBounds();
      QScreen* Screen = WindowScreen();
      // Horizontal centring uses the whole screen's width, vertical centring the work area's
      // height, and neither adds the work area's origin: a screen 1920 wide and a width of 1200
      // put the left edge at 360.
      const int ScreenWidth = Screen ? Screen->geometry().width() : Work.width();
      // Only grows: a window already wide enough keeps its left edge and width, and likewise for
      // height.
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
    // Reset so the base editor decides whether it knows the command.
    Handled = false;
    TLxEditor::ExecuteDemoCommand(Playback, Command, Handled, Action, Params);
  }
}

void TLxGraphicsEditor::GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                                     QPoint& Point)
{
  // Parameter 0 names the point in any case; OPEN and OPENBUTTON both mean the Open button.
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
  // Once a button name is recognised, the method returns even when the toolbar does not show that
  // button, leaving Handled and Point unchanged rather than asking the base editor.
  if (Button) {
    if (StandardToolbar && StandardToolbar->widgetForAction(Button)) {
      Point = CentreOf(StandardToolbar, Button);
      Handled = true;
    }
    return;
  }
  if (Name == QLatin1String("IMAGE")) {
    if (TLxGraphicsView* V = View()) {
      // Parameters 1 and 2 are image pixel coordinates, passed through the view's image-to-client
      // mapping and then to global screen coordinates.
      const QPoint Client = V->ImageToClient(QPoint(Params.AsInteger(1), Params.AsInteger(2)));
      Point = V->mapToGlobal(Client);
      Handled = true;
    }
    return;
  }
  TLxEditor::GetDemoPoint(Playback, Params, Handled, Point);
}
