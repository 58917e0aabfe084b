// The program on a real X display with the real pointer: a phone photograph opens upright, the
// Standard toolbar's rotate-left button turns it, Undo and Redo on the toolbar, then it is saved
// and opened again. Screenshots are kept beside the test binary for people to look at.
#include "ProgramFixture.h"

#include "app/CommonData.h"
#include "app/LxMainForm.h"
#include "app/Model.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "demo/LxDemonstration.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "platform/InputSynth.h"
#include "platform/MessageBox.h"
#include "tools/geometry/LxRotateTool.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace e2e;

class RotateFlipE2ETest : public ::testing::Test, protected ProgramFixture
{
protected:
  void SetUp() override
  {
    TStart Start;
    Start.NeedsXTest = true;
    if (!StartProgram(Start))
      GTEST_SKIP() << "needs an X display with XTest";
    ASSERT_TRUE(Shown);
  }
  void TearDown() override { StopProgram(); }
};

TEST_F(RotateFlipE2ETest, PhonePhotoOpensUprightTurnsLeftUndoesRedoesAndSaves)
{
  // A 320 x 240 photograph as a phone held upright stores it: orientation 6.
  const QString Photo = Dir.filePath(QStringLiteral("phone.jpg"));
  TLxLTBitmap Stored;
  ASSERT_TRUE(Stored.SetSize(320, 240));
  const TLxPixels& S = *Stored.GetPixels();
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = S.PixelPtr(x, y);
      p[0] = uint8_t(x * 255 / 319);
      p[1] = uint8_t(y * 255 / 239);
      p[2] = uint8_t(x < 40 ? 230 : 60);  // a red band on the stored left: the top when upright
    }
  const uint16_t Six = 6;
  const TLxPropertyItems Items = {{274, 3, 1, QByteArray(reinterpret_cast<const char*>(&Six), 2)}};
  TLxEncoderParams Params;
  Params.JpegQuality = 95;
  Params.Properties = &Items;
  ASSERT_TRUE(LxSaveImageFile(Photo, QStringLiteral("image/jpeg"), S.FBits, S.FStride, 320, 240, Params));
  TLxCodecImage Codec;
  ASSERT_TRUE(Codec.OpenFile(Photo));
  TLxLTBitmap Decoded;
  ASSERT_TRUE(Decoded.SetSize(320, 240));
  ASSERT_TRUE(Codec.Decode(Decoded.GetPixels()->FBits, Decoded.GetPixels()->FStride));

  TLxDocument* Opened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(Photo, Opened, false));
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
  ASSERT_TRUE(Doc);
  Doc->FCloseWithoutPrompt = true;
  EXPECT_TRUE(GraphicsEditor->ShowUpright());
  EXPECT_EQ(Doc->ImageRect().Width(), 240);
  EXPECT_EQ(Doc->ImageRect().Height(), 320);
  EXPECT_EQ(Doc->Orientation(), 1);
  EXPECT_TRUE(Doc->FUnchanged);
  Screenshot(QStringLiteral("rotate-upright.png"));

  // Rotate left on the Standard toolbar with the real pointer: the photograph as stored.
  QToolBar* Toolbar = GraphicsEditor->StandardToolbar;
  QWidget* Left = Toolbar->widgetForAction(RotateTool->RotateLeftItem);
  ASSERT_TRUE(Left);
  ASSERT_TRUE(RunUntil([&] { return Left->isEnabled(); }, 10000));
  Click(Left);
  ASSERT_TRUE(RunUntil([&] { return Doc->ImageRect().Width() == 320; }, 10000));
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), *Decoded.GetPixels()));
  EXPECT_EQ(Doc->History()->Count(), 1);
  Screenshot(QStringLiteral("rotate-left.png"));

  QWidget* Undo = Toolbar->widgetForAction(GraphicsEditor->UndoToolButton);
  QWidget* Redo = Toolbar->widgetForAction(GraphicsEditor->RedoToolButton);
  ASSERT_TRUE(Undo && Redo);
  ASSERT_TRUE(RunUntil([&] { return Undo->isEnabled(); }, 10000));
  Click(Undo);
  ASSERT_TRUE(RunUntil([&] { return Doc->ImageRect().Width() == 240; }, 10000));
  ASSERT_TRUE(RunUntil([&] { return Redo->isEnabled(); }, 10000));
  Click(Redo);
  ASSERT_TRUE(RunUntil([&] { return Doc->ImageRect().Width() == 320; }, 10000));
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), *Decoded.GetPixels()));
  EXPECT_EQ(Doc->History()->Position(), 1);

  // Saved and opened again: as turned, and no viewer turns it a second time.
  const QString Saved = Dir.filePath(QStringLiteral("saved.jpg"));
  ASSERT_TRUE(Doc->SaveToFile(Saved, LxGraphicsFormatJpeg));
  ASSERT_TRUE(GraphicsEditor->CloseCurrentDocument());
  TLxDocument* Reopened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(Saved, Reopened, false));
  auto* Again = qobject_cast<TLxGraphicsDocument*>(Reopened);
  ASSERT_TRUE(Again);
  Again->FCloseWithoutPrompt = true;
  EXPECT_EQ(Again->ImageRect().Width(), 320);
  EXPECT_EQ(Again->Orientation(), 1);
  // The tool's frame with its preview, for people to look at.
  RotateTool->Select(nullptr);
  RotateTool->SetShowOptions(true);
  Pause(300);
  Screenshot(QStringLiteral("rotate-frame.png"));
  EXPECT_TRUE(RotateTool->Frame->FPreview);
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
}

}  // namespace
