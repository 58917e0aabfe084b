// A demonstration on a real X display: the real pointer travels a curved path to a button,
// real button events click it, a balloon shows, and a real key press asks to stop.
#include "demo/LxDemo.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Until the demonstration module exists: names resolve to widget centres, commands to lambdas.
class TTinyResolver : public TLxDemoPlaybackClient
{
public:
  // Keys are stored in upper case because GetPosition upper-cases the script's first parameter
  // before looking it up, so the script's "ApplyButton" finds the "APPLYBUTTON" entry made in
  // SetUp.
  std::map<QString, QWidget*> Targets;
  // Looked up with the command string exactly as playback passes it; no case folding happens here.
  std::map<QString, std::function<void()>> Commands;
  QStringList Errors;
  // Counts StopQuery calls. Each call answers Stop = true, so the first query is enough to end a
  // script.
  int StopQueries = 0;
  // Counts Finish calls. A normal run expects 1 and a run that was asked to stop expects 0.
  int Finished = 0;

  // For an unknown name this returns without setting Handled or Point.
  void GetPosition(TLxDemoPlayback*, const TLxDemoScriptParams& Params, bool& Handled,
                   QPoint& Point) override
  {
    const auto it = Targets.find(Params.AsString(0).toUpper());
    if (it == Targets.end())
      return;
    QWidget* w = it->second;
    // The widget centre in screen coordinates. For the 120x40 Apply button that is local (60, 20),
    // mapped to global.
    Point = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    Handled = true;
  }
  void UserCommand(TLxDemoPlayback*, const QString& Command, bool& Handled,
                   TLxDemoScriptUserAction*, const TLxDemoScriptParams&) override
  {
    const auto it = Commands.find(Command);
    if (it == Commands.end())
      return;
    it->second();
    Handled = true;
  }
  void StopQuery(TLxDemoPlayback*, bool& Stop) override
  {
    ++StopQueries;
    Stop = true;
  }
  // Stop is left as received, so errors are only collected; the tests expect the list to stay
  // empty.
  void Error(TLxDemoPlayback*, const QString& Message, bool& Stop, const QString& Line) override
  {
    Errors << Message + QStringLiteral(" in ") + Line;
  }
  void Finish(TLxDemoPlayback*) override { ++Finished; }
};

// The real pointer, remembering where playback put it and where the display says it is.
class TTracingInput : public TLxDemoInput
{
public:
  // Both vectors grow by one point on every call, so equal vectors mean the display reached each
  // requested point in order.
  std::vector<QPoint> Asked, Real;
  void SetCursorPos(const QPoint& Pos) override
  {
    TLxDemoInput::SetCursorPos(Pos);
    Asked.push_back(Pos);
    Real.push_back(LxGetCursorPos());
  }
};

