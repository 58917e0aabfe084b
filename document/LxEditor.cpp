/*
 * Holds the documents of the main window and connects them to its File and Edit menus, standard
 * toolbar, caption and recent-file list, as the ILxDocumentEditor they ask for formats, save
 * questions and their own removal. FDocuments owns every open document, and its last element is
 * the current one, so activating a document rotates it to the back and removing one erases and
 * destroys it. Opening loads the new document before it closes the current one and only then
 * attaches the view to the shell's central host. Recent files live in FRecentFiles, are saved
 * through the settings reader and writer, and are mirrored as menu items whose captions are parsed
 * back on click. A demonstration playback can find the editor's controls and dialog parts, run
 * Undo, Redo and temp-folder commands, and receive recorded lines; plug-in mode hides and blocks
 * opening and saving.
 */
#include "document/LxEditor.h"

#include "foundation/LxForms.h"
#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "demo/LxDemo.h"
#include "demo/LxDemonstration.h"
#include "demo/LxDemoParameters.h"
#include "document/LxDialogs.h"
#include "platform/MessageBox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QLayout>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <stdexcept>

// Process-wide pointer to the editor, set by the constructor and cleared by the destructor only
// while it still points to that editor.
TLxEditor* DocumentEditor = nullptr;

namespace {

// Picture indexes in the shared list.
constexpr int OpenImage = 1;
constexpr int SaveImage = 2;
constexpr int UndoImage = 8;
constexpr int RedoImage = 9;

// Uses Qt's application name when no Application object exists, so the caption always has a title.
QString ApplicationTitle()
{
  return Application ? Application->Title() : QCoreApplication::applicationName();
}

// Returns the button code of the box, which callers compare with results such as IDYES; without an
// Application the box has no parent and the application name as its title.
int ShowMessage(const QString& Text, unsigned Flags)
{
  if (Application)
    return Application->MessageBox(Text, Flags);
  return LxMessageBox(nullptr, Text, QCoreApplication::applicationName(), Flags);
}

// The extension of a file name with its dot ("" when the name has none).
QString ExtractFileExt(const QString& FileName)
{
  // Only '/' counts as a folder separator: "dir/pic.JPG" gives Slash 3 and Dot 7, so ".JPG";
  // "/a.b/file" gives Dot 2, which is not after Slash 4, so "".
  const int Slash = FileName.lastIndexOf(QLatin1Char('/'));
  const int Dot = FileName.lastIndexOf(QLatin1Char('.'));
  return Dot > Slash ? FileName.mid(Dot) : QString();
}

// The name without its extension.
QString ChangeFileExtToNone(const QString& FileName)
{
  // "photo.png" becomes "photo"; a name without an extension comes back unchanged.
  const QString Ext = ExtractFileExt(FileName);
  return FileName.left(FileName.size() - Ext.size());
}

// Whether a format's mask ("*.jpg;*.jpeg") names the extension (with its dot, any case). A
// JPEG format also answers for the rarer spellings of its extension.
bool FormatHasExtension(const TLxFileFormatInfo& Format, const QString& Ext)
{
  // An empty extension or a bare "." matches no format.
  if (Ext.size() < 2)
    return false;
  // "*.JPG;*.jpeg" becomes "*.jpg" and "*.jpeg", which are compared with "*" plus the lowered
  // extension.
  const QStringList Masks = Format.Mask.toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts);
  const QString Lower = Ext.toLower();
  for (const QString& Mask : Masks)
    if (Mask.trimmed() == QLatin1Char('*') + Lower)
      return true;
  // The alias check needs a mask that is exactly "*.jpg"; then ".JFIF" matches through its lowered
  // form ".jfif".
  if (Masks.contains(QStringLiteral("*.jpg")))
    return Lower == QLatin1String(".jpe") || Lower == QLatin1String(".jfif") || Lower == QLatin1String(".jif");
  return false;
}

// Menu captions treat "&" as the mnemonic mark; a literal one is doubled.
QString EscapeMnemonic(QString Text)
{
  // "Tom & Jerry" becomes "Tom && Jerry", which the menu shows as "Tom & Jerry" with no mnemonic.
  return Text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Reverses EscapeMnemonic: each "&&" gives one "&", and a single "&" is kept, so "a&&b&c" becomes
// "a&b&c".
QString UnescapeMnemonic(const QString& Text)
{
  QString Result;
  Result.reserve(Text.size());
  for (int I = 0; I < Text.size(); ++I) {
    if (Text[I] == QLatin1Char('&') && I + 1 < Text.size() && Text[I + 1] == QLatin1Char('&'))
      ++I;
    Result += Text[I];
  }
  return Result;
}

} // namespace

// The limit counts UTF-8 bytes, not characters, so a path of non-Latin characters reaches it
// sooner.
bool LxIsPlausiblePath(const QString& Path)
{
  return !Path.isEmpty() && !Path.contains(QChar(0)) && Path.toUtf8().size() <= LxMaxPathBytes;
}

// Returns the index of the format to save with, or -1 for a bad choice or an empty name, and may
// append an extension. With formats JPEG ("*.jpg;*.jpeg") and PNG ("*.png") and Chosen 0,
// "scan.png" returns 1 and stays as it is. "scan" and "scan." match no format, so they become
// "scan" plus JPEG's lowered DefaultExt, and 0 is returned.
int LxSaveFileName(const TLxFileFormatArray& Formats, int Chosen, QString& FileName)
{
  if (Chosen < 0 || Chosen >= static_cast<int>(Formats.size()) || FileName.isEmpty())
    return -1;
  const QString Ext = ExtractFileExt(FileName);
  if (FormatHasExtension(Formats[static_cast<size_t>(Chosen)], Ext))
    return Chosen;
  for (size_t I = 0; I < Formats.size(); ++I)
    if (FormatHasExtension(Formats[I], Ext))
      return static_cast<int>(I);
  // A bare trailing dot stands for "no extension".
  if (Ext == QLatin1String("."))
    FileName.chop(1);
  FileName += Formats[static_cast<size_t>(Chosen)].DefaultExt.toLower();
  return Chosen;
}

