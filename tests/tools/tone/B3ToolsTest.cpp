// The Lighting and Local contrast tools in the editor: the preview reduction and its undoing,
// live recomputation, Ok at full size as one undo step, Cancel without a trace, the button
// states, settings and demonstration items, and the whole road from a JPEG with EXIF to a
// saved file.
#include "tests/tools/tone/ToolsFixture.h"

#include "services/LxJPEGOptions.h"
#include "tools/tone/MkRangeSlider.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTest>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace {

// Factor is the linear reduction in percent: the square root of pixels / 1048576, rounded. For
// 2000 x 1500 that is 3000000 / 1048576 = 2.861, whose root 1.6914 rounds to 169. The sides become
// 2000 / 1.69 = 1183 and 1500 / 1.69 = 888. Reduced is true only above 100.
TEST(LxPreviewReduction, FactorAndTargets)
{
  struct TCase
  {
    int W, H, Factor;
    bool Reduced;
    int Width, Height;
  };
  const TCase Cases[] = {
    {2000, 1500, 169, true, 1183, 888},   // sqrt(2.861) = 1.6914
    {1024, 1024, 100, false, 1024, 1024},
    {1025, 1025, 100, false, 1025, 1025},  // 100.098 rounds to 100
    {1100, 1000, 102, true, 1078, 980},    // sqrt(1.0490) = 1.0242
    {6000, 4000, 478, true, 1255, 837},    // 24 MP: sqrt(22.888) = 4.7842
    {2592, 1754, 208, true, 1246, 843},    // sqrt(4.3357) = 2.0822
    {1, 1, 0, false, 1, 1},
  };
  // Each failure names the size that caused it.
  for (const TCase& C : Cases) {
    const TLxPreviewReduction R = LxPreviewReduction(C.W, C.H);
    EXPECT_EQ(R.Factor, C.Factor) << C.W << "x" << C.H;
    EXPECT_EQ(R.Reduced, C.Reduced) << C.W << "x" << C.H;
    EXPECT_EQ(R.Width, C.Width) << C.W << "x" << C.H;
    EXPECT_EQ(R.Height, C.Height) << C.W << "x" << C.H;
  }
}

// The engine's result for the source, computed apart from the tool.
void EngineResult(const TLxPixels& Source, TLxB3Compute& Compute, TLxPixelBuffer& Out)
{
  // Out starts as a copy of Source. Prepare and then Apply must both succeed.
  ASSERT_TRUE(Out.SetFormat(LxPixelFormat24, Source.GetBounds()));
  Out.CopyFrom(Source);
  // Compute is passed by reference, so a caller can change settings afterwards and Apply again, as
  // the recompute test does.
  Compute.SetPixels(&Source, &Out);
  ASSERT_TRUE(Compute.Prepare());
  ASSERT_TRUE(Compute.Apply());
}

// There is no SetUp of its own: the fixture leaves the Lighting tool active with its frame in
// front, which the first test checks.
class B3ToolTest : public ToolsFixture
{
protected:
  TLxBrightness3Tool* Tool() const { return Brightness3Tool; }
  TLxB3Frame* Frame() const { return Brightness3Tool->Frame; }
  QString Memo() const { return Frame()->ExplanationTntMemo->toPlainText(); }
};

TEST_F(B3ToolTest, StartsActiveWithDefaultsAndItsFrameInFront)
{
  EXPECT_EQ(Editor->ActiveTool(), Tool());
  EXPECT_EQ(ToolPanelModule->FrontFrame(), Frame());
  EXPECT_EQ(Tool()->FLightenTo, 127);
  EXPECT_EQ(Tool()->FDiapason.Min, 2);
  EXPECT_EQ(Tool()->FDiapason.Max, 6);
  EXPECT_TRUE(Tool()->FExplanation);
  EXPECT_EQ(Frame()->LightenToTrackBar->value(), 127);
  EXPECT_EQ(Frame()->DiapasonRangeSlider->MinPosition(), 2);
  EXPECT_EQ(Frame()->DiapasonRangeSlider->MaxPosition(), 6);
  // Both tools' frames have the same controls, and each hides the one it does not use: volume
  // here, the level range in local contrast.
  EXPECT_FALSE(Frame()->VolumeTntTrackBar->isVisibleTo(Frame()));
  EXPECT_FALSE(LocalContrastTool->Frame->DiapasonRangeSlider->isVisibleTo(LocalContrastTool->Frame));
  EXPECT_EQ(LocalContrastTool->FLightenTo, 15);
  EXPECT_EQ(LocalContrastTool->FVolume, 4);
  EXPECT_TRUE(Tool()->FExclusive);
  EXPECT_TRUE(Tool()->FPluginAvailable);
  EXPECT_FALSE(ResizeTool->FPluginAvailable);
}

