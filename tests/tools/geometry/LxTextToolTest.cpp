// The text tool: the caption's rendering and blending, the rectangle drawn, moved and resized
// with the mouse on the view, commit and cancel with their undo step, the settings node, the
// size field (arrows and typing) and the colour names in each language.
#include "tests/tools/tone/ToolsFixture.h"

#include "foundation/LxClasses.h"
#include "demo/LxDemo.h"
#include "tools/geometry/LxTextTool.h"

#include <QBuffer>
#include <QFontComboBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QSpinBox>
#include <QToolButton>

namespace {

// ---- rendering and blending, apart from the tool ----

struct TMirrorCase
{
  bool MirrorX, MirrorY;
  int LitX, LitY;  // where the mask's top-left pixel lands in a 3 x 2 rectangle at (1, 1)
};

TEST(TextRenderTest, BlendPlacesTheMaskMirroredAndClipped)
{
  // A mask with only its top-left pixel opaque, blended white into a black 6 x 4 image.
  TLxPixelBuffer Mask;
  ASSERT_TRUE(Mask.SetFormat(LxPixelFormat24, TRect(0, 0, 3, 2)));
  Mask.PixelPtr(0, 0)[0] = 255;
  const TMirrorCase Cases[] = {{false, false, 1, 1}, {true, false, 3, 1}, {false, true, 1, 2}, {true, true, 3, 2}};
  for (const TMirrorCase& C : Cases) {
    TLxPixelBuffer Image;
    ASSERT_TRUE(Image.SetFormat(LxPixelFormat24, TRect(0, 0, 6, 4)));
    TLxCaptionBlend B;
    B.Rect = TRect(1, 1, 4, 3);
    B.MirrorX = C.MirrorX;
    B.MirrorY = C.MirrorY;
    B.Color = 0x0000FF;  // red, in the platform's order
    LxBlendCaption(Image, Mask, B);
    for (int Y = 0; Y < 4; ++Y)
      for (int X = 0; X < 6; ++X) {
        const uint8_t* P = Image.PixelPtr(X, Y);
        const bool Lit = X == C.LitX && Y == C.LitY;
        EXPECT_EQ(P[2], Lit ? 255 : 0) << C.MirrorX << C.MirrorY << " at " << X << "," << Y;
        EXPECT_EQ(P[0], 0);  // blue stays
      }
  }
  // Partly off the image: only the part over it is drawn, nothing outside is touched.
  TLxPixelBuffer Image;
  ASSERT_TRUE(Image.SetFormat(LxPixelFormat24, TRect(0, 0, 2, 2)));
  TLxCaptionBlend B;
  B.Rect = TRect(-1, -1, 2, 1);
  B.Color = 0xFFFFFF;
  Mask.PixelPtr(1, 1)[0] = 255;
  LxBlendCaption(Image, Mask, B);
  EXPECT_EQ(Image.PixelPtr(0, 0)[0], 255);  // mask (1, 1)
  EXPECT_EQ(Image.PixelPtr(1, 0)[0], 0);
}

TEST(TextRenderTest, InvertedColourWithMaximumContrast)
{
  // Under full alpha a mid-grey of 127 becomes 255 and one of 128 becomes 0; without the
  // maximum option each channel is 255 minus itself.
  TLxPixelBuffer Mask, Image;
  ASSERT_TRUE(Mask.SetFormat(LxPixelFormat24, TRect(0, 0, 2, 1)));
  ASSERT_TRUE(Image.SetFormat(LxPixelFormat24, TRect(0, 0, 2, 1)));
  Mask.PixelPtr(0, 0)[0] = Mask.PixelPtr(1, 0)[0] = 255;
  const struct
  {
    bool MaxInverse;
    uint8_t In[2], Out[2];
  } Cases[] = {{true, {127, 128}, {255, 0}}, {false, {127, 128}, {128, 127}}, {true, {0, 255}, {255, 0}}};
  for (const auto& C : Cases) {
    for (int X = 0; X < 2; ++X)
      std::memset(Image.PixelPtr(X, 0), C.In[X], 3);
    TLxCaptionBlend B;
    B.Rect = TRect(0, 0, 2, 1);
    B.ColorMode = 1;
    B.MaxInverse = C.MaxInverse;
    LxBlendCaption(Image, Mask, B);
    for (int X = 0; X < 2; ++X)
      for (int I = 0; I < 3; ++I)
        EXPECT_EQ(Image.PixelPtr(X, 0)[I], C.Out[X]) << C.MaxInverse << " pixel " << X;
  }
}

// ---- the tool on the editor ----

class TextToolTest : public ToolsFixture
{
protected:
  void SetUp() override
  {
    ToolsFixture::SetUp();
    App->CreateModule(TextTool);
    TextTool->AfterConstruction();
    TextTool->Register();
    Doc = Open(MakeImage("photo.png", 400, 300));
    ASSERT_TRUE(Doc);
    Editor->ActualSize();
    TextTool->Select(nullptr);
    Idle();
    ASSERT_TRUE(Control());
    CopyPixels(*Doc->ImagePixels(), Before);
  }

