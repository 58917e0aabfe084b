// LxMainForm: the program's only top-level window.
//
// It holds the menu bar, the docks for toolbars and dockable panels and the status bar, and
// implements the shell (foundation/LxShell.h) through which every module adds its menu items,
// toolbars, toolbar buttons and pictures. A menu or toolbar item is a QAction owned by its menu or toolbar; a
// toolbar or dockable panel is owned by the window. It builds the Language menu from the
// localizer, keeps its placement and the chosen language in the settings file and hands the
// first file dropped on it to FOnFileDrop.
#pragma once

#include <QAction>
#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMainWindow>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/LxForms.h"
#include "foundation/LxImageList.h"
#include "foundation/LxShell.h"

class QDockWidget;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;

// The window-placement record kept in the settings: eleven 32-bit little-endian fields.
struct TLxWindowPlacement
{
  int32_t Length = 44;
  int32_t Flags = 0;
  int32_t ShowCmd = 1;  // 1 normal, 2 minimised, 3 maximised
  int32_t MinX = -1, MinY = -1;
  int32_t MaxX = -1, MaxY = -1;
  int32_t NormalLeft = 0, NormalTop = 0, NormalRight = 0, NormalBottom = 0;

  QByteArray ToBytes() const;
  // False (and the record unchanged) unless Bytes has exactly 44 bytes.
  bool FromBytes(const QByteArray& Bytes);
};

// The saved window rectangle moved and, where it is larger, shrunk so that the whole window,
// its Frame included, lies in the screen's Available area.
QRect LxFitWindowRect(const QRect& Saved, const QRect& Available, const QMargins& Frame = {});

inline const QUuid LxMainFormSettingsGuid{"{7AF6D7FF-618B-41D9-882E-419D500DF28B}"};

class TMainForm : public TLxFormOf<QMainWindow>, public ILxShell
{
  Q_OBJECT

public:
  using TLxNotifyEvent = ILxShell::TLxNotifyEvent;

  explicit TMainForm(QWidget* Parent = nullptr);
  ~TMainForm() override;

  // The shell factory: the main window as the application's first form.
  static ILxShell* CreateShell();

  // Docks for toolbars and for dockable panels (the left and right panel docks hold one row).
  static constexpr Qt::ToolBarArea TopDock = Qt::TopToolBarArea;
  static constexpr Qt::ToolBarArea RightDock = Qt::RightToolBarArea;
  static constexpr Qt::ToolBarArea BottomDock = Qt::BottomToolBarArea;
  static constexpr Qt::ToolBarArea LeftDock = Qt::LeftToolBarArea;
  static constexpr Qt::DockWidgetArea TopMultiDock = Qt::TopDockWidgetArea;
  static constexpr Qt::DockWidgetArea RightMultiDock = Qt::RightDockWidgetArea;
  static constexpr Qt::DockWidgetArea LeftMultiDock = Qt::LeftDockWidgetArea;
  static constexpr Qt::DockWidgetArea BottomMultiDock = Qt::BottomDockWidgetArea;

  QMenuBar* Menu = nullptr;
  QMenu* FileMenuItem = nullptr;
  QAction* FileMenuSeparator = nullptr;
  QAction* ExitMenuItem = nullptr;
  QMenu* ViewMenuItem = nullptr;
  QMenu* ToolbarsMenuItem = nullptr;
  QAction* ViewMenuSeparator = nullptr;
  QMenu* LanguageMenuItem = nullptr;
  QMenu* HelpMenuItem = nullptr;
  QStatusBar* StatusBar = nullptr;
  TLxImageList* DefaultImages = nullptr;

  // Called with the name of a dropped file that exists (the graphics editor opens it).
  std::function<void(const QString& FileName)> FOnFileDrop;
  // The mouse wheel over the window (the graphics editor zooms); set Handled to consume it.
  std::function<void(QWheelEvent* Event, bool& Handled)> OnMouseWheel;
  // Keys pressed anywhere in the window, seen before its controls; set Handled to consume.
  std::function<void(QKeyEvent* Event, bool& Handled)> OnKeyDown;

