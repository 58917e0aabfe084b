// Demonstration playback: executes a script in real time on the main thread, paced by a
// thread of its own; moves the real pointer, presses real buttons and shows balloons. Keys
// ask to stop and switching away from the program pauses. The recording state lets the demo
// editor insert lines into the script.
//
// Names and commands the script refers to are resolved by whoever handles OnGetPosition and
// OnUserCommand (the demonstration module); TLxDemoPlaybackClient bundles every event.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPainterPath>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

#include "demo/LxDemoLanguage.h"
#include "platform/InputSynth.h"

class TLxDemoPlayback;
class TLxDemoScriptUserAction;
class TLxBalloon;

// Milliseconds of a monotonic clock. Tests install one they advance by hand.
class TLxDemoClock
{
public:
  TLxDemoClock() { FTimer.start(); }
  virtual ~TLxDemoClock() = default;
  virtual qint64 TickCount() { return FTimer.elapsed(); }

private:
  QElapsedTimer FTimer;
};

// How many times faster than written demonstrations play: a number of at least 1, from the
// environment variable HALVORA_DEMO_SPEED so that test suites need not wait at a reader's pace.
// Anything else (empty, not a number, below 1, not finite) gives 1.
double LxDemoSpeedFromText(const QString& Text);
double LxDemoSpeedFromEnvironment();

// The pointer and buttons playback drives; the default goes to platform/InputSynth.
class TLxDemoInput
{
public:
  virtual ~TLxDemoInput() = default;
  virtual QPoint GetCursorPos() { return LxGetCursorPos(); }
  virtual void SetCursorPos(const QPoint& Pos) { LxSetCursorPos(Pos); }
  // A logical button at the real pointer.
  virtual void MouseButton(TLxMouseButton Button, bool Down) { LxMouseButton(Button, Down); }
};

// ---------------------------------------------------------------------------------------------
// Actions: one executed script line each
// ---------------------------------------------------------------------------------------------

class TLxDemoScriptAction
{
public:
  TLxDemoScriptAction(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params);
  virtual ~TLxDemoScriptAction();
  TLxDemoScriptAction(const TLxDemoScriptAction&) = delete;
  TLxDemoScriptAction& operator=(const TLxDemoScriptAction&) = delete;

  // Prepares; called once, by the first Step.
  virtual void Start() {}
  virtual bool Done() { return true; }
  // One slice of work; the base runs Start the first time.
  virtual void Step();
  virtual void Suspend() {}
  virtual void Resume() {}
  virtual void Abort() {}

  TLxDemoPlayback* Playback() const { return FPlayback; }
  const TLxDemoScriptParams& Params() const { return FParams; }
  bool Started() const { return FStarted; }

protected:
  TLxDemoPlayback* FPlayback;
  TLxDemoScriptParams FParams;
  bool FStarted = false;
};

// Waits: 1 s, or parameter 0 seconds rounded to whole milliseconds. Time spent paused does not
// count. Holds the pointer at the playback's logical position meanwhile.
class TLxDemoScriptPauseAction : public TLxDemoScriptAction
{
public:
  using TLxDemoScriptAction::TLxDemoScriptAction;
  void Start() override;
  void Step() override;
  bool Done() override { return FStarted && FElapsed >= FDuration; }
  void Resume() override;

  qint64 Duration() const { return FDuration; }
  qint64 Elapsed() const { return FElapsed; }

protected:
  qint64 FDuration = 1000;
  qint64 FElapsed = 0;
  qint64 FLastTick = 0;
};

// A balloon message at the logical pointer for 3 s (or parameter 1 seconds); parameter 2 (1-4)
// fixes the corner the tail sits on. "%key" is a translated script text, "&N" program text N.
class TLxDemoScriptBalloonAction : public TLxDemoScriptPauseAction
{
public:
  using TLxDemoScriptPauseAction::TLxDemoScriptPauseAction;
  ~TLxDemoScriptBalloonAction() override;
  void Start() override;
  void Suspend() override;
  void Resume() override;

  const QString& Text() const { return FText; }
  int Position() const { return FPosition; }
  TLxBalloon* Balloon() const { return FBalloon.data(); }

private:
  void ShowAll();
  void HideAll();

  QString FText;
  int FPosition = 0;
  QPointer<TLxBalloon> FBalloon;
  bool FShowing = false;
};