  TLxTextToolControl* Control() const { return TextTool->Control(); }
  QPoint Client(int X, int Y) const { return Editor->View()->ImageToClient(QPoint(X, Y)); }
  void Press(int X, int Y, Qt::MouseButton B = Qt::LeftButton)
  {
    Editor->View()->DispatchMouseDown(B, Qt::NoModifier, Client(X, Y));
  }
  void Move(int X, int Y) { Editor->View()->DispatchMouseMove(Qt::NoModifier, Client(X, Y)); }
  void Release(int X, int Y, Qt::MouseButton B = Qt::LeftButton)
  {
    Editor->View()->DispatchMouseUp(B, Qt::NoModifier, Client(X, Y));
  }
  void Drag(int X1, int Y1, int X2, int Y2)
  {
    Press(X1, Y1);
    Move((X1 + X2) / 2, (Y1 + Y2) / 2);
    Move(X2, Y2);
    Release(X2, Y2);
  }

  // The expected image: Before with the current text bitmap stretched over Rect and blended.
  void Expected(const TRect& Rect, bool MirrorX, bool MirrorY, TLxPixelBuffer& Out)
  {
    CopyPixels(Before, Out);
    TLxPixelBuffer Stretched;
    ASSERT_TRUE(LxStretchTextBitmap(TextTool->TextBitmap(), Rect.Width(), Rect.Height(), Stretched));
    TLxCaptionBlend B = TextTool->Blend(Rect);
    B.MirrorX = MirrorX;
    B.MirrorY = MirrorY;
    LxBlendCaption(Out, Stretched, B);
  }

