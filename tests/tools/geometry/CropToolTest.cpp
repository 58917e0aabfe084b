// The crop tool in the editor: the ratio presets, drawing, resizing and moving the selection
// with the mouse on the view, the ways to perform and to cancel, one undoable step, the
// darkened overlay, the size edits, the settings node and the lossless cut of a JPEG.
#include "tests/tools/tone/ToolsFixture.h"

#include "foundation/LxClasses.h"
#include "platform/LosslessJpeg.h"
#include "tools/geometry/LxCrop2PlusTool.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

// Each test starts with the crop tool created and registered, a 400 x 300 image open and the view
// at 1:1, so image distances equal client distances.
class CropToolTest : public ToolsFixture
{
protected:
  void SetUp() override
  {
    ToolsFixture::SetUp();
    App->CreateModule(Crop2PlusTool);
    Crop2PlusTool->AfterConstruction();
    Crop2PlusTool->Register();
    Doc = Open(MakeImage("photo.png", 400, 300));
    ASSERT_TRUE(Doc);
    Crop2PlusTool->Select(nullptr);
    View = Editor->View();
    ASSERT_TRUE(View);
    View->SetZoom({1, 1});
    Idle();
  }
  TLxCrop2PlusFrame* Frame() const { return Crop2PlusTool->Frame; }
  TLxCrop2PlusToolControl* Control() const { return Crop2PlusTool->Control(); }
  // Every mouse event below goes through this conversion, so the tests can work in image pixels.
  QPoint At(int X, int Y) const { return View->ImageToClient(QPoint(X, Y)); }
  // A left-button drag between two image points.
  void Drag(QPoint From, QPoint To, Qt::MouseButton Button = Qt::LeftButton)
  {
    // Down, a move to the midpoint, a move to the end, then up: a drag from (10, 10) to (110, 80)
    // passes through (60, 45).
    Control()->MouseDown(Button, Qt::NoModifier, At(From.x(), From.y()));
    Control()->MouseMove(Qt::NoModifier, At((From.x() + To.x()) / 2, (From.y() + To.y()) / 2));
    Control()->MouseMove(Qt::NoModifier, At(To.x(), To.y()));
    Control()->MouseUp(Button, Qt::NoModifier, At(To.x(), To.y()));
  }
  // There is no move between press and release.
  void Click(QPoint P, Qt::MouseButton Button)
  {
    Control()->MouseDown(Button, Qt::NoModifier, At(P.x(), P.y()));
    Control()->MouseUp(Button, Qt::NoModifier, At(P.x(), P.y()));
  }
  TRect Selection() const { return Crop2PlusTool->CropRect(); }
  TLxGraphicsDocument* Doc = nullptr;
  TLxGraphicsView* View = nullptr;
};

// Each case clicks the radio button first, then picks the list item; the expected pair is the
// reduced ratio, and 0 x 0 means free.
TEST_F(CropToolTest, RatioFromTheCheckedListAndItem)
{
  EXPECT_TRUE(Frame()->rbFree->isChecked());
  EXPECT_EQ(Crop2PlusTool->RatioWidth(), 0);
  struct TCase
  {
    QRadioButton* Button;
    QComboBox* List;
    int Item;
    int32_t W, H;
  } Cases[] = {
      {Frame()->rbFoto, Frame()->cmbFoto, 0, 1, 1},    // the first item is selected at start
      {Frame()->rbFoto, Frame()->cmbFoto, 5, 2, 3},
      {Frame()->rbFoto, Frame()->cmbFoto, 12, 7, 5},
      {Frame()->rbScreen, Frame()->cmbScreen, 0, 4, 3},
      {Frame()->rbScreen, Frame()->cmbScreen, 2, 5, 4},  // "5x4 (1240x1024)"
      {Frame()->rbScreen, Frame()->cmbScreen, 5, 8, 5},  // 16x10 reduced
      {Frame()->rbFree, nullptr, 0, 0, 0},
  };
  for (const TCase& C : Cases) {
    C.Button->click();
    if (C.List)
      C.List->setCurrentIndex(C.Item);
    EXPECT_EQ(Crop2PlusTool->RatioWidth(), C.W) << C.Item;
    EXPECT_EQ(Crop2PlusTool->RatioHeight(), C.H) << C.Item;
  }
  // Only the chosen mode's controls show.
  Frame()->rbScreen->click();
  Idle();
  EXPECT_TRUE(Frame()->panelScreen->isVisibleTo(Frame()));
  EXPECT_TRUE(Frame()->gbCurrentResolution->isVisibleTo(Frame()));
  EXPECT_FALSE(Frame()->SizePanel->isVisibleTo(Frame()));
  EXPECT_TRUE(Frame()->lblCurrentResolution->text().startsWith("Screen resolution: "));
}

