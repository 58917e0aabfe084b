// Playback on a fake clock and a fake pointer: timing, paths, pauses, stops, errors, keys,
// recording, the balloon; and one run on the real pacing thread.
#include "demo/LxDemo.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/LxLocalizer.h"

namespace {

// Exercises demonstration playback by stepping a TLxDemoPlayback by hand under a clock the test
// sets and a pointer that only records, so every duration and position can be checked exactly. The
// DemoPlayback fixture routes each playback callback into lists and counters. A test calls Load to
// set the script, Start to begin, and Step or Run to advance while it moves Clock.Now. Balloon
// tests also install a localizer read from a temporary ini file. The last two tests leave pacing
// to the playback's own thread and real clock, and only wait through the event loop for the end
// state.
class TFakeClock : public TLxDemoClock
{
public:
  // Milliseconds returned by TickCount; tests set or advance it themselves, so each duration the
  // playback measures is exactly what the test wrote.
  qint64 Now = 0;
  qint64 TickCount() override { return Now; }
};

// Records instead of moving the real pointer: Pos is what GetCursorPos reports, Moves keeps every
// SetCursorPos in order, and Buttons keeps every press and release.
class TFakeInput : public TLxDemoInput
{
public:
  QPoint Pos;
  std::vector<QPoint> Moves;
  QStringList Buttons;  // "Ldown@x,y", "Rup@x,y", ...

  QPoint GetCursorPos() override { return Pos; }
  void SetCursorPos(const QPoint& P) override
  {
    Pos = P;
    Moves.push_back(P);
  }
  // Stamps each press or release with Pos at call time, so an entry like "Lup@50,60" shows where
  // the playback had put the pointer before releasing.
  void MouseButton(TLxMouseButton Button, bool Down) override
  {
    Buttons << QStringLiteral("%1%2@%3,%4")
                   .arg(Button == TLxMouseButton::Left ? "L" : "R", Down ? "down" : "up")
                   .arg(Pos.x())
                   .arg(Pos.y());
  }
};

// Waits for a condition while the event loop runs; never a fixed sleep.
template <class F>
bool WaitFor(F Condition, int TimeoutMs = 5000)
{
  QDeadlineTimer deadline(TimeoutMs);
  // Each pass runs pending events for at most 10 ms, so work queued by the pacing thread reaches
  // the main thread between checks; returns false once TimeoutMs passes without the condition
  // holding.
  while (!Condition()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void SendApplicationState(Qt::ApplicationState State)
{
  // Sent synchronously to the application object, so a handler the playback installed has reacted
  // before this returns.
  QApplicationStateChangeEvent event(State);
  QCoreApplication::sendEvent(qApp, &event);
}

} // namespace

// Fixture holding one playback wired to the fake clock and pointer; each callback writes into the
// members below, so tests check effects after Step or Run.
class DemoPlayback : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The test does all stepping itself; nothing advances between its own Step calls.
    P.SetThreaded(false);
    P.SetSpeed(1.0);  // written durations, whatever HALVORA_DEMO_SPEED the suite runs with
    P.SetClock(&Clock);
    P.SetInput(&Input);
    // Collects each message and the script line it came from; Stop takes StopOnError, so a test
    // chooses whether an error ends playback.
    P.OnError = [this](TLxDemoPlayback*, const QString& Message, bool& Stop, const QString& Line) {
      Errors << Message;
      ErrorLines << Line;
      Stop = StopOnError;
    };
    // Records each command as its upper-case name plus the first parameter; FROBNICATE is left
    // unhandled to provoke the unknown command error, and JUMP adds a move to (9, 9).
    P.OnUserCommand = [this](TLxDemoPlayback*, const QString& Command, bool& Handled,
                             TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params) {
      QString entry = Command;
      if (Params.Count())
        entry += u' ' + Params.AsString(0);
      Commands << entry;
      Handled = Command != QLatin1String("FROBNICATE");
      if (Command == QLatin1String("JUMP")) {
        TLxDemoScriptParams target;
        target.Parse(QStringLiteral("9, 9"));
        Action->AddAction(std::make_unique<TLxDemoScriptMouseToAction>(&P, target));
      }
    };
    P.OnFinish = [this](TLxDemoPlayback*) { ++Finished; };
    // Clears language texts an earlier test may have left in the shared demo language.
    LxDemoLanguage().Clear();
  }

  void Load(const QStringList& Lines)
  {
    // New runs before the lines are replaced, so nothing of the previous script is kept between
    // cases.
    P.Script().New();
    P.Script().ScriptLines() = Lines;
  }
  // Steps with the clock advancing Ms between steps until playback ends.
  int Run(int Ms = 10, int MaxSteps = 200000)
  {
    int n = 0;
    // Step returns false once playback has ended; MaxSteps only bounds a playback that never ends.
    // With Ms = 10, a 500 ms pause takes about 50 steps.
    while (n < MaxSteps && P.Step()) {
      Clock.Now += Ms;
      ++n;
    }
    return n;
  }

  TFakeClock Clock;
  TFakeInput Input;
  QStringList Errors, ErrorLines, Commands;
  bool StopOnError = true;
  int Finished = 0;
  TLxDemoPlayback P;
};

