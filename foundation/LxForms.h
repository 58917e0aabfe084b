// LxForms: the application object, and the form and frame bases every window of the program
// derives from.
//
// TLxApplication owns the program's modules and forms (in creation order, destroyed newest
// first), runs the idle handlers whenever the event queue has become empty, queues posted calls
// that run one per event after the current event is done, shows message boxes captioned with
// the program title and runs the settings cycle around the event loop.
#pragma once

#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/LxMethodList.h"
#include "foundation/LxSDF.h"

class QApplication;
class QSocketNotifier;

// ---------------------------------------------------------------------------------------------
// Application-client interface
// ---------------------------------------------------------------------------------------------

// A component that takes part in the settings cycle. The application object calls, for each
// component it owns and in creation order: LoadSettings (only when a settings file was read)
// and Register; then, once all have done so, SettingsLoaded; after the event loop SaveSettings.
class ILxApplicationClient
{
public:
  virtual ~ILxApplicationClient() = default;
  virtual void Register() = 0;
  virtual void LoadSettings(TLxSDFReader& Reader) = 0;
  virtual void SaveSettings(TLxSDFWriter& Writer) = 0;
  virtual void SettingsLoaded() = 0;
};

inline const QUuid IID_ILxApplicationClient{"{8E85B1DA-44F0-4B60-B45D-21D0EBC05E33}"};

// The event that carries posted calls to the main window.
inline constexpr QEvent::Type LxPostedCallEvent = static_cast<QEvent::Type>(QEvent::User + 124);

// ---------------------------------------------------------------------------------------------
// Application object
// ---------------------------------------------------------------------------------------------

class TLxApplication : public QObject
{
  Q_OBJECT

public:
  // Uses the toolkit application that exists, or creates one over argc/argv (kept alive and
  // freed by this object). Installs DoIdle on the event dispatcher.
  TLxApplication(int& argc, char** argv);
  // Uses the toolkit application that must already exist (tests).
  TLxApplication();
  // Destroys the remaining components newest first, then the toolkit application if owned.
  ~TLxApplication() override;

  void Initialize();

  QString Title() const;
  void SetTitle(const QString& Value);
  std::function<void(TLxApplication* Sender)> FOnTitleChange;

  // Creates a form or data module owned by the application. Reference is set before the
  // construction begins, so code run by the construction already sees the object; if the
  // construction throws, Reference becomes null and the exception propagates. The first form
  // (widget) created this way becomes the main form.
  template <class T, class... TArgs>
  void CreateForm(T*& Reference, TArgs&&... Args)
  {
    Construct(Reference, std::forward<TArgs>(Args)...);
    if constexpr (std::is_base_of_v<QWidget, T>)
      if (!FMainForm && Reference)
        FMainForm = static_cast<QWidget*>(Reference);
  }
  template <class T, class... TArgs>
  void CreateModule(T*& Reference, TArgs&&... Args)
  {
    Construct(Reference, std::forward<TArgs>(Args)...);
  }
  template <class T, class... TArgs>
  T* CreateComponent(TArgs&&... Args)
  {
    T* Reference = nullptr;
    Construct(Reference, std::forward<TArgs>(Args)...);
    return Reference;
  }
  // Takes ownership of a component built elsewhere (appended to the components).
  void InsertComponent(QObject* Component);

  // Owned components in creation order (a slot is null only while its object is constructed).
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  QObject* Components(int Index) const;
  QWidget* MainForm() const { return FMainForm; }

  // LoadSettings, show the main form, run the event loop until the main form has closed,
  // SaveSettings. Without a main form there is no loop.
  void Run();
  void LoadSettings();
  void SaveSettings();
  QString SettingsFileName() const;
  // The rule behind SettingsFileName: "<AppData>/<name>/<name>.cfg" for a program file
  // "<folder>/<name>[.ext]", or the program path with ".cfg" when AppData is empty.
  static QString SettingsFileNameFor(const QString& ProgramFile, const QString& AppDataFolder);
  // Overrides the program file that names the settings file (tests; empty = the real one).
  void SetProgramFileName(const QString& FileName) { FProgramFileName = FileName; }

  void AddIdleHandler(const TLxMethod& Method);
  // Returns the removed entry's index, -1 when the method was never added.
  int RemoveIdleHandler(const TLxMethod& Method);
  const TLxMethodList& IdleHandlers() const { return FIdleHandlers; }

  // Queues Method to run after the current event; dropped while there is no main form.
  void PostCall(const TLxMethod& Method);
  void ProcessPostedCall();
  // Drops every queued call whose target is Target (an object going away).
  void CancelPostedCalls(const void* Target);
  int PostedCallCount() const { return FPostedCalls.Count(); }

  // Message boxes with the platform's flag and result numbers (platform/MessageBox).
  int MessageBox(const QString& Text, const QString& Caption, unsigned Flags);
  int MessageBox(const QString& Text, unsigned Flags);

  // Runs every idle handler once, in order. Called when the event queue has become empty;
  // a call from inside a handler (a nested event loop) does nothing.
  void DoIdle(QObject* Sender, bool& Done);

  // Destroys the owned components, newest first.
  void DestroyComponents();

  // The process's exit code (the plug-in mode sets -1).
  int ExitCode = 0;

  // SIGTERM and SIGINT close the main form as the user would (a second signal ends the event
  // loop at once); the settings are saved as after any close.
  void CloseOnTerminationSignals();

  // Called by forms when the main form has accepted a close.
  void MainFormClosed();

private:
  template <class T, class... TArgs>
  void Construct(T*& Reference, TArgs&&... Args);
  void Setup();
  void ComponentDestroyed(QObject* Component);
  void TerminationSignal();

