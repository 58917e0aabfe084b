// The rotate-and-flip tool: every quick button is one undoable step that turns image and
// original exactly, the plug-in's half turns, the frame's options and preview, and the
// demonstration items.
#include "tests/tools/tone/ToolsFixture.h"
#include "demo/LxDemo.h"
#include "tools/geometry/LxRotateParameters.h"
#include "tools/geometry/LxRotateTool.h"

#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <functional>

namespace {

class RotateToolTest : public ToolsFixture
{
protected:
  void SetUp() override
  {
    ToolsFixture::SetUp();
    App->CreateModule(RotateTool);
    RotateTool->AfterConstruction();
    RotateTool->AddToolbarItems();
    RotateTool->Register();
    // The 5 x 3 picture is small and not square, so every quarter turn swaps the sides. That lets
    // each mapping be checked pixel by pixel.
    Doc = Open(MakeImage("photo.png", 5, 3));
    ASSERT_TRUE(Doc);
    Idle();
  }
  TLxGraphicsDocument* Doc = nullptr;
};

// Where the pixel (x, y) of the result is found in the W x H source.
using TSourceOf = std::function<QPoint(int x, int y, int W, int H)>;

// For each pixel of Result, SourceOf names the Source pixel it must equal, and the first three
// bytes of the two are compared; the first mismatch gives false. The loop runs over Result's size,
// so callers check that size first.
bool IsTransformOf(const TLxPixels& Result, const TLxPixels& Source, const TSourceOf& SourceOf)
{
  for (int y = 0; y < Result.FHeight; ++y)
    for (int x = 0; x < Result.FWidth; ++x) {
      const QPoint S = SourceOf(x, y, Source.FWidth, Source.FHeight);
      if (std::memcmp(Result.PixelPtr(x, y), Source.PixelPtr(S.x(), S.y()), 3) != 0)
        return false;
    }
  return true;
}

TEST_F(RotateToolTest, EachQuickButtonIsOneExactStepThatUndoesAndRedoes)
{
  // Each case maps a result pixel back to the source. In a right turn of 5 x 3 with H = 3, result
  // (0, 0) comes from (0, 2): the bottom-left corner becomes the top-left.
  const struct
  {
    const char* Name;
    QAction* Item;
    int W, H;
    TSourceOf SourceOf;
  } Cases[] = {
      {"right", RotateTool->RotateRightItem, 3, 5, [](int x, int y, int, int H) { return QPoint(y, H - 1 - x); }},
      {"left", RotateTool->RotateLeftItem, 3, 5, [](int x, int y, int W, int) { return QPoint(W - 1 - y, x); }},
      {"horizontal", RotateTool->FlipHorizontalItem, 5, 3, [](int x, int y, int W, int) { return QPoint(W - 1 - x, y); }},
      {"vertical", RotateTool->FlipVerticalItem, 5, 3, [](int x, int y, int, int H) { return QPoint(x, H - 1 - y); }},
  };
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  // Each case ends with an Undo, so every case starts from the unturned picture and the history
  // holds a single entry.
  for (const auto& C : Cases) {
    ASSERT_TRUE(C.Item) << C.Name;
    EXPECT_TRUE(C.Item->isEnabled()) << C.Name;
    C.Item->trigger();
    ASSERT_EQ(Doc->ImagePixels()->FWidth, C.W) << C.Name;
    ASSERT_EQ(Doc->ImagePixels()->FHeight, C.H) << C.Name;
    EXPECT_TRUE(IsTransformOf(*Doc->ImagePixels(), Before, C.SourceOf)) << C.Name;
    // The original is turned along with the image and ends up with the same pixels.
    EXPECT_TRUE(SamePixels(*Doc->OriginalPixels(), *Doc->ImagePixels())) << C.Name;
    EXPECT_FALSE(Doc->FWorkingCopy->FBits) << C.Name;
    EXPECT_EQ(Doc->History()->Count(), 1) << C.Name;
    EXPECT_FALSE(Doc->FUnchanged);
    EXPECT_FALSE(Doc->FEditing);
    EXPECT_EQ(Editor->ActiveTool(), Brightness3Tool);  // the buttons leave the active tool alone

    // Undo restores both buffers exactly, Redo applies the same mapping again, and the last Undo
    // resets for the next case.
    Editor->Undo();
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before)) << C.Name;
    EXPECT_TRUE(SamePixels(*Doc->OriginalPixels(), Before)) << C.Name;
    Editor->Redo();
    EXPECT_TRUE(IsTransformOf(*Doc->ImagePixels(), Before, C.SourceOf)) << C.Name;
    Editor->Undo();
  }

  // Two flips and four right turns restore the picture, one step each.
  for (int i = 0; i < 2; ++i)
    RotateTool->FlipVertical();
  for (int i = 0; i < 4; ++i)
    RotateTool->RotateRight();
  // Two vertical flips and four right turns add six entries, one per call, and together they give
  // back the starting pixels.
  EXPECT_EQ(Doc->History()->Count(), 6);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
}

