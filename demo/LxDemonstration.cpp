/*
 * Implements the demonstration module: a registry of named controls and typed commands that
 * scripts reach by name, plus the handlers the playback engine calls while a script runs. The
 * constructor wires each playback event to a member: OnGetPosition to ResolvePosition,
 * OnUserCommand to ExecuteCommand, and start, stop, finish and error to the methods that save and
 * then give back the window title and the user's settings. Names are matched in upper case against
 * registered entries first. Only when none answers are the application's ILxDemoHandler components
 * asked, in order, until one sets Handled. ShowDemonstrations starts the chosen script, and when
 * that run ends ReturnToDialog posts the dialog again.
 */
#include "demo/LxDemonstration.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

#include "foundation/LxDataFolder.h"
#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "demo/LxDemo.h"
#include "demo/LxDemonstrationForm.h"
#include "platform/MessageBox.h"

// Set by the module's constructor and cleared by its destructor, so LxDemonstrationPlaying can ask
// without holding a module.
TLxDemonstrationModule* DemonstrationModule = nullptr;

namespace {

// The localized caption, falling back to the English text; used as the title of every message box
// and as the Help menu item's text.
QString DemonstrationsText()
{
  return GetLocalString(TextDemonstrations, QStringLiteral("Demonstrations"));
}

// Registry names and command words are compared after this normalisation, so "  rotate " and
// "ROTATE" name the same entry.
QString UpperName(const QString& Name)
{
  return Name.trimmed().toUpper();
}

// The action's rectangle in the menu or bar that shows it, mapped to the screen.
bool CentreIn(QWidget* Widget, const QRect& Local, QPoint& Point)
{
  // An action that a widget does not show gets an invalid rectangle from actionGeometry, which
  // ends the search in that widget here.
  if (!Widget || !Local.isValid())
    return false;
  // Example: a local rectangle at (10,20) sized 100×30 has its centre at (60,35) before mapping.
  const QPoint Centre(Local.x() + Local.width() / 2, Local.y() + Local.height() / 2);
  Point = Widget->mapToGlobal(Centre);
  return true;
}

bool WidgetCentre(QWidget* Widget, QPoint& Point)
{
  if (!Widget)
    return false;
  Point = Widget->mapToGlobal(QPoint(Widget->width() / 2, Widget->height() / 2));
  return true;
}

// Tries the places where an action can appear, from the most visible to the least, and returns the
// first centre found. It returns false when no owner shows the action at all.
bool ActionPoint(QAction* Action, QPoint& Point)
{
  const QList<QObject*> Owners = Action->associatedObjects();
  // A menu item: in the open pop-up menu first, then in any menu showing it.
  if (auto* Popup = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
    if (Owners.contains(Popup) && CentreIn(Popup, Popup->actionGeometry(Action), Point))
      return true;
  // Any other visible menu that holds the action, for when the open pop-up is not one of its
  // owners.
  for (QObject* Owner : Owners)
    if (auto* Menu = qobject_cast<QMenu*>(Owner); Menu && Menu->isVisible())
      if (CentreIn(Menu, Menu->actionGeometry(Action), Point))
        return true;
  // A toolbar item: the centre of the button that shows it.
  for (QObject* Owner : Owners)
    if (auto* Toolbar = qobject_cast<QToolBar*>(Owner))
      if (QWidget* Button = Toolbar->widgetForAction(Action); Button && Button->isVisible())
        return WidgetCentre(Button, Point);
  // A standalone tool button counts only when this action is its default action, not merely one it
  // carries.
  for (QObject* Owner : Owners)
    if (auto* Button = qobject_cast<QToolButton*>(Owner);
        Button && Button->defaultAction() == Action && Button->isVisible())
      return WidgetCentre(Button, Point);
  // An item of the menu bar, or of a menu that is closed (measured in the menu itself).
  for (QObject* Owner : Owners)
    if (auto* Bar = qobject_cast<QMenuBar*>(Owner))
      if (CentreIn(Bar, Bar->actionGeometry(Action), Point))
        return true;
  // A menu that is closed still reports its action geometry, so a script can point at an item
  // before its menu opens.
  for (QObject* Owner : Owners)
    if (auto* Menu = qobject_cast<QMenu*>(Owner))
      if (CentreIn(Menu, Menu->actionGeometry(Action), Point))
        return true;
  // The last resort takes a toolbar button even when it is hidden.
  for (QObject* Owner : Owners)
    if (auto* Toolbar = qobject_cast<QToolBar*>(Owner))
      if (QWidget* Button = Toolbar->widgetForAction(Action))
        return WidgetCentre(Button, Point);
  return false;
}

// Function returns true to end the walk; a handler that sets Handled is therefore the last one
// asked. Without an Application nothing is asked.
template <class F>
void ForEachHandler(F Function)
{
  if (!Application)
    return;
  // The count is taken afresh each time: a handler may create or destroy components.
  for (int I = 0; I < Application->ComponentCount(); ++I) {
    QObject* Component = Application->Components(I);
    if (auto* Handler = dynamic_cast<ILxDemoHandler*>(Component))
      if (Function(Handler))
        return;
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TLxDemonstrationModule
// ---------------------------------------------------------------------------------------------

TLxDemonstrationModule::TLxDemonstrationModule(QObject* Owner)
  : TLxModuleWithControls(Owner)
{
  setObjectName(QStringLiteral("DemonstrationModule"));
  // Overwrites any module registered before; the destructor clears the global only while it still
  // points here.
  DemonstrationModule = this;
  FDemoFolder = LxDataFolder() + QStringLiteral("/Demo/");

  // Created as a child of this module. The lambdas capture this, which is why the destructor
  // detaches the playback's client before deleting it.
  FPlayback = new TLxDemoPlayback(this);
  FPlayback->OnUserCommand = [this](TLxDemoPlayback* P, const QString& Command, bool& Handled,
                                    TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params) {
    ExecuteCommand(P, Command, Handled, Action, Params);
  };
  FPlayback->OnGetPosition = [this](TLxDemoPlayback* P, const TLxDemoScriptParams& Params,
                                    bool& Handled, QPoint& Point) {
    ResolvePosition(P, Params, Handled, Point);
  };
  FPlayback->OnBeforeStart = [this](TLxDemoPlayback* P, bool& Cancel) { PrepareStart(P, Cancel); };
  FPlayback->OnStopQuery = [this](TLxDemoPlayback* P, bool& Stop) { ConfirmStop(P, Stop); };
  FPlayback->OnFinish = [this](TLxDemoPlayback* P) { DemoFinished(P); };
  FPlayback->OnError = [this](TLxDemoPlayback* P, const QString& Message, bool& Stop,
                              const QString& LineText) { ShowDemoError(P, Message, Stop, LineText); };

  // The menu item exists only with a shell that has a Help menu; Localize and UpdateControls check
  // it for null.
  if (ILxShell* Shell = LxShell(); Shell && Shell->GetHelpMenu())
    DemoMenuItem = Shell->AddMenuItem(DemonstrationsText(), QKeySequence(), nullptr, Shell->GetHelpMenu(), -1,
                                      [this](QObject* Sender) { DemoMenuItemClick(Sender); }, this);
  if (DemoMenuItem)
    DemoMenuItem->setObjectName(QStringLiteral("DemoMenuItem"));
}

TLxDemonstrationModule::~TLxDemonstrationModule()
{
  // The playback's events point here; they go before the playback does.
  FPlayback->SetClient(nullptr);
  delete FPlayback;
  FPlayback = nullptr;
  // A later module may have taken over the global; that module's pointer is left alone.
  if (DemonstrationModule == this)
    DemonstrationModule = nullptr;
}

// ---- registry ----

void TLxDemonstrationModule::RegisterComponent(const QString& Name, QObject* Control)
{
  // A null control is dropped rather than stored, so every non-lookup entry starts with a live
  // pointer. The QPointer then goes null if the control is destroyed.
  if (!Control)
    return;
  FComponents.push_back({UpperName(Name), Control, {}});
}

void TLxDemonstrationModule::RegisterComponent(const QString& Name, std::function<QObject*()> Lookup)
{
  // An empty lookup is dropped, so Current never calls an empty function.
  if (Lookup)
    FComponents.push_back({UpperName(Name), nullptr, std::move(Lookup)});
}

// Every Register* method ends here, so command names are always trimmed and upper-cased before
// they are stored.
void TLxDemonstrationModule::AddCommand(TLxDemoCommandInfo Info)
{
  Info.Name = UpperName(Info.Name);
  FCommands.push_back(std::move(Info));
}

void TLxDemonstrationModule::RegisterCommand(const QString& Name, std::function<void()> Method)
{
  TLxDemoCommandInfo Info;
  Info.Name = Name;
  Info.Kind = TLxDemoCommandInfo::Command;
  Info.OnCommand = std::move(Method);
  AddCommand(std::move(Info));
}

void TLxDemonstrationModule::RegisterComponentCommand(const QString& Name,
                                                      std::function<void(QObject*)> Method,
                                                      QObject* Control)
{
  TLxDemoCommandInfo Info;
  Info.Name = Name;
  Info.Kind = TLxDemoCommandInfo::ComponentCommand;
  Info.OnComponentCommand = std::move(Method);
  Info.Control = Control;
  AddCommand(std::move(Info));
}

void TLxDemonstrationModule::RegisterBoolean(const QString& Name, std::function<void(bool)> Setter,
                                             bool Default)
{
  TLxDemoCommandInfo Info;
  Info.Name = Name;
  Info.Kind = TLxDemoCommandInfo::Boolean;
  Info.OnBoolean = std::move(Setter);
  Info.DefaultBoolean = Default;
  AddCommand(std::move(Info));
}

void TLxDemonstrationModule::RegisterInteger(const QString& Name, std::function<void(int)> Setter,
                                             int Default)
{
  TLxDemoCommandInfo Info;
  Info.Name = Name;
  Info.Kind = TLxDemoCommandInfo::Integer;
  Info.OnInteger = std::move(Setter);
  Info.DefaultInteger = Default;
  AddCommand(std::move(Info));
}

void TLxDemonstrationModule::RegisterPair(const QString& Name, std::function<void(int, int)> Setter,
                                          int Default1, int Default2)
{
  TLxDemoCommandInfo Info;
  Info.Name = Name;
  Info.Kind = TLxDemoCommandInfo::Pair;
  Info.OnPair = std::move(Setter);
  Info.DefaultInteger = Default1;
  Info.DefaultInteger2 = Default2;
  AddCommand(std::move(Info));
}

void TLxDemonstrationModule::RegisterFloat(const QString& Name, std::function<void(double)> Setter,
                                           double Default)
{
  TLxDemoCommandInfo Info;
  Info.Name = Name;
  Info.Kind = TLxDemoCommandInfo::Float;
  Info.OnFloat = std::move(Setter);
  Info.DefaultFloat = Default;
  AddCommand(std::move(Info));
}

void TLxDemonstrationModule::RegisterColor(const QString& Name,
                                           std::function<void(const QColor&)> Setter,
                                           const QColor& Default)
{
  TLxDemoCommandInfo Info;
  Info.Name = Name;
  Info.Kind = TLxDemoCommandInfo::Color;
  Info.OnColor = std::move(Setter);
  Info.DefaultColor = Default;
  AddCommand(std::move(Info));
}

void TLxDemonstrationModule::RegisterComponentAndCommand(const QString& Name, QObject* Control,
                                                         std::function<void()> Method)
{
  // When Control is null only the command is registered, since RegisterComponent ignores a null
  // control.
  RegisterComponent(Name, Control);
  RegisterCommand(Name, std::move(Method));
}

void TLxDemonstrationModule::RegisterComponentAndComponentCommand(
    const QString& Name, QObject* Control, std::function<void(QObject*)> Method)
{
  RegisterComponent(Name, Control);
  RegisterComponentCommand(Name, std::move(Method), Control);
}

// Example: red 255, green 128, blue 0 gives 255 | 128<<8 = 33023.
int TLxDemonstrationModule::ColorToScript(const QColor& Color)
{
  return Color.red() | (Color.green() << 8) | (Color.blue() << 16);
}

// Only the low three bytes are read: 33023 gives back red 255, green 128, blue 0, and any high
// byte is ignored.
QColor TLxDemonstrationModule::ColorFromScript(int Value)
{
  const auto V = static_cast<unsigned>(Value);
  return QColor(V & 0xFF, (V >> 8) & 0xFF, (V >> 16) & 0xFF);
}

// ---- resolving and running ----

bool TLxDemonstrationModule::ControlPoint(QObject* Control, QPoint& Point)
{
  if (!Control)
    return false;
  // A submenu stands for its item in the parent menu or the menu bar.
  if (auto* Menu = qobject_cast<QMenu*>(Control); Menu && !Menu->isVisible())
    return ActionPoint(Menu->menuAction(), Point);
  // A visible QMenu is a widget and lands here, so an open pop-up is pointed at by its own centre.
  if (auto* Widget = qobject_cast<QWidget*>(Control))
    return WidgetCentre(Widget, Point);
  if (auto* Action = qobject_cast<QAction*>(Control))
    return ActionPoint(Action, Point);
  return false;
}

void TLxDemonstrationModule::ResolvePosition(TLxDemoPlayback* Playback,
                                             const TLxDemoScriptParams& Params, bool& Handled,
                                             QPoint& Point)
{
  // The first script parameter names the target; it is upper-cased to match the registry but not
  // trimmed.
  const QString Name = Params.AsString(0).toUpper();
  // Every entry with the name is tried in order, so a later duplicate answers when an earlier one
  // has no point (for example a lookup whose dialog is closed).
  for (const TLxDemoComponentInfo& Info : FComponents) {
    if (Info.Name != Name)
      continue;
    QPoint P;
    if (ControlPoint(Info.Current(), P)) {
      Point = P;
      Handled = true;
      return;
    }
  }
  // Reached only when no registered control gave a point; handlers may still leave Handled false
  // and Point untouched.
  ForEachHandler([&](ILxDemoHandler* Handler) {
    Handler->GetDemoPoint(Playback, Params, Handled, Point);
    return Handled;
  });
}

void TLxDemonstrationModule::ExecuteCommand(TLxDemoPlayback* Playback, const QString& Command,
                                            bool& Handled, TLxDemoScriptUserAction* Action,
                                            const TLxDemoScriptParams& Params)
{
  // Only the first match is used: a duplicate registered later under the same name never runs.
  const QString Word = Command.trimmed().toUpper();
  const auto Found = std::find_if(FCommands.begin(), FCommands.end(),
                                  [&](const TLxDemoCommandInfo& I) { return I.Name == Word; });
  if (Found != FCommands.end()) {
    // A copy: the command may register or unregister things while it runs.
    const TLxDemoCommandInfo Info = *Found;
    const int Count = Params.Count();
    // Computed once for the cases that read a single value; Pair checks both of its parameters
    // itself.
    const bool Number0 = Count >= 1 && Params.IsNumber(0);
    switch (Info.Kind) {
    case TLxDemoCommandInfo::Command:
      if (Info.OnCommand)
        Info.OnCommand();
      break;
    case TLxDemoCommandInfo::ComponentCommand:
      if (Info.OnComponentCommand)
        Info.OnComponentCommand(Info.Control.data());
      break;
    // No parameter gives the default; a non-numeric one gives false; a number gives true unless it
    // is zero. So "GRID" takes DefaultBoolean and "GRID 0" turns it off.
    case TLxDemoCommandInfo::Boolean:
      if (Info.OnBoolean)
        Info.OnBoolean(Count == 0 ? Info.DefaultBoolean : (Number0 && Params.AsDouble(0) != 0.0));
      break;
    // Integer, Color and Float take the default when the first parameter is missing or not a
    // number.
    case TLxDemoCommandInfo::Integer:
      if (Info.OnInteger)
        Info.OnInteger(Number0 ? Params.AsInteger(0) : Info.DefaultInteger);
      break;
    case TLxDemoCommandInfo::Color:
      if (Info.OnColor)
        Info.OnColor(Number0 ? ColorFromScript(Params.AsInteger(0)) : Info.DefaultColor);
      break;
    case TLxDemoCommandInfo::Pair:
      if (Info.OnPair) {
        // Both values must be numbers; if either one is missing or not a number, both defaults are
        // used together.
        if (Count >= 2 && Params.IsNumber(0) && Params.IsNumber(1))
          Info.OnPair(Params.AsInteger(0), Params.AsInteger(1));
        else
          Info.OnPair(Info.DefaultInteger, Info.DefaultInteger2);
      }
      break;
    case TLxDemoCommandInfo::Float:
      if (Info.OnFloat)
        Info.OnFloat(Number0 ? Params.AsDouble(0) : Info.DefaultFloat);
      break;
    }
    // A registered name counts as handled even when its callback is empty, so handlers are never
    // asked about it.
    Handled = true;
    return;
  }
  ForEachHandler([&](ILxDemoHandler* Handler) {
    Handler->ExecuteDemoCommand(Playback, Word, Handled, Action, Params);
    return Handled;
  });
}

// ---- playback events ----

int TLxDemonstrationModule::CaptionBox(int Text, const QString& Default, unsigned Flags,
                                       const QString& Extra)
{
  // A non-null Extra replaces the localized text; ShowDemoError passes Text 0 with an empty
  // default and relies on this.
  QString Message = GetLocalString(Text, Default);
  if (!Extra.isNull())
    Message = Extra;
  // The application's own message box is preferred; without an Application the box has no parent.
  if (Application)
    return Application->MessageBox(Message, DemonstrationsText(), Flags);
  return LxMessageBox(nullptr, Message, DemonstrationsText(), Flags);
}

void TLxDemonstrationModule::PrepareStart(TLxDemoPlayback* Playback, bool& Cancel)
{
  // The demonstration's own document is closed before counting, so only the user's documents
  // trigger the question.
  if (OnCloseDemoDocument)
    OnCloseDemoDocument();
  const int Documents = OnDocumentCount ? OnDocumentCount() : 0;
  if (FAskCloseDocuments && Documents > 0) {
    const int Answer = CaptionBox(
        TextDemoCloseDocuments,
        QStringLiteral("The open image will be closed before the demonstration starts. Continue?"),
        MB_YESNO | MB_ICONQUESTION);
    // Any answer but Yes cancels the start before anything is closed or saved.
    if (Answer != IDYES) {
      Cancel = true;
      return;
    }
    QString PluginFile;
    // A missing callback counts as closed. The exchange file name is kept even when a document
    // refuses, so the file can still be reopened later.
    const bool Closed = !OnCloseDocuments || OnCloseDocuments(PluginFile);
    if (!PluginFile.isEmpty())
      FPluginFile = PluginFile;
    if (!Closed) {
      Cancel = true;
      return;
    }
  }
  // The snapshot is taken once per chain: FUserSettingsSaved stays true until RestoreTitle, so a
  // demonstration started from the dialog after another does not overwrite it.
  if (!FUserSettingsSaved && OnSaveUserSettings) {
    FUserSettings = OnSaveUserSettings();
    FUserSettingsSaved = true;
  }
  if (Application) {
    // A demonstration that follows a stopped one keeps the title from before the first.
    if (!FTitleSaved)
      FSavedTitle = Application->Title();
    FTitleSaved = true;
    // Example: saved title "Editor" and script title "Basics" give "Editor - Basics".
    const QString Title = Playback ? Playback->Script().GetTitle() : QString();
    Application->SetTitle(FSavedTitle + QStringLiteral(" - ") + Title);
  }
}

void TLxDemonstrationModule::RestoreTitle()
{
  // Clears both flags after giving back the title and settings, so the next chain takes a fresh
  // snapshot.
  if (FTitleSaved && Application)
    Application->SetTitle(FSavedTitle);
  FTitleSaved = false;
  if (FUserSettingsSaved && OnRestoreUserSettings)
    OnRestoreUserSettings(FUserSettings);
  FUserSettingsSaved = false;
  FUserSettings.clear();
}

void TLxDemonstrationModule::ReturnToDialog()
{
  if (!FReopenDialog)
    return;
  // Cleared before posting, so a second end event for the same run does not queue the dialog
  // twice.
  FReopenDialog = false;
  // Posted rather than called, so the modal dialog opens after the playback's current event has
  // returned.
  PostShowDemonstrations();
}

void TLxDemonstrationModule::ConfirmStop(TLxDemoPlayback*, bool& Stop)
{
  const int Answer = CaptionBox(TextDemoStopQuestion,
                                QStringLiteral("Do you want to stop the demonstration?"),
                                MB_YESNO | MB_ICONQUESTION);
  // Only Yes stops; on any other answer the run goes on and nothing is restored.
  Stop = Answer == IDYES;
  if (!Stop)
    return;
  RestoreTitle();
  if (OnDemoStopped)
    OnDemoStopped();
  ReturnToDialog();
}

void TLxDemonstrationModule::DemoFinished(TLxDemoPlayback*)
{
  // Restored before the message box, so the user's title is back while the box is shown.
  RestoreTitle();
  CaptionBox(TextDemoFinished, QStringLiteral("The demonstration has finished."),
             MB_OK | MB_ICONINFORMATION);
  ReturnToDialog();
}

void TLxDemonstrationModule::ShowDemoError(TLxDemoPlayback*, const QString& Message, bool& Stop,
                                           const QString& LineText)
{
  // The box shows the error and then the text of the failing line under it.
  CaptionBox(0, QString(), MB_OK | MB_ICONSTOP, Message + QLatin1Char('\n') + LineText);
  Stop = true;
  // An error ends the demonstration as a stop does: the title and the dialog come back.
  RestoreTitle();
  ReturnToDialog();
}

// ---- recording ----

bool TLxDemonstrationModule::IsRecording() const
{
  // False when there is no playback.
  return FPlayback && FPlayback->IsRecording();
}

void TLxDemonstrationModule::RecordLine(const QString& Text)
{
  if (IsRecording())
    FPlayback->InsertLine(Text);
}

void TLxDemonstrationModule::RecordMoveTo(const QString& Name)
{
  RecordLine(QStringLiteral("MouseCurvedMove ") + Name);
}

void TLxDemonstrationModule::RecordSetting(const QString& Name)
{
  // Checked first, so no text is built while nothing records.
  if (!IsRecording())
    return;
  RecordMoveTo(Name);
  RecordLine(Name);
}

void TLxDemonstrationModule::RecordSetting(const QString& Name, const QString& Value)
{
  if (!IsRecording())
    return;
  RecordMoveTo(Name);
  RecordLine(Name + QLatin1Char(' ') + Value);
}

void TLxDemonstrationModule::RecordSetting(const QString& Name, int Value)
{
  // Example: ("ZOOM", 3) records "MouseCurvedMove ZOOM" and then "ZOOM 3".
  RecordSetting(Name, QString::number(Value));
}

// ---- dialog and files ----

void TLxDemonstrationModule::ShowDemonstrations()
{
  // Nothing opens while a script plays or records.
  if (FPlayback->IsRunning() || FPlayback->IsRecording())
    return;
  QWidget* Window = LxShell() ? LxShell()->Window() : nullptr;
  // A hidden main window is not used as the parent, so the dialog can still show at startup.
  QWidget* Parent = Window && Window->isVisible() ? Window : nullptr;
  TLxDemonstrationForm Form(this, Parent);
  // OnExecuteForm replaces the modal exec, so a test can answer without a running event loop.
  const int Result = OnExecuteForm ? OnExecuteForm(&Form) : Form.exec();
  const TLxDemoScript* Script = Form.SelectedScript();
  // A start refused by the playback leaves FReopenDialog false, so nothing brings the dialog back.
  if (Result == QDialog::Accepted && Script) {
    if (OnShowToolsView)
      OnShowToolsView();
    ++FLastIndex;
    FPlayback->SetScript(*Script);
    // Set before the start: a start that is refused or cancelled returns to nothing.
    FReopenDialog = FPlayback->Start(0);
    return;
  }
  // Reached when the dialog closes without starting. In plug-in mode the exchange file saved by
  // PrepareStart is reopened.
  if (OnPluginMode && OnPluginMode() && !FPluginFile.isEmpty()) {
    const QString FileName = FPluginFile;
    // Cleared before the callback, so the file is reopened only once.
    FPluginFile.clear();
    if (OnReopenPluginFile)
      OnReopenPluginFile(FileName);
  }
}

void TLxDemonstrationModule::PostShowDemonstrations()
{
  // Without an Application nothing is queued and the dialog does not appear.
  if (Application)
    Application->PostCall(TLxMethod::Of<&TLxDemonstrationModule::ShowDemonstrations>(this));
}

bool TLxDemonstrationModule::RunDemoFile(const QString& Name)
{
  // A name, not a path: links cannot reach files outside the demonstration folder.
  if (Name.isEmpty() || Name.contains(QLatin1Char('/')) || Name.contains(QLatin1Char('\\')) ||
      Name == QLatin1String("..") || Name == QLatin1String("."))
    return false;
  // Example: "Intro" becomes FDemoFolder + "Intro.dsc".
  const QString FileName = FDemoFolder + Name + QStringLiteral(".dsc");
  if (!QFileInfo(FileName).isFile() || FPlayback->IsRunning() || FPlayback->IsRecording())
    return false;
  if (!FPlayback->Script().LoadFromFile(FileName))
    return false;
  // FReopenDialog is not set here, so a run started by name does not return to the dialog when it
  // ends.
  return FPlayback->Start(0);
}

void TLxDemonstrationModule::DemoMenuItemClick(QObject*)
{
  ShowDemonstrations();
}

// ---- module hooks ----

void TLxDemonstrationModule::Localize()
{
  if (DemoMenuItem)
    DemoMenuItem->setText(GetLocalCaption(TextDemonstrations, QStringLiteral("Demonstrations")));
}

void TLxDemonstrationModule::LoadSettings(TLxSDFReader& Reader)
{
  // Without the settings node FShowAtStartup keeps its default of true.
  if (!Reader.OpenNode(1, LxDemonstrationSettingsGuid))
    return;
  // A failed read leaves the current value in place.
  bool Value = FShowAtStartup;
  if (Reader.ReadBoolean(1, Value))
    FShowAtStartup = Value;
  Reader.CloseNode();
}

void TLxDemonstrationModule::SaveSettings(TLxSDFWriter& Writer)
{
  // Node 1 and field 1 must match what LoadSettings reads.
  Writer.BeginNode(1, LxDemonstrationSettingsGuid);
  Writer.WriteBoolean(1, FShowAtStartup);
  Writer.EndNode();
}

void TLxDemonstrationModule::SettingsLoaded()
{
  // Posted, so the dialog opens once the program has finished starting up.
  if (FShowAtStartup)
    PostShowDemonstrations();
}

void TLxDemonstrationModule::UpdateControls()
{
  // The menu item is disabled while a script runs; recording alone leaves it enabled, though
  // ShowDemonstrations still refuses then.
  if (DemoMenuItem)
    DemoMenuItem->setEnabled(!FPlayback->IsRunning());
}

bool LxDemonstrationPlaying()
{
  // True for a running playback only; false without a module or a playback.
  return DemonstrationModule && DemonstrationModule->Playback() && DemonstrationModule->Playback()->IsRunning();
}
