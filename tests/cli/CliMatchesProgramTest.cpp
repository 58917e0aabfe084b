// halvora-cli and the program compute the same correction: the same photograph corrected in
// the editor (Lighten, a setting changed during the reduced preview, Ok, saved losslessly) and by
// the command line gives identical pixels.
#include "tests/tools/tone/AdjustmentFixture.h"

#include "cli/LxBatchRun.h"
#include "tools/geometry/LxRotation3Tool.h"
#include "platform/ImageCodecs.h"
#include "tools/geometry/LxTextTool.h"

#include <QCheckBox>
#include <QToolButton>

#include <cstdio>

namespace {

// Fixture that runs each correction twice, once through the editor's tools and once through
// LxCliMain on the same photograph, and compares the saved PNG files; every helper returns the
// path of its result and marks the editor's document FCloseWithoutPrompt so it can be closed later
// without a save prompt.
class CliMatchesProgramTest : public AdjustmentFixture
{
protected:
  // Corrects the photograph in the editor with the tool and saves it as PNG.
  QString ThroughProgram(TLxB3Tool* Tool, const std::function<void()>& Settings)
  {
    Editor->SetActiveTool(Tool);
    TLxGraphicsDocument* Doc = Open(Photo);
    EXPECT_TRUE(Doc);
    // A failed open is already reported by EXPECT_TRUE; returning an empty path lets the caller's
    // ExpectSamePixels fail on a null image instead of using a null document.
    if (!Doc)
      return {};
    // Lighten comes before Settings, so the settings are changed while the tool's reduced preview
    // is showing rather than before the tool has started.
    Tool->Lighten();
    Settings();  // changed while the reduced preview shows, as a user would
    // Idle runs between the change of settings and Finishing, as it would between a user's click
    // and the Ok.
    Idle();
    // Finishing is the tool's Ok: it applies the settings at full size to the document that is
    // saved next.
    Tool->Finishing();
    const QString Out = Dir.filePath(QStringLiteral("program.png"));
    // PNG keeps the pixels exactly, so any difference found by ExpectSamePixels comes from the
    // correction and not from a lossy encode.
    EXPECT_TRUE(Doc->SaveToFile(Out, LxGraphicsFormatPng));
    Doc->FCloseWithoutPrompt = true;
    return Out;
  }

  // The same with the adjustment tool: type, Start, strengths changed during the preview, Ok.
  QString ThroughAdjustment(int Type, const std::function<void()>& Settings)
  {
    Editor->SetActiveTool(AdjustmentTool);
    TLxGraphicsDocument* Doc = Open(Photo);
    EXPECT_TRUE(Doc);
    if (!Doc)
      return {};
    Idle();
    // The type is chosen by clicking the frame's button, as a user would; the next line checks
    // that the click reached FAdjustmentType, since a wrong type would make every comparison below
    // meaningless.
    AdjustmentTool->Frame->TypeButton(Type)->click();
    EXPECT_EQ(AdjustmentTool->FAdjustmentType, Type);
    AdjustmentTool->Start();
    // FReduced shows that Start opened the reduced preview, so the strengths set by Settings are
    // changed during the preview, the case the contrast test depends on.
    EXPECT_TRUE(AdjustmentTool->FReduced);
    Settings();
    Idle();
    AdjustmentTool->Finishing();
    const QString Out = Dir.filePath(QStringLiteral("program.png"));
    EXPECT_TRUE(Doc->SaveToFile(Out, LxGraphicsFormatPng));
    Doc->FCloseWithoutPrompt = true;
    return Out;
  }

