// The colour adjustment tool in the editor: the live preview on the reduced copy and its
// histogram, Ok at full size as one undo step, Cancel without a trace, the controls' states
// and labels, settings, demonstration items and recording.
#include "tests/tools/tone/AdjustmentFixture.h"

#include "tools/tone/LxHistogramView.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QToolButton>

#include <cstdlib>

namespace {

class AdjustmentToolTest : public AdjustmentFixture
{
protected:
  void SetUp() override
  {
    AdjustmentFixture::SetUp();
    // The fixture has already created and registered the tool. Making it the active tool here
    // means Frame() is the frame the editor shows, so button clicks in the tests reach a live
    // frame.
    Editor->SetActiveTool(AdjustmentTool);
  }
  // Tool() reads AdjustmentTool at each call. It therefore follows a tool that a test deletes and
  // creates again, as the restart test does.
  TLxAdjustmentTool* Tool() const { return AdjustmentTool; }
  TLxAdjustmentFrame* Frame() const { return AdjustmentTool->Frame; }

  // For looking at the frame: HALVORA_SHOT_DIR=/some/dir saves the main window there.
  void Shot(const char* Name)
  {
    // Without the variable the screenshot is skipped, so ordinary runs write no files.
    const QByteArray ShotDir = qgetenv("HALVORA_SHOT_DIR");
    if (ShotDir.isEmpty())
      return;
    // Pending events run first, so layout changes and repaints from earlier steps are in the
    // grabbed image.
    QCoreApplication::processEvents();
    // The path is the directory, a slash, Name and ".png". For example, "adjustment-preview" with
    // /some/dir becomes /some/dir/adjustment-preview.png.
    MainForm->grab().save(QString::fromLocal8Bit(ShotDir) + QLatin1Char('/') + QLatin1String(Name) + ".png");
  }
};

// At 2000 x 1500 the image is previewed on a reduced copy. Gamma (type 2) with All set is followed
// from Start, through idle recomputation, to Ok, undo and redo.
TEST_F(AdjustmentToolTest, ReducedPreviewFollowsTheStrengthsAndOkComputesAtFullSize)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("large.png", 2000, 1500));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  // The zoom before Start is kept to check that Ok gives it back after the reduced preview has
  // scaled it.
  const TLxZoomRatio Zoom = Editor->View()->Zoom();

  Frame()->GammaTBXButton->click();
  // With All checked, SetRed also sets green and blue, which the next two expectations check.
  Frame()->AllTntCheckBox->click();
  Tool()->SetRed(20);
  EXPECT_EQ(Tool()->FGreen, 20);
  EXPECT_EQ(Tool()->FBlue, 20);
  Frame()->StartTBXButton->click();
  ASSERT_TRUE(Tool()->FActive);
  ASSERT_TRUE(Tool()->FReduced);
  // The reduction table in B3ToolsTest expects 1183 x 888 for this size, so the width stays under
  // 1200.
  EXPECT_LT(Doc->ImagePixels()->FWidth, 1200);
  TLxPixelBuffer Reduced;
  // FSourcePixels is the reduced copy the preview is computed from. A copy of it gives the engine
  // the same input as the tool.
  CopyPixels(*Tool()->FSourcePixels, Reduced);
  TLxPixelBuffer Expected;
  // Type 2 is gamma, as the restart test's captions show. Right after Start, the preview must
  // equal the engine's output on the reduced copy.
  EngineResult(Reduced, 2, 20, 20, 20, Expected);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  // The histogram is the preview's, every pixel counted.
  TLxHistogram Counted;
  LxCountHistogram(*Doc->ImagePixels(), Counted);
  // The comparison is byte for byte, so every bin and the total must equal an unsampled count of
  // the shown preview.
  EXPECT_EQ(std::memcmp(&Frame()->HistogramView->Histogram(), &Counted, sizeof Counted), 0);
  Idle();
  Shot("adjustment-preview");

  // A changed strength recomputes on the next idle pass, not before.
  Frame()->RedTrackBar->setValue(-30);
  // setValue only changes the field. Until Idle runs, the image still equals the strength-20
  // result.
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  // With All set, red's -30 is also green's and blue's, which the expected result (-30, -30, -30)
  // relies on.
  Frame()->GreenTrackBar->setValue(-30);  // hidden while All is set; follows red anyway
  Idle();
  EngineResult(Reduced, 2, -30, -30, -30, Expected);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  LxCountHistogram(*Doc->ImagePixels(), Counted);
  // One red bin is enough to show that the histogram was counted again from the recomputed
  // preview.
  EXPECT_EQ(Frame()->HistogramView->Histogram().Red[128], Counted.Red[128]);

  // The meter is cleared so that only Ok's full-size computation is counted.
  Meter.Steps = 0;
  Frame()->FinishingTBXButton->click();
  // Ok computes from the full-size pixels kept before Start, not from the enlarged preview. That
  // is why the expectation is built from Before.
  EngineResult(Before, 2, -30, -30, -30, Expected);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  // A null FBits means the working copy is released once Ok is done.
  EXPECT_FALSE(Doc->FWorkingCopy->FBits);
  EXPECT_EQ(Editor->View()->Zoom(), Zoom);
  // The reduction during the preview and the result together leave a single history entry.
  EXPECT_EQ(Doc->History()->Count(), 1);
  EXPECT_FALSE(Doc->FEditing);
  EXPECT_FALSE(Tool()->FActive);
  // Ok leaves the strengths at 0 for the next correction; the type stays.
  EXPECT_EQ(Tool()->Signature(), 0);
  EXPECT_EQ(Frame()->RedTrackBar->value(), 0);
  EXPECT_EQ(Tool()->FAdjustmentType, 2);

  // Undo returns the exact opened pixels, and Redo returns the full-size result.
  Editor->Undo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  Editor->Redo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
}

