// Demonstration module: the registry's value conversions, targets of controls, menu items and
// toolbar items, commands through the registry and the handlers, the start and stop around a
// demonstration, recording, settings, and the dialog's list over a fixture folder.
#include "demo/LxDemonstration.h"
#include "demo/LxDemoParameters.h"
#include "demo/LxDemonstrationForm.h"

#include "app/LxMainForm.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Tests the demonstration module through its public calls and a live application, with no real
// user input. Each test's SetUp builds a fresh application with the main form and the module,
// turns threading off and points the module at a sorted fixture folder. Scripts are then loaded or
// picked through the dialog and stepped on the test thread by RunToEnd. Message boxes are answered
// by a TBoxes living on the test's stack, and THandler components stand in for tools that answer
// commands and targets. Tests then read the module's callbacks, the application's title and its
// count of posted calls.
const QString SortedFolder = QStringLiteral(HALVORA_TEST_DATA "/demofolder_sorted/");

// The parameters are parsed into a heap object so a call can pass *ParamsOf(...) as a const
// reference; the temporary lives until the end of that full expression.
std::unique_ptr<TLxDemoScriptParams> ParamsOf(const QString& Text)
{
  auto Params = std::make_unique<TLxDemoScriptParams>();
  Params->Parse(Text);
  return Params;
}

// A component that answers one command word and one target name, and logs who was asked.
class THandler : public QObject, public ILxDemoHandler
{
public:
  // Log is not owned and must outlive the handler; every handler in a test writes to the same
  // vector, so its order shows the order they were asked.
  THandler(QString Name, QString Word, QString Target, std::vector<QString>* Log)
    : FName(std::move(Name)), FWord(std::move(Word)), FTarget(std::move(Target)), FLog(Log)
  {
  }
  // Every call is logged before the check, including calls it does not handle. This lets tests see
  // which handlers were offered a word and which were skipped. The comparison with FWord is exact,
  // and the log shows the module passes the word in upper case, for example "first command TEXT".
  void ExecuteDemoCommand(TLxDemoPlayback*, const QString& Command, bool& Handled,
                          TLxDemoScriptUserAction*, const TLxDemoScriptParams& Params) override
  {
    FLog->push_back(FName + QStringLiteral(" command ") + Command);
    if (Command == FWord) {
      LastParams = Params.AsString(0);
      Handled = true;
    }
  }
  // Handles only when the first parameter, upper-cased, equals FTarget. The point then comes from
  // parameters 1 and 2, so "Image, 10, 20" gives (10, 20). Each call is logged whether handled or
  // not.
  void GetDemoPoint(TLxDemoPlayback*, const TLxDemoScriptParams& Params, bool& Handled,
                    QPoint& Point) override
  {
    FLog->push_back(FName + QStringLiteral(" point ") + Params.AsString(0));
    if (Params.AsString(0).toUpper() == FTarget) {
      Point = QPoint(Params.AsInteger(1), Params.AsInteger(2));
      Handled = true;
    }
  }
  void AttachPlayback(TLxDemoPlayback*) override {}
  void DetachPlayback() override {}

  QString LastParams;

private:
  QString FName, FWord, FTarget;
  std::vector<QString>* FLog;
};

// Message boxes answered without a window; every question is logged.
struct TBoxes
{
  // One record per message box the module asked for, in the order asked.
  struct TBox
  {
    QString Text, Caption;
    unsigned Flags;
  };
  std::vector<TBox> Shown;
  // The same answer is returned for every question until a test changes it.
  int Answer = IDYES;
  // The responder captures this, so a TBoxes must stay where it was built. Scope is declared after
  // Shown and Answer, so it is built after them and destroyed before them.
  TLxMessageBoxResponderScope Scope{[this](const QString& Text, const QString& Caption, unsigned Flags) {
    Shown.push_back({Text, Caption, Flags});
    return Answer;
  }};
};

class DemonstrationTest : public ::testing::Test
{
protected:
  // The application name is saved here and put back in TearDown, so a name set during one test
  // does not carry into the next.
  void SetUp() override
  {
    SavedName = QCoreApplication::applicationName();
    App = std::make_unique<TLxApplication>();
    App->SetTitle(QStringLiteral("Halvora"));
    App->CreateForm(MainForm);
    App->CreateModule(DemonstrationModule);
    Module = DemonstrationModule;
    // Unthreaded playback runs only when Step is called, which lets RunToEnd and the tests decide
    // exactly when script lines run.
    Module->Playback()->SetThreaded(false);
    // The trailing slash matters because the folder is joined directly with file names.
    Module->FDemoFolder = SortedFolder;
  }
  // Resetting the application destroys the form and the module. The expectation checks that the
  // global module pointer is cleared with it, so no test sees a stale module.
  void TearDown() override
  {
    App.reset();
    QCoreApplication::setApplicationName(SavedName);
    EXPECT_EQ(DemonstrationModule, nullptr);
  }

  // Runs the playback step by step until it is neither running nor paused.
  void RunToEnd()
  {
    // The cap of 10000 steps stops a script that never ends from hanging the test; the loop ends
    // as soon as Step returns false.
    for (int I = 0; I < 10000 && Module->Playback()->Step(); ++I) {
    }
  }

