// The noise-reduction tool in the editor: Start at full size with the automatic or manual
// sigma, Start twice, Ok as one undo step, Cancel, a refused allocation, the controls' states,
// settings, demonstration items and recording.
#include "tests/tools/tone/ToolsFixture.h"

#include "kernels/LxRandom.h"
#include "tools/tone/LxBilateralSmoothingTool.h"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

namespace {

// An engine whose memory is always refused.
class TRefusingSmoothing : public TBilateralSmoothing
{
public:
  // Reports success only for a 0-by-0 request, so releasing the grids still works while every real
  // image size fails; for example, SetSize(80, 60) returns false.
  bool SetSize(int32_t Width, int32_t Height) override { return Width == 0 && Height == 0; }
};

// Each test starts with the noise-reduction tool created, registered and made the editor's active
// tool, and with the shared random generator seeded at 0.
class BilateralSmoothingToolTest : public ToolsFixture
{
protected:
  void SetUp() override
  {
    ToolsFixture::SetUp();
    // In its place of the creation sequence: after Lighting, before Local contrast.
    App->CreateModule(BilateralSmoothingTool);
    // AfterConstruction and Register run before SetActiveTool, so the frame and button exist by
    // the time the editor activates the tool.
    BilateralSmoothingTool->AfterConstruction();
    BilateralSmoothingTool->Register();
    Editor->SetActiveTool(BilateralSmoothingTool);
    // Seeds the shared generator so that an automatic estimate made by Start draws the same
    // numbers as EngineResult called with Seed 0.
    LxSetRandomSeed(0);
  }

  TLxBilateralSmoothingTool* Tool() const { return BilateralSmoothingTool; }
  TLxBilateralSmoothingFrame* Frame() const { return BilateralSmoothingTool->Frame; }

  // A smooth picture with hard edges and deterministic noise of about +-6 on every channel.
  QString MakeNoisyImage(const QString& Name, int Width, int Height)
  {
    // Only the first Width*3 bytes of each row are rewritten, one noise value per channel byte, so
    // the picture is treated as three bytes per pixel.
    QImage Image = Picture(Width, Height);
    uint32_t Seed = 12345;
    for (int Y = 0; Y < Height; ++Y) {
      uchar* Line = Image.scanLine(Y);
      for (int I = 0; I < Width * 3; ++I) {
        // A linear congruential step whose unsigned arithmetic wraps modulo 2^32, so the same
        // noise comes out on every run.
        Seed = Seed * 1103515245u + 12345u;
        // Bits 16 and up taken modulo 13 give 0..12, and subtracting 6 gives noise from -6 to +6.
        const int Noise = static_cast<int>((Seed >> 16) % 13) - 6;
        // Halving and adding 60 moves every channel into 60..187 before noise is added; for
        // example, 200 becomes 160, and with noise it lands in 154..166. The clamp to 1..254 is
        // never reached by this range.
        Line[I] = static_cast<uchar>(std::clamp(Line[I] / 2 + 60 + Noise, 1, 254));
      }
    }
    const QString Path = Dir.filePath(Name);
    EXPECT_TRUE(Image.save(Path, "PNG"));
    return Path;
  }

