// The geometric tools' undo steps (crop, free rotation, resize, quarter turn) go through the
// history's compressed store like every other step: undone and redone they give back the
// exact pixels and size of image and original, also when every block has left memory for the
// temporary file and when no such file can be made.
#include "tests/tools/tone/ToolsFixture.h"

#include "foundation/LxHistoryStore.h"
#include "tools/geometry/LxCrop2PlusTool.h"
#include "tools/geometry/LxRotateTool.h"
#include "tools/geometry/LxRotation3Tool.h"

#include <functional>
#include <vector>

namespace {

constexpr long double Pi = 3.1415926535897932385L;

class GeometryHistoryTest : public ToolsFixture
{
protected:
  void SetUp() override
  {
    ToolsFixture::SetUp();
    App->CreateModule(Crop2PlusTool);
    Crop2PlusTool->AfterConstruction();
    Crop2PlusTool->Register();
    App->CreateModule(Rotation3Tool);
    Rotation3Tool->AfterConstruction();
    Rotation3Tool->Register();
    App->CreateModule(RotateTool);
    RotateTool->AfterConstruction();
    RotateTool->Register();
  }

  struct TSnapshot
  {
    TLxPixelBuffer Image;
    TLxPixelBuffer Original;
  };
  void Take(TLxGraphicsDocument* Doc, TSnapshot& S)
  {
    CopyPixels(*Doc->ImagePixels(), S.Image);
    CopyPixels(*Doc->OriginalPixels(), S.Original);
  }
  void Expect(TLxGraphicsDocument* Doc, const TSnapshot& S, const char* Where)
  {
    SCOPED_TRACE(Where);
    EXPECT_EQ(Doc->ImageRect(), S.Image.GetBounds());
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), S.Image));
    EXPECT_TRUE(SamePixels(*Doc->OriginalPixels(), S.Original));
    EXPECT_FALSE(Doc->FWorkingCopy->FBits);
  }
};

TEST_F(GeometryHistoryTest, EveryStepUndoesAndRedoesExactlyThroughTheStore)
{
  const struct
  {
    const char* Name;
    int64_t Budget;        // 1: every block leaves memory
    bool DiskFull;         // no temporary file can be made
    bool WantSpilled;
  } Cases[] = {
      {"in memory", int64_t(1) << 30, false, false},
      {"spilled to the temporary file", 1, false, true},
      {"temporary file refused", 1, true, false},
  };
  const std::vector<std::pair<const char*, std::function<bool()>>> Steps = {
      {"crop", [] {
         Crop2PlusTool->Select(nullptr);
         Crop2PlusTool->SetCropRect(TRect(37, 21, 351, 262));
         return Crop2PlusTool->Perform();
       }},
      {"free rotation", [this] {
         Rotation3Tool->Select(nullptr);
         Idle();
         if (!Rotation3Tool->RotateByAngle(4.3L * Pi / 180))
           return false;
         Rotation3Tool->Finishing();
         return !Rotation3Tool->Rotating();
       }},
      {"resize", [this] {
         ResizeTool->Select(nullptr);
         Idle();
         ResizeTool->SetNewWidth(211);
         return ResizeTool->Execute();
       }},
      {"quarter turn", [] { return RotateTool->Perform(RotateOperationRight); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The original goes to the temporary file once it is stored: a file that cannot be made
    // must be missing by then.
    const QString Photo = MakeImage(QStringLiteral("photo.png"), 400, 300);
    const bool TempDirSet = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray TempDir = qgetenv("TMPDIR");
    if (C.DiskFull)
      qputenv("TMPDIR", "/nonexistent/halvora");
    TLxGraphicsDocument* Doc = Open(Photo);
    ASSERT_TRUE(Doc);
    // Compared once: the original is stored now.
    ASSERT_TRUE(Doc->OriginalPixels());
    Doc->ReleaseOriginal();
    if (C.DiskFull && TempDirSet)
      qputenv("TMPDIR", TempDir);
    else if (C.DiskFull)
      qunsetenv("TMPDIR");
    TLxHistoryStore& Store = Doc->History()->Store();
    Store.SetBudget(C.Budget);
    const int64_t SpilledAtOpen = Store.SpilledBytes();
    EXPECT_EQ(SpilledAtOpen > 0, !C.DiskFull);

    std::vector<TSnapshot> States(Steps.size() + 1);
    Take(Doc, States[0]);
    for (size_t I = 0; I < Steps.size(); ++I) {
      SCOPED_TRACE(Steps[I].first);
      ASSERT_TRUE(Steps[I].second());
      ASSERT_EQ(Doc->History()->Position(), int(I + 1));
      Take(Doc, States[I + 1]);
    }
    EXPECT_NE(States[1].Image.GetBounds(), States[0].Image.GetBounds());
    EXPECT_EQ(Store.SpilledBytes() > SpilledAtOpen, C.WantSpilled);
    if (C.WantSpilled) {
      EXPECT_EQ(Store.ResidentBytes(), 0);
    }

    for (size_t I = Steps.size(); I > 0; --I) {
      Editor->Undo();
      Expect(Doc, States[I - 1], Steps[I - 1].first);
    }
    for (size_t I = 0; I < Steps.size(); ++I) {
      Editor->Redo();
      Expect(Doc, States[I + 1], Steps[I].first);
    }
    Doc->FCloseWithoutPrompt = true;
    ASSERT_TRUE(Editor->CloseCurrentDocument());
  }
}

// A whole-image change made while a tool edits lets the working copy go while it runs:
// refused, the copy comes back. When the edit ends, the copy goes.
TEST_F(GeometryHistoryTest, ARefusedChangeKeepsTheWorkingCopy)
{
  TLxGraphicsDocument* Doc = Open(MakeImage(QStringLiteral("photo.png"), 40, 30));
  ASSERT_TRUE(Doc);
  EXPECT_FALSE(Doc->FWorkingCopy->FBits);
  Doc->BeginEditing(nullptr);
  TLxPixelBuffer Image;
  CopyPixels(*Doc->ImagePixels(), Image);
  EXPECT_FALSE(Doc->Crop(TRect(50, 50, 60, 60)));
  EXPECT_TRUE(SamePixels(*Doc->FWorkingCopy, Image));
  EXPECT_FALSE(Doc->Resize(0, 10, true));
  EXPECT_TRUE(SamePixels(*Doc->FWorkingCopy, Image));
  ASSERT_TRUE(Doc->RotateRight());
  EXPECT_EQ(Doc->FWorkingCopy->GetBounds(), TRect(0, 0, 30, 40));
  EXPECT_TRUE(SamePixels(*Doc->FWorkingCopy, *Doc->ImagePixels()));
  Doc->StopEditing();
  EXPECT_FALSE(Doc->FWorkingCopy->FBits);
  Doc->FCloseWithoutPrompt = true;
}

}  // namespace
