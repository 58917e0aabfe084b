// The main program: the application object, the two data modules, the settings cycle around
// the event loop, and the teardown.
#include "app/CommonData.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "app/Model.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "imaging/LxExchangeFormat.h"

#include <exception>

int main(int argc, char** argv)
{
  // Process start: the named mutex, the application object, the localizer.
  LxCreateHalvoraMutex();
  auto* App = new TLxApplication(argc, argv);
  LxCreateLocalizer();
  // The plug-in's exchange file opens like any image, before every other reader.
  LxInstallExchangeFileHandlers();

  int Code = 0;
  try {
    Application->Initialize();
    Application->SetTitle(QStringLiteral("Halvora"));
    Application->CloseOnTerminationSignals();
    Application->CreateForm(CommonDataModule);
    Application->CreateForm(Module);
    Application->Run();
    Code = Application->ExitCode;
  } catch (const std::exception& Error) {
    Application->MessageBox(QString::fromLocal8Bit(Error.what()), MB_ICONSTOP);
    Code = 1;
  } catch (...) {
    Code = 1;
  }

  // Teardown: the components newest first, then the localizer, then the application object.
  Application->DestroyComponents();
  LxFreeLocalizer();
  delete App;
  return Code;
}