  // Args is taken by value so the common options can be appended; the photograph is the only
  // input, and the result is written into the "cli" subfolder under the input's base name with the
  // .png extension.
  QString ThroughCli(QStringList Args)
  {
    const QString OutDir = Dir.filePath(QStringLiteral("cli"));
    QDir().mkpath(OutDir);
    Args << QStringLiteral("--quiet") << QStringLiteral("--format") << QStringLiteral("png")
         << QStringLiteral("--output") << OutDir << Photo;
    // LxCliMain runs inside this process with the real standard output and error; exit code 0
    // means the one file was written.
    EXPECT_EQ(LxCliMain(Args, stdout, stderr), 0);
    return OutDir + QStringLiteral("/maldives_background_Nevit_Dilmen.png");
  }

  // An ASSERT in this helper returns only from the helper: the calling test goes on, but is
  // already marked as failed.
  static void ExpectSamePixels(const QString& A, const QString& B)
  {
    // Both are converted to RGB888 before comparing, since the two files may load in different
    // QImage formats while holding the same pixels.
    const QImage Left(A), Right(B);
    ASSERT_FALSE(Left.isNull()) << A.toStdString();
    ASSERT_FALSE(Right.isNull()) << B.toStdString();
    // The sizes are compared first, so a size mismatch is reported as such and not as a bare
    // inequality of images.
    ASSERT_EQ(Left.size(), Right.size());
    EXPECT_TRUE(Left.convertToFormat(QImage::Format_RGB888) ==
                Right.convertToFormat(QImage::Format_RGB888));
  }

  const QString Photo =
      QStringLiteral(HALVORA_SOURCE_DIR "/Demo/maldives_background_Nevit_Dilmen.jpg");
};

TEST_F(CliMatchesProgramTest, Lighten)
{
  // Target 150 and levels 3..7 in the tool, matching --target 150 and --levels 3,7 on the command
  // line: SetDiapason is the tool side of --levels.
  const QString Program = ThroughProgram(Brightness3Tool, [] {
    Brightness3Tool->SetLightenTo(150);
    Brightness3Tool->SetDiapason(3, 7);
  });
  const QString Cli = ThroughCli({QStringLiteral("lighten"), QStringLiteral("--target"),
                                  QStringLiteral("150"), QStringLiteral("--levels"),
                                  QStringLiteral("3,7")});
  ExpectSamePixels(Program, Cli);
}

TEST_F(CliMatchesProgramTest, LocalContrast)
{
  // On the local-contrast tool SetLightenTo is what the command line calls --amount; 25 and volume
  // 5 on both sides.
  const QString Program = ThroughProgram(LocalContrastTool, [] {
    LocalContrastTool->SetLightenTo(25);
    LocalContrastTool->SetVolume(5);
  });
  const QString Cli = ThroughCli({QStringLiteral("local-contrast"), QStringLiteral("--amount"),
                                  QStringLiteral("25"), QStringLiteral("--volume"),
                                  QStringLiteral("5")});
  ExpectSamePixels(Program, Cli);
}

}  // namespace

TEST_F(CliMatchesProgramTest, FreeRotationWithAutoCrop)
{
  // The rotation tool is created, constructed and registered here, its frame too, before it can be
  // made the active tool.
  App->CreateModule(Rotation3Tool);
  Rotation3Tool->AfterConstruction();
  Rotation3Tool->Register();
  Rotation3Tool->Frame->Register();
  Editor->SetActiveTool(Rotation3Tool);
  TLxGraphicsDocument* Doc = Open(Photo);
  ASSERT_TRUE(Doc);
  Idle();
  // The auto-crop box is clicked rather than set, so the tool learns of it through its own
  // handler, the counterpart of --auto-crop.
  Rotation3Tool->Frame->AutoCropTBXCheckBox->click();
  // The angle the command line sets: degrees to radians in 64 bits, then widened.
  ASSERT_TRUE(Rotation3Tool->RotateByAngle(static_cast<long double>(-3.7 * 3.14159265358979323846 / 180.0)));
  Idle();
  // Clicking the frame's finishing button applies the rotation and the crop to the document saved
  // next.
  Rotation3Tool->Frame->FinishingTBXButton->click();
  const QString Program = Dir.filePath(QStringLiteral("program.png"));
  ASSERT_TRUE(Doc->SaveToFile(Program, LxGraphicsFormatPng));
  Doc->FCloseWithoutPrompt = true;
  const QString Cli = ThroughCli({QStringLiteral("rotate"), QStringLiteral("--angle"), QStringLiteral("-3.7"),
                                  QStringLiteral("--auto-crop")});
  ExpectSamePixels(Program, Cli);
}