TEST_F(DemoPlayback, MoveDurationFollowsLengthAndSpeed)
{
  // The durations fit 20 ms per pixel divided by the mouse speed: 300 pixels at speed 5 take 300 ×
  // 4 = 1200 ms, at speed 10 half that, and the 3, 4 move is 5 pixels long, so 5 × 4 = 20 ms.
  const struct
  {
    int Dx, Dy;
    quint16 Speed;
    qint64 Duration;  // 0: arrives at once
  } cases[] = {
      {300, 0, 5, 1200}, {300, 0, 10, 600}, {0, -300, 5, 1200}, {3, 4, 5, 20},
      {1, 0, 65535, 0},  // 20 / 65535 ms rounds to nothing
      {300, 0, 0, 0},    // no speed: no division by zero, no endless move
      {0, 0, 5, 0},
  };
  for (const auto& c : cases) {
    Input.Pos = QPoint(100, 100);
    Clock.Now = 0;
    P.SetMouseSpeed(c.Speed);
    Load({QStringLiteral("MouseMove %1, %2").arg(100 + c.Dx).arg(100 + c.Dy)});
    ASSERT_TRUE(P.Start(0));
    // One step starts the move; a move with no time has already placed the pointer and leaves no
    // current action.
    P.Step();
    const QPoint end(100 + c.Dx, 100 + c.Dy);
    if (c.Duration == 0) {
      EXPECT_EQ(P.Action(), nullptr) << c.Dx << "," << c.Dy << " speed " << c.Speed;
      EXPECT_EQ(Input.Pos, end);
    } else {
      auto* move = dynamic_cast<TLxDemoScriptMouseMoveAction*>(P.Action());
      ASSERT_NE(move, nullptr);
      EXPECT_EQ(move->Duration(), c.Duration);
      // Advancing one millisecond per step makes Clock.Now at the move's end equal to its
      // duration.
      while (P.Action()) {
        ++Clock.Now;
        P.Step();
      }
      EXPECT_EQ(Clock.Now, c.Duration) << c.Dx << "," << c.Dy << " speed " << c.Speed;
      EXPECT_EQ(Input.Pos, end);
    }
    // Runs out the script so the next case starts from Idle.
    Run();
    EXPECT_EQ(P.State(), TLxDemoPlayback::Idle);
  }
}

TEST(DemoMousePath, EasingAndBulgeMatchHandWorkedPoints)
{
  const struct
  {
    QPoint S;
    double Dx, Dy, T, Curve;
    QPoint Expected;
  } cases[] = {
      {{0, 0}, 300, 0, 0.25, 0, {38, 0}},    // s = 0.125: 37.5 rounds to even
      {{0, 0}, 20, 0, 0.25, 0, {2, 0}},      // 2.5 rounds to even
      {{0, 0}, 300, 0, 0.75, 0, {262, 0}},   // s = 0.875: 262.5
      {{0, 0}, 300, 0, 0.5, 3, {150, 0}},    // horizontal: no bulge
      {{0, 0}, 0, 300, 0.5, 3, {0, 150}},    // vertical: no bulge
      {{0, 0}, 90, 90, 0.5, 0, {45, 45}},
      {{0, 0}, 90, 90, 0.5, 3, {66, 66}},    // a = 30, k = 30 / 127.28: +21.2 on both
      {{0, 0}, 90, 90, 0.25, 3, {19, 19}},   // 11.25 + 0.3827 * 0.2357 * 90
      {{0, 0}, -90, 90, 0.5, 3, {-24, 24}},  // ox = k dy, oy = k dx
      {{10, 20}, 100, 50, 0.5, 3, {67, 60}}, // 50 + 7.45, 25 + 14.91
      {{10, 20}, 100, 50, 0.0, 3, {10, 20}},
  };
  // The expected x values fit an ease of s = 2t² before halfway and 1 − 2(1 − t)² after: t = 0.25
  // gives s = 0.125, 300 × 0.125 = 37.5, rounded half to even to 38, and 20 × 0.125 = 2.5 to 2.
  // The bulged cases fit an offset (k·dy, k·dx) scaled by sin(πs), which is 0.3827 at s = 0.125
  // and 1 at the midpoint.
  for (const auto& c : cases)
    EXPECT_EQ(TLxDemoScriptMouseMoveAction::PathPoint(c.S, c.Dx, c.Dy, c.T, c.Curve), c.Expected)
        << c.Dx << "," << c.Dy << " t " << c.T << " curve " << c.Curve;
}

TEST_F(DemoPlayback, MovePointerAlongEasedPathOnTheClock)
{
  Input.Pos = QPoint(100, 100);
  Load({QStringLiteral("MouseMove 400, 100")});
  ASSERT_TRUE(P.Start(0));
  // Samples of the 300-pixel move, which ends at 1200 ms: at 300 ms s = 0.125, so 100 + 37.5 lands
  // on 138; at 900 ms s = 0.875 gives 362; at 1199 ms s is within a millionth of 1 and rounds to
  // 400.
  const struct
  {
    qint64 At;
    QPoint Pos;
  } samples[] = {{0, {100, 100}}, {300, {138, 100}}, {600, {250, 100}}, {900, {362, 100}},
                 {1199, {400, 100}}, {1200, {400, 100}}};
  for (const auto& s : samples) {
    Clock.Now = s.At;
    P.Step();
    EXPECT_EQ(Input.Pos, s.Pos) << s.At;
  }
  // At the end the action is gone and the playback's logical pointer matches the real one.
  EXPECT_EQ(P.Action(), nullptr);
  EXPECT_EQ(P.CursorPos(), QPoint(400, 100));
}

