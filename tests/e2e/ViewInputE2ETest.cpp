// The picture as every viewer treats it, with real keys, wheel turns and pointer on an X display:
// the zoom shortcuts (keypad and main keyboard), the wheel scrolling, Ctrl+wheel zooming about
// the pointer, the middle button panning, PageUp/PageDown through the folder, Best Fit kept while
// the window changes size, the zoom and the coordinates in the status bar (nothing off the
// picture, full-size values during a reduced preview, fresh values after Ok), and the toolkit's
// own message-box buttons in German.
#include "ProgramFixture.h"

#include "app/CommonData.h"
#include "app/LxMainForm.h"
#include "app/Model.h"
#include "demo/LxDemonstration.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "platform/InputSynth.h"
#include "platform/MessageBox.h"
#include "tools/tone/LxBrightness3Tool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

bool LxTestKeyChord(std::initializer_list<const char*> Names);
bool LxTestKey(const char* Name, bool Down);
bool LxTestWheel(bool Up);
bool LxTestMiddleButton(bool Down);

namespace {

using namespace e2e;

void Wait(int Milliseconds)
{
  RunUntil([] { return false; }, Milliseconds);
}

void Screenshot(const QString& Name)
{
  const QString Folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
  QDir().mkpath(Folder);
  if (MainForm)
    MainForm->repaint();
  QCoreApplication::processEvents();
  QProcess Import;
  Import.start(QStringLiteral("import"),
               {QStringLiteral("-window"), QStringLiteral("root"), Folder + QLatin1Char('/') + Name});
  Import.waitForFinished(20000);
}

bool SameZoom(const TLxZoomRatio& A, const TLxZoomRatio& B)
{
  return int64_t(A.Numerator) * B.Denominator == int64_t(B.Numerator) * A.Denominator;
}

class ViewInputE2ETest : public ::testing::Test, protected ProgramFixture
{
protected:
  void SetUp() override
  {
    TStart Start;
    Start.NeedsXTest = true;
    Start.Active = true;
    if (!StartProgram(Start))
      GTEST_SKIP() << "needs an X display with XTest";
    ASSERT_TRUE(Shown);
  }
  void TearDown() override { StopProgram(); }

