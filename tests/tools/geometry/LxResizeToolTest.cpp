// The resize tool: the proportion rules, the frame's edits and buttons, one undoable step that
// scales image and original, and the demonstration items.
#include "tests/tools/tone/ToolsFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

class ResizeToolTest : public ToolsFixture
{
protected:
  void SetUp() override
  {
    ToolsFixture::SetUp();
    Doc = Open(MakeImage("photo.png", 400, 300));
    ASSERT_TRUE(Doc);
    ResizeTool->Select(nullptr);
    Idle();
  }
  TLxResizeFrame* Frame() const { return ResizeTool->Frame; }
  // Targets reads the pending size straight from the tool's FNewWidth and FNewHeight, so the
  // checks see what the setters stored, whatever the edits show.
  std::pair<int, int> Targets() const { return {ResizeTool->FNewWidth, ResizeTool->FNewHeight}; }
  TLxGraphicsDocument* Doc = nullptr;
};

TEST_F(ResizeToolTest, ProportionRules)
{
  // On selection the targets equal the 400 x 300 image, and proportions start constrained.
  EXPECT_EQ(Targets(), std::make_pair(400, 300));
  EXPECT_TRUE(ResizeTool->FConstrainProportions);
  EXPECT_TRUE(Frame()->ConstrainProportionsCheckBox->isChecked());
  ResizeTool->SetNewWidth(200);
  // With proportions on, width 200 gives height 200 * 300 / 400 = 150.
  EXPECT_EQ(Targets(), std::make_pair(200, 150));
  ResizeTool->SetNewHeight(100);
  // Height 100 gives width 100 * 400 / 300 = 133.33, which is stored as 133; both edits show the
  // stored numbers.
  EXPECT_EQ(Targets(), std::make_pair(133, 100));  // 133.33
  EXPECT_EQ(Frame()->WidthEdit->text(), "133");
  EXPECT_EQ(Frame()->HeightEdit->text(), "100");
  ResizeTool->SetNewHeight(2);
  // 2 * 400 / 300 = 2.67 becomes 3, so the value is rounded to the nearest whole number, not cut
  // off.
  EXPECT_EQ(Targets(), std::make_pair(3, 2));  // 2.67
  ResizeTool->SetNewWidth(1);
  EXPECT_EQ(Targets(), std::make_pair(1, 1));  // 0.75 rounds to 1

  // Switching the rule on makes the target proportional inside the current box.
  ResizeTool->SetConstrainProportions(false);
  ResizeTool->SetNewWidth(200);
  ResizeTool->SetNewHeight(200);
  EXPECT_EQ(Targets(), std::make_pair(200, 200));
  ResizeTool->SetConstrainProportions(true);
  EXPECT_EQ(Targets(), std::make_pair(200, 150));
  ResizeTool->SetConstrainProportions(false);
  ResizeTool->SetNewWidth(300);
  ResizeTool->SetNewHeight(90);
  // From a 300 x 90 box, 4:3 at height 90 needs width 120, which fits inside 300, so the height
  // decides.
  ResizeTool->SetConstrainProportions(true);
  EXPECT_EQ(Targets(), std::make_pair(120, 90));  // the width shrinks

  // Zero and negative targets become 1.
  ResizeTool->SetConstrainProportions(false);
  ResizeTool->SetNewWidth(0);
  ResizeTool->SetNewHeight(-5);
  EXPECT_EQ(Targets(), std::make_pair(1, 1));
}

TEST_F(ResizeToolTest, FrameEditsAndOkState)
{
  // At the image size Ok and Cancel are disabled.
  EXPECT_FALSE(Frame()->OkButton->isEnabled());
  EXPECT_FALSE(Frame()->CancelButton->isEnabled());
  // Typing in the width edit sets the target at once: 100 wide gives 75 high, and the height edit
  // is rewritten to match.
  Frame()->WidthEdit->setText("100");
  EXPECT_EQ(Targets(), std::make_pair(100, 75));
  EXPECT_EQ(Frame()->HeightEdit->text(), "75");
  // The buttons are checked only after Idle, so their enabled state is checked once idle
  // processing has run.
  Idle();
  EXPECT_TRUE(Frame()->OkButton->isEnabled());
  EXPECT_TRUE(Frame()->CancelButton->isEnabled());
  // Text that is not a number is ignored.
  Frame()->HeightEdit->setText("7x");
  EXPECT_EQ(Targets(), std::make_pair(100, 75));
  Frame()->HeightEdit->setText("");
  EXPECT_EQ(Targets(), std::make_pair(100, 75));
  // The arrows step the value.
  Frame()->HeightUpDown->SetPosition(75);
  Frame()->HeightUpDown->Step(1);
  EXPECT_EQ(Targets(), std::make_pair(101, 76));
  // Cancel puts the targets back at the image size, after which Ok is disabled again.
  Frame()->CancelButton->click();
  EXPECT_EQ(Targets(), std::make_pair(400, 300));
  Idle();
  EXPECT_FALSE(Frame()->OkButton->isEnabled());
  // Another tool active: the frame is disabled.
  Brightness3Tool->Select(nullptr);
  Idle();
  EXPECT_FALSE(Frame()->WidthEdit->isEnabled());
}

