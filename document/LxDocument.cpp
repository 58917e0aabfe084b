/*
 * Keeps one document's file name, format, change state and observers. Loading, saving, prompting
 * and removal go through an editor: the one given, or the default set by
 * LxSetDefaultDocumentEditor. Loading and saving mark the document unchanged and record whether
 * the undo history is at its first state. Changed tells observers and clears FUnchanged. Close
 * settles unsaved changes with the editor, tells observers, and hands the document to the editor
 * for removal.
 */
#include "document/LxDocument.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"

#include <algorithm>

namespace {

ILxDocumentEditor* gDefaultEditor = nullptr;

// Answers of AskSaveChanges.
constexpr int AnswerYes = 6;
constexpr int AnswerNo = 7;

}  // namespace

ILxDocumentEditor* LxSetDefaultDocumentEditor(ILxDocumentEditor* Editor)
{
  ILxDocumentEditor* Previous = gDefaultEditor;
  gDefaultEditor = Editor;
  return Previous;
}

ILxDocumentEditor* LxDefaultDocumentEditor()
{
  return gDefaultEditor;
}

// The editor is fixed at construction, so a later default does not affect existing documents. If
// the editor is still null, loading and saving fail.
TLxDocument::TLxDocument(ILxDocumentEditor* Editor)
  : QObject(nullptr), FEditor(Editor ? Editor : gDefaultEditor),
    FHistory(std::make_unique<TLxCommandHistoryList>())
{
}

TLxDocument::~TLxDocument()
{
  // The view is ours even when the main window holds it as a child.
  delete FView.data();
}

void TLxDocument::AddObserver(ILxDocumentObserver* Observer)
{
  // Null and duplicate observers are ignored.
  if (Observer && std::find(FObservers.begin(), FObservers.end(), Observer) == FObservers.end())
    FObservers.push_back(Observer);
}

void TLxDocument::RemoveObserver(ILxDocumentObserver* Observer)
{
  auto It = std::find(FObservers.begin(), FObservers.end(), Observer);
  if (It != FObservers.end())
    FObservers.erase(It);
}

bool TLxDocument::LoadFromFile(const QString& FileName)
{
  TLxDocumentFormats* Formats = FEditor ? FEditor->GetFormats() : nullptr;
  if (!Formats)
    return false;
  // The format is passed in and out, and is kept only when loading succeeds.
  int32_t Format = FFormat;
  if (!Formats->Load(this, FileName, Format))
    return false;
  FFormat = Format;
  FFileName = FileName;
  // Changed clears FUnchanged, so the flag is set again after it.
  Changed();
  FUnchanged = true;
  FSavedAtFirstState = !FHistory->CanUndo();
  return true;
}

bool TLxDocument::SaveToFile(const QString& FileName, int32_t Format)
{
  TLxDocumentFormats* Formats = FEditor ? FEditor->GetFormats() : nullptr;
  if (!Formats || !Formats->Save(this, FileName, Format))
    return false;
  FUnchanged = true;
  FSavedAtFirstState = !FHistory->CanUndo();
  FFileName = FileName;
  FFormat = Format;
  if (FEditor)
    FEditor->UpdateCaption();
  return true;
}

bool TLxDocument::Save()
{
  if (FFileName.isEmpty())
    return false;
  return SaveToFile(FFileName, FFormat);
}

bool TLxDocument::Close()
{
  BeforeClose();
  // Without an editor a changed document cannot close. Any answer other than yes or no also keeps
  // CanClose false.
  bool CanClose = FCloseWithoutPrompt || FUnchanged;
  if (!CanClose && FEditor) {
    switch (FEditor->AskSaveChanges(DocumentName())) {
    case AnswerYes:
      CanClose = FEditor->SaveDocumentAs(this);
      break;
    case AnswerNo:
      CanClose = true;
      break;
    default:
      break;
    }
  }
  if (!CanClose)
    return false;
  NotifyClosed();
  // RemoveDocument destroys this object: nothing of it may be used afterwards.
  ILxDocumentEditor* const Editor = FEditor;
  if (Editor) {
    Editor->RemoveDocument(this);
    Editor->UpdateCaption();
  }
  return true;
}

void TLxDocument::Changed()
{
  // A copy: an observer may remove itself while it is told.
  const std::vector<ILxDocumentObserver*> Observers = FObservers;
  // Observers are told in reverse order of adding. One removed during the loop is skipped.
  for (auto It = Observers.rbegin(); It != Observers.rend(); ++It)
    if (std::find(FObservers.begin(), FObservers.end(), *It) != FObservers.end())
      (*It)->DocumentChanged(this);
  FUnchanged = false;
}

void TLxDocument::NotifyClosed()
{
  const std::vector<ILxDocumentObserver*> Observers = FObservers;
  for (auto It = Observers.rbegin(); It != Observers.rend(); ++It)
    if (std::find(FObservers.begin(), FObservers.end(), *It) != FObservers.end())
      (*It)->DocumentClosed(this);
}

QString TLxDocument::DocumentName() const
{
  if (FFileName.isEmpty())
    return GetLocalString(TextUntitled, QStringLiteral("Untitled"));
  // Without a slash, lastIndexOf gives -1 and the whole name is returned. "/a/b.txt" gives
  // "b.txt".
  return FFileName.mid(FFileName.lastIndexOf(QLatin1Char('/')) + 1);
}
