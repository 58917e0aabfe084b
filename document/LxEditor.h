// LxEditor: the document that lives in a file and the editor module around it.
//
// TLxDocument knows its file, whether it has unsaved changes, its undo history, its view and
// the observers to tell about changes. TLxEditor owns the open documents (at most one in this
// program: opening a file closes the current one) and the File and Edit commands around them:
// Open, Save As, Close, the recent files, Undo, Undo All, Redo, Redo All, the window caption
// and the question whether to save changes. The image document and the graphics editor derive
// from both and supply the concrete document, view and formats.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/LxClasses.h"
#include "foundation/LxModule.h"

#include "demo/LxDemo.h"
#include "demo/LxDemoHandler.h"

class QAction;
class QMenu;
class QToolBar;
class TLxDemoPlayback;
class TLxDemoScriptParams;
class TLxDemoScriptUserAction;
class TLxDocument;
class TLxEditor;

// Told about every change and the close of a document it watches. The graphics view registers
// itself when it is created and repaints on DocumentChanged.
class ILxDocumentObserver
{
public:
  virtual ~ILxDocumentObserver() = default;
  virtual void DocumentChanged(TLxDocument* Document) = 0;
  virtual void DocumentClosed(TLxDocument* Document) = 0;
};

inline const QUuid IID_ILxDocumentObserver{"{81AAE3E7-2E13-47DF-A573-63B5BC51D3F3}"};

// A document loaded from or saved to one file through its editor's formats.
class TLxDocument : public QObject
{
  Q_OBJECT

public:
  // Editor null means the process-wide editor.
  explicit TLxDocument(TLxEditor* Editor = nullptr);
  ~TLxDocument() override;

  // The view shows the document; it is created on first request and owned by the document.
  virtual void CreateView(QWidget*& View) = 0;
  virtual QWidget* GetView();
  // Hooks: before the close check, before the formats write, after the editor has shown it.
  virtual void BeforeClose() {}
  virtual void BeforeSave() {}
  virtual void Opened() {}
  // An observer is held at most once; it is not owned.
  virtual void AddObserver(ILxDocumentObserver* Observer);
  virtual void RemoveObserver(ILxDocumentObserver* Observer);
  // Through the editor's formats. A failure changes nothing.
  virtual bool LoadFromFile(const QString& FileName);
  virtual bool SaveToFile(const QString& FileName, int32_t Format);
  // Saves to the document's own file; false when it has none.
  virtual bool Save();
  // Asks about unsaved changes as needed; on success the document is destroyed (by the
  // editor's RemoveDocument) and must not be touched afterwards. Returns whether it closed.
  virtual bool Close();

  // Every observer's DocumentChanged (last registered first), then the document is modified.
  void Changed();
  // Every observer's DocumentClosed (last registered first).
  void NotifyClosed();
  // The file-name part of FFileName, or text 74 for a document without a file.
  QString DocumentName() const;

  TLxEditor* Editor() const { return FEditor; }
  TLxCommandHistoryList* History() const { return FHistory.get(); }
  int ObserverCount() const { return static_cast<int>(FObservers.size()); }
  // The view if it exists, without creating it.
  QWidget* View() const { return FView.data(); }
  // Whether the file on disk holds the state before the first undoable step (set by a
  // successful load or a save made with nothing to undo).
  bool SavedAtFirstState() const { return FSavedAtFirstState; }

  // Closing never asks about unsaved changes (documents opened by a demonstration).
  bool FCloseWithoutPrompt = false;
  // No unsaved changes.
  bool FUnchanged = true;
  // Full path of the file the document was loaded from or last saved to.
  QString FFileName;
  // Identifier of the file format of FFileName; -1 for the plug-in exchange file.
  int32_t FFormat = 0;

protected:
  TLxEditor* FEditor;
  std::vector<ILxDocumentObserver*> FObservers;
  QPointer<QWidget> FView;
  std::unique_ptr<TLxCommandHistoryList> FHistory;
  bool FSavedAtFirstState = true;
};

// The editor module: documents, File and Edit commands, recent files, caption, close query.
class TLxEditor : public TLxModuleWithControls, public ILxDemoHandler
{
  Q_OBJECT

public:
  // Creates the main window when none exists yet, then the editor's menu items and the
  // Standard toolbar; becomes the process-wide editor.
  explicit TLxEditor(QObject* Owner = nullptr);
  ~TLxEditor() override;

  // ---- items (owned by their menus and toolbars) ----
  QAction* OpenMenuItem = nullptr;
  QAction* SaveMenuItem = nullptr;  // never shown
  QAction* SaveAsMenuItem = nullptr;
  QAction* CloseMenuItem = nullptr;
  QMenu* EditMenuItem = nullptr;
  QAction* UndoMenuItem = nullptr;
  QAction* RedoMenuItem = nullptr;
  QAction* UndoAllMenuItem = nullptr;
  QAction* RedoAllMenuItem = nullptr;
  QToolBar* StandardToolbar = nullptr;
  QAction* OpenToolButton = nullptr;
  QAction* SaveToolButton = nullptr;
  QAction* UndoToolButton = nullptr;
  QAction* RedoToolButton = nullptr;
  QAction* RecentFilesMenuSeparator = nullptr;
  QAction* EditToolbarSeparator = nullptr;