TEST_F(RotateToolTest, PluginModeTurnsByHalfATurn)
{
  Editor->EnterPluginMode(true);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  // In plugin mode the left item turns by half a turn, so the size stays 5 x 3 and (x, y) comes
  // from (W - 1 - x, H - 1 - y).
  RotateTool->RotateLeftItem->trigger();
  EXPECT_EQ(Doc->ImagePixels()->FWidth, 5);
  EXPECT_EQ(Doc->ImagePixels()->FHeight, 3);
  EXPECT_TRUE(IsTransformOf(*Doc->ImagePixels(), Before,
                            [](int x, int y, int W, int H) { return QPoint(W - 1 - x, H - 1 - y); }));
  // The mirrors stay single.
  RotateTool->FlipHorizontalItem->trigger();
  // A horizontal flip applied on top of the half turn leaves only a vertical mirror of the first
  // picture, so the flip is applied once.
  EXPECT_TRUE(IsTransformOf(*Doc->ImagePixels(), Before, [](int x, int y, int, int H) { return QPoint(x, H - 1 - y); }));
}

TEST_F(RotateToolTest, FrameOptionsPreviewAndDemonstrationItems)
{
  TLxRotateFrame* Frame = RotateTool->Frame;
  ASSERT_TRUE(Frame);
  RotateTool->Select(nullptr);
  Idle();
  // Options start hidden, with the preview hidden and the quick left button shown; clicking
  // ShowOptions swaps the two and relabels the button.
  EXPECT_FALSE(RotateTool->ShowOptions());
  EXPECT_TRUE(Frame->PreviewControl->isHidden());
  EXPECT_FALSE(Frame->RotateLeftButton->isHidden());
  Frame->ShowOptions->click();
  EXPECT_FALSE(Frame->PreviewControl->isHidden());
  EXPECT_TRUE(Frame->RotateLeftButton->isHidden());
  EXPECT_EQ(Frame->ShowOptions->text(), "Hide Options");
  ASSERT_TRUE(Frame->FPreview);
  // A 5 x 3 picture: the preview of a right turn stands upright.
  EXPECT_GT(Frame->FPreview->GetHeight(), Frame->FPreview->GetWidth());

  // Checking an option names the Rotate button after it and turns the preview accordingly.
  Frame->FlipVerticalRadioButton->click();
  // A vertical flip keeps the 5 x 3 shape, so the preview is wider than it is tall.
  EXPECT_EQ(Frame->RotateButton->text(), Frame->FlipVerticalRadioButton->text());
  EXPECT_LT(Frame->FPreview->GetHeight(), Frame->FPreview->GetWidth());
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  // The Rotate button applies the checked option, which here mirrors the rows.
  Frame->RotateButton->click();
  EXPECT_TRUE(IsTransformOf(*Doc->ImagePixels(), Before, [](int x, int y, int, int H) { return QPoint(x, H - 1 - y); }));

  auto Find = [](const QString& Name) -> const TLxDemoCommandInfo* {
    for (int I = 0; I < DemonstrationModule->CommandCount(); ++I)
      if (DemonstrationModule->Commands(I).Name == Name)
        return &DemonstrationModule->Commands(I);
    return nullptr;
  };
  // The frame's buttons and options each have a demonstration item under these names.
  for (const char* Name : {"ROTATIONRIGHT", "ROTATIONLEFT", "ROTATIONHORIZONTAL", "ROTATIONVERTICAL", "ROTATIONPERFORM",
                           "ROTATIONLEFTOPTION", "ROTATIONSHOWOPTIONS", "ROTATIONHIDEOPTIONS"})
    EXPECT_TRUE(Find(QString::fromLatin1(Name))) << Name;
  Find("ROTATIONLEFTOPTION")->OnCommand();
  EXPECT_TRUE(Frame->RotateLeftRadioButton->isChecked());
  Find("ROTATIONHIDEOPTIONS")->OnBoolean(false);
  EXPECT_FALSE(RotateTool->ShowOptions());
  // The picture is 5 x 3 after the flip, so a right turn makes it 3 wide.
  Find("ROTATIONRIGHT")->OnCommand();
  EXPECT_EQ(Doc->ImagePixels()->FWidth, 3);
}