  TLxGraphicsDocument* Doc = nullptr;
  TLxPixelBuffer Before;
};

TEST_F(TextToolTest, TextBitmapFollowsTheMemoLines)
{
  TextTool->SetText(QStringLiteral("Wy"));
  const TLxPixelBuffer& Bitmap = TextTool->TextBitmap();
  ASSERT_GT(Bitmap.FWidth, 0);
  const int LineHeight = Bitmap.FHeight;
  const int Width = Bitmap.FWidth;
  // Trailing empty lines change nothing; an empty line between two leaves a gap of one line.
  TextTool->SetText(QStringLiteral("Wy\n\n\n"));
  EXPECT_EQ(Bitmap.FHeight, LineHeight);
  EXPECT_EQ(Bitmap.FWidth, Width);
  TextTool->SetText(QStringLiteral("Wy\n\nWy"));
  EXPECT_EQ(Bitmap.FHeight, 3 * LineHeight);
  for (int Y = LineHeight; Y < 2 * LineHeight; ++Y)
    for (int X = 0; X < Bitmap.FWidth; ++X)
      ASSERT_EQ(Bitmap.PixelPtr(X, Y)[0], 0) << "gap line at " << X << "," << Y;
  // Umlauts and Cyrillic draw (something white), and an empty memo gives no bitmap.
  for (const QString& T : {QStringLiteral("Größe äöü"), QStringLiteral("Съешь же ещё")}) {
    TextTool->SetText(T);
    int White = 0;
    for (int Y = 0; Y < Bitmap.FHeight; ++Y)
      for (int X = 0; X < Bitmap.FWidth; ++X)
        White += Bitmap.PixelPtr(X, Y)[0] == 255;
    EXPECT_GT(White, 20) << T.toStdString();
  }
  TextTool->SetText(QString());
  EXPECT_EQ(Bitmap.FBits, nullptr);
}

TEST_F(TextToolTest, DragCommitAndUndo)
{
  TextTool->SetText(QStringLiteral("Halvora"));
  TextTool->SetFontColor(0x00FFFF);  // yellow
  Drag(50, 40, 250, 120);
  ASSERT_EQ(Control()->FState, 2);
  EXPECT_EQ(Control()->FRect, TRect(50, 40, 250, 120));
  EXPECT_FALSE(TextTool->FMirrorX);
  EXPECT_TRUE(Doc->FEditing);
  EXPECT_FALSE(Editor->CanUseTool(Brightness3Tool));  // exclusive and locked while placed
  // The live preview is in the pixels already.
  TLxPixelBuffer Want;
  Expected(Control()->FRect, false, false, Want);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));

  // Enter commits one undo step; the text stays.
  EXPECT_TRUE(Editor->View()->DispatchKeyDown(13, Qt::NoModifier));
  EXPECT_EQ(Control()->FState, 0);
  EXPECT_FALSE(Doc->FEditing);
  EXPECT_FALSE(Editor->FToolLocked);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));
  ASSERT_TRUE(Editor->CanUndo());
  Editor->Undo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  Editor->Redo();
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));
}

// The rectangle is the one spanned by press and release: its size is the drag's, and a drag
// too small to be meant (below 2 x 2) removes it again.
TEST_F(TextToolTest, TheRectangleIsTheDraggedSize)
{
  TextTool->SetText(QStringLiteral("Halvora"));
  const struct
  {
    int X1, Y1, X2, Y2;
    TRect Rect;  // empty: removed at the release
  } Cases[] = {
      {100, 100, 200, 170, TRect(100, 100, 200, 170)},
      {200, 170, 100, 100, TRect(100, 100, 200, 170)},
      {100, 100, 102, 101, TRect(100, 100, 102, 101)},
      {100, 100, 101, 100, TRect()},
      {100, 100, 101, 101, TRect()},
      {100, 100, 100, 101, TRect()},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.X1 << "," << C.Y1 << " to " << C.X2 << "," << C.Y2);
    Drag(C.X1, C.Y1, C.X2, C.Y2);
    if (C.Rect.IsEmpty()) {
      EXPECT_EQ(Control()->FState, 0);
      EXPECT_FALSE(Doc->FEditing);
      EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
      continue;
    }
    EXPECT_EQ(Control()->FState, 2);
    EXPECT_EQ(Control()->FRect, C.Rect);
    EXPECT_EQ(Editor->WStatusPanel->text(), QString::number(C.Rect.Width()));
    EXPECT_EQ(Editor->HStatusPanel->text(), QString::number(C.Rect.Height()));
    EXPECT_TRUE(Editor->View()->DispatchKeyDown(27, Qt::NoModifier));
  }
  EXPECT_FALSE(Editor->CanUndo());
}

