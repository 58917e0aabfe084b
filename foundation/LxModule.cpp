/*
 * Hooks a module into the localizer and, for modules with controls, into the application's idle
 * handlers, each at most once; flags record what was joined so each destructor undoes only that,
 * and any calls still posted to the module are cancelled.
 */
#include "foundation/LxModule.h"

#include "foundation/LxLocalizer.h"

TLxModule::TLxModule(QObject* Owner)
  : QObject(Owner)
{
}

TLxModule::~TLxModule()
{
  if (FRegistered)
    UnregisterLocalization(TLxMethod::Of<&TLxModule::Localize>(this));
  if (Application)
    Application->CancelPostedCalls(this);
}

void TLxModule::Register()
{
  // Registering twice would leave a second entry behind after destruction.
  if (FRegistered)
    return;
  FRegistered = true;
  RegisterLocalization(TLxMethod::Of<&TLxModule::Localize>(this));
}

TLxModuleWithControls::TLxModuleWithControls(QObject* Owner)
  : TLxModule(Owner)
{
}

TLxModuleWithControls::~TLxModuleWithControls()
{
  if (FIdleRegistered && Application)
    Application->RemoveIdleHandler(TLxMethod::Of<&TLxModuleWithControls::UpdateControls>(this));
}

void TLxModuleWithControls::Register()
{
  TLxModule::Register();
  // Without an application object there is no idle loop to join; the flag stays false, so the
  // destructor skips the removal too.
  if (FIdleRegistered || !Application)
    return;
  FIdleRegistered = true;
  Application->AddIdleHandler(TLxMethod::Of<&TLxModuleWithControls::UpdateControls>(this));
}
