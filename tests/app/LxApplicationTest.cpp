// The application object: component ownership, the settings cycle, idle handlers, posted calls,
// message boxes.
#include "app/CommonData.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "app/LxMainForm.h"
#include "app/Model.h"
#include "tools/geometry/LxCrop2PlusTool.h"
#include "tools/geometry/LxResizeTool.h"
#include "tools/geometry/LxRotation3Tool.h"
#include "tools/geometry/LxTextTool.h"
#include "tools/tone/LxAdjustmentTool.h"
#include "tools/tone/LxBilateralSmoothingTool.h"
#include "tools/tone/LxBrightness3Tool.h"
#include "tools/tone/LxLocalContrastTool.h"
#include "foundation/Progress.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProgressBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Log;

const QUuid FakeGuid{"{11111111-2222-3333-4444-555555555555}"};

// A component with settings: one integer in its own node.
class TFake : public QObject, public ILxApplicationClient
{
public:
  TFake(const std::string& Name, bool WritesNode = true) : FName(Name), FWritesNode(WritesNode) {}
  ~TFake() override { Log.push_back("destroy " + FName); }

  void Register() override { Log.push_back("register " + FName); }
  void LoadSettings(TLxSDFReader& Reader) override
  {
    Log.push_back("load " + FName);
    if (Reader.OpenNode(1, FakeGuid)) {
      Reader.ReadInteger(1, Value);
      Reader.CloseNode();
    }
  }
  void SaveSettings(TLxSDFWriter& Writer) override
  {
    if (!FWritesNode)
      return;
    Writer.BeginNode(1, FakeGuid);
    Writer.WriteInteger(1, Value);
    Writer.EndNode();
  }
  void SettingsLoaded() override { Log.push_back("loaded " + FName); }

  int32_t Value = 7;

private:
  std::string FName;
  bool FWritesNode;
};

// A plain component that is not a client.
class TPlain : public QObject
{
public:
  ~TPlain() override { Log.push_back("destroy plain"); }
};

class TForm : public TLxFormOf<QWidget>
{
public:
  void Localize() override {}
};

// Creates a further component while it is constructed and sees itself through its reference.
class TNesting;
TNesting* Nesting = nullptr;
TFake* Inner = nullptr;
QObject* Victim = nullptr;
class TNesting : public QObject
{
public:
  TNesting()
  {
    SawSelf = (Nesting == this);
    Application->CreateModule(Inner, "inner");
    delete Victim;  // the list changes under the construction
  }
  bool SawSelf = false;
};

class TFailing : public QObject
{
public:
  TFailing() { throw std::runtime_error("construction failed"); }
};

class ApplicationTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Log.clear();
    ASSERT_TRUE(Config.isValid());
    FOldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", Config.path().toUtf8());
    App = std::make_unique<TLxApplication>();
    App->SetProgramFileName(QStringLiteral("/opt/halvora/Halvora"));
  }
  void TearDown() override
  {
    App.reset();
    qputenv("XDG_CONFIG_HOME", FOldConfig);
  }
  QString SettingsPath() const { return Config.path() + QStringLiteral("/Halvora/Halvora.cfg"); }

  QTemporaryDir Config;
  QByteArray FOldConfig;
  std::unique_ptr<TLxApplication> App;
};

} // namespace

