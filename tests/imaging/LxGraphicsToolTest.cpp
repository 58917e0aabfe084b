// The tool framework with a small fake tool: the editing protocol (attach, preview, commit,
// finish, cancel), image undo states, active-tool switching, exclusive tools, plug-in mode,
// input dispatch to tool controls and the tool panel.
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "app/LxMainForm.h"
#include "demo/LxDemo.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QBuffer>
#include <QDockWidget>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Remembers the keys and wheel turns it is offered; takes the letter O and, when told, the wheel.
class TFakeControl : public TLxGraphicsToolControl
{
public:
  using TLxGraphicsToolControl::TLxGraphicsToolControl;
  // Returning true means the control took the key. Only 79 is taken, so every other key goes on to
  // the next control and then to the view's parent.
  bool KeyDown(int Key, Qt::KeyboardModifiers) override
  {
    Keys.push_back(Key);
    return Key == 79;
  }
  // Every offered delta is recorded. The return value alone decides whether the wheel counts as
  // taken.
  bool MouseWheel(Qt::KeyboardModifiers, int Delta, const QPoint&) override
  {
    Wheels.push_back(Delta);
    return TakeWheel;
  }
  // A cursor is offered only while the control is active. Returning false leaves the view's own
  // cursor, an arrow in the cursor test.
  bool GetCursor(Qt::KeyboardModifiers, const QPoint&, QCursor& Cursor) override
  {
    if (!FActive)
      return false;
    Cursor = QCursor(Qt::CrossCursor);
    return true;
  }
  std::vector<int> Keys;
  std::vector<int> Wheels;
  bool TakeWheel = false;
};

// A tool whose previews write straight into the target pixels and whose overrides log activation
// and undo calls, so tests can check the order in which the framework calls them.
class TFakeTool : public TLxGraphicsTool
{
public:
  // A is built exclusive and plug-in ready and B neither; the exclusive-tools and plug-in tests
  // rely on that difference.
  TFakeTool(const QString& Name, bool Exclusive, bool PluginAvailable)
  {
    setObjectName(Name);
    FDemoName = Name;
    FExclusive = Exclusive;
    FPluginAvailable = PluginAvailable;
    // Every view made afterwards gets one TFakeControl for this tool, which lets ControlOf cast
    // Controls(0) without a check.
    SetControlClass<TFakeControl>();
    Button = new QAction(Name, this);
  }
  // The button's enabled state mirrors CanUseTool, so reading it after UpdateControls shows the
  // editor's verdict for this tool.
  void UpdateControls() override { Button->setEnabled(GraphicsEditor->CanUseTool(this)); }
  void SetAvailable(bool Value) override
  {
    TLxGraphicsTool::SetAvailable(Value);
    // Hiding the button along with availability is what the plug-in test sees as B's invisible
    // button.
    Button->setVisible(Value);
  }
  void Activate() override
  {
    Log << "Activate";
    TLxGraphicsTool::Activate();
    // Attaching needs an open view. With this set, switching to B makes B the editing tool as soon
    // as it is active.
    if (AttachOnActivate && GraphicsEditor->View())
      Attach(GraphicsEditor->View());
  }
  void Deactivate() override
  {
    Log << "Deactivate";
    TLxGraphicsTool::Deactivate();
  }
  // Null and non-null states log differently, so the undo test can see that AfterUndo receives no
  // state.
  void BeforeUndo(TLxCommandState* State) override { Log << (State ? "BeforeUndo" : "BeforeUndo(none)"); }
  void AfterUndo(TLxCommandState* State) override { Log << (State ? "AfterUndo" : "AfterUndo(none)"); }
  void StateChanged(TLxGraphicsDocument*, TLxGraphicsTool* Tool, const TRect&) override
  {
    // Only this tool's own state changes are counted: one per committed step and one per undo or
    // redo of it.
    if (Tool == this)
      ++States;
  }
  // Fills Rect of the image with Value, as a preview does.
  void Preview(const TRect& Rect, uint8_t Value)
  {
    // The first preview attaches and starts the document's edit, and later previews reuse it. That
    // is why two previews before a switch still make one history step.
    if (!Attached())
      Attach(GraphicsEditor->View());
    // Rows run from Top to Bottom exclusive, each getting Width() * 3 bytes of Value. TRect(2, 2,
    // 10, 10) writes rows 2 to 9.
    for (int Y = Rect.Top; Y < Rect.Bottom; ++Y)
      memset(FTargetPixels->PixelPtr(Rect.Left, Y), Value, size_t(Rect.Width()) * 3);
    AddChangedRect(Rect, false);
  }
  QAction* Button;
  QStringList Log;
  bool AttachOnActivate = false;
  int States = 0;
};