TEST_F(B3ToolTest, ButtonsLabelsAndExplanationFollowThePreview)
{
  // Idle updates the controls before their states are read.
  Idle();
  // No document: nothing is usable and the explanation is hidden.
  EXPECT_FALSE(Frame()->LightenTBXButton->isEnabled());
  EXPECT_FALSE(Frame()->ExplanationTntMemo->isVisibleTo(Frame()));
  ASSERT_TRUE(Open(MakeImage("small.png", 300, 200)));
  Idle();
  EXPECT_TRUE(Frame()->LightenTBXButton->isEnabled());
  EXPECT_FALSE(Frame()->FinishingTBXButton->isEnabled());
  EXPECT_FALSE(Frame()->CancelTBXButton->isEnabled());
  EXPECT_TRUE(Frame()->ExplanationTntMemo->isVisibleTo(Frame()));
  // The level label puts two spaces between minimum and maximum.
  EXPECT_EQ(Frame()->LightenToLabel->text(), "Lighten To: 127");
  EXPECT_EQ(Frame()->DiapasonLabel->text(), "Minimum: 2  Maximum: 6");
  EXPECT_EQ(Memo(), QString::fromUtf8("Choose the settings for the correction.\n"
                                      "Click \u201cLighten\u201d to see the result on the image."));

  Tool()->Lighten();
  Idle();
  EXPECT_FALSE(Frame()->LightenTBXButton->isEnabled());
  EXPECT_TRUE(Frame()->FinishingTBXButton->isEnabled());
  EXPECT_TRUE(Frame()->CancelTBXButton->isEnabled());
  // Not reduced: no sentence about the reduced copy.
  EXPECT_FALSE(Memo().contains("reduced copy"));
  EXPECT_TRUE(Memo().startsWith("Change the settings"));
  // Another tool cannot be used while the preview holds the document.
  EXPECT_FALSE(Editor->CanUseTool(ResizeTool));
  EXPECT_FALSE(ResizeTool->Button->isEnabled());

  Tool()->CancelChanges();
  Idle();
  EXPECT_TRUE(Frame()->LightenTBXButton->isEnabled());
  EXPECT_TRUE(ResizeTool->Button->isEnabled());
}

// The explanation's lines in each state, for both tools: during a preview what the settings do
// and what OK and Cancel do, with the sentence about the reduced copy before them when there
// is one.
TEST_F(B3ToolTest, ExplanationSaysWhatToDoInEveryState)
{
  // TextExplainClickBefore becomes the before text, the action caption and the after text. Every
  // other id becomes its own string.
  const auto Lines = [](std::initializer_list<int> Ids, const QString& Action = QString()) {
    QStringList L;
    for (int Id : Ids)
      L << (Id == TextExplainClickBefore ? GetLocalString(Id) + Action + GetLocalString(TextExplainClickAfter)
                                         : GetLocalString(Id));
    return L.join(QLatin1Char('\n'));
  };
  const struct
  {
    TLxB3Tool* Tool;
    TLxTextId Action;
  } Tools[] = {{Brightness3Tool, TextLighten}, {LocalContrastTool, TextStart}};
  const struct
  {
    const char* Name;
    int Width, Height;
  } Images[] = {{"small.png", 300, 200}, {"large.png", 1400, 1000}};
  for (const auto& T : Tools) {
    Editor->SetActiveTool(T.Tool);
    const auto Memo = [&T] { return T.Tool->Frame->ExplanationTntMemo->toPlainText(); };
    for (const auto& I : Images) {
      SCOPED_TRACE(testing::Message() << T.Tool->FDemoName.toStdString() << " " << I.Name);
      ASSERT_TRUE(Open(MakeImage(I.Name, I.Width, I.Height)));
      const QString Idle = Lines({TextExplainChooseSettings, TextExplainClickBefore}, GetLocalString(T.Action));
      EXPECT_EQ(Memo(), Idle);
      T.Tool->Lighten();
      ASSERT_TRUE(T.Tool->FActive);
      EXPECT_EQ(Memo(), T.Tool->FReduced ? Lines({TextExplainReducedPreview, TextExplainPreviewFollows,
                                                  TextExplainOkOrCancel})
                                         : Lines({TextExplainPreviewFollows, TextExplainOkOrCancel}));
      // For these two sizes, reduction happens exactly when the width is above 1024.
      EXPECT_EQ(T.Tool->FReduced, I.Width > 1024);
      T.Tool->CancelChanges();
      EXPECT_EQ(Memo(), Idle);
      Editor->CloseCurrentDocument();
    }
  }
}

