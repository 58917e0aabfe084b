// The document and editor bases: open, save as, close with its questions, recent files, undo
// and the unchanged flag, plug-in mode, demonstration answers and recording, settings.
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "app/LxMainForm.h"
#include "demo/LxDemo.h"
#include "document/LxDialogs.h"
#include "document/LxEditor.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

// Format ids the fake formats report and that the tests compare with FFormat and with the saved
// ids. They are not filter positions: in the save dialog filter 1 is JPEG and filter 2 is PNG.
constexpr int32_t JpegId = 0;
constexpr int32_t PngId = 2;

// Two formats. A file loads unless its content starts with "bad"; saving writes "saved".
class TFakeFormats : public TLxDocumentFormats
{
public:
  // Exactly two formats, so the save dialog has two filters. The open dialog's filter 3 is "all
  // supported formats", as the open-command test relies on.
  int Count() const override { return 2; }
  // Index 0 gives JPEG with two patterns and the default extension ".jpg". Every other index, not
  // only 1, gives PNG with ".png".
  TLxFileFormatInfo Items(int Index) const override
  {
    TLxFileFormatInfo Info;
    if (Index == 0)
      MakeFormatInfo(JpegId, QStringLiteral("JPEG"), QStringLiteral("*.jpg;*.jpeg"), Info, QStringLiteral(".jpg"));
    else
      MakeFormatInfo(PngId, QStringLiteral("PNG"), QStringLiteral("*.png"), Info, QStringLiteral(".png"));
    return Info;
  }
  // Fails when the file cannot be read or its first three bytes are "bad". For example,
  // "broken.jpg" holding "bad data" fails. Otherwise the format comes from the extension, ignoring
  // case: ".png" gives PngId and anything else gives JpegId. The document pointer is ignored.
  bool Load(TLxDocument*, const QString& FileName, int32_t& FormatId) override
  {
    QFile F(FileName);
    if (!F.open(QIODevice::ReadOnly) || F.read(3) == "bad")
      return false;
    FormatId = FileName.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? PngId : JpegId;
    return true;
  }
  // Overwrites the file with "saved" and records the exact name and format id that the editor
  // chose. The save-as tests read that record to check appended extensions.
  bool Save(TLxDocument*, const QString& FileName, int32_t FormatId) override
  {
    QFile F(FileName);
    if (!F.open(QIODevice::WriteOnly))
      return false;
    F.write("saved");
    Saved.append({FileName, FormatId});
    return true;
  }
  // One entry per successful Save, in call order. The tests clear it before each case so that
  // index 0 is the save under test.
  QList<std::pair<QString, int32_t>> Saved;
};

class TFakeDocument : public TLxDocument
{
public:
  using TLxDocument::TLxDocument;
  // The view is a bare widget made without a parent. The open test expects the main form's central
  // widget to become its parent.
  void CreateView(QWidget*& View) override { View = new QWidget; }
};

class TFakeEditor : public TLxEditor
{
public:
  // The editor keeps its formats as a member, so the tests can read Editor->Formats.Saved
  // directly.
  TLxDocumentFormats* GetFormats() override { return &Formats; }
  TLxDocument* CreateDocument() override { return new TFakeDocument(this); }
  TFakeFormats Formats;
};

// An edit as the image command states make it: redoing it marks the document modified.
class TFakeState : public TLxCommandState
{
public:
  // Keeps the document so that Redo can mark it modified. Undo does nothing here, so any return to
  // the unmodified state seen in the undo tests comes from the editor itself.
  explicit TFakeState(TLxDocument* Document) : FDocument(Document) {}
  void Undo() override {}
  // Clearing FUnchanged on redo is why a redo after undoing to the first state reports the
  // document as modified again.
  void Redo() override { FDocument->FUnchanged = false; }

private:
  TLxDocument* FDocument;
};

// One message box as the responder saw it. Flags holds the raw flag word, which the tests compare
// with literal numbers.
struct TQuestion
{
  QString Text;
  unsigned Flags;
};

