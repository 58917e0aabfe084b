// The demo editor: sections as tabs with their selections, languages added once, recording
// appended to the Script section through the handlers, playing from the window and coming back,
// and a script saved and opened again.
#include "demo/LxDemoEditor.h"
#include "demo/LxDemoEditorAddLangForm.h"
#include "demo/LxDemoHandler.h"
#include "demo/LxDemonstration.h"

#include "app/LxMainForm.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A component that records one line whenever the author "does" something.
class TRecordingHandler : public QObject, public ILxDemoHandler
{
public:
  void ExecuteDemoCommand(TLxDemoPlayback*, const QString&, bool&, TLxDemoScriptUserAction*,
                          const TLxDemoScriptParams&) override {}
  void GetDemoPoint(TLxDemoPlayback*, const TLxDemoScriptParams&, bool&, QPoint&) override {}
  void AttachPlayback(TLxDemoPlayback* Playback) override { FPlayback = Playback; }
  void DetachPlayback() override { FPlayback = nullptr; }
  void Act(const QString& Line)
  {
    if (FPlayback)
      FPlayback->InsertLine(Line);
  }
  TLxDemoPlayback* FPlayback = nullptr;
};

class DemoEditorTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    App = std::make_unique<TLxApplication>();
    App->SetTitle(QStringLiteral("Halvora"));
    App->CreateForm(MainForm);
    App->CreateModule(DemonstrationModule);
    // Playback runs unthreaded so these tests advance it themselves by calling Step, as the play
    // test does, instead of waiting on another thread.
    DemonstrationModule->Playback()->SetThreaded(false);
    App->CreateModule(DemoEditorModule);
    // Handler starts out null and is used by later tests, so CreateModule fills in the pointer it
    // is given, as it does for MainForm and the two modules.
    App->CreateModule(Handler);
    // CmDemoEditor opens the editor; Form comes from the module afterwards, and each test needs
    // it, hence the hard assert.
    DemoEditorModule->CmDemoEditor();
    Form = DemoEditorModule->Form();
    ASSERT_NE(Form, nullptr);
  }
  void TearDown() override
  {
    // Resetting the application destroys its modules, and the check afterwards expects the global
    // editor module pointer to be cleared, so the next test's SetUp starts from nothing.
    App.reset();
    EXPECT_EQ(DemoEditorModule, nullptr);
  }

  // Gives the tab captions in order, e.g. {"Info", "Script", "1031"} after one language has been
  // added.
  QStringList Tabs() const
  {
    QStringList Names;
    for (int I = 0; I < Form->SectionsTabControl->count(); ++I)
      Names << Form->SectionsTabControl->tabText(I);
    return Names;
  }
  // The dialog is replaced by a callback that types Name into the language id edit and returns 1,
  // which the editor takes as an accepted dialog, as the tab added after CmAddLanguage shows.
  void AddLanguage(const QString& Name)
  {
    Form->OnAddLanguageDialog = [Name](TAddLangForm* Dialog) {
      Dialog->LangIdEdit->setText(Name);
      return 1;
    };
    Form->CmAddLanguage();
  }

  std::unique_ptr<TLxApplication> App;
  TRecordingHandler* Handler = nullptr;
  TLxDemoEditorForm* Form = nullptr;
};

TEST_F(DemoEditorTest, TheHiddenFileItemAndANewScriptWithItsTwoTabs)
{
  ASSERT_NE(DemoEditorModule->DemoEditorMenuItem, nullptr);
  EXPECT_FALSE(DemoEditorModule->DemoEditorMenuItem->isVisible());
  EXPECT_TRUE(MainForm->FileMenuItem->actions().contains(DemoEditorModule->DemoEditorMenuItem));
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Demo Editor"));
  Form->show();
  // Processing events lets the pending layout run, so the tab bar's height is its real one.
  QApplication::processEvents();
  EXPECT_GT(Form->SectionsTabControl->height(), 10) << "the tabs show above the lines";
  EXPECT_EQ(Tabs(), (QStringList{QStringLiteral("Info"), QStringLiteral("Script")}));
  EXPECT_EQ(Form->SectionsTabControl->currentIndex(), 1);
  EXPECT_TRUE(Form->ScriptMemo->toPlainText().isEmpty());
  // UpdateControls is called before each check of enabled states, so the menu items reflect the
  // current script.
  Form->UpdateControls();
  EXPECT_FALSE(Form->DeleteLanguageMenuItem->isEnabled());
  EXPECT_TRUE(Form->PlayMenuItem->isEnabled());
  EXPECT_FALSE(Form->StopMenuItem->isEnabled());
}