// First saturation (type 3) with separate strengths on a 1600 x 1200 image, then contrast (type 1)
// applied to the saturated result.
TEST_F(AdjustmentToolTest, SaturationShowsProgressAtFullSizeAndContrastKeepsThePreviewsMeans)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("large.png", 1600, 1200));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);

  Frame()->SaturationTBXButton->click();
  Tool()->Start();
  Tool()->SetRed(-40);
  Tool()->SetBlue(25);
  // The setters run after Start, so this idle pass recomputes the preview with (-40, 0, 25) before
  // Finishing.
  Idle();
  Meter.Steps = 0;
  Tool()->Finishing();
  TLxPixelBuffer Expected;
  // Green was never set and All is off, so the strengths are (-40, 0, 25).
  EngineResult(Before, 3, -40, 0, 25, Expected);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  EXPECT_FALSE(SamePixels(*Doc->ImagePixels(), Before));
  // The expected 1200 steps equal the image's height, counted over the full-size computation only,
  // since the meter was cleared just before.
  EXPECT_EQ(Meter.Steps, 1200);
  EXPECT_EQ(Meter.LastMax, 0);  // reset after the computation

  // Contrast: the means come from the reduced copy the preview computed first.
  TLxPixelBuffer Saturated;
  // The saturated full-size image is the input of the contrast step below.
  CopyPixels(*Doc->ImagePixels(), Saturated);
  // Idle runs before the type is switched. During a preview the other type buttons are disabled,
  // as ControlsFollowTypeAllAndPreview shows.
  Idle();
  Frame()->ContrastTBXButton->click();
  ASSERT_EQ(Tool()->FAdjustmentType, 1);
  Tool()->Start();
  TLxPixelBuffer Reduced;
  // Copied right after Start, this is the reduced copy whose means the tool uses for contrast.
  CopyPixels(*Tool()->FSourcePixels, Reduced);
  Tool()->SetRed(35);
  Tool()->SetGreen(-20);
  Idle();
  Tool()->Finishing();
  // Pixels come from the full-size Saturated image and means from Reduced, as in the tool's Ok.
  // Means taken from Saturated itself could give other pixels.
  EngineResult(Saturated, 1, 35, -20, 0, Expected, &Reduced);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  // Each Ok adds one entry: saturation, then contrast.
  EXPECT_EQ(Doc->History()->Count(), 2);
}