class EditorTest : public ::testing::Test
{
protected:
  // CreateModule is given the still-null Editor pointer. Every test then uses Editor, so this call
  // must leave it pointing at the created module. The title set here is the suffix of every
  // expected window caption.
  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    App = std::make_unique<TLxApplication>();
    App->SetTitle(QStringLiteral("Halvora"));
    App->CreateModule(Editor);
  }
  // Destroying the application must also clear the global DocumentEditor and MainForm pointers.
  // Checking it here stops the next test from reaching a dead editor or window.
  void TearDown() override
  {
    App.reset();
    EXPECT_EQ(DocumentEditor, nullptr);
    EXPECT_EQ(MainForm, nullptr);
  }

  // The default content "image" loads, because only content starting with "bad" fails. A failed
  // open is reported but the path is still returned. A name with a folder, such as "sub/a.jpg",
  // needs that folder to exist first.
  QString MakeFile(const QString& Name, const QByteArray& Content = "image")
  {
    const QString Path = Dir.filePath(Name);
    QFile F(Path);
    EXPECT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Content);
    return Path;
  }

  // Returns the document that OpenDocument hands back; a failed open is reported as a test
  // failure. Every open goes through this path, so the message box and dialog responders below
  // answer any questions it raises.
  TLxDocument* Open(const QString& Path)
  {
    TLxDocument* Document = nullptr;
    EXPECT_TRUE(Editor->OpenDocument(Path, Document, true));
    return Document;
  }

  // One recorded edit, as a tool commits it.
  void Edit(TLxDocument* Document)
  {
    // Adds one state to the history and then announces the change. The undo and redo tests count
    // on each call adding exactly one undoable step.
    Document->History()->Add(std::make_unique<TFakeState>(Document));
    Document->Changed();
  }

  // Message boxes answered from a queue (Cancel when it runs dry) and recorded.
  TLxMessageBoxResponderScope Boxes{[this](const QString& Text, const QString&, unsigned Flags) {
    Questions.push_back({Text, Flags});
    // An empty queue answers Cancel, so an unexpected question stops the action instead of letting
    // it go ahead.
    if (Answers.empty())
      return IDCANCEL;
    const int Answer = Answers.front();
    Answers.pop_front();
    return Answer;
  }};
  // File dialogs answered by Choose (none: cancelled) and recorded.
  TLxFileDialogResponderScope Dialogs{[this](TLxOpenDialog& Dialog) {
    // Title, starting name and starting filter are captured before the responder changes them.
    // This is how the tests learn where the editor let the dialog start.
    DialogTitles << Dialog.windowTitle();
    InitialNames << Dialog.FileName();
    InitialFilters << Dialog.FilterIndex();
    // An empty ChooseName acts as a cancelled dialog. Because ChooseName starts empty, a test that
    // sets nothing sees every dialog cancelled.
    if (ChooseName.isEmpty())
      return false;
    Dialog.SetFileName(ChooseName);
    Dialog.SetFilterIndex(ChooseFilter);
    return true;
  }};

  QTemporaryDir Dir;
  std::unique_ptr<TLxApplication> App;
  // Stays null until SetUp's CreateModule call.
  TFakeEditor* Editor = nullptr;
  // Consumed from the front, one answer per message box.
  std::deque<int> Answers;
  std::vector<TQuestion> Questions;
  QStringList DialogTitles, InitialNames;
  QList<int> InitialFilters;
  QString ChooseName;
  // Defaults to the first filter, which is JPEG in the save dialog.
  int ChooseFilter = 1;
};

// Separators become "-", so menu and toolbar layouts compare as plain string lists.
QStringList Captions(const QList<QAction*>& Items)
{
  QStringList L;
  for (QAction* A : Items)
    L << (A->isSeparator() ? QStringLiteral("-") : A->text());
  return L;
}

} // namespace

