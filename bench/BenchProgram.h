#pragma once

// The program as the benchmarks run it: the application object with the graphics editor, the
// tool panel and the given tools, in a folder of its own, with a progress meter; every message
// box is answered OK and its text kept. The caller picks the active tool and shows the main
// window.

#include "app/LxMainForm.h"
#include "foundation/LxForms.h"
#include "foundation/Progress.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "platform/MessageBox.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TBenchProgram
{
public:
  // Tools: the tools' module pointers, made in this order.
  template <typename... TTools>
  explicit TBenchProgram(TTools*&... Tools)
  {
    App = std::make_unique<TLxApplication>();
    App->SetProgramFileName(Dir.filePath(QStringLiteral("Halvora")));
    LxSetShellFactory(&TMainForm::CreateShell);
    App->CreateModule(Editor);
    App->CreateModule(ToolPanelModule);
    ProgressMeter = &Meter;
    (App->CreateModule(Tools), ...);
  }
  ~TBenchProgram()
  {
    App.reset();
    ProgressMeter = nullptr;
  }
  TBenchProgram(const TBenchProgram&) = delete;
  TBenchProgram& operator=(const TBenchProgram&) = delete;

  QTemporaryDir Dir;
  TProgressMeter Meter;
  QStringList Messages;
  TLxMessageBoxResponderScope Answers{[this](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    return IDOK;
  }};
  std::unique_ptr<TLxApplication> App;
  TLxGraphicsEditor* Editor = nullptr;
};