TEST_F(ResizeToolTest, ExecuteIsOneUndoableStep)
{
  TLxPixelBuffer Image, Original;
  CopyPixels(*Doc->ImagePixels(), Image);
  CopyPixels(*Doc->OriginalPixels(), Original);
  ResizeTool->SetNewWidth(200);
  Idle();
  // Clicking Ok scales both image and original to 200 x 150, lets the working copy go, keeps the
  // targets at the new size and leaves exactly one history entry.
  Frame()->OkButton->click();
  EXPECT_EQ(Doc->ImagePixels()->FWidth, 200);
  EXPECT_EQ(Doc->ImagePixels()->FHeight, 150);
  EXPECT_EQ(Doc->OriginalPixels()->FWidth, 200);
  EXPECT_EQ(Doc->OriginalPixels()->FHeight, 150);
  EXPECT_FALSE(Doc->FWorkingCopy->FBits);
  EXPECT_EQ(Targets(), std::make_pair(200, 150));
  EXPECT_EQ(Doc->History()->Count(), 1);
  EXPECT_FALSE(Doc->FUnchanged);
  EXPECT_FALSE(Doc->FEditing);
  TLxPixelBuffer Resized;
  CopyPixels(*Doc->ImagePixels(), Resized);

  // Undo gives back the exact pixels of image and original; Redo gives back the resized pixels and
  // the resized original.
  Editor->Undo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Image));
  EXPECT_TRUE(SamePixels(*Doc->OriginalPixels(), Original));
  EXPECT_FALSE(Doc->FWorkingCopy->FBits);
  Editor->Redo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Resized));
  EXPECT_EQ(Doc->OriginalPixels()->FWidth, 200);
  EXPECT_FALSE(Doc->FUnchanged);
}

TEST_F(ResizeToolTest, DraftSwitchChoosesTheResampler)
{
  // Both runs start from the same 400 x 300 image, because of the Undo between them, and set the
  // same width of 150. Equal widths with different pixels show that the argument reaches the
  // resampler.
  ResizeTool->SetNewWidth(150);
  ASSERT_TRUE(ResizeTool->Execute(TLxResampling::Draft));
  TLxPixelBuffer Draft;
  CopyPixels(*Doc->ImagePixels(), Draft);
  Editor->Undo();
  ResizeTool->SetNewWidth(150);
  ASSERT_TRUE(ResizeTool->Execute());
  EXPECT_EQ(Doc->ImagePixels()->FWidth, Draft.FWidth);
  EXPECT_FALSE(SamePixels(*Doc->ImagePixels(), Draft));
}

TEST_F(ResizeToolTest, DemonstrationItemsAndReset)
{
  // Find looks a demonstration command up by its name and returns nullptr when no command has it.
  auto Find = [](const QString& Name) -> const TLxDemoCommandInfo* {
    for (int I = 0; I < DemonstrationModule->CommandCount(); ++I)
      if (DemonstrationModule->Commands(I).Name == Name)
        return &DemonstrationModule->Commands(I);
    return nullptr;
  };
  ASSERT_TRUE(Find("RESIZEWIDTH"));
  EXPECT_EQ(Find("RESIZEWIDTH")->DefaultInteger, 100);
  ASSERT_TRUE(Find("RESIZEDISPROPORTIONAL"));
  // The disproportional item given false turns the constraint off, and the proportional item given
  // true turns it back on.
  Find("RESIZEDISPROPORTIONAL")->OnBoolean(false);
  EXPECT_FALSE(ResizeTool->FConstrainProportions);
  Find("RESIZEPROPORTIONAL")->OnBoolean(true);
  EXPECT_TRUE(ResizeTool->FConstrainProportions);
  // Width 80 with proportions gives 80 x 60; DemoReset then returns the targets to the 400 x 300
  // image.
  Find("RESIZEWIDTH")->OnInteger(80);
  EXPECT_EQ(Targets(), std::make_pair(80, 60));
  ResizeTool->DemoReset();
  EXPECT_EQ(Targets(), std::make_pair(400, 300));
  // Height 30 gives width 40, and perform resizes the image to 40 wide. Cancel then leaves 40 x
  // 30, which is now the image size.
  Find("RESIZEHEIGHT")->OnInteger(30);
  Find("RESIZEPERFORM")->OnCommand();
  EXPECT_EQ(Doc->ImagePixels()->FWidth, 40);
  Find("RESIZECANCEL")->OnCommand();
  EXPECT_EQ(Targets(), std::make_pair(40, 30));
}

TEST(ResizeToolAlone, WithoutADocumentTheImageCountsAsOneByOne)
{
  // A tool created with no document and no tool panel has no frame and counts the image as 1 x 1.
  // Width 50 with proportions therefore gives height 50, and Execute fails.
  TLxApplication App;
  TLxResizeTool* Tool = nullptr;
  App.CreateModule(Tool);
  EXPECT_EQ(Tool->Frame, nullptr);  // no tool panel: no frame
  EXPECT_EQ(Tool->ImageWidth(), 1);
  Tool->SetNewWidth(50);
  EXPECT_EQ(Tool->FNewHeight, 50);
  EXPECT_FALSE(Tool->Execute());
}

}  // namespace