  QString SavedName;
  std::unique_ptr<TLxApplication> App;
  TLxDemonstrationModule* Module = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------------

TEST_F(DemonstrationTest, BooleanSettingsTakeTrueFromAnyNonZeroNumber)
{
  // One conversion case: the script parameters, the default given at registration and the value
  // the setter must receive.
  struct TCase
  {
    const char* Params;
    bool Default;
    bool Expected;
  } Cases[] = {
      {"0", true, false},   {"1", false, true},      {"-1", false, true}, {"true", false, true},
      {"false", true, false}, {"0.5", false, true},  {"", true, true},    {"", false, false},
      {"yes", true, false},   {"\"1\"", true, false},
  };
  // Empty parameters give the default, a number gives true unless it is zero ("0.5" is true), and
  // true and false are read as words. Any other word or a quoted string gives false even when the
  // default is true.
  int N = 0;
  for (const TCase& C : Cases) {
    std::optional<bool> Got;
    // Each case gets its own name because the first registration of a name wins. Reusing a name
    // would call the setter of an earlier case.
    const QString Name = QStringLiteral("Explanation%1").arg(++N);
    Module->RegisterBoolean(Name, [&](bool V) { Got = V; }, C.Default);
    bool Handled = false;
    // The name is upper-cased here while it was registered in mixed case, so this also checks that
    // lookup ignores case.
    Module->ExecuteCommand(Module->Playback(), Name.toUpper(), Handled, nullptr,
                           *ParamsOf(QString::fromLatin1(C.Params)));
    EXPECT_TRUE(Handled) << C.Params;
    ASSERT_TRUE(Got.has_value()) << C.Params;
    EXPECT_EQ(*Got, C.Expected) << "parameters '" << C.Params << "', default " << C.Default;
  }
}

TEST_F(DemonstrationTest, NumericSettingsTakeNumbersAndFallBackToTheirDefaults)
{
  // Each setter appends one text line, so a case can check both that exactly one setter ran and
  // what value it was given.
  std::vector<QString> Got;
  Module->RegisterInteger(QStringLiteral("b3LightenTo"),
                          [&](int V) { Got.push_back(QStringLiteral("int %1").arg(V)); }, 127);
  Module->RegisterPair(QStringLiteral("B3Diapason"),
                       [&](int A, int B) { Got.push_back(QStringLiteral("pair %1 %2").arg(A).arg(B)); },
                       2, 6);
  Module->RegisterFloat(QStringLiteral("Gamma"),
                        [&](double V) { Got.push_back(QStringLiteral("float %1").arg(V)); }, 1.5);
  Module->RegisterColor(QStringLiteral("TextColor"),
                        [&](const QColor& C) { Got.push_back(QStringLiteral("color ") + C.name()); },
                        QColor(1, 2, 3));
  // In these cases the integer rounds a float: 2.6 gives 3. A missing or non-numeric integer gives
  // the default 127. A pair needs both values as numbers, otherwise both defaults (2, 6) are used.
  // A float without a value gives 1.5.
  const struct
  {
    const char* Line;
    const char* Expected;
  } Cases[] = {
      {"B3LIGHTENTO 140", "int 140"},
      {"B3LightenTo 2.6", "int 3"},  // a float is rounded
      {"B3LightenTo", "int 127"},
      {"B3LightenTo high", "int 127"},
      {"B3Diapason 3, 5", "pair 3 5"},
      {"B3Diapason 3", "pair 2 6"},
      {"B3Diapason 3, x", "pair 2 6"},
      {"Gamma 0.25", "float 0.25"},
      {"Gamma 2", "float 2"},
      {"Gamma", "float 1.5"},
      // Red in the low byte, then green, then blue.
      {"TextColor 255", "color #ff0000"},
      {"TextColor 65280", "color #00ff00"},
      {"TextColor 11259375", "color #efcdab"},
      {"TextColor none", "color #010203"},
  };
  for (const auto& C : Cases) {
    Got.clear();
    QString Word;
    TLxDemoScriptParams Params;
    // The line is split into its command word and its parameters, as a script line would be. The
    // word keeps the case it was written in, so "B3LIGHTENTO" and "B3LightenTo" both have to
    // match.
    ASSERT_TRUE(LxParseScriptLine(QString::fromLatin1(C.Line), Word, Params));
    bool Handled = false;
    Module->ExecuteCommand(Module->Playback(), Word, Handled, nullptr, Params);
    EXPECT_TRUE(Handled) << C.Line;
    ASSERT_EQ(Got.size(), 1u) << C.Line;
    EXPECT_EQ(Got[0], QString::fromLatin1(C.Expected)) << C.Line;
  }
  // The reverse of the colour reading: red 0xAB in the low byte, green 0xCD next, blue 0xEF on top
  // gives 0xEFCDAB.
  EXPECT_EQ(TLxDemonstrationModule::ColorToScript(QColor(0xAB, 0xCD, 0xEF)), 0xEFCDAB);
}

// Two registrations of the same name in different case keep only the first, and a component
// command receives the control it was registered with. A null control adds nothing.
TEST_F(DemonstrationTest, FirstRegistrationWinsAndCommandsOnControlsGetTheirControl)
{
  std::vector<std::string> Calls;
  QPushButton Button;
  Module->RegisterCommand(QStringLiteral("Default"), [&] { Calls.push_back("first"); });
  Module->RegisterCommand(QStringLiteral("DEFAULT"), [&] { Calls.push_back("second"); });
  Module->RegisterComponentAndComponentCommand(
      QStringLiteral("RightOption"), &Button,
      [&](QObject* Control) { Calls.push_back(Control == &Button ? "button" : "other"); });
  Module->RegisterComponent(QStringLiteral("Nothing"), nullptr);

  bool Handled = false;
  // "default" in lower case reaches the command registered as "Default". Only "first" may run.
  Module->ExecuteCommand(Module->Playback(), QStringLiteral("default"), Handled, nullptr, {});
  EXPECT_TRUE(Handled);
  Handled = false;
  Module->ExecuteCommand(Module->Playback(), QStringLiteral("RIGHTOPTION"), Handled, nullptr, {});
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Calls, (std::vector<std::string>{"first", "button"}));
  // Names are kept in upper case; a missing control is not registered at all.
  ASSERT_EQ(Module->ComponentCount(), 1);
  EXPECT_EQ(Module->Components(0).Name, QStringLiteral("RIGHTOPTION"));
}