TEST_F(EditorTest, MenusAndToolbarAreLaidOut)
{
  ASSERT_NE(MainForm, nullptr);
  // The two separators sit side by side while the recent-file list is empty. Recent items are
  // later inserted between them.
  EXPECT_EQ(Captions(MainForm->FileMenuItem->actions()),
            (QStringList{"Open...", "Save", "Save As...", "Close", "-", "-", "Exit"}));
  EXPECT_FALSE(Editor->SaveMenuItem->isVisible());
  EXPECT_EQ(Editor->OpenMenuItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(Editor->SaveAsMenuItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  // Edit sits before View on the menu bar.
  const QList<QAction*> Bar = MainForm->Menu->actions();
  // Edit's menu comes directly before View: its position plus one must equal View's position.
  EXPECT_EQ(Bar.indexOf(Editor->EditMenuItem->menuAction()) + 1, Bar.indexOf(MainForm->ViewMenuItem->menuAction()));
  EXPECT_EQ(Captions(Editor->EditMenuItem->actions()), (QStringList{"Undo", "Undo All", "Redo", "Redo All"}));
  EXPECT_EQ(Captions(Editor->StandardToolbar->actions()), (QStringList{"Open", "Save As", "-", "Undo", "Redo"}));
  EXPECT_EQ(MainForm->windowTitle(), "Halvora");
}

TEST_F(EditorTest, CaptionsComeFromTheLocalizer)
{
  QTemporaryDir Languages;
  QFile F(Languages.filePath("Deutsch.ini"));
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  // A language file in which only some keys are given. Redo's text is deliberately absent, to
  // check the English fallback.
  F.write(QStringLiteral("[Language]\nLangId=1031\nLanguage=Deutsch\n[Strings]\n12=Öffnen\n13=Schließen\n"
                         "16=Speichern unter\n24=Bearbeiten\n25=Rückgängig\n74=Unbenannt\n162=Standard-DE\n")
              .toUtf8());
  F.close();
  LxSetLocalizer(new TLxLocalizer(Languages.path(), 1031));
  // Register runs again after the localizer is installed, so the captions are read from the new
  // language.
  Editor->Register();
  // The file holds only "Öffnen"; the trailing "..." is added by the editor, not taken from the
  // language file.
  EXPECT_EQ(Editor->OpenMenuItem->text(), "Öffnen...");
  EXPECT_EQ(Editor->SaveAsMenuItem->text(), "Speichern unter...");
  EXPECT_EQ(Editor->CloseMenuItem->text(), "Schließen");
  EXPECT_EQ(Editor->EditMenuItem->title(), "Bearbeiten");
  EXPECT_EQ(Editor->UndoToolButton->text(), "Rückgängig");
  EXPECT_EQ(Editor->UndoToolButton->toolTip(), "Rückgängig");
  EXPECT_EQ(Editor->StandardToolbar->windowTitle(), "Standard-DE");
  EXPECT_EQ(Editor->RedoMenuItem->text(), "Redo");  // not in the file: the English text
  TFakeDocument Untitled(Editor);
  // An unsaved document takes its name from the localizer as well.
  EXPECT_EQ(Untitled.DocumentName(), "Unbenannt");
  LxFreeLocalizer();
}

TEST_F(EditorTest, WithoutLanguageFilesEveryCaptionIsEmpty)
{
  // The editor's English texts stand in only for texts a language file lacks; with no language
  // file at all its captions are empty, as the main window's are.
  QTemporaryDir NoLanguages;
  // The folder is empty, so the localizer has no language file at all.
  LxSetLocalizer(new TLxLocalizer(NoLanguages.path(), 1033));
  MainForm->Register();
  Editor->Register();
  QStringList Texts;
  for (QAction* Item : MainForm->FileMenuItem->actions() + Editor->EditMenuItem->actions() +
                           Editor->StandardToolbar->actions())
    if (!Item->isSeparator())
      Texts << Item->text();
  Texts << MainForm->FileMenuItem->title() << Editor->EditMenuItem->title() << Editor->StandardToolbar->windowTitle();
  // Joining all texts must give an empty string. On failure the message lists them separated by
  // '|' to show which caption was not empty.
  EXPECT_EQ(Texts.join(QString()), QString()) << qPrintable(Texts.join(QLatin1Char('|')));
  LxFreeLocalizer();
}

TEST_F(EditorTest, OpenShowsTheDocumentAndCaptionsTheWindow)
{
  const QString Path = MakeFile("sunset.png");
  TLxDocument* Document = Open(Path);
  ASSERT_NE(Document, nullptr);
  EXPECT_EQ(Editor->CurrentDocument(), Document);
  // The fake Load picked PngId from the ".png" extension, and the document keeps it as its format.
  EXPECT_EQ(Document->FFormat, PngId);
  EXPECT_TRUE(Document->FUnchanged);
  EXPECT_EQ(Document->View()->parentWidget(), MainForm->centralWidget());
  // The caption is "name - title". The next two lines show that it follows a later SetTitle
  // without reopening the document.
  EXPECT_EQ(MainForm->windowTitle(), "sunset.png - Halvora");
  App->SetTitle(QStringLiteral("Renamed"));
  EXPECT_EQ(MainForm->windowTitle(), "sunset.png - Renamed");
  EXPECT_EQ(Editor->RecentFiles(), QStringList{Path});

  // Opening another closes the first (unchanged: without asking).
  Open(MakeFile("b.jpg"));
  // Still one document: the unchanged first picture was closed without a question.
  EXPECT_EQ(Editor->DocumentCount(), 1);
  EXPECT_TRUE(Questions.empty());
}

TEST_F(EditorTest, FailedOpenReportsAndKeepsTheCurrentDocument)
{
  TLxDocument* First = Open(MakeFile("first.jpg"));
  // Marking the first picture modified means a close-before-load order would raise a save
  // question. Only the error box may appear.
  First->FUnchanged = false;
  const QString Bad = MakeFile("broken.jpg", "bad data");
  // Starts as a dummy non-null value that is never dereferenced. This proves that a failed open
  // writes nullptr into the out parameter.
  TLxDocument* Document = reinterpret_cast<TLxDocument*>(1);
  EXPECT_FALSE(Editor->OpenDocument(Bad, Document, true));
  EXPECT_EQ(Document, nullptr);
  // Loaded first: the current picture stays and nobody was asked to save it.
  EXPECT_EQ(Editor->DocumentCount(), 1);
  EXPECT_EQ(Editor->CurrentDocument(), First);
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0].Text, "The file " + Bad + " cannot be opened.");
  EXPECT_EQ(Questions[0].Flags, 16u);
  // The file that failed to open is not added to the recent list; only first.jpg is there.
  EXPECT_EQ(Editor->RecentFiles().size(), 1);
  // The caption is refreshed only here, so the asterisk for the modified state shows only after
  // UpdateControls.
  Editor->UpdateControls();
  EXPECT_EQ(MainForm->windowTitle(), "first.jpg* - Halvora");  // changed, not saved
}