// The bytes of every row of the pixels.
QByteArray Bytes(const TLxPixels* Pixels)
{
  // Each row is read from FLeft with exactly FWidth * 3 bytes, so stride padding is left out and
  // buffers compare by content alone.
  QByteArray Result;
  for (int Y = 0; Y < Pixels->FHeight; ++Y)
    Result.append(reinterpret_cast<const char*>(Pixels->PixelPtr(Pixels->FLeft, Pixels->FTop + Y)),
                  Pixels->FWidth * 3);
  return Result;
}

int PixelAt(const TLxPixels* Pixels, int X, int Y)
{
  // Only the first channel is read. Preview writes the same value to all three, so this equals the
  // value previewed.
  return Pixels->PixelPtr(X, Y)[0];
}

class GraphicsToolTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Each test writes its image into this temporary folder.
    ASSERT_TRUE(Dir.isValid());
    App = std::make_unique<TLxApplication>();
    App->SetTitle(QStringLiteral("Halvora"));
    App->CreateModule(Editor);
    App->CreateModule(ToolPanelModule);
    // A is exclusive and available in plug-in mode; B, added second, is neither. B's control sits
    // above A's in each view, so it is offered keys first.
    A = new TFakeTool(QStringLiteral("ToolA"), true, true);
    App->InsertComponent(A);
    B = new TFakeTool(QStringLiteral("ToolB"), false, false);
    App->InsertComponent(B);
    MainForm->resize(800, 600);
    MainForm->show();
  }
  // Resetting the application here ends it while Dir and the message box responder still exist.
  void TearDown() override { App.reset(); }

  TLxGraphicsDocument* OpenImage(int Width = 64, int Height = 48)
  {
    QImage Image(Width, Height, QImage::Format_RGB888);
    // The channels are X*7, Y*5 and X+Y, each masked to a byte, so neighbouring pixels differ; the
    // pixel at (3, 2) is (21, 10, 5).
    for (int Y = 0; Y < Height; ++Y)
      for (int X = 0; X < Width; ++X)
        Image.setPixelColor(X, Y, QColor((X * 7) & 255, (Y * 5) & 255, (X + Y) & 255));
    const QString Path = Dir.filePath(QStringLiteral("image.png"));
    EXPECT_TRUE(Image.save(Path, "PNG"));
    TLxDocument* Document = nullptr;
    EXPECT_TRUE(Editor->OpenDocument(Path, Document, false));
    // qobject_cast gives null if the opened document is not a graphics document, which the first
    // test asserts against.
    return qobject_cast<TLxGraphicsDocument*>(Document);
  }

  TFakeControl* ControlOf(TFakeTool* Tool) { return static_cast<TFakeControl*>(Tool->Controls(0)); }

  QTemporaryDir Dir;
  std::unique_ptr<TLxApplication> App;
  TLxGraphicsEditor* Editor = nullptr;
  TFakeTool* A = nullptr;
  TFakeTool* B = nullptr;
  // Any message box raised during a test is answered IDNO without being shown.
  TLxMessageBoxResponderScope Answers{[](const QString&, const QString&, unsigned) { return IDNO; }};
};

TEST_F(GraphicsToolTest, EveryToolGetsAControlOnANewView)
{
  TLxGraphicsDocument* Document = OpenImage();
  ASSERT_TRUE(Document);
  ASSERT_EQ(A->ControlCount(), 1);
  ASSERT_EQ(B->ControlCount(), 1);
  EXPECT_EQ(A->Controls(0)->View(), Editor->View());
  // Asking for an index past the last control gives null.
  EXPECT_EQ(A->Controls(1), nullptr);
  // Closing the document takes the controls with its view.
  ASSERT_TRUE(Document->Close());
  EXPECT_EQ(A->ControlCount(), 0);
  EXPECT_EQ(B->ControlCount(), 0);
}