  TLxMethodList FIdleHandlers;
  TLxMethodList FPostedCalls;

  QApplication* FOwnedApplication = nullptr;
  std::vector<QObject*> FComponents;
  std::vector<QObject*> FPending;  // slots of objects under construction
  QPointer<QWidget> FMainForm;
  QString FProgramFileName;
  bool FInIdle = false;
  bool FRunning = false;
  bool FTerminateRequested = false;
  int FSignalsSeen = 0;
  QSocketNotifier* FSignalNotifier = nullptr;
};

// The process-wide application object.
extern TLxApplication* Application;

template <class T, class... TArgs>
void TLxApplication::Construct(T*& Reference, TArgs&&... Args)
{
  static_assert(std::is_base_of_v<QObject, T>, "components are QObjects");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  // The reference and the component slot exist before the construction runs, so objects the
  // construction creates come after it and see it through the reference.
  void* Memory = ::operator new(sizeof(T));
  Reference = static_cast<T*>(Memory);
  // The slot is marked by the memory's address until the object exists (Components gives
  // null for it meanwhile); others may come and go in the list during the construction.
  QObject* const Marker = static_cast<QObject*>(Memory);
  FComponents.push_back(Marker);
  FPending.push_back(Marker);
  auto Settle = [this, Marker](QObject* Final) {
    FPending.erase(std::find(FPending.begin(), FPending.end(), Marker));
    auto Slot = std::find(FComponents.begin(), FComponents.end(), Marker);
    if (Final)
      *Slot = Final;
    else
      FComponents.erase(Slot);
  };
  T* Object = nullptr;
  try {
    Object = new (Memory) T(std::forward<TArgs>(Args)...);
  } catch (...) {
    Reference = nullptr;
    Settle(nullptr);
    ::operator delete(Memory);
    throw;
  }
  Reference = Object;
  QObject* Component = static_cast<QObject*>(Object);
  Settle(Component);
  connect(Component, &QObject::destroyed, this, &TLxApplication::ComponentDestroyed);
}

// ---------------------------------------------------------------------------------------------
// Forms
// ---------------------------------------------------------------------------------------------

// The hooks every form shares, independent of the kind of window. Register connects Localize
// to the localizer (which calls it at once) and UpdateControls to the idle handlers; both are
// removed again when the form is destroyed. A form that is not owned by the application object
// calls Register itself as the last step of its construction.
class TLxFormClient : public ILxApplicationClient
{
public:
  virtual void Localize() {}
  virtual void UpdateControls() {}
  void LoadSettings(TLxSDFReader& Reader) override {}
  void SaveSettings(TLxSDFWriter& Writer) override {}
  void SettingsLoaded() override {}
  void Register() override;

  bool Registered() const { return FRegistered; }

protected:
  ~TLxFormClient() override;
  void Unregister();

private:
  bool FRegistered = false;
};

// A form over one of the toolkit's window classes (QDialog, QMainWindow, QWidget). Handles the
// posted-call event and the close query; tells the application when the main form closed.
template <class TBase>
class TLxFormOf : public TBase, public TLxFormClient
{
public:
  explicit TLxFormOf(QWidget* Parent = nullptr, Qt::WindowFlags Flags = Qt::WindowFlags())
    : TBase(Parent, Flags)
  {
  }
  ~TLxFormOf() override
  {
    Unregister();
    if (Application)
      Application->CancelPostedCalls(static_cast<QObject*>(this));
  }

  // Asked before the form closes; set CanClose to false to keep it open.
  std::function<void(QObject* Sender, bool& CanClose)> OnCloseQuery;

protected:
  bool event(QEvent* Event) override
  {
    if (Event->type() == LxPostedCallEvent) {
      if (Application)
        Application->ProcessPostedCall();
      return true;
    }
    const bool Result = TBase::event(Event);
    if (Event->type() == QEvent::Close && Event->isAccepted() && Application &&
        Application->MainForm() == static_cast<QWidget*>(this))
      Application->MainFormClosed();
    return Result;
  }

  void closeEvent(QCloseEvent* Event) override
  {
    bool CanClose = true;
    if (OnCloseQuery)
      OnCloseQuery(this, CanClose);
    if (CanClose)
      TBase::closeEvent(Event);
    else
      Event->ignore();
  }
};

// The base of the program's dialogs and secondary windows.
class TLxForm : public TLxFormOf<QDialog>
{
  Q_OBJECT

public:
  explicit TLxForm(QWidget* Parent = nullptr, Qt::WindowFlags Flags = Qt::WindowFlags());
};

// ---------------------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------------------

// A panel of controls (a tool's settings, for instance) that takes part in localisation, idle
// updates and settings like a form.
class TLxFrame : public QFrame, public ILxApplicationClient
{
  Q_OBJECT

public:
  explicit TLxFrame(QWidget* Parent = nullptr);
  ~TLxFrame() override;

  virtual void Localize() {}
  virtual void UpdateControls() {}
  void LoadSettings(TLxSDFReader& Reader) override {}
  void SaveSettings(TLxSDFWriter& Writer) override {}
  void SettingsLoaded() override {}
  // Sets FControlsEnabled, registers Localize (called at once) and UpdateControls.
  void Register() override;

  // Gives every control on the frame, at every nesting level, that enabled state; nothing
  // happens when the state is already the frame's.
  void SetControlsEnabled(bool Enabled);
  bool ControlsEnabled() const { return FControlsEnabled; }

protected:
  bool FControlsEnabled = false;

private:
  bool FRegistered = false;
};