TEST_F(DemoEditorTest, SwitchingTabsKeepsTheTypedLinesAndTheSelection)
{
  Form->ScriptMemo->setPlainText(QStringLiteral("Pause 100\nMouseMoveTo 10 20"));
  QTextCursor Cursor = Form->ScriptMemo->textCursor();
  // Anchor at 3 and cursor at 8 give a selection that must come back unchanged after the round
  // trip through the Info tab.
  Cursor.setPosition(3);
  Cursor.setPosition(8, QTextCursor::KeepAnchor);
  Form->ScriptMemo->setTextCursor(Cursor);

  Form->SectionsTabControl->setCurrentIndex(0);
  // The memo is shared by all tabs: leaving Script stores its text in the Script section, and Info
  // shows its own (empty) lines.
  EXPECT_TRUE(Form->ScriptMemo->toPlainText().isEmpty());
  Form->SectionsTabControl->setCurrentIndex(1);
  EXPECT_EQ(Form->Script().ScriptLines(),
            (QStringList{QStringLiteral("Pause 100"), QStringLiteral("MouseMoveTo 10 20")}));
  // The text read back from the section ends with a newline, because every stored line is written
  // back followed by one.
  EXPECT_EQ(Form->ScriptMemo->toPlainText(), QStringLiteral("Pause 100\nMouseMoveTo 10 20\n"));
  EXPECT_EQ(Form->ScriptMemo->textCursor().selectionStart(), 3);
  EXPECT_EQ(Form->ScriptMemo->textCursor().selectionEnd(), 8);
}

TEST_F(DemoEditorTest, ALanguageIsAddedOnceAndOnlyLanguagesCanBeDeleted)
{
  // Blanks around the name are trimmed, so " 1031 " becomes the tab "1031", and the new tab is
  // selected.
  AddLanguage(QStringLiteral(" 1031 "));
  EXPECT_EQ(Tabs(), (QStringList{QStringLiteral("Info"), QStringLiteral("Script"), QStringLiteral("1031")}));
  EXPECT_EQ(Form->SectionsTabControl->currentIndex(), 2);
  Form->ScriptMemo->setPlainText(QStringLiteral("Hello=Hallo"));
  Form->SectionsTabControl->setCurrentIndex(1);

  // A name already present adds no tab; it selects the existing one, whose stored text
  // "Hello=Hallo" is shown rather than a blank section.
  AddLanguage(QStringLiteral("1031"));
  EXPECT_EQ(Tabs().size(), 3);
  EXPECT_EQ(Form->SectionsTabControl->currentIndex(), 2);
  EXPECT_EQ(Form->ScriptMemo->toPlainText(), QStringLiteral("Hello=Hallo\n"));

  AddLanguage(QStringLiteral("   "));  // an empty name does nothing
  EXPECT_EQ(Tabs().size(), 3);

  Form->UpdateControls();
  EXPECT_TRUE(Form->DeleteLanguageMenuItem->isEnabled());
  // With the language tab current, delete removes it; on Info it removes nothing, since only
  // language tabs can go.
  Form->CmDeleteLanguage();
  EXPECT_EQ(Tabs(), (QStringList{QStringLiteral("Info"), QStringLiteral("Script")}));
  Form->SectionsTabControl->setCurrentIndex(0);
  Form->CmDeleteLanguage();
  EXPECT_EQ(Tabs().size(), 2) << "Info and Script stay";
}

TEST_F(DemoEditorTest, RecordingAppendsToTheScriptSectionWhateverTabIsShown)
{
  Form->ScriptMemo->setPlainText(QStringLiteral("Pause 10"));
  // Leaving the Script tab stores "Pause 10" in its section, so recorded lines are appended after
  // it.
  Form->SectionsTabControl->setCurrentIndex(0);  // keeps the typed line
  AddLanguage(QStringLiteral("1049"));
  // No playback is attached yet, so this line is dropped and never reaches the script.
  Handler->Act(QStringLiteral("Not recording"));

  // Starting a recording attaches the playback to the handlers and disables the memo, so the
  // author cannot type while lines arrive.
  Form->CmRecord();
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  ASSERT_TRUE(Playback->IsRecording());
  EXPECT_EQ(Handler->FPlayback, Playback);
  EXPECT_FALSE(Form->ScriptMemo->isEnabled());
  Form->UpdateControls();
  EXPECT_FALSE(Form->RecordToolButton->isEnabled());
  EXPECT_TRUE(Form->StopToolButton->isEnabled());
  Handler->Act(QStringLiteral("MouseCurvedMove B3LightenTo"));
  Handler->Act(QStringLiteral("B3LightenTo 140"));

  // Stopping detaches the playback and re-enables the memo; the recorded lines end up in the
  // Script section even though a language tab is showing.
  Form->CmStop();
  EXPECT_FALSE(Playback->IsRecording());
  EXPECT_EQ(Handler->FPlayback, nullptr);
  EXPECT_TRUE(Form->ScriptMemo->isEnabled());
  EXPECT_EQ(Form->Script().ScriptLines(),
            (QStringList{QStringLiteral("Pause 10"), QStringLiteral("MouseCurvedMove B3LightenTo"),
                         QStringLiteral("B3LightenTo 140")}));
  EXPECT_EQ(Form->SectionsTabControl->currentIndex(), 2) << "the tabs are not rebuilt";
  Form->SectionsTabControl->setCurrentIndex(1);
  EXPECT_EQ(Form->ScriptMemo->toPlainText(), QStringLiteral("Pause 10\nMouseCurvedMove B3LightenTo\nB3LightenTo 140\n"));
  EXPECT_FALSE(Playback->OnRecordStart) << "the playback's own (empty) handlers are back";
}