TEST_F(GraphicsToolTest, SwitchingToolsCommitsAPendingPreviewAsOneStep)
{
  TLxGraphicsDocument* Document = OpenImage();
  // A becomes the active tool, so selecting B later deactivates it, giving the two-entry log
  // checked at the end.
  A->Select(nullptr);
  A->Preview(TRect(2, 2, 10, 10), 7);
  A->Preview(TRect(20, 5, 30, 9), 9);
  EXPECT_TRUE(Document->FEditing);
  EXPECT_EQ(Document->History()->Count(), 0);

  B->AttachOnActivate = true;
  // Switching finishes A's pending edit before B activates and attaches, so history holds one step
  // and A counts one state change.
  B->Select(nullptr);
  EXPECT_EQ(Editor->ActiveTool(), B);
  EXPECT_FALSE(A->Attached());
  EXPECT_TRUE(B->Attached());
  EXPECT_EQ(Document->FEditingTool, B);
  ASSERT_EQ(Document->History()->Count(), 1);
  EXPECT_EQ(A->States, 1);
  // The preview stayed and the working copy caught up with it.
  EXPECT_EQ(PixelAt(Document->ImagePixels(), 25, 6), 9);
  EXPECT_EQ(Bytes(Document->FWorkingCopy.get()), Bytes(Document->ImagePixels()));
  EXPECT_FALSE(Document->FUnchanged);
  EXPECT_EQ(A->Log, (QStringList{"Activate", "Deactivate"}));
}

TEST_F(GraphicsToolTest, CancelRestoresTheImageAndAddsNothing)
{
  TLxGraphicsDocument* Document = OpenImage();
  const QByteArray Before = Bytes(Document->ImagePixels());
  A->Preview(TRect(0, 0, 64, 48), 255);
  A->Preview(TRect(3, 4, 5, 6), 1);
  ASSERT_NE(Bytes(Document->ImagePixels()), Before);
  // Cancel writes the saved bytes back over both previews, including the whole-image fill, and
  // adds no step.
  A->Cancel();
  EXPECT_EQ(Bytes(Document->ImagePixels()), Before);
  EXPECT_EQ(Document->History()->Count(), 0);
  EXPECT_FALSE(Document->FEditing);
  EXPECT_FALSE(A->Attached());
  EXPECT_TRUE(Document->FUnchanged);

  // Detached, or after another tool took the document over: nothing happens.
  A->Cancel();
  A->Preview(TRect(0, 0, 4, 4), 50);
  B->Preview(TRect(10, 10, 12, 12), 60);  // finishes A's edit first
  // A's edit was already committed by B's preview, so this Cancel leaves the 50s and the single
  // step.
  A->Cancel();
  EXPECT_EQ(PixelAt(Document->ImagePixels(), 0, 0), 50);
  EXPECT_EQ(Document->History()->Count(), 1);
}

TEST_F(GraphicsToolTest, UndoRestoresOnlyItsRectangle)
{
  TLxGraphicsDocument* Document = OpenImage();
  const QByteArray Original = Bytes(Document->ImagePixels());
  A->Preview(TRect(0, 0, 10, 10), 100);
  A->Finish();
  const QByteArray AfterFirst = Bytes(Document->ImagePixels());
  A->Preview(TRect(20, 20, 40, 30), 200);
  A->Finish();
  const QByteArray AfterSecond = Bytes(Document->ImagePixels());
  ASSERT_EQ(Document->History()->Count(), 2);
  EXPECT_EQ(A->States, 2);

  Editor->UndoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), AfterFirst);
  // Pixel (5, 5) lies inside the first rectangle only, so undoing the second step leaves its 100.
  EXPECT_EQ(PixelAt(Document->ImagePixels(), 5, 5), 100);
  Editor->UndoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), Original);
  // Between edits the image is all there is.
  EXPECT_FALSE(Document->FWorkingCopy->FBits);
  Editor->RedoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), AfterFirst);
  Editor->RedoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), AfterSecond);
  EXPECT_FALSE(Document->FWorkingCopy->FBits);
  // 6 is two commits plus two undos plus two redos, each counted once by A.
  EXPECT_EQ(A->States, 6);
}