TEST_F(B3ToolTest, ReducedPreviewAndCancelLeaveNoTrace)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("large.png", 2000, 1500));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  TLxGraphicsView* View = Editor->View();
  const TLxZoomRatio Zoom = View->Zoom();

  Tool()->Lighten();
  EXPECT_TRUE(Tool()->FActive);
  EXPECT_TRUE(Tool()->FReduced);
  // Given 1183 x 888; the resize tool's proportion rule turns the width into 1184.
  EXPECT_EQ(Doc->ImagePixels()->FWidth, 1184);
  EXPECT_EQ(Doc->ImagePixels()->FHeight, 888);
  // The zoom is multiplied by Factor / 100 = 169 / 100.
  EXPECT_EQ(View->Zoom(), (TLxZoomRatio{Zoom.Numerator * 169, Zoom.Denominator * 100}));
  // During the preview, the reduction alone is one history entry.
  EXPECT_EQ(Doc->History()->Count(), 1);
  // The full-size image waits in the temporary file while the preview runs.
  EXPECT_EQ(Doc->History()->Store().ResidentBytes(), 0);
  EXPECT_TRUE(Doc->FEditing);
  EXPECT_TRUE(Memo().startsWith("The preview is shown on a reduced copy"));
  EXPECT_EQ(Memo().count("Cancel"), 1);  // said once
  // The preview differs from the reduced copy it was computed from.
  EXPECT_FALSE(SamePixels(*Doc->ImagePixels(), *Doc->FWorkingCopy));

  Tool()->CancelChanges();
  EXPECT_FALSE(Tool()->FActive);
  EXPECT_FALSE(Doc->FEditing);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  // Cancel also frees the working copy and removes the reduction's history entry.
  EXPECT_FALSE(Doc->FWorkingCopy->FBits);
  EXPECT_EQ(Doc->History()->Count(), 0);
  EXPECT_FALSE(Editor->CanUndo());
  EXPECT_FALSE(Editor->CanRedo());
  EXPECT_EQ(View->Zoom(), Zoom);
  EXPECT_TRUE(Doc->FUnchanged);
  // A stray Cancel (a script, say) undoes nothing further.
  Tool()->CancelChanges();
  // Finishing with no active preview also leaves pixels and history as they are.
  Tool()->Finishing();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_EQ(Doc->History()->Count(), 0);
}

TEST_F(B3ToolTest, ASmallImageIsNotReduced)
{
  // 1024 x 1024 gives Factor 100, so there is no reduction, no history entry and no zoom change.
  TLxGraphicsDocument* Doc = Open(MakeImage("square.png", 1024, 1024));
  ASSERT_TRUE(Doc);
  const TLxZoomRatio Zoom = Editor->View()->Zoom();
  Tool()->Lighten();
  EXPECT_FALSE(Tool()->FReduced);
  EXPECT_EQ(Doc->ImagePixels()->FWidth, 1024);
  EXPECT_EQ(Doc->History()->Count(), 0);
  EXPECT_EQ(Editor->View()->Zoom(), Zoom);
  Tool()->CancelChanges();
}

TEST_F(B3ToolTest, SettingsRecomputeThePreviewOnTheNextIdlePass)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("small.png", 300, 200));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Source;
  CopyPixels(*Doc->ImagePixels(), Source);

  Tool()->Lighten();
  {
    TLxBrightness3Compute C;
    C.FLightenTo = 127;
    TLxPixelBuffer Expected;
    EngineResult(Source, C, Expected);
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  }
  TLxPixelBuffer Shown;
  // Shown is the preview before the settings move, used to check that nothing recomputes yet.
  CopyPixels(*Doc->ImagePixels(), Shown);
  // Moving the track bar changes the field only; the idle pass recomputes.
  Frame()->LightenToTrackBar->setValue(200);
  Frame()->DiapasonRangeSlider->SetMinPosition(4);
  EXPECT_EQ(Tool()->FLightenTo, 200);
  EXPECT_EQ(Tool()->FDiapason.Min, 4);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Shown));
  Idle();
  {
    // The engine keeps the threshold it was created with (127); the gain uses 200.
    TLxBrightness3Compute C;
    C.FLightenTo = 127;
    TLxPixelBuffer Expected;
    EngineResult(Source, C, Expected);
    C.FLightenTo = 200;
    C.FDiapason = TLxDiapason{4, 6};
    ASSERT_TRUE(C.Apply());
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  }
  // The expected signature is 200 * 1000 + 4 * 100 + 6 * 10 + 4 = 200464.
  EXPECT_EQ(Tool()->FSignature, 200 * 1000 + 4 * 100 + 6 * 10 + 4);
  Tool()->CancelChanges();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Source));
}