// Cancel puts back the exact image with no history entry and the document still unchanged. Closing
// the document during a preview ends the preview.
TEST_F(AdjustmentToolTest, CancelAndClosingLeaveNoTrace)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("large.png", 2000, 1500));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  // A strength of 40 set before Start makes the preview visibly differ from Before.
  Tool()->SetRed(40);
  Tool()->Start();
  Idle();
  EXPECT_FALSE(SamePixels(*Doc->ImagePixels(), Before));
  Frame()->CancelTBXButton->click();
  EXPECT_FALSE(Tool()->FActive);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_EQ(Doc->History()->Count(), 0);
  // FUnchanged stays true, so Cancel does not mark the document as modified.
  EXPECT_TRUE(Doc->FUnchanged);
  EXPECT_EQ(Tool()->FRed, 40);  // the strengths are kept
  // The histogram is the image's again (sampled: 3 MP to every second pixel and row).
  TLxHistogram Counted;
  // After Cancel the frame shows the image's histogram counted with a step of 2, and the bytes
  // must match exactly.
  LxCountHistogram(Before, Counted, 2);
  EXPECT_EQ(std::memcmp(&Frame()->HistogramView->Histogram(), &Counted, sizeof Counted), 0);

  Tool()->Start();
  ASSERT_TRUE(Tool()->FActive);
  // This skips the save question, so CloseCurrentDocument succeeds without a message box.
  Doc->FCloseWithoutPrompt = true;
  EXPECT_TRUE(Editor->CloseCurrentDocument());
  EXPECT_FALSE(Tool()->FActive);
  Idle();
  // With no document left, Start is disabled and the histogram is empty (Count 0).
  EXPECT_FALSE(Frame()->StartTBXButton->isEnabled());
  EXPECT_EQ(Frame()->HistogramView->Histogram().Count, 0u);
}

TEST_F(AdjustmentToolTest, ControlsFollowTypeAllAndPreview)
{
  // At 300 x 200 the preview is never reduced, so every state below is on the image itself.
  ASSERT_TRUE(Open(MakeImage("small.png", 300, 200)));
  Idle();
  // Brightness is the starting type: its button is checked and its name is the group box title.
  EXPECT_TRUE(Frame()->BrightnessTBXButton->isChecked());
  EXPECT_EQ(Frame()->AdjustmentTypeTntGroupBox->title(), "Brightness");
  EXPECT_TRUE(Frame()->StartTBXButton->isEnabled());
  EXPECT_FALSE(Frame()->FinishingTBXButton->isEnabled());
  EXPECT_TRUE(Frame()->GreenTrackBar->isVisible());
  Tool()->SetRed(12);
  Tool()->SetGreen(-7);
  Idle();
  // Labels show "+" before positive values, "-" before negative ones and no sign for 0.
  EXPECT_EQ(Frame()->RedLabel->text(), "Red: +12");
  EXPECT_EQ(Frame()->GreenLabel->text(), "Green: -7");
  EXPECT_EQ(Frame()->BlueLabel->text(), "Blue: 0");

  Frame()->SaturationTBXButton->click();
  EXPECT_FALSE(Frame()->BrightnessTBXButton->isChecked());
  // Checking All copies red's 12 into green and blue. Only red's control stays visible, and its
  // label takes the type's name.
  Frame()->AllTntCheckBox->click();
  Idle();
  EXPECT_EQ(Tool()->FGreen, 12);
  EXPECT_EQ(Frame()->AdjustmentTypeTntGroupBox->title(), "Saturation");
  EXPECT_EQ(Frame()->RedLabel->text(), "Saturation: +12");
  EXPECT_FALSE(Frame()->GreenTrackBar->isVisible());
  EXPECT_FALSE(Frame()->BlueLabel->isVisible());
  Shot("adjustment-all");

  Tool()->Start();
  Idle();
  // Start on a small image previews the image itself, not a reduced copy.
  EXPECT_FALSE(Tool()->FReduced);
  EXPECT_FALSE(Frame()->StartTBXButton->isEnabled());
  EXPECT_TRUE(Frame()->FinishingTBXButton->isEnabled());
  // During a preview only the current type's button stays enabled.
  EXPECT_TRUE(Frame()->SaturationTBXButton->isEnabled());
  EXPECT_FALSE(Frame()->GammaTBXButton->isEnabled());
  // No type change during a preview, even by a script's command.
  Frame()->BrightnessTBXButtonClick(Frame()->GammaTBXButton);
  EXPECT_EQ(Tool()->FAdjustmentType, 3);
  EXPECT_TRUE(Frame()->ExplanationTntMemo->toPlainText().contains("OK"));
  // Reset works during a preview as well and zeroes all three strengths.
  Frame()->ResetTBXButton->click();
  EXPECT_EQ(Tool()->Signature(), 0);
  Tool()->CancelChanges();

  // Equal signatures do not recompute: (0, 1, -50) and (0, 0, 50).
  Frame()->AllTntCheckBox->click();
  // All was clicked off again and red is 0 after Reset. (0, 1, -50) gives 100 - 50 = 50 and (0, 0,
  // 50) gives 50, so SettingsChanged reports no change.
  Tool()->SetGreen(1);
  Tool()->SetBlue(-50);
  Tool()->Start();
  Tool()->SetGreen(0);
  Tool()->SetBlue(50);
  EXPECT_FALSE(Tool()->SettingsChanged());
  Tool()->CancelChanges();

  // An index outside 0..3 is kept without a checked button.
  Tool()->SetAdjustmentType(7);
  // The out-of-range 7 is stored as given, while saturation's button stays checked.
  EXPECT_EQ(Tool()->FAdjustmentType, 7);
  EXPECT_TRUE(Frame()->SaturationTBXButton->isChecked());
}

