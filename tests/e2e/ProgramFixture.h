// The whole program on a real X display, built by its own creation sequence with the languages
// and demonstrations of the source tree, for end-to-end tests; message boxes are answered with
// OK and their texts collected. Screenshots go beside the test binary for people to look at.
#pragma once

#include "app/CommonData.h"
#include "app/LxMainForm.h"
#include "app/Model.h"
#include "demo/LxDemonstration.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "imaging/LxGraphicsEditor.h"
#include "platform/MessageBox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace e2e {

inline const QString SourceDir = QStringLiteral(HALVORA_SOURCE_DIR);

inline QString ArtifactPath(const QString& Name)
{
  const QString Folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
  QDir().mkpath(Folder);
  return Folder + QLatin1Char('/') + Name;
}

// Runs the event loop (which blocks between events, so the idle handlers run as in the
// program) until Condition holds or Milliseconds have passed.
inline bool RunUntil(const std::function<bool()>& Condition, int Milliseconds)
{
  QDeadlineTimer Deadline(Milliseconds);
  while (!Condition()) {
    if (Deadline.hasExpired())
      return false;
    QEventLoop Loop;
    QTimer::singleShot(20, &Loop, &QEventLoop::quit);
    Loop.exec();
  }
  return true;
}

// The whole screen as the X server shows it, once the window has painted its current state.
inline void Screenshot(const QString& Name)
{
  if (MainForm)
    MainForm->repaint();
  QCoreApplication::processEvents();
  QProcess Import;
  Import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), ArtifactPath(Name)});
  Import.waitForFinished(20000);
}

class ProgramFixture
{
protected:
  // False (the test should skip) without an X display.
  bool StartProgram(int LanguageId = 1033)
  {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
      return false;
    LxSetLocalizer(new TLxLocalizer(SourceDir + QStringLiteral("/Languages"), LanguageId));
    App = std::make_unique<TLxApplication>();
    App->SetTitle(QStringLiteral("Halvora"));
    App->SetProgramFileName(Dir.filePath(QStringLiteral("Halvora")));
    App->CreateForm(CommonDataModule);
    App->CreateForm(Module);
    GraphicsEditor->FDemoFolder = SourceDir + QStringLiteral("/Demo/");
    DemonstrationModule->FDemoFolder = GraphicsEditor->FDemoFolder;
    DemonstrationModule->FShowAtStartup = false;
    MainForm->move(0, 0);
    MainForm->resize(1200, 860);
    MainForm->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    // Registration as the settings cycle does it, without the machine's settings file.
    for (int I = 0; I < App->ComponentCount(); ++I)
      if (auto* Client = dynamic_cast<ILxApplicationClient*>(App->Components(I)))
        Client->Register();
    return true;
  }
  void StopProgram()
  {
    App.reset();
    LxFreeLocalizer();
  }

  QTemporaryDir Dir;
  std::unique_ptr<TLxApplication> App;
  QStringList Messages;
  TLxMessageBoxResponderScope Answers{[this](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    return IDOK;
  }};
};

}  // namespace e2e