TEST_F(DemoPlayback, DeactivationPausesTheRunningTime)
{
  Load({QStringLiteral("Pause 0.5"), QStringLiteral("MouseTo 1, 1")});
  ASSERT_TRUE(P.Start(0));
  P.Step();  // the pause starts at 0
  // At 200 ms the pause has run 200 of its 500 ms.
  Clock.Now = 200;
  P.Step();
  SendApplicationState(Qt::ApplicationInactive);
  EXPECT_EQ(P.State(), TLxDemoPlayback::Paused);
  SendApplicationState(Qt::ApplicationHidden);  // a second switch away is still one pause
  EXPECT_EQ(P.PauseCount(), 1);
  // Four seconds pass while paused, and Step still reports playback as alive.
  for (Clock.Now = 1000; Clock.Now <= 5000; Clock.Now += 1000)
    EXPECT_TRUE(P.Step());
  Clock.Now = 5000;
  SendApplicationState(Qt::ApplicationActive);
  EXPECT_EQ(P.State(), TLxDemoPlayback::Running);
  EXPECT_EQ(P.PauseCount(), 0);
  // Elapsed counts only running time: 200 before the pause plus 299 after resuming at 5000 gives
  // 499, one short of 500.
  Clock.Now = 5299;
  P.Step();
  auto* pause = dynamic_cast<TLxDemoScriptPauseAction*>(P.Action());
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->Elapsed(), 499);
  Clock.Now = 5300;
  P.Step();
  EXPECT_EQ(P.Action(), nullptr);
  Run();
  EXPECT_EQ(Input.Pos, QPoint(1, 1));
  EXPECT_EQ(Finished, 1);
  // Once finished, the application's handlers are gone.
  SendApplicationState(Qt::ApplicationInactive);
  EXPECT_EQ(P.PauseCount(), 0);
  SendApplicationState(Qt::ApplicationActive);
}

TEST_F(DemoPlayback, PausesNest)
{
  int paused = 0, resumed = 0;
  P.OnPause = [&](TLxDemoPlayback*) { ++paused; };
  P.OnResume = [&](TLxDemoPlayback*) { ++resumed; };
  Load({QStringLiteral("Pause 10")});
  ASSERT_TRUE(P.Start(0));
  P.Step();
  // Two pauses need two resumes; OnPause and OnResume fire only for the first pause and the last
  // resume.
  P.Pause();
  P.Pause();
  EXPECT_EQ(P.State(), TLxDemoPlayback::Paused);
  EXPECT_EQ(P.PauseCount(), 2);
  P.Resume();
  EXPECT_EQ(P.State(), TLxDemoPlayback::Paused);
  P.Resume();
  EXPECT_EQ(P.State(), TLxDemoPlayback::Running);
  EXPECT_EQ(paused, 1);
  EXPECT_EQ(resumed, 1);
  // An unmatched resume leaves nothing owing: the next pause still pauses.
  P.Resume();
  EXPECT_EQ(P.PauseCount(), 0);
  P.Pause();
  EXPECT_EQ(P.State(), TLxDemoPlayback::Paused);
  // IsRunning stays true while paused.
  EXPECT_TRUE(P.IsRunning());
}

TEST_F(DemoPlayback, StopReleasesTheHeldButtonAtTheLogicalPointer)
{
  Load({QStringLiteral("MouseTo 30, 40"), QStringLiteral("MouseDown"),
        QStringLiteral("MouseTo 50, 60"), QStringLiteral("Pause 10")});
  ASSERT_TRUE(P.Start(0));
  // Steps until the Pause line is current, with the button down and the logical pointer at (50,
  // 60).
  while (!dynamic_cast<TLxDemoScriptPauseAction*>(P.Action()))
    ASSERT_TRUE(P.Step());
  EXPECT_TRUE(P.LeftDown());
  Input.Pos = QPoint(0, 0);  // the user moved the real pointer away
  int asked = 0;
  // Declines the first request and accepts the second.
  P.OnStopQuery = [&](TLxDemoPlayback*, bool& Stop) {
    ++asked;
    Stop = asked > 1;
  };
  P.RequestStop();  // declined
  EXPECT_EQ(P.State(), TLxDemoPlayback::Running);
  EXPECT_EQ(P.PauseCount(), 0);
  P.Pause();
  P.RequestStop();  // accepted, from a paused state
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(P.State(), TLxDemoPlayback::Stopping);
  EXPECT_EQ(P.PauseCount(), 0);
  EXPECT_FALSE(P.LeftDown());
  // The release lands at (50, 60) though the real pointer was moved to (0, 0): the playback set
  // the pointer back before releasing.
  EXPECT_EQ(Input.Buttons, (QStringList{"Ldown@30,40", "Lup@50,60"}));
  EXPECT_FALSE(P.Step());
  EXPECT_EQ(P.Action(), nullptr);
  // A stop is not a finish, so OnFinish does not fire.
  EXPECT_EQ(Finished, 0);
  // A new demonstration may start from the stopped state, unpaused.
  ASSERT_TRUE(P.Start(3));
  EXPECT_EQ(P.State(), TLxDemoPlayback::Running);
}