// A step's result is stored only when it is needed (its undo, or the next step's "before"):
// every order of undo, redo and new steps still gives back the same bytes.
TEST_F(GraphicsToolTest, ResultsStoredLateUndoAndRedoToTheSameBytes)
{
  TLxGraphicsDocument* Document = OpenImage();
  std::vector<QByteArray> States = {Bytes(Document->ImagePixels())};
  const TRect Whole(0, 0, 64, 48);
  // Each pass fills the whole image and commits, so States holds the original and three results at
  // indices 0 to 3.
  for (int Value : {60, 120, 180}) {
    A->Preview(Whole, Value);
    A->Finish();
    States.push_back(Bytes(Document->ImagePixels()));
  }
  for (int I = 3; I > 0; --I) {
    Editor->UndoClick(nullptr);
    EXPECT_EQ(Bytes(Document->ImagePixels()), States[size_t(I - 1)]) << I;
  }
  for (int I = 1; I <= 3; ++I) {
    Editor->RedoClick(nullptr);
    EXPECT_EQ(Bytes(Document->ImagePixels()), States[size_t(I)]) << I;
  }
  // Back one, a new step of another rectangle over it, then everything undone and redone.
  Editor->UndoClick(nullptr);
  A->Preview(TRect(5, 5, 20, 20), 33);
  A->Finish();
  // After one undo, the new step replaced step 3. Indices 0 to 2 stay valid and index 3 becomes
  // the new result, so the same loops check the new branch.
  States.resize(3);
  States.push_back(Bytes(Document->ImagePixels()));
  for (int I = 3; I > 0; --I) {
    Editor->UndoClick(nullptr);
    EXPECT_EQ(Bytes(Document->ImagePixels()), States[size_t(I - 1)]) << I;
  }
  for (int I = 1; I <= 3; ++I)
    Editor->RedoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), States[3]);
}

TEST_F(GraphicsToolTest, StepsKeptInTheTemporaryFileUndoAndRedoToTheSameBytes)
{
  // A budget of one byte sends every step to the file.
  LxSetHistoryBudget(1);
  TLxGraphicsDocument* Document = OpenImage(300, 200);
  const QByteArray Original = Bytes(Document->ImagePixels());
  A->Preview(TRect(0, 0, 300, 200), 100);
  A->Finish();
  // The store took the budget with the first step.
  LxSetHistoryBudget(0);
  const QByteArray AfterFirst = Bytes(Document->ImagePixels());
  A->Preview(TRect(17, 3, 251, 190), 200);
  A->Finish();
  const QByteArray AfterSecond = Bytes(Document->ImagePixels());
  TLxHistoryStore& Store = Document->History()->Store();
  // Nothing is held in memory and the file holds bytes, so the following undos and redos read each
  // step back from the file.
  EXPECT_EQ(Store.ResidentBytes(), 0);
  EXPECT_GT(Store.SpilledBytes(), 0);

  Editor->UndoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), AfterFirst);
  Editor->UndoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), Original);
  Editor->RedoClick(nullptr);
  Editor->RedoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), AfterSecond);
  // A new step after an undo discards the redone one and its space in the file.
  Editor->UndoClick(nullptr);
  A->Preview(TRect(0, 0, 10, 10), 50);
  A->Finish();
  // The count is 2, the first step and the new one; the redone second step is gone.
  EXPECT_EQ(Document->History()->Count(), 2);
  Editor->UndoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), AfterFirst);
}

