// The program on a real X display: it opens a photograph with Lighting active, and the
// Lighting demonstration plays from its first line to its last with the real pointer, leaving
// the lightened photograph with one undo step. Screenshots are kept beside the test binary for
// people to look at.
#include "ProgramFixture.h"

#include "app/CommonData.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "app/LxMainForm.h"
#include "app/Model.h"
#include "demo/LxDemo.h"
#include "demo/LxDemonstration.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxOriginalImageTool.h"
#include "platform/MessageBox.h"
#include "tools/tone/LxBrightness3Tool.h"
#include "tools/tone/MkRangeSlider.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QDir>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace e2e;

class LightingE2ETest : public ::testing::Test, protected ProgramFixture
{
protected:
  void SetUp() override
  {
    if (!StartProgram())
      GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(Shown);
    // The first idle pass has run when the labels show their values.
    ASSERT_TRUE(RunUntil([] { return Brightness3Tool->Frame->LightenToLabel->text().endsWith(QStringLiteral("127")); },
                         10000));
  }
  void TearDown() override { StopProgram(); }
};

TEST_F(LightingE2ETest, OpensAPhotographWithLightingActiveAndLightens)
{
  EXPECT_EQ(GraphicsEditor->ActiveTool(), Brightness3Tool);
  EXPECT_EQ(ToolPanelModule->FrontFrame(), Brightness3Tool->Frame);
  TLxDocument* Opened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(SourceDir + QStringLiteral("/Demo/sunset_by_Aitzol_Berasategi.jpg"),
                                           Opened, false));
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  Screenshot(QStringLiteral("lighting-before.png"));
  TLxPixelBuffer Before;
  ASSERT_TRUE(Before.SetFormat(LxPixelFormat24, Doc->ImagePixels()->GetBounds()));
  Before.CopyFrom(*Doc->ImagePixels());

  ASSERT_TRUE(RunUntil([] { return Brightness3Tool->Frame->LightenTBXButton->isEnabled(); }, 10000));
  EXPECT_FALSE(Brightness3Tool->Frame->FinishingTBXButton->isEnabled());
  QTest::mouseClick(Brightness3Tool->Frame->LightenTBXButton, Qt::LeftButton);
  EXPECT_TRUE(Brightness3Tool->FActive);
  ASSERT_TRUE(RunUntil([] { return Brightness3Tool->Frame->FinishingTBXButton->isEnabled(); }, 10000));
  Screenshot(QStringLiteral("lighting-preview.png"));
  QTest::mouseClick(Brightness3Tool->Frame->FinishingTBXButton, Qt::LeftButton);
  EXPECT_FALSE(Brightness3Tool->FActive);
  Screenshot(QStringLiteral("lighting-after.png"));
  EXPECT_FALSE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_EQ(Doc->History()->Count(), 1);
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(LightingE2ETest, TheLightingDemonstrationPlaysToTheEnd)
{
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  ASSERT_TRUE(DemonstrationModule->RunDemoFile(QStringLiteral("Lighting")));
  bool Shot = false;
  bool OriginalShown = false;
  const int UserTarget = Brightness3Tool->FLightenTo;
  const auto UserDiapason = Brightness3Tool->FDiapason;
  int SeenTarget = 0, SeenMin = 0, SeenMax = 0;
  // Until the demonstration has ended (it takes well under a minute).
  const bool Ended = RunUntil(
      [&] {
        if (!OriginalShown && GraphicsEditor->ActiveTool() == OriginalImageTool) {
          OriginalShown = true;
          Screenshot(QStringLiteral("lighting-demo-original.png"));
        }
        if (!Shot && Brightness3Tool->FActive && Brightness3Tool->FLightenTo > 150) {
          Screenshot(QStringLiteral("lighting-demo-preview.png"));
          Shot = true;
        }
        if (Playback->IsRunning()) {
          SeenTarget = Brightness3Tool->FLightenTo;
          SeenMin = Brightness3Tool->FDiapason.Min;
          SeenMax = Brightness3Tool->FDiapason.Max;
        }
        return !Playback->IsRunning();
      },
      150000);
  ASSERT_TRUE(Ended);
  Screenshot(QStringLiteral("lighting-demo-end.png"));
  // Only the closing note, no error.
  ASSERT_EQ(Messages.size(), 1) << Messages.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(Messages.front().contains(QStringLiteral("finished"), Qt::CaseInsensitive))
      << Messages.front().toStdString();

  auto* Doc = GraphicsEditor->Document();
  ASSERT_TRUE(Doc);
  EXPECT_TRUE(Doc->FFileName.endsWith(QStringLiteral("sunset_by_Aitzol_Berasategi.jpg")));
  // The real pointer dragged the target and both ends of the Diapason; once the
  // demonstration is over the user's own settings are back.
  EXPECT_NEAR(SeenTarget, 160, 3);
  EXPECT_EQ(SeenMin, 3);
  EXPECT_EQ(SeenMax, 5);
  EXPECT_EQ(Brightness3Tool->FLightenTo, UserTarget);
  EXPECT_EQ(Brightness3Tool->FDiapason.Min, UserDiapason.Min);
  EXPECT_EQ(Brightness3Tool->FDiapason.Max, UserDiapason.Max);
  // Ok, Undo and Redo: one step, applied.
  EXPECT_EQ(Doc->History()->Count(), 1);
  EXPECT_EQ(Doc->History()->Position(), 1);
  EXPECT_FALSE(Brightness3Tool->FActive);
  EXPECT_FALSE(Doc->FEditing);
  // The closing held the original-image button down with the real pointer, then let it go.
  EXPECT_TRUE(OriginalShown);
  EXPECT_NE(GraphicsEditor->ActiveTool(), OriginalImageTool);
}

}  // namespace
