// The main program: the application object, the two data modules, the settings cycle around
// the event loop, and the teardown.
#include "app/CommonData.h"
#include "foundation/LxDataFolder.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "app/Model.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "imaging/LxExchangeFormat.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <exception>

namespace {

// Without its data the program still runs on its built-in English texts, but with no
// languages, help or demonstrations: say where it looked rather than show a bare window.
void ReportMissingData()
{
  const QString Program = QCoreApplication::applicationDirPath();
  if (!LxFindDataFolder(Program).isEmpty())
    return;
  QStringList Places;
  for (const QString& Folder : LxDataFolderCandidates(Program))
    Places << QDir::toNativeSeparators(Folder);
  const QString Text = GetLocalString(TextDataFolderMissing,
                                      QStringLiteral("Halvora's languages, help and demonstrations were not found. "
                                                     "Looked for the folder Languages in: %s"))
                           .replace(QStringLiteral("%s"), Places.join(QStringLiteral(", ")));
  std::fprintf(stderr, "Halvora: %s\n", Text.toLocal8Bit().constData());
  Application->MessageBox(Text, MB_ICONWARNING);
}

} // namespace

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
    ReportMissingData();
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