TEST_F(GraphicsToolTest, AHistoryWithoutATemporaryFileStaysInMemoryAndSaysSoOnce)
{
  LxSetLocalizer(new TLxLocalizer(QStringLiteral(HALVORA_SOURCE_DIR "/Languages"), 1033));
  const QByteArray OldTemp = qgetenv("TMPDIR");
  // TMPDIR names a folder that does not exist, so the history cannot open its temporary file and
  // keeps its steps in memory.
  qputenv("TMPDIR", QFile::encodeName(Dir.filePath(QStringLiteral("missing"))));
  QStringList Messages;
  TLxMessageBoxResponderScope Collect{[&Messages](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    // While it lives, this responder records each message's text and answers OK in place of the
    // fixture's IDNO.
    return IDOK;
  }};
  LxSetHistoryBudget(1);
  TLxGraphicsDocument* Document = OpenImage();
  const QByteArray Original = Bytes(Document->ImagePixels());
  A->Preview(TRect(0, 0, 64, 48), 100);
  A->Finish();
  const QByteArray AfterFirst = Bytes(Document->ImagePixels());
  A->Preview(TRect(0, 0, 30, 30), 150);
  A->Finish();
  LxSetHistoryBudget(0);
  // TMPDIR is put back as it was, or unset if it was unset, so later tests find their temporary
  // folder.
  if (OldTemp.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", OldTemp);
  // Two steps went past the budget, yet only one message appears.
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_FALSE(Messages[0].isEmpty());
  EXPECT_EQ(Messages[0], GetLocalString(TextHistorySpillFailed));
  EXPECT_GT(Document->History()->Store().ResidentBytes(), 0);
  Editor->UndoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), AfterFirst);
  Editor->UndoClick(nullptr);
  EXPECT_EQ(Bytes(Document->ImagePixels()), Original);
  LxFreeLocalizer();
}

TEST_F(GraphicsToolTest, UndoDeactivatesTheActiveToolAroundTheStep)
{
  TLxGraphicsDocument* Document = OpenImage();
  A->Preview(TRect(0, 0, 4, 4), 1);
  A->Finish();
  // A is selected after the commit so the undo finds an active tool to deactivate.
  A->Select(nullptr);
  A->Log.clear();
  B->Log.clear();
  Editor->UndoClick(nullptr);
  // The active tool is deactivated before the step and activated after it. Every tool gets
  // BeforeUndo and AfterUndo, so B, inactive, logs only those.
  EXPECT_EQ(A->Log, (QStringList{"Deactivate", "BeforeUndo", "AfterUndo(none)", "Activate"}));
  EXPECT_EQ(B->Log, (QStringList{"BeforeUndo", "AfterUndo(none)"}));
  EXPECT_EQ(Editor->ActiveTool(), A);
  EXPECT_EQ(Document->History()->Position(), 0);
}

TEST_F(GraphicsToolTest, UndoIsRefusedWhileAToolEdits)
{
  OpenImage();
  A->Preview(TRect(0, 0, 4, 4), 1);
  A->Finish();
  EXPECT_TRUE(Editor->CanUndo());
  // While B has an edit open, undo and redo are both refused; finishing it allows undo again.
  B->Preview(TRect(0, 0, 4, 4), 2);
  EXPECT_FALSE(Editor->CanUndo());
  EXPECT_FALSE(Editor->CanRedo());
  B->Finish();
  EXPECT_TRUE(Editor->CanUndo());
}

TEST_F(GraphicsToolTest, ExclusiveToolsDisableTheOthers)
{
  // With no document, CanUseTool refuses even a non-exclusive tool.
  B->UpdateControls();
  EXPECT_FALSE(B->Button->isEnabled());  // no document
  OpenImage();
  A->Preview(TRect(0, 0, 4, 4), 1);  // A is exclusive
  A->UpdateControls();
  B->UpdateControls();
  EXPECT_TRUE(A->Button->isEnabled());
  // The exclusive tool's open edit disables B.
  EXPECT_FALSE(B->Button->isEnabled());
  A->Finish();
  B->Preview(TRect(0, 0, 4, 4), 1);  // B is not
  A->UpdateControls();
  // B's non-exclusive edit leaves A usable.
  EXPECT_TRUE(A->Button->isEnabled());
  B->Finish();

  // A locked tool keeps the others out.
  A->Select(nullptr);
  // Locking keeps the active tool usable and refuses B until unlocked.
  Editor->LockTool();
  EXPECT_TRUE(Editor->CanUseTool(A));
  EXPECT_FALSE(Editor->CanUseTool(B));
  Editor->UnlockTool();
  EXPECT_TRUE(Editor->CanUseTool(B));
}