  // The engine's result for Source with the sigma the method gives (the generator from Seed).
  static void EngineResult(const TLxPixels& Source, int Method, int ManualSigma, uint32_t Seed,
                           TLxPixelBuffer& Out, int* UsedSigma = nullptr)
  {
    // A separate engine on the same pixels gives the reference the tool's own result is compared
    // with.
    TBilateralSmoothing Engine;
    ASSERT_TRUE(Engine.SetSize(Source.FWidth, Source.FHeight));
    Engine.FillSource(Source);
    LxSetRandomSeed(Seed);
    // For Manual the estimate is never computed, so no random numbers are drawn and the sigma
    // comes from ManualSigma. Every other method bases it on the estimate made after reseeding
    // from Seed.
    const int Sigma = LxNoiseSigmaForMethod(Method, Method == NoiseMethodManual ? 0.0 : Engine.GetNoiseSigma(),
                                            ManualSigma);
    Engine.Smooth(Sigma);
    // Out first receives a copy of Source, so it has the source's size before StoreResult writes
    // the smoothed samples into it.
    CopyPixels(Source, Out);
    Engine.StoreResult(Out);
    if (UsedSigma)
      *UsedSigma = Sigma;
  }
};

TEST_F(BilateralSmoothingToolTest, ConstructionAndSetters)
{
  EXPECT_EQ(Tool()->FMethod, NoiseMethodNormal);
  EXPECT_EQ(Tool()->FNoiseSigma, 3);
  EXPECT_FALSE(Tool()->FBusy);
  EXPECT_TRUE(Tool()->FExclusive);
  EXPECT_TRUE(Tool()->FPluginAvailable);
  EXPECT_EQ(Tool()->FDemoName, "BilateralSmoothing");
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(Frame()->NoiseReductionMethodItems[NoiseMethodNormal]->isChecked());
  EXPECT_EQ(Frame()->NoiseSigmaTrackBar->minimum(), 0);
  EXPECT_EQ(Frame()->NoiseSigmaTrackBar->maximum(), 30);
  EXPECT_EQ(Frame()->NoiseSigmaTrackBar->tickInterval(), 5);
  EXPECT_EQ(Frame()->NoiseSigmaTrackBar->pageStep(), 1);
  EXPECT_EQ(Frame()->NoiseSigmaTrackBar->value(), 3);
  EXPECT_TRUE(Frame()->TitleLabel->font().bold());
  EXPECT_EQ(ToolPanelModule->FrontFrame(), Frame());

  struct TCase
  {
    int Given, Stored, TrackBar;
  };
  // The setter clamps above 30 but keeps -4 as given, while the slider clamps -4 to its minimum of
  // 0.
  const TCase Cases[] = {{45, 30, 30}, {30, 30, 30}, {12, 12, 12}, {0, 0, 0}, {-4, -4, 0}};
  for (const TCase& C : Cases) {
    Tool()->SetNoiseSigma(C.Given);
    EXPECT_EQ(Tool()->FNoiseSigma, C.Stored) << C.Given;
    EXPECT_EQ(Frame()->NoiseSigmaTrackBar->value(), C.TrackBar) << C.Given;
  }
  // Each method index is applied in turn, and the frame's checked item must follow the stored
  // method.
  for (int M = 0; M < NoiseMethodCount; ++M) {
    Tool()->SetMethod(M);
    EXPECT_EQ(Tool()->FMethod, M);
    EXPECT_EQ(Frame()->MethodItemIndex(), M);
  }
}

TEST_F(BilateralSmoothingToolTest, ControlsFollowTheStateAndTheMethod)
{
  // Idle refreshes the controls' enabled states. With no document open, Start stays disabled.
  Idle();
  EXPECT_FALSE(Frame()->StartTBXButton->isEnabled());
  EXPECT_EQ(Frame()->NoiseSigmaLabel->text(), "Noise Sigma: 3");
  ASSERT_TRUE(Open(MakeNoisyImage("small.png", 120, 90)));
  Idle();
  EXPECT_TRUE(Tool()->Button->isChecked());
  EXPECT_TRUE(Frame()->StartTBXButton->isEnabled());
  EXPECT_TRUE(Frame()->NoiseReductionMethodTntRadioGroup->isEnabled());
  EXPECT_FALSE(Frame()->OKTBXButton->isEnabled());
  EXPECT_FALSE(Frame()->CancelTBXButton->isEnabled());
  // The sigma is the method's to choose except for Manual.
  EXPECT_FALSE(Frame()->NoiseSigmaTrackBar->isEnabled());
  EXPECT_FALSE(Frame()->NoiseSigmaLabel->isEnabled());
  Tool()->SetMethod(NoiseMethodManual);
  Idle();
  EXPECT_TRUE(Frame()->NoiseSigmaTrackBar->isEnabled());
  EXPECT_TRUE(Frame()->NoiseSigmaLabel->isEnabled());

  ASSERT_TRUE(Tool()->Start());
  Idle();
  EXPECT_TRUE(Frame()->OKTBXButton->isEnabled());
  EXPECT_TRUE(Frame()->CancelTBXButton->isEnabled());
  EXPECT_TRUE(Frame()->StartTBXButton->isEnabled());
  // While an edit is open the tool is exclusive, so the editor refuses to switch to the resize
  // tool.
  EXPECT_FALSE(Editor->CanUseTool(ResizeTool));

  // While computing everything is disabled and the hourglass shows.
  Tool()->FBusy = true;
  Idle();
  EXPECT_FALSE(Frame()->StartTBXButton->isEnabled());
  EXPECT_FALSE(Frame()->OKTBXButton->isEnabled());
  EXPECT_FALSE(Frame()->NoiseSigmaTrackBar->isEnabled());
  EXPECT_FALSE(Frame()->NoiseReductionMethodTntRadioGroup->isEnabled());
  // The wait cursor is an application override that follows FBusy; it is removed again once FBusy
  // is cleared and Idle runs.
  ASSERT_TRUE(QApplication::overrideCursor());
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Tool()->FBusy = false;
  Idle();
  EXPECT_FALSE(QApplication::overrideCursor());
  EXPECT_TRUE(Frame()->OKTBXButton->isEnabled());
  // Ends the open edit so that no uncommitted change is left when the fixture tears down.
  Tool()->CancelChanges();
}

TEST_F(BilateralSmoothingToolTest, AutomaticStartOkUndoAndRedo)
{
  TLxGraphicsDocument* Doc = Open(MakeNoisyImage("noisy.png", 300, 200));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);