TEST_F(EditorTest, RecentFilesKeepFiveMoveCaseInsensitivelyAndNeverRemoveItems)
{
  // Five entries fill the list to its limit.
  for (const char* Name : {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg", "/p/5.jpg"})
    Editor->AddRecentFile(QString::fromLatin1(Name));
  EXPECT_EQ(Editor->RecentFileItems().size(), 5);

  // The newest entry goes to the front and the fifth-oldest entry, "/p/1.jpg", falls off the end.
  Editor->AddRecentFile("/p/6.jpg");  // the oldest goes
  EXPECT_EQ(Editor->RecentFiles(), (QStringList{"/p/6.jpg", "/p/5.jpg", "/p/4.jpg", "/p/3.jpg", "/p/2.jpg"}));

  Editor->AddRecentFile("/p/3.jpg");  // moves up, no duplicate
  EXPECT_EQ(Editor->RecentFiles(), (QStringList{"/p/3.jpg", "/p/6.jpg", "/p/5.jpg", "/p/4.jpg", "/p/2.jpg"}));

  // Matching ignores case. The entry moves to the front but keeps the spelling it was first stored
  // with, "/p/4.jpg".
  Editor->AddRecentFile("/P/4.JPG");  // same entry in other letters: moves, keeps its own case
  EXPECT_EQ(Editor->RecentFiles(), (QStringList{"/p/4.jpg", "/p/3.jpg", "/p/6.jpg", "/p/5.jpg", "/p/2.jpg"}));

  // Items sit between the two separators, captioned "&k name"; their number never shrinks.
  EXPECT_EQ(Captions(Editor->RecentFileItems()),
            (QStringList{"&1 /p/4.jpg", "&2 /p/3.jpg", "&3 /p/6.jpg", "&4 /p/5.jpg", "&5 /p/2.jpg"}));
  // Skipping the first four items (Open, Save, Save As, Close) leaves the recent block between its
  // separators, followed by Exit.
  const QStringList File = Captions(MainForm->FileMenuItem->actions());
  EXPECT_EQ(File.mid(4), (QStringList{"-", "&1 /p/4.jpg", "&2 /p/3.jpg", "&3 /p/6.jpg", "&4 /p/5.jpg",
                                      "&5 /p/2.jpg", "-", "Exit"}));
}

TEST_F(EditorTest, RecentFileItemOpensItsFileAndAMissingFileStaysListed)
{
  // A name containing '&' checks that the item still opens the right file even though menus treat
  // '&' as a mnemonic marker.
  const QString Path = MakeFile("a & b.jpg");
  Editor->AddRecentFile(Path);
  Editor->AddRecentFile(Dir.filePath("gone.jpg"));
  // Each add goes to the front, giving [gone.jpg, a & b.jpg], so item 1 is the existing file.
  QList<QAction*> Items = Editor->RecentFileItems();
  ASSERT_EQ(Items.size(), 2);

  // Opening moves the file to the front. The list becomes [a & b.jpg, gone.jpg], so item 1 is now
  // the missing file.
  Items[1]->trigger();
  ASSERT_NE(Editor->CurrentDocument(), nullptr);
  EXPECT_EQ(Editor->CurrentDocument()->FFileName, Path);
  EXPECT_EQ(Editor->RecentFiles().first(), Path);

  Editor->RecentFileItems()[1]->trigger();  // now the missing one
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0].Text, "The file " + Dir.filePath("gone.jpg") + " cannot be opened.\n\nThe file does not exist.");
  EXPECT_FALSE(QFile::exists(Dir.filePath("gone.jpg")));
  // A file that cannot be opened is reported but stays in the list.
  EXPECT_EQ(Editor->RecentFiles().size(), 2);
}

TEST_F(EditorTest, SettingsKeepTheFiveMostRecentInTheirOrder)
{
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    // A settings node with two levels: the editor's GUID, then a node whose second argument is the
    // entry count. Entries are keyed 1 to 10 here.
    TLxSDFWriter Writer(&Buffer, false);
    Writer.BeginNode(1, LxEditorSettingsGuid);
    Writer.BeginNode(1, 10);
    for (int I = 1; I <= 10; ++I)
      Writer.WriteWideString(static_cast<uint32_t>(I), QStringLiteral("/f/%1.jpg").arg(I));
    Writer.EndNode();
    Writer.EndNode();
  }
  TLxSDFReader Reader(Buffer.data());
  Editor->LoadSettings(Reader);
  const QStringList Expected{"/f/1.jpg", "/f/2.jpg", "/f/3.jpg", "/f/4.jpg", "/f/5.jpg"};
  // Only the first five entries are kept, in the order they were written.
  EXPECT_EQ(Editor->RecentFiles(), Expected);

  // What is saved reads back the same.
  QBuffer Saved;
  Saved.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Saved, false);
    Editor->SaveSettings(Writer);
  }
  // Changing the list between saving and reloading proves that loading replaces the list instead
  // of merging into it.
  Editor->AddRecentFile("/other.jpg");
  TLxSDFReader Again(Saved.data());
  Editor->LoadSettings(Again);
  EXPECT_EQ(Editor->RecentFiles(), Expected);
}

TEST_F(EditorTest, DamagedRecentFilesSettingsAreHarmless)
{
  // A huge count with only two entries, one of the wrong type; and a missing node.
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Buffer, false);
    Writer.BeginNode(1, LxEditorSettingsGuid);
    // The stated count is far larger than the two entries that follow, and one of them is an
    // integer. Loading must not trust the count or the entry types.
    Writer.BeginNode(1, 0x7FFFFFFF);
    Writer.WriteWideString(2, QStringLiteral("/f/second.jpg"));
    Writer.WriteInteger(1, 5);
    Writer.EndNode();
    Writer.EndNode();
  }
  TLxSDFReader Reader(Buffer.data());
  Editor->LoadSettings(Reader);
  // Only the wide string survives.
  EXPECT_EQ(Editor->RecentFiles(), QStringList{"/f/second.jpg"});

  // A reader with no data at all leaves the current list untouched.
  TLxSDFReader Empty(QByteArray{});
  Editor->LoadSettings(Empty);
  EXPECT_EQ(Editor->RecentFiles(), QStringList{"/f/second.jpg"});
}