// Puts the pointer on the target at once.
class TLxDemoScriptMouseToAction : public TLxDemoScriptAction
{
public:
  using TLxDemoScriptAction::TLxDemoScriptAction;
  void Start() override;
  void Step() override;

private:
  QPoint FTarget;
};

// Moves the pointer to the target, accelerating and decelerating symmetrically, at
// 20 / speed milliseconds per pixel. A curved move bulges sideways by up to a third of the
// shorter side of its bounding box.
class TLxDemoScriptMouseMoveAction : public TLxDemoScriptAction
{
public:
  TLxDemoScriptMouseMoveAction(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params,
                               double CurveFactor = 0.0);
  void Start() override;
  void Step() override;
  bool Done() override { return FStarted && FDone; }
  void Resume() override;

  // The pointer position at fraction T (0..1) of the running time of a move from S by (Dx, Dy).
  static QPoint PathPoint(const QPoint& S, double Dx, double Dy, double T, double CurveFactor);

  qint64 Duration() const { return FDuration; }
  const QPoint& EndPoint() const { return FEnd; }

private:
  double FCurveFactor;
  QPoint FStart, FEnd;
  double FDx = 0, FDy = 0;
  qint64 FDuration = 0;
  qint64 FElapsed = 0;
  qint64 FLastTick = 0;
  bool FDone = false;
};

class TLxDemoScriptMouseCurvedMoveAction : public TLxDemoScriptMouseMoveAction
{
public:
  TLxDemoScriptMouseCurvedMoveAction(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params)
    : TLxDemoScriptMouseMoveAction(Playback, Params, 3.0) {}
};

// Sets the mouse speed; once it is 0 it stays 0.
class TLxDemoScriptMouseSpeedAction : public TLxDemoScriptAction
{
public:
  using TLxDemoScriptAction::TLxDemoScriptAction;
  void Start() override;
};

class TLxDemoScriptMouseLeftDownAction : public TLxDemoScriptAction
{
public:
  using TLxDemoScriptAction::TLxDemoScriptAction;
  void Step() override;
};

class TLxDemoScriptMouseLeftUpAction : public TLxDemoScriptAction
{
public:
  using TLxDemoScriptAction::TLxDemoScriptAction;
  void Step() override;
};

class TLxDemoScriptMouseRightDownAction : public TLxDemoScriptAction
{
public:
  using TLxDemoScriptAction::TLxDemoScriptAction;
  void Step() override;
};

class TLxDemoScriptMouseRightUpAction : public TLxDemoScriptAction
{
public:
  using TLxDemoScriptAction::TLxDemoScriptAction;
  void Step() override;
};

// Runs sub-actions one after another, one slice per Step.
class TLxDemoScriptMacroAction : public TLxDemoScriptAction
{
public:
  using TLxDemoScriptAction::TLxDemoScriptAction;
  void Step() override;
  bool Done() override { return FStarted && FCurrent >= FActions.size(); }
  void Suspend() override;
  void Resume() override;
  void Abort() override;

  // Appends a sub-action (taking ownership); a handler may add them while the macro starts.
  void AddAction(std::unique_ptr<TLxDemoScriptAction> Action);
  int ActionCount() const { return static_cast<int>(FActions.size()); }
  TLxDemoScriptAction* Actions(int Index) const { return FActions[static_cast<size_t>(Index)].get(); }

protected:
  TLxDemoScriptAction* Current() const;

  std::vector<std::unique_ptr<TLxDemoScriptAction>> FActions;
  size_t FCurrent = 0;
};

// A command that is not built in: OnUserCommand runs it, and may add sub-actions.
class TLxDemoScriptUserAction : public TLxDemoScriptMacroAction
{
public:
  TLxDemoScriptUserAction(TLxDemoPlayback* Playback, const QString& Command,
                          const TLxDemoScriptParams& Params);
  void Start() override;
  const QString& Command() const { return FCommand; }

private:
  QString FCommand;
};

// ---------------------------------------------------------------------------------------------
// Balloon
// ---------------------------------------------------------------------------------------------

// A frameless message window with a triangular tail whose tip sits on a screen point. Never
// takes focus or input. Positions: 1 tail top left, 2 top right, 3 bottom left, 4 bottom right.
class TLxBalloon : public QWidget
{
  Q_OBJECT
public:
  struct TLayout
  {
    QSize WindowSize;
    QRect Body;       // rounded rectangle, 16 x 16 corners
    QPolygon Tail;    // base on the body's edge, tip included
    QPoint Tip;       // in window coordinates
    QRect TextRect;
  };