  // Weak and Strong are started and cancelled, and Normal comes last because it is the one that
  // gets committed and checked through undo and redo.
  for (int Method : {NoiseMethodWeak, NoiseMethodStrong, NoiseMethodNormal}) {
    TLxPixelBuffer Expected;
    int Sigma = 0;
    EngineResult(Before, Method, 0, 0, Expected, &Sigma);
    EXPECT_GT(Sigma, 0) << Method;
    Tool()->SetMethod(Method);
    LxSetRandomSeed(0);
    Meter.Steps = 0;
    ASSERT_TRUE(Tool()->Start()) << Method;
    // The track bar shows the sigma used; the meter went once over the rows.
    EXPECT_EQ(Tool()->FNoiseSigma, Sigma) << Method;
    EXPECT_EQ(Frame()->NoiseSigmaTrackBar->value(), Sigma) << Method;
    // The noisy image is 200 rows high, so one meter step per row gives 200.
    EXPECT_EQ(Meter.Steps, 200) << Method;
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected)) << Method;
    EXPECT_FALSE(SamePixels(*Doc->ImagePixels(), Before)) << Method;
    // Nothing is committed before Ok.
    EXPECT_TRUE(SamePixels(*Doc->FWorkingCopy, Before)) << Method;
    EXPECT_EQ(Doc->History()->Count(), 0);
    if (Method != NoiseMethodNormal) {
      Tool()->CancelChanges();
      continue;
    }
    Tool()->Ok();
    EXPECT_FALSE(Doc->FEditing);
    EXPECT_FALSE(Doc->FUnchanged);
    EXPECT_EQ(Doc->History()->Count(), 1);
    // After Ok the working copy's pixel memory is released.
    EXPECT_FALSE(Doc->FWorkingCopy->FBits);
    // The grids go back once the edit is over.
    EXPECT_EQ(Tool()->Smoothing()->Width(), 0);
    Editor->Undo();
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
    Editor->Redo();
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
    // The final Undo leaves the document at Before for the end of the test.
    Editor->Undo();
  }
}

TEST_F(BilateralSmoothingToolTest, StartTwiceFiltersTheUnfilteredImageAndCancelRestores)
{
  TLxGraphicsDocument* Doc = Open(MakeNoisyImage("noisy.png", 160, 120));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before, Once;
  CopyPixels(*Doc->ImagePixels(), Before);
  // Once is the single-pass result with a manual sigma of 12.
  EngineResult(Before, NoiseMethodManual, 12, 0, Once);

  Tool()->SetMethod(NoiseMethodManual);
  Tool()->SetNoiseSigma(12);
  ASSERT_TRUE(Tool()->Start());
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Once));
  // A second Start gives the same pixels as the first, so each Start filters the image as it was
  // before the edit, not the previous result.
  ASSERT_TRUE(Tool()->Start());
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Once));
  // A sigma of 0 copies the samples: the image as it was before any Start.
  Tool()->SetNoiseSigma(0);
  ASSERT_TRUE(Tool()->Start());
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  Tool()->SetNoiseSigma(12);
  // Leaves a filtered result open so that Cancel has something to undo.
  ASSERT_TRUE(Tool()->Start());

  Tool()->CancelChanges();
  EXPECT_FALSE(Doc->FEditing);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_EQ(Doc->History()->Count(), 0);
  EXPECT_TRUE(Doc->FUnchanged);
  EXPECT_EQ(Tool()->Smoothing()->Width(), 0);
  // Ok and Cancel without an edit change nothing.
  Tool()->Ok();
  Tool()->CancelChanges();
  EXPECT_EQ(Doc->History()->Count(), 0);
}