TEST_F(EditorTest, RecentFilesThatCannotBePathsAreDroppedAndTheRestKept)
{
  struct TCase
  {
    const char* Name;
    QString Entry;
    bool Kept;
  };
  // The lengths are counted in UTF-8 bytes, where U+00E9 takes two bytes. For example, "/" plus
  // 2047 such characters is 1 + 4094 = 4095 bytes and is kept, while 2048 of them make 4097 bytes
  // and are dropped.
  const TCase Cases[] = {
    {"an ordinary path", QStringLiteral("/f/a.jpg"), true},
    {"4095 bytes, the longest path", QLatin1Char('/') + QString(4094, QLatin1Char('a')), true},
    {"4096 bytes", QLatin1Char('/') + QString(4095, QLatin1Char('a')), false},
    {"4095 bytes in two-byte characters", QLatin1Char('/') + QString(2047, QChar(0xE9)), true},
    {"4097 bytes in 2049 characters", QLatin1Char('/') + QString(2048, QChar(0xE9)), false},
    {"twenty million characters", QString(20'000'000, QLatin1Char('x')), false},
    {"a zero character", QStringLiteral("/f/a") + QChar(0) + QStringLiteral("b.jpg"), false},
  };
  const int Count = static_cast<int>(std::size(Cases));
  // Raising the limit to the number of cases, seven, means only path checks can drop an entry and
  // the five-entry limit cannot.
  Editor->FMaxRecentFiles = Count;
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Buffer, false);
    Writer.BeginNode(1, LxEditorSettingsGuid);
    Writer.BeginNode(1, Count);
    for (int I = 0; I < Count; ++I)
      Writer.WriteWideString(static_cast<uint32_t>(I + 1), Cases[I].Entry);
    Writer.EndNode();
    Writer.EndNode();
  }
  TLxSDFReader Reader(Buffer.data());
  Editor->LoadSettings(Reader);
  QStringList Expected;
  for (const TCase& C : Cases)
    if (C.Kept)
      Expected << C.Entry;
  EXPECT_EQ(Editor->RecentFiles(), Expected);
  for (const TCase& C : Cases)
    EXPECT_EQ(Editor->RecentFiles().contains(C.Entry), C.Kept) << C.Name;
  // The File menu holds only what could be a path.
  for (QAction* Item : Editor->RecentFileItems())
    EXPECT_LE(Item->text().size(), 4200);
}

TEST_F(EditorTest, SaveAsKeepsAKnownExtensionAndAppendsTheFiltersDefaultOtherwise)
{
  struct TCase
  {
    const char* Typed;
    int Filter;
    const char* Saved;
    int32_t Format;
  };
  // A recognised extension is kept and decides the format even against the chosen filter, as
  // "shot.png" under the JPEG filter shows. Anything else gets the filter's default: "photo.v2"
  // with filter 1 becomes "photo.v2.jpg", and "plain." with filter 2 becomes "plain.png".
  const TCase Cases[] = {
    {"shot.png", 1, "shot.png", PngId},  // another format's extension selects that format
    {"photo.JPG", 1, "photo.JPG", JpegId},
    {"photo.jpeg", 1, "photo.jpeg", JpegId},
    {"photo.jpe", 1, "photo.jpe", JpegId},
    {"other.jpeg", 2, "other.jpeg", JpegId},
    {"photo.v2", 1, "photo.v2.jpg", JpegId},  // no known extension: the filter's default
    {"plain.", 2, "plain.png", PngId},
    {"photo", 2, "photo.png", PngId},
    {"photo.PNG", 2, "photo.PNG", PngId},
  };
  TLxDocument* Document = Open(MakeFile("source.png"));
  ASSERT_NE(Document, nullptr);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Typed);
    // Cleared per case, so Saved[0] is this case's save.
    Editor->Formats.Saved.clear();
    ChooseName = Dir.filePath(QString::fromLatin1(C.Typed));
    ChooseFilter = C.Filter;
    EXPECT_TRUE(Editor->SaveDocumentAs(Document));
    ASSERT_EQ(Editor->Formats.Saved.size(), 1);
    EXPECT_EQ(Editor->Formats.Saved[0].first, Dir.filePath(QString::fromLatin1(C.Saved)));
    EXPECT_EQ(Editor->Formats.Saved[0].second, C.Format);
    EXPECT_EQ(Document->FFileName, Dir.filePath(QString::fromLatin1(C.Saved)));
  }
  // The dialog started from the document's name without extension and its format's filter.
  EXPECT_EQ(DialogTitles.first(), "Save");
  // The dialog starts from the document's name without its extension, inside the document's
  // folder.
  EXPECT_EQ(InitialNames.first(), Dir.filePath("source"));
  // source.png opened as PNG, so the dialog starts on PNG's filter, which is filter 2 counting
  // from one.
  EXPECT_EQ(InitialFilters.first(), 2);
  // The caption follows the last name saved.
  EXPECT_EQ(MainForm->windowTitle(), "photo.PNG - Halvora");
  EXPECT_TRUE(Questions.empty());
}

