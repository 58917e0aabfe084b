/*
 * Implements the application object and the form and frame bases. Components sit in a
 * creation-order list, with a pending list for objects still being constructed. Settings are read
 * into every client before the event loop and written after it through a save-then-rename. Idle
 * handlers run when the dispatcher is about to block, posted calls reach the main form one per
 * custom event, and termination signals reach the loop through a self-pipe. Forms and frames hook
 * Localize and UpdateControls in on Register and remove them, with their posted calls, on
 * destruction.
 */
#include "foundation/LxForms.h"

#include "foundation/LxLocalizer.h"
#include "platform/MessageBox.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

// Set by the first TLxApplication constructed and cleared only by that object's destructor; later
// instances leave it alone.
TLxApplication* Application = nullptr;

namespace {

// Self-pipe: the signal handler only writes a byte; the event loop reads it.
int SignalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
  const char Byte = 1;
  // write is async-signal-safe. The pipe is non-blocking, so when it is full the byte is lost
  // instead of the handler hanging, and unread bytes still wake the notifier. The result is not
  // used.
  [[maybe_unused]] ssize_t N = ::write(SignalPipe[1], &Byte, 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TLxApplication
// ---------------------------------------------------------------------------------------------

TLxApplication::TLxApplication(int& argc, char** argv)
{
  // A QApplication is created only when none exists; otherwise FOwnedApplication stays null and
  // the destructor deletes nothing.
  if (!QCoreApplication::instance())
    FOwnedApplication = new QApplication(argc, argv);
  Setup();
}

TLxApplication::TLxApplication()
{
  Setup();
}

void TLxApplication::Setup()
{
  if (!Application)
    Application = this;
  // The queue has become empty when the dispatcher is about to wait for more events.
  if (QAbstractEventDispatcher* Dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
    connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      // DoIdle's signature needs Done, but its value is not used here.
      bool Done = true;
      DoIdle(this, Done);
    });
}

TLxApplication::~TLxApplication()
{
  // Components are destroyed while the toolkit application still exists; it is deleted last.
  DestroyComponents();
  if (FSignalNotifier) {
    delete FSignalNotifier;
    FSignalNotifier = nullptr;
  }
  if (Application == this)
    Application = nullptr;
  delete FOwnedApplication;
}

void TLxApplication::Initialize()
{
  // Closing the main form ends the program, whatever other windows are open.
  QApplication::setQuitOnLastWindowClosed(false);
}

QString TLxApplication::Title() const
{
  return QCoreApplication::applicationName();
}

void TLxApplication::SetTitle(const QString& Value)
{
  QCoreApplication::setApplicationName(Value);
  if (FOnTitleChange)
    FOnTitleChange(this);
}

void TLxApplication::InsertComponent(QObject* Component)
{
  // Null and already-listed components are ignored, so each component is connected once.
  if (!Component || std::find(FComponents.begin(), FComponents.end(), Component) != FComponents.end())
    return;
  FComponents.push_back(Component);
  // An object deleted elsewhere leaves the list through ComponentDestroyed.
  connect(Component, &QObject::destroyed, this, &TLxApplication::ComponentDestroyed);
}

QObject* TLxApplication::Components(int Index) const
{
  if (Index < 0 || Index >= ComponentCount())
    return nullptr;
  QObject* Component = FComponents[static_cast<size_t>(Index)];
  // A slot still marked by Construct holds raw memory, not an object, so it reads as null.
  if (std::find(FPending.begin(), FPending.end(), Component) != FPending.end())
    return nullptr;
  return Component;
}

void TLxApplication::ComponentDestroyed(QObject* Component)
{
  auto It = std::find(FComponents.begin(), FComponents.end(), Component);
  if (It != FComponents.end())
    FComponents.erase(It);
}

void TLxApplication::DestroyComponents()
{
  while (!FComponents.empty()) {
    QObject* Component = FComponents.back();
    FComponents.pop_back();
    if (Component && std::find(FPending.begin(), FPending.end(), Component) == FPending.end()) {
      // Disconnecting first keeps ComponentDestroyed from searching for an object already popped.
      // Pending markers are raw memory and are not deleted.
      disconnect(Component, &QObject::destroyed, this, &TLxApplication::ComponentDestroyed);
      delete Component;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Settings cycle
// ---------------------------------------------------------------------------------------------

namespace {

// QPointer entries become null when a component is destroyed during a walk; pending slots give
// null from Components from the start.
std::vector<QPointer<QObject>> Snapshot(const TLxApplication& App)
{
  std::vector<QPointer<QObject>> List;
  for (int I = 0; I < App.ComponentCount(); ++I)
    List.emplace_back(App.Components(I));
  return List;
}

ILxApplicationClient* ClientOf(QObject* Component)
{
  // dynamic_cast keeps only components that implement ILxApplicationClient; the others give null
  // and are skipped.
  return Component ? dynamic_cast<ILxApplicationClient*>(Component) : nullptr;
}

} // namespace

void TLxApplication::Run()
{
  LoadSettings();
  if (!FMainForm)
    return;
  // A termination signal during start-up ends the program before its loop runs.
  if (!FTerminateRequested) {
    if (FMainForm->isHidden())
      FMainForm->show();
    FRunning = true;
    QCoreApplication::exec();
    FRunning = false;
  }
  // Settings are saved even when a signal stopped start-up before the loop.
  SaveSettings();
}

void TLxApplication::MainFormClosed()
{
  QCoreApplication::quit();
}

void TLxApplication::LoadSettings()
{
  std::unique_ptr<TLxSDFReader> Reader;
  const QString Path = SettingsFileName();
  // A missing or unreadable file gives no reader: each client's LoadSettings is skipped, but
  // Register still runs.
  if (!Path.isEmpty() && QFileInfo(Path).isFile()) {
    auto* File = new QFile(Path);
    if (File->open(QIODevice::ReadOnly))
      Reader = std::make_unique<TLxSDFReader>(File, true);
    else
      delete File;
  }

  // Components created while others register are not visited: the count is taken once.
  for (const QPointer<QObject>& Component : Snapshot(*this)) {
    ILxApplicationClient* Client = ClientOf(Component.data());
    if (!Client)
      continue;
    if (Reader)
      Client->LoadSettings(*Reader);
    // LoadSettings may have destroyed the component; the QPointer is then null and Register is
    // skipped.
    if (Component)
      Client->Register();
  }
  // The reader is released before the SettingsLoaded pass, which starts only after every client
  // has registered.
  Reader.reset();

  for (const QPointer<QObject>& Component : Snapshot(*this))
    if (ILxApplicationClient* Client = ClientOf(Component.data()))
      Client->SettingsLoaded();
}

void TLxApplication::SaveSettings()
{
  // Settings are collected in memory first, so the file is written only once, after every client
  // has contributed.
  auto* Buffer = new QBuffer;
  Buffer->open(QIODevice::WriteOnly);
  TLxSDFWriter Writer(Buffer, true);
  for (const QPointer<QObject>& Component : Snapshot(*this))
    if (ILxApplicationClient* Client = ClientOf(Component.data()))
      Client->SaveSettings(Writer);

  const QByteArray& Data = Buffer->data();
  if (Data.isEmpty())
    return;
  const QString Path = SettingsFileName();
  if (Path.isEmpty())
    return;
  // Creates a missing settings folder, such as <config>/<name>/; if that fails, nothing is saved.
  if (!QDir().mkpath(QFileInfo(Path).absolutePath()))
    return;
  // Written beside the old file and renamed over it, so a failed write keeps the old settings.
  QSaveFile File(Path);
  if (!File.open(QIODevice::WriteOnly))
    return;
  // A short write discards the temporary file, so the old settings stay.
  if (File.write(Data) != Data.size()) {
    File.cancelWriting();
    return;
  }
  File.commit();
}

QString TLxApplication::SettingsFileName() const
{
  const QString Program =
    FProgramFileName.isEmpty() ? QCoreApplication::applicationFilePath() : FProgramFileName;
  // The per-user configuration folder ($XDG_CONFIG_HOME, else ~/.config) stands for the
  // roaming application-data folder.
  return SettingsFileNameFor(Program, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString TLxApplication::SettingsFileNameFor(const QString& ProgramFile, const QString& AppDataFolder)
{
  // "/x/app.bin" gives Slash 2 and Dot 6, so Name = mid(3, 3) = "app"; with "/cfg" the result is
  // "/cfg/app/app.cfg", and with an empty folder it is "/x/app.cfg".
  const int Slash = ProgramFile.lastIndexOf(QLatin1Char('/'));
  int Dot = ProgramFile.lastIndexOf(QLatin1Char('.'));
  // A dot at or before the last slash belongs to a folder name, as in "/a.b/app", so the file has
  // no extension.
  if (Dot <= Slash)
    Dot = -1;
  if (AppDataFolder.isEmpty())
    return (Dot < 0 ? ProgramFile : ProgramFile.left(Dot)) + QStringLiteral(".cfg");

  const QString Name = ProgramFile.mid(Slash + 1, Dot < 0 ? -1 : Dot - Slash - 1);
  QString Folder = AppDataFolder;
  if (!Folder.endsWith(QLatin1Char('/')))
    Folder += QLatin1Char('/');
  return Folder + Name + QLatin1Char('/') + Name + QStringLiteral(".cfg");
}

// ---------------------------------------------------------------------------------------------
// Idle handlers and posted calls
// ---------------------------------------------------------------------------------------------

void TLxApplication::AddIdleHandler(const TLxMethod& Method)
{
  FIdleHandlers.Add(Method);
}

int TLxApplication::RemoveIdleHandler(const TLxMethod& Method)
{
  return FIdleHandlers.Remove(Method);
}

void TLxApplication::DoIdle(QObject* Sender, bool& Done)
{
  if (FInIdle)
    return;
  FInIdle = true;
  // A handler may remove handlers (destroy their objects); each is checked again before it runs.
  std::vector<TLxMethod> Handlers;
  Handlers.reserve(static_cast<size_t>(FIdleHandlers.Count()));
  for (int I = 0; I < FIdleHandlers.Count(); ++I)
    Handlers.push_back(FIdleHandlers.Get(I));
  for (const TLxMethod& Handler : Handlers)
    if (FIdleHandlers.IndexOf(Handler) >= 0)
      Handler();
  FInIdle = false;
  Done = true;
}

void TLxApplication::PostCall(const TLxMethod& Method)
{
  if (!FMainForm || !Method)
    return;
  // An event is posted only when Add reports position 0, the queue having been empty; otherwise an
  // event is already pending and ProcessPostedCall reposts after each call.
  if (FPostedCalls.Add(Method) == 0)
    QCoreApplication::postEvent(FMainForm, new QEvent(LxPostedCallEvent));
}

void TLxApplication::ProcessPostedCall()
{
  if (FPostedCalls.Count() == 0)
    return;
  const TLxMethod Call = FPostedCalls.Get(0);
  Call();
  // The call may have cancelled itself (its object went away); only the entry that ran goes.
  if (FPostedCalls.Count() > 0 && FPostedCalls.Get(0) == Call)
    FPostedCalls.Delete(0);
  // One call runs per event, so other events run in between; another event is posted while calls
  // remain.
  if (FPostedCalls.Count() > 0 && FMainForm)
    QCoreApplication::postEvent(FMainForm, new QEvent(LxPostedCallEvent));
}

void TLxApplication::CancelPostedCalls(const void* Target)
{
  // Walking backwards means a deletion does not shift the entries still to be checked.
  for (int I = FPostedCalls.Count() - 1; I >= 0; --I)
    if (FPostedCalls.Get(I).Target == Target)
      FPostedCalls.Delete(I);
}

// ---------------------------------------------------------------------------------------------
// Message boxes and signals
// ---------------------------------------------------------------------------------------------

int TLxApplication::MessageBox(const QString& Text, const QString& Caption, unsigned Flags)
{
  QWidget* Parent = QApplication::activeWindow();
  if (!Parent)
    Parent = FMainForm;
  // A hidden parent is dropped, so the box is not tied to an invisible window.
  if (Parent && !Parent->isVisible())
    Parent = nullptr;
  return LxMessageBox(Parent, Text, Caption, Flags);
}

int TLxApplication::MessageBox(const QString& Text, unsigned Flags)
{
  return MessageBox(Text, Title(), Flags);
}

void TLxApplication::CloseOnTerminationSignals()
{
  if (FSignalNotifier)
    return;
  // The pipe is created once per process and kept. O_NONBLOCK makes both the handler's write and
  // the drain loop's read return instead of blocking.
  if (SignalPipe[0] < 0 && ::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  FSignalNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read);
  connect(FSignalNotifier, &QSocketNotifier::activated, this, &TLxApplication::TerminationSignal);

  struct sigaction Action = {};
  Action.sa_handler = OnTerminationSignal;
  sigemptyset(&Action.sa_mask);
  // SA_RESTART restarts system calls the signal interrupts instead of failing them with EINTR.
  Action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &Action, nullptr);
  sigaction(SIGINT, &Action, nullptr);
}

void TLxApplication::TerminationSignal()
{
  char Bytes[16];
  // Drains the pipe, so several signals that arrive before the notifier fires count as one.
  while (::read(SignalPipe[0], Bytes, sizeof Bytes) > 0) {
  }
  ++FSignalsSeen;
  // Outside the event loop a signal only sets the request that Run checks before starting the
  // loop.
  if (!FRunning) {
    FTerminateRequested = true;
    return;
  }
  if (FMainForm && FSignalsSeen == 1) {
    // As the user would: the close query may still keep the window open.
    FMainForm->close();
    return;
  }
  QCoreApplication::quit();
}

// ---------------------------------------------------------------------------------------------
// Forms and frames
// ---------------------------------------------------------------------------------------------

void TLxFormClient::Register()
{
  if (FRegistered)
    return;
  FRegistered = true;
  // The method object pairs this with Localize, so Unregister can build an equal one to remove it.
  RegisterLocalization(TLxMethod::Of<&TLxFormClient::Localize>(this));
  if (Application)
    Application->AddIdleHandler(TLxMethod::Of<&TLxFormClient::UpdateControls>(this));
}

void TLxFormClient::Unregister()
{
  if (!FRegistered)
    return;
  FRegistered = false;
  UnregisterLocalization(TLxMethod::Of<&TLxFormClient::Localize>(this));
  if (Application)
    Application->RemoveIdleHandler(TLxMethod::Of<&TLxFormClient::UpdateControls>(this));
}

TLxFormClient::~TLxFormClient()
{
  // ~TLxFormOf has already unregistered; this second call returns at once because FRegistered is
  // false.
  Unregister();
  if (Application)
    Application->CancelPostedCalls(this);
}

TLxForm::TLxForm(QWidget* Parent, Qt::WindowFlags Flags)
  : TLxFormOf<QDialog>(Parent, Flags)
{
}

TLxFrame::TLxFrame(QWidget* Parent)
  : QFrame(Parent)
{
  resize(320, 240);
  // With TabFocus, the frame takes keyboard focus by tabbing but not by clicking.
  setFocusPolicy(Qt::TabFocus);
}

TLxFrame::~TLxFrame()
{
  // The frame keeps its own FRegistered and has no Unregister, so the destructor removes both
  // hooks itself.
  if (FRegistered) {
    UnregisterLocalization(TLxMethod::Of<&TLxFrame::Localize>(this));
    if (Application)
      Application->RemoveIdleHandler(TLxMethod::Of<&TLxFrame::UpdateControls>(this));
  }
  if (Application)
    Application->CancelPostedCalls(this);
}

void TLxFrame::Register()
{
  // The flag becomes true on every call, even when already registered, without changing the
  // controls themselves.
  FControlsEnabled = true;
  if (FRegistered)
    return;
  FRegistered = true;
  RegisterLocalization(TLxMethod::Of<&TLxFrame::Localize>(this));
  if (Application)
    Application->AddIdleHandler(TLxMethod::Of<&TLxFrame::UpdateControls>(this));
}

void TLxFrame::SetControlsEnabled(bool Enabled)
{
  if (Enabled == FControlsEnabled)
    return;
  // Every level: group boxes and the controls inside them.
  const QList<QWidget*> Controls = findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively);
  for (QWidget* Control : Controls)
    Control->setEnabled(Enabled);
  // The flag changes only after every child has received the new state.
  FControlsEnabled = Enabled;
}
