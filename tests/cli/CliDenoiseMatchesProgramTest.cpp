// halvora-cli's denoise and the program's noise-reduction tool give the same pixels: the same
// photograph through Start and Ok in the editor, saved losslessly, and through the command line.
#include "tests/tools/tone/ToolsFixture.h"

#include "cli/LxBatchRun.h"
#include "kernels/LxRandom.h"
#include "tools/tone/LxBilateralSmoothingTool.h"

#include <cstdio>

namespace {

class CliDenoiseMatchesProgramTest : public ToolsFixture
{
protected:
  void SetUp() override
  {
    ToolsFixture::SetUp();
    App->CreateModule(BilateralSmoothingTool);
    BilateralSmoothingTool->AfterConstruction();
    BilateralSmoothingTool->Register();
  }

  // Noise reduction in the editor as right after start-up: the generator at its first state.
  QString ThroughProgram(int Method, int Sigma)
  {
    Editor->SetActiveTool(BilateralSmoothingTool);
    TLxGraphicsDocument* Doc = Open(Photo);
    EXPECT_TRUE(Doc);
    if (!Doc)
      return {};
    BilateralSmoothingTool->SetMethod(Method);
    BilateralSmoothingTool->SetNoiseSigma(Sigma);
    LxSetRandomSeed(0);
    EXPECT_TRUE(BilateralSmoothingTool->Start());
    Idle();
    BilateralSmoothingTool->Ok();
    const QString Out = Dir.filePath(QStringLiteral("program.png"));
    EXPECT_TRUE(Doc->SaveToFile(Out, LxGraphicsFormatPng));
    Doc->FCloseWithoutPrompt = true;
    Editor->CloseCurrentDocument();
    return Out;
  }

  QString ThroughCli(QStringList Args)
  {
    const QString OutDir = Dir.filePath(QStringLiteral("cli"));
    QDir().mkpath(OutDir);
    // The generator stands elsewhere: the command line starts every file from the first state.
    LxSetRandomSeed(12345);
    Args << QStringLiteral("--quiet") << QStringLiteral("--overwrite") << QStringLiteral("--format")
         << QStringLiteral("png") << QStringLiteral("--output") << OutDir << Photo;
    EXPECT_EQ(LxCliMain(Args, stdout, stderr), 0);
    return OutDir + QStringLiteral("/maldives_background_Nevit_Dilmen.png");
  }

  static QImage Pixels(const QString& Path)
  {
    return QImage(Path).convertToFormat(QImage::Format_RGB888);
  }

  const QString Photo = QStringLiteral(HALVORA_SOURCE_DIR "/Demo/maldives_background_Nevit_Dilmen.jpg");
};

TEST_F(CliDenoiseMatchesProgramTest, NormalAndManual)
{
  const QImage Original = Pixels(Photo);
  ASSERT_FALSE(Original.isNull());
  const struct
  {
    int Method, Sigma;
    QStringList Args;
  } Cases[] = {
    {NoiseMethodNormal, 3, {"denoise"}},
    {NoiseMethodManual, 9, {"denoise", "--method", "manual", "--sigma", "9"}},
  };
  for (const auto& C : Cases) {
    const QImage Program = Pixels(ThroughProgram(C.Method, C.Sigma));
    const QImage Cli = Pixels(ThroughCli(C.Args));
    ASSERT_FALSE(Program.isNull());
    ASSERT_FALSE(Cli.isNull());
    EXPECT_EQ(Program.size(), Cli.size());
    EXPECT_TRUE(Program == Cli) << C.Args.join(' ').toStdString();
    EXPECT_FALSE(Program == Original) << C.Args.join(' ').toStdString();
  }
}

}  // namespace
