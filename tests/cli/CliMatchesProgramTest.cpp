// halvora-cli and the program compute the same correction: the same photograph corrected in
// the editor (Lighten, a setting changed during the reduced preview, Ok, saved losslessly) and by
// the command line gives identical pixels.
#include "tests/tools/tone/AdjustmentFixture.h"

#include "cli/LxBatchRun.h"
#include "tools/geometry/LxRotation3Tool.h"
#include "tools/geometry/LxTextTool.h"

#include <QCheckBox>
#include <QToolButton>

#include <cstdio>

namespace {

class CliMatchesProgramTest : public AdjustmentFixture
{
protected:
  // Corrects the photograph in the editor with the tool and saves it as PNG.
  QString ThroughProgram(TLxB3Tool* Tool, const std::function<void()>& Settings)
  {
    Editor->SetActiveTool(Tool);
    TLxGraphicsDocument* Doc = Open(Photo);
    EXPECT_TRUE(Doc);
    if (!Doc)
      return {};
    Tool->Lighten();
    Settings();  // changed while the reduced preview shows, as a user would
    Idle();
    Tool->Finishing();
    const QString Out = Dir.filePath(QStringLiteral("program.png"));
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
    AdjustmentTool->Frame->TypeButton(Type)->click();
    EXPECT_EQ(AdjustmentTool->FAdjustmentType, Type);
    AdjustmentTool->Start();
    EXPECT_TRUE(AdjustmentTool->FReduced);
    Settings();
    Idle();
    AdjustmentTool->Finishing();
    const QString Out = Dir.filePath(QStringLiteral("program.png"));
    EXPECT_TRUE(Doc->SaveToFile(Out, LxGraphicsFormatPng));
    Doc->FCloseWithoutPrompt = true;
    return Out;
  }

  QString ThroughCli(QStringList Args)
  {
    const QString OutDir = Dir.filePath(QStringLiteral("cli"));
    QDir().mkpath(OutDir);
    Args << QStringLiteral("--quiet") << QStringLiteral("--format") << QStringLiteral("png")
         << QStringLiteral("--output") << OutDir << Photo;
    EXPECT_EQ(LxCliMain(Args, stdout, stderr), 0);
    return OutDir + QStringLiteral("/maldives_background_Nevit_Dilmen.png");
  }

  static void ExpectSamePixels(const QString& A, const QString& B)
  {
    const QImage Left(A), Right(B);
    ASSERT_FALSE(Left.isNull()) << A.toStdString();
    ASSERT_FALSE(Right.isNull()) << B.toStdString();
    ASSERT_EQ(Left.size(), Right.size());
    EXPECT_TRUE(Left.convertToFormat(QImage::Format_RGB888) ==
                Right.convertToFormat(QImage::Format_RGB888));
  }