// The explanation's lines: before Start, during a preview on the image itself and on a
// reduced copy (the reduced copy's sentence first), and after Cancel.
TEST_F(AdjustmentToolTest, ExplanationSaysWhatToDoInEveryState)
{
  // The lines are joined with '\n', which matches the memo's plain text.
  const auto Text = [](std::initializer_list<QString> Lines) { return QStringList(Lines).join(QLatin1Char('\n')); };
  // The idle text is the choose-settings line, then one line made of the click-before text,
  // Start's caption and the click-after text.
  const QString Idle = Text({GetLocalString(TextExplainChooseSettings),
                             GetLocalString(TextExplainClickBefore) + GetLocalString(TextStart) +
                                 GetLocalString(TextExplainClickAfter)});
  const struct
  {
    const char* Name;
    int Width, Height;
    bool Reduced;
  } Images[] = {{"small.png", 300, 200, false}, {"large.png", 1400, 1000, true}};
  for (const auto& I : Images) {
    SCOPED_TRACE(I.Name);
    ASSERT_TRUE(Open(MakeImage(I.Name, I.Width, I.Height)));
    EXPECT_EQ(Frame()->ExplanationTntMemo->toPlainText(), Idle);
    Tool()->Start();
    ASSERT_TRUE(Tool()->FActive);
    ASSERT_EQ(Tool()->FReduced, I.Reduced);
    const QString Preview = Text({GetLocalString(TextExplainPreviewFollows), GetLocalString(TextExplainOkOrCancel)});
    // With a reduced copy, its sentence comes first, on a line of its own, before the preview
    // lines.
    EXPECT_EQ(Frame()->ExplanationTntMemo->toPlainText(),
              I.Reduced ? GetLocalString(TextExplainReducedPreview) + QLatin1Char('\n') + Preview : Preview);
    Tool()->CancelChanges();
    EXPECT_EQ(Frame()->ExplanationTntMemo->toPlainText(), Idle);
    // Each image is closed, so the next round starts with no document from the round before.
    Editor->CloseCurrentDocument();
  }
}

// ---- settings ----