TEST_F(DemoEditorTest, PlayingHidesTheWindowAndAStopBringsItBackWithTheModulesHandlers)
{
  int Boxes = 0;
  // Every message box is answered with IDYES and counted; the stop below must raise at least one.
  TLxMessageBoxResponderScope Answer{[&](const QString&, const QString&, unsigned) {
    ++Boxes;
    return IDYES;
  }};
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  Form->show();
  // A long pause keeps the script running across a Step, so the stop request is what ends it.
  Form->ScriptMemo->setPlainText(QStringLiteral("Pause 100000"));
  Form->CmPlay();
  ASSERT_TRUE(Playback->IsRunning());
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(Playback->Script().ScriptLines(), QStringList{QStringLiteral("Pause 100000")});
  Playback->Step();

  Playback->RequestStop();
  // The stop takes effect on the next Step, which ends the run and shows the editor again.
  Playback->Step();
  EXPECT_FALSE(Playback->IsRunning());
  EXPECT_TRUE(Form->isVisible());
  EXPECT_GE(Boxes, 1) << "the stop was asked";

  // The module's handlers are back: a demonstration played elsewhere leaves the window alone.
  Form->hide();
  // Loading and starting the playback's script directly bypasses the editor's play command.
  Playback->Script().LoadFromStrings({QStringLiteral("[Script]"), QStringLiteral("Pause 0")});
  ASSERT_TRUE(Playback->Start(0));
  // Step returns true while the script runs; the cap of 1000 makes a script that never ends fail
  // the check instead of hanging.
  for (int I = 0; I < 1000 && Playback->Step(); ++I) {
  }
  EXPECT_FALSE(Form->isVisible());

  // And a script that finishes brings it back.
  Form->show();
  Form->ScriptMemo->setPlainText(QStringLiteral("Pause 0"));
  // A zero pause finishes within a few steps, and the finish brings the hidden-then-shown editor
  // back visible.
  Form->CmPlay();
  for (int I = 0; I < 1000 && Playback->Step(); ++I) {
  }
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(DemoEditorTest, ASavedScriptOpensAgainWithItsSections)
{
  QTemporaryDir Dir;
  const QString File = Dir.filePath(QStringLiteral("demo.dsc"));
  Form->ScriptMemo->setPlainText(QStringLiteral("Message &Hello 1"));
  Form->SectionsTabControl->setCurrentIndex(0);
  AddLanguage(QStringLiteral("1031"));
  Form->ScriptMemo->setPlainText(QStringLiteral("Hello=Hallo Welt"));
  // The save and open dialogs are replaced by callbacks returning the temporary path.
  Form->OnSaveDialog = [&] { return File; };
  Form->CmSave();

  // CmNew drops the language section, leaving Info and Script.
  Form->CmNew();
  EXPECT_EQ(Tabs().size(), 2);
  Form->OnOpenDialog = [&] { return File; };
  Form->CmOpen();
  EXPECT_EQ(Tabs(), (QStringList{QStringLiteral("Info"), QStringLiteral("Script"), QStringLiteral("1031")}));
  // After opening, the memo shows the Script section and the language tab keeps its own line.
  EXPECT_EQ(Form->ScriptMemo->toPlainText(), QStringLiteral("Message &Hello 1\n"));
  Form->SectionsTabControl->setCurrentIndex(2);
  EXPECT_EQ(Form->ScriptMemo->toPlainText(), QStringLiteral("Hello=Hallo Welt\n"));

  // A file that cannot be read leaves the script as it was.
  Form->OnOpenDialog = [&] { return Dir.filePath(QStringLiteral("missing.dsc")); };
  // Opening a missing file keeps all three tabs.
  Form->CmOpen();
  EXPECT_EQ(Tabs().size(), 3);
}

} // namespace