// A clean photograph gives an estimate of 0: the automatic methods then change nothing, and
// the frame says so instead of leaving the user with "Noise Sigma: 0" and no visible effect.
TEST_F(BilateralSmoothingToolTest, NoNoiseFoundIsExplained)
{
  // A uniformly filled picture with no noise, so an automatic estimate is expected to yield a
  // sigma of 0.
  QImage Clean(120, 90, QImage::Format_RGB888);
  Clean.fill(QColor(90, 140, 200));
  ASSERT_TRUE(Clean.save(Dir.filePath("clean.png"), "PNG"));
  TLxGraphicsDocument* Doc = Open(Dir.filePath("clean.png"));
  ASSERT_TRUE(Doc);
  const QString Explained = GetLocalString(TextNoiseNoneFound);
  ASSERT_FALSE(Explained.isEmpty());
  const struct
  {
    int Method;
    bool Explained;
  } Cases[] = {{NoiseMethodWeak, true}, {NoiseMethodNormal, true}, {NoiseMethodStrong, true}, {NoiseMethodManual, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Method);
    Tool()->SetMethod(C.Method);
    // A sigma of 0 makes Manual also end up with "Noise Sigma: 0", so the cases differ only in the
    // method.
    Tool()->SetNoiseSigma(0);
    Idle();
    EXPECT_FALSE(Frame()->ExplanationLabel->isVisibleTo(Frame()));
    ASSERT_TRUE(Tool()->Start());
    Idle();
    EXPECT_EQ(Frame()->NoiseSigmaLabel->text(), GetLocalString(TextNoiseSigma) + ": 0");
    EXPECT_EQ(Frame()->ExplanationLabel->isVisibleTo(Frame()), C.Explained);
    EXPECT_EQ(Frame()->ExplanationLabel->text(), Explained);
    // Choosing Manual, as the text says, takes the explanation away.
    Frame()->NoiseReductionMethodItems[NoiseMethodManual]->click();
    Idle();
    EXPECT_FALSE(Frame()->ExplanationLabel->isVisibleTo(Frame()));
    Tool()->CancelChanges();
  }
  // A photograph with noise: the filter works and nothing needs explaining.
  Editor->CloseCurrentDocument();
  ASSERT_TRUE(Open(MakeNoisyImage("noisy.png", 120, 90)));
  Tool()->SetMethod(NoiseMethodNormal);
  ASSERT_TRUE(Tool()->Start());
  Idle();
  EXPECT_GT(Tool()->FNoiseSigma, 0);
  EXPECT_FALSE(Frame()->ExplanationLabel->isVisibleTo(Frame()));
  // The text is there in every language.
  for (const uint16_t Language : {1031, 1049}) {
    SetLanguage(Language);
    EXPECT_NE(GetLocalString(TextNoiseNoneFound), Explained) << Language;
    EXPECT_EQ(Frame()->ExplanationLabel->text(), GetLocalString(TextNoiseNoneFound)) << Language;
  }
}

TEST_F(BilateralSmoothingToolTest, ARefusedAllocationIsReportedAndChangesNothing)
{
  TLxGraphicsDocument* Doc = Open(MakeNoisyImage("noisy.png", 80, 60));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  // The refusing engine makes Start's allocation fail, which exercises the error path.
  Tool()->SetSmoothing(std::make_unique<TRefusingSmoothing>());
  // Kept so the test can check that the failed Start left the sigma shown on the track bar
  // untouched.
  const int Sigma = Tool()->FNoiseSigma;

  EXPECT_FALSE(Tool()->Start());
  // Exactly one message: the failure is reported once and nothing else is shown.
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0], GetLocalString(TextNoiseNoMemory));
  EXPECT_FALSE(Messages[0].isEmpty());
  EXPECT_FALSE(Doc->FEditing);
  EXPECT_TRUE(Doc->FUnchanged);
  EXPECT_EQ(Doc->History()->Count(), 0);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_EQ(Tool()->FNoiseSigma, Sigma);
  EXPECT_FALSE(Tool()->FBusy);
  Idle();
  EXPECT_TRUE(Frame()->StartTBXButton->isEnabled());
  EXPECT_FALSE(Frame()->OKTBXButton->isEnabled());
  EXPECT_FALSE(QApplication::overrideCursor());
}