// A word not in the registry is offered to the handlers in the order they were inserted, stopping
// at the first that sets Handled. The second handler takes TEXT, so the third is never asked.
TEST_F(DemonstrationTest, UnknownWordsGoToTheHandlersInComponentOrderUntilOneHandles)
{
  std::vector<QString> Log;
  auto* First = new THandler(QStringLiteral("first"), QStringLiteral("UNDO"), QString(), &Log);
  auto* Second = new THandler(QStringLiteral("second"), QStringLiteral("TEXT"), QString(), &Log);
  auto* Third = new THandler(QStringLiteral("third"), QStringLiteral("TEXT"), QString(), &Log);
  App->InsertComponent(First);
  App->InsertComponent(Second);
  App->InsertComponent(Third);

  bool Handled = false;
  Module->ExecuteCommand(Module->Playback(), QStringLiteral("Text"), Handled, nullptr,
                         *ParamsOf(QStringLiteral("\"hello\"")));
  EXPECT_TRUE(Handled);
  // The quotes are removed from the parameter: "\"hello\"" arrives as hello.
  EXPECT_EQ(Second->LastParams, QStringLiteral("hello"));
  EXPECT_EQ(Log, (std::vector<QString>{QStringLiteral("first command TEXT"),
                                       QStringLiteral("second command TEXT")}));

  // A registered command is never offered to the handlers.
  Log.clear();
  int Ran = 0;
  // UNDO is registered after the first handler already answers UNDO. The registry is checked
  // first, so the handlers see nothing.
  Module->RegisterCommand(QStringLiteral("Undo"), [&] { ++Ran; });
  Handled = false;
  Module->ExecuteCommand(Module->Playback(), QStringLiteral("UNDO"), Handled, nullptr, {});
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Ran, 1);
  EXPECT_TRUE(Log.empty());

  Handled = false;
  // No one answers, so all three handlers are asked once each and Handled stays false.
  Module->ExecuteCommand(Module->Playback(), QStringLiteral("NOBODY"), Handled, nullptr, {});
  EXPECT_FALSE(Handled);
  EXPECT_EQ(Log.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Targets
// ---------------------------------------------------------------------------------------------

TEST_F(DemonstrationTest, ResolvesButtonsMenuItemsAndToolbarItemsToTheirCentres)
{
  // The window and the children below are placed at fixed coordinates so the expected points can
  // be computed by hand and mapped to global coordinates.
  QWidget Window;
  Window.setGeometry(120, 80, 400, 300);
  auto* Button = new QPushButton(QStringLiteral("Apply"), &Window);
  Button->setGeometry(31, 40, 81, 31);
  auto* Toolbar = new QToolBar(&Window);
  Toolbar->setGeometry(0, 200, 400, 40);
  QAction* ToolItem = Toolbar->addAction(QStringLiteral("Lighting"));
  QAction* OtherToolItem = Toolbar->addAction(QStringLiteral("Crop"));
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));

  // Each name is registered to a different kind of object: a widget and two toolbar actions; a
  // panel action, a submenu and a menu item follow.
  Module->RegisterComponent(QStringLiteral("Apply"), Button);
  Module->RegisterComponent(QStringLiteral("B3"), ToolItem);
  Module->RegisterComponent(QStringLiteral("Crop"), OtherToolItem);

  // Returns whether the name resolved and writes the global point into Point.
  auto Resolve = [&](const QString& Text, QPoint& Point) {
    bool Handled = false;
    Module->ResolvePosition(Module->Playback(), *ParamsOf(Text), Handled, Point);
    return Handled;
  };

  // The button: half its width and height, rounded toward zero, from its top-left corner.
  QPoint Point;
  ASSERT_TRUE(Resolve(QStringLiteral("apply"), Point));
  // The button is 81 by 31 at (31, 40): 81 / 2 = 40 and 31 / 2 = 15, so the centre is (71, 55) in
  // window coordinates.
  EXPECT_EQ(Point, Window.mapToGlobal(QPoint(31 + 40, 40 + 15)));

  // Toolbar items: the centre of the button that shows each, and that button is there.
  for (QAction* Item : {ToolItem, OtherToolItem}) {
    // The check is against the toolbar's own button for each action, and the point must fall
    // inside it.
    ASSERT_TRUE(Resolve(Item == ToolItem ? QStringLiteral("B3") : QStringLiteral("CROP"), Point));
    QWidget* Shown = Toolbar->widgetForAction(Item);
    ASSERT_NE(Shown, nullptr);
    EXPECT_EQ(Point, Shown->mapToGlobal(QPoint(Shown->width() / 2, Shown->height() / 2)));
    EXPECT_TRUE(Shown->rect().contains(Shown->mapFromGlobal(Point)));
  }
  QPoint Other;
  ASSERT_TRUE(Resolve(QStringLiteral("Crop"), Other));
  ASSERT_TRUE(Resolve(QStringLiteral("B3"), Point));
  // Lighting was added before Crop, so its button sits further left. Two actions on one bar must
  // not collapse to one point.
  EXPECT_LT(Point.x(), Other.x()) << "each item has its own place on the bar";

  // An item shown by a tool button of its own (the tool panel's wrapping bar does so).
  auto* Panel = new QWidget(&Window);
  // The action lives on a plain widget that is shown by a QToolButton, not on a toolbar.
  Panel->setGeometry(200, 100, 150, 60);
  QAction* PanelItem = new QAction(QStringLiteral("Text"), Panel);
  Panel->addAction(PanelItem);
  auto* PanelButton = new QToolButton(Panel);
  PanelButton->setDefaultAction(PanelItem);
  PanelButton->setGeometry(10, 10, 41, 33);
  PanelButton->show();
  Panel->show();
  Module->RegisterComponent(QStringLiteral("Text"), PanelItem);
  ASSERT_TRUE(Resolve(QStringLiteral("TEXT"), Point));
  // The button is 41 by 33 at (10, 10) in a panel at (200, 100): 41 / 2 = 20 and 33 / 2 = 16 give
  // (230, 126).
  EXPECT_EQ(Point, Window.mapToGlobal(QPoint(200 + 10 + 20, 100 + 10 + 16)));

  // A closed submenu stands for its item on the menu bar.
  QMenuBar Bar(&Window);
  Bar.setGeometry(0, 0, 400, 24);
  Bar.addMenu(QStringLiteral("File"));
  QMenu* Help = Bar.addMenu(QStringLiteral("Help"));
  Bar.show();
  // The registered object is the QMenu itself. The point must land on that menu's entry on the
  // bar.
  Module->RegisterComponent(QStringLiteral("HelpMenu"), Help);
  ASSERT_TRUE(Resolve(QStringLiteral("HelpMenu"), Point));
  EXPECT_EQ(Bar.actionAt(Bar.mapFromGlobal(Point)), Help->menuAction());

  // A menu item in the open pop-up menu: a point on that very item.
  QMenu Menu;
  Menu.addAction(QStringLiteral("Open"));
  QAction* Zoom = Menu.addAction(QStringLiteral("Zoom In"));
  Menu.addAction(QStringLiteral("Zoom Out"));
  Module->RegisterComponent(QStringLiteral("ZoomInMenuItem"), Zoom);
  // The menu is popped up and exposed first, because an item's point is taken from the open menu.
  Menu.popup(QPoint(300, 300));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Menu));
  ASSERT_TRUE(Resolve(QStringLiteral("ZoomInMenuItem"), Point));
  EXPECT_EQ(Menu.actionAt(Menu.mapFromGlobal(Point)), Zoom);
  const QRect ItemRect = Menu.actionGeometry(Zoom);
  // The point is the centre of the item's own rectangle, with halves rounded down.
  EXPECT_EQ(Menu.mapFromGlobal(Point),
            QPoint(ItemRect.x() + ItemRect.width() / 2, ItemRect.y() + ItemRect.height() / 2));
  Menu.close();
}

