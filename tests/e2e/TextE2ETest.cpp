// The text tool on a real X display with the real pointer, in German and in Russian: the tool
// chosen on the tool panel, the caption typed into the memo, a rectangle dragged over the photo,
// a click outside places it; saved, opened again, the caption is in the pixels exactly as a
// rendering of the same text in the same font gives it. Screenshots are kept beside the test
// binary for people to look at.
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
#include "tools/geometry/LxTextTool.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <utility>

#include <cstring>
#include <functional>

namespace {

using namespace e2e;

struct TCaptionCase
{
  int LangId;
  const char* Caption;  // UTF-8
  const char* FontGroup; // the frame's font group in that language
  const char* Shot;
};

class TextE2ETest : public ::testing::TestWithParam<TCaptionCase>, protected ProgramFixture
{
protected:
  void SetUp() override
  {
    TStart Start;
    Start.LanguageId = GetParam().LangId;
    Start.NeedsXTest = true;
    if (!StartProgram(Start))
      GTEST_SKIP() << "needs an X display with XTest";
    ASSERT_TRUE(Shown);
  }
  void TearDown() override { StopProgram(); }

  // The screen point of an image point on the view.
  static QPoint Screen(int X, int Y)
  {
    TLxGraphicsView* View = GraphicsEditor->View();
    return View->mapToGlobal(View->ImageToClient(QPoint(X, Y)));
  }
};

TEST_P(TextE2ETest, CaptionDraggedPlacedSavedAndReopened)
{
  const QString Caption = QString::fromUtf8(GetParam().Caption);
  TLxDocument* Opened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(SourceDir + QStringLiteral("/Demo/sunset_by_Aitzol_Berasategi.jpg"),
                                           Opened, false));
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  TLxPixelBuffer Original;
  Copy(*Doc->ImagePixels(), Original);

  QToolButton* ToolButton = ToolPanelModule->Toolbar->WidgetForAction(TextTool->Button);
  ASSERT_TRUE(ToolButton);
  // The tool panel takes the width of its widest frame once the frames are laid out: the
  // button is clicked where it has come to rest.
  QPoint Last = ToolButton->mapToGlobal(QPoint());
  ASSERT_TRUE(RunUntil(
      [&] {
        Pause(100);
        const QPoint Now = ToolButton->mapToGlobal(QPoint());
        return std::exchange(Last, Now) == Now;
      },
      10000));
  Click(ToolButton);
  ASSERT_TRUE(RunUntil([] { return GraphicsEditor->ActiveTool() == TextTool; }, 10000));
  TLxTextFrame* Frame = TextTool->Frame;
  ASSERT_TRUE(RunUntil([Frame] { return Frame->isVisible() && Frame->TextTntMemo->isEnabled(); }, 10000));
  EXPECT_EQ(Frame->FontTntGroupBox->title(), QString::fromUtf8(GetParam().FontGroup));

  // The caption into the memo (the keyboard cannot type every script; the memo takes it as
  // typing would), bold, white.
  Click(Frame->TextTntMemo);
  Frame->TextTntMemo->setPlainText(Caption);
  Click(Frame->BoldTBXButton);
  ASSERT_TRUE(RunUntil([] { return TextTool->FFontStyle == LxTextBold; }, 5000));
  TextTool->SetFontColor(0xFFFFFF);

  // A rectangle dragged over the photo with the real pointer.
  const TRect Image = Doc->ImageRect();
  const QPoint From(Image.Width() / 8, Image.Height() / 6), To(Image.Width() * 5 / 8, Image.Height() / 3);
  MoveTo(Screen(From.x(), From.y()));
  LxMouseButton(TLxMouseButton::Left, true);
  Pause(60);
  MoveTo(Screen(To.x(), To.y()));
  Pause(60);
  LxMouseButton(TLxMouseButton::Left, false);
  ASSERT_TRUE(RunUntil([] { return TextTool->Control() && TextTool->Control()->FState == 2; }, 5000));
  const TRect Rect = TextTool->Control()->FRect;
  EXPECT_GT(Rect.Width(), Image.Width() / 3);
  EXPECT_FALSE(TextTool->FMirrorX);
  Pause(200);
  Screenshot(QString::fromLatin1(GetParam().Shot) + QStringLiteral("-placed.png"));

  // A click outside the rectangle places the caption: one undo step.
  Click(GraphicsEditor->View(), GraphicsEditor->View()->ImageToClient(QPoint(Image.Width() / 2, Image.Height() * 7 / 8)));
  ASSERT_TRUE(RunUntil([] { return TextTool->Control()->FState == 0; }, 5000));
  EXPECT_EQ(Doc->History()->Count(), 1);

  // The same text rendered apart from the tool, in the same font, stretched over the rectangle.
  TLxPixelBuffer Text, Stretched, Expected;
  ASSERT_TRUE(LxRenderTextBitmap(Caption.split(QLatin1Char('\n')),
                                 LxCaptionFont(LxDefaultCaptionFont(), 32, LxTextBold), Text));
  ASSERT_TRUE(Text.FBits);
  ASSERT_TRUE(LxStretchTextBitmap(Text, Rect.Width(), Rect.Height(), Stretched));
  Copy(Original, Expected);
  TLxCaptionBlend Blend;
  Blend.Rect = Rect;
  Blend.Color = 0xFFFFFF;
  LxBlendCaption(Expected, Stretched, Blend);
  EXPECT_FALSE(SamePixels(Expected, Original));
  ASSERT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));

  const QString Saved = Dir.filePath(QStringLiteral("caption.png"));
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

INSTANTIATE_TEST_SUITE_P(Languages, TextE2ETest,
                         ::testing::Values(TCaptionCase{1031, "Grüße aus Köln", "Schrift", "text-de"},
                                           TCaptionCase{1049, "Привет из Ялты", "Шрифт", "text-ru"}));

}  // namespace