// Every quick button and menu item of the table is a target at its item and a line that does
// what a click on it does.
TEST_F(RotateToolTest, TheQuickItemsOfTheTableArePointsAndCommands)
{
  const QAction* Items[RotateDemoTargetCount] = {
      RotateTool->RotateRightItem,     RotateTool->RotateLeftItem,     RotateTool->FlipVerticalItem,
      RotateTool->FlipHorizontalItem,  RotateTool->RotateRightMenuItem, RotateTool->RotateLeftMenuItem,
      RotateTool->FlipVerticalMenuItem, RotateTool->FlipHorizontalMenuItem};
  for (int I = 0; I < RotateDemoTargetCount; ++I) {
    // The component's name is ROTATION followed by the target name in capitals. Found reflects the
    // last component with that name, and it is true only if that component currently points at the
    // item.
    const QString Name = QStringLiteral("ROTATION") + QString::fromLatin1(LxRotateDemoTargets[I].Name).toUpper();
    bool Found = false;
    for (int C = 0; C < DemonstrationModule->ComponentCount(); ++C)
      if (DemonstrationModule->Components(C).Name == Name)
        Found = DemonstrationModule->Components(C).Current() == Items[I];
    EXPECT_TRUE(Found) << Name.toStdString();
  }
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  // The left turn and the right menu turn cancel each other, and so do the two vertical flips. The
  // four commands therefore leave four entries and the starting pixels.
  for (const char* Word : {"ROTATIONLEFTITEM", "ROTATIONRIGHTMENUITEM", "ROTATIONVERTICALITEM", "ROTATIONVERTICALMENUITEM"}) {
    bool Handled = false;
    DemonstrationModule->ExecuteCommand(DemonstrationModule->Playback(), QString::fromLatin1(Word), Handled, nullptr, {});
    EXPECT_TRUE(Handled) << Word;
  }
  EXPECT_EQ(Doc->History()->Count(), 4);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));

  // A click on a quick button or menu item is recorded as the toolbar's button.
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  // The script is cleared to its header before recording. Each click is recorded as a curved mouse
  // move to the toolbar item followed by the item's name, and the horizontal menu item is recorded
  // as the toolbar's horizontal item.
  Playback->Script().LoadFromStrings({QStringLiteral("[Script]")});
  ASSERT_TRUE(Playback->StartRecording(0));
  RotateTool->FlipHorizontalMenuItem->trigger();
  RotateTool->RotateRightItem->trigger();
  Playback->StopRecording();
  EXPECT_EQ(Playback->Script().ScriptLines(),
            (QStringList{"MouseCurvedMove RotationHorizontalItem", "RotationHorizontalItem",
                         "MouseCurvedMove RotationRightItem", "RotationRightItem"}));
}

}  // namespace