  // ---- module hooks ----
  void Localize() override;
  void LoadSettings(TLxSDFReader& Reader) override;
  void SaveSettings(TLxSDFWriter& Writer) override;
  // Opens the command-line document.
  void SettingsLoaded() override;
  void UpdateControls() override;

  // ---- virtual operations ----
  // Makes a listed document the current one.
  virtual void ActivateDocument(TLxDocument* Document);
  virtual void UpdateCaption();
  // Takes the document out of the list, which destroys it.
  virtual void RemoveDocument(TLxDocument* Document);
  // The current document's history, or none.
  virtual TLxCommandHistoryList* GetHistory();
  virtual TLxDocumentFormats* GetFormats() = 0;
  // A new empty document of the editor's kind (the caller owns it).
  virtual TLxDocument* CreateDocument() = 0;
  // Puts the document's view into the main window's client area.
  virtual bool AttachView(TLxDocument* Document, QWidget*& View);
  virtual bool ExecuteOpenDialog();
  virtual bool SaveDocumentAs(TLxDocument* Document);
  // Message-box results: 6 Yes, 7 No, 2 Cancel.
  virtual int AskSaveChanges(const QString& DocumentName);
  virtual int AskOverwrite(const QString& FileName);
  // The main window's close query.
  virtual void CloseQuery(QObject* Sender, bool& CanClose);

  // Demonstration client: the commands "UNDO" and "REDO", the targets "UNDO" and "REDO".
  void ExecuteDemoCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                          TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params) override;
  void GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                    QPoint& Point) override;
  void AttachPlayback(TLxDemoPlayback* Playback) override;
  void DetachPlayback() override;

  virtual void AddToRecentFiles(TLxDocument* Document);
  // Entered once: hides the Open and Save buttons, locks the file commands, exit code -1.
  virtual void EnterPluginMode(bool On);
  // Closes the current document, then opens the file as the new current one. On failure the
  // error is shown and Document is none.
  virtual bool OpenDocument(const QString& FileName, TLxDocument*& Document, bool AddToRecent);
  virtual bool CanUndo();
  virtual bool CanRedo();
  virtual void Undo();
  virtual void Redo();

  // ---- commands ----
  virtual void OpenClick(QObject* Sender);
  virtual void CloseClick(QObject* Sender);
  virtual void SaveAsClick(QObject* Sender);
  virtual void UndoClick(QObject* Sender);
  virtual void UndoAllClick(QObject* Sender);
  virtual void RedoClick(QObject* Sender);
  virtual void RedoAllClick(QObject* Sender);

  // ---- non-virtual ----
  void AddRecentFile(const QString& FileName);
  void RecentFileClick(QObject* Sender);
  bool CloseCurrentDocument();
  void ClearRedo();
  TLxDocument* CurrentDocument() const;
  int DocumentCount() const { return static_cast<int>(FDocuments.size()); }
  TLxDocument* Documents(int Index) const;
  // The first of Arguments (the program's arguments without the program) when it names an
  // existing file.
  void OpenCommandLineDocument(const QStringList& Arguments);

  const QStringList& RecentFiles() const { return FRecentFiles; }
  // The recent-file items of the File menu, first to last.
  QList<QAction*> RecentFileItems() const;
  bool PluginMode() const { return FPluginMode; }
  TLxDemoPlayback* Playback() const { return FPlayback.data(); }

  int32_t FMaxRecentFiles = 5;

protected:
  // Appends a line to the attached playback's script at its insertion point.
  void RecordLine(const QString& Line);
  // Whether recorded commands get a balloon message line.
  bool RecordMessages() const;
  // After Undo or Undo All: the document has no unsaved changes once it is back at the state
  // its file holds.
  void UndoneToFirstState();

  bool FPluginMode = false;
  QPointer<TLxDemoPlayback> FPlayback;
  std::vector<std::unique_ptr<TLxDocument>> FDocuments;
  QStringList FRecentFiles;
};

inline const QUuid LxEditorSettingsGuid{"{C0F4C248-34D7-4014-8116-24BEE9AB5C30}"};

// The process-wide editor (the graphics editor); null while none exists.
extern TLxEditor* DocumentEditor;

// Text with its first "%s" replaced by Name ("%%" gives "%"); the name is appended after a
// blank when the text has no placeholder. Language files are outside input: nothing else in
// the text is interpreted.
QString LxFormatName(const QString& Text, const QString& Name);