TEST_F(CropToolTest, DrawResizeAndMoveWithTheMouse)
{
  // 3:2 from (10, 10) to (110, 80): k = 70 div 2 = 35.
  Frame()->rbFoto->click();
  // Item 6 of the photo list is the 3:2 ratio that the numbers below rely on.
  Frame()->cmbFoto->setCurrentIndex(6);
  Drag({10, 10}, {110, 80});
  // The width is 3 x 35 = 105 and the height 2 x 35 = 70, so the right edge lands at 115, past the
  // pointer.
  EXPECT_EQ(Selection(), TRect(10, 10, 115, 80));
  EXPECT_EQ(Control()->FState, CropStateShown);
  EXPECT_FALSE(Editor->CanUseTool(ResizeTool));  // locked to the tool while selecting
  // The status panels and the width edit follow the selection.
  EXPECT_EQ(Editor->WStatusPanel->text(), "105");
  EXPECT_EQ(Editor->HStatusPanel->text(), "70");
  EXPECT_EQ(Frame()->WidthEdit->value(), 105);

  // The bottom-right handle grows in whole steps of the ratio.
  Drag({115, 80}, {118, 81});
  EXPECT_EQ(Selection(), TRect(10, 10, 115, 80));  // 71 div 2 = 35: no step yet
  Drag({115, 80}, {118, 83});
  // 83 - 10 = 73, and 73 div 2 = 36, giving 108 x 72.
  EXPECT_EQ(Selection(), TRect(10, 10, 118, 82));
  // The top-left corner keeps the bottom-right one.
  Drag({10, 10}, {40, 30});
  EXPECT_EQ(Selection(), TRect(40, 30, 118, 82));  // 52 div 2 = 26: 78 x 52

  // Moved against the border it keeps its size and stops there.
  Drag({60, 50}, {900, 900});
  // The 78 x 52 selection stops at the right and bottom edges: 400 - 78 = 322 and 300 - 52 = 248.
  EXPECT_EQ(Selection(), TRect(322, 248, 400, 300));
  Drag({350, 260}, {-900, -900});
  EXPECT_EQ(Selection(), TRect(0, 0, 78, 52));

  // A handle dragged out of the image keeps the selection as it was.
  Drag({78, 52}, {2000, 1500});
  EXPECT_EQ(Selection(), TRect(0, 0, 78, 52));

  // Free: a new drag after a cancel; leftwards and up works too, beyond the image refused.
  Frame()->rbFree->click();
  Crop2PlusTool->Cancel();
  EXPECT_EQ(Control()->FState, CropStateNone);
  EXPECT_TRUE(Editor->CanUseTool(ResizeTool));
  // A drag up and to the left is normalised to (120, 150, 300, 200).
  Drag({300, 200}, {120, 150});
  EXPECT_EQ(Selection(), TRect(120, 150, 300, 200));
  Crop2PlusTool->Cancel();
  // The last move leaves the 400-pixel-wide image, so the selection ends at (350, 250), the last
  // point inside it.
  Control()->MouseDown(Qt::LeftButton, Qt::NoModifier, At(300, 200));
  Control()->MouseMove(Qt::NoModifier, At(350, 250));
  Control()->MouseMove(Qt::NoModifier, At(450, 260));
  Control()->MouseUp(Qt::LeftButton, Qt::NoModifier, At(450, 260));
  EXPECT_EQ(Selection(), TRect(300, 200, 350, 250));
  // A click without a drag selects nothing.
  Crop2PlusTool->Cancel();
  Click({20, 20}, Qt::LeftButton);
  EXPECT_EQ(Control()->FState, CropStateNone);
  // The click leaves no history step either.
  EXPECT_EQ(Doc->History()->Count(), 0);
}