  // Puts the real pointer on a client point of the view and lets the program see it.
  void PointAt(const QPoint& Client)
  {
    LxSetCursorPos(GraphicsEditor->View()->mapToGlobal(Client));
    Wait(150);
  }
};

TEST_F(ViewInputE2ETest, KeysWheelAndMiddleButtonMoveAndZoomThePicture)
{
  TLxDocument* Opened = nullptr;
  const QString First = SourceDir + QStringLiteral("/Demo/maldives_background_Nevit_Dilmen.jpg");
  ASSERT_TRUE(GraphicsEditor->OpenDocument(First, Opened, false));
  TLxGraphicsView* View = GraphicsEditor->View();
  ASSERT_TRUE(View);
  // With no picture the hint was shown; now the picture takes its place.
  EXPECT_FALSE(GraphicsEditor->NoPictureHint->isVisible());
  const TRect Image = GraphicsEditor->Document()->ImageRect();
  const QPoint Middle(View->ClientRect().Width() / 2, View->ClientRect().Height() / 2);
  PointAt(Middle);
  ASSERT_TRUE(RunUntil([&] { return View->hasFocus(); }, 5000));

  // The fit of the open is in force: a smaller window refits the picture.
  EXPECT_TRUE(SameZoom(View->Zoom(), LxFitZoom(View->width(), View->height(), Image.Width(), Image.Height())));
  MainForm->resize(1000, 700);
  ASSERT_TRUE(RunUntil([&] { return View->width() < 900; }, 5000));
  EXPECT_TRUE(SameZoom(View->Zoom(), LxFitZoom(View->width(), View->height(), Image.Width(), Image.Height())));
  auto Percent = [&] {
    return QString::number(std::lround(100.0 * View->Zoom().Numerator / View->Zoom().Denominator)) + QStringLiteral(" %");
  };
  EXPECT_EQ(GraphicsEditor->ZoomStatusPanel->text(), Percent());
  Screenshot(QStringLiteral("view-input-fit.png"));

  // The keypad shortcuts the View menu shows, and the main keyboard's.
  struct TKeys
  {
    std::initializer_list<const char*> Chord;
    int Direction;  // 1 in, -1 out, 0 Best Fit
  };
  const TKeys Keys[] = {
    {{"Control_L", "KP_Add"}, 1},  {{"Control_L", "KP_Subtract"}, -1}, {{"Control_L", "equal"}, 1},
    {{"Control_L", "minus"}, -1},  {{"Control_L", "Shift_L", "plus"}, 1}, {{"Control_L", "0"}, 0},
  };
  for (const TKeys& K : Keys) {
    SCOPED_TRACE(*K.Chord.begin() + std::string(" ") + *(K.Chord.end() - 1));
    const TLxZoomRatio Before = View->Zoom();
    const TLxZoomRatio Want = K.Direction > 0   ? LxZoomIn(Before)
                              : K.Direction < 0 ? LxZoomOut(Before)
                                                : LxBestFit(View->width(), View->height(), Image.Width(), Image.Height());
    ASSERT_TRUE(LxTestKeyChord(K.Chord));
    EXPECT_TRUE(RunUntil([&] { return SameZoom(View->Zoom(), Want); }, 5000));
    EXPECT_EQ(GraphicsEditor->ZoomStatusPanel->text(), Percent());
  }
  // Best Fit stays in force while the window changes size.
  EXPECT_EQ(GraphicsEditor->FFitMode, TLxGraphicsEditor::FitBest);
  const int Narrow = View->width();
  MainForm->resize(1150, 820);
  ASSERT_TRUE(RunUntil([&] { return View->width() > Narrow; }, 5000));
  EXPECT_TRUE(SameZoom(View->Zoom(), LxBestFit(View->width(), View->height(), Image.Width(), Image.Height())));

  // Ctrl+wheel zooms in about the pointer: the image point under it stays there.
  const QPoint Aim(Middle.x() + 120, Middle.y() + 60);
  PointAt(Aim);
  const QPoint Under = View->ClientToImage(Aim);
  const TLxZoomRatio Before = View->Zoom();
  LxTestKey("Control_L", true);
  ASSERT_TRUE(LxTestWheel(true));
  LxTestKey("Control_L", false);
  ASSERT_TRUE(RunUntil([&] { return SameZoom(View->Zoom(), LxZoomIn(Before)); }, 5000));
  EXPECT_NEAR(View->ClientToImage(Aim).x(), Under.x(), 2);
  EXPECT_NEAR(View->ClientToImage(Aim).y(), Under.y(), 2);
  EXPECT_EQ(GraphicsEditor->FFitMode, TLxGraphicsEditor::FitNone);
  // Twice more, so that the picture is larger than the view both ways.
  for (int I = 0; I < 2; ++I) {
    const TLxZoomRatio Now = View->Zoom();
    LxTestKey("Control_L", true);
    LxTestWheel(true);
    LxTestKey("Control_L", false);
    ASSERT_TRUE(RunUntil([&] { return SameZoom(View->Zoom(), LxZoomIn(Now)); }, 5000));
  }
  ASSERT_TRUE(View->VertScrollBarShown());

  // The wheel alone scrolls: the picture moves up under the pointer.
  const QPoint Top = View->ClientToImage(QPoint(0, 0));
  ASSERT_TRUE(LxTestWheel(false));
  ASSERT_TRUE(RunUntil([&] { return View->ClientToImage(QPoint(0, 0)).y() > Top.y(); }, 5000));
  EXPECT_EQ(View->ClientToImage(QPoint(0, 0)).x(), Top.x());

  // Dragging with the middle button moves the picture with the pointer.
  const QPoint Start = View->ClientToImage(Aim);
  ASSERT_TRUE(LxTestMiddleButton(true));
  Wait(100);
  for (int Step = 1; Step <= 4; ++Step)
    PointAt(Aim - QPoint(20 * Step, 10 * Step));
  ASSERT_TRUE(LxTestMiddleButton(false));
  Wait(100);
  const QPoint Moved = View->ClientToImage(Aim - QPoint(80, 40));
  EXPECT_NEAR(Moved.x(), Start.x(), 3);
  EXPECT_NEAR(Moved.y(), Start.y(), 3);
  Screenshot(QStringLiteral("view-input-zoomed.png"));

  // PageDown and PageUp: the next photo of the folder and back.
  ASSERT_TRUE(LxTestKeyChord({"Next"}));
  ASSERT_TRUE(RunUntil([&] {
    return GraphicsEditor->Document() && GraphicsEditor->Document()->FFileName.endsWith(QStringLiteral("seeding_by_Clements_Engelhardt.jpg"));
  }, 20000));
  PointAt(Middle);
  ASSERT_TRUE(RunUntil([&] { return GraphicsEditor->View() && GraphicsEditor->View()->hasFocus(); }, 5000));
  ASSERT_TRUE(LxTestKeyChord({"Prior"}));
  ASSERT_TRUE(RunUntil([&] {
    return GraphicsEditor->Document() && GraphicsEditor->Document()->FFileName == First;
  }, 20000));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(ViewInputE2ETest, StatusBarSaysNothingOffThePictureAndFullSizeValuesDuringThePreview)
{
  TLxDocument* Opened = nullptr;
  ASSERT_TRUE(GraphicsEditor->OpenDocument(SourceDir + QStringLiteral("/Demo/maldives_background_Nevit_Dilmen.jpg"),
                                           Opened, false));
  Opened->FCloseWithoutPrompt = true;
  TLxGraphicsView* View = GraphicsEditor->View();
  const TRect Image = GraphicsEditor->Document()->ImageRect();
  auto Panels = [] {
    return QStringList{GraphicsEditor->XStatusPanel->text(), GraphicsEditor->YStatusPanel->text(),
                       GraphicsEditor->RStatusPanel->text(), GraphicsEditor->GStatusPanel->text(),
                       GraphicsEditor->BStatusPanel->text()};
  };
  const QStringList Empty(5, QString());

  // Over the picture, then over the grey band below it, then over the toolbar.
  const QPoint Inside = View->ImageToClient(QPoint(Image.Width() / 3, Image.Height() / 2));
  PointAt(Inside);
  ASSERT_TRUE(RunUntil([&] { return Panels() != Empty; }, 5000));
  const QPoint Band = View->ImageToClient(QPoint(Image.Width() / 2, Image.Height())) + QPoint(0, 4);
  ASSERT_LT(Band.y(), View->ClientRect().Height()) << "the fitted photo leaves a band below it";
  PointAt(Band);
  EXPECT_TRUE(RunUntil([&] { return Panels() == Empty; }, 5000)) << Panels().join(QLatin1Char(' ')).toStdString();
  PointAt(Inside);
  ASSERT_TRUE(RunUntil([&] { return Panels() != Empty; }, 5000));
  QWidget* Toolbar = GraphicsEditor->StandardToolbar;
  LxSetCursorPos(Toolbar->mapToGlobal(QPoint(Toolbar->width() - 10, Toolbar->height() / 2)));
  EXPECT_TRUE(RunUntil([&] { return Panels() == Empty; }, 5000)) << Panels().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(GraphicsEditor->WStatusPanel->text(), QString::number(Image.Width()));

  // Lighten: the preview works on a reduced copy, the status bar speaks of the full image.
  TLxB3Frame* Frame = Brightness3Tool->Frame;
  ASSERT_TRUE(RunUntil([&] { return GraphicsEditor->ActiveTool() == Brightness3Tool && Frame->LightenTBXButton->isEnabled(); },
                       10000));
  Brightness3Tool->Lighten();
  ASSERT_TRUE(RunUntil([&] { return Frame->FinishingTBXButton->isEnabled(); }, 60000));
  ASSERT_LT(GraphicsEditor->Document()->ImageRect().Width(), Image.Width()) << "the preview is reduced";
  EXPECT_EQ(GraphicsEditor->WStatusPanel->text(), QString::number(Image.Width()));
  EXPECT_EQ(GraphicsEditor->HStatusPanel->text(), QString::number(Image.Height()));
  const QPoint Aim = View->ImageToClient(QPoint(GraphicsEditor->Document()->ImageRect().Width() * 3 / 4,
                                                GraphicsEditor->Document()->ImageRect().Height() / 4));
  PointAt(Aim);
  ASSERT_TRUE(RunUntil([&] { return Panels() != Empty; }, 5000));
  const int Reduced = GraphicsEditor->Document()->ImageRect().Width();
  const QPoint OnReduced = View->ClientToImage(Aim);
  EXPECT_EQ(GraphicsEditor->XStatusPanel->text(), QString::number(int64_t(OnReduced.x()) * Image.Width() / Reduced));
  EXPECT_GT(GraphicsEditor->XStatusPanel->text().toInt(), Image.Width() / 2);
  Screenshot(QStringLiteral("view-input-preview-status.png"));

  // Ok: the full-size result, and the panels follow without the pointer moving.
  Brightness3Tool->Finishing();
  ASSERT_TRUE(RunUntil([&] { return !GraphicsEditor->Document()->FEditing; }, 60000));
  ASSERT_EQ(GraphicsEditor->Document()->ImageRect().Width(), Image.Width());
  const QPoint Full = View->ClientToImage(View->mapFromGlobal(QCursor::pos()));
  EXPECT_TRUE(RunUntil([&] { return GraphicsEditor->XStatusPanel->text() == QString::number(Full.x()); }, 5000))
      << GraphicsEditor->XStatusPanel->text().toStdString() << " for " << Full.x();
  EXPECT_TRUE(MainForm->windowTitle().startsWith(QStringLiteral("maldives_background_Nevit_Dilmen.jpg* - ")))
      << MainForm->windowTitle().toStdString();
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
}

// The toolkit's own texts follow the program's language: a question in German has German
// buttons, and they turn English again with the language.
TEST(ToolkitTextsE2E, GermanMessageBoxHasGermanButtons)
{
  if (qEnvironmentVariableIsEmpty("DISPLAY"))
    GTEST_SKIP() << "needs an X display";
  LxSetLocalizer(new TLxLocalizer(SourceDir + QStringLiteral("/Languages"), 1031));
  QStringList Seen;
  auto Look = [&] {
    QTimer::singleShot(200, [&] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!Box)
        return;
      QStringList Texts;
      for (QAbstractButton* Button : Box->buttons())
        Texts << Button->text().remove(QLatin1Char('&'));
      Texts.sort();
      Seen << Texts.join(QLatin1Char('/'));
      Box->button(QMessageBox::No)->click();
    });
  };
  Look();
  EXPECT_EQ(LxMessageBox(nullptr, QStringLiteral("Speichern?"), QStringLiteral("Halvora"), MB_YESNO), IDNO);
  Localizer->SetLanguage(1033);
  Look();
  EXPECT_EQ(LxMessageBox(nullptr, QStringLiteral("Save?"), QStringLiteral("Halvora"), MB_YESNO), IDNO);
  LxFreeLocalizer();
  EXPECT_EQ(Seen, (QStringList{QStringLiteral("Ja/Nein"), QStringLiteral("No/Yes")}));
}

}  // namespace