TEST_F(CliMatchesProgramTest, AdjustContrastPerChannel)
{
  // Contrast turns around the means of the preview's reduced copy in both.
  const QString Program = ThroughAdjustment(1, [] {
    AdjustmentTool->SetRed(30);
    AdjustmentTool->SetGreen(-12);
    AdjustmentTool->SetBlue(45);
  });
  const QString Cli = ThroughCli({QStringLiteral("adjust"), QStringLiteral("--contrast"), QStringLiteral("30,-12,45")});
  ExpectSamePixels(Program, Cli);
}

TEST_F(CliMatchesProgramTest, AdjustSaturationForAllChannels)
{
  // Type 3 is paired with --saturation; with SetAll the red strength -35 stands for every channel,
  // as the single number on the command line does.
  const QString Program = ThroughAdjustment(3, [] {
    AdjustmentTool->SetAll(true);
    AdjustmentTool->SetRed(-35);
  });
  const QString Cli = ThroughCli({QStringLiteral("adjust"), QStringLiteral("--saturation"), QStringLiteral("-35")});
  ExpectSamePixels(Program, Cli);
}

TEST_F(CliMatchesProgramTest, AChainEqualsTheToolsOneAfterAnother)
{
  // Lighting, then Resize with the proportions kept, then Saturation for all channels, on one
  // document in the program; one decode and one encode on the command line.
  Editor->SetActiveTool(Brightness3Tool);
  // One document goes through three tools; each is finished or executed before the next is made
  // active, so each leaves one history step.
  TLxGraphicsDocument* Doc = Open(Photo);
  ASSERT_TRUE(Doc);
  Brightness3Tool->Lighten();
  Brightness3Tool->SetLightenTo(150);
  Idle();
  Brightness3Tool->Finishing();
  Editor->SetActiveTool(ResizeTool);
  Idle();
  // Proportions are constrained before the width is set, so the height follows the width 900 by
  // the same factor, as --keep-proportions asks.
  ResizeTool->SetConstrainProportions(true);
  ResizeTool->SetNewWidth(900);
  // Execute applies the resize at once; unlike the other two tools there is no preview to finish.
  ResizeTool->Execute();
  Editor->SetActiveTool(AdjustmentTool);
  Idle();
  AdjustmentTool->Frame->TypeButton(3)->click();
  AdjustmentTool->Start();
  AdjustmentTool->SetAll(true);
  AdjustmentTool->SetRed(-35);
  Idle();
  AdjustmentTool->Finishing();
  // Three history entries (lighting, resize, saturation) show that each step was committed on its
  // own before saving.
  EXPECT_EQ(Doc->History()->Count(), 3);
  const QString Program = Dir.filePath(QStringLiteral("program.png"));
  ASSERT_TRUE(Doc->SaveToFile(Program, LxGraphicsFormatPng));
  Doc->FCloseWithoutPrompt = true;

  // The steps are joined by --then in the order the program ran them; the chain decodes the photo
  // once and encodes the result once.
  const QString Cli = ThroughCli({QStringLiteral("lighten"), QStringLiteral("--target"), QStringLiteral("150"),
                                  QStringLiteral("--then"), QStringLiteral("resize"), QStringLiteral("--width"),
                                  QStringLiteral("900"), QStringLiteral("--keep-proportions"), QStringLiteral("--then"),
                                  QStringLiteral("adjust"), QStringLiteral("--saturation"), QStringLiteral("-35")});
  ExpectSamePixels(Program, Cli);
  // Width 900 shows the resize really took place, which equal pixels alone would not prove.
  EXPECT_EQ(QImage(Cli).width(), 900);
}

