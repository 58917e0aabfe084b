// LxDemonstration: the demonstration feature of the program.
//
// TLxDemonstrationModule owns the one playback engine and the registry through which every
// module and tool makes its controls, commands and settings reachable by name from scripts. It
// resolves script targets to screen points, runs the commands that are not built in, prepares
// the program before a demonstration and tidies up after it, and shows TLxDemonstrationForm
// (LxDemonstrationForm.h), the list of the ".dsc" scripts in the demonstration folder.
//
// Editors and tools that answer commands and targets of their own implement ILxDemoHandler
// (LxDemoHandler.h); the module asks every component of the application that does, in
// component order. A tool that registers includes this header only: neither the playback
// (LxDemo.h) nor the dialog comes with it.
#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/LxModule.h"
#include "demo/LxDemoHandler.h"

class QAction;
class TLxDemoPlayback;
class TLxDemoScriptParams;
class TLxDemoScriptUserAction;
class TLxDemonstrationForm;

inline const QUuid LxDemonstrationSettingsGuid{"{2032DB53-FE8E-4FB8-8457-43C5430C9D6B}"};

// ---------------------------------------------------------------------------------------------
// Registry entries
// ---------------------------------------------------------------------------------------------

// A named control: a widget, or a QAction that stands for a menu item or a toolbar item. A
// control of a dialog that exists only while the dialog is open is looked up when a script
// points at it (Lookup, null while the dialog is closed).
struct TLxDemoComponentInfo
{
  QString Name;  // upper case
  QPointer<QObject> Control;
  std::function<QObject*()> Lookup;

  QObject* Current() const { return Lookup ? Lookup() : Control.data(); }
};

struct TLxDemoCommandInfo
{
  enum TKind { Command, ComponentCommand, Boolean, Integer, Pair, Float, Color };

  QString Name;  // upper case
  TKind Kind = Command;
  std::function<void()> OnCommand;
  std::function<void(QObject* Control)> OnComponentCommand;
  QPointer<QObject> Control;
  std::function<void(bool)> OnBoolean;
  std::function<void(int)> OnInteger;
  std::function<void(int, int)> OnPair;
  std::function<void(double)> OnFloat;
  std::function<void(const QColor&)> OnColor;
  bool DefaultBoolean = false;
  int DefaultInteger = 0;
  int DefaultInteger2 = 0;
  double DefaultFloat = 0.0;
  QColor DefaultColor;
};

// ---------------------------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------------------------

class TLxDemonstrationModule : public TLxModuleWithControls
{
  Q_OBJECT

public:
  enum TViewStyle { IconView, ListView };

  explicit TLxDemonstrationModule(QObject* Owner = nullptr);
  ~TLxDemonstrationModule() override;

  // Item in the main window's Help menu (none without a main window); text 37.
  QAction* DemoMenuItem = nullptr;

  // ---- registry (names are stored in upper case; duplicates allowed, the first one wins) ----
  // A missing control is ignored.
  void RegisterComponent(const QString& Name, QObject* Control);
  // A control found each time a script points at it (a dialog's, while the dialog is open).
  void RegisterComponent(const QString& Name, std::function<QObject*()> Lookup);
  void RegisterCommand(const QString& Name, std::function<void()> Method);
  void RegisterComponentCommand(const QString& Name, std::function<void(QObject* Control)> Method,
                                QObject* Control);
  void RegisterBoolean(const QString& Name, std::function<void(bool)> Setter, bool Default);
  void RegisterInteger(const QString& Name, std::function<void(int)> Setter, int Default);
  void RegisterPair(const QString& Name, std::function<void(int, int)> Setter, int Default1,
                    int Default2);
  void RegisterFloat(const QString& Name, std::function<void(double)> Setter, double Default);
  // Scripts give colours as integers with red in the low byte (ColorFromScript).
  void RegisterColor(const QString& Name, std::function<void(const QColor&)> Setter,
                     const QColor& Default);
  // A control and a command under one name.
  void RegisterComponentAndCommand(const QString& Name, QObject* Control,
                                   std::function<void()> Method);
  void RegisterComponentAndComponentCommand(const QString& Name, QObject* Control,
                                            std::function<void(QObject* Control)> Method);

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  const TLxDemoComponentInfo& Components(int Index) const { return FComponents[static_cast<size_t>(Index)]; }
  int CommandCount() const { return static_cast<int>(FCommands.size()); }
  const TLxDemoCommandInfo& Commands(int Index) const { return FCommands[static_cast<size_t>(Index)]; }

  // The script integer of a colour (red in the low byte, then green, then blue) and back.
  static int ColorToScript(const QColor& Color);
  static QColor ColorFromScript(int Value);