TEST_F(B3ToolTest, OkComputesAtFullSizeAsOneUndoStep)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("large.png", 2000, 1500));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  const TLxZoomRatio Zoom = Editor->View()->Zoom();

  Tool()->Lighten();
  Tool()->SetLightenTo(170);
  Tool()->SetDiapason(3, 6);
  Idle();
  // The idle pass has already applied 170 and levels 3 to 6 to the preview before Ok.
  Tool()->Finishing();

  TLxBrightness3Compute C;
  C.FLightenTo = 170;
  C.FDiapason = TLxDiapason{3, 6};
  TLxPixelBuffer Expected;
  EngineResult(Before, C, Expected);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  EXPECT_FALSE(Doc->FWorkingCopy->FBits);
  EXPECT_EQ(Editor->View()->Zoom(), Zoom);
  EXPECT_EQ(Doc->History()->Count(), 1);
  EXPECT_FALSE(Doc->FEditing);
  EXPECT_FALSE(Doc->FUnchanged);
  // The meter ran over the full-size computation: one step per column for filling and for
  // applying, and one per line and column for each of the four levels.
  EXPECT_EQ(Meter.Steps, (2000 + 1500) * 4 + 2 * 2000);

  Editor->Undo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_FALSE(Doc->FWorkingCopy->FBits);
  Editor->Redo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  // Undo and Redo leave the Lighting tool active.
  EXPECT_EQ(Editor->ActiveTool(), Tool());
}

// Paints of the view, each with whether the image it showed was the one opened.
class TPaintWatch : public QObject
{
public:
  // The watcher installs itself as the view's event filter. FOpened is a reference, so the buffer
  // must outlive the watcher; the test declares Opened first.
  TPaintWatch(QWidget* View, const TLxGraphicsDocument* Doc, const TLxPixels& Opened)
    : FDoc(Doc), FOpened(Opened)
  {
    View->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* Event) override
  {
    // At each paint, the document's current pixels are compared with the opened copy. A different
    // size counts as different; otherwise rows are compared with 3 bytes per pixel over the width.
    if (Event->type() == QEvent::Paint) {
      ++Paints;
      const TLxPixels& Shown = *FDoc->ImagePixels();
      bool Same = Shown.FWidth == FOpened.FWidth && Shown.FHeight == FOpened.FHeight;
      for (int Y = 0; Same && Y < Shown.FHeight; ++Y)
        Same = std::memcmp(Shown.PixelPtr(Shown.FLeft, Shown.FTop + Y), FOpened.PixelPtr(FOpened.FLeft, FOpened.FTop + Y),
                           static_cast<size_t>(Shown.FWidth) * 3) == 0;
      PaintsOfTheOpened += Same;
    }
    // Returning false lets the paint go ahead.
    return false;
  }
  int Paints = 0;
  int PaintsOfTheOpened = 0;

private:
  const TLxGraphicsDocument* FDoc;
  const TLxPixels& FOpened;
};

// Ok after a reduced preview: the view goes from the preview to the result, never showing the
// image as it was opened in between (the undone reduction, the long computation).
TEST_F(B3ToolTest, OkGoesStraightFromThePreviewToTheResult)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("large.png", 1400, 1000));
  ASSERT_TRUE(Doc);
  // Waiting for the window to be exposed makes the view really receive paint events.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  TLxPixelBuffer Opened;
  CopyPixels(*Doc->ImagePixels(), Opened);
  Tool()->Lighten();
  ASSERT_TRUE(Tool()->FReduced);
  // The preview's pending paints are handled before the watch starts, so they are not counted.
  QCoreApplication::processEvents();
  // The program's meter: a bar in the status bar that repaints the window at every step.
  auto* Bar = new QProgressBar(MainForm);
  MainForm->GetStatusBar()->addPermanentWidget(Bar);
  TProgressMeter Painting(Bar);
  ProgressMeter = &Painting;
  TPaintWatch Watch(Editor->View(), Doc, Opened);
  Tool()->Finishing();
  ProgressMeter = &Meter;
  // No paint during Finishing showed the opened image.
  EXPECT_EQ(Watch.PaintsOfTheOpened, 0);
  // The result is shown.
  QCoreApplication::processEvents();
  EXPECT_GT(Watch.Paints, 0);
  EXPECT_EQ(Watch.PaintsOfTheOpened, 0);
  EXPECT_FALSE(SamePixels(*Doc->ImagePixels(), Opened));
  // Updates of the view are enabled again after Ok.
  EXPECT_TRUE(Editor->View()->updatesEnabled());
}

