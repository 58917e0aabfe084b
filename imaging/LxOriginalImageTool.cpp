/*
 * The tool and its per-view control share the work of a temporary before/after view. The tool
 * turns button presses into ShowOriginal and ShowCorrected, which remember the interrupted tool
 * and make this tool the active one. Activation runs the control's Activate: it reads the tool's
 * split choice, borrows the original bitmap from the document and sets its own and the document
 * view's flags. The control's PaintBody draws that bitmap through an image pyramid, and Deactivate
 * restores the document view and hands the bitmap back with ReleaseOriginal. Keys and mouse moves
 * reach the control; button presses reach the tool.
 */
#include "imaging/LxOriginalImageTool.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "demo/LxDemonstration.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"

#include <QAction>
#include <QGuiApplication>
#include <QRegion>
#include <QToolBar>
#include <QToolButton>

#include <climits>

// Set by the constructor; the destructor clears it only while it still points to that tool.
TLxOriginalImageTool* OriginalImageTool = nullptr;

namespace {

// Far enough for any view: the half-planes of the split.
constexpr int Far = 1 << 24;

// Wraps the text in double quotes for the Message lines of a recorded demo script.
QString Quoted(const QString& Text)
{
  return QLatin1Char('"') + Text + QLatin1Char('"');
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLxOriginalImageTool
// ---------------------------------------------------------------------------------------------

TLxOriginalImageTool::TLxOriginalImageTool(QObject* Owner)
  : TLxGraphicsTool(Owner)
{
  setObjectName(QStringLiteral("OriginalImageTool"));
  OriginalImageTool = this;
  SetControlClass<TLxOriginalImageToolControl>();
  FPluginAvailable = true;  // it only shows the image
  ILxShell* Shell = LxShell();
  // Without a shell or a standard toolbar no button is made; OriginalImageToolButton stays null,
  // and Localize, UpdateControls and RegisterDemoItems then return at once.
  if (Shell && DocumentEditor && DocumentEditor->StandardToolbar) {
    const QString Hint = GetLocalString(TextShowOriginalHint, QStringLiteral("Show the original image"));
    OriginalImageToolButton = Shell->AddToolButton(DocumentEditor->StandardToolbar, nullptr, nullptr, Hint, -1,
                                                   nullptr, this);
    OriginalImageToolButton->setObjectName(QStringLiteral("OriginalImageToolButton"));
    OriginalImageToolButton->setCheckable(true);
    OriginalImageToolButton->setText(GetLocalString(TextOriginal, QStringLiteral("Original")));
    // The signals come from the toolbar's widget for the action, because the action itself has no
    // pressed or released signal.
    if (QToolButton* Widget = ButtonWidget()) {
      Widget->setToolButtonStyle(Qt::ToolButtonTextOnly);
      Widget->setSizePolicy(QSizePolicy::Expanding, Widget->sizePolicy().verticalPolicy());
      // A press-and-hold switch: the original while the button is drawn held down.
      connect(Widget, &QToolButton::pressed, this, [this] { ButtonDown(); });
      // On release ButtonUp calls ShowCorrected, which returns the interrupted tool.
      connect(Widget, &QToolButton::released, this, [this] { ButtonUp(); });
    }
  }
}

TLxOriginalImageTool::~TLxOriginalImageTool()
{
  // A tool made later may have replaced the global pointer; that newer registration is kept.
  if (OriginalImageTool == this)
    OriginalImageTool = nullptr;
}

QToolButton* TLxOriginalImageTool::ButtonWidget() const
{
  QToolBar* Toolbar = DocumentEditor ? DocumentEditor->StandardToolbar : nullptr;
  // Null when there is no editor, no toolbar or no action, or when the widget is not a
  // QToolButton.
  return Toolbar && OriginalImageToolButton
             ? qobject_cast<QToolButton*>(Toolbar->widgetForAction(OriginalImageToolButton))
             : nullptr;
}

bool TLxOriginalImageTool::IsActive() const
{
  return GraphicsEditor && GraphicsEditor->ActiveTool() == this;
}

void TLxOriginalImageTool::ShowOriginal(bool Split)
{
  // Returning while already active keeps a repeated press from overwriting FPreviousTool with this
  // tool itself.
  if (IsActive() || !GraphicsEditor)
    return;
  // Stored before SetActiveTool, because the control's Activate reads Split() during that call.
  FSplit = Split;
  FPreviousTool = GraphicsEditor->ActiveTool();
  GraphicsEditor->SetActiveTool(this);
}

void TLxOriginalImageTool::ShowCorrected()
{
  if (!IsActive())
    return;
  TLxGraphicsTool* Previous = FPreviousTool;
  bool Known = false;
  // The remembered tool may have been destroyed while the original was shown; only a tool still in
  // the tool list is restored, otherwise no tool is made active.
  LxForEachTool([&](TLxGraphicsTool* Tool) { Known = Known || Tool == Previous; });
  // Cleared before SetActiveTool, so a nested call during the switch finds no stale tool.
  FPreviousTool = nullptr;
  GraphicsEditor->SetActiveTool(Known ? Previous : nullptr);
  FSplit = false;
}

void TLxOriginalImageTool::ButtonDown()
{
  // Without a document there is nothing to compare, so the press does nothing.
  if (!GraphicsEditor || !GraphicsEditor->Document())
    return;
  // The pressed signal carries no modifiers, so Shift is read from the keyboard at the moment of
  // the press.
  ShowOriginal((QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0);
}

void TLxOriginalImageTool::ButtonUp()
{
  ShowCorrected();
}

void TLxOriginalImageTool::Localize()
{
  if (!OriginalImageToolButton)
    return;
  OriginalImageToolButton->setText(GetLocalString(TextOriginal, QStringLiteral("Original")));
  OriginalImageToolButton->setToolTip(GetLocalString(TextShowOriginalHint, QStringLiteral("Show the original image")));
}

void TLxOriginalImageTool::UpdateControls()
{
  if (!OriginalImageToolButton)
    return;
  OriginalImageToolButton->setEnabled(GraphicsEditor && GraphicsEditor->Document());
  // The button shows as checked exactly while this tool is the active one.
  OriginalImageToolButton->setChecked(IsActive());
}

void TLxOriginalImageTool::Activate()
{
  TLxGraphicsTool::Activate();
  // Adds script lines only while a demo is being recorded: a move to the button, whose name
  // GetDemoPoint resolves, then press, message, release and message.
  if (!FPlayback || !FPlayback->IsRecording())
    return;
  FPlayback->InsertLine(QStringLiteral("MouseCurvedMove OriginalImage"));
  FPlayback->InsertLine(QStringLiteral("MouseDown"));
  FPlayback->InsertLine(QStringLiteral("Message ") + Quoted(QStringLiteral("Original Image")));
  FPlayback->InsertLine(QStringLiteral("MouseUp"));
  FPlayback->InsertLine(QStringLiteral("Message ") + Quoted(QStringLiteral("Corrected Image")));
}

// Takes no demo command; Handled is left as the caller set it.
void TLxOriginalImageTool::ExecuteDemoCommand(TLxDemoPlayback*, const QString&, bool&, TLxDemoScriptUserAction*,
                                              const TLxDemoScriptParams&)
{
}

void TLxOriginalImageTool::GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                                        QPoint& Point)
{
  const QString Name = Params.AsString(0).toUpper();
  // Matched case-insensitively through toUpper; both names point at the centre of the button in
  // screen coordinates.
  if (Name == QLatin1String("ORIGINALIMAGEBUTTON") || Name == QLatin1String("ORIGINALIMAGE")) {
    if (QToolButton* Widget = ButtonWidget()) {
      Point = Widget->mapToGlobal(QPoint(Widget->width() / 2, Widget->height() / 2));
      Handled = true;
    }
    // Both names stop here even without a widget, so the base class never sees them.
    return;
  }
  TLxGraphicsTool::GetDemoPoint(Playback, Params, Handled, Point);
}

void TLxOriginalImageTool::RegisterDemoItems()
{
  // Nothing is registered when no button was made.
  if (DemonstrationModule && OriginalImageToolButton)
    DemonstrationModule->RegisterComponent(QStringLiteral("OriginalImageButton"), OriginalImageToolButton);
}

// ---------------------------------------------------------------------------------------------
// TLxOriginalImageToolControl
// ---------------------------------------------------------------------------------------------

TLxOriginalImageToolControl::TLxOriginalImageToolControl(TLxGraphicsTool* Tool, TLxGraphicsView* View)
  : TLxGraphicsToolControl(Tool, View)
{
  InitFlags();
}

void TLxOriginalImageToolControl::InitFlags()
{
  FFlags = LxViewBody | LxViewNoExtent;
}

void TLxOriginalImageToolControl::Initialize()
{
  TLxGraphicsDocument* Document = FView ? FView->Document() : nullptr;
  // The original's pixels are made only while it is shown.
  FOriginal = nullptr;
  FBounds = Document ? Document->OriginalRect() : TRect();
  // Resets the key to its member default each time the control is initialised.
  FKey = 79;
}

void TLxOriginalImageToolControl::Activate()
{
  auto* Tool = dynamic_cast<TLxOriginalImageTool*>(FTool);
  const bool Split = Tool && Tool->Split();
  TLxGraphicsDocument* Document = FView ? FView->Document() : nullptr;
  // The original follows every geometric change of the document; it is made from the stored
  // original now and given back when the comparison ends.
  FOriginal = Document ? Document->OriginalBitmap() : nullptr;
  FBounds = Document ? Document->OriginalRect() : TRect();
  // Caches from an earlier comparison are dropped, so they are rebuilt from the new original.
  FPyramid.Clear();
  FDisplayCopy.Clear();
  // In plain mode the document view is switched to these flags, and Deactivate restores them with
  // InitFlags; in split mode the document view keeps painting beside the original.
  if (FView && FView->DocumentView() && !Split) {
    FView->DocumentView()->FFlags = LxViewBody | LxViewNoExtent;
  }
  if (Split) {
    // Over the corrected image, with the divider as overlay; the extent stays the image's.
    FFlags = LxViewBody | LxViewOverlay | LxViewNoExtent;
    const QPoint Mouse = FView ? FView->mapFromGlobal(QCursor::pos()) : QPoint();
    // The divider starts at the mouse's x in view coordinates, so the split opens where the
    // pointer is.
    FDivider = Mouse.x();
  } else {
    FFlags = LxViewBody;
  }
  // The view is made visible and repainted before the base Activate runs.
  TLxViewObject::SetVisible(true);
  if (FView)
    FView->Update();
  TLxGraphicsToolControl::Activate();
}

void TLxOriginalImageToolControl::Deactivate()
{
  FFlags = LxViewBody | LxViewNoExtent;
  // Hides every control of the tool, in every view, and not only this one.
  if (FTool)
    for (int i = 0; i < FTool->ControlCount(); ++i)
      if (TLxGraphicsToolControl* C = FTool->Controls(i))
        C->TLxViewObject::SetVisible(false);
  if (FView && FView->DocumentView()) {
    FView->DocumentView()->InitFlags();
    FView->DocumentView()->SetVisible(true);
  }
  FPyramid.Clear();
  FDisplayCopy.Clear();
  // The pointer is dropped before ReleaseOriginal, so no reference to the handed-back bitmap
  // remains.
  FOriginal = nullptr;
  if (TLxGraphicsDocument* Document = FView ? FView->Document() : nullptr)
    Document->ReleaseOriginal();
  if (FView)
    FView->Update();
  TLxGraphicsToolControl::Deactivate();
}

void TLxOriginalImageToolControl::PaintBody(TLxViewCanvas& Canvas)
{
  // Nothing is painted without an original or when the pyramid cannot take its pixels.
  if (!FOriginal || !FOriginal->GetPixels() || !FPyramid.SetSource(*FOriginal->GetPixels()))
    return;
  // The original is shown in the same colours as the corrected image beside it.
  TLxGraphicsDocument* Document = FView ? FView->Document() : nullptr;
  const QByteArray Profile = Document ? Document->FPicture.FColorProfile : QByteArray();
  if (!HasOverlay()) {
    TRect R;
    // The area actually covered by the image is cut from the clip, so painting that follows does
    // not cover the original.
    if (Canvas.DrawImage(FPyramid, R, Profile, &FDisplayCopy))
      Canvas.ExcludeClipRect(R);
    return;
  }
  // The before/after split: the original only left of the divider; the corrected image,
  // painted after this body, fills the rest.
  const QRegion All = Canvas.ClipRegion();
  // The half-plane ends at FDivider - 1 because a QRect's bottom-right corner is inclusive; with
  // FDivider 300, columns 299 and to the left stay in Left.
  const QRegion Left = All & QRegion(QRect(QPoint(-Far, -Far), QPoint(FDivider - 1, Far)));
  Canvas.SelectClipRegion(Left);
  TRect R;
  const bool Drawn = Canvas.DrawImage(FPyramid, R, Profile, &FDisplayCopy);
  // After drawing, the clip keeps everything except the part of Left that the image covered, so
  // the corrected image fills the right side and any empty margin. Without a drawing the full clip
  // returns.
  Canvas.SelectClipRegion(Drawn ? All - (Left & LxQRect(R)) : All);
}

void TLxOriginalImageToolControl::PaintOverlay(TLxViewCanvas& Canvas)
{
  if (!FView)
    return;
  // The divider: one line across the image, in the colour of a selection.
  const TRect Body = GetBodyRect(FView->MapMode());
  // The one-pixel line is drawn only when the divider lies within the body's horizontal span.
  if (FDivider >= Body.Left && FDivider < Body.Right)
    Canvas.FillRect(TRect(FDivider, Body.Top, FDivider + 1, Body.Bottom), FView->palette().color(QPalette::Highlight));
}

bool TLxOriginalImageToolControl::KeyDown(int Key, Qt::KeyboardModifiers Shift)
{
  auto* Tool = dynamic_cast<TLxOriginalImageTool*>(FTool);
  // Ignored while already active, which skips key auto-repeat; a matching press is consumed.
  if (!Tool || FActive || Key != FKey)
    return false;
  Tool->ShowOriginal((Shift & Qt::ShiftModifier) != 0);
  return true;
}

bool TLxOriginalImageToolControl::KeyUp(int Key, Qt::KeyboardModifiers)
{
  auto* Tool = dynamic_cast<TLxOriginalImageTool*>(FTool);
  // Only a control that is active ends the comparison, so a stray release does nothing.
  if (!Tool || !FActive || Key != FKey)
    return false;
  Tool->ShowCorrected();
  return true;
}

bool TLxOriginalImageToolControl::MouseMove(Qt::KeyboardModifiers, const QPoint& Point)
{
  // Mouse moves matter only in split mode; while it is shown they are all consumed.
  if (!FActive || !HasOverlay() || !FView)
    return false;
  // The divider follows the mouse.
  if (Point.x() != FDivider) {
    FDivider = Point.x();
    FView->update();
  }
  return true;
}