// Polls Condition and processes events for at most 10 ms per pass, which keeps playback timers and
// the balloon running. Returns false once the deadline has passed.
template <class F>
bool WaitFor(F Condition, int TimeoutMs = 20000)
{
  QDeadlineTimer deadline(TimeoutMs);
  while (!Condition()) {
    if (deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Largest distance of a path point from the straight line between its ends.
double MaxDeviation(const std::vector<QPoint>& Path, QPoint A, QPoint B)
{
  // The perpendicular distance is |cross product| / length. For A(0,0), B(10,0) and p(5,3): |5*0 -
  // 3*10| / 10 = 3.
  const double dx = B.x() - A.x(), dy = B.y() - A.y();
  const double length = std::hypot(dx, dy);
  double worst = 0;
  for (const QPoint& p : Path)
    worst = std::max(worst, std::fabs((p.x() - A.x()) * dy - (p.y() - A.y()) * dx) / length);
  return worst;
}

class DemoPlaybackE2E : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs an X display (runs under xvfb-run)";
    // Unlike the platform check above, this fails rather than skips, because the tests drive the
    // real pointer through XTest.
    ASSERT_TRUE(LxInputSynthIsNative()) << "XTest is not available on this display";
    Form.setWindowTitle(QStringLiteral("Halvora"));
    Form.setGeometry(100, 100, 640, 420);
    Apply = new QPushButton(QStringLiteral("Apply"), &Form);
    Apply->setGeometry(400, 300, 120, 40);
    StatusLabel = new QLabel(QStringLiteral("Waiting"), &Form);
    StatusLabel->setGeometry(20, 20, 400, 30);
    Edit = new QLineEdit(&Form);
    Edit->setGeometry(20, 60, 200, 30);
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    Form.activateWindow();
    // The window must be exposed and active before Edit takes focus; otherwise the key test could
    // not show that a focused field missed the key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    Edit->setFocus();
    // Settle activation news before playback starts watching for it.
    QCoreApplication::processEvents();
    Resolver.Targets[QStringLiteral("APPLYBUTTON")] = Apply;
    Playback.SetClient(&Resolver);
    Playback.SetInput(&Input);
    // The checks count steps along the way and time a balloon: the written pace, whatever
    // HALVORA_DEMO_SPEED the suite runs with (the scripts take a few seconds).
    Playback.SetSpeed(1);
  }

  QWidget Form;
  QPushButton* Apply = nullptr;
  QLabel* StatusLabel = nullptr;
  QLineEdit* Edit = nullptr;
  TTinyResolver Resolver;
  TTracingInput Input;
  TLxDemoPlayback Playback;
};

TEST_F(DemoPlaybackE2E, MovesClicksShowsABalloonAndFinishes)
{
  int clicks = 0;
  QObject::connect(Apply, &QPushButton::clicked, [&] {
    ++clicks;
    StatusLabel->setText(QStringLiteral("Applied"));
  });
  bool marked = false;
  Resolver.Commands[QStringLiteral("MARK")] = [&] { marked = true; };

  // Form-local (60, 150) lies left of and above the button's centre at (460, 320). That gives a
  // path of 400 by 170 pixels.
  const QPoint start = Form.mapToGlobal(QPoint(60, 150));
  const QPoint centre = Apply->mapToGlobal(QPoint(Apply->width() / 2, Apply->height() / 2));
  LxSetCursorPos(start);
  // Confirms that the real pointer is at the start before playback begins to move it.
  ASSERT_EQ(LxGetCursorPos(), start);

  Playback.Script().LoadFromStrings(
      {QStringLiteral("[Script]"), QStringLiteral("MouseSpeed 10"),
       QStringLiteral("MouseCurvedMove ApplyButton"), QStringLiteral("Pause 0.2"),
       QStringLiteral("MouseClick ApplyButton"), QStringLiteral("Mark"),
       QStringLiteral("Message \"The Apply button ran. Press Esc to stop a demonstration.\", 1.5")});
  ASSERT_TRUE(Playback.Start(0));

  // Keep a picture of the screen while the balloon shows.
  const QString shot = QDir::cleanPath(QStringLiteral(HALVORA_BIN_DIR "/../demo_balloon.png"));
  bool grabbed = false;
  TLxBalloon* seen = nullptr;
  QPoint seenTip;
  // The screenshot and tip are taken once, after the balloon has shown for at least 400 ms.
  // Waiting continues until playback is idle.
  ASSERT_TRUE(WaitFor([&] {
    auto* balloon = dynamic_cast<TLxDemoScriptBalloonAction*>(Playback.Action());
    if (balloon && !grabbed && balloon->Elapsed() >= 400 && balloon->Balloon()
        && balloon->Balloon()->isVisible()) {
      seen = balloon->Balloon();
      // The balloon's tip in the same coordinates as the button centre it is expected to point at.
      seenTip = seen->pos() + seen->CurrentLayout().Tip;
      grabbed = QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
    }
    return Playback.State() == TLxDemoPlayback::Idle;
  }));
  EXPECT_TRUE(Resolver.Errors.isEmpty()) << Resolver.Errors.join(u'\n').toStdString();
  EXPECT_EQ(Resolver.Finished, 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(StatusLabel->text(), QStringLiteral("Applied"));
  EXPECT_TRUE(marked);
  EXPECT_TRUE(grabbed) << "no screenshot of the balloon at " << shot.toStdString();
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(seenTip, centre);

  // The real pointer followed every step and ended on the button's centre.
  EXPECT_EQ(Input.Asked, Input.Real);
  EXPECT_EQ(LxGetCursorPos(), centre);
  // The way there bent away from the straight line (a third of the shorter side at most).
  const auto arrival = std::find(Input.Asked.begin(), Input.Asked.end(), centre);
  ASSERT_NE(arrival, Input.Asked.end());
  const std::vector<QPoint> path(Input.Asked.begin(), arrival);
  EXPECT_GT(path.size(), 10u);
  const double deviation = MaxDeviation(path, start, centre);
  // With the path above, min(400, 170) / 3 is about 56.7. The deviation must then lie between
  // about 28.3 and 57.7.
  const double bound = std::min(std::abs(centre.x() - start.x()), std::abs(centre.y() - start.y())) / 3.0;
  EXPECT_GT(deviation, bound / 2);
  // The extra pixel allows for path points rounded to whole pixels.
  EXPECT_LE(deviation, bound + 1);
}

TEST_F(DemoPlaybackE2E, SwappedButtonsStillGiveALeftClick)
{
  // A separate X connection used to change the server's pointer mapping.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  unsigned char saved[256];
  const int n = XGetPointerMapping(display, saved, sizeof saved);
  ASSERT_GE(n, 3);
  unsigned char swapped[256];
  std::copy(saved, saved + n, swapped);
  // Swaps the logical meanings of physical buttons 1 and 3.
  std::swap(swapped[0], swapped[2]);
  ASSERT_EQ(XSetPointerMapping(display, swapped, n), MappingSuccess);
  XSync(display, False);

  int leftClicks = 0;
  QObject::connect(Apply, &QPushButton::clicked, [&] { ++leftClicks; });
  Playback.Script().LoadFromStrings({QStringLiteral("[Script]"),
                                     QStringLiteral("MouseSpeed 20"),
                                     QStringLiteral("MouseClick ApplyButton")});
  // Read while the mapping is still swapped. The later check after restoring shows the detection
  // follows the live mapping.
  const bool swappedSeen = LxButtonsSwapped();
  ASSERT_TRUE(Playback.Start(0));
  const bool ended = WaitFor([&] { return Playback.State() == TLxDemoPlayback::Idle; });

  // The mapping is restored before any assertion can return early, so a failure cannot leave the
  // display's buttons swapped for later tests.
  XSetPointerMapping(display, saved, n);
  XSync(display, False);
  XCloseDisplay(display);
  EXPECT_TRUE(swappedSeen);
  EXPECT_FALSE(LxButtonsSwapped());
  ASSERT_TRUE(ended);
  EXPECT_EQ(leftClicks, 1);
}

TEST_F(DemoPlaybackE2E, ARealKeyPressAsksToStop)
{
  // The long pause keeps playback busy while the key is sent.
  Playback.Script().LoadFromStrings({QStringLiteral("[Script]"), QStringLiteral("Pause 30")});
  ASSERT_TRUE(Playback.Start(0));
  // Waiting for a current action makes sure the key press arrives during the pause rather than
  // before the script runs.
  ASSERT_TRUE(WaitFor([&] { return Playback.Action() != nullptr; }));

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const KeyCode key = XKeysymToKeycode(display, XK_a);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);

  ASSERT_TRUE(WaitFor([&] { return Resolver.StopQueries > 0; }));
  EXPECT_EQ(Resolver.StopQueries, 1);
  // Still stopping and not idle: the stop has only been requested. That matches Finished being 0
  // below.
  EXPECT_EQ(Playback.State(), TLxDemoPlayback::Stopping);
  // The key was the demonstration's, not the focused field's.
  QCoreApplication::processEvents();
  // An empty field shows the typed "a" never reached the focused QLineEdit.
  EXPECT_TRUE(Edit->text().isEmpty());
  EXPECT_EQ(Resolver.Finished, 0);
}

} // namespace
