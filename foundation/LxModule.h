// LxModule: the bases of the program's non-visual modules.
//
// A module takes part in the settings cycle (ILxApplicationClient), is re-captioned by the
// localizer after every language change and, with controls, refreshes the enabled and ticked
// state of its menu items and buttons whenever the program becomes idle. Menu items, buttons
// and toolbars a module adds to the main window belong to the window; the module keeps plain
// references to them.
#pragma once

#include <QObject>

#include "foundation/LxForms.h"

class TLxModule : public QObject, public ILxApplicationClient
{
  Q_OBJECT

public:
  // Modules created by the application object have no toolkit parent: it owns them.
  explicit TLxModule(QObject* Owner = nullptr);
  ~TLxModule() override;

  // Sets every caption and hint from the localizer.
  virtual void Localize() {}
  // Reads the module's own node; values that are missing keep their defaults.
  void LoadSettings(TLxSDFReader& Reader) override {}
  // Writes the module's own node (nothing when it has no settings).
  void SaveSettings(TLxSDFWriter& Writer) override {}
  // Registers Localize with the localizer, which calls it at once.
  void Register() override;
  void SettingsLoaded() override {}

  bool Registered() const { return FRegistered; }

private:
  bool FRegistered = false;
};

class TLxModuleWithControls : public TLxModule
{
  Q_OBJECT

public:
  explicit TLxModuleWithControls(QObject* Owner = nullptr);
  ~TLxModuleWithControls() override;

  // The inherited registration, then UpdateControls joins the idle handlers.
  void Register() override;
  // Sets the enabled, visible and ticked state of the module's items from the program state.
  virtual void UpdateControls() {}

private:
  bool FIdleRegistered = false;
};