TEST(SettingsFileName, FollowsTheProgramFileName)
{
  struct Case
  {
    const char* Program;
    const char* AppData;
    const char* Expected;
  };
  const Case Cases[] = {
    {"/opt/h/Halvora", "/home/u/.config", "/home/u/.config/Halvora/Halvora.cfg"},
    {"/opt/h/Halvora.exe", "/home/u/.config/", "/home/u/.config/Halvora/Halvora.cfg"},
    {"/opt/h.d/Halvora", "/c", "/c/Halvora/Halvora.cfg"},  // a dot in a folder is no extension
    {"/opt/h/a.b.c", "/c", "/c/a.b/a.b.cfg"},
    {"/opt/h/Halvora.bin", "", "/opt/h/Halvora.cfg"},
    {"/opt/h.d/Halvora", "", "/opt/h.d/Halvora.cfg"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(TLxApplication::SettingsFileNameFor(C.Program, C.AppData), QString(C.Expected)) << C.Program;
}

TEST_F(ApplicationTest, ComponentsInCreationOrderAndDestroyedNewestFirst)
{
  TFake* A = nullptr;
  TFake* B = nullptr;
  App->CreateModule(A, "a");
  App->CreateModule(B, "b");
  Victim = A;
  App->CreateModule(Nesting);
  Victim = nullptr;
  TPlain* P = App->CreateComponent<TPlain>();
  EXPECT_TRUE(Nesting->SawSelf);
  // A, destroyed during Nesting's construction, has left the list.
  ASSERT_EQ(App->ComponentCount(), 4);
  EXPECT_EQ(App->Components(0), B);
  EXPECT_EQ(App->Components(1), Nesting);  // its slot exists before the inner one's
  EXPECT_EQ(App->Components(2), Inner);
  EXPECT_EQ(App->Components(3), P);

  Log.clear();
  App->DestroyComponents();
  EXPECT_EQ(Log, (std::vector<std::string>{"destroy plain", "destroy inner", "destroy b"}));
  EXPECT_EQ(App->ComponentCount(), 0);
}

TEST_F(ApplicationTest, FailingConstructionClearsTheReferenceAndPropagates)
{
  TFailing* F = reinterpret_cast<TFailing*>(0x1);
  EXPECT_THROW(App->CreateModule(F), std::runtime_error);
  EXPECT_EQ(F, nullptr);
  EXPECT_EQ(App->ComponentCount(), 0);
}

TEST_F(ApplicationTest, FirstFormBecomesTheMainForm)
{
  TPlain* P = nullptr;
  App->CreateForm(P);
  EXPECT_EQ(App->MainForm(), nullptr);
  TForm* First = nullptr;
  TForm* Second = nullptr;
  App->CreateForm(First);
  App->CreateForm(Second);
  EXPECT_EQ(App->MainForm(), First);
}

TEST_F(ApplicationTest, SettingsCycleOrderAndRoundTrip)
{
  TFake* A = nullptr;
  TFake* B = nullptr;
  App->CreateModule(A, "a");
  App->CreateComponent<TPlain>();
  App->CreateModule(B, "b", false);

  // No file yet: nothing is loaded, but every client registers and is told.
  App->LoadSettings();
  EXPECT_EQ(Log, (std::vector<std::string>{"register a", "register b", "loaded a", "loaded b"}));

  A->Value = 1234;
  App->SaveSettings();
  ASSERT_TRUE(QFile::exists(SettingsPath()));

  // With a file: each loads then registers, one after the other; SettingsLoaded after all.
  A->Value = 0;
  Log.clear();
  App->LoadSettings();
  EXPECT_EQ(Log, (std::vector<std::string>{"load a", "register a", "load b", "register b", "loaded a", "loaded b"}));
  EXPECT_EQ(A->Value, 1234);
}

TEST_F(ApplicationTest, NoNodesMeansNoFileAndNoTruncation)
{
  TFake* Silent = nullptr;
  App->CreateModule(Silent, "silent", false);
  App->SaveSettings();
  EXPECT_FALSE(QDir(Config.path() + "/Halvora").exists());

  ASSERT_TRUE(QDir().mkpath(Config.path() + "/Halvora"));
  QFile Old(SettingsPath());
  ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
  Old.write("old content");
  Old.close();
  App->SaveSettings();
  QFile Check(SettingsPath());
  ASSERT_TRUE(Check.open(QIODevice::ReadOnly));
  EXPECT_EQ(Check.readAll(), QByteArray("old content"));
}

TEST_F(ApplicationTest, UnwritableSettingsPlaceWritesNothingAndKeepsOldContent)
{
  TFake* A = nullptr;
  App->CreateModule(A, "a");

  // The configuration folder is a plain file: no folder can be made below it.
  QFile Blocker(Config.path() + "/blocker");
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  Blocker.write("x");
  Blocker.close();
  qputenv("XDG_CONFIG_HOME", (Config.path() + "/blocker").toUtf8());
  App->SaveSettings();
  Blocker.open(QIODevice::ReadOnly);
  EXPECT_EQ(Blocker.readAll(), QByteArray("x"));
  Blocker.close();

  // The settings path is taken by a folder: neither read nor replaced.
  qputenv("XDG_CONFIG_HOME", Config.path().toUtf8());
  ASSERT_TRUE(QDir().mkpath(SettingsPath() + "/keep"));
  App->SaveSettings();
  EXPECT_TRUE(QDir(SettingsPath() + "/keep").exists());
  Log.clear();
  App->LoadSettings();
  EXPECT_EQ(Log, (std::vector<std::string>{"register a", "loaded a"}));
}

TEST_F(ApplicationTest, DamagedSettingsKeepWhatWasReadable)
{
  // A's node with a value, then a record that runs past the end.
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Buffer, false);
    Writer.BeginNode(1, FakeGuid);
    Writer.WriteInteger(1, 99);
    Writer.EndNode();
  }
  QByteArray Bytes = Buffer.data() + QByteArray::fromHex("5501050400");  // truncated integer
  ASSERT_TRUE(QDir().mkpath(Config.path() + "/Halvora"));
  QFile File(SettingsPath());
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write(Bytes);
  File.close();

  TFake* A = nullptr;
  App->CreateModule(A, "a");
  App->LoadSettings();
  EXPECT_EQ(A->Value, 99);
}