// Each way starts from the 40 x 20 selection at (20, 30). The ways that crop leave a 40 x 20
// image; the others leave the image as it was.
TEST_F(CropToolTest, PerformAndCancelEveryWay)
{
  enum TWay { Enter, Esc, LeftOutside, RightOutside, OkButton, CancelButton, LeftInside };
  struct TCase
  {
    TWay Way;
    bool Crops;
  } Cases[] = {{Enter, true},         {Esc, false},          {LeftOutside, true}, {RightOutside, false},
               {OkButton, true},      {CancelButton, false}, {LeftInside, false}};
  for (const TCase& C : Cases) {
    const TRect Before = Doc->ImageRect();
    Drag({20, 30}, {60, 50});
    ASSERT_EQ(Selection(), TRect(20, 30, 60, 50));
    Idle();
    switch (C.Way) {
      // Key codes 13 and 27 are Enter and Escape, and KeyDown must report both as handled.
      case Enter: EXPECT_TRUE(Control()->KeyDown(13, Qt::NoModifier)); break;
      case Esc: EXPECT_TRUE(Control()->KeyDown(27, Qt::NoModifier)); break;
      case LeftOutside: Click({5, 5}, Qt::LeftButton); break;
      case RightOutside: Click({5, 5}, Qt::RightButton); break;
      case OkButton: Frame()->OkButton->click(); break;
      case CancelButton: Frame()->CancelButton->click(); break;
      case LeftInside: Click({30, 40}, Qt::LeftButton); break;
    }
    EXPECT_EQ(Doc->ImageRect(), C.Crops ? TRect(0, 0, 40, 20) : Before) << C.Way;
    // Only the left click inside the selection is exempt from the state check.
    if (C.Way != LeftInside) {
      EXPECT_EQ(Control()->FState, CropStateNone) << C.Way;
    }
    // Cancel, plus Undo after a crop, return to the 400 x 300 image with no selection, so every
    // case starts from the same state.
    Crop2PlusTool->Cancel();
    if (C.Crops) {
      Editor->Undo();
      EXPECT_EQ(Doc->ImageRect(), Before) << C.Way;
    }
  }
}

// A double click on the view: with the selection shown, outside it the crop, inside it
// nothing; it never leaves a selection of its own behind.
TEST_F(CropToolTest, DoubleClickOutsideTheSelectionPerforms)
{
  // Builds a real mouse event at the image point and delivers it synchronously to the view; a
  // release event carries no held buttons.
  const auto Send = [this](QEvent::Type Type, QPoint P, Qt::MouseButton Button) {
    const QPointF Client = At(P.x(), P.y());
    QMouseEvent Event(Type, Client, View->mapToGlobal(Client), Button,
                      Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Button), Qt::NoModifier);
    QApplication::sendEvent(View, &Event);
  };
  // As the platform delivers one: press, release, press, double click, release.
  const auto DoubleClick = [&](QPoint P, Qt::MouseButton Button) {
    Send(QEvent::MouseButtonPress, P, Button);
    Send(QEvent::MouseButtonRelease, P, Button);
    Send(QEvent::MouseButtonPress, P, Button);
    Send(QEvent::MouseButtonDblClick, P, Button);
    Send(QEvent::MouseButtonRelease, P, Button);
  };
  enum TWay { DoubleClickOnly, Sequence };
  const struct
  {
    TWay Way;
    QPoint At;
    Qt::MouseButton Button;
    bool Selected;  // a selection is shown first
    bool Crops;
    // The crop state expected afterwards; the editor must be locked to the tool exactly when this
    // is not CropStateNone.
    uint8_t State;
  } Cases[] = {
      {DoubleClickOnly, {5, 5}, Qt::LeftButton, true, true, CropStateNone},
      {DoubleClickOnly, {30, 40}, Qt::LeftButton, true, false, CropStateShown},
      {DoubleClickOnly, {5, 5}, Qt::RightButton, true, false, CropStateShown},
      {DoubleClickOnly, {100, 100}, Qt::LeftButton, false, false, CropStateNone},
      {Sequence, {5, 5}, Qt::LeftButton, true, true, CropStateNone},
      {Sequence, {30, 40}, Qt::LeftButton, true, false, CropStateShown},
      {Sequence, {100, 100}, Qt::LeftButton, false, false, CropStateNone},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << (C.Way == Sequence ? "sequence" : "double click") << " at " << C.At.x()
                                    << "," << C.At.y() << (C.Selected ? " with" : " without") << " selection");
    const TRect Before = Doc->ImageRect();
    if (C.Selected) {
      Drag({20, 30}, {60, 50});
      ASSERT_EQ(Control()->FState, CropStateShown);
    }
    Idle();
    // Sequence sends the full five-event run, while DoubleClickOnly sends the double-click event
    // alone.
    if (C.Way == Sequence)
      DoubleClick(C.At, C.Button);
    else
      Send(QEvent::MouseButtonDblClick, C.At, C.Button);
    EXPECT_EQ(Doc->ImageRect(), C.Crops ? TRect(0, 0, 40, 20) : Before);
    EXPECT_EQ(Control()->FState, C.State);
    EXPECT_EQ(Editor->FToolLocked, C.State != CropStateNone);
    Crop2PlusTool->Cancel();
    if (C.Crops) {
      Editor->Undo();
      EXPECT_EQ(Doc->ImageRect(), Before);
    }
    // Each case must leave no undo step behind, so the cases cannot affect one another.
    EXPECT_FALSE(Editor->CanUndo());
  }
}