  explicit TLxBalloon(QWidget* Parent = nullptr);

  void ShowBalloon(int X, int Y, int Position, const QString& Text);
  void HideBalloon();

  // Position 1-4 as given; anything else chosen from the point's quadrant of the screen.
  static int ChoosePosition(int X, int Y, int Position, const QRect& Screen);
  // Shapes for a text of TextSize (already measured) and a position 1-4.
  static TLayout Layout(const QSize& TextSize, int Position);
  // The text measured as a hint, at most 350 pixels wide.
  QSize MeasureText(const QString& Text) const;

  int TailPosition() const { return FPosition; }
  const QString& Text() const { return FText; }
  const TLayout& CurrentLayout() const { return FLayout; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QString FText;
  int FPosition = 0;
  TLayout FLayout;
  QPainterPath FOutline;
};

// ---------------------------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------------------------

// Paces a playback: runs its Step on the main thread and sleeps 10 ms, until Step says no.
class TLxDemoPlaybackThread : public QThread
{
  Q_OBJECT
public:
  TLxDemoPlaybackThread(TLxDemoPlayback* Playback, quint64 Generation)
    : FPlayback(Playback), FGeneration(Generation) {}

protected:
  void run() override;

private:
  TLxDemoPlayback* FPlayback;
  quint64 FGeneration;
};

// Everything playback asks of the program, as one interface; SetClient wires the events to it.
class TLxDemoPlaybackClient
{
public:
  virtual ~TLxDemoPlaybackClient() = default;
  // A target that is not two numbers: set Point (screen) and Handled.
  virtual void GetPosition(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params,
                           bool& Handled, QPoint& Point) = 0;
  // A command that is not built in: run it (or add sub-actions to Action) and set Handled.
  virtual void UserCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                           TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params) = 0;
  virtual void BeforeStart(TLxDemoPlayback* Playback, bool& Cancel) {}
  virtual void StopQuery(TLxDemoPlayback* Playback, bool& Stop) {}
  virtual void Error(TLxDemoPlayback* Playback, const QString& Message, bool& Stop,
                     const QString& LineText) {}
  virtual void Finish(TLxDemoPlayback* Playback) {}
  virtual void Paused(TLxDemoPlayback* Playback) {}
  virtual void Resumed(TLxDemoPlayback* Playback) {}
};

class TLxDemoPlayback : public QObject
{
  Q_OBJECT
public:
  enum TState { Idle = 0, Running = 1, Paused = 2, Stopping = 3, Recording = 4 };

  using TNotifyEvent = std::function<void(TLxDemoPlayback*)>;
  using TErrorEvent =
      std::function<void(TLxDemoPlayback*, const QString& Message, bool& Stop, const QString& LineText)>;
  using TFlagEvent = std::function<void(TLxDemoPlayback*, bool& Flag)>;
  using TGetPositionEvent = std::function<void(TLxDemoPlayback*, const TLxDemoScriptParams& Params,
                                               bool& Handled, QPoint& Point)>;
  using TUserCommandEvent =
      std::function<void(TLxDemoPlayback*, const QString& Command, bool& Handled,
                         TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params)>;
  using TLineInsertedEvent = std::function<void(TLxDemoPlayback*, int Index, const QString& Text)>;

  explicit TLxDemoPlayback(QObject* Parent = nullptr);
  ~TLxDemoPlayback() override;

  TLxDemoScript& Script() { return FScript; }
  // Copies the script into the playback.
  void SetScript(const TLxDemoScript& Script) { FScript.Assign(Script); }

  // Starts at a line; refused while running, paused or recording, or when OnBeforeStart
  // cancels.
  bool Start(int FirstLine = 0);
  // Nested: every Pause needs its Resume.
  void Pause();
  void Resume();
  // Asks OnStopQuery (which starts with yes); stops while running or paused.
  void RequestStop();
  // Reports through OnError; stops unless the handler clears the flag.
  void ReportError(const QString& Message);
  // Aborts the action and lifts a left button the script holds down.
  void ReleaseButtons();

  bool StartRecording(int Line);
  void StopRecording();
  void InsertLine(const QString& Text);

  // The logical pointer: setting it moves the real pointer too.
  QPoint CursorPos() const { return FCursorPos; }
  void SetCursorPos(const QPoint& Pos);
  void MouseButton(TLxMouseButton Button, bool Down);