  const QString Photo =
      QStringLiteral(HALVORA_SOURCE_DIR "/Demo/maldives_background_Nevit_Dilmen.jpg");
};

TEST_F(CliMatchesProgramTest, Lighten)
{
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
  App->CreateModule(Rotation3Tool);
  Rotation3Tool->AfterConstruction();
  Rotation3Tool->Register();
  Rotation3Tool->Frame->Register();
  Editor->SetActiveTool(Rotation3Tool);
  TLxGraphicsDocument* Doc = Open(Photo);
  ASSERT_TRUE(Doc);
  Idle();
  Rotation3Tool->Frame->AutoCropTBXCheckBox->click();
  // The angle the command line sets: degrees to radians in 64 bits, then widened.
  ASSERT_TRUE(Rotation3Tool->RotateByAngle(static_cast<long double>(-3.7 * 3.14159265358979323846 / 180.0)));
  Idle();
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
  TLxGraphicsDocument* Doc = Open(Photo);
  ASSERT_TRUE(Doc);
  Brightness3Tool->Lighten();
  Brightness3Tool->SetLightenTo(150);
  Idle();
  Brightness3Tool->Finishing();
  Editor->SetActiveTool(ResizeTool);
  Idle();
  ResizeTool->SetConstrainProportions(true);
  ResizeTool->SetNewWidth(900);
  ResizeTool->Execute();
  Editor->SetActiveTool(AdjustmentTool);
  Idle();
  AdjustmentTool->Frame->TypeButton(3)->click();
  AdjustmentTool->Start();
  AdjustmentTool->SetAll(true);
  AdjustmentTool->SetRed(-35);
  Idle();
  AdjustmentTool->Finishing();
  EXPECT_EQ(Doc->History()->Count(), 3);
  const QString Program = Dir.filePath(QStringLiteral("program.png"));
  ASSERT_TRUE(Doc->SaveToFile(Program, LxGraphicsFormatPng));
  Doc->FCloseWithoutPrompt = true;

  const QString Cli = ThroughCli({QStringLiteral("lighten"), QStringLiteral("--target"), QStringLiteral("150"),
                                  QStringLiteral("--then"), QStringLiteral("resize"), QStringLiteral("--width"),
                                  QStringLiteral("900"), QStringLiteral("--keep-proportions"), QStringLiteral("--then"),
                                  QStringLiteral("adjust"), QStringLiteral("--saturation"), QStringLiteral("-35")});
  ExpectSamePixels(Program, Cli);
  EXPECT_EQ(QImage(Cli).width(), 900);
}

TEST_F(CliMatchesProgramTest, AutoOrientEqualsThePhotoOpenedUpright)
{
  // Transverse (7): a right turn and a flip, in the program when it opens the photo.
  QImage Picture(96, 64, QImage::Format_RGB888);
  for (int Y = 0; Y < 64; ++Y)
    for (int X = 0; X < 96; ++X)
      Picture.setPixelColor(X, Y, QColor(X * 2, Y * 3, (X * Y) % 256));
  const QString Source = Dir.filePath(QStringLiteral("transverse.jpg"));
  const uint16_t Seven = 7;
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
  ASSERT_EQ(LxCliMain({QStringLiteral("auto-orient"), QStringLiteral("--quiet"), QStringLiteral("--format"),
                       QStringLiteral("png"), QStringLiteral("--output"), OutDir, Source},
                      stdout, stderr),
            0);
  EXPECT_EQ(QImage(Program).size(), QSize(64, 96));
  ExpectSamePixels(Program, OutDir + QStringLiteral("/transverse.png"));
}

TEST_F(CliMatchesProgramTest, CaptionAtTheTextsOwnSize)
{
  // A rectangle of the text bitmap's own size in the tool: no stretching, the same pixels as
  // the command line's caption at that position.
  App->CreateModule(TextTool);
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
  const int W = TextTool->TextBitmap().FWidth, H = TextTool->TextBitmap().FHeight;
  ASSERT_GT(W, 0);
  const int X = 120, Y = 90;
  TLxGraphicsView* View = Editor->View();
  View->DispatchMouseDown(Qt::LeftButton, Qt::NoModifier, View->ImageToClient(QPoint(X, Y)));
  View->DispatchMouseMove(Qt::NoModifier, View->ImageToClient(QPoint(X + W - 1, Y + H - 1)));
  View->DispatchMouseUp(Qt::LeftButton, Qt::NoModifier, View->ImageToClient(QPoint(X + W - 1, Y + H - 1)));
  ASSERT_EQ(TextTool->Control()->FRect, TRect(X, Y, X + W, Y + H));
  ASSERT_TRUE(View->DispatchKeyDown(13, Qt::NoModifier));
  const QString Program = Dir.filePath(QStringLiteral("program.png"));
  ASSERT_TRUE(Doc->SaveToFile(Program, LxGraphicsFormatPng));
  Doc->FCloseWithoutPrompt = true;

  const QString Cli = ThroughCli({QStringLiteral("caption"), QStringLiteral("--text"), QStringLiteral("Grüße\\nиз Ялты"),
                                  QStringLiteral("--font"), QStringLiteral("dejavu sans"), QStringLiteral("--size"),
                                  QStringLiteral("48"), QStringLiteral("--style"), QStringLiteral("italic"),
                                  QStringLiteral("--color"), QStringLiteral("#F08020"), QStringLiteral("--position"),
                                  QStringLiteral("%1,%2").arg(X).arg(Y)});
  ExpectSamePixels(Program, Cli);
  EXPECT_FALSE(QImage(Program) == QImage(Photo).convertToFormat(QImage(Program).format()));
}