TEST_F(CropToolTest, OneUndoStepForImageAndOriginal)
{
  TLxPixelBuffer Source;
  CopyPixels(*Doc->ImagePixels(), Source);
  // (100, 50, 250, 170) is 150 x 120; Expected copies that same rectangle out of the saved source.
  Crop2PlusTool->SetCropRect(TRect(100, 50, 250, 170));
  ASSERT_TRUE(Crop2PlusTool->Perform());
  EXPECT_EQ(Doc->History()->Count(), 1);
  EXPECT_FALSE(Doc->FUnchanged);
  TLxPixelBuffer Expected;
  ASSERT_TRUE(Expected.SetFormat(LxPixelFormat24, TRect(0, 0, 150, 120)));
  Expected.CopyRect(0, 0, TRect(100, 50, 250, 170), Source);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  // The original pixels are cut too, within the single history step.
  EXPECT_TRUE(SamePixels(*Doc->OriginalPixels(), Expected));
  EXPECT_EQ(Editor->WStatusPanel->text(), "150");

  // Undo is offered, but not while a selection is shown.
  Idle();
  EXPECT_TRUE(Editor->UndoMenuItem->isEnabled());
  Crop2PlusTool->SetCropRect(TRect(10, 10, 20, 20));
  Idle();
  // While a selection is shown, both undo controls are disabled; cancelling enables them again.
  EXPECT_FALSE(Editor->UndoMenuItem->isEnabled());
  EXPECT_FALSE(Editor->UndoToolButton->isEnabled());
  Crop2PlusTool->Cancel();
  Idle();
  EXPECT_TRUE(Editor->UndoMenuItem->isEnabled());

  // One undo restores both image and original, and one redo cuts both again.
  Editor->Undo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Source));
  EXPECT_TRUE(SamePixels(*Doc->OriginalPixels(), Source));
  Editor->Redo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Expected));
  EXPECT_FALSE(Doc->FUnchanged);

  // Nothing selected: nothing to cut, no step.
  EXPECT_FALSE(Crop2PlusTool->Perform());
  // The rectangle lies outside the 150 x 120 image, so there is nothing to cut and the history
  // stays at one step.
  Crop2PlusTool->SetCropRect(TRect(500, 500, 600, 600));
  EXPECT_FALSE(Crop2PlusTool->Perform());
  EXPECT_EQ(Doc->History()->Count(), 1);
}

