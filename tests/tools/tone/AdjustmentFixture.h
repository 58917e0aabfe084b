// The tools' fixture with the colour adjustment tool created in its place and registered.
#pragma once

#include "tests/tools/tone/ToolsFixture.h"

#include "tools/tone/LxAdjustmentTool.h"

class AdjustmentFixture : public ToolsFixture
{
protected:
  void SetUp() override
  {
    ToolsFixture::SetUp();
    App->CreateModule(AdjustmentTool);
    AdjustmentTool->AfterConstruction();
    AdjustmentTool->Register();
  }

  // The engine's result for Source at full size, apart from the tool. Means of Contrast are
  // taken from MeansSource (the tool takes them from the preview it computed first).
  static void EngineResult(const TLxPixels& Source, int Type, int Red, int Green, int Blue, TLxPixelBuffer& Out,
                           const TLxPixels* MeansSource = nullptr)
  {
    TLxAdjustmentCompute C;
    C.FAdjustmentType = Type;
    C.FRed = Red;
    C.FGreen = Green;
    C.FBlue = Blue;
    if (MeansSource) {
      TLxPixelBuffer Scratch;
      ASSERT_TRUE(Scratch.SetFormat(LxPixelFormat24, MeansSource->GetBounds()));
      C.SetPixels(MeansSource, &Scratch);
      C.ComputeMeans();
    }
    ASSERT_TRUE(Out.SetFormat(LxPixelFormat24, Source.GetBounds()));
    C.SetPixels(&Source, &Out);
    ASSERT_TRUE(C.Compute());
  }
};
