// LxDocument: the document that lives in a file, without any window.
//
// TLxDocument knows its file, whether it has unsaved changes, its undo history, its view and
// the observers to tell about changes. What it needs from the editor that holds it (the
// formats, the caption, the question whether to save changes, Save As, its removal) it asks
// through ILxDocumentEditor; the editor module (document/LxEditor.h) implements that. The view
// is a window-side object the document owns but does not know: it is made by CreateView and
// handed out as QWidget where widgets are known.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/LxClasses.h"

class QWidget;
class TLxDocument;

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

// What a document asks of the editor that holds it.
class ILxDocumentEditor
{
public:
  virtual ~ILxDocumentEditor() = default;
  virtual TLxDocumentFormats* GetFormats() = 0;
  virtual void UpdateCaption() = 0;
  // Message-box results: 6 Yes, 7 No, 2 Cancel.
  virtual int AskSaveChanges(const QString& DocumentName) = 0;
  virtual bool SaveDocumentAs(TLxDocument* Document) = 0;
  // Takes the document out of the editor's list, which destroys it.
  virtual void RemoveDocument(TLxDocument* Document) = 0;
};

// The process-wide editor documents made without one use (null: none); returns the previous.
ILxDocumentEditor* LxSetDefaultDocumentEditor(ILxDocumentEditor* Editor);
ILxDocumentEditor* LxDefaultDocumentEditor();

// A document loaded from or saved to one file through its editor's formats.
class TLxDocument : public QObject
{
  Q_OBJECT

public:
  // Editor null means the process-wide editor.
  explicit TLxDocument(ILxDocumentEditor* Editor = nullptr);
  ~TLxDocument() override;

  // The view shows the document; it is created on first request and owned by the document.
  virtual void CreateView(QWidget*& View) = 0;
  // Instantiated where widgets are known (the view is a widget; this layer has none).
  template <typename TWidget = QWidget>
  TWidget* GetView()
  {
    if (!FView) {
      TWidget* View = nullptr;
      CreateView(View);
      FView = View;
    }
    return static_cast<TWidget*>(FView.data());
  }
  // The view if it exists, without creating it.
  template <typename TWidget = QWidget>
  TWidget* View() const
  {
    return static_cast<TWidget*>(FView.data());
  }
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

  ILxDocumentEditor* Editor() const { return FEditor; }
  TLxCommandHistoryList* History() const { return FHistory.get(); }
  int ObserverCount() const { return static_cast<int>(FObservers.size()); }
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
  ILxDocumentEditor* FEditor;
  std::vector<ILxDocumentObserver*> FObservers;
  // The view as the object it is; it is a widget.
  QPointer<QObject> FView;
  std::unique_ptr<TLxCommandHistoryList> FHistory;
  bool FSavedAtFirstState = true;
};