TEST_F(CropToolTest, OverlayDarkensOutsideAndOutlinesTheSelection)
{
  // Both grabs are taken at 1:1, so a grabbed pixel corresponds to one image pixel.
  const QImage Plain = View->grab().toImage().convertToFormat(QImage::Format_RGB888);
  Drag({100, 100}, {200, 180});
  const QImage Shown = View->grab().toImage().convertToFormat(QImage::Format_RGB888);
  auto Pixel = [](const QImage& I, QPoint P) { return I.pixelColor(P); };
  // Outside: b - (b * 92 >> 8) per byte; inside and away from the outline: unchanged.
  for (QPoint P : {QPoint(50, 50), QPoint(300, 250), QPoint(150, 90), QPoint(210, 150)}) {
    // (150, 90) lies above the selection and (210, 150) to its right, so both are outside it.
    const QColor A = Pixel(Plain, At(P.x(), P.y())), B = Pixel(Shown, At(P.x(), P.y()));
    // For example, with b = 200, 200 x 92 >> 8 = 71, so 129 remains.
    EXPECT_EQ(B.red(), A.red() - ((A.red() * 92) >> 8)) << P.x() << "," << P.y();
    EXPECT_EQ(B.blue(), A.blue() - ((A.blue() * 92) >> 8)) << P.x() << "," << P.y();
  }
  EXPECT_EQ(Pixel(Shown, At(150, 140)), Pixel(Plain, At(150, 140)));
  // The top-left handle's outline is inverted, its inside is not.
  const QColor Corner = Pixel(Plain, At(100, 100) + QPoint(-4, -4));
  // A point four pixels up and left of the top-left corner lies on the handle outline. It is
  // darkened first and then inverted, giving 255 minus the darkened value.
  EXPECT_EQ(Pixel(Shown, At(100, 100) + QPoint(-4, -4)).red(), 255 - (Corner.red() - ((Corner.red() * 92) >> 8)));
  EXPECT_EQ(Pixel(Shown, At(100, 100) + QPoint(2, 2)), Pixel(Plain, At(100, 100) + QPoint(2, 2)));
  // Cancelled, the view shows the plain image again.
  Crop2PlusTool->Cancel();
  // Cancelling brings back exactly the plain grab.
  EXPECT_EQ(View->grab().toImage().convertToFormat(QImage::Format_RGB888), Plain);
}

TEST_F(CropToolTest, SizeEditsResizeTheSelectionWithinTheImage)
{
  // Starts with a 50 x 40 selection at (300, 100).
  Drag({300, 100}, {350, 140});
  Frame()->WidthEdit->setValue(80);
  EXPECT_EQ(Selection(), TRect(300, 100, 380, 140));
  Frame()->WidthEdit->setValue(120);  // reaches the right edge: moved left
  // 300 + 120 would pass 400, so the selection shifts left to end at the right edge.
  EXPECT_EQ(Selection(), TRect(280, 100, 400, 140));
  Frame()->WidthEdit->setValue(30);
  EXPECT_EQ(Selection(), TRect(280, 100, 310, 140));
  Frame()->HeightEdit->setValue(500);  // beyond the image: refused, the edit set back
  EXPECT_EQ(Selection(), TRect(280, 100, 310, 140));
  // The refused height puts the edit back to the selection's height of 40.
  EXPECT_EQ(Frame()->HeightEdit->value(), 40);
  Frame()->HeightEdit->setValue(300);
  // 300 is the full image height, so the top moves to 0.
  EXPECT_EQ(Selection(), TRect(280, 0, 310, 300));
}

