// LxHelp: the Help menu's help commands and the check for a newer version.
//
// Help is a folder of HTML pages beside the program, one folder per language, chosen by the
// current language with English as the fallback; topic 0 is the contents, 20 Getting Started
// (opened once after the first start), 30 technical support. The update check asks the update
// address (a setting, empty by default) in the background and tells the user one of three
// outcomes: a newer version, no newer version, or that the check could not be completed.
#pragma once

#include "foundation/LxModule.h"
#include "services/LxInetUpdater.h"

#include <QPointer>
#include <QString>
#include <QUuid>

class QAction;
class TLxHelpViewer;

inline const QUuid LxHelpSettingsGuid{"{3F084D7D-FB21-44A5-BA4F-B6FF3AE0B41D}"};

class TLxHelp : public TLxModule
{
  Q_OBJECT

public:
  explicit TLxHelp(QObject* Owner = nullptr);
  ~TLxHelp() override;

  QAction* ContentsMenuItem = nullptr;
  QAction* ContentsMenuSeparator = nullptr;
  QAction* GettingStartedMenuItem = nullptr;
  QAction* TechnicalSupportMenuItem = nullptr;
  QAction* UpdateMenuSeparator = nullptr;
  QAction* UpdateMenuItem = nullptr;
  QAction* HelpMenuSeparator = nullptr;

  QString FProductKey = QStringLiteral("Halvora");
  QString FVersion;
  QString FLanguage;
  QString FEdition;
  QString FWebBaseUrl;
  // The folder of the help pages (the folder per language lies inside).
  QString FHelpFile;
  bool FHTMLHelp = true;
  bool FShowGettingStarted = false;
  // Where the update information lives (an ini file); empty: no update check.
  QString FUpdateAddress;
  int FUpdateTimeoutMs = 15000;

  void Localize() override;
  void LoadSettings(TLxSDFReader& Reader) override;
  void SaveSettings(TLxSDFWriter& Writer) override;
  void SettingsLoaded() override;

  // Topic 0 is the contents. False when no page could be shown.
  bool ShowHelp(int Topic);
  // The folder of the current language's pages.
  QString HelpFolder() const;
  // Starts the update check; the user hears the outcome when it ends.
  void CheckForUpdates();
  // Tells the user an outcome (also used by tests).
  void ReportUpdate(TLxUpdateResult Result, const QString& Found);

  TLxHelpViewer* Viewer() const;
  TLxInetUpdater* Updater() const { return FUpdater; }

  // Getting Started on a first start, once the main window is up and no dialog is open.
  void ShowGettingStartedOnce();

private:
  QPointer<TLxHelpViewer> FViewer;
  int FGettingStartedWaits = 0;
  TLxInetUpdater* FUpdater = nullptr;
};

extern TLxHelp* Help;
