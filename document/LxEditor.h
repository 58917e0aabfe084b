// LxEditor: the editor module around the documents (document/LxDocument.h).
//
// TLxEditor owns the open documents (at most one in this program: opening a file closes the
// current one) and the File and Edit commands around them: Open, Save As, Close, the recent
// files, Undo, Undo All, Redo, Redo All, the window caption and the question whether to save
// changes. The image document and the graphics editor derive from the document and the editor
// and supply the concrete document, view and formats.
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
#include "foundation/LxLocalizer.h"
#include "foundation/LxToolParameters.h"
#include "document/LxDocument.h"
#include "foundation/LxModule.h"

#include "demo/LxDemo.h"
#include "demo/LxDemoHandler.h"

class QAction;
class QMenu;
class QToolBar;
class TLxOpenDialog;
class TLxDemoPlayback;
class TLxDemoScriptParams;
class TLxDemoScriptUserAction;
class TLxEditor;

// What a demonstration can reach of the editor beyond "Undo" and "Redo": the menus it opens
// before pointing at an item, and the open and save dialogs while one is shown.
enum TLxEditorDemoTarget : int
{
  EditorDemoFileMenu,
  EditorDemoEditMenu,
  EditorDemoViewMenu,
  EditorDemoHelpMenu,
  EditorDemoSaveAs,
  EditorDemoSaveAsMenuItem,
  EditorDemoDialogFile,
  EditorDemoDialogPreview,
  EditorDemoDialogFileName,
  EditorDemoDialogOk,
  EditorDemoDialogCancel,
  EditorDemoDialogToTemp,
  EditorDemoTargetCount
};

inline constexpr TLxDemoTarget LxEditorDemoTargets[EditorDemoTargetCount] = {
    {.Name = "FileMenu", .Point = true, .Meaning = "the File menu (a click opens it)"},
    {.Name = "EditMenu", .Point = true, .Meaning = "the Edit menu"},
    {.Name = "ViewMenu", .Point = true, .Meaning = "the View menu"},
    {.Name = "HelpMenu", .Point = true, .Meaning = "the Help menu"},
    {.Name = "SaveAs", .Point = true, .Meaning = "Save As on the Standard toolbar"},
    {.Name = "SaveAsMenuItem", .Point = true, .Meaning = "File > Save As..."},
    {.Name = "FileDialogFile", .Point = true,
     .Meaning = "FileDialogFile, name: the file's entry in the list of the open or save dialog"},
    {.Name = "FileDialogPreview", .Point = true, .Meaning = "the dialog's preview of the selected file"},
    {.Name = "FileDialogFileName", .Point = true, .Meaning = "the dialog's file name field"},
    {.Name = "FileDialogOk", .Point = true, .Meaning = "the dialog's Open or Save button"},
    {.Name = "FileDialogCancel", .Point = true, .Meaning = "the dialog's Cancel button"},
    {.Name = "FileDialogToTemp", .Command = true,
     .Meaning = "FileDialogToTemp name: the save dialog shows the temporary folder's Halvora folder and the "
                "name (a file of that name there is removed first, so that nothing asks)"},
};

// The folder a demonstration saves into: "Halvora" in the temporary folder.
QString LxDemoTempFolder();

// The folder the Open dialog starts in: beside the current photograph unless a demonstration
// opened it, else where the user last browsed, else the folder of the most recent file, else
// Fallback.
QString LxOpenDialogFolder(const QString& CurrentFile, bool CurrentIsDemonstrations, const QString& LastFolder,
                           const QStringList& RecentFiles, const QString& Fallback);

// The editor module: documents, File and Edit commands, recent files, caption, close query.
class TLxEditor : public TLxModuleWithControls, public ILxDemoHandler, public ILxDocumentEditor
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
  void UpdateCaption() override;
  // Takes the document out of the list, which destroys it.
  void RemoveDocument(TLxDocument* Document) override;
  // The current document's history, or none.
  virtual TLxCommandHistoryList* GetHistory();
  TLxDocumentFormats* GetFormats() override = 0;
  // A new empty document of the editor's kind (the caller owns it).
  virtual TLxDocument* CreateDocument() = 0;
  // Puts the document's view into the main window's client area.
  virtual bool AttachView(TLxDocument* Document, QWidget*& View);
  virtual bool ExecuteOpenDialog();
  bool SaveDocumentAs(TLxDocument* Document) override;
  // Message-box results: 6 Yes, 7 No, 2 Cancel.
  int AskSaveChanges(const QString& DocumentName) override;
  virtual int AskOverwrite(const QString& FileName);
  // What saving the document over FileName loses of what that file holds, one localized item
  // each (none by default).
  virtual QStringList RewriteLosses(TLxDocument* Document, const QString& FileName);
  // The overwrite question that names those losses; 6 Yes, 7 No.
  virtual int AskOverwriteLosing(const QString& FileName, const QStringList& Losses);
  // The main window's close query.
  virtual void CloseQuery(QObject* Sender, bool& CanClose);

  // Demonstration client: the commands "UNDO" and "REDO", the targets "UNDO" and "REDO".
  void ExecuteDemoCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                          TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params) override;
  void GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                    QPoint& Point) override;
  void AttachPlayback(TLxDemoPlayback* Playback) override;
  void DetachPlayback() override;
  // Registers the names of LxEditorDemoTargets (once the demonstration module exists).
  void RegisterDemoItems();
  // The open or save dialog being shown, or none.
  static TLxOpenDialog* ShownFileDialog();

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
  // Where the Open dialog starts (LxOpenDialogFolder).
  QString OpenDialogFolder() const;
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
  // The folder the user's last Open dialog showed when it closed.
  QString FLastFolder;
};

inline const QUuid LxEditorSettingsGuid{"{C0F4C248-34D7-4014-8116-24BEE9AB5C30}"};

// The process-wide editor (the graphics editor); null while none exists.
extern TLxEditor* DocumentEditor;


// The longest path the system accepts, in bytes without the terminating zero (PATH_MAX - 1).
inline constexpr int LxMaxPathBytes = 4095;
// Whether a name read from the settings can be a path at all: not empty, no zero character,
// at most LxMaxPathBytes in UTF-8. Anything else is dropped rather than shown in a menu.
bool LxIsPlausiblePath(const QString& Path);

// The name Save As writes and the index of its format in Formats. A typed extension of the chosen
// format is kept; one of another listed format selects that format; any other name gets the
// chosen format's default extension appended. -1 when Chosen is out of range or the name empty.
int LxSaveFileName(const TLxFileFormatArray& Formats, int Chosen, QString& FileName);
