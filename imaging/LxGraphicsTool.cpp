/*
 * Lets graphics tools edit a document's image and undo the edits, and lays out the tool panel that
 * hosts their buttons and option frames. A tool attaches to a view's document, reads from the
 * working copy (FSourcePixels) and writes into the image (FTargetPixels); Commit records the
 * changed rectangle as an undo state, then copies it into the working copy, and Finish or Cancel
 * end the edit and detach. Each undo state keeps "before" and "after" blocks in the history store,
 * sharing a block with the previous step when the bytes match, and tells every tool of each new
 * step, undo and redo. TLxWrapToolbar places action buttons in rows that wrap to the width;
 * TLxToolFrame follows its height, and TLxToolPanelModule puts it above stacked option frames in a
 * dock panel whose side, width and visibility are saved as a fixed 47-byte string.
 */
#include "imaging/LxGraphicsTool.h"

#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxImageList.h"
#include "foundation/LxShell.h"
#include "demo/LxDemo.h"
#include "demo/LxDemonstration.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"

#include <QAction>
#include <QActionEvent>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

// Set by the TLxToolPanelModule constructor; its destructor clears it only while it still points
// to that module.
TLxToolPanelModule* ToolPanelModule = nullptr;

// Calls Function for each component of Application that is a TLxGraphicsTool, tools other than the
// caller included.
void LxForEachTool(const std::function<void(TLxGraphicsTool* Tool)>& Function)
{
  if (!Application)
    return;
  // The count is read afresh: a tool may create or free components while it is told.
  for (int I = 0; I < Application->ComponentCount(); ++I)
    if (auto* Tool = qobject_cast<TLxGraphicsTool*>(Application->Components(I)))
      Function(Tool);
}

// ---------------------------------------------------------------------------------------------
// TLxGraphicsToolControl
// ---------------------------------------------------------------------------------------------

TLxGraphicsToolControl::TLxGraphicsToolControl(TLxGraphicsTool* Tool, TLxGraphicsView* View)
  : FView(View), FTool(Tool)
{
  // The flags are set before the control joins its tool and its view.
  InitFlags();
  // Being in the tool's list lets the tool's destructor unhook this control and delete it;
  // AddControl ignores a second add.
  if (FTool)
    FTool->AddControl(this);
  // The tool's destructor deletes the control only when it can extract it from this list.
  if (FView)
    FView->Objects().Add(this);
}

TLxGraphicsToolControl::~TLxGraphicsToolControl()
{
  // FTool is null when the tool was destroyed first, so no dead tool is called.
  if (FTool)
    FTool->RemoveControl(this);
}

void TLxGraphicsToolControl::InitFlags()
{
  FFlags = LxViewOverlay | LxViewNoExtent;
}

void TLxGraphicsToolControl::SetVisible(bool Value)
{
  // Returning on no change keeps an unchanged control from being repainted.
  if (Value == IsVisible())
    return;
  // Hidden, the old area must go; shown, the new one must come.
  if (!Value)
    Invalidate();
  TLxViewObject::SetVisible(Value);
  if (Value)
    Invalidate();
}

// The area is taken in device coordinates under the view's current map mode; without a view
// nothing is repainted.
void TLxGraphicsToolControl::Invalidate()
{
  if (FView)
    FView->InvalidateRect(GetDeviceRect(FView->MapMode()));
}

QPoint TLxGraphicsToolControl::ClientToImage(const QPoint& Point) const
{
  // Without a view the point comes back unchanged.
  return FView ? FView->MapMode().DeviceToLogical(Point) : Point;
}

void TLxGraphicsToolControl::Activate()
{
  FActive = true;
  // A control activated while the mouse is already over the view gets MouseEnter here, since no
  // enter event will come.
  if (FView && FView->MouseInside())
    MouseEnter();
  Invalidate();
  // The cursor is updated at once, so the new tool's cursor shows without moving the mouse.
  if (FView)
    FView->UpdateCursor();
}

void TLxGraphicsToolControl::Deactivate()
{
  // Only a repaint follows: no MouseLeave and no cursor update.
  FActive = false;
  Invalidate();
}

// The default handlers return false: the event was not handled by this control.
bool TLxGraphicsToolControl::GetCursor(Qt::KeyboardModifiers, const QPoint&, QCursor&) { return false; }
bool TLxGraphicsToolControl::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, const QPoint&) { return false; }
bool TLxGraphicsToolControl::MouseMove(Qt::KeyboardModifiers, const QPoint&) { return false; }
bool TLxGraphicsToolControl::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, const QPoint&) { return false; }
bool TLxGraphicsToolControl::MouseWheel(Qt::KeyboardModifiers, int, const QPoint&) { return false; }
bool TLxGraphicsToolControl::KeyDown(int, Qt::KeyboardModifiers) { return false; }
bool TLxGraphicsToolControl::KeyUp(int, Qt::KeyboardModifiers) { return false; }

// ---------------------------------------------------------------------------------------------
// TLxGraphicsTool
// ---------------------------------------------------------------------------------------------

TLxGraphicsTool::TLxGraphicsTool(QObject* Owner)
  : TLxModuleWithControls(Owner)
{
}