// W and H show the box while it is placed and the picture's size once it is gone, however the
// placing ends.
TEST_F(TextToolTest, TheStatusBarShowsThePictureSizeAgainWhenTheBoxIsGone)
{
  TextTool->SetText(QStringLiteral("Halvora"));
  const struct
  {
    const char* End;
    std::function<void()> Run;
  } Cases[] = {
      {"Enter commits", [&] { Editor->View()->DispatchKeyDown(13, Qt::NoModifier); }},
      {"Escape removes", [&] { Editor->View()->DispatchKeyDown(27, Qt::NoModifier); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.End);
    if (Editor->ActiveTool() != TextTool)
      TextTool->Select(nullptr);
    Idle();
    Drag(100, 100, 200, 170);
    ASSERT_EQ(Control()->FState, 2);
    EXPECT_EQ(Editor->WStatusPanel->text(), "100");
    EXPECT_EQ(Editor->HStatusPanel->text(), "70");
    C.Run();
    Idle();
    EXPECT_EQ(Editor->WStatusPanel->text(), "400");
    EXPECT_EQ(Editor->HStatusPanel->text(), "300");
  }
  // Whatever a tool left there, the next tool starts from the picture's size.
  Editor->SetSizeText(12);
  Editor->SetHeightText(34);
  Brightness3Tool->Select(nullptr);
  Idle();
  EXPECT_EQ(Editor->WStatusPanel->text(), "400");
  EXPECT_EQ(Editor->HStatusPanel->text(), "300");
}

TEST_F(TextToolTest, RemovedCaptionsLeaveTheImage)
{
  TextTool->SetText(QStringLiteral("Halvora"));
  // A click without dragging, Escape, a right click: nothing changed, no undo step.
  Press(100, 100);
  Release(100, 100);
  EXPECT_EQ(Control()->FState, 0);
  Drag(20, 20, 200, 100);
  EXPECT_FALSE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_TRUE(Editor->View()->DispatchKeyDown(27, Qt::NoModifier));
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  Drag(20, 20, 200, 100);
  Press(300, 250, Qt::RightButton);
  Release(300, 250, Qt::RightButton);
  EXPECT_EQ(Control()->FState, 0);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_FALSE(Editor->CanUndo());
  EXPECT_FALSE(Editor->FToolLocked);
}

TEST_F(TextToolTest, MirroringMovingAndResizing)
{
  TextTool->SetText(QStringLiteral("Lb"));
  // Bottom right to top left: mirrored both ways.
  Drag(300, 200, 100, 50);
  EXPECT_EQ(Control()->FRect, TRect(100, 50, 300, 200));
  EXPECT_TRUE(TextTool->FMirrorX);
  EXPECT_TRUE(TextTool->FMirrorY);
  TLxPixelBuffer Want;
  Expected(Control()->FRect, true, true, Want);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));

  // The right-middle handle dragged past the left edge flips left-right; back again, it flips back.
  const QPoint Right = Control()->HandlePoint(6);
  Press(Right.x(), Right.y());
  Move(60, Right.y());
  EXPECT_FALSE(TextTool->FMirrorX);
  EXPECT_EQ(Control()->FRect.Left, 61);  // the handle sits on the last column, 299
  EXPECT_EQ(Control()->FRect.Right, 100);
  Move(350, Right.y());
  EXPECT_TRUE(TextTool->FMirrorX);
  Release(350, Right.y());
  EXPECT_EQ(Control()->FRect, TRect(100, 50, 351, 200));

  // Moved partly off the image, the rectangle keeps its size; only the part over it is drawn.
  Press(200, 100);
  Move(300, 100);
  Release(300, 100);
  EXPECT_EQ(Control()->FRect, TRect(200, 50, 451, 200));
  Expected(Control()->FRect, true, true, Want);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));
  // A click outside commits.
  Press(10, 280);
  Release(10, 280);
  EXPECT_EQ(Control()->FState, 0);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));
  EXPECT_TRUE(Editor->CanUndo());
}