// ---------------------------------------------------------------------------------------------
// TLxEditor
// ---------------------------------------------------------------------------------------------

TLxEditor::TLxEditor(QObject* Owner)
  : TLxModuleWithControls(Owner)
{
  setObjectName(QStringLiteral("Editor"));
  // The editor is registered globally and as the default document editor before the shell is
  // created.
  DocumentEditor = this;
  LxSetDefaultDocumentEditor(this);
  // Without a main window there is nowhere to put the menus, so construction fails with an
  // exception.
  ILxShell* Form = LxCreateShell();
  if (!Form)
    throw std::runtime_error("the editor needs the main window");

  QMenu* File = Form->GetFileMenu();
  QAction* Sep = Form->GetFileMenuSeparator();
  // Turns a member click handler into the callback form the shell expects, with the sender passed
  // through.
  auto Handler = [this](void (TLxEditor::*Click)(QObject*)) {
    return [this, Click](QObject* Sender) { (this->*Click)(Sender); };
  };

  // File-menu items are inserted in front of the shell's file-menu separator, in the order they
  // are added.
  OpenMenuItem = Form->AddMenuItem(QStringLiteral("Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), Sep,
                                   File, OpenImage, Handler(&TLxEditor::OpenClick), this);
  OpenMenuItem->setObjectName(QStringLiteral("OpenMenuItem"));
  // The Save item starts hidden, and its click runs SaveAsClick like the Save As item.
  SaveMenuItem = Form->AddMenuItem(QStringLiteral("Save"), QKeySequence(), Sep, File, SaveImage,
                                   Handler(&TLxEditor::SaveAsClick), this);
  SaveMenuItem->setObjectName(QStringLiteral("SaveMenuItem"));
  SaveMenuItem->setVisible(false);
  SaveAsMenuItem = Form->AddMenuItem(QStringLiteral("Save As..."), QKeySequence(Qt::CTRL | Qt::Key_S), Sep,
                                     File, SaveImage, Handler(&TLxEditor::SaveAsClick), this);
  SaveAsMenuItem->setObjectName(QStringLiteral("SaveAsMenuItem"));
  CloseMenuItem = Form->AddMenuItem(QStringLiteral("Close"), QKeySequence(), Sep, File, -1,
                                    Handler(&TLxEditor::CloseClick), this);
  CloseMenuItem->setObjectName(QStringLiteral("CloseMenuItem"));
  // The recent-file items go between the file-menu separator and this separator, which stands in
  // front of Exit; RecentFileItems relies on both.
  RecentFilesMenuSeparator = Form->AddSeparator(File, Form->GetExitMenuItem());
  RecentFilesMenuSeparator->setObjectName(QStringLiteral("RecentFilesMenuSeparator"));

  StandardToolbar = Form->AddToolbar(QStringLiteral("Standard"));
  StandardToolbar->setObjectName(QStringLiteral("StandardToolbar"));
  OpenToolButton = Form->AddToolButton(StandardToolbar, nullptr, nullptr, QStringLiteral("Open"), OpenImage,
                                       Handler(&TLxEditor::OpenClick), this);
  OpenToolButton->setObjectName(QStringLiteral("OpenToolButton"));
  SaveToolButton = Form->AddToolButton(StandardToolbar, nullptr, nullptr, QStringLiteral("Save As"),
                                       SaveImage, Handler(&TLxEditor::SaveAsClick), this);
  SaveToolButton->setObjectName(QStringLiteral("SaveToolButton"));

  // The Edit submenu goes in front of the View menu when the shell has one.
  EditMenuItem = Form->AddSubmenu(QStringLiteral("Edit"), nullptr,
                                  Form->GetViewMenu() ? Form->GetViewMenu()->menuAction() : nullptr);
  EditMenuItem->setObjectName(QStringLiteral("EditMenuItem"));
  UndoMenuItem = Form->AddMenuItem(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), nullptr,
                                   EditMenuItem, UndoImage, Handler(&TLxEditor::UndoClick), this);
  UndoMenuItem->setObjectName(QStringLiteral("UndoMenuItem"));
  UndoAllMenuItem = Form->AddMenuItem(QStringLiteral("Undo All"), QKeySequence(), nullptr, EditMenuItem, -1,
                                      Handler(&TLxEditor::UndoAllClick), this);
  UndoAllMenuItem->setObjectName(QStringLiteral("UndoAllMenuItem"));
  RedoMenuItem = Form->AddMenuItem(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y), nullptr,
                                   EditMenuItem, RedoImage, Handler(&TLxEditor::RedoClick), this);
  RedoMenuItem->setObjectName(QStringLiteral("RedoMenuItem"));
  RedoAllMenuItem = Form->AddMenuItem(QStringLiteral("Redo All"), QKeySequence(), nullptr, EditMenuItem, -1,
                                      Handler(&TLxEditor::RedoAllClick), this);
  RedoAllMenuItem->setObjectName(QStringLiteral("RedoAllMenuItem"));

  // The separator is kept so plug-in mode can hide it with the Open and Save buttons.
  EditToolbarSeparator = StandardToolbar->addSeparator();
  EditToolbarSeparator->setObjectName(QStringLiteral("EditToolbarSeparator"));
  UndoToolButton = Form->AddToolButton(StandardToolbar, nullptr, nullptr, QStringLiteral("Undo"), UndoImage,
                                       Handler(&TLxEditor::UndoClick), this);
  UndoToolButton->setObjectName(QStringLiteral("UndoToolButton"));
  RedoToolButton = Form->AddToolButton(StandardToolbar, nullptr, nullptr, QStringLiteral("Redo"), RedoImage,
                                       Handler(&TLxEditor::RedoClick), this);
  RedoToolButton->setObjectName(QStringLiteral("RedoToolButton"));

  Form->SetOnCloseQuery([this](QObject* Sender, bool& CanClose) { CloseQuery(Sender, CanClose); });
  // Dropped files open like files chosen in the dialog and join the recent list.
  Form->SetOnFileDrop([this](const QString& FileName) {
    // The handed-over image is the only one a plug-in run may show.
    if (FPluginMode)
      return;
    TLxDocument* Document = nullptr;
    OpenDocument(FileName, Document, true);
  });
  if (Application)
    Application->FOnTitleChange = [this](TLxApplication*) { UpdateCaption(); };
  UpdateCaption();
}