TEST_F(GraphicsToolTest, PluginModeHidesToolsNotMadeForIt)
{
  // In plug-in mode only tools built with PluginAvailable stay available; B's SetAvailable(false)
  // hides its button.
  Editor->EnterPluginMode(true);
  OpenImage();
  EXPECT_TRUE(A->FAvailable);
  EXPECT_FALSE(B->FAvailable);
  EXPECT_FALSE(B->Button->isVisible());
  EXPECT_TRUE(A->Button->isVisible());
}

TEST_F(GraphicsToolTest, UnhandledKeysFallThroughAndTheViewTakesTheWheel)
{
  OpenImage();
  TLxGraphicsView* View = Editor->View();
  QWidget* Parent = View->parentWidget();
  ASSERT_TRUE(Parent);
  struct TKeySpy : QObject
  {
    bool eventFilter(QObject*, QEvent* Event) override
    {
      if (Event->type() == QEvent::KeyPress)
        Keys.push_back(static_cast<QKeyEvent*>(Event)->key());
      return false;
    }
    std::vector<int> Keys;
  } Spy;
  // The filter never eats an event, so it records only keys that no control took and that the view
  // passed up.
  Parent->installEventFilter(&Spy);
  QTest::keyClick(View, Qt::Key_O);
  QTest::keyClick(View, Qt::Key_P);
  QTest::keyClick(View, Qt::Key_Equal);
  Parent->removeEventFilter(&Spy);
  // B's control is on top and hands on what it does not take; A's then sees it.
  EXPECT_EQ(ControlOf(B)->Keys, (std::vector<int>{79, 80, 187}));
  // A's list lacks the first key because B's control returned true for it and stopped it.
  EXPECT_EQ(ControlOf(A)->Keys, (std::vector<int>{80, 187}));
  EXPECT_EQ(Spy.Keys, (std::vector<int>{Qt::Key_P, Qt::Key_Equal}));

  bool Handled = true;
  const QPoint Inside = View->mapToGlobal(QPoint(5, 5));
  Handled = false;
  // A delta of -120 reaches the control as -1. With TakeWheel false the view scrolls, and the
  // wheel is still reported handled.
  Editor->MouseWheel(Qt::NoModifier, -120, Inside, Handled);
  EXPECT_TRUE(Handled);  // no control took it: the view scrolls
  EXPECT_EQ(ControlOf(A)->Wheels, (std::vector<int>{-1}));
  ControlOf(A)->TakeWheel = true;
  // Handled is still true from before. The control now takes the wheel and receives 1 for 120.
  Editor->MouseWheel(Qt::NoModifier, 120, Inside, Handled);
  EXPECT_TRUE(Handled);
  EXPECT_EQ(ControlOf(A)->Wheels, (std::vector<int>{-1, 1}));
  // Outside the view nobody is asked.
  Handled = false;
  // This point lies outside the view, so no control is asked and Handled stays false.
  Editor->MouseWheel(Qt::NoModifier, 120, View->mapToGlobal(QPoint(-50, -50)), Handled);
  EXPECT_FALSE(Handled);
  EXPECT_EQ(ControlOf(A)->Wheels.size(), 2u);
}

TEST_F(GraphicsToolTest, TheActiveToolsControlChoosesTheCursor)
{
  OpenImage();
  TLxGraphicsView* View = Editor->View();
  // Before any tool is selected no control is active, and the view shows an arrow.
  EXPECT_EQ(View->CursorAt(Qt::NoModifier, QPoint(5, 5)).shape(), Qt::ArrowCursor);
  A->Select(nullptr);
  EXPECT_TRUE(ControlOf(A)->Active());
  EXPECT_EQ(View->CursorAt(Qt::NoModifier, QPoint(5, 5)).shape(), Qt::CrossCursor);
  B->Select(nullptr);
  EXPECT_FALSE(ControlOf(A)->Active());
}