  // ---- resolving and running (the playback's OnGetPosition and OnUserCommand) ----
  // Registered controls first, then every ILxDemoHandler of the application.
  void ResolvePosition(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                       QPoint& Point);
  void ExecuteCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                      TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params);
  // The screen point of a control as ResolvePosition sees it; false when it has none.
  static bool ControlPoint(QObject* Control, QPoint& Point);

  // ---- playback events ----
  // May cancel: closes the documents (asking first) and names the demonstration in the title.
  void PrepareStart(TLxDemoPlayback* Playback, bool& Cancel);
  // Asks whether to stop; on stopping restores the title and returns to the dialog.
  void ConfirmStop(TLxDemoPlayback* Playback, bool& Stop);
  void DemoFinished(TLxDemoPlayback* Playback);
  void ShowDemoError(TLxDemoPlayback* Playback, const QString& Message, bool& Stop,
                     const QString& LineText);

  // ---- recording (only while the playback records; lines go to its insertion point) ----
  bool IsRecording() const;
  void RecordLine(const QString& Text);
  // "MouseCurvedMove <Name>".
  void RecordMoveTo(const QString& Name);
  // "MouseCurvedMove <Name>", then "<Name>" or "<Name> <Value>".
  void RecordSetting(const QString& Name);
  void RecordSetting(const QString& Name, const QString& Value);
  void RecordSetting(const QString& Name, int Value);

  // ---- dialog and files ----
  // The dialog, modally; Start plays the chosen script from its first line.
  void ShowDemonstrations();
  // Queues ShowDemonstrations to run after the current event.
  void PostShowDemonstrations();
  // Plays FDemoFolder + Name + ".dsc" when it exists (plain file names only).
  bool RunDemoFile(const QString& Name);
  void DemoMenuItemClick(QObject* Sender);

  // ---- module hooks ----
  void Localize() override;
  void LoadSettings(TLxSDFReader& Reader) override;
  void SaveSettings(TLxSDFWriter& Writer) override;
  void SettingsLoaded() override;
  void UpdateControls() override;

  TLxDemoPlayback* Playback() const { return FPlayback; }
  bool ReopenDialog() const { return FReopenDialog; }
  const QString& SavedTitle() const { return FSavedTitle; }
  const QString& PluginFile() const { return FPluginFile; }

  // ---- the program around a demonstration ----
  // The composition root points these at the document editor; without them a demonstration
  // sees no documents. Closing the current document when a demonstration opened it:
  std::function<void()> OnCloseDemoDocument;
  // Number of open documents.
  std::function<int()> OnDocumentCount;
  // Closes every document through its close check (in plug-in mode after writing it back to its
  // exchange file, whose name goes to PluginFile); false when one refuses.
  std::function<bool(QString& PluginFile)> OnCloseDocuments;
  // Whether the editor is in plug-in mode, and opening the exchange file again.
  std::function<bool()> OnPluginMode;
  std::function<void(const QString& FileName)> OnReopenPluginFile;
  // The tool panel switches to the tools' view before a demonstration starts.
  std::function<void()> OnShowToolsView;
  // A running demonstration was stopped on the user's confirmation (the active tool's
  // DemoReset and DemoEnd).
  std::function<void()> OnDemoStopped;
  // The user's settings that a demonstration changes, taken before the first of a chain starts
  // and given back when it ends (finished or stopped), so that it leaves them as they were.
  std::function<QByteArray()> OnSaveUserSettings;
  std::function<void(const QByteArray& Settings)> OnRestoreUserSettings;

  // Shows the dialog and returns its result (QDialog::Accepted for Start); tests answer here.
  std::function<int(TLxDemonstrationForm* Form)> OnExecuteForm;

  // ---- fields ----
  bool FShowAtStartup = true;
  int FLastIndex = 0;
  QString FDemoFolder;  // ends with "/"
  bool FAskCloseDocuments = true;
  QString FRecordMessageText = QStringLiteral("Click");
  TViewStyle FViewStyle = IconView;

private:
  int CaptionBox(int Text, const QString& Default, unsigned Flags, const QString& Extra = QString());
  void RestoreTitle();
  void ReturnToDialog();
  void AddCommand(TLxDemoCommandInfo Info);

  std::vector<TLxDemoComponentInfo> FComponents;
  std::vector<TLxDemoCommandInfo> FCommands;
  TLxDemoPlayback* FPlayback = nullptr;  // owned (child)
  bool FReopenDialog = false;
  bool FTitleSaved = false;
  QString FSavedTitle;
  bool FUserSettingsSaved = false;
  QByteArray FUserSettings;
  QString FPluginFile;
};

// The process-wide demonstration module; null while none exists.
extern TLxDemonstrationModule* DemonstrationModule;

// A demonstration is running or paused: what it opens and saves is no trace of the user's work.
bool LxDemonstrationPlaying();