// ---- idle handlers and posted calls, inside a running event loop ----

namespace {

class TRecorder
{
public:
  void A() { Log.push_back("A"); }
  void B()
  {
    Log.push_back("B");
    if (Loop)
      Loop->quit();
  }
  void C() { Log.push_back("C"); }
  void PostsB()
  {
    Log.push_back("A");
    Application->PostCall(TLxMethod::Of<&TRecorder::B>(this));
    Log.push_back("queued " + std::to_string(Application->PostedCallCount()));
  }
  void Idle()
  {
    ++IdleCount;
    if (Nest) {
      // A nested loop inside an idle handler must not run the handlers again.
      Nest = false;
      QEventLoop Inner;
      QTimer::singleShot(0, &Inner, &QEventLoop::quit);
      Inner.exec();
    }
  }
  void Second() { Log.push_back("idle 2"); }
  void QuitLoop()
  {
    Log.push_back("quit");
    if (Loop)
      Loop->quit();
  }
  void First() { Log.push_back("idle 1"); }

  QEventLoop* Loop = nullptr;
  int IdleCount = 0;
  bool Nest = false;
};

// Counts the posted-call events the main form receives.
class TCountingForm : public TLxFormOf<QWidget>
{
public:
  int Events = 0;

protected:
  bool event(QEvent* Event) override
  {
    if (Event->type() == LxPostedCallEvent) {
      ++Events;
      Log.push_back("event " + std::to_string(Events));
    }
    return TLxFormOf<QWidget>::event(Event);
  }
};

} // namespace

TEST_F(ApplicationTest, PostedCallsRunInOrderOnePerEvent)
{
  TRecorder R;
  // Dropped while there is no main form.
  App->PostCall(TLxMethod::Of<&TRecorder::C>(&R));
  EXPECT_EQ(App->PostedCallCount(), 0);

  TCountingForm* Form = nullptr;
  App->CreateForm(Form);
  QEventLoop Loop;
  R.Loop = &Loop;
  App->PostCall(TLxMethod::Of<&TRecorder::PostsB>(&R));
  App->PostCall(TLxMethod::Of<&TRecorder::C>(&R));
  EXPECT_TRUE(Log.empty());  // nothing runs before the loop does
  QTimer::singleShot(5000, &Loop, &QEventLoop::quit);  // guard only
  Loop.exec();

  // B was posted from inside A (behind A itself and C), so it runs in a later event.
  EXPECT_EQ(Log, (std::vector<std::string>{"event 1", "A", "queued 3", "event 2", "C", "event 3", "B"}));
  EXPECT_EQ(App->PostedCallCount(), 0);
}