TEST_F(TextToolTest, SettingsNodeAndSizeStep)
{
  TextTool->SetFontSize(150);
  TextTool->SetFontColorMode(1);
  TextTool->SetFontColor(0x123456);
  TextTool->SetMaxInverse(true);
  TextTool->SetFontStyle(LxTextBold | LxTextStrikeout);
  QBuffer Stream;
  Stream.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Stream, false);
    TextTool->SaveSettings(Writer);
  }
  const QByteArray Bytes = Stream.data();
  {
    TLxSDFReader Reader(Bytes);
    ASSERT_TRUE(Reader.OpenNode(1, QUuid("{663FE753-B6FB-4703-B7E5-6E8A8E0DD5E0}")));
    int32_t V[6] = {};
    for (int I = 1; I <= 5; ++I)
      ASSERT_TRUE(Reader.ReadInteger(static_cast<uint32_t>(I), V[I]));
    EXPECT_EQ((std::vector<int32_t>(V + 1, V + 6)), (std::vector<int32_t>{150, 1, 0x123456, 1, 9}));
  }
  TextTool->SetFontSize(32);
  TextTool->SetFontColorMode(0);
  TextTool->SetFontColor(0);
  TextTool->SetMaxInverse(false);
  TextTool->SetFontStyle(0);
  {
    // Another tool's node changes nothing.
    QBuffer Other;
    Other.open(QIODevice::WriteOnly);
    {
      TLxSDFWriter Writer(&Other, false);
      Writer.BeginNode(1, LxBrightness3SettingsGuid);
      Writer.WriteInteger(1, 99);
      Writer.EndNode();
    }
    TLxSDFReader Reader(Other.data());
    TextTool->LoadSettings(Reader);
    EXPECT_EQ(TextTool->FFontSize, 32);
  }
  {
    TLxSDFReader Reader(Bytes);
    TextTool->LoadSettings(Reader);
  }
  EXPECT_EQ(TextTool->FFontSize, 150);
  EXPECT_EQ(TextTool->FFontColorMode, 1);
  EXPECT_EQ(TextTool->FFontColor, 0x123456u);
  EXPECT_TRUE(TextTool->FMaxInverse);
  EXPECT_EQ(TextTool->FFontStyle, LxTextBold | LxTextStrikeout);
  EXPECT_TRUE(TextTool->Frame->BoldTBXButton->isChecked());
  EXPECT_TRUE(TextTool->Frame->StrikeoutTBXButton->isChecked());

  // The size field's step: a hundredth of the size, ties to even, at least 1.
  QSpinBox* Size = TextTool->Frame->SizeSpinEdit;
  const struct
  {
    int Size, Step;
  } Steps[] = {{8, 1}, {149, 1}, {150, 2}, {250, 2}, {251, 3}, {349, 3}, {350, 4}, {400, 4}};
  for (const auto& S : Steps) {
    Size->setValue(S.Size);
    EXPECT_EQ(TextTool->FFontSize, S.Size);
    EXPECT_EQ(Size->singleStep(), S.Step) << S.Size;
  }
  EXPECT_EQ(Size->minimum(), 8);
  EXPECT_EQ(Size->maximum(), 400);
}

// Typed sizes count on Enter, rounded to the arrows' step for that size; an empty or too
// small entry becomes the smallest size.
TEST_F(TextToolTest, TypedSizesRoundToTheStep)
{
  QSpinBox* Size = TextTool->Frame->SizeSpinEdit;
  const struct
  {
    const char* Typed;
    int Size;
  } Cases[] = {{"72", 72}, {"149", 149}, {"151", 152}, {"153", 152}, {"251", 252},
               {"350", 352}, {"399", 400}, {"5", 8}, {"", 8}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    TextTool->SetFontSize(40);
    Size->selectAll();
    QTest::keyClick(Size, Qt::Key_Delete);
    QTest::keyClicks(Size, QString::fromLatin1(C.Typed));
    // Nothing is taken while typing: "150" must not pass through 1 and 15.
    EXPECT_EQ(TextTool->FFontSize, 40);
    QTest::keyClick(Size, Qt::Key_Return);
    EXPECT_EQ(TextTool->FFontSize, C.Size);
    EXPECT_EQ(Size->value(), C.Size);
    EXPECT_EQ(Size->singleStep(), LxFontSizeStep(C.Size));
  }
  // Arrows still step by the size's step, and Enter keeps what they reached.
  TextTool->SetFontSize(348);
  QTest::keyClick(Size, Qt::Key_Up);
  EXPECT_EQ(TextTool->FFontSize, 351);
  QTest::keyClick(Size, Qt::Key_Return);
  EXPECT_EQ(TextTool->FFontSize, 351);
}

