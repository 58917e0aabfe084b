// The program on a real X display: it opens a photograph with Lighting active, and the
// Lighting demonstration plays from its first line to its last with the real pointer, leaving
// the lightened photograph with one undo step. Screenshots are kept beside the test binary for
// people to look at.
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

const QString SourceDir = QStringLiteral(HALVORA_SOURCE_DIR);

QString ArtifactPath(const QString& Name)
{
  const QString Folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
  QDir().mkpath(Folder);
  return Folder + QLatin1Char('/') + Name;
}

// Runs the event loop (which blocks between events, so the idle handlers run as in the
// program) until Condition holds or Milliseconds have passed.
bool RunUntil(const std::function<bool()>& Condition, int Milliseconds)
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
void Screenshot(const QString& Name)
{
  if (MainForm)
    MainForm->repaint();
  QCoreApplication::processEvents();
  QProcess Import;
  Import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), ArtifactPath(Name)});
  Import.waitForFinished(20000);
}

class LightingE2ETest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE(Dir.isValid());
    LxSetLocalizer(new TLxLocalizer(SourceDir + QStringLiteral("/Languages"), 1033));
    App = std::make_unique<TLxApplication>();
    App->SetTitle(QStringLiteral("Halvora"));
    App->SetProgramFileName(Dir.filePath(QStringLiteral("Halvora")));
    // The program's own creation sequence.
    App->CreateForm(CommonDataModule);
    App->CreateForm(Module);
    GraphicsEditor->FDemoFolder = SourceDir + QStringLiteral("/Demo/");
    DemonstrationModule->FDemoFolder = GraphicsEditor->FDemoFolder;
    DemonstrationModule->FShowAtStartup = false;
    MainForm->move(0, 0);
    MainForm->resize(1200, 860);
    MainForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    // Registration (localisation and the idle handlers) as the settings cycle does it, but
    // without reading whatever settings file the machine has.
    for (int I = 0; I < App->ComponentCount(); ++I)
      if (auto* Client = dynamic_cast<ILxApplicationClient*>(App->Components(I)))
        Client->Register();
    // The first idle pass has run when the labels show their values.
    ASSERT_TRUE(RunUntil([] { return Brightness3Tool->Frame->LightenToLabel->text().endsWith(QStringLiteral("127")); },
                         10000));
  }
  void TearDown() override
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

bool SamePixels(const TLxPixels& A, const TLxPixels& B)
{
  if (A.FWidth != B.FWidth || A.FHeight != B.FHeight)
    return false;
  for (int Y = 0; Y < A.FHeight; ++Y)
    if (std::memcmp(A.PixelPtr(0, Y), B.PixelPtr(0, Y), static_cast<size_t>(A.FWidth) * 3) != 0)
      return false;
  return true;
}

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
  // The real pointer dragged the target and both ends of the Diapason.
  EXPECT_NEAR(Brightness3Tool->FLightenTo, 160, 3);
  EXPECT_EQ(Brightness3Tool->FDiapason.Min, 3);
  EXPECT_EQ(Brightness3Tool->FDiapason.Max, 5);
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
