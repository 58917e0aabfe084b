// The program's editor with the tool panel, the demonstration registry, the progress meter
// and the Resize, Lighting and Local contrast tools, as start-up builds them.
#pragma once

#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "app/LxMainForm.h"
#include "foundation/Progress.h"
#include "demo/LxDemonstration.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "platform/MessageBox.h"
#include "tools/geometry/LxResizeTool.h"
#include "tools/tone/LxBrightness3Tool.h"
#include "tools/tone/LxLocalContrastTool.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// Counts the meter's steps instead of painting a bar.
class TCountingMeter : public TProgressMeter
{
public:
  void Reset(int Max) override
  {
    // The base meter still gets its own Reset, so anything else reading the meter sees the usual
    // state.
    TProgressMeter::Reset(Max);
    LastMax = Max;
    ++Resets;
    if (Max > 0)
      Steps = 0;
  }
  void Step() override { ++Steps; }
  int LastMax = 0;
  int Resets = 0;
  int Steps = 0;
};

// Each test gets a fresh application with the editor, the demonstration module, the tool panel and
// three tools, shown in a 1000 x 700 main form, with message boxes answered automatically.
class ToolsFixture : public ::testing::Test
{
protected:
  // The order matters: the localizer exists before the application, the counting meter is
  // installed before the tools are created, and Brightness3 is made the active tool before Local
  // contrast is created.
  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    LxSetLocalizer(new TLxLocalizer(QStringLiteral(HALVORA_SOURCE_DIR "/Languages"), 1033));
    App = std::make_unique<TLxApplication>();
    App->SetTitle(QStringLiteral("Halvora"));
    App->SetProgramFileName(Dir.filePath(QStringLiteral("Halvora")));
    App->CreateModule(Editor);
    App->CreateModule(DemonstrationModule);
    // The demonstration module must not open itself at start-up during a test.
    DemonstrationModule->FShowAtStartup = false;
    App->CreateModule(ToolPanelModule);
    // The global meter points at the fixture's counting meter; TearDown clears it only after the
    // application is gone.
    ProgressMeter = &Meter;
    App->CreateModule(ResizeTool);
    ResizeTool->AfterConstruction();
    App->CreateModule(Brightness3Tool);
    Brightness3Tool->AfterConstruction();
    Editor->SetActiveTool(Brightness3Tool);
    App->CreateModule(LocalContrastTool);
    LocalContrastTool->AfterConstruction();
    MainForm->resize(1000, 700);
    MainForm->show();
    // Registration (localisation and the idle handlers) as the settings cycle does it, but
    // without reading whatever settings file the machine has.
    for (int I = 0; I < App->ComponentCount(); ++I)
      if (auto* Client = dynamic_cast<ILxApplicationClient*>(App->Components(I)))
        Client->Register();
  }
  // Teardown runs in reverse: modules are destroyed while the meter and the localizer still exist.
  void TearDown() override
  {
    App.reset();
    ProgressMeter = nullptr;
    LxFreeLocalizer();
  }

  // One idle pass: every module's UpdateControls.
  void Idle()
  {
    bool Done = true;
    // Done is only an output of DoIdle; its value is not checked.
    App->DoIdle(nullptr, Done);
  }

  // A picture with smooth gradients, dark on the left, and a few hard edges.
  static QImage Picture(int Width, int Height)
  {
    QImage Image(Width, Height, QImage::Format_RGB888);
    for (int Y = 0; Y < Height; ++Y) {
      uchar* Line = Image.scanLine(Y);
      for (int X = 0; X < Width; ++X) {
        // Base runs from 0 at the left edge to 200 at the right; for Width 201, X = 200 gives 200
        // * 200 / 200 = 200. The max guards a width of 1 against division by zero.
        const int Base = X * 200 / std::max(Width - 1, 1);
        // Red adds up to 39 from top to bottom, so with Base at most 200 it stays below 255.
        Line[3 * X + 0] = static_cast<uchar>(std::min(255, Base + (Y * 40 / std::max(Height, 1))));
        // Green halves Base in alternate cells 7 pixels wide and 5 high, which gives the hard
        // edges.
        Line[3 * X + 1] = static_cast<uchar>(((X / 7 + Y / 5) % 2) ? Base / 2 : Base);
        // Blue is (X * 13 + Y * 7) % 97, from 0 to 96, plus up to 66 from Base.
        Line[3 * X + 2] = static_cast<uchar>((X * 13 + Y * 7) % 97 + Base / 3);
      }
    }
    return Image;
  }

  QString MakeImage(const QString& Name, int Width, int Height)
  {
    const QString Path = Dir.filePath(Name);
    // EXPECT rather than ASSERT, so the path is returned even when saving fails and the test goes
    // on.
    EXPECT_TRUE(Picture(Width, Height).save(Path, "PNG"));
    return Path;
  }

  TLxGraphicsDocument* Open(const QString& Path)
  {
    TLxDocument* Document = nullptr;
    EXPECT_TRUE(Editor->OpenDocument(Path, Document, false)) << Path.toStdString();
    // Gives null when opening fails or the document is not a graphics document.
    return qobject_cast<TLxGraphicsDocument*>(Document);
  }

  // Compares 3 bytes per pixel row by row, each buffer from its own left and top, so equal-sized
  // regions at different offsets compare equal.
  static bool SamePixels(const TLxPixels& A, const TLxPixels& B)
  {
    if (A.FWidth != B.FWidth || A.FHeight != B.FHeight)
      return false;
    for (int Y = 0; Y < A.FHeight; ++Y)
      if (std::memcmp(A.PixelPtr(A.FLeft, A.FTop + Y), B.PixelPtr(B.FLeft, B.FTop + Y),
                      static_cast<size_t>(A.FWidth) * 3) != 0)
        return false;
    return true;
  }

  static void CopyPixels(const TLxPixels& Source, TLxPixelBuffer& Copy)
  {
    // An ASSERT failure here only leaves this helper; the calling test keeps running.
    ASSERT_TRUE(Copy.SetFormat(LxPixelFormat24, Source.GetBounds()));
    Copy.CopyFrom(Source);
  }

  // Dir is declared first so it is destroyed last, after the application; Meter likewise outlives
  // App.
  QTemporaryDir Dir;
  TCountingMeter Meter;
  std::unique_ptr<TLxApplication> App;
  TLxGraphicsEditor* Editor = nullptr;
  // Every message box is answered OK, and its text is collected in Messages for the tests to
  // check.
  TLxMessageBoxResponderScope Answers{[this](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    return IDOK;
  }};
  QStringList Messages;
};