TEST_F(DemoPlayback, ErrorsStopTheDemonstrationWithAClearMessage)
{
  const struct
  {
    const char* Line;
    const char* Message;
  } cases[] = {
      {"Frobnicate 1", "Unknown command: \"FROBNICATE\""},
      {"MouseMove Nowhere", "Invalid arguments."},
      {"MouseClick Image, 5, 5", "Invalid arguments."},
      {"MouseTo 5", "Invalid arguments."},
      {"#FOR 0.5 X 1 10 0", "Invalid loop: the step must not be 0."},
      {"#FOR 0.5 X 1.5 3", "Invalid loop: the bounds and the step must be whole numbers."},
      {"#DOFOR 1 999999", "Loop too long: more than 100000 lines."},
  };
  for (const auto& c : cases) {
    Errors.clear();
    ErrorLines.clear();
    Input.Buttons.clear();
    // Each failing line comes first; since the handler stops on error, nothing after it runs.
    Load({QString::fromUtf8(c.Line), QStringLiteral("MouseTo 7, 8"), QStringLiteral("X #FOR"),
          QStringLiteral("#OD")});
    Input.Pos = QPoint(1, 1);
    ASSERT_TRUE(P.Start(0));
    Run();
    EXPECT_EQ(Errors, QStringList{QString::fromUtf8(c.Message)}) << c.Line;
    EXPECT_EQ(ErrorLines, QStringList{QString::fromUtf8(c.Line)}) << c.Line;
    EXPECT_EQ(P.State(), TLxDemoPlayback::Stopping) << c.Line;
    // The pointer stays at (1, 1), so the later MouseTo never ran.
    EXPECT_EQ(Input.Pos, QPoint(1, 1)) << c.Line;
    EXPECT_TRUE(Input.Buttons.isEmpty()) << c.Line;  // a failed click presses nothing
  }
  EXPECT_EQ(Finished, 0);
}

TEST_F(DemoPlayback, ErrorHandlerMayLetTheScriptGoOn)
{
  // With Stop left false, the unknown command and the zero-step loop are each reported and
  // skipped, and the MouseTo after them still runs to a normal finish.
  StopOnError = false;
  Load({QStringLiteral("Frobnicate"), QStringLiteral("#FOR 0 X 1 2 0"),
        QStringLiteral("MouseTo 7, 8")});
  ASSERT_TRUE(P.Start(0));
  Run();
  EXPECT_EQ(Errors.size(), 2);
  EXPECT_EQ(Input.Pos, QPoint(7, 8));
  EXPECT_EQ(P.State(), TLxDemoPlayback::Idle);
  EXPECT_EQ(Finished, 1);
}

TEST_F(DemoPlayback, DirectivesRunThroughTheQueue)
{
  // Commands come out upper-cased: the #FOR line runs Amount with 1, 2 and 3, the comment line
  // runs nothing, the #DOEACH block repeats Pick with #EACH replaced by Red, then Blue, and #USE
  // Undo issues UNDO.
  Load({QStringLiteral("#FOR 0 Amount 1 3"), QStringLiteral("; note"),
        QStringLiteral("#DOEACH Red Blue"), QStringLiteral("Pick #EACH"), QStringLiteral("#OD"),
        QStringLiteral("#USE Undo"), QStringLiteral("Last")});
  // Only the name Undo resolves, to (5, 5); the final pointer there shows it was used.
  P.OnGetPosition = [](TLxDemoPlayback*, const TLxDemoScriptParams& Params, bool& Handled,
                       QPoint& Point) {
    Handled = Params.AsString(0) == QLatin1String("Undo");
    Point = QPoint(5, 5);
  };
  ASSERT_TRUE(P.Start(0));
  Run();
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
  EXPECT_EQ(Commands, (QStringList{"AMOUNT 1", "AMOUNT 2", "AMOUNT 3", "PICK Red", "PICK Blue",
                                   "UNDO", "LAST"}));
  EXPECT_EQ(Input.Pos, QPoint(5, 5));
  EXPECT_EQ(Finished, 1);
}

TEST_F(DemoPlayback, UserCommandsMayAddActions)
{
  // "b3amount 40" reaches the handler as B3AMOUNT with first parameter 40.
  Load({QStringLiteral("Jump"), QStringLiteral("b3amount 40")});
  ASSERT_TRUE(P.Start(0));
  Run();
  EXPECT_EQ(Commands, (QStringList{"JUMP", "B3AMOUNT 40"}));
  // The action the JUMP handler added ran, leaving the pointer at (9, 9).
  EXPECT_EQ(Input.Pos, QPoint(9, 9));
}

TEST_F(DemoPlayback, ClicksAndDragsPressAtTheTarget)
{
  P.OnGetPosition = [](TLxDemoPlayback*, const TLxDemoScriptParams& Params, bool& Handled,
                       QPoint& Point) {
    // Resolves only the name Apply, in any letter case, to (200, 300).
    Handled = Params.AsString(0).toUpper() == QLatin1String("APPLY");
    Point = QPoint(200, 300);
  };
  const struct
  {
    const char* Line;
    QStringList Buttons;
  } cases[] = {
      {"MouseClick Apply", {"Ldown@200,300", "Lup@200,300"}},
      {"MouseLeftClick 20, 30", {"Ldown@20,30", "Lup@20,30"}},
      {"MouseDblClick 5, 6", {"Ldown@5,6", "Lup@5,6", "Ldown@5,6", "Lup@5,6"}},
      {"MouseRightClick 7, 8", {"Rdown@7,8", "Rup@7,8"}},
      {"MouseDrag 70, 80", {"Ldown@1,1", "Lup@70,80"}},
      // A button still held when the script ends is released.
      {"MouseDown 99, 99", {"Ldown@1,1", "Lup@1,1"}},
      {"MouseRightDown", {"Rdown@1,1"}},
      {"MouseRightUp", {"Rup@1,1"}},
  };
  // Each case starts at (1, 1): a drag presses where the pointer is and releases at the target;
  // MouseDown 99, 99 still presses at (1, 1), and its release comes at the end of the script.
  for (const auto& c : cases) {
    Input.Pos = QPoint(1, 1);
    Input.Buttons.clear();
    Load({QString::fromUtf8(c.Line)});
    ASSERT_TRUE(P.Start(0));
    Run();
    EXPECT_EQ(Input.Buttons, c.Buttons) << c.Line;
    EXPECT_TRUE(Errors.isEmpty()) << c.Line;
  }
}

