// Modules, forms and frames: registration with the localizer and the idle list, unregistration
// on destruction, settings nodes, enabling the controls of a frame.
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxModule.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each test's Localize and UpdateControls calls in the order they happen. SetUp clears it, and the
// tests compare it with whole sequences, so the order matters as much as the content.
std::vector<std::string> Calls;

// Writes a language file that holds only string 500, set to Caption. A failed ASSERT_TRUE here
// leaves only this helper, not the calling test.
void WriteLanguage(const QString& Folder, const char* File, int LangId, const char* Name, const char* Caption)
{
  QFile F(Folder + "/" + File);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  F.write(QStringLiteral("[Language]\nLangId=%1\nLanguage=%2\n\n[Strings]\n500=%3\n")
            .arg(LangId).arg(Name, Caption).toUtf8());
}

class TCaptionModule : public TLxModuleWithControls
{
public:
  explicit TCaptionModule(std::string Name) : FName(std::move(Name)) {}
  // Caption takes string 500 in whatever language is current, so the tests can tell which language
  // the last localisation used.
  void Localize() override
  {
    Caption = GetLocalString(500);
    Calls.push_back("localize " + FName);
  }
  // Only logs, so the idle test can see which modules DoIdle reached.
  void UpdateControls() override { Calls.push_back("update " + FName); }
  QString Caption;

private:
  std::string FName;
};

class TDialog : public TLxForm
{
public:
  // The label exists before Register because the first test reads its text right after
  // construction: registering already localises the dialog.
  TDialog()
  {
    Label = new QLabel(this);
    // Not owned by the application object: registers itself as its construction's last step.
    Register();
  }
  void Localize() override
  {
    Label->setText(GetLocalString(500));
    Calls.push_back("localize dialog");
  }
  QLabel* Label;
};

class TPanel : public TLxFrame
{
public:
  // The check box sits inside the group box so that the frame test can show that enabling reaches
  // controls nested below a child. The constructor does not register; tests call Register
  // themselves.
  TPanel()
  {
    auto* Layout = new QVBoxLayout(this);
    Group = new QGroupBox(this);
    auto* Inner = new QVBoxLayout(Group);
    Nested = new QCheckBox(Group);
    Inner->addWidget(Nested);
    Edit = new QLineEdit(this);
    Layout->addWidget(Group);
    Layout->addWidget(Edit);
  }
  void Localize() override { Calls.push_back("localize frame"); }
  QGroupBox* Group;
  QCheckBox* Nested;
  QLineEdit* Edit;
};

class ModuleTest : public ::testing::Test
{
protected:
  // Two languages, 1033 and 1031, each with its own caption for string 500. The localizer starts
  // in 1033 and is installed before the application object exists.
  void SetUp() override
  {
    Calls.clear();
    WriteLanguage(Languages.path(), "en.ini", 1033, "English", "Open");
    WriteLanguage(Languages.path(), "de.ini", 1031, "Deutsch", "Öffnen");
    LxSetLocalizer(new TLxLocalizer(Languages.path(), 1033));
    App = std::make_unique<TLxApplication>();
  }
  // The application goes first, so that its components can still leave the localizer's handler
  // list, which deleting a module is seen to shrink.
  void TearDown() override
  {
    App.reset();
    LxFreeLocalizer();
  }

  QTemporaryDir Languages;
  std::unique_ptr<TLxApplication> App;
};

} // namespace

TEST_F(ModuleTest, RegistrationLocalizesAtOnceAndAfterEveryLanguageChange)
{
  TCaptionModule* A = nullptr;
  TCaptionModule* B = nullptr;
  App->CreateModule(A, "a");
  App->CreateModule(B, "b");
  EXPECT_TRUE(Calls.empty()) << "nothing is localised before registration";

  // Modules made by CreateModule are localised here, in creation order.
  App->LoadSettings();
  EXPECT_EQ(Calls, (std::vector<std::string>{"localize a", "localize b"}));
  EXPECT_EQ(A->Caption, QStringLiteral("Open"));

  // A dialog created while the program runs is in the current language at once.
  SetLanguage(1031);
  auto Dialog = std::make_unique<TDialog>();
  EXPECT_EQ(Dialog->Label->text(), QStringLiteral("Öffnen"));
  auto Panel = std::make_unique<TPanel>();
  // A frame joins the localizer's list only through this explicit call.
  Panel->Register();

  Calls.clear();
  // Every registered handler runs in registration order: the two modules, then the dialog, then
  // the frame.
  SetLanguage(1033);
  EXPECT_EQ(Calls, (std::vector<std::string>{"localize a", "localize b", "localize dialog", "localize frame"}));
  EXPECT_EQ(Dialog->Label->text(), QStringLiteral("Open"));

  // Destroyed ones are no longer called.
  Dialog.reset();
  delete A;
  Calls.clear();
  SetLanguage(1031);
  // Deleting a module made by the application removes it from the list; the rest keep their order.
  EXPECT_EQ(Calls, (std::vector<std::string>{"localize b", "localize frame"}));
  EXPECT_EQ(B->Caption, QStringLiteral("Öffnen"));
}