// The command line streams a JPEG's decode through the resampler; the Resize tool has the
// whole photo: the same pixels.
TEST_F(CliMatchesProgramTest, AStreamedResizeEqualsTheResizeTool)
{
  Editor->SetActiveTool(ResizeTool);
  TLxGraphicsDocument* Doc = Open(Photo);
  ASSERT_TRUE(Doc);
  Idle();
  ResizeTool->SetConstrainProportions(true);
  // The resize is executed on the whole decoded photo here, while the command line below resizes
  // the rows as the JPEG decoder produces them.
  ResizeTool->SetNewWidth(1001);
  ResizeTool->Execute();
  const QString Program = Dir.filePath(QStringLiteral("program.png"));
  ASSERT_TRUE(Doc->SaveToFile(Program, LxGraphicsFormatPng));
  Doc->FCloseWithoutPrompt = true;

  const QString Cli = ThroughCli({QStringLiteral("resize"), QStringLiteral("--width"), QStringLiteral("1001")});
  ExpectSamePixels(Program, Cli);
  // The width check makes sure the resize happened on both sides, since equal pixels would also
  // hold if neither had resized.
  EXPECT_EQ(QImage(Cli).width(), 1001);
}

TEST_F(CliMatchesProgramTest, AutoOrientEqualsThePhotoOpenedUpright)
{
  // Transverse (7): a right turn and a flip, in the program when it opens the photo.
  QImage Picture(96, 64, QImage::Format_RGB888);
  // Red rises 2 per column and green 3 per row, so every pixel's red and green pair is unique and
  // any wrong turn or flip changes the picture.
  for (int Y = 0; Y < 64; ++Y)
    for (int X = 0; X < 96; ++X)
      Picture.setPixelColor(X, Y, QColor(X * 2, Y * 3, (X * Y) % 256));
  const QString Source = Dir.filePath(QStringLiteral("transverse.jpg"));
  const uint16_t Seven = 7;
  // Item 274 is the EXIF orientation, type 3 a 16-bit short with a count of 1; its value is the
  // two bytes of Seven as they lie in memory.
  const TLxPropertyItems Items = {{274, 3, 1, QByteArray(reinterpret_cast<const char*>(&Seven), 2)}};
  TLxEncoderParams Params;
  Params.Properties = &Items;
  ASSERT_TRUE(LxSaveImageFile(Source, QStringLiteral("image/jpeg"), Picture.constBits(), Picture.bytesPerLine(), 96,
                              64, Params));
  TLxGraphicsDocument* Doc = Open(Source);
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  const QString Program = Dir.filePath(QStringLiteral("program.png"));
  ASSERT_TRUE(Doc->SaveToFile(Program, LxGraphicsFormatPng));
  const QString OutDir = Dir.filePath(QStringLiteral("cli"));
  // auto-orient is run through LxCliMain directly rather than ThroughCli, because the input is the
  // generated transverse.jpg and not the photograph.
  ASSERT_EQ(LxCliMain({QStringLiteral("auto-orient"), QStringLiteral("--quiet"), QStringLiteral("--format"),
                       QStringLiteral("png"), QStringLiteral("--output"), OutDir, Source},
                      stdout, stderr),
            0);
  // A 96 x 64 picture turned a quarter is 64 wide and 96 high: the program really turned it, not
  // merely agreed with the command line.
  EXPECT_EQ(QImage(Program).size(), QSize(64, 96));
  ExpectSamePixels(Program, OutDir + QStringLiteral("/transverse.png"));
}