TLxGraphicsTool::~TLxGraphicsTool()
{
  // The controls would call back into a tool that no longer exists: they go first.
  const std::vector<TLxGraphicsToolControl*> Controls = FControls;
  FControls.clear();
  for (TLxGraphicsToolControl* Control : Controls) {
    Control->FTool = nullptr;
    // Only a control its view gives up is deleted here; one without a view stays alive with FTool
    // null.
    if (Control->FView && Control->FView->Objects().Extract(Control))
      delete Control;
  }
  // The editor and the document must not keep a pointer to this tool once it is gone.
  if (GraphicsEditor && GraphicsEditor->FActiveTool == this)
    GraphicsEditor->FActiveTool = nullptr;
  if (FDocument && FDocument->FEditingTool == this)
    FDocument->FEditingTool = nullptr;
}

void TLxGraphicsTool::AfterConstruction()
{
  // FConstructed makes this run once, however often Register is called.
  if (FConstructed)
    return;
  FConstructed = true;
  RegisterDemoItems();
}

void TLxGraphicsTool::Register()
{
  // Demo items are registered before the module itself is.
  AfterConstruction();
  TLxModuleWithControls::Register();
}

void TLxGraphicsTool::ExecuteDemoCommand(TLxDemoPlayback*, const QString& Command, bool& Handled,
                                         TLxDemoScriptUserAction*, const TLxDemoScriptParams&)
{
  // FDemoName upper-cased must equal Command exactly: with FDemoName "Brush" the command "BRUSH"
  // selects the tool. An empty name never matches.
  if (!FDemoName.isEmpty() && Command == FDemoName.toUpper()) {
    Select(this);
    Handled = true;
  }
}

void TLxGraphicsTool::GetDemoPoint(TLxDemoPlayback*, const TLxDemoScriptParams&, bool&, QPoint&) {}

void TLxGraphicsTool::AttachPlayback(TLxDemoPlayback* Playback)
{
  FPlayback = Playback;
}

void TLxGraphicsTool::DetachPlayback()
{
  FPlayback = nullptr;
}

void TLxGraphicsTool::AddControl(TLxGraphicsToolControl* Control)
{
  // Null pointers and controls already listed are ignored.
  if (Control && std::find(FControls.begin(), FControls.end(), Control) == FControls.end())
    FControls.push_back(Control);
}

void TLxGraphicsTool::RemoveControl(TLxGraphicsToolControl* Control)
{
  auto It = std::find(FControls.begin(), FControls.end(), Control);
  // A control not in the list is ignored.
  if (It != FControls.end())
    FControls.erase(It);
}

void TLxGraphicsTool::CreateControl(TLxGraphicsView* View)
{
  // FControlClass is called with this tool and View; a TLxGraphicsToolControl it builds adds
  // itself to both in its constructor.
  if (FControlClass && View)
    FControlClass(this, View);
}

TLxGraphicsToolControl* TLxGraphicsTool::Controls(int Index) const
{
  // An index out of range gives null rather than failing.
  if (Index < 0 || Index >= ControlCount())
    return nullptr;
  return FControls[static_cast<size_t>(Index)];
}

void TLxGraphicsTool::AddChangedRect(const TRect& Rect, bool Replace)
{
  // Without an attached document the rectangle is dropped.
  if (FDocument)
    FDocument->AddChangedRect(Rect, Replace);
}

void TLxGraphicsTool::Commit()
{
  if (!FDocument || FDocument->FChangedRect.IsEmpty())
    return;
  // Steps: clip the document's changed rectangle to the image, record the undo state while the
  // working copy still holds the pixels from before the edit, then bring the working copy up to
  // the image so the next step starts from it.
  TLxGraphicsDocument* Document = FDocument;
  TRect Rect;
  // Only pixels of the image can change.
  if (!IntersectRect(Rect, Document->FChangedRect, Document->ImageRect()))
    return;
  // The state's constructor stores the "before" block from the working copy, so it must be made
  // before the working copy is updated.
  auto State = std::make_unique<TLxGraphicsCommandState>(this, Rect, Document);
  // Without memory for the two copies the edit stays, but cannot be undone.
  if (State->Valid())
    Document->History()->Add(std::move(State));
  TLxPixels* Image = Document->ImagePixels();
  TLxPixelBuffer* Working = Document->FWorkingCopy.get();
  if (!Image)
    return;
  // With equal bounds only the changed rectangle is copied, at the same place, from the image into
  // the working copy; other sizes or a working copy without pixels rebuild it whole.
  if (Image->GetBounds() == Working->GetBounds() && Working->FBits)
    Working->CopyRect(Rect.Left, Rect.Top, Rect, *Image);
  else
    Document->ResetWorkingCopy();
}

void TLxGraphicsTool::Attach(TLxGraphicsView* View, bool WithWorkingCopy)
{
  TLxGraphicsDocument* Document = View ? View->Document() : nullptr;
  if (!Document)
    return;
  // The pixel pointers are read after BeginEditing, which is passed WithWorkingCopy, so they see
  // the working copy it leaves.
  Document->BeginEditing(this, WithWorkingCopy);
  FView = View;
  FDocument = Document;
  FSourcePixels = Document->FWorkingCopy.get();
  FTargetPixels = Document->ImagePixels();
}