TLxEditor::~TLxEditor()
{
  // The shell and application callbacks capture this editor, so they are cleared before its
  // members go away.
  if (Application)
    Application->FOnTitleChange = nullptr;
  if (ILxShell* Shell = LxShell()) {
    Shell->SetOnCloseQuery(nullptr);
    Shell->SetOnFileDrop(nullptr);
  }
  // Documents go newest first; their views with them.
  while (!FDocuments.empty())
    FDocuments.pop_back();
  // Another editor may have taken over the globals since; they are cleared only if they still
  // point here.
  if (DocumentEditor == this)
    DocumentEditor = nullptr;
  if (LxDefaultDocumentEditor() == this)
    LxSetDefaultDocumentEditor(nullptr);
}

void TLxEditor::Localize()
{
  // Each caption falls back to its English text when no localized one exists.
  const QString Open = GetLocalCaption(TextOpen, QStringLiteral("Open"));
  const QString SaveAs = GetLocalCaption(TextSaveAs, QStringLiteral("Save As"));
  const QString Undo = GetLocalCaption(TextUndo, QStringLiteral("Undo"));
  const QString Redo = GetLocalCaption(TextRedo, QStringLiteral("Redo"));
  // An empty caption stays empty, without the dots.
  const auto Ellipsis = [](const QString& Text) { return Text.isEmpty() ? Text : Text + QStringLiteral("..."); };
  OpenMenuItem->setText(Ellipsis(Open));
  SaveMenuItem->setText(GetLocalCaption(TextSave, QStringLiteral("Save")));
  SaveAsMenuItem->setText(Ellipsis(SaveAs));
  CloseMenuItem->setText(GetLocalCaption(TextClose, QStringLiteral("Close")));
  StandardToolbar->setWindowTitle(GetLocalCaption(TextStandardToolbar, QStringLiteral("Standard")));
  EditMenuItem->setTitle(GetLocalCaption(TextEditMenu, QStringLiteral("Edit")));
  UndoMenuItem->setText(Undo);
  UndoAllMenuItem->setText(GetLocalCaption(TextUndoAll, QStringLiteral("Undo All")));
  RedoMenuItem->setText(Redo);
  RedoAllMenuItem->setText(GetLocalCaption(TextRedoAll, QStringLiteral("Redo All")));
  // Toolbar buttons show their hint as caption too.
  const std::pair<QAction*, QString> Buttons[] = {
    {OpenToolButton, Open}, {SaveToolButton, SaveAs}, {UndoToolButton, Undo}, {RedoToolButton, Redo}};
  // The same localized word serves as the button's text and as its tooltip.
  for (const auto& [Button, Text] : Buttons) {
    Button->setText(Text);
    Button->setToolTip(Text);
  }
  // Runs after the toolbar's window title has been relabeled.
  if (ILxShell* Shell = LxShell())
    Shell->RelabelVisibilityItems();
}

void TLxEditor::LoadSettings(TLxSDFReader& Reader)
{
  // Settings of another module or an older layout lack this node and leave the recent list as it
  // is.
  if (!Reader.OpenNode(1, LxEditorSettingsGuid))
    return;
  if (Reader.OpenNode(1)) {
    int32_t Count = 0;
    // Element 0 of the inner node holds the number of stored paths; the paths use ids 1 to Count.
    Reader.ReadInteger(0, Count);
    // Positions Count down to 1, as far as they are present; walking the elements that exist
    // keeps a damaged count from costing anything.
    std::map<uint32_t, QString, std::greater<uint32_t>> Entries;
    if (const TLxSDFNode* Node = Reader.Current()) {
      const TLxSDFItems& Items = Node->Items();
      for (int I = 0; I < Items.ElementCount(); ++I) {
        const uint32_t Id = Items.Elements(I)->Id();
        // Ids outside 1..Count, or ids already taken, are skipped, so a repeated element cannot
        // replace the first one.
        if (Id < 1 || Count < 1 || Id > static_cast<uint32_t>(Count) || Entries.count(Id))
          continue;
        // Longer than any path could be: not read at all.
        if (Items.Elements(I)->Length() / 2 > LxMaxPathBytes)
          continue;
        QString Name;
        if (Reader.ReadWideString(Id, Name) && LxIsPlausiblePath(Name))
          Entries.emplace(Id, Name);
      }
    }
    // The map runs from the highest id down and AddRecentFile puts each entry in front, so ids 1,
    // 2, 3 are added as 3, 2, 1 and end up as [1, 2, 3].
    for (const auto& [Id, Name] : Entries)
      AddRecentFile(Name);
    // The inner node is closed only when it was opened; the outer one always is.
    Reader.CloseNode();
  }
  Reader.CloseNode();
}

void TLxEditor::SaveSettings(TLxSDFWriter& Writer)
{
  Writer.BeginNode(1, LxEditorSettingsGuid);
  // Paths are written under ids 1 to N in list order, so the front entry gets id 1, which
  // LoadSettings puts back in front.
  Writer.BeginNode(1, static_cast<int32_t>(FRecentFiles.size()));
  for (int I = 0; I < FRecentFiles.size(); ++I)
    Writer.WriteWideString(static_cast<uint32_t>(I + 1), FRecentFiles[I]);
  Writer.EndNode();
  Writer.EndNode();
}