TEST_F(GraphicsToolTest, ClosingTheDocumentDetachesAnEditingTool)
{
  TLxGraphicsDocument* Document = OpenImage();
  A->Preview(TRect(0, 0, 4, 4), 1);
  // Skipping the close prompt lets Close succeed with A's edit still open.
  Document->FCloseWithoutPrompt = true;
  ASSERT_TRUE(Document->Close());
  EXPECT_FALSE(A->Attached());
  A->Finish();  // nothing left to commit into
  A->Cancel();
}

TEST_F(GraphicsToolTest, DemoCommandSelectsTheToolByName)
{
  bool Handled = false;
  // The name matches regardless of case: A leaves TOOLB unhandled and selects itself for TOOLA.
  A->ExecuteDemoCommand(nullptr, QStringLiteral("TOOLB"), Handled, nullptr, TLxDemoScriptParams());
  EXPECT_FALSE(Handled);
  A->ExecuteDemoCommand(nullptr, QStringLiteral("TOOLA"), Handled, nullptr, TLxDemoScriptParams());
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Editor->ActiveTool(), A);

  // Selecting while a script records appends the three lines of a tool click.
  TLxDemoPlayback Playback;
  // ScriptLines holds only the commands after the section line; recording at 0 puts new lines
  // before "Last".
  Playback.Script().LoadFromStrings({"[Script]", "Last"});
  ASSERT_TRUE(Playback.StartRecording(0));
  B->AttachPlayback(&Playback);
  // Selecting B with playback attached records the three lines of a tool click, named by the
  // tool's object name.
  B->Select(nullptr);
  B->DetachPlayback();
  EXPECT_EQ(Editor->ActiveTool(), B);
  EXPECT_EQ(Playback.Script().ScriptLines(),
            (QStringList{"MouseCurvedMove ToolB", "Message \"ToolB\"", "ToolB", "Last"}));
}

TEST_F(GraphicsToolTest, ToolPanelButtonsFramesAndWidth)
{
  TLxToolPanelModule* Panel = ToolPanelModule;
  ASSERT_TRUE(Panel);
  EXPECT_EQ(MainForm->dockWidgetArea(Panel->Panel), Qt::RightDockWidgetArea);
  EXPECT_FALSE(Panel->Panel->features() & QDockWidget::DockWidgetFloatable);
  QAction* Button = nullptr;
  int Clicks = 0;
  // The callback counts clicks and Button receives the created action, so its widget can be
  // clicked below.
  Panel->AddToolButton(QStringLiteral("One"), -1, [&](QObject*) { ++Clicks; }, nullptr, &Button);
  ASSERT_TRUE(Button);
  // Twelve more buttons are enough to wrap onto several rows at 80 pixels wide.
  for (int I = 0; I < 12; ++I)
    Panel->AddToolButton(QStringLiteral("T%1").arg(I), 3, nullptr);
  Panel->AddSeparator();
  QToolButton* Widget = Panel->Toolbar->WidgetForAction(Button);
  ASSERT_TRUE(Widget);
  QTest::mouseClick(Widget, Qt::LeftButton);
  EXPECT_EQ(Clicks, 1);
  // Narrow, the buttons wrap and the frame grows with the toolbar.
  Panel->Toolbar->resize(80, Panel->Toolbar->height());
  EXPECT_GT(Panel->Toolbar->RowCount(), 1);
  // A narrow toolbar needs more height than a wide one because its rows wrap.
  EXPECT_EQ(Panel->Toolbar->heightForWidth(80) > Panel->Toolbar->heightForWidth(2000), true);

  struct TFrame : TLxFrame
  {
    using TLxFrame::TLxFrame;
  };
  TFrame* First = nullptr;
  TFrame* Second = nullptr;
  Panel->CreateToolFrame(First);
  Panel->CreateToolFrame(Second);
  ASSERT_TRUE(First && Second);
  // BringToFront alone decides which frame FrontFrame reports.
  Panel->BringToFront(Second);
  EXPECT_EQ(Panel->FrontFrame(), Second);
  Panel->BringToFront(First);
  EXPECT_EQ(Panel->FrontFrame(), First);

  const int Width = Panel->PanelWidth();
  const int MaximumWidth = Panel->Panel->maximumWidth();
  // A width below the minimum is refused and changes neither the width nor the maximum.
  Panel->SetPanelWidth(Panel->MinimumPanelWidth() - 1);
  EXPECT_EQ(Panel->PanelWidth(), Width);
  EXPECT_EQ(Panel->Panel->maximumWidth(), MaximumWidth);
  // An accepted width fixes the dock by setting its minimum and maximum alike.
  Panel->SetPanelWidth(272);
  EXPECT_EQ(Panel->Panel->minimumWidth(), 272);
  EXPECT_EQ(Panel->Panel->maximumWidth(), 272);

  // Toggling hides the panel; UpdateControls then brings the menu item's check mark in line.
  Panel->ToggleVisible(nullptr);
  Panel->UpdateControls();
  EXPECT_FALSE(Panel->Visible());
  EXPECT_FALSE(Panel->VisibleMenuItem->isChecked());
}