TEST_F(CropToolTest, SettingsNodeIsEmptyAndDemonstrationItemsWork)
{
  QBuffer Stream;
  Stream.open(QIODevice::WriteOnly);
  {
    // The writer lives only in this block and is gone before the buffer is read.
    TLxSDFWriter Writer(&Stream, false);
    Crop2PlusTool->SaveSettings(Writer);
  }
  TLxSDFReader Reader(Stream.data());
  ASSERT_TRUE(Reader.OpenNode(1, QUuid("{FA533C1A-B74B-486B-BB5E-7AEA47608D79}")));
  int32_t Any = 0;
  // The node holds no item 1, because the crop tool saves nothing inside it.
  EXPECT_FALSE(Reader.ReadInteger(1, Any));
  Reader.CloseNode();
  TLxSDFReader Again(Stream.data());
  Crop2PlusTool->LoadSettings(Again);
  // Loading that empty node leaves the ratio free.
  EXPECT_EQ(Crop2PlusTool->RatioWidth(), 0);

  // Scripts choose the list and its item, cancel and perform.
  auto Find = [](const QString& Name) -> const TLxDemoCommandInfo* {
    for (int I = 0; I < DemonstrationModule->CommandCount(); ++I)
      if (DemonstrationModule->Commands(I).Name == Name)
        return &DemonstrationModule->Commands(I);
    return nullptr;
  };
  for (const char* Name : {"CROPSIDESRATIO", "CROPSCREENFORMAT", "CROPPERFORM", "CROPCANCEL"})
    ASSERT_TRUE(Find(Name)) << Name;
  // Selects screen mode, then item 4 of the screen list, which the checks show is 16:9.
  Find("CROPSIDESRATIO")->OnInteger(CropModeScreen);
  Find("CROPSCREENFORMAT")->OnInteger(4);
  EXPECT_TRUE(Frame()->rbScreen->isChecked());
  EXPECT_EQ(Crop2PlusTool->RatioWidth(), 16);
  EXPECT_EQ(Crop2PlusTool->RatioHeight(), 9);
  Crop2PlusTool->SetCropRect(TRect(0, 0, 160, 90));
  Find("CROPCANCEL")->OnCommand();
  EXPECT_EQ(Control()->FState, CropStateNone);
  Crop2PlusTool->SetCropRect(TRect(0, 0, 160, 90));
  // Cuts the 400 x 300 image down to the 160 x 90 selection.
  Find("CROPPERFORM")->OnCommand();
  EXPECT_EQ(Doc->ImageRect(), TRect(0, 0, 160, 90));
}

TEST_F(CropToolTest, TheFrameAndTheKeysRecordWhatTheUserDoes)
{
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  Playback->Script().LoadFromStrings({QStringLiteral("[Script]")});
  ASSERT_TRUE(Playback->StartRecording(0));
  Frame()->rbFoto->click();
  Frame()->cmbFoto->setCurrentIndex(6);
  // The drags themselves are not expected in the script. Enter records the perform, and the right
  // click outside the new selection records the cancel.
  Drag({10, 10}, {110, 80});
  Control()->KeyDown(13, Qt::NoModifier);
  Drag({10, 10}, {50, 40});
  Click({90, 90}, Qt::RightButton);
  // A setter moves the control without recording.
  Crop2PlusTool->SetParameterValue(CropScreenFormat, {2});
  Playback->StopRecording();
  // Each recorded action is preceded by a pointer move to its control.
  EXPECT_EQ(Playback->Script().ScriptLines(),
            (QStringList{"MouseCurvedMove CropSidesRatio", "CropSidesRatio 1", "MouseCurvedMove CropPhotoFormat",
                         "CropPhotoFormat 6", "MouseCurvedMove CropPerform", "CropPerform",
                         "MouseCurvedMove CropCancel", "CropCancel"}));
}

// ---- the lossless cut of a JPEG ----

struct TErr
{
  // Pub comes first, so the error manager pointer that libjpeg hands back can be cast to TErr to
  // reach Jump.
  jpeg_error_mgr Pub;
  jmp_buf Jump;
};