QByteArray Saved(TLxAdjustmentTool* Tool)
{
  // The tool's settings are written into an in-memory stream, and the bytes returned are what
  // LoadSettings reads back.
  QBuffer Stream;
  Stream.open(QIODevice::WriteOnly);
  TLxSDFWriter Writer(&Stream, false);
  Tool->SaveSettings(Writer);
  return Stream.data();
}

TEST_F(AdjustmentToolTest, SettingsRoundTripUnderTheToolsGuid)
{
  Tool()->SetRed(-50);
  Tool()->SetGreen(3);
  Tool()->SetBlue(50);
  Tool()->SetExplanation(false);
  Tool()->SetAdjustmentType(2);
  // The bytes hold red -50, green 3, blue 50, explanation off, All off and type 2.
  const QByteArray Bytes = Saved(Tool());
  {
    TLxSDFReader Reader(Bytes);
    ASSERT_TRUE(Reader.OpenNode(1, QUuid("{6FB556F2-CEDA-4A73-965C-E8E251CD702C}")));
    // V[0] stays unused, so items 1 to 6 land at their own index.
    int32_t V[7] = {};
    for (int I = 1; I <= 6; ++I)
      ASSERT_TRUE(Reader.ReadInteger(static_cast<uint32_t>(I), V[I]));
    // The order is red, green, blue, explanation (0 = off), All (0 = off) and type.
    EXPECT_EQ((std::vector<int32_t>(V + 1, V + 7)), (std::vector<int32_t>{-50, 3, 50, 0, 0, 2}));
  }
  // Every saved value is changed here, so the load below must restore each one.
  Tool()->SetAll(true);
  Tool()->Reset();
  Tool()->SetExplanation(true);
  Tool()->SetAdjustmentType(0);
  {
    TLxSDFReader Reader(Bytes);
    Tool()->LoadSettings(Reader);
  }
  // -50 * 10000 + 3 * 100 + 50 = -499650.
  EXPECT_EQ(Tool()->Signature(), -50 * 10000 + 3 * 100 + 50);
  EXPECT_EQ(Frame()->BlueTrackBar->value(), 50);
  EXPECT_FALSE(Frame()->ExplanationTntCheckBox->isChecked());
  EXPECT_FALSE(Frame()->AllTntCheckBox->isChecked());
  // Type 2 comes back as gamma's button checked.
  EXPECT_TRUE(Frame()->GammaTBXButton->isChecked());

  // Another tool's node changes nothing.
  Tool()->Reset();
  QBuffer Stream;
  Stream.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Stream, false);
    // This node carries the Lighting tool's GUID with item 1 = 33. Red stays 0 because the node is
    // not read.
    Writer.BeginNode(1, LxBrightness3SettingsGuid);
    Writer.WriteInteger(1, 33);
    Writer.EndNode();
  }
  TLxSDFReader Other(Stream.data());
  Tool()->LoadSettings(Other);
  EXPECT_EQ(Tool()->FRed, 0);

  // All is applied after the strengths: green and blue follow red, as the check box does.
  QBuffer WithAll;
  WithAll.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&WithAll, false);
    Writer.BeginNode(1, LxAdjustmentSettingsGuid);
    Writer.WriteInteger(1, 14);
    Writer.WriteInteger(2, -3);
    // Item 5 is All. Items 3 and 4 are absent, so only red, green and All are loaded.
    Writer.WriteInteger(5, 1);
    Writer.EndNode();
  }
  TLxSDFReader Reader(WithAll.data());
  Tool()->LoadSettings(Reader);
  EXPECT_TRUE(Tool()->FAll);
  // Green's -3 is overwritten by red: 14 * 10000 + 14 * 100 + 14 = 141414.
  EXPECT_EQ(Tool()->Signature(), 14 * 10000 + 14 * 100 + 14);
}