TEST_F(B3ToolTest, SavingDuringAReducedPreviewWritesTheFullSizeResult)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("large.png", 2000, 1500));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  Tool()->Lighten();
  ASSERT_TRUE(Tool()->FReduced);
  const QString Saved = Dir.filePath(QStringLiteral("saved.png"));
  ASSERT_TRUE(Doc->SaveToFile(Saved, LxGraphicsFormatPng));
  // Saving ends the preview, keeping its full-size result as one history entry.
  EXPECT_FALSE(Tool()->FActive);
  EXPECT_EQ(Doc->History()->Count(), 1);

  // A default compute matches the tool's defaults: target 127 and levels 2 to 6.
  TLxBrightness3Compute C;
  TLxPixelBuffer Expected;
  EngineResult(Before, C, Expected);
  Doc->FCloseWithoutPrompt = true;
  TLxGraphicsDocument* Reopened = Open(Saved);
  ASSERT_TRUE(Reopened);
  EXPECT_TRUE(SamePixels(*Reopened->ImagePixels(), Expected));
}

TEST_F(B3ToolTest, LocalContrastCommitsTheEngineResult)
{
  // Just above a megapixel: previewed reduced, finished at full size.
  TLxGraphicsDocument* Doc = Open(MakeImage("photo.png", 1100, 1000));
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  // Selecting local contrast brings its frame to the front, as the next line checks.
  LocalContrastTool->Select(nullptr);
  EXPECT_EQ(ToolPanelModule->FrontFrame(), LocalContrastTool->Frame);
  LocalContrastTool->SetLightenTo(-30);
  LocalContrastTool->SetVolume(6);
  LocalContrastTool->Lighten();
  EXPECT_TRUE(LocalContrastTool->FReduced);
  LocalContrastTool->Finishing();

  TLxLocalContrastCompute C;
  C.FLightenTo = -30;
  C.FVolume = 6;
  TLxPixelBuffer Expected;
  EngineResult(Before, C, Expected);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  EXPECT_FALSE(SamePixels(Expected, Before));
  EXPECT_EQ(Doc->History()->Count(), 1);
  // Filling and applying step once per column, each of the three engines once per line and
  // column.
  EXPECT_EQ(Meter.Steps, 3 * (1100 + 1000) + 2 * 1100);
  // LastMax is 0 again once the computation ends.
  EXPECT_EQ(Meter.LastMax, 0);
  Editor->Undo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
}

TEST_F(B3ToolTest, ARefusedCloseDuringAReducedPreviewKeepsTheFullSizeImage)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("large.png", 2000, 1500));
  ASSERT_TRUE(Doc);
  // An edit first, so that closing asks about saving.
  ResizeTool->Select(nullptr);
  ResizeTool->SetNewWidth(1900);
  ASSERT_TRUE(ResizeTool->Execute());
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  Tool()->Select(nullptr);
  Tool()->Lighten();
  ASSERT_TRUE(Tool()->FReduced);
  Messages.clear();
  {
    // The responder records each question and answers Cancel, so closing is refused.
    TLxMessageBoxResponderScope Refuse([this](const QString& Text, const QString&, unsigned) {
      Messages << Text;
      return IDCANCEL;
    });
    // A refused close returns false. The document stays, the preview ends and the resized
    // full-size pixels are back, with only the resize in the history.
    EXPECT_FALSE(Editor->CloseCurrentDocument());
  }
  EXPECT_EQ(Messages.size(), 1);
  EXPECT_EQ(Editor->Document(), Doc);
  EXPECT_FALSE(Tool()->FActive);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_EQ(Doc->History()->Count(), 1);
  EXPECT_FALSE(Doc->FUnchanged);
}

TEST_F(B3ToolTest, ClosingTheDocumentDropsThePreview)
{
  TLxGraphicsDocument* Doc = Open(MakeImage("small.png", 300, 200));
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  Tool()->Lighten();
  ASSERT_TRUE(Tool()->FActive);
  EXPECT_TRUE(Editor->CloseCurrentDocument());
  EXPECT_FALSE(Tool()->FActive);
  // Closing also detaches the tool, and after Idle its Lighten button is disabled.
  EXPECT_FALSE(Tool()->Attached());
  Idle();
  EXPECT_FALSE(Frame()->LightenTBXButton->isEnabled());
}

// ---- settings ----

QByteArray Saved(TLxB3Tool* Tool)
{
  // This works the same way as the adjustment tool's Saved: the settings go into an in-memory
  // stream whose bytes are returned.
  QBuffer Stream;
  Stream.open(QIODevice::WriteOnly);
  TLxSDFWriter Writer(&Stream, false);
  Tool->SaveSettings(Writer);
  return Stream.data();
}

// A settings node is built with the given item ids and values in order. Missing or out-of-range
// items can be fed in this way.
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