void TLxGraphicsTool::Finish()
{
  if (FDocument) {
    // Commit first records the step, then the edit is ended only when this tool still holds the
    // document's editing. Detach runs even without a document.
    TLxGraphicsDocument* Document = FDocument;
    Commit();
    if (Document->FEditing && Document->FEditingTool == this)
      Document->EndEditing(false);
  }
  Detach();
}

void TLxGraphicsTool::Cancel()
{
  TLxGraphicsDocument* Document = FDocument;
  // Returns without detaching when this tool is not the one editing, so its attachment then stays.
  if (!Document || !Document->FEditing || Document->FEditingTool != this)
    return;
  // No undo state is made here: the image goes back to the working copy as a whole.
  TRect Changed = Document->FChangedRect;
  // A tool that keeps its own source has put the image back itself.
  if (TLxPixels* Image = Document->ImagePixels(); Image && Document->FWorkingCopy->FBits)
    Image->CopyFrom(*Document->FWorkingCopy);
  // With no changed rectangle recorded the whole image is repainted.
  if (Changed.IsEmpty())
    Changed = Document->ImageRect();
  Document->InvalidateImageRect(Changed);
  // StopEditing, not the EndEditing used by Finish.
  Document->StopEditing();
  Detach();
}

void TLxGraphicsTool::Detach()
{
  // Only the tool's pointers are cleared; the document's editing state is left as it is.
  FView = nullptr;
  FDocument = nullptr;
  FSourcePixels = nullptr;
  FTargetPixels = nullptr;
}

void TLxGraphicsTool::DocumentOpened(TLxGraphicsDocument*)
{
  // In plug-in mode availability follows FPluginAvailable; otherwise it is left unchanged.
  if (GraphicsEditor && GraphicsEditor->PluginMode())
    SetAvailable(FPluginAvailable);
}

void TLxGraphicsTool::SetAvailable(bool Value)
{
  // Only stored: nothing is repainted or told here.
  FAvailable = Value;
}

void TLxGraphicsTool::Select(QObject*)
{
  if (GraphicsEditor)
    GraphicsEditor->SetActiveTool(this);
  // The playback attached to the tool records, else the demonstration module's.
  TLxDemoPlayback* Playback = FPlayback && FPlayback->IsRecording() ? FPlayback.data() : nullptr;
  if (!Playback && DemonstrationModule && DemonstrationModule->IsRecording())
    Playback = DemonstrationModule->Playback();
  if (Playback) {
    // With FDemoName "Brush" the script gets the lines MouseCurvedMove Brush, Message "Brush" and
    // Brush.
    Playback->InsertLine(QStringLiteral("MouseCurvedMove ") + FDemoName);
    Playback->InsertLine(QStringLiteral("Message \"") + FDemoName + QLatin1Char('"'));
    Playback->InsertLine(FDemoName);
  }
}

void TLxGraphicsTool::Activate()
{
  // A copy is walked, so controls added or removed by the calls cannot upset the loop.
  const std::vector<TLxGraphicsToolControl*> Controls = FControls;
  for (TLxGraphicsToolControl* Control : Controls)
    Control->Activate();
  // FActive turns true only after every control has been activated.
  FActive = true;
}

void TLxGraphicsTool::Deactivate()
{
  const std::vector<TLxGraphicsToolControl*> Controls = FControls;
  for (TLxGraphicsToolControl* Control : Controls)
    Control->Deactivate();
  FActive = false;
}

// ---------------------------------------------------------------------------------------------
// Undo states
// ---------------------------------------------------------------------------------------------

TLxCustomGraphicsCommandState::TLxCustomGraphicsCommandState(TLxGraphicsTool* Tool, const TRect& Rect,
                                                             TLxGraphicsDocument* Document)
  : FTool(Tool), FDocument(Document), FRect(Rect)
{
  // Every tool hears of a new step with the tool that made it and its rectangle, as it does on
  // undo and redo.
  NotifyTools();
}

void TLxCustomGraphicsCommandState::NotifyTools()
{
  LxForEachTool([this](TLxGraphicsTool* Tool) { Tool->StateChanged(FDocument, FTool, FRect); });
}

void TLxCustomGraphicsCommandState::Undo()
{
  NotifyTools();
}

void TLxCustomGraphicsCommandState::Redo()
{
  NotifyTools();
}