TEST_F(BilateralSmoothingToolTest, ClosingTheDocumentDropsTheResult)
{
  TLxGraphicsDocument* Doc = Open(MakeNoisyImage("noisy.png", 80, 60));
  ASSERT_TRUE(Doc);
  ASSERT_TRUE(Tool()->Start());
  // Closing the document while an edit is open ends it without a commit and releases the grids.
  Tool()->DocumentClosing(Doc);
  EXPECT_FALSE(Doc->FEditing);
  EXPECT_TRUE(Doc->FUnchanged);
  EXPECT_EQ(Tool()->Smoothing()->Width(), 0);
}

TEST_F(BilateralSmoothingToolTest, SavingCommitsTheShownResult)
{
  TLxGraphicsDocument* Doc = Open(MakeNoisyImage("noisy.png", 80, 60));
  ASSERT_TRUE(Doc);
  Tool()->SetMethod(NoiseMethodManual);
  Tool()->SetNoiseSigma(10);
  ASSERT_TRUE(Tool()->Start());
  TLxPixelBuffer Shown;
  CopyPixels(*Doc->ImagePixels(), Shown);
  const QString Out = Dir.filePath("saved.png");
  // Saving while an edit is open commits the result shown as one history step and closes the edit,
  // so the file holds the filtered pixels.
  ASSERT_TRUE(Doc->SaveToFile(Out, LxGraphicsFormatPng));
  EXPECT_FALSE(Doc->FEditing);
  EXPECT_EQ(Doc->History()->Count(), 1);
  TLxGraphicsDocument* Reopened = Open(Out);
  ASSERT_TRUE(Reopened);
  EXPECT_TRUE(SamePixels(*Reopened->ImagePixels(), Shown));
}

// ---- settings ----

QByteArray Saved(TLxBilateralSmoothingTool* Tool)
{
  // Writes the tool's settings into an in-memory buffer and returns the bytes.
  QBuffer Stream;
  Stream.open(QIODevice::WriteOnly);
  TLxSDFWriter Writer(&Stream, false);
  Tool->SaveSettings(Writer);
  return Stream.data();
}

// Builds a single node 1 with the given identifier and integer items, to feed LoadSettings input
// that the tool did not write itself.
QByteArray Node(const QUuid& Guid, const std::vector<std::pair<int, int32_t>>& Items)
{
  QBuffer Stream;
  Stream.open(QIODevice::WriteOnly);
  TLxSDFWriter Writer(&Stream, false);
  Writer.BeginNode(1, Guid);
  for (const auto& [Id, Value] : Items)
    Writer.WriteInteger(static_cast<uint32_t>(Id), Value);
  Writer.EndNode();
  return Stream.data();
}

