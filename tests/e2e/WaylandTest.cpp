// The program on Wayland (Weston's headless compositor): no program may move the pointer there,
// so the synthesized input draws its own arrow inside the window and delivers the events itself.
// A photograph opened and turned with it, and the Basics demonstration played to its end with
// the effect it has on X11. Pictures of the window with the drawn pointer are kept.
#include "ProgramFixture.h"

#include "demo/LxDemo.h"
#include "demo/LxDemoLanguage.h"
#include "document/LxEditor.h"
#include "foundation/LxTextIds.h"
#include "imaging/LxGraphicsDocument.h"
#include "tools/geometry/LxRotateTool.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstring>

namespace {

using namespace e2e;

class Wayland : public ::testing::Test, protected ProgramFixture
{
protected:
  void SetUp() override
  {
    if (!OnWayland())
      GTEST_SKIP() << "needs a Wayland compositor: " << qgetenv("HALVORA_NO_WAYLAND").toStdString();
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(Shown);
    ASSERT_TRUE(LxInputSynthDrawsPointer());
    ASSERT_FALSE(LxInputSynthIsNative());
    qputenv("TMPDIR", Dir.path().toLocal8Bit());
  }
  void TearDown() override { StopProgram(); }

  // The window the drawn pointer is in, as it paints itself with the pointer.
  static void PointerShot(const QString& Name)
  {
    QWidget* Pointer = LxDrawnPointer();
    ASSERT_TRUE(Pointer && Pointer->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Pointer->window()->grab().save(ArtifactPath(Name)));
  }
};

TEST_F(Wayland, PhotoOpensAndTurnsWithTheDrawnPointer)
{
  TLxDocument* Opened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(SourceDir + QStringLiteral("/Demo/sunset_by_Aitzol_Berasategi.jpg"),
                                           Opened, false));
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  TLxPixelBuffer Before;
  Copy(*Doc->ImagePixels(), Before);
  const int W = Before.FWidth, H = Before.FHeight;

  QWidget* Left = GraphicsEditor->StandardToolbar->widgetForAction(RotateTool->RotateLeftItem);
  ASSERT_TRUE(Left);
  ASSERT_TRUE(RunUntil([&] { return Left->isEnabled(); }, 10000));
  MoveTo(Left->mapToGlobal(Left->rect().center()));
  // The arrow is drawn where the click goes, inside the main window.
  QWidget* Pointer = LxDrawnPointer();
  ASSERT_TRUE(Pointer);
  EXPECT_EQ(Pointer->window(), MainForm);
  EXPECT_TRUE(Pointer->isVisible());
  EXPECT_EQ(Pointer->mapToGlobal(QPoint()) + Pointer->rect().topLeft(), MainForm->mapToGlobal(QPoint()));
  PointerShot(QStringLiteral("wayland-rotate-pointer.png"));
  Click(Left);
  ASSERT_TRUE(RunUntil([&] { return Doc->ImageRect().Width() == H; }, 10000));
  ASSERT_EQ(Doc->ImageRect().Height(), W);
  EXPECT_EQ(Doc->History()->Count(), 1);
  // Turned left: the stored column x is row W-1-x, read downwards.
  const TLxPixels& After = *Doc->ImagePixels();
  bool Same = true;
  for (int Y = 0; Y < H && Same; ++Y)
    for (int X = 0; X < W && Same; ++X)
      Same = std::memcmp(Before.PixelPtr(X, Y), After.PixelPtr(Y, W - 1 - X), 3) == 0;
  EXPECT_TRUE(Same);
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(Wayland, BasicsPlaysToItsEndAsOnX11)
{
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  Playback->SetSpeed(std::max(2.0, LxDemoSpeedFromEnvironment()));
  const QString Saved = QDir(LxDemoTempFolder()).filePath(QStringLiteral("Seeding corrected.jpg"));
  ASSERT_TRUE(DemonstrationModule->RunDemoFile(QStringLiteral("Basics")));
  // A picture of the first balloon shown with the pointer in place, and of every window the
  // pointer visits (the open and save dialogs are windows of their own).
  bool Shot = false;
  QSet<QWidget*> Visited;
  QTimer Watch;
  QObject::connect(&Watch, &QTimer::timeout, [&] {
    if (QWidget* Pointer = LxDrawnPointer(); Pointer && Pointer->isVisible())
      Visited.insert(Pointer->window());
    auto* Balloon = dynamic_cast<TLxDemoScriptBalloonAction*>(Playback->Action());
    if (!Shot && Balloon && Balloon->Balloon() && Balloon->Balloon()->isVisible() && LxDrawnPointer()) {
      Shot = true;
      PointerShot(QStringLiteral("wayland-basics-pointer.png"));
    }
  });
  Watch.start(50);
  const bool Ended = RunUntil([&] { return !Playback->IsRunning(); }, 240000);
  Watch.stop();
  PointerShot(QStringLiteral("wayland-basics-end.png"));
  ASSERT_TRUE(Ended);
  EXPECT_TRUE(Shot);
  // The main window and at least the open dialog had the pointer drawn in them.
  EXPECT_TRUE(Visited.contains(MainForm));
  EXPECT_GE(Visited.size(), 2);
  // What the same play checks on X11: only the closing note, a correction done, the file saved.
  ASSERT_EQ(Messages.size(), 1) << Messages.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(Messages.front(), GetLocalString(TextDemoFinished)) << Messages.front().toStdString();
  auto* Doc = GraphicsEditor->Document();
  ASSERT_TRUE(Doc);
  EXPECT_FALSE(Doc->FEditing);
  EXPECT_GE(Doc->History()->Count(), 1);
  EXPECT_EQ(Doc->History()->Position(), Doc->History()->Count());
  EXPECT_GT(QFileInfo(Saved).size(), 0) << Saved.toStdString();
}

}  // namespace