// A restart: the tool saved, a new tool created, the settings read before it registers, as the
// program's settings cycle does. Each type comes back with its own strengths, shown and used.
TEST_F(AdjustmentToolTest, ARestartBringsBackTheTypeWithItsStrengths)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("small.png", 300, 200));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  // Each type gets its own strengths, so a mix-up between types would show up in the checks.
  const struct
  {
    int Type;
    const char* Caption;
    int Red, Green, Blue;
  } Cases[] = {
      {0, "Brightness", 12, -7, 3},
      {1, "Contrast", -20, 15, 0},
      {2, "Gamma", 30, 1, -40},
      {3, "Saturation", 25, -25, 10},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Caption);
    // Idle first updates the buttons' enabled states before one is clicked.
    Idle();
    Frame()->TypeButton(C.Type)->click();
    ASSERT_EQ(Tool()->FAdjustmentType, C.Type);
    Tool()->SetRed(C.Red);
    Tool()->SetGreen(C.Green);
    Tool()->SetBlue(C.Blue);
    const QByteArray Bytes = Saved(Tool());

    // Deleting the tool clears AdjustmentTool, which the next line checks. CreateModule then fills
    // it with a new instance.
    delete AdjustmentTool;
    ASSERT_EQ(AdjustmentTool, nullptr);
    App->CreateModule(AdjustmentTool);
    AdjustmentTool->AfterConstruction();
    {
      TLxSDFReader Reader(Bytes);
      Tool()->LoadSettings(Reader);
    }
    Tool()->Register();
    // SettingsLoaded runs after Register. The checks below then read the loaded values from the
    // frame's controls and captions.
    Tool()->SettingsLoaded();
    Editor->SetActiveTool(AdjustmentTool);
    Idle();

    EXPECT_EQ(Tool()->FAdjustmentType, C.Type);
    for (int I = 0; I < 4; ++I)
      EXPECT_EQ(Frame()->TypeButton(I)->isChecked(), I == C.Type) << I;
    EXPECT_EQ(Frame()->AdjustmentTypeTntGroupBox->title(), QString::fromLatin1(C.Caption));
    EXPECT_EQ(Tool()->Signature(), C.Red * 10000 + C.Green * 100 + C.Blue);
    EXPECT_EQ(Frame()->RedTrackBar->value(), C.Red);
    EXPECT_EQ(Frame()->GreenTrackBar->value(), C.Green);
    EXPECT_EQ(Frame()->BlueTrackBar->value(), C.Blue);

    // Start computes that type with those strengths.
    Frame()->StartTBXButton->click();
    ASSERT_TRUE(Tool()->FActive);
    TLxPixelBuffer Expected;
    // The image is not reduced, so the means for contrast come from the full image itself.
    EngineResult(Before, C.Type, C.Red, C.Green, C.Blue, Expected, &Before);
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
    Idle();
    Frame()->CancelTBXButton->click();
    // Cancel must restore the image before the next case compares against Before again.
    ASSERT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  }
}

// ---- demonstration items and recording ----