TEST_F(DemonstrationTest, TargetsTheRegistryDoesNotKnowGoToTheHandlers)
{
  std::vector<QString> Log;
  // The handler has no command word and answers only the IMAGE target.
  App->InsertComponent(new THandler(QStringLiteral("editor"), QString(), QStringLiteral("IMAGE"), &Log));
  QPoint Point(-1, -1);
  bool Handled = false;
  // "Image" is not in the registry, so the handler's (10, 20) is used as given.
  Module->ResolvePosition(Module->Playback(), *ParamsOf(QStringLiteral("Image, 10, 20")), Handled, Point);
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Point, QPoint(10, 20));

  // A registered control that has gone away is passed over.
  auto* Gone = new QPushButton;
  // The button is deleted after it is registered. The module must notice that it is gone instead
  // of using it.
  Module->RegisterComponent(QStringLiteral("Gone"), Gone);
  delete Gone;
  Handled = false;
  Point = QPoint(-1, -1);
  // The "editor" handler is asked about "Gone" as well, but does not match, so Handled stays false
  // and Point is left untouched.
  Module->ResolvePosition(Module->Playback(), *ParamsOf(QStringLiteral("Gone")), Handled, Point);
  EXPECT_FALSE(Handled);
  EXPECT_EQ(Point, QPoint(-1, -1));
}

// A demonstration-only target from a tool's table: a dialog's control is looked up each time,
// so it resolves while the dialog is open and not before; the table decides what is registered.
TEST_F(DemonstrationTest, ATableTargetOfADialogResolvesOnlyWhileTheDialogIsOpen)
{
  // Ok can be both a point and a runnable line; Label can only be a point. The table entry decides
  // which of the two registrations the module makes.
  constexpr TLxDemoTarget Ok{.Name = "Ok", .Point = true, .Command = true, .Meaning = "OK"};
  constexpr TLxDemoTarget Label{.Name = "Label", .Point = true, .Meaning = "a label"};
  QPointer<QPushButton> Open;
  int Runs = 0;
  LxRegisterDemoTarget(Module, QStringLiteral("Dialog"), Ok,
                       std::function<QObject*()>([&]() -> QObject* { return Open.data(); }), [&] { ++Runs; });
  LxRegisterDemoTarget(Module, QStringLiteral("Dialog"), Label,
                       std::function<QObject*()>([&]() -> QObject* { return Open.data(); }), [&] { ++Runs; });
  auto Resolve = [&](const QString& Text, QPoint& Point) {
    bool Handled = false;
    Module->ResolvePosition(Module->Playback(), *ParamsOf(Text), Handled, Point);
    return Handled;
  };
  QPoint Point(-1, -1);
  // Before the dialog opens the getter gives null, so the target does not resolve even though it
  // is registered.
  EXPECT_FALSE(Resolve(QStringLiteral("DialogOk"), Point));

  QWidget Dialog;
  Dialog.setGeometry(100, 60, 300, 200);
  auto* Button = new QPushButton(QStringLiteral("OK"), &Dialog);
  Button->setGeometry(20, 30, 81, 25);
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  Open = Button;
  ASSERT_TRUE(Resolve(QStringLiteral("dialogok"), Point));
  // The button is 81 by 25 at (20, 30): 81 / 2 = 40 and 25 / 2 = 12 give (60, 42) in dialog
  // coordinates.
  EXPECT_EQ(Point, Dialog.mapToGlobal(QPoint(20 + 40, 30 + 12)));

  // Only the entry that says so runs as a line.
  for (const char* Word : {"DIALOGOK", "DIALOGLABEL"}) {
    bool Handled = false;
    Module->ExecuteCommand(Module->Playback(), QString::fromLatin1(Word), Handled, nullptr, {});
    // DIALOGLABEL has no command entry, so it falls through to the handlers (none here) and stays
    // unhandled.
    EXPECT_EQ(Handled, Word == std::string("DIALOGOK")) << Word;
  }
  EXPECT_EQ(Runs, 1);
}

// ---------------------------------------------------------------------------------------------
// Playing: commands from a script, start, stop, finish and errors
// ---------------------------------------------------------------------------------------------