TEST_F(DemoPlayback, SpeedZeroIsFinal)
{
  Input.Pos = QPoint(0, 0);
  // A mouse speed above 65535 is clamped to 65535.
  Load({QStringLiteral("MouseSpeed 70000"), QStringLiteral("Pause 0")});
  ASSERT_TRUE(P.Start(0));
  Run();
  EXPECT_EQ(P.MouseSpeed(), 65535);
  Input.Moves.clear();
  // Once the speed is 0, later MouseSpeed lines are ignored and each move jumps straight to its
  // end.
  Load({QStringLiteral("MouseSpeed 0"), QStringLiteral("MouseSpeed 10"),
        QStringLiteral("MouseMove 500, 0")});
  ASSERT_TRUE(P.Start(0));
  Run();
  EXPECT_EQ(P.MouseSpeed(), 0);
  EXPECT_EQ(Input.Moves.back(), QPoint(500, 0));
  EXPECT_EQ(std::count(Input.Moves.begin(), Input.Moves.end(), QPoint(500, 0)),
            std::ptrdiff_t(Input.Moves.size()));  // straight there, no steps between
  P.SetMouseSpeed(5);
}

TEST(DemoSpeed, OnlyNumbersOfAtLeastOneCount)
{
  const struct
  {
    const char* Text;
    double Speed;
  } Cases[] = {
      {"", 1},  {"1", 1},  {"4", 4},    {" 6 ", 6}, {"2.5", 2.5}, {"0.5", 1},
      {"0", 1}, {"-3", 1}, {"fast", 1}, {"4x", 1},  {"nan", 1},   {"inf", 1},
  };
  // Text that is not a number of at least 1 gives 1: empty, 0.5, 0, negatives, words, trailing
  // letters, nan and inf. Surrounding spaces are allowed, and 2.5 is kept.
  for (const auto& C : Cases)
    EXPECT_EQ(LxDemoSpeedFromText(QString::fromLatin1(C.Text)), C.Speed) << '"' << C.Text << '"';

  // Saves the variable so it can be restored after checking that a new playback takes its speed
  // from it, and uses 1 when the text is not a speed.
  const QByteArray Saved = qgetenv("HALVORA_DEMO_SPEED");
  const bool WasSet = qEnvironmentVariableIsSet("HALVORA_DEMO_SPEED");
  qputenv("HALVORA_DEMO_SPEED", "8");
  EXPECT_EQ(TLxDemoPlayback().Speed(), 8);
  qputenv("HALVORA_DEMO_SPEED", "slow");
  EXPECT_EQ(TLxDemoPlayback().Speed(), 1);
  if (WasSet)
    qputenv("HALVORA_DEMO_SPEED", Saved);
  else
    qunsetenv("HALVORA_DEMO_SPEED");

  TLxDemoPlayback Playback;
  Playback.SetSpeed(3);
  // SetSpeed keeps the last valid speed when given a value below 1 or infinity.
  for (double Ignored : {0.0, 0.5, -2.0, std::numeric_limits<double>::infinity()}) {
    Playback.SetSpeed(Ignored);
    EXPECT_EQ(Playback.Speed(), 3) << Ignored;
  }
}

// Sped up, every pause, balloon and pointer travel takes its written time divided by the speed,
// and the pointer passes through the same presses and releases to the same points.
TEST_F(DemoPlayback, SpeedDividesEveryDelayAndKeepsTheEvents)
{
  // Resolves Apply to (400, 300), the target of both the click and the drag's start.
  P.OnGetPosition = [](TLxDemoPlayback*, const TLxDemoScriptParams& Params, bool& Handled,
                       QPoint& Point) {
    Handled = Params.AsString(0).toUpper() == QLatin1String("APPLY");
    Point = QPoint(400, 300);
  };
  const QStringList Script{QStringLiteral("Pause 1.5"), QStringLiteral("MouseMove 300, 100"),
                           QStringLiteral("Message \"Hello\", 2"), QStringLiteral("MouseClick Apply"),
                           QStringLiteral("MouseDrag 100, 100"), QStringLiteral("Pause")};
  // As written: 1500, 200 pixels at 20 / 5 ms each, 2000, on to (400, 300) and back to (100, 100)
  // at the same pace, 1000.
  const double Written = 1500 + 800 + 2000 + std::hypot(100.0, 200.0) * 4 + std::hypot(300.0, 200.0) * 4 + 1000;
  // Written is about 1500 + 800 + 2000 + 894.4 + 1442.2 + 1000 = 7636.6 ms; each run's Time should
  // fall within 15 ms of Written divided by its speed.
  struct TRun
  {
    qint64 Time = 0;
    QStringList Buttons;
    QPoint End;
    std::vector<qint64> Durations;  // pauses and balloons; moves negative
  };
  auto Play = [&](double Speed) {
    P.SetSpeed(Speed);
    P.SetMouseSpeed(5);
    Input.Pos = QPoint(100, 100);
    Input.Buttons.clear();
    Clock.Now = 0;
    Load(Script);
    TRun Run;
    EXPECT_TRUE(P.Start(0));
    while (P.Step()) {
      // A pause is recorded on the step where it has started with nothing elapsed, so it enters
      // the list once.
      if (auto* Pause = dynamic_cast<TLxDemoScriptPauseAction*>(P.Action());
          Pause && Pause->Started() && Pause->Elapsed() == 0)
        Run.Durations.push_back(Pause->Duration());
      // A move is recorded negated unless the last entry already holds that value, so one move
      // across many steps counts once.
      if (auto* Move = dynamic_cast<TLxDemoScriptMouseMoveAction*>(P.Action());
          Move && Move->Started() && (Run.Durations.empty() || Run.Durations.back() != -Move->Duration()))
        Run.Durations.push_back(-Move->Duration());
      // One millisecond per step, so the final Clock.Now is the run's length.
      ++Clock.Now;
    }
    Run.Time = Clock.Now;
    Run.Buttons = Input.Buttons;
    Run.End = Input.Pos;
    return Run;
  };
  const TRun Normal = Play(1);
  EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
  // One millisecond of the clock per step, and a step or two per action beyond its time.
  EXPECT_NEAR(double(Normal.Time), Written, 15);
  EXPECT_EQ(Normal.Buttons, (QStringList{"Ldown@400,300", "Lup@400,300", "Ldown@400,300", "Lup@100,100"}));
  for (double Speed : {2.0, 4.0, 8.0}) {
    const TRun Fast = Play(Speed);
    EXPECT_TRUE(Errors.isEmpty()) << Speed;
    EXPECT_EQ(Fast.Buttons, Normal.Buttons) << Speed;
    EXPECT_EQ(Fast.End, Normal.End) << Speed;
    EXPECT_NEAR(double(Fast.Time), Written / Speed, 15) << Speed;
    ASSERT_EQ(Fast.Durations.size(), Normal.Durations.size()) << Speed;
    for (size_t I = 0; I < Fast.Durations.size(); ++I)
      EXPECT_EQ(Fast.Durations[I], std::llround(Normal.Durations[I] / Speed)) << Speed << " #" << I;
  }
  P.SetSpeed(1);
}

