// LxGraphicsTool: the frame every image tool is built on.
//
// A tool is a module the graphics editor can make active. It edits the document's image through
// one protocol: Attach (begin editing), preview straight into the image pixels while reporting the
// changed rectangles, Commit (one undo step holding the changed rectangle before and after) and
// Finish, or Cancel (the working copy is copied back). Mouse and keyboard input reach a tool
// through its TLxGraphicsToolControl objects, which live in the view's object list. The tool
// panel on the right of the main window holds the tools' buttons and their settings frames.
//
// This unit belongs with the graphics editor (LxGraphicsEditor); it is kept apart for size.
#pragma once

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "foundation/LxClasses.h"
#include "foundation/LxForms.h"
#include "foundation/LxModule.h"
#include "demo/LxDemo.h"
#include "demo/LxDemoHandler.h"
#include "kernels/LxBitmap.h"
#include "imaging/LxViewControls.h"

class QAction;
class QDockWidget;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class TLxGraphicsDocument;
class TLxGraphicsEditor;
class TLxGraphicsTool;
class TLxGraphicsToolControl;
class TLxGraphicsView;
class TLxLTPixels;

// ---------------------------------------------------------------------------------------------
// Tool controls
// ---------------------------------------------------------------------------------------------

// What every tool's frame builds with: a picture of the shared 24-pixel list (none without it),
// an action button with its caption beside the picture, the wait cursor for the length of a
// scope, and whether the demonstration module records a script just now.
QIcon LxSharedIcon(int Index);
QToolButton* LxActionButton(const QString& Caption, QWidget* Parent);
class TLxWaitCursor
{
public:
  TLxWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TLxWaitCursor() { QApplication::restoreOverrideCursor(); }
  TLxWaitCursor(const TLxWaitCursor&) = delete;
  TLxWaitCursor& operator=(const TLxWaitCursor&) = delete;
};
bool LxDemoRecording();

// A tool's presence on one view: it is offered the view's mouse and keyboard input (the view's
// objects from the top-most down; the first handler that returns true ends the dispatch) and may
// paint an overlay. Points are the view's client coordinates; keys are the platform's virtual-key
// numbers (32 space, 79 the letter O, 187 plus, 189 minus). The view's object list owns it.
class TLxGraphicsToolControl : public TLxViewObject
{
public:
  // Registers with Tool and appends itself to View's objects. A derived class that overrides
  // InitFlags calls it in its own constructor; whoever constructs a control calls Initialize
  // afterwards (Create does both).
  TLxGraphicsToolControl(TLxGraphicsTool* Tool, TLxGraphicsView* View);
  ~TLxGraphicsToolControl() override;

  template <class T>
  static T* Create(TLxGraphicsTool* Tool, TLxGraphicsView* View)
  {
    static_assert(std::is_base_of_v<TLxGraphicsToolControl, T>);
    T* Control = new T(Tool, View);
    Control->Initialize();
    return Control;
  }

  // Flags 20: an overlay outside the scroll extent, not yet visible.
  void InitFlags() override;
  // A change repaints the control's area.
  void SetVisible(bool Value) override;

  virtual void Initialize() {}
  virtual void Activate();
  virtual void Deactivate();
  // True with Cursor set when the control decides the mouse cursor at Point.
  virtual bool GetCursor(Qt::KeyboardModifiers Shift, const QPoint& Point, QCursor& Cursor);
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual bool MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point);
  virtual bool MouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point);
  virtual bool MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point);
  // Delta is -1 or 1.
  virtual bool MouseWheel(Qt::KeyboardModifiers Shift, int Delta, const QPoint& Point);
  virtual bool KeyDown(int Key, Qt::KeyboardModifiers Shift);
  virtual bool KeyUp(int Key, Qt::KeyboardModifiers Shift);

  // Repaints the control's device rectangle on its view.
  void Invalidate();
  // Client point to image point through the view's map mode.
  QPoint ClientToImage(const QPoint& Point) const;

  TLxGraphicsTool* Tool() const { return FTool; }
  TLxGraphicsView* View() const { return FView; }
  bool Active() const { return FActive; }

  bool FActive = false;
  TLxGraphicsView* FView;
  TLxGraphicsTool* FTool;  // null once the tool is gone
};

// ---------------------------------------------------------------------------------------------
// Tools
// ---------------------------------------------------------------------------------------------

class TLxGraphicsTool : public TLxModuleWithControls, public ILxDemoHandler
{
  Q_OBJECT

public:
  using TControlClass = std::function<TLxGraphicsToolControl*(TLxGraphicsTool* Tool, TLxGraphicsView* View)>;

  explicit TLxGraphicsTool(QObject* Owner = nullptr);
  // Frees the tool's controls and leaves the editor and the document without it.
  ~TLxGraphicsTool() override;

  // The step after construction: RegisterDemoItems, once. Start-up calls it right after
  // creating a tool; Register calls it for a tool that was created otherwise.
  void AfterConstruction();
  void Register() override;