TEST_F(BilateralSmoothingToolTest, SettingsRoundTrip)
{
  Tool()->SetMethod(NoiseMethodManual);
  Tool()->SetNoiseSigma(17);
  const QByteArray Bytes = Saved(Tool());
  {
    TLxSDFReader Reader(Bytes);
    // Item 1 holds the method index and item 2 the sigma; Manual is stored as 3.
    ASSERT_TRUE(Reader.OpenNode(1, QUuid("{45BE0BDD-1E0A-4757-B6F0-D6D6C88C1CEC}")));
    int32_t Method = 0, Sigma = 0;
    ASSERT_TRUE(Reader.ReadInteger(1, Method));
    ASSERT_TRUE(Reader.ReadInteger(2, Sigma));
    EXPECT_EQ(Method, 3);
    EXPECT_EQ(Sigma, 17);
  }
  Tool()->SetMethod(NoiseMethodWeak);
  Tool()->SetNoiseSigma(2);
  {
    TLxSDFReader Reader(Bytes);
    // Loading the earlier bytes must undo the Weak / 2 settings made in between and also update
    // the radio group and the track bar.
    Tool()->LoadSettings(Reader);
  }
  EXPECT_EQ(Tool()->FMethod, NoiseMethodManual);
  EXPECT_TRUE(Frame()->NoiseReductionMethodItems[NoiseMethodManual]->isChecked());
  EXPECT_EQ(Tool()->FNoiseSigma, 17);
  EXPECT_EQ(Frame()->NoiseSigmaTrackBar->value(), 17);

  struct TCase
  {
    const char* Name;
    QUuid Guid;
    std::vector<std::pair<int, int32_t>> Items;
    int Method, Sigma;
  };
  // Each case starts from method 0 and sigma 5. A missing item keeps its current value, a sigma of
  // 99 is clamped to 30, method 9 is clamped to the last index 3, and a node with another tool's
  // identifier changes nothing.
  const TCase Cases[] = {
    {"only the method", LxBilateralSmoothingSettingsGuid, {{1, 2}}, 2, 5},
    {"a sigma above the track bar", LxBilateralSmoothingSettingsGuid, {{2, 99}}, 0, 30},
    {"a method beyond the items", LxBilateralSmoothingSettingsGuid, {{1, 9}}, 3, 5},
    {"another tool's node", LxBrightness3SettingsGuid, {{1, 2}, {2, 9}}, 0, 5},
  };
  for (const TCase& C : Cases) {
    Tool()->SetMethod(NoiseMethodWeak);
    Tool()->SetNoiseSigma(5);
    TLxSDFReader Reader(Node(C.Guid, C.Items));
    Tool()->LoadSettings(Reader);
    EXPECT_EQ(Tool()->FMethod, C.Method) << C.Name;
    EXPECT_EQ(Tool()->FNoiseSigma, C.Sigma) << C.Name;
  }
}

// ---- demonstrations ----

TEST_F(BilateralSmoothingToolTest, DemonstrationItemsInOrderReachTheTool)
{
  QStringList Names;
  // Collects, in registration order, every demonstration component whose name starts with the
  // tool's prefix.
  for (int I = 0; I < DemonstrationModule->ComponentCount(); ++I)
    if (DemonstrationModule->Components(I).Name.startsWith("BILATERALSMOOTHING"))
      Names << DemonstrationModule->Components(I).Name;
  EXPECT_EQ(Names, (QStringList{"BILATERALSMOOTHING", "BILATERALSMOOTHINGNOISESIGMA",
                                "BILATERALSMOOTHINGNOISEREDUCTIONMETHOD", "BILATERALSMOOTHINGSTART",
                                "BILATERALSMOOTHINGOK", "BILATERALSMOOTHINGCANCEL"}));
  const auto Command = [](const QString& Name) -> const TLxDemoCommandInfo* {
    for (int I = 0; I < DemonstrationModule->CommandCount(); ++I)
      if (DemonstrationModule->Commands(I).Name == Name)
        return &DemonstrationModule->Commands(I);
    return nullptr;
  };
  const TLxDemoCommandInfo* Sigma = Command("BILATERALSMOOTHINGNOISESIGMA");
  const TLxDemoCommandInfo* Method = Command("BILATERALSMOOTHINGNOISEREDUCTIONMETHOD");
  ASSERT_TRUE(Sigma && Method);
  // The sigma command clamps like the setter, so 44 becomes 30.
  Sigma->OnInteger(44);
  EXPECT_EQ(Tool()->FNoiseSigma, 30);
  Method->OnInteger(3);
  EXPECT_EQ(Tool()->FMethod, 3);
  // The method command defaults to 1, the index of the Normal item.
  EXPECT_EQ(Method->DefaultInteger, 1);

  TLxGraphicsDocument* Doc = Open(MakeNoisyImage("noisy.png", 80, 60));
  ASSERT_TRUE(Doc);
  // Start through the command opens an edit, and Cancel closes it. The second Start followed by Ok
  // adds exactly one history step.
  Command("BILATERALSMOOTHINGSTART")->OnCommand();
  EXPECT_TRUE(Doc->FEditing);
  Command("BILATERALSMOOTHINGCANCEL")->OnCommand();
  EXPECT_FALSE(Doc->FEditing);
  Command("BILATERALSMOOTHINGSTART")->OnCommand();
  Command("BILATERALSMOOTHINGOK")->OnCommand();
  EXPECT_EQ(Doc->History()->Count(), 1);
}