TEST_F(EditorTest, SaveAsOverExistingFileAsksFirst)
{
  TLxDocument* Document = Open(MakeFile("source.jpg"));
  const QString Target = MakeFile("target.jpg", "keep");
  ChooseName = Target;
  ChooseFilter = 1;

  // Declining to overwrite returns false and calls the format's Save not at all.
  Answers = {IDNO};
  EXPECT_FALSE(Editor->SaveDocumentAs(Document));
  EXPECT_TRUE(Editor->Formats.Saved.isEmpty());
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0].Text, "The file " + Target + " already exists. Do you want to replace it?");
  EXPECT_EQ(Questions[0].Flags, 52u);

  Answers = {IDYES};
  EXPECT_TRUE(Editor->SaveDocumentAs(Document));
  EXPECT_EQ(Editor->Formats.Saved.size(), 1);

  // With no name chosen, the dialog counts as cancelled: nothing is saved and false is returned.
  ChooseName.clear();  // a cancelled dialog saves nothing
  EXPECT_FALSE(Editor->SaveDocumentAs(Document));
  EXPECT_EQ(Editor->Formats.Saved.size(), 1);
}

TEST_F(EditorTest, DocumentOfAnUnlistedFormatGetsNoPreselectedFilter)
{
  TLxDocument* Document = Open(MakeFile("x.jpg"));
  // -1 is not one of the fake format ids, so no filter matches it.
  Document->FFormat = -1;
  Editor->SaveDocumentAs(Document);
  // A format with no filter starts the dialog at index 0, which here means no filter is
  // preselected.
  EXPECT_EQ(InitialFilters.last(), 0);
}

TEST_F(EditorTest, CloseQueryPaths)
{
  // Unchanged: nothing is asked.
  Open(MakeFile("a.jpg"));
  bool CanClose = true;
  // CloseQuery closes the unchanged document itself, without asking, and allows the close.
  Editor->CloseQuery(MainForm, CanClose);
  EXPECT_TRUE(CanClose);
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(Editor->DocumentCount(), 0);

  struct TCase
  {
    const char* Name;
    std::deque<int> Answers;
    QString Choose;
    bool Closes;
  };
  // Cancel, and Yes followed by a cancelled save dialog, both keep the document and veto the
  // close. Yes with a saved file, or No, closes it.
  const TCase Cases[] = {
    {"cancel", {IDCANCEL}, QString(), false},
    {"yes, then the save dialog is cancelled", {IDYES}, QString(), false},
    {"yes, then saved", {IDYES}, Dir.filePath("kept.jpg"), true},
    {"no", {IDNO}, QString(), true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Questions.clear();
    TLxDocument* Document = Open(MakeFile("b.jpg"));
    Edit(Document);
    Answers = C.Answers;
    ChooseName = C.Choose;
    ChooseFilter = 1;
    CanClose = true;
    Editor->CloseQuery(MainForm, CanClose);
    EXPECT_EQ(CanClose, C.Closes);
    EXPECT_EQ(Editor->DocumentCount(), C.Closes ? 0 : 1);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Text, "Do you want to save the changes to b.jpg?");
    EXPECT_EQ(Questions[0].Flags, 51u);
    // The comma runs both steps. Skipping the prompt before closing empties the editor, so the
    // next case's Open starts without a document and without an extra question.
    if (!C.Closes)
      Editor->CurrentDocument()->FCloseWithoutPrompt = true, Editor->CloseCurrentDocument();
  }
}

TEST_F(EditorTest, MainWindowStaysOpenWhenTheSaveIsCancelled)
{
  MainForm->show();
  Edit(Open(MakeFile("a.jpg")));
  Answers = {IDYES};  // and the save dialog is cancelled
  // Yes followed by a cancelled save dialog makes close() fail, and the window stays shown with
  // its document.
  EXPECT_FALSE(MainForm->close());
  EXPECT_TRUE(MainForm->isVisible());
  EXPECT_EQ(Editor->DocumentCount(), 1);

  Answers = {IDNO};
  EXPECT_TRUE(MainForm->close());
  EXPECT_EQ(Editor->DocumentCount(), 0);
}

TEST_F(EditorTest, UndoToTheFirstStateClearsTheModifiedFlag)
{
  TLxDocument* Document = Open(MakeFile("a.jpg"));
  Edit(Document);
  Edit(Document);
  Editor->UndoClick(nullptr);
  // After one of two edits is undone the document is still modified. Only reaching the first state
  // clears the flag.
  EXPECT_FALSE(Document->FUnchanged);  // one edit is left
  Editor->UndoClick(nullptr);
  EXPECT_TRUE(Document->FUnchanged);
  Editor->RedoClick(nullptr);
  EXPECT_FALSE(Document->FUnchanged);
  Editor->RedoAllClick(nullptr);
  EXPECT_FALSE(Editor->CanRedo());
  Editor->UndoAllClick(nullptr);
  EXPECT_FALSE(Editor->CanUndo());
  EXPECT_TRUE(Document->FUnchanged);
}

TEST_F(EditorTest, UndoingEditsThatWereSavedKeepsTheDocumentModified)
{
  TLxDocument* Document = Open(MakeFile("a.jpg"));
  Edit(Document);
  // Saving marks the document unchanged, and the file now holds the edit.
  ASSERT_TRUE(Document->Save());
  EXPECT_TRUE(Document->FUnchanged);
  // The file now holds the edit; the first state is no longer what is on disk.
  Editor->UndoClick(nullptr);
  EXPECT_FALSE(Editor->CanUndo());
  Document->FUnchanged = false;  // as the command state marks it
  // Undoing everything after a save must not set the flag back. The first state of the history no
  // longer matches the file.
  Editor->UndoAllClick(nullptr);
  EXPECT_FALSE(Document->FUnchanged);
}