TEST_F(B3ToolTest, SettingsRoundTripAndDamagedValues)
{
  Tool()->SetLightenTo(201);
  Tool()->SetDiapason(1, 5);
  Tool()->SetExplanation(false);
  const QByteArray Bytes = Saved(Tool());
  {
    TLxSDFReader Reader(Bytes);
    ASSERT_TRUE(Reader.OpenNode(1, LxBrightness3SettingsGuid));
    int32_t V[6] = {};
    for (int I = 1; I <= 5; ++I)
      ASSERT_TRUE(Reader.ReadInteger(static_cast<uint32_t>(I), V[I]));
    // The items are target 201, minimum 1, maximum 5, explanation 0, and a fifth item of 4.
    EXPECT_EQ((std::vector<int32_t>(V + 1, V + 6)), (std::vector<int32_t>{201, 1, 5, 0, 4}));
  }
  // Defaults and explanation on make every saved value differ before loading.
  Tool()->SetDefaults();
  Tool()->SetExplanation(true);
  {
    TLxSDFReader Reader(Bytes);
    Tool()->LoadSettings(Reader);
  }
  EXPECT_EQ(Tool()->FLightenTo, 201);
  EXPECT_EQ(Frame()->LightenToTrackBar->value(), 201);
  EXPECT_EQ(Tool()->FDiapason.Min, 1);
  EXPECT_EQ(Tool()->FDiapason.Max, 5);
  EXPECT_FALSE(Tool()->FExplanation);
  EXPECT_FALSE(Frame()->ExplanationTntCheckBox->isChecked());

  struct TCase
  {
    const char* Name;
    std::vector<std::pair<int, int32_t>> Items;
    int LightenTo, Min, Max;
  };
  // Each case loads after SetDefaults (127, 2, 6). A lone minimum or maximum keeps the pair. The
  // target is clamped to 0..255 and levels to 1..7. (6, 3) is swapped to (3, 6), and (7, 7) is
  // taken as it stands.
  const TCase Cases[] = {
    {"minimum without maximum keeps the Diapason", {{2, 4}}, 127, 2, 6},
    {"maximum without minimum keeps the Diapason", {{3, 4}}, 127, 2, 6},
    {"target beyond the track bar is clamped", {{1, 100000}}, 255, 2, 6},
    {"negative target is clamped", {{1, -7}}, 0, 2, 6},
    {"levels outside 1..7 are clamped", {{2, -3}, {3, 99}}, 127, 1, 7},
    {"a reversed pair is put in order", {{2, 6}, {3, 3}}, 127, 3, 6},
    {"a narrow pair above the current one", {{2, 7}, {3, 7}}, 127, 7, 7},
  };
  for (const TCase& C : Cases) {
    Tool()->SetDefaults();
    TLxSDFReader Reader(Node(LxBrightness3SettingsGuid, C.Items));
    Tool()->LoadSettings(Reader);
    EXPECT_EQ(Tool()->FLightenTo, C.LightenTo) << C.Name;
    EXPECT_EQ(Tool()->FDiapason.Min, C.Min) << C.Name;
    EXPECT_EQ(Tool()->FDiapason.Max, C.Max) << C.Name;
    // The range slider shows the same corrected pair as the fields.
    EXPECT_EQ(Frame()->DiapasonRangeSlider->MinPosition(), C.Min) << C.Name;
    EXPECT_EQ(Frame()->DiapasonRangeSlider->MaxPosition(), C.Max) << C.Name;
  }
  // Another tool's node is not read.
  Tool()->SetDefaults();
  TLxSDFReader Other(Node(LxLocalContrastSettingsGuid, {{1, 33}}));
  Tool()->LoadSettings(Other);
  EXPECT_EQ(Tool()->FLightenTo, 127);
}

// ---- demonstration items ----

const TLxDemoCommandInfo* Command(const QString& Name)
{
  // The lookup returns null when no command has the name.
  for (int I = 0; I < DemonstrationModule->CommandCount(); ++I)
    if (DemonstrationModule->Commands(I).Name == Name)
      return &DemonstrationModule->Commands(I);
  return nullptr;
}

QObject* Component(const QString& Name)
{
  // The registered control is returned as a plain pointer through data(), or null if no component
  // has the name.
  for (int I = 0; I < DemonstrationModule->ComponentCount(); ++I)
    if (DemonstrationModule->Components(I).Name == Name)
      return DemonstrationModule->Components(I).Control.data();
  return nullptr;
}

