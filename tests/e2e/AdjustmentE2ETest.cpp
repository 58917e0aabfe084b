// The program on a real X display with the real pointer: the Adjustment tool chosen on the
// tool panel, Gamma with All, Start, the red track bar dragged (the reduced preview follows),
// Ok, the photograph saved and opened again with the full-size result in it. Screenshots are
// kept beside the test binary for people to look at.
#include "ProgramFixture.h"

#include "app/CommonData.h"
#include "app/LxMainForm.h"
#include "app/Model.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "demo/LxDemonstration.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "platform/InputSynth.h"
#include "platform/MessageBox.h"
#include "tools/tone/LxAdjustmentTool.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace e2e;

// Screen centre of the track bar's handle at Value.
QPoint HandleAt(QSlider* Slider, int Value)
{
  QStyleOptionSlider Option;
  Option.initFrom(Slider);
  Option.orientation = Slider->orientation();
  Option.minimum = Slider->minimum();
  Option.maximum = Slider->maximum();
  Option.tickPosition = Slider->tickPosition();
  Option.tickInterval = Slider->tickInterval();
  Option.upsideDown = Slider->invertedAppearance() != (Option.direction == Qt::RightToLeft);
  Option.sliderPosition = Value;
  Option.sliderValue = Value;
  const QRect Handle =
      Slider->style()->subControlRect(QStyle::CC_Slider, &Option, QStyle::SC_SliderHandle, Slider);
  return Slider->mapToGlobal(Handle.center());
}

class AdjustmentE2ETest : public ::testing::Test, protected ProgramFixture
{
protected:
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

TEST_F(AdjustmentE2ETest, GammaWithAllDraggedPreviewedSavedAndReopened)
{
  TLxDocument* Opened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(SourceDir + QStringLiteral("/Demo/sunset_by_Aitzol_Berasategi.jpg"),
                                           Opened, false));
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  TLxPixelBuffer Original;
  Copy(*Doc->ImagePixels(), Original);

  // The tool's button on the panel, then Gamma and All in its frame.
  QToolButton* ToolButton = ToolPanelModule->Toolbar->WidgetForAction(AdjustmentTool->Button);
  ASSERT_TRUE(ToolButton);
  Click(ToolButton);
  ASSERT_TRUE(RunUntil([] { return GraphicsEditor->ActiveTool() == AdjustmentTool; }, 10000));
  TLxAdjustmentFrame* Frame = AdjustmentTool->Frame;
  ASSERT_TRUE(RunUntil([Frame] { return Frame->GammaTBXButton->isEnabled() && Frame->isVisible(); }, 10000));
  Click(Frame->GammaTBXButton);
  ASSERT_TRUE(RunUntil([] { return AdjustmentTool->FAdjustmentType == 2; }, 5000));
  Click(Frame->AllTntCheckBox, QPoint(8, Frame->AllTntCheckBox->height() / 2));
  ASSERT_TRUE(RunUntil([] { return AdjustmentTool->FAll; }, 5000));
  ASSERT_TRUE(RunUntil([Frame] { return !Frame->GreenTrackBar->isVisible(); }, 5000));

  Click(Frame->StartTBXButton);
  ASSERT_TRUE(RunUntil([] { return AdjustmentTool->FActive; }, 20000));
  EXPECT_TRUE(AdjustmentTool->FReduced);
  TLxPixelBuffer Unchanged;
  Copy(*Doc->ImagePixels(), Unchanged);

  // Drag the red handle from 0 towards +30: the preview follows on an idle pass.
  QSlider* Red = Frame->RedTrackBar;
  MoveTo(HandleAt(Red, 0));
  LxMouseButton(TLxMouseButton::Left, true);
  Pause(60);
  MoveTo(HandleAt(Red, 30));
  Pause(60);
  LxMouseButton(TLxMouseButton::Left, false);
  ASSERT_TRUE(RunUntil([] { return AdjustmentTool->FRed >= 25; }, 5000)) << AdjustmentTool->FRed;
  const int Strength = AdjustmentTool->FRed;
  EXPECT_EQ(AdjustmentTool->FGreen, Strength);
  EXPECT_EQ(AdjustmentTool->FBlue, Strength);
  ASSERT_TRUE(RunUntil([&] { return !SamePixels(*Doc->ImagePixels(), Unchanged); }, 5000));
  EXPECT_TRUE(Frame->RedLabel->text().endsWith(QStringLiteral("+%1").arg(Strength)))
      << Frame->RedLabel->text().toStdString();
  Screenshot(QStringLiteral("adjustment-preview.png"));

  ASSERT_TRUE(RunUntil([Frame] { return Frame->FinishingTBXButton->isEnabled(); }, 5000));
  Click(Frame->FinishingTBXButton);
  ASSERT_TRUE(RunUntil([] { return !AdjustmentTool->FActive; }, 60000));
  Screenshot(QStringLiteral("adjustment-after.png"));
  EXPECT_EQ(Doc->History()->Count(), 1);

  // The full-size result is the engine's, at the dragged strength.
  TLxPixelBuffer Expected;
  ASSERT_TRUE(Expected.SetFormat(LxPixelFormat24, Original.GetBounds()));
  TLxAdjustmentCompute C;
  C.FAdjustmentType = 2;
  C.FRed = C.FGreen = C.FBlue = Strength;
  C.SetPixels(&Original, &Expected);
  ASSERT_TRUE(C.Compute());
  ASSERT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));

  const QString Saved = Dir.filePath(QStringLiteral("adjusted.png"));
  ASSERT_TRUE(Doc->SaveToFile(Saved, LxGraphicsFormatPng));
  ASSERT_TRUE(GraphicsEditor->CloseCurrentDocument());
  TLxDocument* Reopened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(Saved, Reopened, false));
  auto* Again = qobject_cast<TLxGraphicsDocument*>(Reopened);
  ASSERT_TRUE(Again);
  Again->FCloseWithoutPrompt = true;
  EXPECT_TRUE(SamePixels(*Again->ImagePixels(), Expected));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
}

}  // namespace