TEST_F(EditorTest, UpdateControlsFollowsTheDocumentAndItsHistory)
{
  // With no document, every command except Open is disabled.
  Editor->UpdateControls();
  EXPECT_FALSE(Editor->SaveAsMenuItem->isEnabled());
  EXPECT_FALSE(Editor->SaveToolButton->isEnabled());
  EXPECT_FALSE(Editor->CloseMenuItem->isEnabled());
  EXPECT_FALSE(Editor->UndoToolButton->isEnabled());
  EXPECT_TRUE(Editor->OpenMenuItem->isEnabled());

  TLxDocument* Document = Open(MakeFile("a.jpg"));
  Editor->UpdateControls();
  EXPECT_TRUE(Editor->SaveAsMenuItem->isEnabled());
  EXPECT_TRUE(Editor->CloseMenuItem->isEnabled());
  EXPECT_FALSE(Editor->UndoMenuItem->isEnabled());

  Edit(Document);
  Editor->UpdateControls();
  EXPECT_TRUE(Editor->UndoMenuItem->isEnabled());
  EXPECT_TRUE(Editor->UndoAllMenuItem->isEnabled());
  EXPECT_TRUE(Editor->UndoToolButton->isEnabled());
  EXPECT_FALSE(Editor->RedoToolButton->isEnabled());

  Editor->UndoClick(nullptr);
  Editor->UpdateControls();
  EXPECT_TRUE(Editor->RedoMenuItem->isEnabled());
  EXPECT_TRUE(Editor->RedoAllMenuItem->isEnabled());
  EXPECT_TRUE(Editor->RedoToolButton->isEnabled());
}

TEST_F(EditorTest, SaveAsWithoutDocumentDoesNothing)
{
  // Without a document, Save As and Close return without opening any dialog.
  Editor->SaveAsClick(nullptr);
  Editor->CloseClick(nullptr);
  EXPECT_TRUE(DialogTitles.isEmpty());
}

TEST_F(EditorTest, PluginModeHidesOpenAndSaveAndLocksThem)
{
  TLxDocument* Document = Open(MakeFile("a.jpg"));
  Editor->EnterPluginMode(true);
  EXPECT_TRUE(Editor->PluginMode());
  EXPECT_FALSE(Editor->OpenToolButton->isVisible());
  EXPECT_FALSE(Editor->SaveToolButton->isVisible());
  EXPECT_FALSE(Editor->EditToolbarSeparator->isVisible());
  // Entering plugin mode leaves the application's ExitCode at -1, as this test expects.
  EXPECT_EQ(App->ExitCode, -1);

  ChooseName = Dir.filePath("x.jpg");
  // Even with a name ready, Open and Save As show no dialog in plugin mode.
  Editor->OpenClick(nullptr);
  Editor->SaveAsClick(nullptr);
  EXPECT_TRUE(DialogTitles.isEmpty());

  // Close still asks.
  Edit(Document);
  Answers = {IDCANCEL};
  // Close stays available and still asks. The Cancel answer keeps the document.
  Editor->CloseClick(nullptr);
  EXPECT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Editor->DocumentCount(), 1);
}

TEST_F(EditorTest, OpenCommandGoesThroughTheOpenDialog)
{
  const QString Path = MakeFile("chosen.jpg");
  ChooseName = Path;
  // The responder records the filter the dialog starts with; ChooseFilter is applied only after
  // that.
  ChooseFilter = 3;
  Editor->OpenMenuItem->trigger();
  EXPECT_EQ(DialogTitles, QStringList{"Open"});
  EXPECT_EQ(InitialFilters.first(), 3);  // all supported formats
  ASSERT_NE(Editor->CurrentDocument(), nullptr);
  EXPECT_EQ(Editor->CurrentDocument()->FFileName, Path);
}

TEST(LxOpenDialogFolder, WhereBrowsingStarts)
{
  struct Case
  {
    const char* Why;
    QString CurrentFile;
    bool CurrentIsDemonstrations;
    QString LastFolder;
    QStringList Recent;
    QString Folder;
  };
  // Precedence traced by these cases. The folder of the current file wins unless that file belongs
  // to a demonstration. Next comes the last browsed folder, then the folder of the first recent
  // file, and last the fallback folder passed in.
  const Case Cases[] = {
      {"beside the current photograph", "/p/a.jpg", false, "/last", {"/r/x.jpg"}, "/p"},
      {"not beside a demonstration's photograph", "/demo/d.jpg", true, "/last", {"/r/x.jpg"}, "/last"},
      {"an unsaved photograph has no folder", "", false, "/last", {}, "/last"},
      {"the most recent file when nothing was browsed yet", "/demo/d.jpg", true, "", {"/r/x.jpg", "/s/y.jpg"}, "/r"},
      {"the fallback on a first start", "", false, "", {}, "/home/u/Pictures"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(LxOpenDialogFolder(C.CurrentFile, C.CurrentIsDemonstrations, C.LastFolder, C.Recent,
                                 QStringLiteral("/home/u/Pictures"))
                  .toStdString(),
              C.Folder.toStdString())
        << C.Why;
}

TEST_F(EditorTest, TheOpenDialogStartsWhereTheUserLastBrowsed)
{
  QStringList Folders;
  TLxFileDialogResponderScope Browse{[&](TLxOpenDialog& Dialog) {
    Folders << Dialog.directory().absolutePath();
    // The folder the user walked to before cancelling must still be remembered as the last browsed
    // folder.
    Dialog.setDirectory(Dir.path());  // the user walks there and cancels
    return false;
  }};
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("sub")));
  Open(MakeFile("sub/a.jpg"));
  Editor->OpenMenuItem->trigger();
  // The first open starts beside the current photograph in "sub".
  EXPECT_EQ(Folders.value(0).toStdString(), Dir.filePath(QStringLiteral("sub")).toStdString());
  // A document that closes without a prompt counts as a demonstration's photograph, so its folder
  // is skipped and the folder browsed last wins.
  Editor->CurrentDocument()->FCloseWithoutPrompt = true;  // as a demonstration's photograph is
  Editor->OpenMenuItem->trigger();
  EXPECT_EQ(Folders.value(1).toStdString(), QDir(Dir.path()).absolutePath().toStdString());
}