TEST_F(GraphicsToolTest, ToolPanelStateSurvivesTheSettings)
{
  TLxToolPanelModule* Panel = ToolPanelModule;
  // The state is comma-separated fields whose first names the dock side; SetPanelState returns
  // false when it refuses one.
  ASSERT_TRUE(Panel->SetPanelState(QStringLiteral("Left,240,1")));
  EXPECT_EQ(MainForm->dockWidgetArea(Panel->Panel), Qt::LeftDockWidgetArea);
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    // The writer lives in its own scope, so it is finished before Buffer.data() is read back.
    TLxSDFWriter Writer(&Buffer, false);
    Panel->SaveSettings(Writer);
  }
  // Moving the panel right first shows that LoadSettings, not the earlier state, puts it back on
  // the left.
  ASSERT_TRUE(Panel->SetPanelState(QStringLiteral("Right,240,1")));
  TLxSDFReader Reader(Buffer.data());
  Panel->LoadSettings(Reader);
  EXPECT_EQ(MainForm->dockWidgetArea(Panel->Panel), Qt::LeftDockWidgetArea);

  // Each damaged string is refused and leaves the side as it was: empty, an unknown side, a
  // non-number, a third field of 7, too few fields, too many.
  for (const char* Damaged : {"", "Up,200,1", "Left,abc,1", "Left,200,7", "Left,200", "Left,-5,1,2"})
    EXPECT_FALSE(Panel->SetPanelState(QString::fromLatin1(Damaged))) << Damaged;
  EXPECT_EQ(MainForm->dockWidgetArea(Panel->Panel), Qt::LeftDockWidgetArea);
}

} // namespace

// Separators of tools that are not part of the program must not pile up in the panel's toolbar.
TEST(WrapToolbar, SeparatorsNextToEachOtherOrAtTheEndsAreNotShown)
{
  TLxWrapToolbar Toolbar;
  auto Add = [&Toolbar](bool IsSeparator) {
    auto* A = new QAction(QStringLiteral("Tool"), &Toolbar);
    A->setSeparator(IsSeparator);
    Toolbar.addAction(A);
    return A;
  };
  Add(true);                 // at the start
  Add(false);                // Resize
  Add(true);
  Add(true);                 // next to the one before
  QAction* Lighting = Add(false);
  Add(true);                 // at the end
  // The toolbar is sized and shown so that the children's visibility is real.
  Toolbar.resize(400, 60);
  Toolbar.show();

  // Separators appear as QFrame children of the toolbar, so counting visible frames counts shown
  // separators.
  auto VisibleSeparators = [&Toolbar] {
    int N = 0;
    for (QObject* Child : Toolbar.children())
      if (auto* Line = qobject_cast<QFrame*>(Child))
        N += Line->isVisible();
    return N;
  };
  // Of four separators only one shows, one of the adjacent pair between Resize and Lighting; the
  // leading and trailing ones stay hidden.
  EXPECT_EQ(VisibleSeparators(), 1);
  // Hiding the last button leaves the separator before it at the end: not shown either.
  Lighting->setVisible(false);
  EXPECT_EQ(VisibleSeparators(), 0);
}