TEST_F(DemonstrationTest, AScriptRunsRegisteredCommandsAndReportsUnknownOnes)
{
  // Declared first so the box responder is in place before the script starts and stays until the
  // test ends.
  TBoxes Boxes;
  std::vector<QString> Log;
  int Lightened = 0;
  int Target = 0;
  Module->RegisterCommand(QStringLiteral("B3Lighten"), [&] { ++Lightened; });
  Module->RegisterInteger(QStringLiteral("B3LightenTo"), [&](int V) { Target = V; }, 127);
  App->InsertComponent(new THandler(QStringLiteral("tool"), QStringLiteral("TEXT"), QString(), &Log));
  // The Info section's Title is what the window title shows while the demonstration runs. The
  // Script lines run in order: set the level, lighten, typed text for the handler, an unknown
  // word, then a lighten that must never run.
  Module->Playback()->Script().LoadFromStrings(
      {QStringLiteral("[Info]"), QStringLiteral("Title=Lighting"), QStringLiteral("[Script]"),
       QStringLiteral("B3LightenTo 140"), QStringLiteral("b3lighten"), QStringLiteral("Text"),
       QStringLiteral("Sharpen 3"), QStringLiteral("B3Lighten")});

  ASSERT_TRUE(Module->Playback()->Start(0));
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora - Lighting"));
  RunToEnd();
  EXPECT_EQ(Target, 140);
  EXPECT_EQ(Lightened, 1) << "the error ended the demonstration before the last line";
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  // The error text names the word in upper case and in quotes, then repeats the line as it was
  // written.
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("Unknown command: \"SHARPEN\"\nSharpen 3"));
  EXPECT_EQ(Boxes.Shown[0].Caption, QStringLiteral("Demonstrations"));
  EXPECT_EQ(Boxes.Shown[0].Flags, MB_OK | MB_ICONSTOP);
  EXPECT_FALSE(Module->Playback()->IsRunning());
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora")) << "the title comes back after an error";
}