TEST_F(DemoPlayback, StartStateAndRecording)
{
  Load({QStringLiteral("Pause 10")});
  // Cancelling in OnBeforeStart makes Start fail and leaves playback Idle.
  P.OnBeforeStart = [](TLxDemoPlayback*, bool& Cancel) { Cancel = true; };
  EXPECT_FALSE(P.Start(0));
  EXPECT_EQ(P.State(), TLxDemoPlayback::Idle);
  P.OnBeforeStart = nullptr;
  ASSERT_TRUE(P.Start(0));
  // While a playback runs, both a second Start and a StartRecording fail.
  EXPECT_FALSE(P.Start(0));
  EXPECT_FALSE(P.StartRecording(0));
  // With no OnStopQuery set, RequestStop stops at once and the next Step reports the end.
  P.RequestStop();
  EXPECT_FALSE(P.Step());

  QList<std::pair<int, QString>> inserted;
  int started = 0, stopped = 0;
  P.OnLineInserted = [&](TLxDemoPlayback*, int Index, const QString& Text) {
    inserted.append({Index, Text});
  };
  P.OnRecordStart = [&](TLxDemoPlayback*) { ++started; };
  P.OnRecordStop = [&](TLxDemoPlayback*) { ++stopped; };
  Load({QStringLiteral("One"), QStringLiteral("Two")});
  // Recording from index 1 inserts each line at the insert index and moves it on, so A lands at 1
  // and B at 2.
  ASSERT_TRUE(P.StartRecording(1));
  EXPECT_TRUE(P.IsRecording());
  EXPECT_FALSE(P.Start(0));
  EXPECT_FALSE(P.StartRecording(0));
  P.InsertLine(QStringLiteral("A"));
  P.InsertLine(QStringLiteral("B"));
  EXPECT_EQ(P.Script().ScriptLines(), (QStringList{"One", "A", "B", "Two"}));
  EXPECT_EQ(inserted, (QList<std::pair<int, QString>>{{1, "A"}, {2, "B"}}));
  P.StopRecording();
  EXPECT_EQ(P.State(), TLxDemoPlayback::Stopping);
  // -1 puts the insert point after the last of the four lines, at index 4; 99 is clamped to the
  // same.
  ASSERT_TRUE(P.StartRecording(-1));
  EXPECT_EQ(P.InsertLineIndex(), 4);
  ASSERT_TRUE(P.StartRecording(-1) == false);
  P.StopRecording();
  ASSERT_TRUE(P.StartRecording(99));
  EXPECT_EQ(P.InsertLineIndex(), 4);
  P.StopRecording();
  // Three recordings, each starting and stopping once.
  EXPECT_EQ(started, 3);
  EXPECT_EQ(stopped, 3);
}