  // ---- virtual operations (base behaviour in the comments) ----
  // Command equal to FDemoName in upper case: Select, handled.
  void ExecuteDemoCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                          TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params) override;
  void GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                    QPoint& Point) override;
  void AttachPlayback(TLxDemoPlayback* Playback) override;
  void DetachPlayback() override;
  virtual void AddControl(TLxGraphicsToolControl* Control);
  virtual void RemoveControl(TLxGraphicsToolControl* Control);
  // A control of FControlClass on View (none without a class).
  virtual void CreateControl(TLxGraphicsView* View);
  // The document's changed rectangle becomes one undo step; the working copy catches up.
  virtual void Commit();
  // Begins editing the document of View (another tool's pending edit is finished first), with
  // a working copy unless told otherwise (see TLxGraphicsDocument::BeginEditing).
  virtual void Attach(TLxGraphicsView* View, bool WithWorkingCopy = true);
  // Commit and end editing; the references are cleared in any case.
  virtual void Finish();
  // Only while attached and editing: the image goes back to the working copy, no undo step.
  virtual void Cancel();
  // In plug-in mode: SetAvailable(FPluginAvailable).
  virtual void DocumentOpened(TLxGraphicsDocument* Document);
  virtual void DocumentClosing(TLxGraphicsDocument* Document) {}
  virtual void DocumentSaving(TLxGraphicsDocument* Document) {}
  virtual void BeforeUndo(TLxCommandState* State) {}
  virtual void BeforeRedo(TLxCommandState* State) {}
  virtual void RegisterDemoItems() {}
  virtual void AfterUndo(TLxCommandState* State) {}
  virtual void AfterRedo(TLxCommandState* State) {}
  // FAvailable := Value; tools also show or hide their button and frame.
  virtual void SetAvailable(bool Value);
  // An image undo state was created, undone or redone.
  virtual void StateChanged(TLxGraphicsDocument* Document, TLxGraphicsTool* Tool, const TRect& Rect) {}
  // The click handler of the tool's button: the tool becomes the active one.
  virtual void Select(QObject* Sender);
  virtual void Activate();
  virtual void Deactivate();
  virtual void DemoReset() {}
  virtual void DemoEnd() {}

  // ---- other operations ----
  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TLxGraphicsToolControl* Controls(int Index) const;
  // Forwards to the attached document.
  void AddChangedRect(const TRect& Rect, bool Replace);
  // Clears the five references without touching the document (its view is going away).
  void Detach();
  bool Attached() const { return FDocument != nullptr; }
  template <class T>
  void SetControlClass()
  {
    FControlClass = [](TLxGraphicsTool* Tool, TLxGraphicsView* View) -> TLxGraphicsToolControl* {
      return TLxGraphicsToolControl::Create<T>(Tool, View);
    };
  }

  // ---- fields ----
  TLxGraphicsView* FView = nullptr;
  TLxGraphicsDocument* FDocument = nullptr;
  TLxPixels* FSourcePixels = nullptr;  // the document's working copy
  TLxLTPixels* FTargetPixels = nullptr;
  QString FDemoName;
  TControlClass FControlClass;
  QPointer<TLxDemoPlayback> FPlayback;
  std::vector<TLxGraphicsToolControl*> FControls;
  bool FActive = false;
  bool FAvailable = true;
  bool FPluginAvailable = false;
  bool FExclusive = false;

private:
  bool FConstructed = false;
};

// Calls Function for every component of the application that is a tool, in component order.
void LxForEachTool(const std::function<void(TLxGraphicsTool* Tool)>& Function);

// ---------------------------------------------------------------------------------------------
// Image undo states
// ---------------------------------------------------------------------------------------------

// An undo state made by a tool. Creation, Undo and Redo tell every tool StateChanged.
class TLxCustomGraphicsCommandState : public TLxCommandState
{
public:
  TLxCustomGraphicsCommandState(TLxGraphicsTool* Tool, const TRect& Rect, TLxGraphicsDocument* Document);
  void Undo() override;
  void Redo() override;

  TLxGraphicsTool* FTool;
  TLxGraphicsDocument* FDocument;
  TRect FRect;

protected:
  void NotifyTools();
};

// A pixel edit: the changed rectangle before (from the working copy) and after (from the image),
// kept compressed in the document history's store.
class TLxGraphicsCommandState : public TLxCustomGraphicsCommandState
{
public:
  TLxGraphicsCommandState(TLxGraphicsTool* Tool, const TRect& Rect, TLxGraphicsDocument* Document);
  ~TLxGraphicsCommandState() override;
  void Undo() override;
  void Redo() override;
  // False when the memory for the "before" copy was refused; such a state cannot restore
  // anything.
  bool Valid() const { return FValid; }

private:
  // The rectangle of Source (zeros where Source does not reach, as a copy would have them).
  TLxHistoryStore::TId Store(const TLxPixels& Source);
  void Restore(TLxHistoryStore::TId Id);
  // The "after" copy is made only when it is first needed: every step's undo and redo give
  // back exactly the document they found, so while this step is done its result is what the
  // document holds (the working copy, or the image when there is none). The next step over
  // the same rectangle shares its "before" with it at no cost; otherwise the undo stores it.
  void StoreAfter();
  TLxHistoryStore* FStore = nullptr;
  TLxHistoryStore::TId FBefore = 0;
  TLxHistoryStore::TId FAfter = 0;  // 0 until stored
  uint32_t FBeforeFormat = 0;
  uint32_t FAfterFormat = 0;
  bool FValid = false;
};