TEST_F(ModuleTest, ModulesWithControlsJoinAndLeaveTheIdleList)
{
  TCaptionModule* A = nullptr;
  App->CreateModule(A, "a");
  // A module without controls registers only with the localizer, not with the idle list.
  auto* Plain = App->CreateComponent<TLxModule>();
  App->LoadSettings();
  auto Dialog = std::make_unique<TDialog>();
  EXPECT_EQ(App->IdleHandlers().Count(), 2);  // the module and the dialog, not the plain module

  // Registering again adds nothing that destruction would leave behind.
  A->Register();
  EXPECT_EQ(App->IdleHandlers().Count(), 2);

  Calls.clear();
  bool Done = false;
  // The dialog is in the idle list too, but TDialog does not override UpdateControls and so logs
  // nothing.
  App->DoIdle(nullptr, Done);
  EXPECT_EQ(Calls, (std::vector<std::string>{"update a"}));

  delete A;
  Dialog.reset();
  EXPECT_EQ(App->IdleHandlers().Count(), 0);
  EXPECT_EQ(Localizer->Handlers().Count(), 1);  // the plain module's Localize
  // Even a plain module leaves the localizer's list when it is destroyed.
  delete Plain;
  EXPECT_EQ(Localizer->Handlers().Count(), 0);
}

TEST_F(ModuleTest, ModuleWithoutSettingsWritesNothing)
{
  App->CreateComponent<TCaptionModule>("a");
  App->CreateComponent<TLxModule>();
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  TLxSDFWriter Writer(&Buffer, false);
  // Every component here is expected to implement ILxApplicationClient. Neither writes anything,
  // because neither has settings.
  for (int I = 0; I < App->ComponentCount(); ++I)
    dynamic_cast<ILxApplicationClient*>(App->Components(I))->SaveSettings(Writer);
  EXPECT_EQ(Buffer.size(), 0);
}

TEST_F(ModuleTest, FrameEnablesNestedControls)
{
  TPanel Panel;
  // Before registration the frame counts as disabled: disabling changes nothing.
  EXPECT_FALSE(Panel.ControlsEnabled());
  Panel.SetControlsEnabled(false);
  EXPECT_TRUE(Panel.Nested->isEnabled());

  // From here the frame counts as enabled.
  Panel.Register();
  EXPECT_TRUE(Panel.ControlsEnabled());
  // One call reaches the group, the check box inside it and the line edit.
  Panel.SetControlsEnabled(false);
  EXPECT_FALSE(Panel.Group->isEnabled());
  EXPECT_FALSE(Panel.Nested->isEnabled());
  EXPECT_FALSE(Panel.Edit->isEnabled());

  // Disabling again does nothing, not even to a control enabled meanwhile.
  Panel.Edit->setEnabled(true);
  // The frame compares with its own stored state, so this second call does nothing even though
  // Edit was enabled by hand.
  Panel.SetControlsEnabled(false);
  EXPECT_TRUE(Panel.Edit->isEnabled());

  Panel.SetControlsEnabled(true);
  EXPECT_TRUE(Panel.Nested->isEnabled());
  // isEnabledTo also requires that no parent up to the panel is disabled, so the group was enabled
  // again as well.
  EXPECT_TRUE(Panel.Nested->isEnabledTo(&Panel));
  EXPECT_EQ(Panel.size(), QSize(320, 240));
}

TEST_F(ModuleTest, EveryFormHandlesThePostedCallEvent)
{
  struct TTarget
  {
    int Runs = 0;
    void Run() { ++Runs; }
  } Target;
  TDialog* Main = nullptr;
  App->CreateForm(Main);
  // The call is queued; the event left posted to Main is removed at the end of the test.
  App->PostCall(TLxMethod::Of<&TTarget::Run>(&Target));
  TDialog Other;
  QEvent Event(LxPostedCallEvent);
  // A form other than the main one runs the queued call once and empties the queue.
  QCoreApplication::sendEvent(&Other, &Event);
  EXPECT_EQ(Target.Runs, 1);
  EXPECT_EQ(App->PostedCallCount(), 0);
  // Removes the event still posted to Main so that it is not delivered after Main and the
  // application are gone.
  QCoreApplication::removePostedEvents(Main, LxPostedCallEvent);
}