TEST_F(DemoPlayback, StopKeysAskToStopAndAreConsumed)
{
  // A real focused line edit shows whether a key reached the program.
  QWidget window;
  auto* edit = new QLineEdit(&window);
  window.show();
  edit->setFocus();
  Load({QStringLiteral("Pause 100")});
  ASSERT_TRUE(P.Start(0));
  P.Step();
  int asked = 0;
  P.OnStopQuery = [&](TLxDemoPlayback*, bool& Stop) {
    ++asked;
    Stop = false;
  };
  const struct
  {
    Qt::Key Key;
    bool Stops;
  } cases[] = {
      {Qt::Key_Backspace, false}, {Qt::Key_PageUp, false}, {Qt::Key_PageDown, false},
      {Qt::Key_Period, false},    {Qt::Key_Escape, true},  {Qt::Key_Space, true},
      {Qt::Key_A, true},          {Qt::Key_F5, true},      {Qt::Key_Return, true},
      {Qt::Key_Left, true},       {Qt::Key_7, true},
  };
  // Backspace, the page keys and the period pass without a stop query; the other listed keys ask
  // to stop, and the declining handler keeps playback Running.
  for (const auto& c : cases) {
    edit->clear();
    const int before = asked;
    QTest::keyClick(edit, c.Key);
    EXPECT_EQ(asked - before, c.Stops ? 1 : 0) << c.Key;
    EXPECT_EQ(P.State(), TLxDemoPlayback::Running);
  }
  // A consumed key never reaches the focused control.
  edit->clear();
  QTest::keyClicks(edit, QStringLiteral("ab"));
  EXPECT_TRUE(edit->text().isEmpty());
  QTest::keyClick(edit, Qt::Key_Period);
  // The period is not consumed and reaches the edit.
  EXPECT_EQ(edit->text(), QStringLiteral("."));
  // While paused, keys are the program's again.
  P.Pause();
  edit->clear();
  QTest::keyClick(edit, Qt::Key_A);
  EXPECT_EQ(edit->text(), QStringLiteral("a"));
  P.Resume();
  // An accepted stop.
  P.OnStopQuery = nullptr;
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(P.State(), TLxDemoPlayback::Stopping);
  EXPECT_FALSE(P.Step());
}

TEST(DemoBalloon, PositionFollowsTheQuadrantUnlessGiven)
{
  const QRect screen(0, 0, 1000, 800);
  const struct
  {
    int X, Y, Position, Expected;
  } cases[] = {{100, 100, 0, 1}, {900, 100, 0, 2}, {100, 700, 0, 3}, {900, 700, 0, 4},
               {500, 400, 0, 1}, {501, 401, 0, 4}, {100, 100, 4, 4}, {900, 700, 1, 1},
               {100, 100, 7, 1}, {900, 700, -1, 4}};
  // The screen centre (500, 400) splits the quadrants: top-left 1, top-right 2, bottom-left 3,
  // bottom-right 4, with the centre counted top-left and (501, 401) bottom-right. A given position
  // from 1 to 4 wins; 7 and -1 fall back to the quadrant.
  for (const auto& c : cases)
    EXPECT_EQ(TLxBalloon::ChoosePosition(c.X, c.Y, c.Position, screen), c.Expected)
        << c.X << "," << c.Y << " " << c.Position;
}

TEST(DemoBalloon, LayoutPutsTheTailOnItsCorner)
{
  // Text 100 x 20: body 116 x 36, window 116 x 52.
  const struct
  {
    int Position;
    QPoint Tip;
    QRect Body;
    QRect Text;
  } cases[] = {
      {1, {16, 0}, {0, 16, 116, 36}, {12, 24, 92, 20}},
      {2, {99, 0}, {0, 16, 116, 36}, {12, 24, 92, 20}},
      {3, {15, 51}, {0, 0, 116, 36}, {12, 8, 92, 20}},
      {4, {99, 51}, {0, 0, 116, 36}, {12, 8, 92, 20}},
  };
  // For positions 1 and 2 the tip is on the top row with the body below; for 3 and 4 the body is
  // on top and the tip on row 51 of the 52-high window. Tail[2] is the tip.
  for (const auto& c : cases) {
    const TLxBalloon::TLayout l = TLxBalloon::Layout(QSize(100, 20), c.Position);
    EXPECT_EQ(l.WindowSize, QSize(116, 52));
    EXPECT_EQ(l.Tip, c.Tip) << c.Position;
    EXPECT_EQ(l.Body, c.Body) << c.Position;
    EXPECT_EQ(l.TextRect, c.Text) << c.Position;
    ASSERT_EQ(l.Tail.size(), 3);
    EXPECT_EQ(l.Tail[2], c.Tip);
    EXPECT_EQ(std::abs(l.Tail[1].x() - l.Tail[0].x()), 16);  // base 16 wide
    EXPECT_EQ(std::abs(l.Tail[2].y() - l.Tail[0].y()), 16);  // height 16
  }
}