// The colour list speaks the user's language; a colour of the user's own keeps its number.
TEST_F(TextToolTest, ColourNamesFollowTheLanguage)
{
  TextTool->SetFontColor(0x123456);
  Idle();
  QComboBox* Colors = TextTool->Frame->ColorBox;
  const auto NameOf = [Colors](uint32_t Color) {
    return Colors->itemText(Colors->findData(Color)).toStdString();
  };
  const struct
  {
    uint16_t Language;
    const char *Black, *Red, *SkyBlue;
  } Cases[] = {{1031, "Schwarz", "Rot", "Himmelblau"},
               {1049, "Чёрный", "Красный", "Небесно-голубой"},
               {1033, "Black", "Red", "Sky Blue"}};
  for (const auto& C : Cases) {
    ASSERT_TRUE(Localizer->SetLanguage(C.Language));
    EXPECT_EQ(NameOf(0x000000), C.Black);
    EXPECT_EQ(NameOf(0x0000FF), C.Red);
    EXPECT_EQ(NameOf(0xF0CAA6), C.SkyBlue);
    EXPECT_EQ(NameOf(0x123456), "#563412");
  }
}

TEST_F(TextToolTest, DemonstrationItemsAndRecording)
{
  QStringList Names;
  for (int I = 0; I < DemonstrationModule->ComponentCount(); ++I)
    if (DemonstrationModule->Components(I).Name.startsWith("TEXT"))
      Names << DemonstrationModule->Components(I).Name;
  EXPECT_EQ(Names, (QStringList{"TEXT", "TEXTFONTCOLOR", "TEXTCOLOR", "TEXTMAXINVERSE", "TEXTFONTSIZE", "TEXTFONTBI",
                                "TEXTMEMO"}));
  const auto Command = [](const QString& Name) -> const TLxDemoCommandInfo* {
    for (int I = 0; I < DemonstrationModule->CommandCount(); ++I)
      if (DemonstrationModule->Commands(I).Name == Name)
        return &DemonstrationModule->Commands(I);
    return nullptr;
  };
  ASSERT_TRUE(Command("TEXTFONTSIZE"));
  Command("TEXTFONTSIZE")->OnInteger(500);
  EXPECT_EQ(TextTool->FFontSize, 400);
  EXPECT_EQ(TextTool->Frame->SizeSpinEdit->value(), 400);
  ASSERT_TRUE(Command("TEXTCOLOR"));
  Command("TEXTCOLOR")->OnColor(QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(TextTool->FFontColor, 0x302010u);
  Command("TEXTFONTBI")->OnInteger(3);
  EXPECT_TRUE(TextTool->Frame->ItalicTBXButton->isChecked());
  ASSERT_TRUE(Command("TEXTMEMOYALTA"));
  Command("TEXTMEMOYALTA")->OnCommand();
  EXPECT_EQ(TextTool->Frame->TextTntMemo->toPlainText(), "Yalta");

  // What the user changes in the frame is recorded as script lines.
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  Playback->Script().LoadFromStrings({QStringLiteral("[Script]")});
  ASSERT_TRUE(Playback->StartRecording(0));
  TextTool->Frame->SizeSpinEdit->setValue(40);
  TextTool->Frame->BoldTBXButton->click();
  TextTool->Frame->InvertedRadioButton->click();
  TextTool->Frame->MaxInverseTBXCheckBox->click();
  Playback->StopRecording();
  EXPECT_EQ(Playback->Script().ScriptLines(),
            (QStringList{"MouseCurvedMove TextFontSize", "TextFontSize 40", "MouseCurvedMove TextFontBI", "TextFontBI 2",
                         "MouseCurvedMove TextFontColor", "TextFontColor 1", "MouseCurvedMove TextMaxInverse",
                         "TextMaxInverse 1"}));
}

}  // namespace