TLxGraphicsCommandState::TLxGraphicsCommandState(TLxGraphicsTool* Tool, const TRect& Rect,
                                                 TLxGraphicsDocument* Document)
  : TLxCustomGraphicsCommandState(Tool, Rect, Document)
{
  // Without a working copy, an image, a rectangle or a history the state stays invalid, and Commit
  // does not add it.
  const TLxPixelBuffer* Working = Document ? Document->FWorkingCopy.get() : nullptr;
  const TLxPixels* Image = Document ? Document->ImagePixels() : nullptr;
  if (!Working || !Image || Rect.IsEmpty() || !Document->History())
    return;
  // Blocks are held in the history's store and named by ids; Store gives 0 when it cannot keep
  // one.
  FStore = &Document->History()->Store();
  FBeforeFormat = Working->FPixelFormat;
  FAfterFormat = Image->FPixelFormat;
  // Unless something changed the working copy since, the previous step's "after" is this
  // step's "before": one block serves both.
  auto* Previous = dynamic_cast<TLxGraphicsCommandState*>(Document->History()->NextUndo());
  TRect Inside;
  // Sharing needs a valid previous step in the same store, with the same rectangle and an "after"
  // format equal to this "before" format, and the rectangle lying wholly inside the working copy.
  const bool Shape = Previous && Previous->FValid && Previous->FStore == FStore && Previous->FRect == Rect &&
                     Previous->FAfterFormat == FBeforeFormat && Working->FBits &&
                     IntersectRect(Inside, Rect, Working->GetBounds()) && Inside == Rect;
  // Same compares the block row by row with the working copy: a 40 x 30 rectangle at 3 bytes per
  // pixel checks 30 rows of 120 bytes, stepping by the working copy's stride.
  if (Shape && Previous->FAfter &&
      FStore->Same(Previous->FAfter, Working->PixelPtr(Rect.Left, Rect.Top), Working->FStride, Rect.Height(),
                   size_t(Rect.Width()) * size_t(Working->FBytesPerPixel)))
    FBefore = FStore->Share(Previous->FAfter);
  else
    FBefore = Store(*Working);
  // When the block cannot be stored, FValid stays false.
  if (!FBefore)
    return;
  // The working copy holds the previous step's result: its "after" is this "before".
  if (Shape && !Previous->FAfter)
    Previous->FAfter = FStore->Share(FBefore);
  FValid = true;
  // The document counts as changed once a valid step exists.
  Document->FUnchanged = false;
}

TLxGraphicsCommandState::~TLxGraphicsCommandState()
{
  if (FStore) {
    FStore->Remove(FBefore);
    FStore->Remove(FAfter);
  }
}

// Returns the block's id, or 0 when the rectangle cannot be stored.
TLxHistoryStore::TId TLxGraphicsCommandState::Store(const TLxPixels& Source)
{
  TRect Inside;
  // A rectangle wholly inside the source is stored straight from its rows.
  if (Source.FBits && Source.FBytesPerPixel > 0 && IntersectRect(Inside, FRect, Source.GetBounds()) &&
      Inside == FRect)
    return FStore->Put(Source.PixelPtr(FRect.Left, FRect.Top), Source.FStride, FRect.Height(),
                       size_t(FRect.Width()) * size_t(Source.FBytesPerPixel));
  // Partly outside: a copy of the rectangle first.
  TLxPixelBuffer Copy;
  if (!Copy.SetFormat(Source.FPixelFormat, FRect) || !Copy.FBits)
    return 0;
  Copy.CopyFrom(Source);
  return FStore->Put(Copy.FBits, Copy.FStride, FRect.Height(), size_t(FRect.Width()) * size_t(Copy.FBytesPerPixel));
}

void TLxGraphicsCommandState::Restore(TLxHistoryStore::TId Id)
{
  // An invalid state, a missing document or an id of 0 (a block that was never stored) restores
  // nothing.
  if (!FValid || !FDocument || !Id)
    return;
  TLxPixels* Image = FDocument->ImagePixels();
  if (!Image)
    return;
  // Any id other than FBefore is given the "after" format.
  const uint32_t Format = Id == FBefore ? FBeforeFormat : FAfterFormat;
  TRect Inside;
  // The block is written straight into the image only when the formats match and the rectangle
  // lies wholly inside; otherwise it goes through a temporary buffer and CopyFrom.
  if (Image->FBits && Image->FPixelFormat == Format && IntersectRect(Inside, FRect, Image->GetBounds()) &&
      Inside == FRect) {
    FStore->Get(Id, Image->PixelPtr(FRect.Left, FRect.Top), Image->FStride, FRect.Height(),
                size_t(FRect.Width()) * size_t(Image->FBytesPerPixel));
  } else {
    TLxPixelBuffer Copy;
    if (!Copy.SetFormat(Format, FRect) || !Copy.FBits ||
        !FStore->Get(Id, Copy.FBits, Copy.FStride, FRect.Height(), size_t(FRect.Width()) * size_t(Copy.FBytesPerPixel)))
      return;
    Image->CopyFrom(Copy);
  }
  FDocument->InvalidateImageRect(FRect);
  // The working copy follows the restored image, so the next edit's "before" block is taken from
  // it.
  TLxPixelBuffer* Working = FDocument->FWorkingCopy.get();
  if (Working->GetBounds() == Image->GetBounds() && Working->FBits)
    Working->CopyFrom(*Image);
  else
    FDocument->ResetWorkingCopy();
}

