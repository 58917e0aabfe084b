/*
 * Plays back a demonstration script. Each line is parsed into an action object that moves the
 * pointer, presses buttons, waits or shows a balloon. The playback object steps the current action
 * until it reports done, then moves on to the next line. Every step runs on the main thread; in
 * threaded mode a helper thread only keeps time, calling StepFrom about every 10 ms with a
 * generation number so that a thread left over from an earlier run cannot step a newer one.
 * Actions reach the pointer and the clock only through the playback, which forwards to replaceable
 * clock and input objects and to client callbacks for positions, unknown commands, errors and stop
 * queries. During a run an application-wide event filter pauses on deactivation, turns stop keys
 * into a stop request and suppresses tooltips while a balloon is up.
 */
#include "demo/LxDemo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/LxLocalizer.h"

namespace {

// The clock shared by every playback that was given none, or whose clock was reset to null; it is
// created on first use.
TLxDemoClock& DefaultClock()
{
  static TLxDemoClock clock;
  return clock;
}

TLxDemoInput& DefaultInput()
{
  static TLxDemoInput input;
  return input;
}

// Seconds to whole milliseconds, kept within a range no demonstration needs to leave.
qint64 SecondsToMs(double Seconds)
{
  // Rounds to the nearest millisecond, e.g. 0.75 s gives 750. The negated test also catches NaN,
  // so NaN and non-positive values give 0, and anything above 1e12 ms is capped so that the cast
  // cannot overflow.
  const double ms = std::nearbyint(Seconds * 1000.0);
  if (!(ms > 0))
    return 0;
  return ms > 1e12 ? qint64(1e12) : static_cast<qint64>(ms);
}

} // namespace

double LxDemoSpeedFromText(const QString& Text)
{
  bool Ok = false;
  // Only finite values of at least 1 are kept; empty or unparsable text, or e.g. "0.5", gives 1,
  // so playback can be sped up but never slowed. " 2.5 " gives 2.5 because the text is trimmed
  // first.
  const double Speed = Text.trimmed().toDouble(&Ok);
  return Ok && std::isfinite(Speed) && Speed >= 1.0 ? Speed : 1.0;
}

double LxDemoSpeedFromEnvironment()
{
  return LxDemoSpeedFromText(qEnvironmentVariable("HALVORA_DEMO_SPEED"));
}

// ---------------------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------------------

TLxDemoScriptAction::TLxDemoScriptAction(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params)
  : FPlayback(Playback)
{
  FParams.Assign(Params);
}

TLxDemoScriptAction::~TLxDemoScriptAction() = default;

// Start runs exactly once, on the first Step. Subclasses call this before their own work so that
// their state is set up before they use it.
void TLxDemoScriptAction::Step()
{
  if (!FStarted) {
    FStarted = true;
    Start();
  }
}

void TLxDemoScriptPauseAction::Start()
{
  // Without a numeric first parameter a pause lasts one second. The duration is divided by the
  // playback speed, so "PAUSE 2" at speed 4 waits 500 ms.
  FDuration = FPlayback->AtSpeed(FParams.IsNumber(0) ? SecondsToMs(FParams.AsDouble(0)) : 1000);
  FElapsed = 0;
  FLastTick = FPlayback->TickCount();
}

void TLxDemoScriptPauseAction::Step()
{
  TLxDemoScriptAction::Step();
  const qint64 now = FPlayback->TickCount();
  // Time only counts forward, so a clock that goes backwards adds nothing. Resume resets FLastTick
  // so that time spent suspended is never counted.
  FElapsed += std::max<qint64>(0, now - FLastTick);
  FLastTick = now;
  // Puts the pointer back at the position the playback last set, so a pointer moved during the
  // pause is returned there on every step.
  FPlayback->SetCursorPos(FPlayback->CursorPos());
}

void TLxDemoScriptPauseAction::Resume()
{
  FLastTick = FPlayback->TickCount();
}

TLxDemoScriptBalloonAction::~TLxDemoScriptBalloonAction()
{
  // HideAll runs first so that the override cursor and the hints that ShowAll took are given back
  // before the widget is deleted.
  HideAll();
  delete FBalloon.data();
}

void TLxDemoScriptBalloonAction::Start()
{
  // Three seconds unless a second parameter says otherwise. Text starting with "%" (and longer
  // than that one character) is fetched from the script by name; "&" followed by a number, e.g.
  // "&12", is replaced by local string 12; any other text is shown as written.
  FDuration = 3000;
  FElapsed = 0;
  FLastTick = FPlayback->TickCount();
  FPosition = 0;
  FText = FParams.AsString(0);
  if (FText.size() > 1 && FText.startsWith(u'%')) {
    FText = FPlayback->Script().GetText(FText.mid(1));
  } else if (FText.startsWith(u'&')) {
    bool ok = false;
    const int number = FText.mid(1).toInt(&ok);
    if (ok)
      FText = GetLocalString(number);
  }
  // A numeric second parameter in seconds replaces the 3000 ms before the speed divides it, e.g. 4
  // at speed 2 shows the balloon for 2000 ms.
  if (FParams.IsNumber(1))
    FDuration = SecondsToMs(FParams.AsDouble(1));
  FDuration = FPlayback->AtSpeed(FDuration);
  // Only 1 to 4 are kept as the tail's corner; anything else leaves 0, and ChoosePosition then
  // picks the corner from the pointer's screen quadrant.
  if (FParams.IsNumber(2)) {
    const int position = FParams.AsInteger(2);
    if (position >= 1 && position <= 4)
      FPosition = position;
  }
  // Empty text ends the action at once and creates no balloon, so ShowAll and HideAll have nothing
  // to do afterwards.
  if (FText.isEmpty()) {
    FDuration = 0;
    return;
  }
  FBalloon = new TLxBalloon();
  ShowAll();
}