TEST_F(B3ToolTest, DemonstrationItemsReachTheTool)
{
  // Each item name must map to the very control it drives, including controls of other tools'
  // frames.
  EXPECT_EQ(Component("B3"), static_cast<QObject*>(Tool()->Button));
  EXPECT_EQ(Component("B3LIGHTENTO"), static_cast<QObject*>(Frame()->LightenToTrackBar));
  EXPECT_EQ(Component("B3DIAPASON"), static_cast<QObject*>(Frame()->DiapasonRangeSlider));
  EXPECT_EQ(Component("B3LIGHTEN"), static_cast<QObject*>(Frame()->LightenTBXButton));
  EXPECT_EQ(Component("LOCALCONTRASTVOLUME"), static_cast<QObject*>(LocalContrastTool->Frame->VolumeTntTrackBar));
  EXPECT_EQ(Component("RESIZEPERFORM"), static_cast<QObject*>(ResizeTool->Frame->OkButton));

  const TLxDemoCommandInfo* LightenTo = Command("B3LIGHTENTO");
  ASSERT_TRUE(LightenTo);
  EXPECT_EQ(LightenTo->Kind, TLxDemoCommandInfo::Integer);
  // The integer command's default is the tool's default target, 127.
  EXPECT_EQ(LightenTo->DefaultInteger, 127);
  LightenTo->OnInteger(140);
  EXPECT_EQ(Tool()->FLightenTo, 140);
  EXPECT_EQ(Frame()->LightenToTrackBar->value(), 140);

  const TLxDemoCommandInfo* Diapason = Command("B3DIAPASON");
  ASSERT_TRUE(Diapason);
  EXPECT_EQ(Diapason->Kind, TLxDemoCommandInfo::Pair);
  // A pair command sets both ends of the slider in one call.
  Diapason->OnPair(3, 5);
  EXPECT_EQ(Frame()->DiapasonRangeSlider->MinPosition(), 3);
  EXPECT_EQ(Frame()->DiapasonRangeSlider->MaxPosition(), 5);

  const TLxDemoCommandInfo* Default = Command("B3DEFAULT");
  ASSERT_TRUE(Default);
  Default->OnCommand();
  EXPECT_EQ(Tool()->FLightenTo, 127);
  EXPECT_EQ(Tool()->FDiapason.Min, 2);
  EXPECT_EQ(Tool()->FDiapason.Max, 6);

  ASSERT_TRUE(Open(MakeImage("small.png", 300, 200)));
  Command("B3LIGHTEN")->OnCommand();
  EXPECT_TRUE(Tool()->FActive);
  Command("B3CANCEL")->OnCommand();
  EXPECT_FALSE(Tool()->FActive);

  const TLxDemoCommandInfo* Volume = Command("LOCALCONTRASTVOLUME");
  ASSERT_TRUE(Volume);
  Volume->OnInteger(9);
  // The volume is clamped to 7.
  EXPECT_EQ(LocalContrastTool->FVolume, 7);
}

TEST_F(B3ToolTest, TheFramesRecordWhatTheUserDoes)
{
  ASSERT_TRUE(Open(MakeImage("small.png", 300, 200)));
  Idle();
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  Playback->Script().LoadFromStrings({QStringLiteral("[Script]")});
  ASSERT_TRUE(Playback->StartRecording(0));
  Frame()->LightenToTrackBar->setValue(140);
  Frame()->LightenTBXButton->click();
  Frame()->DiapasonRangeSlider->SetMaxPosition(5);
  Idle();
  Frame()->CancelTBXButton->click();
  Frame()->ExplanationTntCheckBox->click();
  // A setter moves the control without recording.
  Tool()->SetLightenTo(90);
  ResizeTool->Select(nullptr);
  ResizeTool->Frame->WidthEdit->setText(QStringLiteral("150"));
  Playback->StopRecording();
  // The range is recorded as "min, max", here "2, 5" with the minimum unchanged. Selecting Resize
  // records a Message line before its command. The later SetLightenTo adds nothing.
  EXPECT_EQ(Playback->Script().ScriptLines(),
            (QStringList{"MouseCurvedMove B3LightenTo", "B3LightenTo 140",
                         "MouseCurvedMove B3Lighten", "B3Lighten",
                         "MouseCurvedMove B3Diapason", "B3Diapason 2, 5",
                         "MouseCurvedMove B3Cancel", "B3Cancel",
                         "MouseCurvedMove B3Explanation", "B3Explanation 0",
                         "MouseCurvedMove Resize", "Message \"Resize\"", "Resize",
                         "MouseCurvedMove ResizeWidth", "ResizeWidth 150"}));
}

// ---- the whole road: a photograph with EXIF, Lighten, Ok, save, reopen ----