void TLxGraphicsCommandState::StoreAfter()
{
  // The "after" block is stored only at the first undo, unless the next step's constructor already
  // shared one.
  if (FAfter || !FValid || !FDocument)
    return;
  const TLxPixels* Image = FDocument->ImagePixels();
  const TLxPixelBuffer* Working = FDocument->FWorkingCopy.get();
  // A tool's pending preview is in the image, never in the working copy.
  if (Working && Working->FBits && Image && Working->GetBounds() == Image->GetBounds() &&
      Working->FPixelFormat == FAfterFormat)
    FAfter = Store(*Working);
  else if (Image && Image->FPixelFormat == FAfterFormat)
    FAfter = Store(*Image);
}

void TLxGraphicsCommandState::Undo()
{
  // Without memory for the result the step is still undone; its redo then changes nothing.
  StoreAfter();
  // StoreAfter must run first: Restore overwrites the image with the "before" block.
  Restore(FBefore);
  TLxCustomGraphicsCommandState::Undo();
}

void TLxGraphicsCommandState::Redo()
{
  // With FAfter 0, Restore returns at once and the image is left unchanged.
  Restore(FAfter);
  if (FDocument)
    FDocument->FUnchanged = false;
  TLxCustomGraphicsCommandState::Redo();
}

// ---------------------------------------------------------------------------------------------
// TLxWrapToolbar
// ---------------------------------------------------------------------------------------------

namespace {

// Pixels between items in a row and between rows.
constexpr int ToolbarSpacing = 1;
// Width of a separator's frame, and the least width a separator is laid out with.
constexpr int SeparatorWidth = 6;

} // namespace