TEST_F(AdjustmentToolTest, DemonstrationItemsInOrderReachTheTool)
{
  QStringList Names;
  // Components whose names begin with ADJUSTMENT are collected in registration order, which the
  // expected list fixes.
  for (int I = 0; I < DemonstrationModule->ComponentCount(); ++I)
    if (DemonstrationModule->Components(I).Name.startsWith("ADJUSTMENT"))
      Names << DemonstrationModule->Components(I).Name;
  EXPECT_EQ(Names, (QStringList{"ADJUSTMENT", "ADJUSTMENTRED", "ADJUSTMENTGREEN", "ADJUSTMENTBLUE",
                                "ADJUSTMENTEXPLANATION", "ADJUSTMENTALL", "ADJUSTMENTBRIGHTNESS",
                                "ADJUSTMENTCONTRAST", "ADJUSTMENTGAMMA", "ADJUSTMENTSATURATION",
                                "ADJUSTMENTRESET", "ADJUSTMENTSTART", "ADJUSTMENTCANCEL",
                                "ADJUSTMENTFINISHING"}));
  // The lookup returns null when no command has the name, so only the first one is asserted before
  // use.
  const auto Command = [](const QString& Name) -> const TLxDemoCommandInfo* {
    for (int I = 0; I < DemonstrationModule->CommandCount(); ++I)
      if (DemonstrationModule->Commands(I).Name == Name)
        return &DemonstrationModule->Commands(I);
    return nullptr;
  };
  const TLxDemoCommandInfo* Red = Command("ADJUSTMENTRED");
  ASSERT_TRUE(Red);
  // 77 is clamped to 50, both in the field and on the track bar.
  Red->OnInteger(77);
  EXPECT_EQ(Tool()->FRed, 50);
  EXPECT_EQ(Frame()->RedTrackBar->value(), 50);
  Command("ADJUSTMENTALL")->OnBoolean(true);
  // Turning All on copies red's 50 into blue.
  EXPECT_EQ(Tool()->FBlue, 50);
  Command("ADJUSTMENTGAMMA")->OnCommand();
  EXPECT_EQ(Tool()->FAdjustmentType, 2);
  EXPECT_TRUE(Frame()->GammaTBXButton->isChecked());
  Command("ADJUSTMENTRESET")->OnCommand();
  EXPECT_EQ(Tool()->Signature(), 0);
  // Start needs an open document, so one is opened before the start command.
  ASSERT_TRUE(Open(MakeImage("small.png", 300, 200)));
  Command("ADJUSTMENTSTART")->OnCommand();
  EXPECT_TRUE(Tool()->FActive);
  Command("ADJUSTMENTCANCEL")->OnCommand();
  EXPECT_FALSE(Tool()->FActive);
}

TEST_F(AdjustmentToolTest, TheFrameRecordsWhatTheUserDoes)
{
  ASSERT_TRUE(Open(MakeImage("small.png", 300, 200)));
  Idle();
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  // The script starts with only its header, so the recorded lines are the whole of what follows.
  Playback->Script().LoadFromStrings({QStringLiteral("[Script]")});
  ASSERT_TRUE(Playback->StartRecording(0));
  Frame()->ContrastTBXButton->click();
  Frame()->AllTntCheckBox->click();
  Frame()->RedTrackBar->setValue(15);
  Frame()->StartTBXButton->click();
  Frame()->ResetTBXButton->click();
  Idle();
  Frame()->FinishingTBXButton->click();
  Frame()->ExplanationTntCheckBox->click();
  // A setter moves the control without recording.
  Tool()->SetBlue(9);
  Playback->StopRecording();
  // Each action records a mouse move to the control, then its command. Check boxes record 1 or 0
  // and track bars record their value. The later SetBlue adds nothing.
  EXPECT_EQ(Playback->Script().ScriptLines(),
            (QStringList{"MouseCurvedMove AdjustmentContrast", "AdjustmentContrast",
                         "MouseCurvedMove AdjustmentAll", "AdjustmentAll 1",
                         "MouseCurvedMove AdjustmentRed", "AdjustmentRed 15",
                         "MouseCurvedMove AdjustmentStart", "AdjustmentStart",
                         "MouseCurvedMove AdjustmentReset", "AdjustmentReset",
                         "MouseCurvedMove AdjustmentFinishing", "AdjustmentFinishing",
                         "MouseCurvedMove AdjustmentExplanation", "AdjustmentExplanation 0"}));
}

TEST_F(AdjustmentToolTest, FramesInGermanAndRussian)
{
  ASSERT_TRUE(Open(MakeImage("small.png", 300, 200)));
  Frame()->GammaTBXButton->click();
  for (const auto& [Language, Gamma, Histogram] :
       {std::tuple{1031, "Gamma", "Histogramm"}, std::tuple{1049, "Гамма", "Гистограмма"}}) {
    // Idle lets the frame take the new language's captions before they are read.
    ASSERT_TRUE(Localizer->SetLanguage(static_cast<uint16_t>(Language)));
    Idle();
    EXPECT_EQ(Frame()->AdjustmentTypeTntGroupBox->title(), QString::fromUtf8(Gamma));
    EXPECT_EQ(Frame()->HistogramLabel->text(), QString::fromUtf8(Histogram));
    Shot(Language == 1031 ? "adjustment-de" : "adjustment-ru");
  }
}

}  // namespace
