// The program on a real X display with the real pointer: the Free rotation tool chosen on the
// tool panel, auto-crop switched on, a line drawn across the photograph (the reduced preview
// turns), Ok, the photograph saved and opened again with the full-size result in it.
// Screenshots are kept beside the test binary for people to look at.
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
#include "kernels/LxRotation3Compute.h"
#include "tools/geometry/LxRotation3Tool.h"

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

class Rotation3E2ETest : public ::testing::Test, protected ProgramFixture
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

TEST_F(Rotation3E2ETest, LineDrawnFinishedSavedAndReopened)
{
  TLxDocument* Opened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(SourceDir + QStringLiteral("/Demo/sunset_by_Aitzol_Berasategi.jpg"),
                                           Opened, false));
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  TLxPixelBuffer Original;
  Copy(*Doc->ImagePixels(), Original);

  QToolButton* ToolButton = ToolPanelModule->Toolbar->WidgetForAction(Rotation3Tool->Button);
  ASSERT_TRUE(ToolButton);
  Click(ToolButton);
  ASSERT_TRUE(RunUntil([] { return GraphicsEditor->ActiveTool() == Rotation3Tool; }, 10000));
  TLxRotation3Frame* Frame = Rotation3Tool->Frame;
  ASSERT_TRUE(RunUntil([Frame] { return Frame->isVisible() && Frame->AutoCropTBXCheckBox->isEnabled(); }, 10000));
  EXPECT_FALSE(Frame->FinishingTBXButton->isEnabled());
  Click(Frame->AutoCropTBXCheckBox, QPoint(8, Frame->AutoCropTBXCheckBox->height() / 2));
  ASSERT_TRUE(RunUntil([] { return Rotation3Tool->AutoCrop(); }, 5000));

  // A line across the middle of the photograph, falling by 24 pixels over 320 to the right.
  TLxGraphicsView* View = GraphicsEditor->View();
  ASSERT_TRUE(View);
  const QPoint Middle = View->rect().center();
  const QPoint Start = Middle + QPoint(-160, -12), End = Middle + QPoint(160, 12);
  MoveTo(View->mapToGlobal(Start));
  LxMouseButton(TLxMouseButton::Left, true);
  Pause(60);
  MoveTo(View->mapToGlobal(End));
  Pause(60);
  Screenshot(QStringLiteral("rotation-line.png"));
  LxMouseButton(TLxMouseButton::Left, false);
  ASSERT_TRUE(RunUntil([] { return Rotation3Tool->Rotating() && !Rotation3Tool->Busy(); }, 20000));
  long double Angle = 0;
  ASSERT_TRUE(LineAngle(Start.x() - End.x(), Start.y() - End.y(), Angle));
  EXPECT_EQ(Rotation3Tool->Angle(), Angle);
  EXPECT_LT(Doc->ImagePixels()->FWidth * Doc->ImagePixels()->FHeight, Original.FWidth * Original.FHeight);
  ASSERT_TRUE(RunUntil([Frame] { return Frame->FinishingTBXButton->isEnabled(); }, 5000));
  Screenshot(QStringLiteral("rotation-preview.png"));

  Click(Frame->FinishingTBXButton);
  ASSERT_TRUE(RunUntil([] { return !Rotation3Tool->Rotating() && !Rotation3Tool->Busy(); }, 60000));
  Pause(200);
  Screenshot(QStringLiteral("rotation-after.png"));
  EXPECT_EQ(Doc->History()->Count(), 1);

  // The full-size result is the kernel's Hermite rotation of the photograph, cut.
  TLxRotation3Compute K;
  ASSERT_TRUE(K.SetSource(Original));
  K.FAngle = Angle;
  int32_t W = 0, H = 0;
  K.OutputSize(W, H);
  TLxPixelBuffer Turned;
  ASSERT_TRUE(Turned.SetFormat(LxPixelFormat24, TRect(0, 0, W, H)));
  ASSERT_TRUE(K.Rotate(LxRotationFinishingFilter, Turned));
  const TRect Crop = K.FCropRect;
  ASSERT_TRUE(K.CropToRect(Turned));
  TLxPixelBuffer Expected;
  ASSERT_TRUE(Expected.SetFormat(LxPixelFormat24, TRect(0, 0, Crop.Width(), Crop.Height())));
  Expected.CopyRect(0, 0, TRect(0, 0, Crop.Width(), Crop.Height()), Turned);
  ASSERT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));

  // Undo and redo through the editor, then the saved file holds the result.
  GraphicsEditor->Undo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Original));
  GraphicsEditor->Redo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  const QString Saved = Dir.filePath(QStringLiteral("straightened.png"));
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