// A camera-like JPEG: EXIF stating its pixel size and an IFD1 thumbnail of 160 x 120.
QByteArray CameraLikeJpeg(int W, int H)
{
  // W * H * 3 bytes in packed rows, so each row is W * 3 bytes long, the stride given to the
  // encoder below.
  std::vector<uint8_t> Bits(size_t(W) * H * 3);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      // The index is computed in size_t, so W * H * 3 cannot overflow int for large pictures.
      uint8_t* P = &Bits[(size_t(Y) * W + X) * 3];
      P[0] = uint8_t(X * 255 / W);
      P[1] = uint8_t(Y * 255 / H);
      P[2] = uint8_t((X + Y) & 0xFF);
    }
  QByteArray Picture, Thumbnail;
  const TLxEncoderParams Params;
  // The thumbnail is a flat grey 160 x 120; after the resize a new thumbnail must be 160 x 80, so
  // the original one would show up by its height.
  std::vector<uint8_t> Grey(160 * 120 * 3, 128);
  if (!LxEncodeImage(QStringLiteral("image/jpeg"), Bits.data(), W * 3, W, H, Params, Picture) ||
      !LxEncodeImage(QStringLiteral("image/jpeg"), Grey.data(), 160 * 3, 160, 120, Params, Thumbnail))
    return {};
  // A little-endian TIFF header; all offsets below count from its first byte.
  QByteArray T("II*\0", 4);
  // U16 and U32 append values low byte first, the order the II header declares.
  auto U16 = [&](int V) { T.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF)); };
  auto U32 = [&](uint32_t V) { U16(int(V & 0xFFFF)); U16(int(V >> 16)); };
  // Entry writes one 12-byte directory entry: tag, type, count 1, then the 4-byte value field; a
  // short (type 3) fills the first two bytes of that field and two zero bytes follow.
  auto Entry = [&](int Tag, int Type, uint32_t V) {
    U16(Tag); U16(Type); U32(1);
    if (Type == 3) { U16(int(V)); U16(0); } else U32(V);
  };
  // The first directory starts at offset 8, right after the 8-byte header.
  U32(8);
  // IFD0 holds one entry pointing to the Exif directory at 26 = 8 + 2 (count) + 12 (entry) + 4
  // (next offset); its next offset 56 chains to IFD1.
  U16(1); Entry(0x8769, 4, 26); U32(56);                                       // IFD0
  // The Exif directory at 26 holds the pixel width and height as longs and takes 2 + 24 + 4 = 30
  // bytes, ending at 56; its next offset is 0.
  U16(2); Entry(0xA002, 4, uint32_t(W)); Entry(0xA003, 4, uint32_t(H)); U32(0);  // Exif
  // IFD1 at 56: compression 6 (JPEG, in TIFF's numbering), thumbnail offset 98 = 56 + 2 + 36 + 4,
  // the first byte after this directory.
  U16(3); Entry(0x0103, 3, 6); Entry(0x0201, 4, 98);                           // IFD1
  // The third entry gives the thumbnail's byte length; next offset 0 ends the chain, and the
  // thumbnail is appended at exactly offset 98.
  Entry(0x0202, 4, uint32_t(Thumbnail.size())); U32(0);
  T += Thumbnail;
  QByteArray App1("\xFF\xE1", 2);
  // The APP1 length counts its own two length bytes, the six bytes of the Exif identifier and the
  // TIFF block, but not the FF E1 marker.
  const int Length = 2 + 6 + int(T.size());
  App1.append(char(Length >> 8)).append(char(Length & 0xFF)).append("Exif\0\0", 6).append(T);
  // APP1 goes right after the 2-byte start-of-image marker, ahead of the encoder's own segments.
  return Picture.left(2) + App1 + Picture.mid(2);
}

