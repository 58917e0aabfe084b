// The program on a real X display, driven with the real pointer: a photograph opened, Noise
// reduction chosen on the tool panel, Normal, Start, Ok, then Undo (the pixels are back) and
// Redo from the Standard toolbar. Screenshots are kept beside the test binary for people to
// look at.
#include "ProgramFixture.h"

#include "app/CommonData.h"
#include "app/LxMainForm.h"
#include "app/Model.h"
#include "demo/LxDemonstration.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "platform/InputSynth.h"
#include "platform/MessageBox.h"
#include "tools/tone/LxBilateralSmoothingTool.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace e2e;

// Runs the event loop through RunUntil with a condition that never holds, so it returns only after
// Milliseconds have passed. Events and idle handlers keep running in that time, which a plain
// sleep would stop.
void Wait(int Milliseconds)
{
  RunUntil([] { return false; }, Milliseconds);
}

void Screenshot(const QString& Name)
{
  // mkpath creates the artifacts folder beside the test binary if it is missing, and does nothing
  // when it already exists.
  const QString Folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
  QDir().mkpath(Folder);
  // Repainting the main window and handling pending events first makes the capture show the
  // current state rather than the last frame painted.
  if (MainForm)
    MainForm->repaint();
  QCoreApplication::processEvents();
  QProcess Import;
  // ImageMagick's import with -window root captures the whole X screen, dialogs included. The call
  // waits at most 20 s for it to finish.
  Import.start(QStringLiteral("import"),
               {QStringLiteral("-window"), QStringLiteral("root"), Folder + QLatin1Char('/') + Name});
  Import.waitForFinished(20000);
}

// A left click with the real pointer in the middle of Widget.
void Click(QWidget* Widget)
{
  // ASSERT_TRUE in a void helper returns only from Click. The failure is still recorded on the
  // test.
  ASSERT_TRUE(Widget);
  ASSERT_TRUE(Widget->isVisible());
  // The pointer jumps straight to the centre. The 100 ms pause lets the widget see it arrive
  // before the press, and 50 ms separate the press from the release.
  LxSetCursorPos(Widget->mapToGlobal(Widget->rect().center()));
  Wait(100);
  LxMouseButton(TLxMouseButton::Left, true);
  Wait(50);
  LxMouseButton(TLxMouseButton::Left, false);
}

class NoiseReductionE2ETest : public ::testing::Test, protected ProgramFixture
{
protected:
  // Starts the whole program and requires XTest, since every step below uses the real pointer.
  // When neither is available, the test is skipped rather than failed.
  void SetUp() override
  {
    TStart Start;
    Start.NeedsXTest = true;
    if (!StartProgram(Start))
      GTEST_SKIP() << "needs an X display with XTest";
    ASSERT_TRUE(Shown);
  }
  void TearDown() override { StopProgram(); }
};

TEST_F(NoiseReductionE2ETest, NormalStartOkUndoRedoWithTheRealPointer)
{
  TLxBilateralSmoothingTool* Tool = BilateralSmoothingTool;
  ASSERT_TRUE(Tool);
  TLxBilateralSmoothingFrame* Frame = Tool->Frame;
  TLxDocument* Opened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(SourceDir + QStringLiteral("/Demo/seeding_by_Clements_Engelhardt.jpg"),
                                           Opened, false));
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  // A 24-bit copy of the pixels as opened. After Undo the document must equal it byte for byte.
  TLxPixelBuffer Before;
  ASSERT_TRUE(Before.SetFormat(LxPixelFormat24, Doc->ImagePixels()->GetBounds()));
  Before.CopyFrom(*Doc->ImagePixels());

  // The tool's button on the panel, then the Normal item (another method stood before).
  QWidget* ToolButton = ToolPanelModule->Toolbar->WidgetForAction(Tool->Button);
  ASSERT_TRUE(RunUntil([&] { return ToolButton && ToolButton->isVisible() && ToolButton->isEnabled(); }, 10000));
  // Setting Strong first means clicking Normal is a real change. The wait for FMethod to become
  // Normal then proves the click reached the radio item.
  Tool->SetMethod(NoiseMethodStrong);
  Click(ToolButton);
  // Clicking the tool's button makes it the editor's active tool. Start becomes enabled once its
  // frame is ready.
  ASSERT_TRUE(RunUntil([&] { return GraphicsEditor->ActiveTool() == Tool && Frame->StartTBXButton->isEnabled(); },
                       10000));
  EXPECT_EQ(ToolPanelModule->FrontFrame(), Frame);
  Click(Frame->NoiseReductionMethodItems[NoiseMethodNormal]);
  ASSERT_TRUE(RunUntil([&] { return Tool->FMethod == NoiseMethodNormal; }, 5000));
  Screenshot(QStringLiteral("noise-reduction-frame.png"));

  // Start filters the image, and OK is enabled only when that is done. The 60 s wait allows for a
  // slow run on a full photograph.
  Click(Frame->StartTBXButton);
  ASSERT_TRUE(RunUntil([&] { return Frame->OKTBXButton->isEnabled(); }, 60000));
  EXPECT_FALSE(Tool->FBusy);
  EXPECT_GT(Tool->FNoiseSigma, 0);
  EXPECT_TRUE(Frame->NoiseSigmaLabel->text().endsWith(QString::number(Tool->FNoiseSigma)));
  // The filter already changes the document's pixels at Start, before OK is pressed.
  EXPECT_FALSE(SamePixels(*Doc->ImagePixels(), Before));
  Screenshot(QStringLiteral("noise-reduction-started.png"));

  // OK commits the result: editing ends, the history holds exactly one step, and the document
  // counts as changed.
  Click(Frame->OKTBXButton);
  ASSERT_TRUE(RunUntil([&] { return !Doc->FEditing; }, 10000));
  EXPECT_EQ(Doc->History()->Count(), 1);
  EXPECT_FALSE(Doc->FUnchanged);
  // The filtered pixels are copied so that Redo can be checked against them.
  TLxPixelBuffer Filtered;
  ASSERT_TRUE(Filtered.SetFormat(LxPixelFormat24, Doc->ImagePixels()->GetBounds()));
  Filtered.CopyFrom(*Doc->ImagePixels());

  // widgetForAction may return null, so the wait below checks the pointer as well as the enabled
  // state.
  QWidget* UndoButton = GraphicsEditor->StandardToolbar->widgetForAction(GraphicsEditor->UndoToolButton);
  QWidget* RedoButton = GraphicsEditor->StandardToolbar->widgetForAction(GraphicsEditor->RedoToolButton);
  ASSERT_TRUE(RunUntil([&] { return UndoButton && UndoButton->isEnabled(); }, 10000));
  Click(UndoButton);
  // Position 0 means the one step is undone, and the image must then be back to Before.
  ASSERT_TRUE(RunUntil([&] { return Doc->History()->Position() == 0; }, 10000));
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  ASSERT_TRUE(RunUntil([&] { return RedoButton && RedoButton->isEnabled(); }, 10000));
  Click(RedoButton);
  ASSERT_TRUE(RunUntil([&] { return Doc->History()->Position() == 1; }, 10000));
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Filtered));
  Screenshot(QStringLiteral("noise-reduction-redone.png"));
  // Messages holds the text of every message box the fixture answered, so it must be empty. On
  // failure the texts are printed joined by '|'.
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
}

}  // namespace