TEST_F(EditorTest, CommandLineAndDroppedFilesOpen)
{
  const QString Path = MakeFile("arg.jpg");
  // When the first argument is missing, nothing is opened and no box appears; the valid second
  // argument is not tried.
  Editor->OpenCommandLineDocument({Dir.filePath("missing.jpg"), Path});
  EXPECT_EQ(Editor->DocumentCount(), 0);  // ignored silently, second argument too
  EXPECT_TRUE(Questions.empty());

  Editor->OpenCommandLineDocument({Path});
  ASSERT_NE(Editor->CurrentDocument(), nullptr);
  EXPECT_EQ(Editor->RecentFiles(), QStringList{Path});

  const QString Dropped = MakeFile("dropped.png");
  // Dropped files open as well, replacing the current document.
  MainForm->DropFiles({Dropped});
  ASSERT_NE(Editor->CurrentDocument(), nullptr);
  EXPECT_EQ(Editor->CurrentDocument()->FFileName, Dropped);
}

TEST_F(EditorTest, DemonstrationCommandsAndTargets)
{
  TLxDocument* Document = Open(MakeFile("a.jpg"));
  Edit(Document);
  TLxDemoPlayback Playback;
  TLxDemoScriptParams Params;
  bool Handled = false;
  // "UNDO" is handled and undoes the single edit.
  Editor->ExecuteDemoCommand(&Playback, "UNDO", Handled, nullptr, Params);
  EXPECT_TRUE(Handled);
  EXPECT_FALSE(Editor->CanUndo());
  Handled = false;
  // An unknown command leaves Handled false for other modules to take.
  Editor->ExecuteDemoCommand(&Playback, "ZOOMIN", Handled, nullptr, Params);
  EXPECT_FALSE(Handled);

  // The window is shown so that the toolbar buttons have real screen positions.
  MainForm->show();
  // The lowercase target "redo" still finds the Redo tool button.
  Params.Parse(QStringLiteral("redo"));
  QPoint Point;
  Editor->GetDemoPoint(&Playback, Params, Handled, Point);
  ASSERT_TRUE(Handled);
  QWidget* Button = Editor->StandardToolbar->widgetForAction(Editor->RedoToolButton);
  // The point is the button's centre, mapped to global screen coordinates.
  EXPECT_EQ(Point, Button->mapToGlobal(QPoint(Button->width() / 2, Button->height() / 2)));
  Handled = false;
  // "Open" is not accepted as a target, so Handled stays false.
  Params.Parse(QStringLiteral("Open"));
  Editor->GetDemoPoint(&Playback, Params, Handled, Point);
  EXPECT_FALSE(Handled);
}

TEST_F(EditorTest, UndoAndRedoAreRecordedIntoAnAttachedPlayback)
{
  TLxDocument* Document = Open(MakeFile("a.jpg"));
  Edit(Document);
  TLxDemoPlayback Playback;
  Playback.Script().LoadFromStrings({"[Script]", "First", "Last"});
  ASSERT_TRUE(Playback.StartRecording(1));
  Editor->AttachPlayback(&Playback);
  Editor->UndoClick(nullptr);
  Playback.SetRecordMessages(false);
  Editor->RedoClick(nullptr);
  Editor->DetachPlayback();
  Editor->UndoClick(nullptr);  // no longer recorded
  // Recorded lines go between "First" and "Last". Undo gets a mouse move, a message and the
  // command. Redo, recorded after messages were switched off, gets no Message line. The last undo,
  // made after detaching, adds nothing.
  EXPECT_EQ(Playback.Script().ScriptLines(),
            (QStringList{"First", "MouseCurvedMove Undo", "Message \"Undo\"", "Undo", "MouseCurvedMove Redo",
                         "Redo", "Last"}));
}

TEST(LxFormatName, PlaceholderAndHostileTexts)
{
  // Only the first %s takes the name, and "%%" becomes "%". Other placeholders stay as they are. A
  // text with no %s gets the name appended after a space. A name containing '%' is inserted
  // literally and never read as a format.
  EXPECT_EQ(LxFormatName("Save %s?", "a.jpg"), "Save a.jpg?");
  EXPECT_EQ(LxFormatName("100%% of %s %s %d", "x"), "100% of x %s %d");
  EXPECT_EQ(LxFormatName("No placeholder", "x"), "No placeholder x");
  EXPECT_EQ(LxFormatName("%s", "%s%n"), "%s%n");
  EXPECT_EQ(LxFormatName("ends with %", "x"), "ends with % x");
}