// Saved after Resize, by the program and by the command line alike, through the JPEG object
// and through the encoder: the EXIF pixel dimensions are the new size and an embedded
// thumbnail shows the new picture (its proportions), never the unedited one.
TEST_F(CliMatchesProgramTest, ResizedPhotoStatesItsNewSizeInExifAndThumbnail)
{
  // Returns the first item with the id, or null when the file has none.
  auto Find = [](const TLxPropertyItems& Items, uint32_t Id) -> const TLxPropertyItem* {
    for (const TLxPropertyItem& Item : Items)
      if (Item.Id == Id)
        return &Item;
    return nullptr;
  };
  const QString Camera = Dir.filePath(QStringLiteral("camera.jpg"));
  {
    QFile F(Camera);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(CameraLikeJpeg(640, 480));
  }
  TLxCodecImage Source;
  ASSERT_TRUE(Source.OpenFile(Camera));
  // The source must carry both the pixel width item and the thumbnail item; otherwise the checks
  // after the resize would prove nothing.
  ASSERT_NE(Find(Source.Properties(), 0xA002), nullptr);
  ASSERT_NE(Find(Source.Properties(), 0x501B), nullptr);

  TLxGraphicsDocument* Doc = Open(Camera);
  ASSERT_TRUE(Doc);
  // From 640 x 480 (4 : 3) to 300 x 150 (2 : 1), paired with --exact below; the changed
  // proportions are what tell a new thumbnail from the old one.
  ASSERT_TRUE(Doc->Resize(300, 150, true));
  const QString Program = Dir.filePath(QStringLiteral("program.jpg"));
  // Saved both as JPEG, which is expected to carry a thumbnail, and as PNG, which is expected to
  // carry none.
  ASSERT_TRUE(Doc->SaveToFile(Program, LxGraphicsFormatJpeg));
  const QString ProgramPng = Dir.filePath(QStringLiteral("program.png"));
  ASSERT_TRUE(Doc->SaveToFile(ProgramPng, LxGraphicsFormatPng));
  Doc->FCloseWithoutPrompt = true;

  const QString OutDir = Dir.filePath(QStringLiteral("cli"));
  QDir().mkpath(OutDir);
  // Without --format the result keeps the input's format and name, so it is written as camera.jpg
  // in the output folder.
  ASSERT_EQ(LxCliMain({QStringLiteral("resize"), QStringLiteral("--size"), QStringLiteral("300x150"), QStringLiteral("--exact"),
                       QStringLiteral("--quiet"), QStringLiteral("--output"), OutDir, Camera},
                      stdout, stderr),
            0);
  const QString Cli = OutDir + QStringLiteral("/camera.jpg");

  // The three results are checked the same way; SCOPED_TRACE names the file a failure belongs to.
  for (const QString& File : {Program, ProgramPng, Cli}) {
    SCOPED_TRACE(File.toStdString());
    TLxCodecImage Saved;
    ASSERT_TRUE(Saved.OpenFile(File));
    ASSERT_EQ(Saved.Width(), 300);
    const TLxPropertyItem* W = Find(Saved.Properties(), 0xA002);
    const TLxPropertyItem* H = Find(Saved.Properties(), 0xA003);
    ASSERT_TRUE(W && H);
    // Number reads a little-endian value: two bytes for a short (type 3), otherwise the low three
    // bytes of a long, enough for values below 16,777,216 such as 300 and 150.
    auto Number = [](const TLxPropertyItem* Item) {
      return Item->Type == 3 ? uint32_t(uint8_t(Item->Value[0]) | uint8_t(Item->Value[1]) << 8)
                             : uint32_t(uint8_t(Item->Value[0]) | uint8_t(Item->Value[1]) << 8 |
                                        uint8_t(Item->Value[2]) << 16);
    };
    EXPECT_EQ(Number(W), 300u);
    EXPECT_EQ(Number(H), 150u);
    // A JPEG keeps a thumbnail, made anew with the proportions of the saved picture (2 : 1);
    // the encoder of the other formats writes none.
    const TLxPropertyItem* Thumb = Find(Saved.Properties(), 0x501B);
    // A thumbnail is expected exactly when the file ends in .jpg: in both JPEG results, not in the
    // PNG.
    EXPECT_EQ(Thumb != nullptr, File.endsWith(QLatin1String(".jpg")));
    if (Thumb) {
      const QImage Small = QImage::fromData(Thumb->Value);
      ASSERT_FALSE(Small.isNull());
      // 160 wide and 80 high is 2 : 1 like 300 x 150; the unedited 4 : 3 thumbnail would be 160 x
      // 120.
      EXPECT_EQ(Small.width(), 160);
      EXPECT_EQ(Small.height(), 80);
    }
  }
}