void TLxEditor::SettingsLoaded()
{
  // mid(1) drops the program's own path.
  OpenCommandLineDocument(QCoreApplication::arguments().mid(1));
}

void TLxEditor::OpenCommandLineDocument(const QStringList& Arguments)
{
  // Only the first argument is used, and only when it names an existing regular file, so any other
  // argument opens nothing and shows no error.
  if (Arguments.isEmpty() || Arguments.first().isEmpty() || !QFileInfo(Arguments.first()).isFile())
    return;
  TLxDocument* Document = nullptr;
  OpenDocument(Arguments.first(), Document, true);
}

void TLxEditor::UpdateControls()
{
  TLxDocument* Document = CurrentDocument();
  const bool HasDocument = Document != nullptr;
  // Save is offered only for a document with unsaved changes; Save As only needs a document.
  SaveMenuItem->setEnabled(HasDocument && !Document->FUnchanged);
  SaveAsMenuItem->setEnabled(HasDocument);
  SaveToolButton->setEnabled(HasDocument);
  CloseMenuItem->setEnabled(HasDocument);
  const bool Undoable = CanUndo();
  const bool Redoable = CanRedo();
  UndoMenuItem->setEnabled(Undoable);
  UndoAllMenuItem->setEnabled(Undoable);
  RedoMenuItem->setEnabled(Redoable);
  RedoAllMenuItem->setEnabled(Redoable);
  UndoToolButton->setEnabled(Undoable);
  RedoToolButton->setEnabled(Redoable);
  OpenMenuItem->setEnabled(true);
  OpenToolButton->setEnabled(true);
  // The unsaved-changes mark in the title follows the document.
  UpdateCaption();
}

// Documents not in the list are ignored.
void TLxEditor::ActivateDocument(TLxDocument* Document)
{
  auto It = std::find_if(FDocuments.begin(), FDocuments.end(),
                         [Document](const auto& D) { return D.get() == Document; });
  if (It == FDocuments.end())
    return;
  // Moves the document to the back, where CurrentDocument looks, and keeps the others in order:
  // [A, B, C] with A activated becomes [B, C, A].
  std::rotate(It, It + 1, FDocuments.end());
  UpdateCaption();
}

void TLxEditor::UpdateCaption()
{
  ILxShell* Shell = LxShell();
  if (!Shell)
    return;
  const QString Title = ApplicationTitle();
  TLxDocument* Document = CurrentDocument();
  // A star after the name marks changes not yet saved.
  Shell->SetCaption(Document ? Document->DocumentName() + (Document->FUnchanged ? QString() : QStringLiteral("*")) +
                                   QStringLiteral(" - ") + Title
                             : Title);
}

// A pointer not in the list is ignored.
void TLxEditor::RemoveDocument(TLxDocument* Document)
{
  auto It = std::find_if(FDocuments.begin(), FDocuments.end(),
                         [Document](const auto& D) { return D.get() == Document; });
  if (It == FDocuments.end())
    return;
  // Out of the list first, so nothing finds it while it is destroyed.
  std::unique_ptr<TLxDocument> Doomed = std::move(*It);
  // Doomed destroys the document at the end of the function, after the vector no longer holds it.
  FDocuments.erase(It);
}

TLxCommandHistoryList* TLxEditor::GetHistory()
{
  TLxDocument* Document = CurrentDocument();
  // Undo and redo always act on the current document; with none there is no history.
  return Document ? Document->History() : nullptr;
}

bool TLxEditor::AttachView(TLxDocument* Document, QWidget*& View)
{
  // GetView creates the view the first time it is asked for.
  View = Document ? Document->GetView() : nullptr;
  if (!View)
    return false;
  // The view fills the main window's client area.
  if (ILxShell* Shell = LxShell()) {
    QWidget* Host = Shell->GetCentralHost();
    QLayout* Layout = Host->layout();
    // The host's layout is created once, without margins or spacing, and later views are added to
    // it.
    if (!Layout) {
      Layout = new QVBoxLayout(Host);
      Layout->setContentsMargins(0, 0, 0, 0);
      Layout->setSpacing(0);
    }
    View->setParent(Host);
    Layout->addWidget(View);
    View->show();
  }
  // Succeeds whenever a view exists, even if no shell is there to place it.
  return true;
}

bool TLxEditor::ExecuteOpenDialog()
{
  TLxDocumentFormats* Formats = GetFormats();
  if (!Formats)
    return false;
  QString FileName;
  bool Result;
  {
    // The dialog lives in this block, so it is destroyed before events are processed and the file
    // is loaded.
    TLxOpenDialog Dialog(LxShell() ? LxShell()->Window() : nullptr, Formats);
    Dialog.setDirectory(OpenDialogFolder());
    Result = Dialog.Execute();
    if (Result)
      FileName = Dialog.FileName();
    // A playing demonstration leaves the user's last folder alone; otherwise a cancel remembers
    // the folder the dialog was showing.
    if (!LxDemonstrationPlaying())
      FLastFolder = Result ? QFileInfo(FileName).absolutePath() : Dialog.directory().absolutePath();
  }
  // The screen under the closed dialog repaints before a long load begins.
  QCoreApplication::processEvents();
  if (Result) {
    TLxDocument* Document = nullptr;
    // The document is reported through the out parameter, which this caller does not need.
    Result = OpenDocument(FileName, Document, true);
  }
  return Result;
}