// Adds a localizer that reads a one-string ini from a temporary folder, for Message lines that
// take text by number; TearDown removes it before the folder goes.
class DemoBalloonAction : public DemoPlayback
{
protected:
  void SetUp() override
  {
    DemoPlayback::SetUp();
    ASSERT_TRUE(FDir.isValid());
    QFile f(FDir.filePath(QStringLiteral("en.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Language]\nLangId=1033\nLanguage=English\n[Strings]\n392=Original image\n");
    f.close();
    LxSetLocalizer(new TLxLocalizer(FDir.path(), 1033));
  }
  void TearDown() override { LxSetLocalizer(nullptr); }
  QTemporaryDir FDir;
};

TEST_F(DemoBalloonAction, ShowsAtThePointerHidesWhilePausedAndGoes)
{
  Input.Pos = QPoint(300, 200);
  Load({QStringLiteral("Message \"Hello there\", 0.5, 4")});
  ASSERT_TRUE(P.Start(0));
  P.Step();
  auto* action = dynamic_cast<TLxDemoScriptBalloonAction*>(P.Action());
  ASSERT_NE(action, nullptr);
  // QPointer turns null once the balloon is deleted, which the end of the test checks.
  QPointer<TLxBalloon> balloon = action->Balloon();
  ASSERT_TRUE(balloon);
  EXPECT_TRUE(balloon->isVisible());
  EXPECT_EQ(balloon->Text(), QStringLiteral("Hello there"));
  EXPECT_EQ(balloon->TailPosition(), 4);
  // The window is placed so the tail's tip sits on the pointer at (300, 200).
  EXPECT_EQ(balloon->pos() + balloon->CurrentLayout().Tip, QPoint(300, 200));
  EXPECT_TRUE(balloon->mask().contains(balloon->CurrentLayout().Tip));
  // The mask covers the tip but not the bottom-left corner beside the tail, so the window is
  // shaped rather than rectangular.
  EXPECT_FALSE(balloon->mask().contains(QPoint(0, balloon->height() - 1)));  // beside the tail
  EXPECT_TRUE(balloon->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(balloon->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(balloon->isActiveWindow());
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  // While the balloon shows, a blank override cursor hides the pointer.
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

  P.Pause();
  // Pausing hides the balloon and removes the cursor override.
  EXPECT_FALSE(balloon->isVisible());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  Clock.Now = 10000;  // paused time does not count
  P.Resume();
  EXPECT_TRUE(balloon->isVisible());
  // The 500 ms count runs from 0 and resumes at 10000, so the balloon still shows at 10499 and is
  // done at 10500.
  Clock.Now = 10499;
  P.Step();
  EXPECT_TRUE(P.Action());
  Clock.Now = 10500;
  P.Step();
  EXPECT_EQ(P.Action(), nullptr);
  EXPECT_FALSE(balloon);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(DemoBalloonAction, TextsComeFromScriptAndProgram)
{
  Input.Pos = QPoint(10, 10);
  const struct
  {
    const char* Line;
    const char* Text;
    qint64 Duration;
  } cases[] = {
      {"Message %Hello", "Hello from the script", 3000},
      {"Message &392, 1", "Original image", 1000},
      {"Message \"%\", 0.25", "%", 250},
      {"Message 'Two\\nlines', 2, 9", "Two\nlines", 2000},
      {"Message %Missing", "", 0},
      {"Message", "", 0},
  };
  // %Hello takes text from the script's [1033] section, &392 from the localizer, a quoted "%"
  // stays literal, and \n in quotes becomes a line break. The default duration is 3000 ms, and a
  // position of 9 still reports 0. Text that resolves to nothing finishes at once.
  for (const auto& c : cases) {
    P.Script().New();
    P.Script().LoadFromBytes("[1033]\nHello=Hello from the script\n");
    P.Script().ScriptLines() << QString::fromUtf8(c.Line);
    ASSERT_TRUE(P.Start(0));
    P.Step();
    auto* action = dynamic_cast<TLxDemoScriptBalloonAction*>(P.Action());
    if (c.Duration == 0) {
      EXPECT_EQ(action, nullptr) << c.Line;  // nothing to show: done at once
    } else {
      ASSERT_NE(action, nullptr) << c.Line;
      EXPECT_EQ(action->Text(), QString::fromUtf8(c.Text)) << c.Line;
      EXPECT_EQ(action->Duration(), c.Duration) << c.Line;
      EXPECT_EQ(action->Position(), 0) << c.Line;
    }
    // Stopping mid-balloon must also remove the cursor override.
    P.RequestStop();
    P.Step();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
}

TEST(DemoPlaybackThread, StepsRunOnTheMainThreadUntilTheEnd)
{
  QCoreApplication::processEvents();  // no stale activation news from earlier tests
  TFakeInput input;
  TLxDemoPlayback playback;
  playback.SetInput(&input);
  playback.Script().ScriptLines() = QStringList{"Pause 0.02", "Where", "MouseTo 10, 20"};
  QThread* stepThread = nullptr;
  int finished = 0;
  playback.OnUserCommand = [&](TLxDemoPlayback*, const QString&, bool& Handled,
                               TLxDemoScriptUserAction*, const TLxDemoScriptParams&) {
    // Records the thread running the user command; it is expected to be the application's main
    // thread.
    stepThread = QThread::currentThread();
    Handled = true;
  };
  playback.OnFinish = [&](TLxDemoPlayback*) { ++finished; };
  // Without SetThreaded(false) or a fake clock, playback paces itself on its own thread; WaitFor
  // keeps the main thread's events running meanwhile.
  ASSERT_TRUE(playback.Start(0));
  ASSERT_TRUE(WaitFor([&] { return playback.State() == TLxDemoPlayback::Idle; }));
  EXPECT_EQ(stepThread, qApp->thread());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(input.Pos, QPoint(10, 20));

  // A second run on the same playback, then destruction while it still runs.
  playback.Script().ScriptLines() = QStringList{"Pause 60"};
  ASSERT_TRUE(playback.Start(0));
  // Waits until the 60 s pause is current; the playback is then destroyed at scope end while still
  // running.
  ASSERT_TRUE(WaitFor([&] { return playback.Action() != nullptr; }));
}

TEST(DemoPlaybackThread, RestartWhileTheOldThreadWindsDownKeepsOnePace)
{
  QCoreApplication::processEvents();
  TFakeInput input;
  TLxDemoPlayback playback;
  playback.SetInput(&input);
  playback.Script().ScriptLines() = QStringList{"Pause 60"};
  ASSERT_TRUE(playback.Start(0));
  ASSERT_TRUE(WaitFor([&] { return playback.Action() != nullptr; }));
  // Stop is requested while the 60 s pause runs.
  playback.RequestStop();
  // Restart at once, before the old thread has seen the stop.
  playback.Script().ScriptLines() = QStringList{"Pause 0.05", "MouseTo 3, 4"};
  // Start must succeed right after the stop request; the later Idle state and the pointer at (3,
  // 4) show the new script ran to its end.
  ASSERT_TRUE(playback.Start(0));
  ASSERT_TRUE(WaitFor([&] { return playback.State() == TLxDemoPlayback::Idle; }));
  EXPECT_EQ(input.Pos, QPoint(3, 4));
}
