// LxShell: what modules and tools need from the main window, and nothing more.
//
// The composition root builds the main window and hands it in through a factory; the document
// editor calls the factory where its construction needs the window. Everything below the
// composition root reaches the window through ILxShell: menu items, submenus, separators,
// toolbars and their buttons, dockable panels and the items that show or hide them, the shared
// pictures, the well-known menus, the caption, the status bar, the host of the documents'
// views, the window's bounds and closing, and the hooks the editors set.
#pragma once

#include <QKeySequence>
#include <QRect>
#include <QString>
#include <Qt>

#include <functional>

class QAction;
class QDockWidget;
class QKeyEvent;
class QMenu;
class QObject;
class QStatusBar;
class QToolBar;
class QWheelEvent;
class QWidget;
class TLxImageList;

class ILxShell
{
public:
  using TLxNotifyEvent = std::function<void(QObject* Sender)>;

  virtual ~ILxShell() = default;

  // The top-level window itself: the parent of dialogs, the widget whose screen, font and
  // activity count.
  virtual QWidget* Window() = 0;

  // ---- the well-known menus ----
  virtual QMenu* GetFileMenu() = 0;
  // Modules insert their File items before it; recent files follow it.
  virtual QAction* GetFileMenuSeparator() = 0;
  virtual QAction* GetExitMenuItem() = 0;
  virtual QMenu* GetViewMenu() = 0;
  // The visibility items of the toolbars.
  virtual QMenu* GetToolbarsMenu() = 0;
  virtual QMenu* GetHelpMenu() = 0;

  // ---- items ----
  // Before names an item of the same parent; when it is given and found, the new item takes
  // its place, otherwise the new item is appended. Parent null means the menu bar.
  virtual QAction* AddMenuItem(const QString& Caption, const QKeySequence& ShortCut, QAction* Before,
                               QMenu* Parent, int ImageIndex, TLxNotifyEvent OnClick,
                               QObject* Target = nullptr) = 0;
  virtual QMenu* AddSubmenu(const QString& Caption, QMenu* Parent = nullptr, QAction* Before = nullptr) = 0;
  virtual QAction* AddSeparator(QMenu* Parent, QAction* Before = nullptr) = 0;
  // A toolbar in the top dock using the shared pictures; its visibility item joins Toolbars.
  virtual QToolBar* AddToolbar(const QString& Caption) = 0;
  // A button whose caption and hint are both Caption. Images null means the toolbar's
  // pictures. Reference, when given, is set as soon as the button exists.
  virtual QAction* AddToolButton(QToolBar* Toolbar, TLxImageList* Images, QAction* Before,
                                 const QString& Caption, int ImageIndex, TLxNotifyEvent OnClick,
                                 QObject* Target = nullptr, QAction** Reference = nullptr) = 0;
  // A dockable panel owned by the window, not yet docked.
  virtual QDockWidget* AddDockablePanel() = 0;
  // Docks a panel of the window in Area, Width pixels wide.
  virtual void DockPanel(QDockWidget* Panel, Qt::DockWidgetArea Area, int Width) = 0;
  // A ticked item that shows or hides a toolbar or panel; it takes the toolbar's caption.
  // Parent null means the Toolbars menu.
  virtual QAction* AddVisibilityItem(QWidget* ToolbarOrPanel, QMenu* Parent = nullptr) = 0;
  // Every visibility item takes the caption of its toolbar or panel.
  virtual void RelabelVisibilityItems() = 0;
  // The shared picture list, or the window's own pictures while none is installed.
  virtual TLxImageList* Images() const = 0;

  // ---- the window ----
  virtual QString GetCaption() const = 0;
  virtual void SetCaption(const QString& Caption) = 0;
  virtual QStatusBar* GetStatusBar() = 0;
  // The client area that hosts the documents' views (created when missing).
  virtual QWidget* GetCentralHost() = 0;
  virtual QRect GetBounds() const = 0;
  virtual void SetBounds(const QRect& Bounds) = 0;
  // Closes the window as the user would; false when it stays open.
  virtual bool CloseWindow() = 0;

  // ---- hooks (one handler each; an empty function removes it) ----
  // The name of a dropped file that exists.
  virtual void SetOnFileDrop(std::function<void(const QString& FileName)> Handler) = 0;
  // The mouse wheel over the window; set Handled to consume it.
  virtual void SetOnMouseWheel(std::function<void(QWheelEvent* Event, bool& Handled)> Handler) = 0;
  // Keys pressed anywhere in the window, seen before its controls; set Handled to consume.
  virtual void SetOnKeyDown(std::function<void(QKeyEvent* Event, bool& Handled)> Handler) = 0;
  // Asked before the window closes; set CanClose to false to keep it open.
  virtual void SetOnCloseQuery(std::function<void(QObject* Sender, bool& CanClose)> Handler) = 0;
};

// The process-wide shell; null while there is no main window. The main window installs and
// removes itself.
ILxShell* LxShell();
void LxSetShell(ILxShell* Shell);

// Builds the main window; registered by the composition root (and by tests that build editors
// on their own).
using TLxShellFactory = ILxShell* (*)();
void LxSetShellFactory(TLxShellFactory Factory);
// The shell, built through the factory when there is none yet; null without a factory.
ILxShell* LxCreateShell();