// ---------------------------------------------------------------------------------------------
// Tool panel
// ---------------------------------------------------------------------------------------------

// A toolbar whose buttons flow onto further rows when it is too narrow for one. It shows its
// actions (QWidget::addAction) as tool buttons and separators, in order.
class TLxWrapToolbar : public QWidget
{
  Q_OBJECT

public:
  explicit TLxWrapToolbar(QWidget* Parent = nullptr);

  // The button that shows Action; null for separators and unknown actions.
  QToolButton* WidgetForAction(QAction* Action) const;
  // Wrapping on (the default) or one row that clips.
  void SetWrapping(bool Value);
  bool Wrapping() const { return FWrapping; }
  int RowCount() const { return FRows; }
  void SetIconSize(const QSize& Size);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int Width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

Q_SIGNALS:
  void Resized();

protected:
  void actionEvent(QActionEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  struct TItem
  {
    QAction* Action;
    QWidget* Widget;
  };
  // Places the items for Width; returns the height they need (no placing when DryRun).
  int DoLayout(int Width, bool DryRun) const;

  std::vector<TItem> FItems;
  QSize FIconSize{24, 24};
  bool FWrapping = true;
  mutable int FRows = 0;
};

// The frame at the top of the panel that holds the toolbar.
class TLxToolFrame : public TLxFrame
{
  Q_OBJECT

public:
  explicit TLxToolFrame(QWidget* Parent = nullptr);

  TLxWrapToolbar* Toolbar = nullptr;

protected:
  void resizeEvent(QResizeEvent* Event) override;

private:
  void ToolbarResize();
};

inline const QUuid LxToolPanelSettingsGuid{"{9FC124C8-2014-4832-8878-3489538D623F}"};

class TLxToolPanelModule : public TLxModuleWithControls
{
  Q_OBJECT

public:
  explicit TLxToolPanelModule(QObject* Owner = nullptr);
  ~TLxToolPanelModule() override;

  QAction* VisibleMenuItem = nullptr;
  QDockWidget* Panel = nullptr;
  TLxWrapToolbar* Toolbar = nullptr;

  bool Visible() const;
  void SetVisible(bool Value);
  void ToggleVisible(QObject* Sender);
  // Ignored below the panel's minimum width; otherwise the panel's width is fixed at Value.
  void SetPanelWidth(int Value);
  void WrapToolbar();
  int PanelWidth() const;
  int MinimumPanelWidth() const { return FMinimumWidth; }

  // A tool button on the panel's toolbar: caption and hint Caption, picture ImageIndex of the
  // shared pictures (none below 0), click OnClick. Reference is set as soon as it exists.
  QAction* AddToolButton(const QString& Caption, int ImageIndex, std::function<void(QObject* Sender)> OnClick,
                         QObject* Target = nullptr, QAction** Reference = nullptr);
  QAction* AddSeparator();

  // A settings frame of class T owned by the panel, filling the space under the toolbar (it
  // scrolls when its content is larger). If the construction throws, Frame is null and the
  // error propagates.
  template <class T>
  void CreateToolFrame(T*& Frame)
  {
    Frame = nullptr;
    try {
      Frame = new T(nullptr);
    } catch (...) {
      Frame = nullptr;
      throw;
    }
    PlaceToolFrame(Frame);
  }
  // Shows Frame in front of the other tools' frames.
  void BringToFront(QWidget* Frame);
  QWidget* FrontFrame() const;

  TLxToolFrame* ToolFrame() const { return FToolFrame; }

  void Localize() override;
  void UpdateControls() override;
  void LoadSettings(TLxSDFReader& Reader) override;
  void SaveSettings(TLxSDFWriter& Writer) override;

  // The panel state as stored: dock side, width and visibility, at most 47 characters.
  QString PanelState() const;
  // False (and nothing changed) for a text that does not parse.
  bool SetPanelState(const QString& State);

private:
  void PlaceToolFrame(QWidget* Frame);
  // Widens the panel to the widest frame's minimum, so no frame is clipped or scrolls sideways
  // (captions grow in other languages).
  void FitFrames();

  TLxToolFrame* FToolFrame = nullptr;
  QStackedWidget* FFrames = nullptr;
  int FMinimumWidth = 100;
};

// The process-wide tool panel; null while none exists.
extern TLxToolPanelModule* ToolPanelModule;