bool TLxEditor::SaveDocumentAs(TLxDocument* Document)
{
  TLxDocumentFormats* Formats = GetFormats();
  if (!Document || !Formats)
    return false;
  TLxFileFormatArray List;
  Formats->GetSaveFormats(List);

  QString FileName;
  int FilterIndex = 0;
  bool Chosen;
  {
    TLxSaveDialog Dialog(LxShell() ? LxShell()->Window() : nullptr, Formats);
    Dialog.SetFileName(ChangeFileExtToNone(Document->FFileName));
    // The dialog counts filters from 1, so the list index is shifted by one.
    Dialog.SetFilterIndex(IndexOfFormat(List, Document->FFormat) + 1);
    Chosen = Dialog.Execute();
    if (Chosen) {
      FileName = Dialog.FileName();
      FilterIndex = Dialog.FilterIndex();
    }
  }
  QCoreApplication::processEvents();
  // A cancelled dialog, an empty name or a filter outside 1..List.size() ends without saving.
  if (!Chosen || FileName.isEmpty() || FilterIndex < 1 || FilterIndex > static_cast<int>(List.size()))
    return false;

  // The format can switch to the one that matches a typed extension; a missing extension gets the
  // chosen format's own.
  const int Index = LxSaveFileName(List, FilterIndex - 1, FileName);
  if (Index < 0)
    return false;
  const TLxFileFormatInfo& Format = List[static_cast<size_t>(Index)];
  // Overwriting needs a Yes; RewriteLosses decides whether the question also lists what the
  // rewrite would lose.
  if (QFileInfo::exists(FileName)) {
    const QStringList Losses = RewriteLosses(Document, FileName);
    if ((Losses.isEmpty() ? AskOverwrite(FileName) : AskOverwriteLosing(FileName, Losses)) != IDYES)
      return false;
  }
  if (Document->SaveToFile(FileName, Format.Id))
    return true;
  // A full disk or a read-only folder: the user learns why, and the file that was there is
  // untouched (saves go through a temporary file and a rename).
  if (!Formats->SaveCancelled()) {
    QString Text = LxFormatName(GetLocalString(TextSaveFailed, QStringLiteral("The file %s could not be saved.")), FileName);
    const QString Reason = Formats->SaveFailureReason();
    if (!Reason.isEmpty())
      Text += QStringLiteral("\n\n") + Reason;
    ShowMessage(Text, MB_ICONSTOP | MB_OK);
  }
  return false;
}

// The list is empty, so SaveDocumentAs asks only the plain overwrite question.
QStringList TLxEditor::RewriteLosses(TLxDocument*, const QString&)
{
  return {};
}

int TLxEditor::AskOverwriteLosing(const QString& FileName, const QStringList& Losses)
{
  QString Text = LxFormatName(GetLocalString(TextAskReplaceLosing,
                                             QStringLiteral("The file %s already exists. Replacing it loses what this "
                                                            "program does not keep:")),
                              FileName);
  // Each loss goes on its own line, prefixed "- ", under the question.
  for (const QString& Loss : Losses)
    Text += QStringLiteral("\n- ") + Loss;
  Text += QStringLiteral("\n\n") + GetLocalString(TextAskReplaceAnyway, QStringLiteral("Do you want to replace it anyway?"));
  return ShowMessage(Text, MB_ICONWARNING | MB_YESNO);
}

int TLxEditor::AskSaveChanges(const QString& DocumentName)
{
  // Returns the Yes, No or Cancel code of the box, which the document's Close acts on.
  return ShowMessage(LxFormatName(GetLocalString(TextAskSaveChanges, QStringLiteral("Do you want to save the changes to %s?")),
                                  DocumentName),
                     MB_ICONWARNING | MB_YESNOCANCEL);
}

int TLxEditor::AskOverwrite(const QString& FileName)
{
  return ShowMessage(
      LxFormatName(GetLocalString(TextAskReplaceFile, QStringLiteral("The file %s already exists. Do you want to replace it?")),
                   FileName),
      MB_ICONWARNING | MB_YESNO);
}

void TLxEditor::CloseQuery(QObject*, bool& CanClose)
{
  // From newest to oldest, each Close can remove its document and shorten the list, so an index
  // past the new end is skipped. The first refusal stops the walk with CanClose false; without
  // documents CanClose stays as it came in.
  for (int I = DocumentCount() - 1; I >= 0; --I) {
    if (I >= DocumentCount())
      continue;
    CanClose = Documents(I)->Close();
    if (!CanClose)
      break;
  }
}

QString LxOpenDialogFolder(const QString& CurrentFile, bool CurrentIsDemonstrations, const QString& LastFolder,
                           const QStringList& RecentFiles, const QString& Fallback)
{
  // The order is: the current file's folder, unless it belongs to a demonstration; then the last
  // dialog folder; then the newest recent file's folder; then Fallback. With no document, no last
  // folder and a recent file "/pics/a.jpg", the result is "/pics".
  if (!CurrentFile.isEmpty() && !CurrentIsDemonstrations)
    return QFileInfo(CurrentFile).absolutePath();
  if (!LastFolder.isEmpty())
    return LastFolder;
  if (!RecentFiles.isEmpty())
    return QFileInfo(RecentFiles.first()).absolutePath();
  return Fallback;
}

QString TLxEditor::OpenDialogFolder() const
{
  // The Pictures folder if the system names an existing one, else the home folder.
  QString Fallback = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (Fallback.isEmpty() || !QFileInfo(Fallback).isDir())
    Fallback = QDir::homePath();
  const TLxDocument* Current = CurrentDocument();
  // A demonstration's photographs are closed without asking; that mark tells them apart. While
  // it plays, its own dialogs open beside them, as its script expects.
  const bool Foreign = Current && Current->FCloseWithoutPrompt && !LxDemonstrationPlaying();
  return LxOpenDialogFolder(Current ? Current->FFileName : QString(), Foreign, FLastFolder, FRecentFiles, Fallback);
}

QString LxDemoTempFolder()
{
  // A fixed subfolder of the system's temporary folder, which the temp-folder demo command creates
  // when needed.
  return QDir::temp().filePath(QStringLiteral("Halvora"));
}