TEST_F(CliMatchesProgramTest, CaptionAtTheTextsOwnSize)
{
  // A rectangle of the text bitmap's own size in the tool: no stretching, the same pixels as
  // the command line's caption at that position.
  App->CreateModule(TextTool);
  // The text tool is constructed and registered here, as the rotation tool is above, before it is
  // used.
  TextTool->AfterConstruction();
  TextTool->Register();
  TLxGraphicsDocument* Doc = Open(Photo);
  ASSERT_TRUE(Doc);
  Editor->ActualSize();
  TextTool->Select(nullptr);
  Idle();
  ASSERT_TRUE(TextTool->SetFontName(QStringLiteral("DejaVu Sans")));
  TextTool->SetFontSize(48);
  TextTool->SetFontStyle(LxTextItalic);
  TextTool->SetFontColor(0x2080F0);  // red F0, green 80, blue 20
  TextTool->SetText(QStringLiteral("Grüße\nиз Ялты"));
  // The bitmap's size is read after the font and the text are set, so W and H are the size of this
  // very caption.
  const int W = TextTool->TextBitmap().FWidth, H = TextTool->TextBitmap().FHeight;
  ASSERT_GT(W, 0);
  const int X = 120, Y = 90;
  TLxGraphicsView* View = Editor->View();
  // Down at (120, 90), then move and up at (120 + W, 90 + H), each mapped from image to client
  // points, so the rectangle drawn has exactly the bitmap's size.
  View->DispatchMouseDown(Qt::LeftButton, Qt::NoModifier, View->ImageToClient(QPoint(X, Y)));
  View->DispatchMouseMove(Qt::NoModifier, View->ImageToClient(QPoint(X + W, Y + H)));
  View->DispatchMouseUp(Qt::LeftButton, Qt::NoModifier, View->ImageToClient(QPoint(X + W, Y + H)));
  // Checked before committing: a rectangle off by one pixel would stretch the text and make the
  // pixel comparison fail for that reason alone.
  ASSERT_EQ(TextTool->Control()->FRect, TRect(X, Y, X + W, Y + H));
  // Key 13 is Enter, which commits the caption into the image before saving.
  ASSERT_TRUE(View->DispatchKeyDown(13, Qt::NoModifier));
  const QString Program = Dir.filePath(QStringLiteral("program.png"));
  ASSERT_TRUE(Doc->SaveToFile(Program, LxGraphicsFormatPng));
  Doc->FCloseWithoutPrompt = true;

  // Here the line break is written as a backslash and an n for the command line to read; the font
  // name differs in case, and #F08020 is the same red F0, green 80, blue 20 as 0x2080F0.
  const QString Cli = ThroughCli({QStringLiteral("caption"), QStringLiteral("--text"), QStringLiteral("Grüße\\nиз Ялты"),
                                  QStringLiteral("--font"), QStringLiteral("dejavu sans"), QStringLiteral("--size"),
                                  QStringLiteral("48"), QStringLiteral("--style"), QStringLiteral("italic"),
                                  QStringLiteral("--color"), QStringLiteral("#F08020"), QStringLiteral("--position"),
                                  QStringLiteral("%1,%2").arg(X).arg(Y)});
  ExpectSamePixels(Program, Cli);
  // The saved result must differ from the untouched photo, so the equality above cannot come from
  // two runs that both drew nothing.
  EXPECT_FALSE(QImage(Program) == QImage(Photo).convertToFormat(QImage(Program).format()));
}
