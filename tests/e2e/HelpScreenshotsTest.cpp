// The pictures of the Getting Started pages, made from the program as it is built: a photograph
// opened, Lighting's preview, the result after OK, in every language. They go where
// HALVORA_HELP_IMAGES says (scripts/help-screenshots points it at Help/images), else beside the
// test binary; either way the test checks that the panel shows every tool.
#include "ProgramFixture.h"

#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsTool.h"
#include "tools/tone/LxBrightness3Tool.h"

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QToolButton>

namespace {

using namespace e2e;

struct TLanguage {
  int Id;
  const char* Suffix;
};

class HelpScreenshots : public ::testing::TestWithParam<TLanguage>, protected ProgramFixture
{
protected:
  void SetUp() override
  {
    if (!StartProgram(GetParam().Id))
      GTEST_SKIP() << "needs an X display";
    // The size at which the pages show them, so that no scaling blurs the texts.
    MainForm->resize(800, 573);
    ASSERT_TRUE(RunUntil([] { return Brightness3Tool->Frame->LightenTBXButton->isVisible(); }, 10000));
  }
  void TearDown() override { StopProgram(); }

  QString Target(const char* Step) const
  {
    const QString Name = QStringLiteral("%1-%2.jpg").arg(QLatin1String(Step), QLatin1String(GetParam().Suffix));
    const QString Folder = qEnvironmentVariable("HALVORA_HELP_IMAGES");
    return Folder.isEmpty() ? ArtifactPath(Name) : Folder + QLatin1Char('/') + Name;
  }

  void Shoot(const char* Step)
  {
    Pause(300);  // the idle pass updates the buttons and the status bar
    MainForm->repaint();
    const QImage Shot = MainForm->grab().toImage();
    ASSERT_EQ(Shot.size(), QSize(800, 573));
    ASSERT_TRUE(Shot.save(Target(Step), "JPEG", 85)) << Target(Step).toStdString();
  }
};

TEST_P(HelpScreenshots, OpenPreviewAndResult)
{
  TLxDocument* Opened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(SourceDir + QStringLiteral("/Demo/sunset_by_Aitzol_Berasategi.jpg"),
                                           Opened, false));
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  ASSERT_TRUE(RunUntil([] { return Brightness3Tool->Frame->LightenTBXButton->isEnabled(); }, 10000));
  // The pictures must show the panel as it is: every tool's button on it.
  int Tools = 0;
  for (QAction* Item : ToolPanelModule->Toolbar->actions())
    if (!Item->isSeparator() && Item->isVisible())
      ++Tools;
  EXPECT_EQ(Tools, 8);
  Shoot("open");
  QTest::mouseClick(Brightness3Tool->Frame->LightenTBXButton, Qt::LeftButton);
  ASSERT_TRUE(RunUntil([] { return Brightness3Tool->Frame->FinishingTBXButton->isEnabled(); }, 20000));
  Shoot("preview");
  QTest::mouseClick(Brightness3Tool->Frame->FinishingTBXButton, Qt::LeftButton);
  ASSERT_TRUE(RunUntil([] { return Brightness3Tool->Frame->LightenTBXButton->isEnabled(); }, 60000));
  Shoot("after");
}

INSTANTIATE_TEST_SUITE_P(Languages, HelpScreenshots,
                         ::testing::Values(TLanguage{1033, "en"}, TLanguage{1031, "de"}, TLanguage{1049, "ru"}),
                         [](const auto& Info) { return std::string(Info.param.Suffix); });

} // namespace