  bool IsRunning() const { return FState == Running || FState == Paused; }
  bool IsRecording() const { return FState == Recording; }

  // One step on the main thread; false when playback has ended. The pacing thread calls it;
  // tests may call it directly after SetThreaded(false).
  bool Step();

  // The action for a script line, or none for comments and empty lines.
  std::unique_ptr<TLxDemoScriptAction> CreateAction(const QString& Line);
  // The screen point of a target (none: the logical pointer); reports "Invalid arguments." and
  // returns false when nobody resolves it (Point is then the logical pointer).
  bool ResolveTarget(const TLxDemoScriptParams& Params, QPoint& Point);

  qint64 TickCount() const { return FClock->TickCount(); }
  // Not owned; none restores the defaults.
  void SetClock(TLxDemoClock* Clock);
  void SetInput(TLxDemoInput* Input);
  // Without the pacing thread, Start only prepares and the caller drives Step.
  void SetThreaded(bool Value) { FThreaded = Value; }
  // Wires every event to the client (not owned); none clears them.
  void SetClient(TLxDemoPlaybackClient* Client);

  TState State() const { return FState; }
  int Line() const { return FLine; }
  int InsertLineIndex() const { return FInsertLine; }
  int PauseCount() const { return FPauseCount; }
  TLxDemoScriptAction* Action() const { return FAction.get(); }
  quint16 MouseSpeed() const { return FMouseSpeed; }
  void SetMouseSpeed(quint16 Value) { FMouseSpeed = Value; }
  // Divides every pause, balloon time and pointer travel time; the events, their order and the
  // points they reach stay as written. Starts from HALVORA_DEMO_SPEED; values below 1 are
  // ignored.
  double Speed() const { return FSpeed; }
  void SetSpeed(double Value);
  // A written duration at the playback's speed.
  qint64 AtSpeed(qint64 Milliseconds) const;
  bool LeftDown() const { return FLeftDown; }
  void SetLeftDown(bool Value) { FLeftDown = Value; }
  // The text of the line being executed (the queued line for directives).
  const QString& LineText() const { return FLineText; }

  bool RecordMessages() const { return FRecordMessages; }
  void SetRecordMessages(bool Value) { FRecordMessages = Value; }
  bool RecordUserInterface() const { return FRecordUserInterface; }
  void SetRecordUserInterface(bool Value) { FRecordUserInterface = Value; }

  // Tooltips of the program are held back while a balloon shows.
  void SetHintsEnabled(bool Value);
  // Windows virtual-key code of a key event (0 when it has none) and whether it stops.
  static int VirtualKey(int QtKey, Qt::KeyboardModifiers Modifiers);
  static bool IsStopKey(int VirtualKey);

  TNotifyEvent OnResume, OnPause, OnFinish;
  TErrorEvent OnError;
  TFlagEvent OnBeforeStart;  // flag: cancel
  TFlagEvent OnStopQuery;    // flag: stop
  TGetPositionEvent OnGetPosition;
  TUserCommandEvent OnUserCommand;
  TNotifyEvent OnRecordStop, OnRecordStart;
  TLineInsertedEvent OnLineInserted;

Q_SIGNALS:
  void StateChanged(int State);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  friend class TLxDemoPlaybackThread;
  bool StepFrom(quint64 Generation);
  void SetState(TState State);
  void InstallHandlers();
  void RestoreHandlers();
  void EndPlayback();
  void WaitForThreads();
  bool WindowsShown();

  TLxDemoScript FScript;
  int FLine = 0;
  int FInsertLine = 0;
  TState FState = Idle;
  int FPauseCount = 0;
  std::unique_ptr<TLxDemoScriptAction> FAction;
  quint16 FMouseSpeed = 5;
  double FSpeed = 1.0;
  // Sped up, an action waits until the windows shown so far are on the screen; one that never
  // gets there is left out after a while.
  qint64 FShowWaitSince = -1;
  std::vector<QPointer<QWindow>> FNeverShown;
  QPoint FCursorPos;
  bool FRecordMessages = true;
  bool FRecordUserInterface = true;
  bool FLeftDown = false;

  QString FLineText;
  bool FHandlersInstalled = false;
  bool FAppPaused = false;
  bool FHintsEnabled = true;
  bool FThreaded = true;
  bool FDestroying = false;
  quint64 FGeneration = 0;
  std::vector<QPointer<TLxDemoPlaybackThread>> FThreads;
  TLxDemoClock* FClock;
  TLxDemoInput* FInput;
};
