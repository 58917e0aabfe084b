// The crop tool on a real X display with the real pointer: the tool chosen on the tool panel,
// the photo formats with 3x2, a selection dragged over the photograph, Ok, the result saved
// and opened again at the size the ratio gives. Screenshots are kept beside the test binary.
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
#include "demo/LxDemo.h"
#include "tools/geometry/LxCrop2PlusTool.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace e2e;

class CropE2ETest : public ::testing::Test, protected ProgramFixture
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

TEST_F(CropE2ETest, ThreeByTwoDraggedCroppedSavedAndReopened)
{
  TLxDocument* Opened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(SourceDir + QStringLiteral("/Demo/sunset_by_Aitzol_Berasategi.jpg"),
                                           Opened, false));
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  const TRect Before = Doc->ImageRect();

  QToolButton* ToolButton = ToolPanelModule->Toolbar->WidgetForAction(Crop2PlusTool->Button);
  ASSERT_TRUE(ToolButton);
  Click(ToolButton);
  ASSERT_TRUE(RunUntil([] { return GraphicsEditor->ActiveTool() == Crop2PlusTool; }, 10000));
  TLxCrop2PlusFrame* Frame = Crop2PlusTool->Frame;
  ASSERT_TRUE(RunUntil([Frame] { return Frame->isVisible() && Frame->rbFoto->isEnabled(); }, 10000));
  Click(Frame->rbFoto, QPoint(8, Frame->rbFoto->height() / 2));
  ASSERT_TRUE(RunUntil([Frame] { return Frame->cmbFoto->isVisible(); }, 5000));
  Frame->cmbFoto->setCurrentIndex(6);  // "3x2 (6x9 9x6 15x10 30x20 45x30)"
  ASSERT_EQ(Crop2PlusTool->RatioWidth(), 3);
  ASSERT_EQ(Crop2PlusTool->RatioHeight(), 2);

  // Drag from a quarter of the view to its middle, right and down.
  TLxGraphicsView* View = GraphicsEditor->View();
  ASSERT_TRUE(View);
  const QPoint From(View->width() / 4, View->height() / 4);
  const QPoint To(View->width() / 2 + 37, View->height() / 2 + 11);
  MoveTo(View->mapToGlobal(From));
  Pause(60);
  LxMouseButton(TLxMouseButton::Left, true);
  Pause(60);
  MoveTo(View->mapToGlobal(To));
  Pause(60);
  Screenshot(QStringLiteral("crop-dragging.png"));
  LxMouseButton(TLxMouseButton::Left, false);
  Pause(60);
  const QPoint A = View->ClientToImage(From), B = View->ClientToImage(To);
  const int K = (B.y() - A.y()) / 2;
  ASSERT_GT(K, 10);
  const TRect Expected(A.x(), A.y(), A.x() + 3 * K, A.y() + 2 * K);
  ASSERT_TRUE(RunUntil([] { return Crop2PlusTool->Control()->FState == CropStateShown; }, 5000));
  EXPECT_EQ(Crop2PlusTool->CropRect(), Expected);
  // The status bar shows the selection's size.
  EXPECT_EQ(GraphicsEditor->WStatusPanel->text(), QString::number(3 * K));
  EXPECT_EQ(GraphicsEditor->HStatusPanel->text(), QString::number(2 * K));
  Screenshot(QStringLiteral("crop-selection.png"));

  ASSERT_TRUE(RunUntil([Frame] { return Frame->OkButton->isEnabled(); }, 5000));
  Click(Frame->OkButton);
  ASSERT_TRUE(RunUntil([Doc, K] { return Doc->ImageRect().Width() == 3 * K; }, 10000));
  EXPECT_EQ(Doc->ImageRect().Height(), 2 * K);
  EXPECT_EQ(Doc->History()->Count(), 1);
  Screenshot(QStringLiteral("crop-after.png"));

  const QString Saved = Dir.filePath(QStringLiteral("cropped.png"));
  ASSERT_TRUE(Doc->SaveToFile(Saved, LxGraphicsFormatPng));
  // Undo brings the whole photograph back; the saved file keeps the crop.
  GraphicsEditor->Undo();
  EXPECT_EQ(Doc->ImageRect(), Before);
  ASSERT_TRUE(GraphicsEditor->CloseCurrentDocument());
  TLxDocument* Reopened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(Saved, Reopened, false));
  auto* Again = qobject_cast<TLxGraphicsDocument*>(Reopened);
  ASSERT_TRUE(Again);
  Again->FCloseWithoutPrompt = true;
  EXPECT_EQ(Again->ImageRect(), TRect(0, 0, 3 * K, 2 * K));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();

  // The frame in German and Russian, with the screen formats and the screen's resolution.
  Click(Frame->rbScreen, QPoint(8, Frame->rbScreen->height() / 2));
  ASSERT_TRUE(RunUntil([Frame] { return Frame->lblCurrentResolution->isVisible(); }, 5000));
  struct TLanguage
  {
    uint16_t Id;
    const char* Free;
    const char* Shot;
  } Languages[] = {{1031, "Frei", "crop-frame-de.png"}, {1049, "Свободное", "crop-frame-ru.png"}};
  for (const TLanguage& L : Languages) {
    ASSERT_TRUE(Localizer->SetLanguage(L.Id));
    Pause(100);
    EXPECT_EQ(Frame->rbFree->text(), QString::fromUtf8(L.Free));
    Screenshot(QString::fromLatin1(L.Shot));
  }
}

TEST_F(CropE2ETest, TheCropDemonstrationPlaysToTheEnd)
{
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  ASSERT_TRUE(DemonstrationModule->RunDemoFile(QStringLiteral("Crop")));
  bool Shot = false;
  const bool Ended = RunUntil(
      [&] {
        TLxCrop2PlusToolControl* C = Crop2PlusTool->Control();
        if (!Shot && C && C->FState == CropStateShown) {
          Screenshot(QStringLiteral("crop-demo-selection.png"));
          Shot = true;
        }
        return !Playback->IsRunning();
      },
      150000);
  ASSERT_TRUE(Ended);
  Screenshot(QStringLiteral("crop-demo-end.png"));
  ASSERT_EQ(Messages.size(), 1) << Messages.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(Messages.front().contains(QStringLiteral("finished"), Qt::CaseInsensitive))
      << Messages.front().toStdString();
  auto* Doc = GraphicsEditor->Document();
  ASSERT_TRUE(Doc);
  // The real pointer dragged 3:2 from (700, 500) towards (3400, 2300), k = 1800 div 2, give or
  // take the image pixels one screen pixel covers at the fitted zoom.
  const TRect Cut = Doc->ImageRect();
  EXPECT_EQ(Cut.Width() * 2, Cut.Height() * 3);
  EXPECT_NEAR(Cut.Width(), 2700, 15);
  EXPECT_EQ(Doc->History()->Count(), 1);
  EXPECT_EQ(Doc->History()->Position(), 1);
}

}  // namespace