TEST_F(ApplicationTest, CancelledCallsOfAGoneObjectDoNotRun)
{
  TCountingForm* Form = nullptr;
  App->CreateForm(Form);
  auto R = std::make_unique<TRecorder>();
  App->PostCall(TLxMethod::Of<&TRecorder::A>(R.get()));
  App->CancelPostedCalls(R.get());
  R.reset();
  QCoreApplication::sendPostedEvents(Form, LxPostedCallEvent);
  EXPECT_EQ(Log, (std::vector<std::string>{"event 1"}));
}

TEST_F(ApplicationTest, IdleHandlersRunWhenTheQueueEmpties)
{
  TRecorder R;
  EXPECT_EQ(App->RemoveIdleHandler(TLxMethod::Of<&TRecorder::A>(&R)), -1);
  EXPECT_EQ(App->IdleHandlers().Count(), 0);
  App->AddIdleHandler(TLxMethod::Of<&TRecorder::First>(&R));
  App->AddIdleHandler(TLxMethod::Of<&TRecorder::Idle>(&R));
  App->AddIdleHandler(TLxMethod::Of<&TRecorder::Second>(&R));
  App->AddIdleHandler(TLxMethod::Of<&TRecorder::QuitLoop>(&R));
  R.Nest = true;

  QEventLoop Loop;
  R.Loop = &Loop;
  QTimer::singleShot(5000, &Loop, &QEventLoop::quit);  // guard only
  Loop.exec();

  // One whole pass in order; the nested loop inside a handler started no second pass.
  EXPECT_EQ(Log, (std::vector<std::string>{"idle 1", "idle 2", "quit"}));
  EXPECT_EQ(R.IdleCount, 1);

  EXPECT_EQ(App->RemoveIdleHandler(TLxMethod::Of<&TRecorder::First>(&R)), 0);
  Log.clear();
  R.Loop = nullptr;
  bool Done = false;
  App->DoIdle(nullptr, Done);
  EXPECT_EQ(Log, (std::vector<std::string>{"idle 2", "quit"}));
}

TEST_F(ApplicationTest, IdleHandlerRemovedByAnEarlierOneDoesNotRun)
{
  struct TRemover
  {
    TRecorder* Other;
    void Run() { Application->RemoveIdleHandler(TLxMethod::Of<&TRecorder::Second>(Other)); }
  };
  TRecorder R;
  TRemover Remover{&R};
  App->AddIdleHandler(TLxMethod::Of<&TRemover::Run>(&Remover));
  App->AddIdleHandler(TLxMethod::Of<&TRecorder::Second>(&R));
  bool Done = false;
  App->DoIdle(nullptr, Done);
  EXPECT_TRUE(Log.empty());
}

TEST_F(ApplicationTest, RunLoadsShowsLoopsAndSaves)
{
  TFake* A = nullptr;
  App->CreateModule(A, "a");
  TCountingForm* Form = nullptr;
  App->CreateForm(Form);
  A->Value = 42;
  struct TCloser
  {
    QWidget* Form;
    void Close() { Form->close(); }
  } Closer{Form};
  // Queued during start-up, runs once the loop does.
  App->PostCall(TLxMethod::Of<&TCloser::Close>(&Closer));
  App->Run();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(QFile::exists(SettingsPath()));
  A->Value = 0;
  App->LoadSettings();
  EXPECT_EQ(A->Value, 42);
}