namespace {

QString DemoTargetName(TLxEditorDemoTarget Target)
{
  // Upper case, to match the upper-cased script words it is compared with.
  return QString::fromLatin1(LxEditorDemoTargets[Target].Name).toUpper();
}

QDialogButtonBox* DialogButtons(TLxOpenDialog* Dialog)
{
  return Dialog ? Dialog->findChild<QDialogButtonBox*>() : nullptr;
}

// The list of the dialog's folder, as it is shown (list or detail view).
QAbstractItemView* DialogFileList(TLxOpenDialog* Dialog)
{
  if (!Dialog)
    return nullptr;
  // The dialog shows either its list or its detail view; the one visible is used, and null comes
  // back when neither is visible.
  for (const char* Name : {"listView", "treeView"})
    if (auto* View = Dialog->findChild<QAbstractItemView*>(QString::fromLatin1(Name)); View && View->isVisible())
      return View;
  return nullptr;
}

}  // namespace

TLxOpenDialog* TLxEditor::ShownFileDialog()
{
  // Only a visible TLxOpenDialog that is the active modal widget counts.
  auto* Dialog = qobject_cast<TLxOpenDialog*>(QApplication::activeModalWidget());
  return Dialog && Dialog->isVisible() ? Dialog : nullptr;
}

void TLxEditor::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  // Menus and controls that exist for the whole run are registered directly; the dialog parts are
  // looked up by the lambdas each time playback asks, because they exist only while a dialog is
  // shown.
  const TLxDemoTarget* T = LxEditorDemoTargets;
  if (ILxShell* Shell = LxShell()) {
    LxRegisterDemoTarget(D, QString(), T[EditorDemoFileMenu], Shell->GetFileMenu());
    LxRegisterDemoTarget(D, QString(), T[EditorDemoViewMenu], Shell->GetViewMenu());
    LxRegisterDemoTarget(D, QString(), T[EditorDemoHelpMenu], Shell->GetHelpMenu());
  }
  LxRegisterDemoTarget(D, QString(), T[EditorDemoEditMenu], EditMenuItem);
  LxRegisterDemoTarget(D, QString(), T[EditorDemoSaveAs], SaveToolButton);
  LxRegisterDemoTarget(D, QString(), T[EditorDemoSaveAsMenuItem], SaveAsMenuItem);
  LxRegisterDemoTarget(D, QString(), T[EditorDemoDialogPreview], std::function<QObject*()>([]() -> QObject* {
                         TLxOpenDialog* Dialog = ShownFileDialog();
                         return Dialog ? Dialog->PreviewBox() : nullptr;
                       }));
  LxRegisterDemoTarget(D, QString(), T[EditorDemoDialogFileName], std::function<QObject*()>([]() -> QObject* {
                         TLxOpenDialog* Dialog = ShownFileDialog();
                         return Dialog ? Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
                       }));
  LxRegisterDemoTarget(D, QString(), T[EditorDemoDialogOk], std::function<QObject*()>([]() -> QObject* {
                         QDialogButtonBox* Buttons = DialogButtons(ShownFileDialog());
                         if (!Buttons)
                           return nullptr;
                         // The Open button, or else the Save button, so one target serves both
                         // kinds of dialog.
                         QPushButton* Button = Buttons->button(QDialogButtonBox::Open);
                         return Button ? Button : Buttons->button(QDialogButtonBox::Save);
                       }));
  LxRegisterDemoTarget(D, QString(), T[EditorDemoDialogCancel], std::function<QObject*()>([]() -> QObject* {
                         QDialogButtonBox* Buttons = DialogButtons(ShownFileDialog());
                         return Buttons ? Buttons->button(QDialogButtonBox::Cancel) : nullptr;
                       }));
}