TLxWrapToolbar::TLxWrapToolbar(QWidget* Parent)
  : QWidget(Parent)
{
  // Fixed vertical policy: the height comes from the layout, not from stretching.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QToolButton* TLxWrapToolbar::WidgetForAction(QAction* Action) const
{
  // Null for separators (their widget is a QFrame) and for actions not in the toolbar.
  for (const TItem& Item : FItems)
    if (Item.Action == Action)
      return qobject_cast<QToolButton*>(Item.Widget);
  return nullptr;
}

void TLxWrapToolbar::SetWrapping(bool Value)
{
  if (FWrapping == Value)
    return;
  // With wrapping on, DoLayout starts a new row when an item would pass the width; with it off,
  // one row may run past it.
  FWrapping = Value;
  updateGeometry();
  DoLayout(width(), false);
}

void TLxWrapToolbar::SetIconSize(const QSize& Size)
{
  FIconSize = Size;
  // Existing buttons change now; buttons added later take FIconSize in actionEvent, and separators
  // take its height.
  for (const TItem& Item : FItems)
    if (auto* Button = qobject_cast<QToolButton*>(Item.Widget))
      Button->setIconSize(Size);
  updateGeometry();
}

void TLxWrapToolbar::actionEvent(QActionEvent* Event)
{
  QAction* Action = Event->action();
  switch (Event->type()) {
  case QEvent::ActionAdded: {
    QWidget* Widget;
    if (Action->isSeparator()) {
      auto* Line = new QFrame(this);
      Line->setFrameShape(QFrame::VLine);
      Line->setFrameShadow(QFrame::Sunken);
      Line->setFixedWidth(SeparatorWidth);
      Widget = Line;
    } else {
      auto* Button = new QToolButton(this);
      Button->setAutoRaise(true);
      Button->setIconSize(FIconSize);
      Button->setDefaultAction(Action);
      Widget = Button;
    }
    Widget->setVisible(Action->isVisible());
    // The item goes in before the event's "before" action; when that is null or unknown, at the
    // end.
    auto Before = std::find_if(FItems.begin(), FItems.end(),
                               [B = Event->before()](const TItem& I) { return I.Action == B; });
    FItems.insert(Before, TItem{Action, Widget});
    break;
  }
  case QEvent::ActionRemoved: {
    auto It = std::find_if(FItems.begin(), FItems.end(), [Action](const TItem& I) { return I.Action == Action; });
    if (It != FItems.end()) {
      // The widget is deleted at once with its item.
      delete It->Widget;
      FItems.erase(It);
    }
    break;
  }
  case QEvent::ActionChanged:
    for (const TItem& Item : FItems)
      if (Item.Action == Action)
        Item.Widget->setVisible(Action->isVisible());
    break;
  default:
    break;
  }
  // Each action event lays out again and emits Resized, so the tool frame adjusts its height.
  updateGeometry();
  DoLayout(width(), false);
  emit Resized();
}

// Returns the height the shown items need at Width. DryRun computes it without moving or showing
// widgets and without setting FRows.
int TLxWrapToolbar::DoLayout(int Width, bool DryRun) const
{
  // A separator next to another one or at either end is not shown: tools that are not part of
  // the program leave such gaps in the creation order.
  std::vector<const TItem*> Shown;
  for (const TItem& Item : FItems) {
    if (!Item.Action->isVisible())
      continue;
    if (Item.Action->isSeparator() && (Shown.empty() || Shown.back()->Action->isSeparator()))
      continue;
    Shown.push_back(&Item);
  }
  while (!Shown.empty() && Shown.back()->Action->isSeparator())
    Shown.pop_back();
  // Dropped separators are hidden only on a real layout.
  if (!DryRun)
    for (const TItem& Item : FItems)
      Item.Widget->setVisible(std::find(Shown.begin(), Shown.end(), &Item) != Shown.end());

  int X = 0;
  int Y = 0;
  int RowHeight = 0;
  int Rows = 0;
  for (const TItem* Entry : Shown) {
    const TItem& Item = *Entry;
    // A separator is at least SeparatorWidth wide, and it is laid out at the icon's height rather
    // than its own hint.
    const QSize Size = Item.Widget->sizeHint().expandedTo(QSize(Item.Action->isSeparator() ? SeparatorWidth : 0, 0));
    if (Rows == 0)
      Rows = 1;
    // X > 0 puts an item wider than Width on its own row instead of leaving an empty row. Example:
    // Width 100, items 30 wide: they start at 0, 31 and 62; the fourth would end at 123, so it
    // wraps, giving 2 rows and a height of 2 x H + 1.
    if (FWrapping && X > 0 && X + Size.width() > Width) {
      X = 0;
      Y += RowHeight + ToolbarSpacing;
      RowHeight = 0;
      ++Rows;
    }
    if (!DryRun)
      Item.Widget->setGeometry(X, Y, Size.width(), Item.Action->isSeparator() ? FIconSize.height() : Size.height());
    X += Size.width() + ToolbarSpacing;
    RowHeight = std::max(RowHeight, Item.Action->isSeparator() ? FIconSize.height() : Size.height());
  }
  if (!DryRun)
    FRows = Rows;
  // No shown items give 0.
  return Y + RowHeight;
}

int TLxWrapToolbar::heightForWidth(int Width) const
{
  // A dry run keeps height queries from moving widgets.
  return DoLayout(Width, true);
}

QSize TLxWrapToolbar::sizeHint() const
{
  int Width = 0;
  // Sums visible items, separators that DoLayout would drop included.
  for (const TItem& Item : FItems)
    if (Item.Action->isVisible())
      Width += Item.Widget->sizeHint().width() + ToolbarSpacing;
  // Before the toolbar has a width, the height is asked for the full one-row width.
  return QSize(Width, heightForWidth(width() > 0 ? width() : Width));
}

QSize TLxWrapToolbar::minimumSizeHint() const
{
  // At least one icon plus 8 pixels wide.
  return QSize(FIconSize.width() + 8, heightForWidth(width()));
}

void TLxWrapToolbar::resizeEvent(QResizeEvent* Event)
{
  QWidget::resizeEvent(Event);
  // Lays out for the new width and tells the frame, whose height may change with the row count.
  DoLayout(width(), false);
  emit Resized();
}

// ---------------------------------------------------------------------------------------------
// TLxToolFrame
// ---------------------------------------------------------------------------------------------

TLxToolFrame::TLxToolFrame(QWidget* Parent)
  : TLxFrame(Parent)
{
  setObjectName(QStringLiteral("ToolFrame"));
  setFrameShape(QFrame::NoFrame);
  Toolbar = new TLxWrapToolbar(this);
  Toolbar->setObjectName(QStringLiteral("Toolbar"));
  // Icon size comes from the shell's image list, else the shared one; with neither the toolbar
  // keeps its default.
  if (TLxImageList* Images = LxShell() ? LxShell()->Images() : LxSharedImages())
    Toolbar->SetIconSize(QSize(Images->Width(), Images->Height()));
  // Each Resized resizes the toolbar and may change the frame's height.
  connect(Toolbar, &TLxWrapToolbar::Resized, this, &TLxToolFrame::ToolbarResize);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  ToolbarResize();
}

void TLxToolFrame::ToolbarResize()
{
  // The toolbar spans the frame; the frame is as high as the toolbar plus a margin.
  const int Height = Toolbar->heightForWidth(width());
  Toolbar->setGeometry(0, 0, width(), Height);
  // A margin of 6: a toolbar 49 high makes the frame 55. Setting the height only when it differs
  // avoids needless relayouts.
  if (height() != Height + 6)
    setFixedHeight(Height + 6);
}

void TLxToolFrame::resizeEvent(QResizeEvent* Event)
{
  TLxFrame::resizeEvent(Event);
  ToolbarResize();
}

// ---------------------------------------------------------------------------------------------
// TLxToolPanelModule
// ---------------------------------------------------------------------------------------------

namespace {

// Longest panel state; the settings store exactly this many bytes.
constexpr int PanelStateLength = 47;

} // namespace

TLxToolPanelModule::TLxToolPanelModule(QObject* Owner)
  : TLxModuleWithControls(Owner)
{
  setObjectName(QStringLiteral("ToolPanelModule"));
  ToolPanelModule = this;
  ILxShell* Shell = LxShell();
  // Without a shell the panel is a free dock widget, which the destructor deletes.
  Panel = Shell ? Shell->AddDockablePanel() : new QDockWidget();
  Panel->setObjectName(QStringLiteral("ToolPanel"));
  Panel->setWindowTitle(QStringLiteral("Tools"));
  Panel->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  Panel->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);

  auto* Body = new QWidget(Panel);
  Body->setObjectName(QStringLiteral("ToolPanelBody"));
  auto* Layout = new QVBoxLayout(Body);
  // Border size 8.
  Layout->setContentsMargins(8, 8, 8, 8);
  Layout->setSpacing(0);
  FToolFrame = new TLxToolFrame(Body);
  Toolbar = FToolFrame->Toolbar;
  Layout->addWidget(FToolFrame);
  FFrames = new QStackedWidget(Body);
  FFrames->setObjectName(QStringLiteral("ToolFrames"));
  Layout->addWidget(FFrames, 1);
  Panel->setWidget(Body);
  // 16 covers the margins of 8 on both sides.
  FMinimumWidth = Toolbar->minimumSizeHint().width() + 16;
  Panel->setMinimumWidth(FMinimumWidth);
  // The panel starts 200 wide.
  Panel->resize(200, Panel->height());

  if (Shell) {
    Shell->DockPanel(Panel, Qt::RightDockWidgetArea, 200);
    Panel->show();
    VisibleMenuItem = Shell->AddVisibilityItem(Panel);
    if (VisibleMenuItem)
      VisibleMenuItem->setObjectName(QStringLiteral("ToolPanelVisibleMenuItem"));
  }
  // The frame is registered only after the panel is built.
  FToolFrame->Register();
}