TEST_F(ApplicationTest, CloseQueryCanKeepTheMainFormOpen)
{
  TCountingForm* Form = nullptr;
  App->CreateForm(Form);
  int Asked = 0;
  Form->OnCloseQuery = [&](QObject*, bool& CanClose) { CanClose = ++Asked > 1; };
  Form->show();
  EXPECT_FALSE(Form->close());
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(Form->close());
  EXPECT_EQ(Asked, 2);
}

TEST_F(ApplicationTest, MessageBoxGoesThroughTheResponder)
{
  App->SetTitle(QStringLiteral("Halvora"));
  QString SeenCaption;
  unsigned SeenFlags = 0;
  TLxMessageBoxResponderScope Scope([&](const QString&, const QString& Caption, unsigned Flags) {
    SeenCaption = Caption;
    SeenFlags = Flags;
    return IDNO;
  });
  EXPECT_EQ(App->MessageBox(QStringLiteral("Save?"), 52), IDNO);
  EXPECT_EQ(SeenCaption, QStringLiteral("Halvora"));
  EXPECT_EQ(SeenFlags, 52u);
}

TEST(MessageBox, FlagsAndResultsOfThePlatform)
{
  struct Case
  {
    unsigned Flags;
    int Escape;
    int Default;
  };
  const Case Cases[] = {
    {16, IDOK, IDOK},                        // stop icon, OK
    {36, IDNO, IDYES},                       // question, Yes/No
    {51, IDCANCEL, IDYES},                   // warning, Yes/No/Cancel
    {52, IDNO, IDYES},                       // warning, Yes/No
    {64, IDOK, IDOK},                        // information, OK
    {52 | MB_DEFBUTTON2, IDNO, IDNO},
    {MB_OKCANCEL, IDCANCEL, IDOK},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(LxMessageBoxEscapeResult(C.Flags), C.Escape) << C.Flags;
    EXPECT_EQ(LxMessageBoxDefaultResult(C.Flags), C.Default) << C.Flags;
  }
  // Without a responder and without a screen nobody can answer: the escape answer, no wait.
  EXPECT_EQ(LxMessageBox(nullptr, "t", "c", 51), IDCANCEL);
}

TEST_F(ApplicationTest, StartUpCreatesTheDataModulesAndTheMainWindowInOrder)
{
  int TitleChanges = 0;
  App->FOnTitleChange = [&](TLxApplication* Sender) { TitleChanges += Sender == App.get(); };
  App->SetTitle(QStringLiteral("Halvora"));
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora"));
  EXPECT_EQ(TitleChanges, 1);

  App->CreateForm(CommonDataModule);
  App->CreateForm(Module);
  ASSERT_NE(MainForm, nullptr);
  EXPECT_EQ(App->MainForm(), MainForm);
  // The creation sequence adds the editor, services and tools after the two data modules;
  // the main window is created by the first of them, so it follows the data modules.
  ASSERT_GE(App->ComponentCount(), 3);
  EXPECT_EQ(App->Components(0), CommonDataModule);
  EXPECT_EQ(App->Components(1), Module);
  int MainFormIndex = -1;
  for (int I = 0; I < App->ComponentCount(); ++I)
    if (App->Components(I) == MainForm)
      MainFormIndex = I;
  EXPECT_GE(MainFormIndex, 2);

  // The shared 24-pixel list is installed before any item exists.
  EXPECT_EQ(LxSharedImages(), CommonDataModule->New24TBXImageList);
  EXPECT_EQ(MainForm->Images(), CommonDataModule->New24TBXImageList);
  EXPECT_EQ(MainForm->Images()->Count(), 101);

  // The progress meter drives the bar in the status bar.
  ASSERT_NE(ProgressMeter, nullptr);
  QProgressBar* Bar = ProgressMeter->Bar();
  ASSERT_NE(Bar, nullptr);
  EXPECT_EQ(Bar->parentWidget(), MainForm->StatusBar);
  EXPECT_EQ(Bar->width(), 200);

  // Teardown: newest first, the meter goes with the common data module.
  App->DestroyComponents();
  EXPECT_EQ(MainForm, nullptr);
  EXPECT_EQ(Module, nullptr);
  EXPECT_EQ(CommonDataModule, nullptr);
  EXPECT_EQ(ProgressMeter, nullptr);
  EXPECT_EQ(LxSharedImages(), nullptr);
}