TEST_F(B3ToolTest, PhotographLightenedSavedAndReopened)
{
  // The photograph must carry properties (Count > 0) for the metadata checks at the end.
  const QString Photo = QStringLiteral(HALVORA_SOURCE_DIR "/Demo/maldives_background_Nevit_Dilmen.jpg");
  TLxGraphicsDocument* Doc = Open(Photo);
  ASSERT_TRUE(Doc);
  ASSERT_GT(Doc->FProperties->Count(), 0);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  const int W = Before.FWidth, H = Before.FHeight;

  // Lighten, then move the target as a user would: the track bar's change handler.
  Tool()->Lighten();
  EXPECT_TRUE(Tool()->FReduced);
  // setValue goes through the track bar's change handler, and Idle recomputes the preview before
  // Ok.
  Frame()->LightenToTrackBar->setValue(150);
  Idle();
  Frame()->FinishingTBXButton->click();
  // After Ok the image is back at its full size.
  EXPECT_EQ(Doc->ImagePixels()->FWidth, W);
  EXPECT_EQ(Doc->ImagePixels()->FHeight, H);

  TLxBrightness3Compute C;
  C.FLightenTo = 150;
  TLxPixelBuffer Expected;
  EngineResult(Before, C, Expected);
  ASSERT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));

  // Exact comparison through a lossless file.
  const QString Png = Dir.filePath(QStringLiteral("lightened.png"));
  ASSERT_TRUE(Doc->SaveToFile(Png, LxGraphicsFormatPng));
  // A JPEG round trip for the metadata.
  const QString Jpeg = Dir.filePath(QStringLiteral("lightened.jpg"));
  {
    // The program's quality question, answered Ok.
    const TLxJpegQualityQuestion Previous = LxSetJpegQualityQuestion(LxAskJPEGQuality);
    // The responder returns 1 to accept the quality form.
    TLxJPEGOptionsResponderScope Quality([](TLxJPEGOptionsForm&) { return 1; });
    const bool Saved = Doc->SaveToFile(Jpeg, LxGraphicsFormatJpeg);
    LxSetJpegQualityQuestion(Previous);
    ASSERT_TRUE(Saved);
  }
  // Count and a separate copy of the properties are taken here, before Undo and the reopenings.
  const int Items = Doc->FProperties->Count();
  TLxProperties Metadata;
  Metadata.Assign(Doc->FProperties.get());
  Doc->FCloseWithoutPrompt = true;

  // Undo restores the photograph exactly, Redo applies again.
  Editor->Undo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  Editor->Redo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));

  TLxGraphicsDocument* Reopened = Open(Png);
  ASSERT_TRUE(Reopened);
  Reopened->FCloseWithoutPrompt = true;
  EXPECT_TRUE(SamePixels(*Reopened->ImagePixels(), Expected));

  Reopened = Open(Jpeg);
  ASSERT_TRUE(Reopened);
  EXPECT_EQ(Reopened->ImagePixels()->FWidth, W);
  EXPECT_EQ(Reopened->ImagePixels()->FHeight, H);
  // At least half of the property items must survive the JPEG round trip.
  EXPECT_GE(Reopened->FProperties->Count(), Items / 2);
  // The camera's make and the time the picture was taken travel with it.
  for (int32_t Tag : {0x010F, 0x9003}) {
    // IndexOf gives a negative index when the tag is absent, which the asserts reject.
    const int Was = Metadata.IndexOf(Tag);
    const int Is = Reopened->FProperties->IndexOf(Tag);
    ASSERT_GE(Was, 0) << Tag;
    ASSERT_GE(Is, 0) << Tag;
    const TLxPropertyEntry* A = Metadata.Items(Was);
    const TLxPropertyEntry* B = Reopened->FProperties->Items(Is);
    EXPECT_EQ(QByteArray(static_cast<const char*>(A->Data), int(A->Size)),
              QByteArray(static_cast<const char*>(B->Data), int(B->Size)))
        << Tag;
  }
  // The decoded JPEG stays close to the result it encoded.
  double Sum = 0;
  const TLxPixels* P = Reopened->ImagePixels();
  // Every 7th row and every 5th column are sampled, over all three channels.
  for (int Y = 0; Y < H; Y += 7)
    for (int X = 0; X < W; X += 5)
      for (int K = 0; K < 3; ++K)
        Sum += std::abs(int(P->PixelPtr(X, Y)[K]) - int(Expected.PixelPtr(X, Y)[K]));
  // (H + 6) / 7 counts the sampled rows rounded up. For H = 1000, rows 0 to 994 give 143.
  const double Mean = Sum / (3.0 * ((H + 6) / 7) * ((W + 4) / 5));
  // The mean absolute difference must stay under 3 levels.
  EXPECT_LT(Mean, 3.0);
}

}  // namespace