TEST_F(BilateralSmoothingToolTest, TheFrameRecordsWhatTheUserDoes)
{
  ASSERT_TRUE(Open(MakeNoisyImage("noisy.png", 80, 60)));
  Idle();
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  // Recording needs a loaded script; here it holds only the header line.
  Playback->Script().LoadFromStrings({QStringLiteral("[Script]")});
  ASSERT_TRUE(Playback->StartRecording(0));
  Frame()->NoiseReductionMethodItems[NoiseMethodManual]->click();
  Idle();
  Frame()->NoiseSigmaTrackBar->setValue(8);
  Frame()->StartTBXButton->click();
  Idle();
  Frame()->CancelTBXButton->click();
  Idle();
  Frame()->StartTBXButton->click();
  Idle();
  Frame()->OKTBXButton->click();
  // A setter moves the control without recording.
  Tool()->SetNoiseSigma(4);
  Playback->StopRecording();
  // Each action the user takes records a pointer move to the control followed by the command. The
  // method line records index 3 for Manual.
  EXPECT_EQ(Playback->Script().ScriptLines(),
            (QStringList{"MouseCurvedMove BilateralSmoothingNoiseReductionMethod", "BilateralSmoothingNoiseReductionMethod 3",
                         "MouseCurvedMove BilateralSmoothingNoiseSigma", "BilateralSmoothingNoiseSigma 8",
                         "MouseCurvedMove BilateralSmoothingStart", "BilateralSmoothingStart",
                         "MouseCurvedMove BilateralSmoothingCancel", "BilateralSmoothingCancel",
                         "MouseCurvedMove BilateralSmoothingStart", "BilateralSmoothingStart",
                         "MouseCurvedMove BilateralSmoothingOK", "BilateralSmoothingOK"}));
  // The setter still changed the value even though it recorded nothing.
  EXPECT_EQ(Tool()->FNoiseSigma, 4);
}

// ---- languages ----

TEST_F(BilateralSmoothingToolTest, TheFrameSpeaksEveryLanguage)
{
  struct TCase
  {
    int LangId;
    const char* Title;
    const char* Normal;
    const char* Start;
  };
  const TCase Cases[] = {
    {1033, "Noise Reduction", "Normal (Recommended)", "Start"},
    {1031, "Rauschminderung", "Normal (empfohlen)", "Start"},
    {1049, "\u041f\u043e\u0434\u0430\u0432\u043b\u0435\u043d\u0438\u0435 \u0448\u0443\u043c\u0430",
     "\u041e\u0431\u044b\u0447\u043d\u043e\u0435 (\u0440\u0435\u043a\u043e\u043c\u0435\u043d\u0434\u0443\u0435\u0442\u0441\u044f)",
     "\u041d\u0430\u0447\u0430\u0442\u044c"},
  };
  for (const TCase& C : Cases) {
    SetLanguage(static_cast<uint16_t>(C.LangId));
    // Confirms that the switch took effect before the frame's texts are compared.
    ASSERT_EQ(CurrentLanguage(), C.LangId);
    Idle();
    EXPECT_EQ(Frame()->TitleLabel->text(), QString::fromUtf8(C.Title)) << C.LangId;
    EXPECT_EQ(Tool()->Button->toolTip(), QString::fromUtf8(C.Title)) << C.LangId;
    EXPECT_EQ(Frame()->NoiseReductionMethodItems[1]->text(), QString::fromUtf8(C.Normal)) << C.LangId;
    EXPECT_EQ(Frame()->StartTBXButton->text(), QString::fromUtf8(C.Start)) << C.LangId;
    // The sigma label is rebuilt from the localized prefix followed by ": " and the value.
    EXPECT_TRUE(Frame()->NoiseSigmaLabel->text().startsWith(GetLocalString(TextNoiseSigma) + ": ")) << C.LangId;
    EXPECT_FALSE(GetLocalString(TextNoiseNoMemory).isEmpty()) << C.LangId;
  }
}

}  // namespace