TEST_F(ApplicationTest, ToolPanelHoldsTheToolsInThreeGroups)
{
  App->CreateForm(CommonDataModule);
  App->CreateForm(Module);
  ASSERT_NE(ToolPanelModule, nullptr);
  const std::pair<QAction*, const char*> Buttons[] = {
      {ResizeTool->Button, "Resize"},         {Crop2PlusTool->Button, "Crop"},
      {Rotation3Tool->Button, "Rotation3"},   {TextTool->Button, "Text"},
      {AdjustmentTool->Button, "Adjustment"}, {Brightness3Tool->Button, "Lighting"},
      {BilateralSmoothingTool->Button, "NoiseReduction"}, {LocalContrastTool->Button, "LocalContrast"},
  };
  // Each visible button by its tool, "|" for a separator; the quarter-turn tool's own button
  // is there but hidden.
  std::string Order;
  for (QAction* Item : ToolPanelModule->Toolbar->actions()) {
    std::string Name = Item->isSeparator() ? "|" : Item->isVisible() ? "?" : "";
    for (const auto& [Button, Tool] : Buttons)
      if (Button == Item)
        Name = Tool;
    if (!Name.empty())
      Order += (Order.empty() ? "" : " ") + Name;
  }
  EXPECT_EQ(Order, "Resize Crop Rotation3 | Text Adjustment | Lighting NoiseReduction LocalContrast");
  App->DestroyComponents();
}

TEST(ProgressMeter, ResetAndStep)
{
  QProgressBar Bar;
  TProgressMeter Meter(&Bar);
  ILxProgress& Progress = Meter;
  Progress.Reset(3);
  EXPECT_EQ(Bar.maximum(), 3);
  EXPECT_EQ(Bar.value(), 0);
  Progress.Step();
  Progress.Step();
  EXPECT_EQ(Bar.value(), 2);
  Progress.Step();
  Progress.Step();  // past the end the bar starts over
  EXPECT_EQ(Bar.value(), 0);

  Meter.SetDefaultMax(50);
  Progress.Reset(0);
  EXPECT_EQ(Bar.maximum(), 50);
  Meter.SetDefaultMax(0);
  Progress.Reset(0);
  EXPECT_EQ(Bar.value(), 0);  // an empty bar, not a busy indicator
  EXPECT_GT(Bar.maximum(), Bar.minimum());

  TProgressMeter Detached;
  Detached.Reset(10);
  Detached.Step();  // no bar: nothing to do, nothing breaks
}

TEST(NamedMutex, ExistsByNameWhileHeld)
{
  const std::string Name = "HalvoraTestMutex" + std::to_string(::getpid());
  {
    TLxNamedMutex Mutex;
    ASSERT_TRUE(Mutex.Create(Name));
    EXPECT_TRUE(Mutex.Create(Name));  // once is enough
    // Another process sees the name; nobody holds it locked.
    sem_t* Other = sem_open(("/" + Name).c_str(), 0);
    ASSERT_NE(Other, SEM_FAILED);
    int Count = -1;
    sem_getvalue(Other, &Count);
    EXPECT_EQ(Count, 1);
    sem_close(Other);
  }
  sem_unlink(("/" + Name).c_str());

  TLxNamedMutex Bad;
  EXPECT_FALSE(Bad.Create("a/b"));
  EXPECT_FALSE(Bad.Create(""));
  EXPECT_FALSE(Bad.Exists());
  EXPECT_TRUE(LxCreateHalvoraMutex());
  EXPECT_TRUE(LxCreateHalvoraMutex());
}