TLxToolPanelModule::~TLxToolPanelModule()
{
  if (ToolPanelModule == this)
    ToolPanelModule = nullptr;
  // The panel belongs to the main window; without one it is ours.
  if (Panel && !Panel->parent())
    delete Panel;
}

bool TLxToolPanelModule::Visible() const
{
  // isHidden reports the panel's own hidden state, whatever its parents show.
  return Panel && !Panel->isHidden();
}

void TLxToolPanelModule::SetVisible(bool Value)
{
  if (Panel)
    Panel->setVisible(Value);
}

void TLxToolPanelModule::ToggleVisible(QObject*)
{
  SetVisible(!Visible());
}

int TLxToolPanelModule::PanelWidth() const
{
  return Panel ? Panel->width() : 0;
}

void TLxToolPanelModule::SetPanelWidth(int Value)
{
  // Widths below FMinimumWidth are ignored.
  if (!Panel || Value < FMinimumWidth)
    return;
  // Equal minimum and maximum fix the width; resizeDocks then applies it in the main window.
  Panel->setMinimumWidth(Value);
  Panel->setMaximumWidth(Value);
  Panel->resize(Value, Panel->height());
  if (auto* Window = qobject_cast<QMainWindow*>(Panel->parentWidget()))
    Window->resizeDocks({Panel}, {Value}, Qt::Horizontal);
}

void TLxToolPanelModule::WrapToolbar()
{
  Toolbar->SetWrapping(true);
}

QAction* TLxToolPanelModule::AddToolButton(const QString& Caption, int ImageIndex,
                                           std::function<void(QObject* Sender)> OnClick, QObject* Target,
                                           QAction** Reference)
{
  // The action is parented to the toolbar, and Reference receives it before it is wired.
  auto* Button = new QAction(Caption, Toolbar);
  if (Reference)
    *Reference = Button;
  Button->setToolTip(Caption);
  if (ImageIndex >= 0)
    LxSetImageIndex(Button, ImageIndex);
  // The handler gets the action as its sender; the connection lives as long as Target, or as the
  // action itself when Target is null.
  if (OnClick)
    connect(Button, &QAction::triggered, Target ? Target : Button,
            [Button, Handler = std::move(OnClick)](bool) { Handler(Button); });
  // addAction sends ActionAdded, and actionEvent makes the button.
  Toolbar->addAction(Button);
  return Button;
}

QAction* TLxToolPanelModule::AddSeparator()
{
  auto* Separator = new QAction(Toolbar);
  Separator->setSeparator(true);
  Toolbar->addAction(Separator);
  return Separator;
}