TEST_F(DemonstrationTest, AnsweringNoToClosingTheDocumentsLeavesEverythingAsItWas)
{
  TBoxes Boxes;
  int Closed = 0;
  // Counted apart from Closed because the document a demonstration opened is closed without
  // asking, even when the user later answers No.
  int DemoDocumentClosed = 0;
  Module->OnCloseDemoDocument = [&] { ++DemoDocumentClosed; };
  // With one document open, Start asks before closing it.
  Module->OnDocumentCount = [] { return 1; };
  Module->OnCloseDocuments = [&](QString&) {
    ++Closed;
    return true;
  };
  Module->Playback()->Script().LoadFromStrings(
      {QStringLiteral("[Info]"), QStringLiteral("Title=Waiting"), QStringLiteral("[Script]"),
       QStringLiteral("Pause")});

  Boxes.Answer = IDNO;
  // Start returns false and leaves the playback idle and the title unchanged. The close callback
  // is not called.
  EXPECT_FALSE(Module->Playback()->Start(0));
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text,
            QStringLiteral("The open image will be closed before the demonstration starts. Continue?"));
  EXPECT_EQ(Boxes.Shown[0].Flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(DemoDocumentClosed, 1) << "a document a demonstration opened goes without asking";
  EXPECT_EQ(Closed, 0);
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora"));
  EXPECT_EQ(Module->Playback()->State(), TLxDemoPlayback::Idle);

  // A document that refuses to close cancels as well.
  Boxes.Answer = IDYES;
  // The user says Yes but closing fails, so Start is cancelled just as for No.
  Module->OnCloseDocuments = [&](QString&) {
    ++Closed;
    return false;
  };
  EXPECT_FALSE(Module->Playback()->Start(0));
  EXPECT_EQ(Closed, 1);
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora"));

  // Yes closes them; in plug-in mode the exchange file is kept for later.
  Module->OnCloseDocuments = [&](QString& PluginFile) {
    ++Closed;
    PluginFile = QStringLiteral("/tmp/exchange.tmp");
    return true;
  };
  // Start asked again, closed the document once more and keeps the plug-in file the callback
  // named.
  EXPECT_TRUE(Module->Playback()->Start(0));
  EXPECT_EQ(Closed, 2);
  EXPECT_EQ(Module->PluginFile(), QStringLiteral("/tmp/exchange.tmp"));
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora - Waiting"));

  // Without the question switched on nothing is asked.
  Module->Playback()->RequestStop();
  RunToEnd();
  Boxes.Shown.clear();
  Module->FAskCloseDocuments = false;
  EXPECT_TRUE(Module->Playback()->Start(0));
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(DemonstrationTest, StoppingAsksAndOnYesRestoresTheTitleAndReturnsToTheDialog)
{
  TBoxes Boxes;
  int Stopped = 0;
  Module->OnDemoStopped = [&] { ++Stopped; };
  // Replaces showing the dialog: picks row 1 (crop in the sorted fixture list) and accepts it, as
  // the Start button would.
  Module->OnExecuteForm = [&](TLxDemonstrationForm* Form) {
    Form->DemoListView->setCurrentRow(1);
    return int(QDialog::Accepted);
  };
  Module->ShowDemonstrations();
  ASSERT_TRUE(Module->Playback()->IsRunning());
  // Starting from the dialog makes the module reopen the dialog once the demonstration stops.
  EXPECT_TRUE(Module->ReopenDialog());
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora - crop"));

  Boxes.Answer = IDNO;
  // The answer is No, so the stop request is ignored: the playback keeps running, the stop
  // callback does not fire and the title stays.
  Module->Playback()->RequestStop();
  EXPECT_TRUE(Module->Playback()->IsRunning());
  EXPECT_EQ(Stopped, 0);
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora - crop"));

  Boxes.Answer = IDYES;
  // Counted before the stop so the check below sees exactly one new posted call.
  const int Posted = App->PostedCallCount();
  Module->Playback()->RequestStop();
  EXPECT_FALSE(Module->Playback()->IsRunning());
  // Two questions were asked: the refused stop first, then this one.
  ASSERT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_EQ(Boxes.Shown[1].Text, QStringLiteral("Do you want to stop the demonstration?"));
  EXPECT_EQ(Boxes.Shown[1].Flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(Stopped, 1);
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora"));
  EXPECT_FALSE(Module->ReopenDialog());
  EXPECT_EQ(App->PostedCallCount(), Posted + 1) << "the dialog is posted to open again";
}

TEST_F(DemonstrationTest, FinishingTellsTheUserAndRestoresTheTitle)
{
  TBoxes Boxes;
  // One line with a zero pause, so the script ends on the first few steps.
  Module->Playback()->Script().LoadFromStrings(
      {QStringLiteral("[Info]"), QStringLiteral("Title=Short"), QStringLiteral("[Script]"),
       QStringLiteral("Pause 0")});
  ASSERT_TRUE(Module->Playback()->Start(0));
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora - Short"));
  RunToEnd();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, QStringLiteral("The demonstration has finished."));
  EXPECT_EQ(Boxes.Shown[0].Flags, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora"));
  // The demonstration was started with Start, not from the dialog, so nothing is posted to reopen
  // the dialog.
  EXPECT_EQ(App->PostedCallCount(), 0) << "not started from the dialog: nothing reopens";
}

TEST_F(DemonstrationTest, TheUsersSettingsComeBackWhenTheDemonstrationEndsOrIsStopped)
{
  TBoxes Boxes;
  QByteArray Setting = "user";
  QList<QByteArray> Restored;
  // Saving returns the current value; restoring records what was given back and writes it back, as
  // a real settings owner would.
  Module->OnSaveUserSettings = [&] { return Setting; };
  Module->OnRestoreUserSettings = [&](const QByteArray& Saved) {
    Restored << Saved;
    Setting = Saved;
  };
  Module->Playback()->Script().LoadFromStrings(
      {QStringLiteral("[Info]"), QStringLiteral("Title=Short"), QStringLiteral("[Script]"),
       QStringLiteral("Pause 0")});
  // The settings are saved here, while they are still "user".
  ASSERT_TRUE(Module->Playback()->Start(0));
  // The change stands for what a script does to the settings while it runs.
  Setting = "changed by the demonstration";
  RunToEnd();
  EXPECT_EQ(Restored, QList<QByteArray>{"user"});
  EXPECT_EQ(Setting, "user");

  // Stopped on the user's Yes: given back too.
  ASSERT_TRUE(Module->Playback()->Start(0));
  Setting = "changed again";
  Boxes.Answer = IDYES;
  Module->Playback()->RequestStop();
  EXPECT_FALSE(Module->Playback()->IsRunning());
  EXPECT_EQ(Setting, "user");
  EXPECT_EQ(Restored.size(), 2);
}

TEST_F(DemonstrationTest, TheMenuItemIsDisabledWhileADemonstrationRuns)
{
  ASSERT_NE(Module->DemoMenuItem, nullptr);
  EXPECT_TRUE(MainForm->HelpMenuItem->actions().contains(Module->DemoMenuItem));
  EXPECT_EQ(Module->DemoMenuItem->text(), QStringLiteral("Demonstrations"));
  // The item's state is read only after UpdateControls, which the test calls itself before each
  // check.
  Module->UpdateControls();
  EXPECT_TRUE(Module->DemoMenuItem->isEnabled());
  Module->Playback()->Script().LoadFromStrings({QStringLiteral("[Script]"), QStringLiteral("Pause")});
  ASSERT_TRUE(Module->Playback()->Start(0));
  Module->UpdateControls();
  EXPECT_FALSE(Module->DemoMenuItem->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// Recording and settings
// ---------------------------------------------------------------------------------------------

TEST_F(DemonstrationTest, RecordingInsertsLinesOnlyWhileThePlaybackRecords)
{
  TLxDemoPlayback* P = Module->Playback();
  // Two lines, so the recording can be inserted between them at index 1.
  P->Script().LoadFromStrings({QStringLiteral("[Script]"), QStringLiteral("First"), QStringLiteral("Last")});
  // Not recording yet, so this call must leave the script unchanged.
  Module->RecordSetting(QStringLiteral("B3LightenTo"), 140);
  EXPECT_EQ(P->Script().ScriptLines().size(), 2);

  ASSERT_TRUE(P->StartRecording(1));
  EXPECT_TRUE(Module->IsRecording());
  // A setting is recorded as a curved mouse move to its control followed by the command line; the
  // value is added when one is given.
  Module->RecordSetting(QStringLiteral("B3LightenTo"), 140);
  Module->RecordSetting(QStringLiteral("B3Lighten"));
  // RecordMoveTo writes only the move, and RecordLine writes its text as it stands.
  Module->RecordMoveTo(QStringLiteral("Image"));
  Module->RecordLine(QStringLiteral("Pause 0.5"));
  P->StopRecording();
  // Recording has stopped, so this line is dropped.
  Module->RecordLine(QStringLiteral("After"));
  EXPECT_EQ(P->Script().ScriptLines(),
            (QStringList{QStringLiteral("First"), QStringLiteral("MouseCurvedMove B3LightenTo"),
                         QStringLiteral("B3LightenTo 140"), QStringLiteral("MouseCurvedMove B3Lighten"),
                         QStringLiteral("B3Lighten"), QStringLiteral("MouseCurvedMove Image"),
                         QStringLiteral("Pause 0.5"), QStringLiteral("Last")}));
}

TEST_F(DemonstrationTest, ShowAtStartupIsKeptAndPostsTheDialogAfterLoading)
{
  // The settings are written to memory and read back, with no file involved.
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    // The writer lives in its own block so it is finished with before the buffer is closed and
    // reopened for reading.
    TLxSDFWriter Writer(&Buffer, false);
    Module->FShowAtStartup = false;
    Module->SaveSettings(Writer);
  }
  Buffer.close();
  Buffer.open(QIODevice::ReadOnly);
  TLxSDFReader Reader(&Buffer, false);
  // Set to the opposite of what was saved, so the check shows that loading overwrote it.
  Module->FShowAtStartup = true;
  Module->LoadSettings(Reader);
  EXPECT_FALSE(Module->FShowAtStartup);
  Module->SettingsLoaded();
  // Show-at-startup is off, so nothing is posted.
  EXPECT_EQ(App->PostedCallCount(), 0);

  Module->FShowAtStartup = true;
  int Shown = 0;
  Module->OnExecuteForm = [&](TLxDemonstrationForm* Form) {
    // Counts the items the dialog listed, which shows when the dialog actually opened.
    Shown += Form->ItemCount();
    return int(QDialog::Rejected);
  };
  Module->SettingsLoaded();
  EXPECT_EQ(App->PostedCallCount(), 1);
  EXPECT_EQ(Shown, 0) << "posted, not shown at once";
  // Delivers only the posted-call events waiting for the main form; that is when the dialog opens
  // and lists the five fixture scripts.
  QCoreApplication::sendPostedEvents(MainForm, LxPostedCallEvent);
  EXPECT_EQ(Shown, 5);
  EXPECT_EQ(App->PostedCallCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Dialog
// ---------------------------------------------------------------------------------------------

TEST_F(DemonstrationTest, TheDialogListsTheScriptsByTitleIgnoringCase)
{
  // The form reads the fixture folder when it is built, so the list is already filled here.
  TLxDemonstrationForm Form(Module);
  ASSERT_EQ(Form.ItemCount(), 5) << "notes.txt and the pictures are not scripts";
  QStringList Captions;
  std::vector<int> Images;
  for (int I = 0; I < Form.ItemCount(); ++I) {
    Captions << Form.ItemCaption(I);
    Images.push_back(Form.ItemImageIndex(I));
  }
  // Sorted by title with case ignored: "crop" and "zoom and scroll" sit among the capitalised
  // titles.
  EXPECT_EQ(Captions, (QStringList{QStringLiteral("Adjust colours"), QStringLiteral("crop"),
                                   QStringLiteral("Lighting basics"), QStringLiteral("Text captions"),
                                   QStringLiteral("zoom and scroll")}));
  // Thumbnails in the order the files were read: zoom's first, lighting's second; a missing or
  // unreadable picture gives image 0.
  EXPECT_EQ(Images, (std::vector<int>{0, 0, 1, 0, 0}));
  // Only two pictures loaded, so the image list holds two entries.
  EXPECT_EQ(Form.DemoImageList->Count(), 2);
  EXPECT_EQ(Form.windowTitle(), QStringLiteral("Demonstrations"));
  EXPECT_EQ(Form.StartButton->text(), QStringLiteral("Start"));
  EXPECT_TRUE(Form.ShowAtStartupCheckBox->isChecked());

  // The first item is preselected; its script is the chosen one.
  EXPECT_EQ(Form.DemoListView->currentRow(), 0);
  ASSERT_NE(Form.SelectedScript(), nullptr);
  EXPECT_EQ(Form.SelectedScript()->GetTitle(), QStringLiteral("Adjust colours"));
  EXPECT_TRUE(Form.StartButton->isEnabled());

  // The checkbox goes to the module at once.
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  // The click lands four pixels from the left at mid-height, which hits the box of a left-aligned
  // check box rather than the edge of its text.
  QTest::mouseClick(Form.ShowAtStartupCheckBox, Qt::LeftButton, {},
                    QPoint(4, Form.ShowAtStartupCheckBox->height() / 2));
  EXPECT_FALSE(Module->FShowAtStartup);
}

TEST_F(DemonstrationTest, AnEmptyFolderGivesAnEmptyListAndNoStart)
{
  QTemporaryDir Empty;
  Module->FDemoFolder = Empty.path() + QLatin1Char('/');
  // A stale index from an earlier run; with no items it must not change and must not select
  // anything.
  Module->FLastIndex = 3;
  TLxDemonstrationForm Form(Module);
  EXPECT_EQ(Form.ItemCount(), 0);
  EXPECT_FALSE(Form.StartButton->isEnabled());
  EXPECT_EQ(Form.SelectedScript(), nullptr);
  QTest::mouseClick(Form.StartButton, Qt::LeftButton);
  // Start is disabled, so the click has no effect and the dialog's result stays 0.
  EXPECT_EQ(Form.result(), 0);
  EXPECT_EQ(Module->FLastIndex, 3);
}

TEST_F(DemonstrationTest, APictureThatIsNoRegularFileIsPassedOver)
{
  // A script naming a pipe: reading it would wait for a writer forever.
  QTemporaryDir Folder;
  // mkfifo is POSIX, so this test needs a system that has it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(Folder.filePath(QStringLiteral("pipe.png"))).constData(), 0600), 0);
  QFile Script(Folder.filePath(QStringLiteral("piped.dsc")));
  ASSERT_TRUE(Script.open(QIODevice::WriteOnly));
  // A minimal script whose Image entry names the pipe.
  Script.write("[Info]\nTitle=Piped\nImage=pipe.png\n[Script]\nPause\n");
  Script.close();
  Module->FDemoFolder = Folder.path() + QLatin1Char('/');
  TLxDemonstrationForm Form(Module);
  ASSERT_EQ(Form.ItemCount(), 1);
  EXPECT_EQ(Form.ItemCaption(0), QStringLiteral("Piped"));
  // The script still appears, with image 0, the same as a missing picture.
  EXPECT_EQ(Form.ItemImageIndex(0), 0);
}

TEST_F(DemonstrationTest, StartingTheThirdPreselectsTheFourthAndTheLastStaysLast)
{
  TBoxes Boxes;
  std::vector<int> Preselected;
  std::vector<QString> Started;
  int Pick = 2;
  // Records the row the dialog preselected, picks the row for this round, then presses Start with
  // a real click on the shown form.
  Module->OnExecuteForm = [&](TLxDemonstrationForm* Form) {
    Preselected.push_back(Form->DemoListView->currentRow());
    Form->DemoListView->setCurrentRow(Pick);
    Form->show();
    // Start as the user would: the button closes the dialog with OK.
    QTest::mouseClick(Form->StartButton, Qt::LeftButton);
    return Form->result();
  };
  // Each round starts through the dialog, records which title started, then stops with a Yes from
  // TBoxes.
  auto StartAndStop = [&] {
    Module->ShowDemonstrations();
    ASSERT_TRUE(Module->Playback()->IsRunning());
    Started.push_back(Module->Playback()->Script().GetTitle());
    Module->Playback()->RequestStop();
    RunToEnd();
    // Not through the posted reopening: the next call is the test's.
    EXPECT_EQ(App->PostedCallCount(), 1);
    App->CancelPostedCalls(Module);
  };
  StartAndStop();
  Pick = 4;
  StartAndStop();
  Pick = 1;
  StartAndStop();
  // Starting row 2 preselects row 3 next time. Starting the last row, 4, preselects 4 again.
  // Starting row 1 leaves FLastIndex at 2, the row after it.
  EXPECT_EQ(Preselected, (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(Started, (std::vector<QString>{QStringLiteral("Lighting basics"),
                                           QStringLiteral("zoom and scroll"), QStringLiteral("crop")}));
  EXPECT_EQ(Module->FLastIndex, 2);

  // Double-clicking an item starts it as well.
  Module->OnExecuteForm = [&](TLxDemonstrationForm* Form) {
    Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
    // The layout is forced so the item's rectangle is known before clicking on it.
    Form->DemoListView->doItemsLayout();
    // Row 3 in the sorted list is "Text captions", which the check below expects to start.
    const QRect R = Form->DemoListView->visualItemRect(Form->DemoListView->item(3));
    EXPECT_FALSE(R.isEmpty());
    // The press that selects, then the double click on the same item.
    QWidget* Viewport = Form->DemoListView->viewport();
    QTest::mouseClick(Viewport, Qt::LeftButton, {}, R.center());
    QTest::mouseDClick(Viewport, Qt::LeftButton, {}, R.center());
    return Form->result();
  };
  Module->ShowDemonstrations();
  ASSERT_TRUE(Module->Playback()->IsRunning());
  EXPECT_EQ(Module->Playback()->Script().GetTitle(), QStringLiteral("Text captions"));
}

TEST_F(DemonstrationTest, ClosingTheDialogInPluginModeReopensTheExchangeFile)
{
  TBoxes Boxes;
  QString Reopened;
  // One open document that closes and hands back an exchange file, as in plug-in mode.
  Module->OnDocumentCount = [] { return 1; };
  Module->OnCloseDocuments = [](QString& PluginFile) {
    PluginFile = QStringLiteral("/tmp/exchange.tmp");
    return true;
  };
  Module->OnPluginMode = [] { return true; };
  Module->OnReopenPluginFile = [&](const QString& FileName) { Reopened = FileName; };
  Module->Playback()->Script().LoadFromStrings({QStringLiteral("[Script]"), QStringLiteral("Pause 0")});
  ASSERT_TRUE(Module->Playback()->Start(0));
  RunToEnd();
  // The file is kept after the demonstration ends; it is handed back only when the dialog closes.
  EXPECT_EQ(Module->PluginFile(), QStringLiteral("/tmp/exchange.tmp"));

  // The dialog is closed without starting anything.
  Module->OnExecuteForm = [](TLxDemonstrationForm*) { return int(QDialog::Rejected); };
  Module->ShowDemonstrations();
  EXPECT_EQ(Reopened, QStringLiteral("/tmp/exchange.tmp"));
  // Reopening uses the kept file name and then clears it, so the same file is not reopened twice.
  EXPECT_TRUE(Module->PluginFile().isEmpty());
}

TEST(DemonstrationThumbnail, FitsTheCellKeepingProportionsCentredAndFramed)
{
  // A wide 40 by 10 picture in one colour, so each pixel shows plainly whether it belongs to the
  // picture or to the background.
  QImage Wide(40, 10, QImage::Format_RGB888);
  Wide.fill(Qt::red);
  // The scale is the smaller of 128 / 40 = 3.2 and 96 / 10 = 9.6, so the width fills the cell and
  // the height becomes 32.
  const QImage Cell = TLxDemonstrationForm::MakeThumbnail(Wide, 128, 96);
  ASSERT_EQ(Cell.size(), QSize(128, 96));
  // 40 x 10 scales to 128 x 32, centred: rows 32 to 63.
  EXPECT_EQ(Cell.pixelColor(64, 48), QColor(Qt::red));
  // Rows 33 and 62 lie inside the picture band; rows 30 and 65 below lie outside it and must show
  // the white background.
  EXPECT_EQ(Cell.pixelColor(64, 33), QColor(Qt::red));
  EXPECT_EQ(Cell.pixelColor(64, 62), QColor(Qt::red));
  EXPECT_EQ(Cell.pixelColor(64, 30), QColor(Qt::white));
  EXPECT_EQ(Cell.pixelColor(64, 65), QColor(Qt::white));
  // The one-pixel frame in grey 203 along the cell's edge.
  for (const QPoint P : {QPoint(0, 0), QPoint(127, 0), QPoint(0, 95), QPoint(127, 95), QPoint(0, 48),
                         QPoint(64, 95)})
    EXPECT_EQ(Cell.pixelColor(P), QColor(203, 203, 203)) << P.x() << "," << P.y();
  // Just inside the frame the cell is white background, so the frame is one pixel wide.
  EXPECT_EQ(Cell.pixelColor(1, 1), QColor(Qt::white));
}

} // namespace
