// LxDemoEditor: the authoring window for demonstration scripts. Each section of a script is a
// tab whose lines are edited as plain text; scripts are opened and saved as ".dsc" files,
// language sections added and deleted, and the script played with the program's playback or
// recorded: while recording, the editors and tools append lines for what the author does.
// The window is not localised. It is reached through a hidden File item (Ctrl+Shift+D).
#pragma once

#include "demo/LxDemo.h"
#include "demo/LxDemoLanguage.h"
#include "foundation/LxForms.h"
#include "foundation/LxModule.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QFileDialog;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QStatusBar;
class QTabBar;
class QToolBar;
class TAddLangForm;
class TLxDemoEditorForm;

class TLxDemoEditorModule : public TLxModuleWithControls
{
  Q_OBJECT

public:
  explicit TLxDemoEditorModule(QObject* Owner = nullptr);
  ~TLxDemoEditorModule() override;

  // The hidden File item "Demo"; its shortcut works through an action of the main window.
  QAction* DemoEditorMenuItem = nullptr;

  // Creates the window on first use and shows it (not modally).
  void CmDemoEditor();
  TLxDemoEditorForm* Form() const { return FForm.data(); }

private:
  QPointer<TLxDemoEditorForm> FForm;
  QAction* FShortcut = nullptr;
};

class TLxDemoEditorForm : public TLxForm
{
  Q_OBJECT

public:
  // Playback is the demonstration module's (none: the editor can edit but not play or record).
  explicit TLxDemoEditorForm(QWidget* Parent, TLxDemoPlayback* Playback);
  ~TLxDemoEditorForm() override;

  // ---- components ----
  QMenuBar* Menu = nullptr;
  QMenu* FileMenuItem = nullptr;
  QAction* NewMenuItem = nullptr;
  QAction* OpenMenuItem = nullptr;
  QAction* SaveAsMenuItem = nullptr;
  QAction* ExitMenuItem = nullptr;
  QMenu* EditMenuItem = nullptr;
  QAction* AddLanguageMenuItem = nullptr;
  QAction* DeleteLanguageMenuItem = nullptr;
  QMenu* PlaybackMenuItem = nullptr;
  QAction* PlayMenuItem = nullptr;
  QAction* RecordMenuItem = nullptr;
  QAction* StopMenuItem = nullptr;
  QToolBar* Toolbar = nullptr;
  QAction* OpenToolButton = nullptr;
  QAction* SaveToolButton = nullptr;
  QAction* PlayToolButton = nullptr;
  QAction* RecordToolButton = nullptr;
  QAction* StopToolButton = nullptr;
  QComboBox* MessageComboBox = nullptr;
  QAction* MessageToolButton = nullptr;
  QAction* UIToolButton = nullptr;
  QTabBar* SectionsTabControl = nullptr;
  QPlainTextEdit* ScriptMemo = nullptr;
  QStatusBar* StatusBar = nullptr;

  // ---- commands ----
  void CmNew();
  void CmOpen();
  void CmSave();
  void CmExit();
  void CmAddLanguage();
  void CmDeleteLanguage();
  void CmPlay();
  void CmRecord();
  void CmStop();
  void UpdateControls() override;

  TLxDemoScript& Script() { return *FScript; }
  // Loads a script as Open does, without the dialog; false when the file cannot be read.
  bool OpenFile(const QString& FileName);
  // Saves as Save does, without the dialog.
  bool SaveFile(const QString& FileName);

  // Dialog answers; tests replace them. The file dialogs return an empty name for Cancel; the
  // language dialog returns its modal result (1 Add) and the typed name.
  std::function<QString()> OnOpenDialog;
  std::function<QString()> OnSaveDialog;
  std::function<int(TAddLangForm* Form)> OnAddLanguageDialog;

private:
  void ReloadSections();
  void StoreMemo();
  void ShowSection(int Index);
  void SectionsTabControlChanging();
  void SectionsTabControlChange(int Index);
  void MessageComboBoxAcceptText();
  void RestorePlayHandlers();
  void RestoreAfterPlay();
  void RecordStart(TLxDemoPlayback* Playback);
  void RecordStop(TLxDemoPlayback* Playback);
  void PlaceOnMainWindow();

  std::unique_ptr<TLxDemoScript> FScript;
  TLxDemoPlayback* FPlayback;
  // The playback's handlers while the window has its own in their place.
  TLxDemoPlayback::TNotifyEvent FKeptFinish;
  TLxDemoPlayback::TFlagEvent FKeptStopQuery;
  TLxDemoPlayback::TErrorEvent FKeptError;
  bool FPlayHandlers = false;
  TLxDemoPlayback::TNotifyEvent FKeptRecordStart;
  TLxDemoPlayback::TNotifyEvent FKeptRecordStop;
  TLxDemoPlayback::TLineInsertedEvent FKeptLineInserted;
  bool FRecordHandlers = false;
  // The memo's selection (start, length) per section when it was last left.
  std::vector<std::pair<int, int>> FSelections;
  int FShownSection = -1;
  bool FReloading = false;
};

// The process-wide demo editor module; null while none exists.
extern TLxDemoEditorModule* DemoEditorModule;