  // ---- item operations ----
  // Before names an item of the same parent; when it is given and found, the new item takes
  // its place, otherwise the new item is appended. Parent null means the menu bar.
  QAction* AddMenuItem(const QString& Caption, const QKeySequence& ShortCut, QAction* Before,
                       QMenu* Parent, int ImageIndex, TLxNotifyEvent OnClick,
                       QObject* Target = nullptr) override;
  QMenu* AddSubmenu(const QString& Caption, QMenu* Parent = nullptr, QAction* Before = nullptr) override;
  QAction* AddSeparator(QMenu* Parent, QAction* Before = nullptr) override;
  // A toolbar in TopDock using the shared pictures; its visibility item joins Toolbars.
  QToolBar* AddToolbar(const QString& Caption) override;
  // A button whose caption and hint are both Caption. Images null means the toolbar's
  // pictures. Reference, when given, is set as soon as the button exists.
  QAction* AddToolButton(QToolBar* Toolbar, TLxImageList* Images, QAction* Before,
                         const QString& Caption, int ImageIndex, TLxNotifyEvent OnClick,
                         QObject* Target = nullptr, QAction** Reference = nullptr) override;
  // A dockable panel owned by the window, not yet docked.
  QDockWidget* AddDockablePanel() override;
  void DockPanel(QDockWidget* Panel, Qt::DockWidgetArea Area, int Width) override;
  // A ticked item that shows or hides a toolbar or panel; it takes the toolbar's caption.
  QAction* AddVisibilityItem(QWidget* ToolbarOrPanel, QMenu* Parent = nullptr) override;
  // Index of the new picture in the shared list, or -1 without such a resource.
  int AddImageFromResource(const QString& Name);
  // The shared picture list, or DefaultImages while none is installed.
  TLxImageList* Images() const override;

  // The picture of an item by index in Images (or in the given list).
  static void SetImageIndex(QAction* Item, int Index, TLxImageList* Images = nullptr);
  static int ImageIndex(const QAction* Item);

  void ExitMenuItemClick(QObject* Sender);
  void LanguageItemClick(QObject* Sender);

  // ---- hooks ----
  void Localize() override;
  void LoadSettings(TLxSDFReader& Reader) override;
  void SaveSettings(TLxSDFWriter& Writer) override;
  void Register() override;
  void UpdateControls() override;

  // The placement as kept in the settings, and applying one (false: not applied).
  TLxWindowPlacement WindowPlacement() const;
  bool SetWindowPlacement(const TLxWindowPlacement& Placement);
  // Moves and shrinks the normal window into the available area of its screen (LxFitWindowRect).
  void FitIntoScreen();

  // Hands the first of the dropped files to FOnFileDrop when it names an existing file.
  void DropFiles(const QStringList& FileNames);
  // Every visibility item below View takes the caption of its toolbar or panel.
  void RelabelVisibilityItems() override;

  // ---- the rest of the shell ----
  QWidget* Window() override { return this; }
  QMenu* GetFileMenu() override { return FileMenuItem; }
  QAction* GetFileMenuSeparator() override { return FileMenuSeparator; }
  QAction* GetExitMenuItem() override { return ExitMenuItem; }
  QMenu* GetViewMenu() override { return ViewMenuItem; }
  QMenu* GetToolbarsMenu() override { return ToolbarsMenuItem; }
  QMenu* GetHelpMenu() override { return HelpMenuItem; }
  QString GetCaption() const override { return windowTitle(); }
  void SetCaption(const QString& Caption) override { setWindowTitle(Caption); }
  QStatusBar* GetStatusBar() override { return StatusBar; }
  QWidget* GetCentralHost() override;
  QRect GetBounds() const override { return geometry(); }
  void SetBounds(const QRect& Bounds) override { setGeometry(Bounds); }
  bool CloseWindow() override { return close(); }
  void SetOnFileDrop(std::function<void(const QString& FileName)> Handler) override;
  void SetOnMouseWheel(std::function<void(QWheelEvent* Event, bool& Handled)> Handler) override;
  void SetOnKeyDown(std::function<void(QKeyEvent* Event, bool& Handled)> Handler) override;
  void SetOnCloseQuery(std::function<void(QObject* Sender, bool& CanClose)> Handler) override;

protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  bool FFitAfterShow = false;
  void FillLanguageMenu();
  void InsertInto(QWidget* Parent, QAction* Item, QAction* Before);
};

// The process-wide main window.
extern TMainForm* MainForm;