// Every component's DCT blocks, row by row, and the blocks per row.
bool ReadBlocks(const QString& Path, std::vector<std::vector<JCOEF>>& Blocks, std::vector<int>& Widths)
{
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly))
    return false;
  const QByteArray Bytes = F.readAll();
  jpeg_decompress_struct Info;
  TErr Err;
  Info.err = jpeg_std_error(&Err.Pub);
  // Errors jump back to the setjmp below instead of ending the process.
  Err.Pub.error_exit = [](j_common_ptr C) { longjmp(reinterpret_cast<TErr*>(C->err)->Jump, 1); };
  jpeg_create_decompress(&Info);
  // Set after jpeg_create_decompress, so the error path can always destroy the object.
  if (setjmp(Err.Jump)) {
    jpeg_destroy_decompress(&Info);
    return false;
  }
  jpeg_mem_src(&Info, reinterpret_cast<const unsigned char*>(Bytes.constData()), Bytes.size());
  jpeg_read_header(&Info, TRUE);
  // Reads the quantised DCT coefficients without decoding any pixels.
  jvirt_barray_ptr* Arrays = jpeg_read_coefficients(&Info);
  for (int C = 0; C < Info.num_components; ++C) {
    jpeg_component_info& Comp = Info.comp_info[C];
    std::vector<JCOEF> All;
    for (JDIMENSION BY = 0; BY < Comp.height_in_blocks; ++BY) {
      // Reads one block row per access and appends each block's DCTSIZE2 coefficients, so block
      // (x, y) starts at (y x width + x) x DCTSIZE2.
      JBLOCKARRAY Row = Info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&Info), Arrays[C], BY, 1, FALSE);
      for (JDIMENSION BX = 0; BX < Comp.width_in_blocks; ++BX)
        All.insert(All.end(), Row[0][BX], Row[0][BX] + DCTSIZE2);
    }
    Blocks.push_back(std::move(All));
    Widths.push_back(static_cast<int>(Comp.width_in_blocks));
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
  return true;
}

TEST_F(CropToolTest, JpegCutOnItsBlockGridKeepsTheCoefficients)
{
  if (!LosslessJpegAvailable())
    GTEST_SKIP() << "lossless JPEG library not available";
  const QString Source = Dir.filePath("photo.jpg");
  // With 4:2:0, each 16 x 16 cell holds four luma blocks and one block of each chroma component;
  // 160 x 96 is 10 x 6 cells.
  ASSERT_TRUE(Picture(160, 96).save(Source, "JPEG", 85));  // 4:2:0: 16 x 16 blocks
  Doc = Open(Source);
  ASSERT_TRUE(Doc && Doc->HasLosslessImage());
  Doc->FCloseWithoutPrompt = true;
  View = Editor->View();
  const int BW = Doc->FLosslessJpeg->BlockWidth(), BH = Doc->FLosslessJpeg->BlockHeight();
  ASSERT_EQ(BW, 16);
  ASSERT_EQ(BH, 16);
  // Two blocks in and one down, four blocks wide and three high.
  Crop2PlusTool->SetCropRect(TRect(2 * BW, BH, 6 * BW, 4 * BH));
  ASSERT_TRUE(Crop2PlusTool->Perform());
  const QString Out = Dir.filePath("cut.jpg");
  ASSERT_TRUE(Doc->SaveToFile(Out, LxGraphicsFormatJpeg));

  std::vector<std::vector<JCOEF>> A, B;
  std::vector<int> AW, BWs;
  ASSERT_TRUE(ReadBlocks(Source, A, AW));
  ASSERT_TRUE(ReadBlocks(Out, B, BWs));
  ASSERT_EQ(A.size(), 3u);
  ASSERT_EQ(B.size(), 3u);
  for (size_t C = 0; C < 3; ++C) {
    // Luma has 2 x 2 blocks per 16 x 16 cell, chroma one.
    const int Per = C == 0 ? 2 : 1;
    // Luma comes out 8 blocks wide and each chroma component 4.
    ASSERT_EQ(BWs[C], 4 * Per) << C;
    ASSERT_EQ(B[C].size(), size_t(4 * Per * 3 * Per * DCTSIZE2)) << C;
    for (int Y = 0; Y < 3 * Per; ++Y)
      for (int X = 0; X < 4 * Per; ++X) {
        const JCOEF* Got = &B[C][size_t(Y * BWs[C] + X) * DCTSIZE2];
        // The source block sits Per block rows lower and 2 x Per block columns further right, so
        // luma output block (0, 0) is source block (4, 2).
        const JCOEF* Was = &A[C][size_t((Y + Per) * AW[C] + X + 2 * Per) * DCTSIZE2];
        ASSERT_TRUE(std::equal(Got, Got + DCTSIZE2, Was)) << C << ": " << X << "," << Y;
      }
  }
}

}  // namespace