void TLxDemoScriptBalloonAction::ShowAll()
{
  // FShowing keeps the override cursor paired: each setOverrideCursor here is matched by exactly
  // one restoreOverrideCursor in HideAll.
  if (FShowing || !FBalloon)
    return;
  FShowing = true;
  FPlayback->SetHintsEnabled(false);
  const QPoint at = FPlayback->CursorPos();
  FBalloon->ShowBalloon(at.x(), at.y(), FPosition, FText);
  // The pointer is blanked while the balloon is up, and HideAll restores it.
  QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

void TLxDemoScriptBalloonAction::HideAll()
{
  if (!FShowing)
    return;
  FShowing = false;
  FPlayback->SetHintsEnabled(true);
  if (FBalloon)
    FBalloon->HideBalloon();
  QGuiApplication::restoreOverrideCursor();
}

void TLxDemoScriptBalloonAction::Suspend()
{
  HideAll();
}

void TLxDemoScriptBalloonAction::Resume()
{
  TLxDemoScriptPauseAction::Resume();
  // The balloon comes back only if the action has begun and its time has not run out, so a resume
  // after the end does not show it again.
  if (FStarted && !Done())
    ShowAll();
}

void TLxDemoScriptMouseToAction::Start()
{
  // Jumps in a single step. If the target cannot be resolved, ResolveTarget has already reported
  // the error and FTarget holds the current position.
  FPlayback->ResolveTarget(FParams, FTarget);
}

void TLxDemoScriptMouseToAction::Step()
{
  TLxDemoScriptAction::Step();
  FPlayback->SetCursorPos(FTarget);
}

TLxDemoScriptMouseMoveAction::TLxDemoScriptMouseMoveAction(TLxDemoPlayback* Playback,
                                                           const TLxDemoScriptParams& Params,
                                                           double CurveFactor)
  : TLxDemoScriptAction(Playback, Params), FCurveFactor(CurveFactor)
{
}

void TLxDemoScriptMouseMoveAction::Start()
{
  // On an unresolved target the move collapses to zero length and ends at once.
  FStart = FPlayback->CursorPos();
  FEnd = FStart;
  if (!FPlayback->ResolveTarget(FParams, FEnd))
    FEnd = FStart;
  FDx = double(FEnd.x()) - FStart.x();
  FDy = double(FEnd.y()) - FStart.y();
  const double length = std::sqrt(FDx * FDx + FDy * FDy);
  FElapsed = 0;
  FLastTick = FPlayback->TickCount();
  const quint16 speed = FPlayback->MouseSpeed();
  // The duration is 20 ms per pixel divided by the mouse speed, then by the playback speed. For
  // example, (0,0) to (300,400) is 500 pixels, which at mouse speed 10 takes 1000 ms. A mouse
  // speed of 0 gives no animation.
  FDuration = speed > 0 ? FPlayback->AtSpeed(static_cast<qint64>(std::nearbyint(length * 20.0 / speed))) : 0;
  // Nothing to travel, or no time to travel it in: arrive at once.
  FDone = length == 0 || FDuration <= 0;
}

QPoint TLxDemoScriptMouseMoveAction::PathPoint(const QPoint& S, double Dx, double Dy, double T,
                                               double CurveFactor)
{
  // Ease in and out: s = 2t² in the first half and 1 − 2(1−t)² in the second, so t = 0.25 gives
  // 0.125 and t = 0.75 gives 0.875.
  const double s = T < 0.5 ? 2 * T * T : 1 - 2 * (1 - T) * (1 - T);
  double ox = 0, oy = 0;
  // Adds a sine bump of size a sideways along (Dy, Dx), peaking at mid path. For Dx = 300, Dy =
  // 400 and factor 2, a = 150, so the offset is 150 pixels at s = 0.5. Horizontal or vertical
  // moves, and a factor of 0, stay straight.
  if (CurveFactor > 0 && Dx != 0 && Dy != 0) {
    const double length = std::sqrt(Dx * Dx + Dy * Dy);
    const double a = std::min(std::fabs(Dx), std::fabs(Dy)) / CurveFactor;
    const double k = std::sin(std::numbers::pi * s) * a / length;
    ox = k * Dy;
    oy = k * Dx;
  }
  return QPoint(S.x() + static_cast<int>(std::nearbyint(Dx * s + ox)),
                S.y() + static_cast<int>(std::nearbyint(Dy * s + oy)));
}

void TLxDemoScriptMouseMoveAction::Step()
{
  TLxDemoScriptAction::Step();
  if (FDone) {
    FPlayback->SetCursorPos(FEnd);
    return;
  }
  const qint64 now = FPlayback->TickCount();
  const qint64 ticks = std::max<qint64>(0, now - FLastTick);
  // FDuration is positive here because Start marks zero-duration moves done. Progress comes from
  // the elapsed time plus the ticks since the last step.
  const double t = double(FElapsed + ticks) / double(FDuration);
  if (t >= 1) {
    FDone = true;
    FPlayback->SetCursorPos(FEnd);
  } else {
    FPlayback->SetCursorPos(PathPoint(FStart, FDx, FDy, t, FCurveFactor));
  }
  FElapsed += ticks;
  FLastTick = now;
}

void TLxDemoScriptMouseMoveAction::Resume()
{
  FLastTick = FPlayback->TickCount();
}

void TLxDemoScriptMouseSpeedAction::Start()
{
  // The speed changes only while animation is on: once the speed is 0 it stays 0. The value is
  // clamped to the 16-bit range.
  if (FParams.IsNumber(0) && FPlayback->MouseSpeed() > 0)
    FPlayback->SetMouseSpeed(static_cast<quint16>(std::clamp(FParams.AsInteger(0), 0, 65535)));
}

void TLxDemoScriptMouseLeftDownAction::Step()
{
  TLxDemoScriptAction::Step();
  FPlayback->MouseButton(TLxMouseButton::Left, true);
  // The left button is tracked so that ReleaseButtons can release it when playback stops;
  // right-button presses are not tracked.
  FPlayback->SetLeftDown(true);
}

void TLxDemoScriptMouseLeftUpAction::Step()
{
  TLxDemoScriptAction::Step();
  FPlayback->MouseButton(TLxMouseButton::Left, false);
  FPlayback->SetLeftDown(false);
}

void TLxDemoScriptMouseRightDownAction::Step()
{
  TLxDemoScriptAction::Step();
  FPlayback->MouseButton(TLxMouseButton::Right, true);
}

void TLxDemoScriptMouseRightUpAction::Step()
{
  TLxDemoScriptAction::Step();
  FPlayback->MouseButton(TLxMouseButton::Right, false);
}

void TLxDemoScriptMacroAction::AddAction(std::unique_ptr<TLxDemoScriptAction> Action)
{
  // Null actions are dropped, so Current never returns a null child before the end of the list.
  if (Action)
    FActions.push_back(std::move(Action));
}

TLxDemoScriptAction* TLxDemoScriptMacroAction::Current() const
{
  return FCurrent < FActions.size() ? FActions[FCurrent].get() : nullptr;
}

void TLxDemoScriptMacroAction::Step()
{
  TLxDemoScriptAction::Step();
  // One child step per macro step. The index advances when the child is done, so the next child
  // starts on the following step; Current returns null after the last child.
  if (TLxDemoScriptAction* action = Current()) {
    action->Step();
    if (action->Done())
      ++FCurrent;
  }
}

// Suspend, Resume and Abort reach only the child in progress; children already done or not yet
// started are left alone.
void TLxDemoScriptMacroAction::Suspend()
{
  if (TLxDemoScriptAction* action = Current())
    action->Suspend();
}

void TLxDemoScriptMacroAction::Resume()
{
  if (TLxDemoScriptAction* action = Current())
    action->Resume();
}

void TLxDemoScriptMacroAction::Abort()
{
  if (TLxDemoScriptAction* action = Current())
    action->Abort();
}

// The command is trimmed and upper-cased before the client sees it.
TLxDemoScriptUserAction::TLxDemoScriptUserAction(TLxDemoPlayback* Playback, const QString& Command,
                                                 const TLxDemoScriptParams& Params)
  : TLxDemoScriptMacroAction(Playback, Params), FCommand(Command.trimmed().toUpper())
{
}

void TLxDemoScriptUserAction::Start()
{
  // An unhandled command goes to ReportError, which pauses and, by default, stops the playback.
  bool handled = false;
  if (FPlayback->OnUserCommand)
    FPlayback->OnUserCommand(FPlayback, FCommand, handled, this, FParams);
  if (!handled)
    FPlayback->ReportError(QStringLiteral("Unknown command: \"%1\"").arg(FCommand));
}

// ---------------------------------------------------------------------------------------------
// Balloon
// ---------------------------------------------------------------------------------------------

TLxBalloon::TLxBalloon(QWidget* Parent)
  : QWidget(Parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                        | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
{
  // Together with WindowTransparentForInput, this keeps the balloon from taking focus or clicks,
  // so the pointer events that playback sends reach the windows beneath.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFont(QToolTip::font());
  setPalette(QToolTip::palette());
  setAutoFillBackground(false);
}

QSize TLxBalloon::MeasureText(const QString& Text) const
{
  // As a hint measures: word-wrapped within 350 pixels, plus the hint's own margin.
  const QRect r = QFontMetrics(font()).boundingRect(QRect(0, 0, 350, 0),
                                                    Qt::TextWordWrap | Qt::AlignLeft, Text);
  return QSize(r.width() + 8, r.height());
}

int TLxBalloon::ChoosePosition(int X, int Y, int Position, const QRect& Screen)
{
  // An explicit corner from 1 to 4 is kept. Otherwise the left half of the screen gives 3 and the
  // right half 4, minus 2 in the upper half, so a pointer in the upper left quarter gets 1 and the
  // balloon extends down and to the right, staying on screen.
  if (Position >= 1 && Position <= 4)
    return Position;
  int p = X - Screen.left() <= Screen.width() / 2 ? 3 : 4;
  if (Y - Screen.top() <= Screen.height() / 2)
    p -= 2;
  return p;
}

TLxBalloon::TLayout TLxBalloon::Layout(const QSize& TextSize, int Position)
{
  TLayout l;
  const int w = TextSize.width(), h = TextSize.height();
  // The body is the text plus 16 pixels, and the window adds another 16 for the tail. A 200x30
  // text gives W = 216, Hb = 46 and H = 62; at position 4 the tip is at (199, 61).
  const int W = w + 16, Hb = h + 16, H = Hb + 16;
  l.WindowSize = QSize(W, H);
  const bool top = Position == 1 || Position == 2;
  l.Body = QRect(0, top ? 16 : 0, W, Hb);
  switch (Position) {
  case 1:
    l.Tip = QPoint(16, 0);
    l.Tail = QPolygon({QPoint(16, 16), QPoint(32, 16), l.Tip});
    break;
  case 2:
    l.Tip = QPoint(W - 17, 0);
    l.Tail = QPolygon({QPoint(W - 17, 16), QPoint(W - 33, 16), l.Tip});
    break;
  case 3:
    l.Tip = QPoint(15, H - 1);
    l.Tail = QPolygon({QPoint(15, Hb - 1), QPoint(31, Hb - 1), l.Tip});
    break;
  default:
    l.Tip = QPoint(W - 17, H - 1);
    l.Tail = QPolygon({QPoint(W - 17, Hb - 1), QPoint(W - 33, Hb - 1), l.Tip});
    break;
  }
  // The measure carries 8 pixels of margin; the text sits 12 in from the left.
  l.TextRect = QRect(12, top ? 24 : 8, std::max(0, w - 8), h);
  return l;
}

void TLxBalloon::ShowBalloon(int X, int Y, int Position, const QString& Text)
{
  // Hidden first so that the new size, mask and position are all applied before it appears again.
  hide();
  FText = Text;
  QScreen* screen = QGuiApplication::screenAt(QPoint(X, Y));
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  FPosition = ChoosePosition(X, Y, Position, area);
  FLayout = Layout(MeasureText(Text), FPosition);

  QPainterPath body;
  body.addRoundedRect(QRectF(FLayout.Body), 8, 8);
  QPainterPath tail;
  tail.addPolygon(QPolygonF(FLayout.Tail));
  tail.closeSubpath();
  FOutline = body.united(tail).simplified();

  // The tail and the tip's single pixel are added to the mask again so that the edge pixels the
  // polygon conversion may leave out, above all the tip at the pointer, stay visible.
  QRegion region(FOutline.toFillPolygon().toPolygon());
  region += QRegion(FLayout.Tail);
  region += QRect(FLayout.Tip, QSize(1, 1));
  resize(FLayout.WindowSize);
  setMask(region);
  // Placed so that the tail's tip lands exactly on (X, Y).
  move(X - FLayout.Tip.x(), Y - FLayout.Tip.y());
  show();
  update();
}

void TLxBalloon::HideBalloon()
{
  hide();
}

void TLxBalloon::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  // The whole rectangle is filled; the mask set in ShowBalloon clips it to the outline.
  p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
  p.setBrush(Qt::NoBrush);
  // Half a pixel inwards so the outline lies on the region's edge pixels.
  const QRectF bounds = FOutline.boundingRect();
  QTransform shrink;
  if (bounds.width() > 1 && bounds.height() > 1) {
    shrink.translate(bounds.center().x(), bounds.center().y());
    // Scales by one pixel less than the bounds about the centre, e.g. 215/216 for a 216-pixel
    // width.
    shrink.scale((bounds.width() - 1) / bounds.width(), (bounds.height() - 1) / bounds.height());
    shrink.translate(-bounds.center().x(), -bounds.center().y());
  }
  p.drawPath(shrink.map(FOutline));
  p.drawText(FLayout.TextRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, FText);
}

// ---------------------------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------------------------

void TLxDemoPlaybackThread::run()
{
  while (!isInterruptionRequested()) {
    bool more = false;
    TLxDemoPlayback* playback = FPlayback;
    const quint64 generation = FGeneration;
    // Every step runs on the main thread; this thread only keeps time.
    QMetaObject::invokeMethod(
        playback, [playback, generation, &more] { more = playback->StepFrom(generation); },
        Qt::BlockingQueuedConnection);
    if (!more)
      break;
    // About 10 ms between steps: this is the step rate of threaded playback.
    msleep(10);
  }
}

TLxDemoPlayback::TLxDemoPlayback(QObject* Parent)
  : QObject(Parent), FSpeed(LxDemoSpeedFromEnvironment()), FClock(&DefaultClock()),
    FInput(&DefaultInput())
{
}

void TLxDemoPlayback::SetSpeed(double Value)
{
  if (std::isfinite(Value) && Value >= 1.0)
    FSpeed = Value;
}

qint64 TLxDemoPlayback::AtSpeed(qint64 Milliseconds) const
{
  // Speed 1 returns the value exactly, without going through floating-point rounding.
  if (FSpeed == 1.0)
    return Milliseconds;
  return std::llround(double(Milliseconds) / FSpeed);
}

// Returns true when no visible window is still unexposed. Each such window is waited for for up to
// 3 s, then recorded in FNeverShown and ignored from then on; the call that gives up still returns
// false, and the next call moves on.
bool TLxDemoPlayback::WindowsShown()
{
  // A window the X server has not mapped yet would take the pointer's click elsewhere: at the
  // written pace the pauses leave it time enough, sped up this waits for its exposure.
  constexpr qint64 GiveUpMs = 3000;
  QWindow* Waiting = nullptr;
  for (QWindow* Window : QGuiApplication::topLevelWindows()) {
    if (!Window->isVisible() || Window->isExposed())
      continue;
    if (std::find(FNeverShown.begin(), FNeverShown.end(), Window) == FNeverShown.end()) {
      Waiting = Window;
      break;
    }
  }
  if (!Waiting) {
    FShowWaitSince = -1;
    return true;
  }
  const qint64 Now = TickCount();
  if (FShowWaitSince < 0)
    FShowWaitSince = Now;
  if (Now - FShowWaitSince < GiveUpMs)
    return false;
  FNeverShown.emplace_back(Waiting);
  FShowWaitSince = -1;
  return false;
}

TLxDemoPlayback::~TLxDemoPlayback()
{
  // Set first, so any step still queued for the main thread returns false rather than touching a
  // playback being destroyed.
  FDestroying = true;
  WaitForThreads();
  RestoreHandlers();
  FAction.reset();
}

void TLxDemoPlayback::WaitForThreads()
{
  for (QPointer<TLxDemoPlaybackThread>& thread : FThreads) {
    if (!thread)
      continue;
    thread->requestInterruption();
    // The thread may be waiting for a step that only this thread can run.
    while (!thread->wait(5))
      QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    delete thread.data();
  }
  FThreads.clear();
}

void TLxDemoPlayback::SetClock(TLxDemoClock* Clock)
{
  FClock = Clock ? Clock : &DefaultClock();
}

void TLxDemoPlayback::SetInput(TLxDemoInput* Input)
{
  FInput = Input ? Input : &DefaultInput();
}

void TLxDemoPlayback::SetClient(TLxDemoPlaybackClient* c)
{
  // A null client clears the callbacks that a client would set; the recording callbacks are left
  // as they are.
  if (!c) {
    OnResume = OnPause = OnFinish = nullptr;
    OnError = nullptr;
    OnBeforeStart = OnStopQuery = nullptr;
    OnGetPosition = nullptr;
    OnUserCommand = nullptr;
    return;
  }
  // Each callback holds the raw client pointer, so the client must outlive the playback or be
  // cleared with SetClient(nullptr).
  OnGetPosition = [c](TLxDemoPlayback* p, const TLxDemoScriptParams& params, bool& handled,
                      QPoint& point) { c->GetPosition(p, params, handled, point); };
  OnUserCommand = [c](TLxDemoPlayback* p, const QString& command, bool& handled,
                      TLxDemoScriptUserAction* action, const TLxDemoScriptParams& params) {
    c->UserCommand(p, command, handled, action, params);
  };
  OnBeforeStart = [c](TLxDemoPlayback* p, bool& cancel) { c->BeforeStart(p, cancel); };
  OnStopQuery = [c](TLxDemoPlayback* p, bool& stop) { c->StopQuery(p, stop); };
  OnError = [c](TLxDemoPlayback* p, const QString& message, bool& stop, const QString& line) {
    c->Error(p, message, stop, line);
  };
  OnFinish = [c](TLxDemoPlayback* p) { c->Finish(p); };
  OnPause = [c](TLxDemoPlayback* p) { c->Paused(p); };
  OnResume = [c](TLxDemoPlayback* p) { c->Resumed(p); };
}

void TLxDemoPlayback::SetState(TState State)
{
  if (FState == State)
    return;
  FState = State;
  Q_EMIT StateChanged(State);
}

bool TLxDemoPlayback::Start(int FirstLine)
{
  // Refuses while a run or a recording is in progress, and also when OnBeforeStart cancels.
  if (FState == Running || FState == Paused || FState == Recording)
    return false;
  LxDemoLanguage().Clear();
  bool cancel = false;
  if (OnBeforeStart)
    OnBeforeStart(this, cancel);
  if (cancel)
    return false;
  FAction.reset();
  FPauseCount = 0;
  FAppPaused = false;
  FLeftDown = false;
  FLine = std::max(0, FirstLine);
  FLineText.clear();
  // The starting pointer position is the base for moves and for ResolveTarget until the script
  // moves the pointer.
  FCursorPos = FInput->GetCursorPos();
  SetState(Running);
  InstallHandlers();
  // A thread of an earlier run may still be winding down; its steps are refused from now on.
  ++FGeneration;
  if (FThreaded) {
    // Drops the entries of threads that have already finished and deleted themselves through
    // deleteLater.
    FThreads.erase(std::remove_if(FThreads.begin(), FThreads.end(),
                                  [](const QPointer<TLxDemoPlaybackThread>& t) { return t.isNull(); }),
                   FThreads.end());
    auto* thread = new TLxDemoPlaybackThread(this, FGeneration);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    FThreads.emplace_back(thread);
    thread->start();
  }
  return true;
}

// Pauses are counted: only a Pause while running suspends the action, but each Pause needs its own
// Resume. Two Pauses followed by one Resume leave the playback paused.
void TLxDemoPlayback::Pause()
{
  if (FState == Running) {
    if (FAction)
      FAction->Suspend();
    SetState(Paused);
    if (OnPause)
      OnPause(this);
  }
  ++FPauseCount;
}

void TLxDemoPlayback::Resume()
{
  // An unmatched Resume must not leave a debt that swallows a later Pause.
  if (FPauseCount > 0)
    --FPauseCount;
  if (FPauseCount > 0 || FState != Paused)
    return;
  if (OnResume)
    OnResume(this);
  if (FAction)
    FAction->Resume();
  SetState(Running);
}

void TLxDemoPlayback::RequestStop()
{
  if (!IsRunning())
    return;
  // Pauses while the client is asked; answering no resumes, undoing exactly that one pause.
  Pause();
  bool stop = true;
  if (OnStopQuery)
    OnStopQuery(this, stop);
  if (stop) {
    ReleaseButtons();
    SetState(Stopping);
    FPauseCount = 0;
    FAppPaused = false;
  } else {
    Resume();
  }
}

void TLxDemoPlayback::ReportError(const QString& Message)
{
  Pause();
  // Stopping is the default when no client answers; the client also gets the text of the line that
  // failed.
  bool stop = true;
  if (OnError)
    OnError(this, Message, stop, FLineText);
  if (stop) {
    ReleaseButtons();
    SetState(Stopping);
    FPauseCount = 0;
    FAppPaused = false;
  } else {
    Resume();
  }
}

void TLxDemoPlayback::ReleaseButtons()
{
  if (FAction)
    FAction->Abort();
  if (FLeftDown) {
    // The left button is released at the last position the playback set, so any drag in progress
    // ends where the script left it.
    FInput->SetCursorPos(FCursorPos);
    FInput->MouseButton(TLxMouseButton::Left, false);
    FLeftDown = false;
  }
}

bool TLxDemoPlayback::StartRecording(int Line)
{
  if (IsRunning() || FState == Recording)
    return false;
  const int count = static_cast<int>(FScript.ScriptLines().size());
  // An out-of-range line appends: with 10 lines, −1 or 11 gives 10.
  FInsertLine = (Line < 0 || Line > count) ? count : Line;
  if (OnRecordStart)
    OnRecordStart(this);
  SetState(Recording);
  return true;
}

void TLxDemoPlayback::StopRecording()
{
  if (FState != Recording)
    return;
  if (OnRecordStop)
    OnRecordStop(this);
  SetState(Stopping);
}

void TLxDemoPlayback::InsertLine(const QString& Text)
{
  QStringList& lines = FScript.ScriptLines();
  // Clamped again because the script may have shrunk since recording started. Advancing afterwards
  // keeps successive recorded lines in order.
  const int index = std::clamp(FInsertLine, 0, static_cast<int>(lines.size()));
  lines.insert(index, Text);
  if (OnLineInserted)
    OnLineInserted(this, index, Text);
  FInsertLine = index + 1;
}

void TLxDemoPlayback::SetCursorPos(const QPoint& Pos)
{
  FCursorPos = Pos;
  FInput->SetCursorPos(Pos);
}

void TLxDemoPlayback::MouseButton(TLxMouseButton Button, bool Down)
{
  FInput->MouseButton(Button, Down);
}

void TLxDemoPlayback::SetHintsEnabled(bool Value)
{
  FHintsEnabled = Value;
  if (!Value)
    QToolTip::hideText();
}

bool TLxDemoPlayback::ResolveTarget(const TLxDemoScriptParams& Params, QPoint& Point)
{
  Point = FCursorPos;
  // No parameters means the current position, and two numbers mean an absolute point; anything
  // else is left to the client. On failure an error is reported and Point stays at the current
  // position.
  if (Params.Count() == 0)
    return true;
  if (Params.IsNumber(0) && Params.IsNumber(1)) {
    Point = QPoint(Params.AsInteger(0), Params.AsInteger(1));
    return true;
  }
  bool handled = false;
  QPoint resolved = FCursorPos;
  if (OnGetPosition)
    OnGetPosition(this, Params, handled, resolved);
  if (handled) {
    Point = resolved;
    return true;
  }
  ReportError(QStringLiteral("Invalid arguments."));
  return false;
}

std::unique_ptr<TLxDemoScriptAction> TLxDemoPlayback::CreateAction(const QString& Line)
{
  // Set before parsing so that an error report names this line. A line that fails to parse gives
  // no action, and Step then moves past it.
  FLineText = Line;
  QString command;
  TLxDemoScriptParams params;
  if (!LxParseScriptLine(Line, command, params))
    return nullptr;
  const TLxDemoScriptParams none;
  auto macro = [&](std::initializer_list<int> kinds) {
    auto m = std::make_unique<TLxDemoScriptMacroAction>(this, params);
    for (int kind : kinds) {
      switch (kind) {
      case 0: m->AddAction(std::make_unique<TLxDemoScriptMouseMoveAction>(this, params)); break;
      case 1: m->AddAction(std::make_unique<TLxDemoScriptMouseCurvedMoveAction>(this, params)); break;
      case 2: m->AddAction(std::make_unique<TLxDemoScriptMouseLeftDownAction>(this, none)); break;
      case 3: m->AddAction(std::make_unique<TLxDemoScriptMouseLeftUpAction>(this, none)); break;
      case 4: m->AddAction(std::make_unique<TLxDemoScriptMouseRightDownAction>(this, none)); break;
      case 5: m->AddAction(std::make_unique<TLxDemoScriptMouseRightUpAction>(this, none)); break;
      }
    }
    return std::unique_ptr<TLxDemoScriptAction>(std::move(m));
  };
  auto is = [&command](std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (command == QLatin1String(w))
        return true;
    return false;
  };
  if (is({"PAUSE"}))
    return std::make_unique<TLxDemoScriptPauseAction>(this, params);
  if (is({"MESSAGE"}))
    return std::make_unique<TLxDemoScriptBalloonAction>(this, params);
  if (is({"MOUSETO"}))
    return std::make_unique<TLxDemoScriptMouseToAction>(this, params);
  if (is({"MOUSEMOVE"}))
    return std::make_unique<TLxDemoScriptMouseMoveAction>(this, params);
  if (is({"MOUSECURVEDMOVE"}))
    return std::make_unique<TLxDemoScriptMouseCurvedMoveAction>(this, params);
  if (is({"MOUSECLICK", "MOUSELEFTCLICK"}))
    return macro({0, 2, 3});
  if (is({"MOUSEDRAG", "MOUSEDRAGANDDROP"}))
    return macro({2, 1, 3});
  if (is({"MOUSEDBLCLICK", "MOUSELEFTDBLCLICK"}))
    return macro({1, 2, 3, 2, 3});
  if (is({"MOUSERIGHTCLICK"}))
    return macro({1, 4, 5});
  // Recorded lines carry the image point; presses and releases happen where the pointer is.
  if (is({"MOUSEDOWN", "MOUSELEFTDOWN"}))
    return std::make_unique<TLxDemoScriptMouseLeftDownAction>(this, none);
  if (is({"MOUSEUP", "MOUSELEFTUP"}))
    return std::make_unique<TLxDemoScriptMouseLeftUpAction>(this, none);
  if (is({"MOUSERIGHTDOWN"}))
    return std::make_unique<TLxDemoScriptMouseRightDownAction>(this, none);
  if (is({"MOUSERIGHTUP"}))
    return std::make_unique<TLxDemoScriptMouseRightUpAction>(this, none);
  if (is({"MOUSESPEED"}))
    return std::make_unique<TLxDemoScriptMouseSpeedAction>(this, params);
  // Anything unrecognised goes to the client through a user action.
  return std::make_unique<TLxDemoScriptUserAction>(this, command, params);
}

bool TLxDemoPlayback::StepFrom(quint64 Generation)
{
  // Refuses steps once destruction has begun or a newer run has started; a false return ends the
  // calling thread.
  if (FDestroying || Generation != FGeneration)
    return false;
  return Step();
}

void TLxDemoPlayback::EndPlayback()
{
  RestoreHandlers();
  ReleaseButtons();
  FAction.reset();
  LxDemoLanguage().Clear();
}

bool TLxDemoPlayback::Step()
{
  if (FDestroying)
    return false;
  if (FState == Running) {
    TLxDemoLanguage& language = LxDemoLanguage();
    const QStringList& lines = FScript.ScriptLines();
    bool finished = false;
    if (!FAction) {
      // Playback ends only when the line index has passed the script and no expanded lines are
      // pending.
      if (FLine >= lines.size() && language.IsEmpty()) {
        finished = true;
      } else if (language.IsEmpty()) {
        // With nothing pending, Expand is tried on the current line. If it takes the line, FLine
        // jumps to its resume line and the first pending line becomes the action; otherwise the
        // line is parsed as a command.
        if (language.Expand(lines, FLine)) {
          if (!language.Error().isEmpty()) {
            FLineText = lines[FLine];
            FLine = language.ResumeLine();
            ReportError(language.Error());
          } else {
            FLine = language.ResumeLine();
            if (!language.IsEmpty())
              FAction = CreateAction(language.PopLine());
          }
        } else {
          FAction = CreateAction(lines[FLine]);
        }
      } else {
        FAction = CreateAction(language.PopLine());
        FLine = language.ResumeLine();
      }
    }
    if (finished) {
      EndPlayback();
      SetState(Idle);
      if (OnFinish)
        OnFinish(this);
    } else if (FState == Running) {
      // Above normal speed, a new action waits for every window to appear; returning true keeps
      // the timer thread stepping.
      if (FAction && !FAction->Started() && FSpeed > 1.0 && !WindowsShown()) {
        return true;  // the action starts once the windows are on the screen
      } else if (FAction) {
        FAction->Step();
        if (FAction && FAction->Done())
          FAction.reset();
      }
      // The line advances only when no action remains, that is, after one finishes or when a line
      // gave no action.
      if (!FAction)
        ++FLine;
    } else if (FState == Paused && !FAction) {
      ++FLine;  // an error was reported and the script goes on after the line
    }
  }
  if (FState == Stopping) {
    EndPlayback();
  }
  // Only Running and Paused keep the timer thread going; Stopping ends in EndPlayback and returns
  // false.
  return FState == Running || FState == Paused;
}

// --- application handlers ----------------------------------------------------------------

void TLxDemoPlayback::InstallHandlers()
{
  // Installed once per run, and only when an application object exists.
  if (FHandlersInstalled || !QCoreApplication::instance())
    return;
  QCoreApplication::instance()->installEventFilter(this);
  FHandlersInstalled = true;
}

void TLxDemoPlayback::RestoreHandlers()
{
  if (!FHandlersInstalled)
    return;
  if (QCoreApplication::instance())
    QCoreApplication::instance()->removeEventFilter(this);
  FHandlersInstalled = false;
  FAppPaused = false;
}

int TLxDemoPlayback::VirtualKey(int QtKey, Qt::KeyboardModifiers Modifiers)
{
  const bool keypad = Modifiers & Qt::KeypadModifier;
  if (keypad) {
    // The keypad has its own codes: keypad 5 gives 101, while the main row's 5 gives 53.
    if (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9)
      return 96 + (QtKey - Qt::Key_0);
    switch (QtKey) {
    case Qt::Key_Asterisk: return 106;
    case Qt::Key_Plus: return 107;
    case Qt::Key_Minus: return 109;
    case Qt::Key_Period: case Qt::Key_Comma: return 110;
    case Qt::Key_Slash: return 111;
    case Qt::Key_Enter: return 13;
    default: break;
    }
  }
  if (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9)
    return 48 + (QtKey - Qt::Key_0);
  if (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z)
    return 65 + (QtKey - Qt::Key_A);
  if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F24)
    return 112 + (QtKey - Qt::Key_F1);
  switch (QtKey) {
  case Qt::Key_Backspace: return 8;
  case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
  case Qt::Key_Clear: return 12;
  case Qt::Key_Return: case Qt::Key_Enter: return 13;
  case Qt::Key_Shift: return 16;
  case Qt::Key_Control: return 17;
  case Qt::Key_Alt: case Qt::Key_AltGr: return 18;
  case Qt::Key_Pause: return 19;
  case Qt::Key_CapsLock: return 20;
  case Qt::Key_Escape: return 27;
  case Qt::Key_Space: return 32;
  case Qt::Key_PageUp: return 33;
  case Qt::Key_PageDown: return 34;
  case Qt::Key_End: return 35;
  case Qt::Key_Home: return 36;
  case Qt::Key_Left: return 37;
  case Qt::Key_Up: return 38;
  case Qt::Key_Right: return 39;
  case Qt::Key_Down: return 40;
  case Qt::Key_Print: return 44;
  case Qt::Key_Insert: return 45;
  case Qt::Key_Delete: return 46;
  case Qt::Key_Help: return 47;
  case Qt::Key_Meta: case Qt::Key_Super_L: return 91;
  case Qt::Key_Super_R: return 92;
  case Qt::Key_Menu: return 93;
  case Qt::Key_Sleep: return 95;
  case Qt::Key_NumLock: return 144;
  case Qt::Key_ScrollLock: return 145;
  default: break;
  }
  // Letters of other alphabets sit on the letter keys.
  if (QtKey > 0x7F && QtKey <= 0xFFFF && QChar(char16_t(QtKey)).isLetter())
    return 65;
  return 0;
}