void TLxToolPanelModule::PlaceToolFrame(QWidget* Frame)
{
  auto* Scroll = new QScrollArea(FFrames);
  Scroll->setFrameShape(QFrame::NoFrame);
  Scroll->setWidgetResizable(true);
  Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Never stretched beyond what it needs: without a picture the groups stay together.
  Frame->setSizePolicy(Frame->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
  Scroll->setWidget(Frame);
  FFrames->addWidget(Scroll);
  // Each new frame may be wider, so all pages are fitted again.
  FitFrames();
}

void TLxToolPanelModule::FitFrames()
{
  int Need = 0;
  // Need is the widest frame's minimum width plus a vertical scroll bar, and every page gets it,
  // so switching pages does not change the width.
  for (int I = 0; I < FFrames->count(); ++I)
    if (auto* Scroll = qobject_cast<QScrollArea*>(FFrames->widget(I)); Scroll && Scroll->widget())
      Need = std::max(Need, Scroll->widget()->minimumSizeHint().width() + Scroll->verticalScrollBar()->sizeHint().width());
  for (int I = 0; I < FFrames->count(); ++I)
    FFrames->widget(I)->setMinimumWidth(Need);
  // A width fixed by SetPanelWidth that is too narrow for Need plus the margins loses its maximum.
  if (Panel && Panel->maximumWidth() < Need + 16)
    Panel->setMaximumWidth(QWIDGETSIZE_MAX);
}

void TLxToolPanelModule::BringToFront(QWidget* Frame)
{
  // Frames not placed through PlaceToolFrame are not found and nothing changes.
  for (int I = 0; I < FFrames->count(); ++I) {
    auto* Scroll = qobject_cast<QScrollArea*>(FFrames->widget(I));
    if (Scroll && Scroll->widget() == Frame) {
      FFrames->setCurrentIndex(I);
      return;
    }
  }
}

QWidget* TLxToolPanelModule::FrontFrame() const
{
  auto* Scroll = qobject_cast<QScrollArea*>(FFrames->currentWidget());
  return Scroll ? Scroll->widget() : nullptr;
}

void TLxToolPanelModule::Localize()
{
  const QString Caption = GetLocalCaption(TextTools, QStringLiteral("Tools"));
  if (Panel)
    Panel->setWindowTitle(Caption);
  if (VisibleMenuItem)
    VisibleMenuItem->setText(Caption);
  // After the frames have taken their new captions.
  QTimer::singleShot(0, this, [this] { FitFrames(); });
}

void TLxToolPanelModule::UpdateControls()
{
  if (VisibleMenuItem)
    VisibleMenuItem->setChecked(Visible());
}

QString TLxToolPanelModule::PanelState() const
{
  if (!Panel)
    return QString();
  QString Side = QStringLiteral("Right");
  if (auto* Window = qobject_cast<QMainWindow*>(Panel->parentWidget()))
    if (Window->dockWidgetArea(Panel) == Qt::LeftDockWidgetArea)
      Side = QStringLiteral("Left");
  // Gives for instance "Right,200,1": side, width and 1 when shown. Any side other than the left
  // dock area reads Right.
  return QStringLiteral("%1,%2,%3").arg(Side).arg(PanelWidth()).arg(Visible() ? 1 : 0).left(PanelStateLength);
}

bool TLxToolPanelModule::SetPanelState(const QString& State)
{
  // Anything but three parts, a side of Left or Right, a width of 0..4096 and a shown flag of 0 or
  // 1 returns false and changes nothing.
  const QStringList Parts = State.split(QLatin1Char(','));
  if (Parts.size() != 3)
    return false;
  const bool Left = Parts[0] == QLatin1String("Left");
  if (!Left && Parts[0] != QLatin1String("Right"))
    return false;
  bool WidthOk = false;
  bool ShownOk = false;
  const int Width = Parts[1].toInt(&WidthOk);
  const int Shown = Parts[2].toInt(&ShownOk);
  if (!WidthOk || !ShownOk || Width < 0 || Width > 4096 || (Shown != 0 && Shown != 1))
    return false;
  // A valid state without a panel counts as applied.
  if (!Panel)
    return true;
  if (auto* Window = qobject_cast<QMainWindow*>(Panel->parentWidget())) {
    Window->addDockWidget(Left ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, Panel);
    // A width below the minimum, or above a maximum fixed by SetPanelWidth, keeps the current
    // width.
    if (Width >= FMinimumWidth && Panel->maximumWidth() >= Width)
      Window->resizeDocks({Panel}, {Width}, Qt::Horizontal);
  }
  SetVisible(Shown == 1);
  return true;
}

void TLxToolPanelModule::LoadSettings(TLxSDFReader& Reader)
{
  if (!Reader.OpenNode(1, LxToolPanelSettingsGuid))
    return;
  char Bytes[PanelStateLength];
  if (Reader.ReadBinary(1, Bytes, PanelStateLength)) {
    // strnlen stops at the zero padding, and a state filling all 47 bytes is read whole.
    const size_t Length = strnlen(Bytes, PanelStateLength);
    SetPanelState(QString::fromLatin1(Bytes, static_cast<int>(Length)));
  }
  Reader.CloseNode();
}

void TLxToolPanelModule::SaveSettings(TLxSDFWriter& Writer)
{
  // Zero-filled so a shorter state is padded; a longer one is cut to 47 bytes.
  char Bytes[PanelStateLength] = {};
  const QByteArray State = PanelState().toLatin1();
  memcpy(Bytes, State.constData(), std::min<size_t>(State.size(), PanelStateLength));
  Writer.BeginNode(1, LxToolPanelSettingsGuid);
  Writer.WriteBinary(1, Bytes, PanelStateLength);
  Writer.EndNode();
}

QIcon LxSharedIcon(int Index)
{
  TLxImageList* Images = LxSharedImages();
  // Without a shared image list the icon is null.
  return Images ? Images->Icon(Index) : QIcon();
}

QToolButton* LxActionButton(const QString& Caption, QWidget* Parent)
{
  // A text-beside-icon button with 24-pixel icons; neither an icon nor an action is set here.
  auto* B = new QToolButton(Parent);
  B->setText(Caption);
  B->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  B->setIconSize(QSize(24, 24));
  B->setAutoRaise(true);
  return B;
}

bool LxDemoRecording()
{
  // False while there is no demonstration module.
  return DemonstrationModule && DemonstrationModule->IsRecording();
}