void TLxEditor::ExecuteDemoCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                                   TLxDemoScriptUserAction*, const TLxDemoScriptParams& Params)
{
  // Commands are compared in upper case, so "undo" and "Undo" both run Undo.
  const QString Word = Command.toUpper();
  if (Word == QLatin1String("UNDO")) {
    UndoClick(this);
    Handled = true;
  } else if (Word == QLatin1String("REDO")) {
    RedoClick(this);
    Handled = true;
  } else if (Word == DemoTargetName(EditorDemoDialogToTemp)) {
    Handled = true;
    TLxOpenDialog* Dialog = ShownFileDialog();
    // Only the file-name part of the argument is kept: "Shots/beach.PNG" becomes "beach.PNG".
    const QString Name = QFileInfo(Params.AsString(0)).fileName();
    QDir Folder(LxDemoTempFolder());
    if (!Dialog || Name.isEmpty() || !Folder.mkpath(QStringLiteral(".")) ||
        (Folder.exists(Name) && !Folder.remove(Name))) {
      if (Playback)
        Playback->ReportError(QStringLiteral("Invalid arguments."));
      return;
    }
    Dialog->setDirectory(Folder);
    // The type of the file follows its extension, as a user would choose it.
    const QString Pattern = QStringLiteral("*.") + QFileInfo(Name).suffix().toLower();
    for (const QString& Filter : Dialog->nameFilters())
      if (Filter.contains(Pattern)) {
        Dialog->selectNameFilter(Filter);
        break;
      }
    if (auto* Edit = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      Edit->setText(Name);
  }
}

void TLxEditor::GetDemoPoint(TLxDemoPlayback*, const TLxDemoScriptParams& Params, bool& Handled,
                             QPoint& Point)
{
  // Parameter 0 names the target; for a dialog file, parameter 1 is the file's name.
  const QString Name = Params.AsString(0).toUpper();
  if (Name == DemoTargetName(EditorDemoDialogFile)) {
    // The entry of a file in the shown dialog's list, scrolled into view.
    QAbstractItemView* List = DialogFileList(ShownFileDialog());
    QAbstractItemModel* Model = List ? List->model() : nullptr;
    const QString File = Params.AsString(1);
    if (!Model || File.isEmpty())
      return;
    const QModelIndex Root = List->rootIndex();
    for (int Row = 0; Row < Model->rowCount(Root); ++Row) {
      const QModelIndex Index = Model->index(Row, 0, Root);
      // The name in column 0 is compared without regard to case; with no matching row Handled
      // stays false.
      if (Index.data().toString().compare(File, Qt::CaseInsensitive) != 0)
        continue;
      List->scrollTo(Index);
      // The centre of the row is mapped from the viewport to screen coordinates, after scrolling
      // it into view.
      Point = List->viewport()->mapToGlobal(List->visualRect(Index).center());
      Handled = true;
      return;
    }
    return;
  }
  QAction* Button = Name == QLatin1String("UNDO")   ? UndoToolButton
                    : Name == QLatin1String("REDO") ? RedoToolButton
                                                    : nullptr;
  if (!Button || !StandardToolbar)
    return;
  QWidget* Widget = StandardToolbar->widgetForAction(Button);
  if (!Widget)
    return;
  // The centre of the tool button's widget, in screen coordinates.
  Point = Widget->mapToGlobal(QPoint(Widget->width() / 2, Widget->height() / 2));
  Handled = true;
}

void TLxEditor::AttachPlayback(TLxDemoPlayback* Playback)
{
  FPlayback = Playback;
}

void TLxEditor::DetachPlayback()
{
  FPlayback = nullptr;
}

bool TLxEditor::RecordMessages() const
{
  // The option belongs to the demonstration module's playback, the one that records.
  TLxDemoPlayback* Playback = DemonstrationModule ? DemonstrationModule->Playback() : nullptr;
  if (!Playback)
    Playback = FPlayback.data();
  return Playback && Playback->RecordMessages();
}

void TLxEditor::RecordLine(const QString& Line)
{
  // Without an attached playback nothing is recorded.
  if (FPlayback)
    FPlayback->InsertLine(Line);
}

void TLxEditor::AddToRecentFiles(TLxDocument* Document)
{
  // Files opened by a playing demonstration do not enter the recent list.
  if (Document && !LxDemonstrationPlaying())
    AddRecentFile(Document->FFileName);
}

void TLxEditor::EnterPluginMode(bool On)
{
  // Once plug-in mode is on, later calls return at once.
  if (FPluginMode)
    return;
  OpenToolButton->setVisible(false);
  SaveToolButton->setVisible(false);
  EditToolbarSeparator->setVisible(false);
  FPluginMode = On;
  if (Application)
    Application->ExitCode = -1;
}

bool TLxEditor::OpenDocument(const QString& FileName, TLxDocument*& Document, bool AddToRecent)
{
  Document = nullptr;
  // A file that is not there is never handed to the formats: a reader that maps its file
  // could leave an empty one behind, and the reason would then read "empty".
  const bool Exists = QFileInfo::exists(FileName);
  // The new picture loads first: a file that does not open leaves the current one in place.
  std::unique_ptr<TLxDocument> NewDocument(Exists ? CreateDocument() : nullptr);
  // A failed load destroys the new document before the message, and the current document stays
  // open.
  if (!NewDocument || !NewDocument->LoadFromFile(FileName)) {
    NewDocument.reset();
    QString Text = LxFormatName(GetLocalString(TextCannotOpenFile, QStringLiteral("The file %s cannot be opened.")), FileName);
    TLxDocumentFormats* Formats = GetFormats();
    // The reason is the not-found text for a missing file, otherwise what the formats report, and
    // nothing when there are no formats.
    const QString Reason = !Exists   ? GetLocalString(TextOpenFailNotFound, QStringLiteral("The file does not exist."))
                           : Formats ? Formats->LoadFailureReason(FileName)
                                     : QString();
    if (!Reason.isEmpty())
      Text += QStringLiteral("\n\n") + Reason;
    ShowMessage(Text, MB_ICONSTOP | MB_OK);
    return false;
  }
  // The current document is closed only after the new one has loaded; if the user cancels that
  // close, NewDocument destroys the loaded one on return.
  if (!CloseCurrentDocument())
    return false;
  QWidget* View = nullptr;
  if (AttachView(NewDocument.get(), View)) {
    Document = NewDocument.get();
    // Pushed to the back, which already makes it current; ActivateDocument still updates the
    // caption, and Opened runs after that.
    FDocuments.push_back(std::move(NewDocument));
    ActivateDocument(Document);
    Document->Opened();
    if (AddToRecent)
      AddToRecentFiles(Document);
    return true;
  }
  // Without a view the loaded document is destroyed, and the message gives no reason.
  NewDocument.reset();
  ShowMessage(LxFormatName(GetLocalString(TextCannotOpenFile, QStringLiteral("The file %s cannot be opened.")), FileName),
              MB_ICONSTOP | MB_OK);
  return false;
}

bool TLxEditor::CanUndo()
{
  TLxCommandHistoryList* History = GetHistory();
  return History && History->CanUndo();
}

bool TLxEditor::CanRedo()
{
  TLxCommandHistoryList* History = GetHistory();
  return History && History->CanRedo();
}

void TLxEditor::Undo()
{
  if (TLxCommandHistoryList* History = GetHistory())
    History->Undo();
}

void TLxEditor::Redo()
{
  if (TLxCommandHistoryList* History = GetHistory())
    History->Redo();
}

void TLxEditor::OpenClick(QObject*)
{
  // Plug-in mode blocks the Open item, the Open button and recent files alike.
  if (!FPluginMode)
    ExecuteOpenDialog();
}

void TLxEditor::CloseClick(QObject*)
{
  // On success Close destroys the document through RemoveDocument.
  if (TLxDocument* Document = CurrentDocument())
    Document->Close();
}

void TLxEditor::SaveAsClick(QObject*)
{
  if (FPluginMode)
    return;
  if (TLxDocument* Document = CurrentDocument())
    SaveDocumentAs(Document);
}

void TLxEditor::UndoneToFirstState()
{
  // The first state is what the file holds only when it was loaded or saved there; after a
  // save with edits in it, undoing them all leaves changes the file does not have.
  TLxDocument* Document = CurrentDocument();
  if (Document && Document->SavedAtFirstState())
    Document->FUnchanged = true;
}

void TLxEditor::UndoClick(QObject*)
{
  if (CanUndo()) {
    // Only the step that leaves nothing to undo can mark the document unchanged.
    Undo();
    if (!CanUndo())
      UndoneToFirstState();
  }
  // Recorded even when nothing could be undone: a move to the Undo target, the optional message,
  // then the command.
  if (FPlayback) {
    RecordLine(QStringLiteral("MouseCurvedMove Undo"));
    if (RecordMessages())
      RecordLine(QStringLiteral("Message \"Undo\""));
    RecordLine(QStringLiteral("Undo"));
  }
}

void TLxEditor::RedoClick(QObject*)
{
  // Redo never marks the document unchanged; the redone state holds edits.
  if (CanRedo())
    Redo();
  if (FPlayback) {
    RecordLine(QStringLiteral("MouseCurvedMove Redo"));
    if (RecordMessages())
      RecordLine(QStringLiteral("Message \"Redo\""));
    RecordLine(QStringLiteral("Redo"));
  }
}

void TLxEditor::UndoAllClick(QObject*)
{
  // The early return keeps a document with nothing to undo from being marked unchanged.
  if (!CanUndo())
    return;
  while (CanUndo())
    Undo();
  UndoneToFirstState();
}

void TLxEditor::RedoAllClick(QObject*)
{
  while (CanRedo())
    Redo();
}

QList<QAction*> TLxEditor::RecentFileItems() const
{
  QList<QAction*> Items;
  ILxShell* Shell = LxShell();
  if (!Shell || !Shell->GetFileMenu())
    return Items;
  // The items strictly between the file-menu separator and RecentFilesMenuSeparator; if either is
  // missing, the list is empty.
  const QList<QAction*> All = Shell->GetFileMenu()->actions();
  const int From = All.indexOf(Shell->GetFileMenuSeparator());
  const int To = All.indexOf(RecentFilesMenuSeparator);
  if (From < 0 || To < 0)
    return Items;
  for (int I = From + 1; I < To; ++I)
    Items << All[I];
  return Items;
}

void TLxEditor::AddRecentFile(const QString& FileName)
{
  if (FileName.isEmpty())
    return;
  int Found = -1;
  // Duplicates are found without regard to case, and the stored spelling is kept when the entry
  // moves to the front.
  for (int I = 0; I < FRecentFiles.size(); ++I)
    if (FRecentFiles[I].compare(FileName, Qt::CaseInsensitive) == 0) {
      Found = I;
      break;
    }
  if (Found >= 0) {
    FRecentFiles.move(Found, 0);
  } else {
    FRecentFiles.prepend(FileName);
    // A new entry goes in front and the oldest entries drop off; a negative maximum counts as 0,
    // which empties the list.
    while (FRecentFiles.size() > std::max(FMaxRecentFiles, 0))
      FRecentFiles.removeLast();
  }

  ILxShell* Shell = LxShell();
  if (!Shell)
    return;
  QList<QAction*> Items = RecentFileItems();
  // Menu items are added until there are as many as entries, each directly after the file-menu
  // separator.
  while (Items.size() < FRecentFiles.size()) {
    // Right after the File menu's separator: in front of the item that follows it.
    const QList<QAction*> All = Shell->GetFileMenu()->actions();
    const int At = All.indexOf(Shell->GetFileMenuSeparator()) + 1;
    QAction* Before = At < All.size() ? All[At] : RecentFilesMenuSeparator;
    QAction* Item = Shell->AddMenuItem(QString(), QKeySequence(), Before, Shell->GetFileMenu(), -1,
                                       [this](QObject* Sender) { RecentFileClick(Sender); }, this);
    Item->setObjectName(QStringLiteral("RecentFileMenuItem"));
    Items = RecentFileItems();
  }
  for (int K = 0; K < Items.size() && K < FRecentFiles.size(); ++K)
    Items[K]->setText(QStringLiteral("&%1 %2").arg(K + 1).arg(EscapeMnemonic(FRecentFiles[K])));
}

void TLxEditor::RecentFileClick(QObject* Sender)
{
  auto* Item = qobject_cast<QAction*>(Sender);
  if (!Item || FPluginMode)
    return;
  const QString Caption = Item->text();
  // The caption "&2 D:/x && y.png" splits at its first space, which comes after the number.
  const int Space = Caption.indexOf(QLatin1Char(' '));
  if (Space < 0)
    return;
  // The unescaped path becomes "D:/x & y.png"; opening it moves it to the front of the list.
  const QString FileName = UnescapeMnemonic(Caption.mid(Space + 1));
  if (FileName.isEmpty())
    return;
  TLxDocument* Document = nullptr;
  OpenDocument(FileName, Document, true);
}

bool TLxEditor::CloseCurrentDocument()
{
  TLxDocument* Document = CurrentDocument();
  // With no document there is nothing to close, which counts as closed.
  return Document ? Document->Close() : true;
}

void TLxEditor::ClearRedo()
{
  if (TLxCommandHistoryList* History = GetHistory())
    History->ClearRedo();
}

TLxDocument* TLxEditor::CurrentDocument() const
{
  // The back of the list, which ActivateDocument and OpenDocument keep there.
  return FDocuments.empty() ? nullptr : FDocuments.back().get();
}

TLxDocument* TLxEditor::Documents(int Index) const
{
  // An index outside 0..DocumentCount()-1 gives null.
  if (Index < 0 || Index >= DocumentCount())
    return nullptr;
  return FDocuments[static_cast<size_t>(Index)].get();
}