bool TLxDemoPlayback::IsStopKey(int Vk)
{
  // Code 0 for unmapped keys and code 8 from Backspace fall outside these ranges and never stop
  // playback.
  return Vk == 9 || (Vk >= 13 && Vk <= 20) || Vk == 27 || Vk == 32 || (Vk >= 35 && Vk <= 40)
      || (Vk >= 44 && Vk <= 57) || (Vk >= 65 && Vk <= 92) || (Vk >= 95 && Vk <= 145);
}

bool TLxDemoPlayback::eventFilter(QObject* Watched, QEvent* Event)
{
  switch (Event->type()) {
  case QEvent::ApplicationStateChange: {
    // Switching away pauses once, coming back resumes once.
    const auto state = static_cast<QApplicationStateChangeEvent*>(Event)->applicationState();
    // The FAppPaused flag makes each deactivation add exactly one pause and each reactivation
    // remove it.
    if (state == Qt::ApplicationActive) {
      if (FAppPaused) {
        FAppPaused = false;
        Resume();
      }
    } else if (!FAppPaused && IsRunning()) {
      FAppPaused = true;
      Pause();
    }
    break;
  }
  case QEvent::ShortcutOverride:
  case QEvent::KeyPress:
  case QEvent::KeyRelease: {
    // Keys are filtered only while running, so a paused or idle playback lets every key through.
    if (FState != Running)
      break;
    auto* key = static_cast<QKeyEvent*>(Event);
    if (!IsStopKey(VirtualKey(key->key(), key->modifiers())))
      break;
    if (Event->type() == QEvent::ShortcutOverride) {
      // Claim the key so no shortcut fires; the key press that follows is consumed below.
      Event->accept();
      return true;
    }
    // Releases of stop keys are consumed too, but only the press asks to stop.
    if (Event->type() == QEvent::KeyPress)
      RequestStop();
    return true;
  }
  case QEvent::ToolTip:
    // Tooltips are swallowed while a balloon has disabled hints.
    if (!FHintsEnabled)
      return true;
    break;
  default:
    break;
  }
  return QObject::eventFilter(Watched, Event);
}
