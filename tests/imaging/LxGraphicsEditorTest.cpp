// The graphics editor: MulDiv's rounding that zoom comparisons use, the status-bar readouts,
// opening and fitting, settings, recording. The zoom table, the fits and the folder list are
// LxZoomPolicyTest's and LxFolderNavigationTest's.
#include "foundation/LxForms.h"
#include "app/LxMainForm.h"
#include "demo/LxDemo.h"
#include "demo/LxDemonstration.h"
#include "document/LxDialogs.h"
#include "imaging/LxExchangeFormat.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxScanner.h"
#include "platform/MessageBox.h"
#include "platform/ImageCodecs.h"
#include "services/LxJPEGOptions.h"
#include "tests/support/TestDng.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

// Failures show the texts themselves.
void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

namespace {

// ---- zoom arithmetic ----

TEST(LxMulDiv, RoundsHalvesAwayFromZero)
{
  // One row of the table: Number × Numerator / Denominator, and the rounded result LxMulDiv must
  // give for it.
  struct TCase
  {
    int32_t Number, Numerator, Denominator, Expected;
  };
  // Worked rows: 1000/16 = 62.5 rounds up to 63, and −62.5 rounds down to −63. 2000/3 = 666.67
  // gives 667. 7 / −2 = −3.5 gives −4. A zero denominator yields −1 rather than dividing.
  const TCase Cases[] = {
    {1000, 1, 8, 125}, {1000, 1, 16, 63},  {-1000, 1, 16, -63}, {1000, 1, 3, 333},
    {1000, 2, 3, 667}, {1000, 3, 10, 300}, {1000, 1, 0, -1},    {7, 1, -2, -4},
  };
  // The streamed operands name the failing row, since every row shares this one assertion.
  for (const TCase& C : Cases)
    EXPECT_EQ(LxMulDiv(C.Number, C.Numerator, C.Denominator), C.Expected)
        << C.Number << " * " << C.Numerator << " / " << C.Denominator;
}

// ---- readouts ----

void Touch(const QString& Path)
{
  QFile F(Path);
  // Opening for writing creates the file, or truncates it to zero bytes, and the QFile destructor
  // closes it. ASSERT_TRUE inside a void helper returns only from Touch, so a caller carries on
  // after a failure here.
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
}

TEST(LxPixelReadout, RedGreenBlueInsideZeroOutside)
{
  TLxPixelBuffer Pixels;
  // A 3 × 2 buffer of 24-bit pixels, three bytes each.
  ASSERT_TRUE(Pixels.SetFormat(LxPixelFormat24, TRect(0, 0, 3, 2)));
  // (2, 1) is the last pixel of the second row. Its bytes are stored blue, green, red, so the
  // readout must reverse them into R, G, B = 30, 20, 10.
  uint8_t* P = Pixels.PixelPtr(2, 1);
  P[0] = 10;  // blue
  P[1] = 20;
  P[2] = 30;  // red
  int R = -1, G = -1, B = -1;
  EXPECT_TRUE(LxPixelReadout(&Pixels, QPoint(2, 1), R, G, B));
  EXPECT_EQ((std::array<int, 3>{R, G, B}), (std::array<int, 3>{30, 20, 10}));
  // Each point lies just outside the buffer: x = −1, x = 3 (the width), y = 2 (the height), and a
  // far negative y. R, G, B start at −1 each time, so a readout that returns false without zeroing
  // them shows up.
  for (QPoint Outside : {QPoint(-1, 0), QPoint(3, 1), QPoint(0, 2), QPoint(0, -5)}) {
    R = G = B = -1;
    EXPECT_FALSE(LxPixelReadout(&Pixels, Outside, R, G, B));
    EXPECT_EQ((std::array<int, 3>{R, G, B}), (std::array<int, 3>{0, 0, 0}));
  }
  // A null buffer is refused as well, and the outputs are not checked here.
  EXPECT_FALSE(LxPixelReadout(nullptr, QPoint(0, 0), R, G, B));
}

// ---- the editor ----

class GraphicsEditorTest : public ::testing::Test
{
protected:
  // QTemporaryDir is made with the fixture, and isValid is false if it could not be created. A
  // fresh application per test gets the editor module through CreateModule, which fills Editor.
  // The main form is shown at 900 × 700 so that views, fits and client-to-image mapping have real
  // geometry.
  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    App = std::make_unique<TLxApplication>();
    App->SetTitle(QStringLiteral("Halvora"));
    App->CreateModule(Editor);
    MainForm->resize(900, 700);
    MainForm->show();
  }
  void TearDown() override
  {
    // Destroying the application must take the editor and the document host with it. Both globals
    // are checked for null so that no test leaks them into the next.
    App.reset();
    EXPECT_EQ(GraphicsEditor, nullptr);
    EXPECT_EQ(LxGraphicsDocumentHost(), nullptr);
  }

  // A picture of one colour with a marked pixel at (1, 2).
  QString MakeImage(const QString& Name, int Width, int Height, QColor Color = QColor(200, 100, 50))
  {
    // RGB888 filled with one colour and one marked pixel. (1, 2) reads 1, 2, 3, and every other
    // pixel reads the fill colour, which the point readouts check later.
    QImage Image(Width, Height, QImage::Format_RGB888);
    Image.fill(Color);
    Image.setPixelColor(1, 2, QColor(1, 2, 3));
    const QString Path = Dir.filePath(Name);
    // EXPECT rather than ASSERT because the helper returns a value. A failed save then surfaces as
    // a failed open.
    EXPECT_TRUE(Image.save(Path, "PNG"));
    return Path;
  }

  TLxGraphicsDocument* Open(const QString& Path)
  {
    TLxDocument* Document = nullptr;
    // OpenDocument reports the opened document through its out parameter. The path is streamed so
    // a failure names the file.
    EXPECT_TRUE(Editor->OpenDocument(Path, Document, true)) << Path.toStdString();
    // qobject_cast yields null when the document is not a graphics document, so callers ASSERT on
    // the result.
    return qobject_cast<TLxGraphicsDocument*>(Document);
  }

  QTemporaryDir Dir;
  std::unique_ptr<TLxApplication> App;
  TLxGraphicsEditor* Editor = nullptr;
  // Answers every message box for the fixture's lifetime: it records the text and returns IDOK, so
  // a failure that would wait on a dialog becomes an entry in Messages. Tests needing other
  // answers install their own scope on top of this one.
  TLxMessageBoxResponderScope Answers{[this](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    return IDOK;
  }};
  QStringList Messages;
};

TEST_F(GraphicsEditorTest, OpenFitsTheZoomAndFillsTheSizePanels)
{
  TLxGraphicsDocument* Small = Open(MakeImage("small.png", 40, 30));
  ASSERT_TRUE(Small);
  TLxGraphicsView* View = Editor->View();
  ASSERT_TRUE(View);
  EXPECT_TRUE(View->DocumentView()->IsVisible());
  // A 40 × 30 picture fits inside the view, so opening leaves it at 1:1 instead of enlarging it.
  EXPECT_EQ(View->Zoom(), (TLxZoomRatio{1, 1}));
  EXPECT_EQ(Editor->WStatusPanel->text(), "40");
  EXPECT_EQ(Editor->HStatusPanel->text(), "30");

  Open(MakeImage("large.png", 3000, 2000));
  View = Editor->View();
  // Precondition for the fitted branch: the view must be smaller than 3000 × 2000 in both
  // directions, or the fit would be 1:1.
  ASSERT_TRUE(View && View->width() < 3000 && View->height() < 2000);
  const TLxZoomRatio Fit = LxBestFit(View->width(), View->height(), 3000, 2000);
  EXPECT_EQ(View->Zoom(), Fit);
  // The whole picture is inside the client area, centred.
  const QPoint TopLeft = View->ImageToClient(QPoint(0, 0));
  // (3000, 2000) is one past the last pixel, so the far edge of the picture must still land within
  // the view.
  const QPoint BottomRight = View->ImageToClient(QPoint(3000, 2000));
  EXPECT_GE(TopLeft.x(), 0);
  EXPECT_GE(TopLeft.y(), 0);
  EXPECT_LE(BottomRight.x(), View->width());
  EXPECT_LE(BottomRight.y(), View->height());

  // One step in from the fitted ratio gives LxZoomIn(Fit). ActualSize returns to 1:1, from which
  // two steps in must reach 2:1.
  Editor->ZoomIn();
  EXPECT_EQ(View->Zoom(), LxZoomIn(Fit));
  Editor->ActualSize();
  EXPECT_EQ(View->Zoom(), (TLxZoomRatio{1, 1}));
  Editor->ZoomIn();
  Editor->ZoomIn();
  EXPECT_EQ(View->Zoom(), (TLxZoomRatio{2, 1}));
  // BestFit recomputes the same ratio, since neither the view size nor the image size has changed.
  Editor->BestFit();
  EXPECT_EQ(View->Zoom(), Fit);
}

TEST_F(GraphicsEditorTest, ZoomKeepsTheImagePointAtTheCentre)
{
  Open(MakeImage("large.png", 3000, 2000));
  TLxGraphicsView* View = Editor->View();
  // Starting at 1:1 keeps the view centre on a point inside the large picture.
  Editor->ActualSize();
  const TRect C = View->ClientRect();
  const QPoint Centre(C.Width() / 2, C.Height() / 2);
  const QPoint Before = View->ClientToImage(Centre);
  Editor->ZoomIn();
  const QPoint After = View->ClientToImage(Centre);
  // A tolerance of one pixel absorbs the integer rounding in the two client-to-image conversions.
  EXPECT_NEAR(After.x(), Before.x(), 1);
  EXPECT_NEAR(After.y(), Before.y(), 1);
}

TEST_F(GraphicsEditorTest, ZoomCommandsWithoutADocumentDoNothing)
{
  // With no document each call must return without touching a view. The controls are then checked
  // to be disabled, and enabled again once a picture is open.
  Editor->ZoomIn();
  Editor->BestFit();
  Editor->FitZoom();
  Editor->SetViewSize(100, 100);
  Editor->UpdateControls();
  EXPECT_FALSE(Editor->ZoomInButton->isEnabled());
  EXPECT_FALSE(Editor->PrevImageButton->isEnabled());
  Open(MakeImage("a.png", 10, 10));
  Editor->UpdateControls();
  EXPECT_TRUE(Editor->ZoomInButton->isEnabled());
  EXPECT_TRUE(Editor->ScaleToBestFitMenuItem->isEnabled());
}

TEST_F(GraphicsEditorTest, PointReadoutsFollowTheImageAndSayNothingOutsideIt)
{
  Open(MakeImage("small.png", 40, 30));
  TLxGraphicsView* View = Editor->View();
  // (1, 2) is the pixel MakeImage marked, so X, Y read 1, 2 and R, G, B read 1, 2, 3.
  Editor->ShowPointInfo(View->ImageToClient(QPoint(1, 2)));
  EXPECT_EQ(Editor->XStatusPanel->text(), "1");
  EXPECT_EQ(Editor->YStatusPanel->text(), "2");
  EXPECT_EQ(Editor->RStatusPanel->text(), "1");
  EXPECT_EQ(Editor->GStatusPanel->text(), "2");
  EXPECT_EQ(Editor->BStatusPanel->text(), "3");
  // Any other pixel on the picture reads the fill colour 200, 100, 50.
  Editor->ShowPointInfo(View->ImageToClient(QPoint(5, 5)));
  EXPECT_EQ(Editor->RStatusPanel->text(), "200");
  EXPECT_EQ(Editor->BStatusPanel->text(), "50");
  // The small picture is centred: off the picture (the client corner before it, the column
  // just beyond it, the grey band) the panels say nothing; W and H stay.
  for (const QPoint& Off : {QPoint(0, 0), View->ImageToClient(QPoint(40, 10)), View->ImageToClient(QPoint(5, -1))}) {
    // Each round first shows a point on the picture, so empty panels after the off point prove
    // they were cleared rather than never filled. (40, 10) is one past the last column of the
    // 40-pixel width, and (5, −1) is one row above the picture.
    Editor->ShowPointInfo(View->ImageToClient(QPoint(5, 5)));
    Editor->ShowPointInfo(Off);
    for (QLabel* Panel : {Editor->XStatusPanel, Editor->YStatusPanel, Editor->RStatusPanel, Editor->GStatusPanel,
                          Editor->BStatusPanel})
      EXPECT_TRUE(Panel->text().isEmpty()) << Panel->objectName().toStdString();
    // W and H describe the document, not the pointer, so they keep 40 and 30.
    EXPECT_EQ(Editor->WStatusPanel->text(), "40");
    EXPECT_EQ(Editor->HStatusPanel->text(), "30");
  }
}

TEST_F(GraphicsEditorTest, NavigatesThroughTheFolder)
{
  // Widths 8, 9 and 10 identify the three pictures after each move. notes.txt is not listed, so
  // the folder holds 3 files and a.png sits at index 0.
  const QString A = MakeImage("a.png", 8, 8);
  MakeImage("b.png", 9, 8);
  MakeImage("c.png", 10, 8);
  Touch(Dir.filePath("notes.txt"));
  Open(A);
  EXPECT_EQ(Editor->FolderFiles().size(), 3);
  EXPECT_EQ(Editor->FolderIndex(), 0);
  Editor->UpdateControls();
  // At index 0 Prev is disabled and Next is enabled.
  EXPECT_FALSE(Editor->PrevImageButton->isEnabled());
  EXPECT_TRUE(Editor->NextImageButton->isEnabled());
  Editor->NextImage();
  Editor->NextImage();
  EXPECT_EQ(Editor->FolderIndex(), 2);
  EXPECT_EQ(Editor->Document()->ImageRect().Width(), 10);
  Editor->UpdateControls();
  EXPECT_FALSE(Editor->NextImageButton->isEnabled());
  Editor->NextImage();  // at the end: nothing
  EXPECT_EQ(Editor->FolderIndex(), 2);
  // From index 2, PrevImage goes back to index 1, the 9-pixel b.png.
  Editor->PrevImage();
  EXPECT_EQ(Editor->Document()->ImageRect().Width(), 9);

  // A file whose extension is not listed: no position, Next opens the first.
  const QString Other = Dir.filePath("other.image");
  // A copy of a.png under an extension the folder list does not take.
  ASSERT_TRUE(QFile::copy(A, Other));
  Open(Other);
  EXPECT_EQ(Editor->FolderIndex(), -1);
  Editor->UpdateControls();
  EXPECT_FALSE(Editor->PrevImageButton->isEnabled());
  // From position −1, NextImage goes to index 0, which is a.png itself.
  Editor->NextImage();
  EXPECT_EQ(Editor->FolderIndex(), 0);
  EXPECT_EQ(Editor->Document()->FFileName, A);
}

// Keys go to whatever has the focus, as a person's typing does: the window's, not the view's.
void TypeKey(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
  // Falls back to the active window when nothing has focus, which the last part of the paging test
  // relies on.
  QWidget* Target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
  ASSERT_TRUE(Target);
  QTest::keyClick(Target, Key, Modifiers);
  // Lets work queued by the key run before the caller checks, such as replacing the view.
  QCoreApplication::processEvents();
}

TEST_F(GraphicsEditorTest, PageDownKeepsPagingAfterTheViewIsReplaced)
{
  const QString A = MakeImage("a.png", 8, 8);
  MakeImage("b.png", 9, 8);
  MakeImage("c.png", 10, 8);
  MakeImage("d.png", 11, 8);
  // keyClick reaches a focus widget only inside the active window, so the window is activated and
  // waited for before any key is typed.
  MainForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
  Open(A);
  Editor->View()->setFocus();
  // Each key replaces the view that had the focus; the next one must still page.
  for (int Expected : {9, 10, 11}) {
    // Widths 9, 10 and 11 are b, c and d in turn. Each check proves the key reached the newly
    // built view's editor.
    TypeKey(Qt::Key_PageDown);
    ASSERT_TRUE(Editor->Document());
    EXPECT_EQ(Editor->Document()->ImageRect().Width(), Expected);
  }
  // PageUp from d goes back to c, which is 10 wide.
  TypeKey(Qt::Key_PageUp);
  EXPECT_EQ(Editor->Document()->ImageRect().Width(), 10);

  // With the focus outside the view (nothing focused at all) the keys still page.
  QApplication::focusWidget()->clearFocus();
  // With nothing focused, TypeKey sends the key to the active window, and PageUp still moves from
  // c to b.
  TypeKey(Qt::Key_PageUp);
  EXPECT_EQ(Editor->Document()->ImageRect().Width(), 9);
}

TEST_F(GraphicsEditorTest, MenusShowTheMainKeyboardsKeys)
{
  // shortcut() gives the primary sequence of the action. Its text form must name the main
  // keyboard's plus and minus.
  EXPECT_EQ(Editor->ZoomInMenuItem->shortcut().toString(), "Ctrl++");
  EXPECT_EQ(Editor->ZoomOutMenuItem->shortcut().toString(), "Ctrl+-");
  // The keypad still zooms.
  EXPECT_TRUE(Editor->ZoomInMenuItem->shortcuts().contains(
      QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus))));
  // Exit on the main form is Ctrl+Q.
  EXPECT_EQ(MainForm->ExitMenuItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST_F(GraphicsEditorTest, AFailedNavigationKeepsTheAdvancedIndex)
{
  const QString A = MakeImage("a.png", 8, 8);
  const QString B = Dir.filePath("b.png");
  // b.png is an empty file, so opening it fails.
  Touch(B);  // not an image
  Open(A);
  // The move advances the index to 1 even though the open fails. The failure adds one message and
  // leaves a.png shown.
  Editor->NextImage();
  EXPECT_EQ(Editor->FolderIndex(), 1);
  EXPECT_EQ(Messages.size(), 1);
  // The picture shown stays.
  ASSERT_NE(Editor->Document(), nullptr);
  EXPECT_EQ(Editor->Document()->FFileName, A);
}

TEST_F(GraphicsEditorTest, SettingsKeepQualityAndTheStoredFlag)
{
  // These are set before saving and changed afterwards, so only the load can bring them back.
  Editor->FFormats->FJpegQuality = 93;
  Editor->FStoredFlag = true;
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Buffer, false);
    Editor->SaveSettings(Writer);
  }
  // Changed so that only LoadSettings can restore 93 and true.
  Editor->FFormats->FJpegQuality = 80;
  Editor->FStoredFlag = false;
  TLxSDFReader Reader(Buffer.data());
  Editor->LoadSettings(Reader);
  EXPECT_EQ(Editor->FFormats->FJpegQuality, 93);
  EXPECT_TRUE(Editor->FStoredFlag);

  // A quality no encoder takes keeps the current one.
  QBuffer Damaged;
  Damaged.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Damaged, false);
    // A hand-built editor node whose field 1 holds 5000. Loading it must leave the quality 93
    // already in place.
    Writer.BeginNode(1, LxGraphicsEditorSettingsGuid);
    Writer.WriteInteger(1, 5000);
    Writer.EndNode();
  }
  TLxSDFReader DamagedReader(Damaged.data());
  Editor->LoadSettings(DamagedReader);
  EXPECT_EQ(Editor->FFormats->FJpegQuality, 93);
}

TEST_F(GraphicsEditorTest, SettingsKeepTheChosenScannerOnlyOnceThereIsOne)
{
  // Serialises the editor's settings into a fresh buffer and returns the bytes once the writer has
  // ended.
  auto Saved = [this] {
    QBuffer Buffer;
    Buffer.open(QIODevice::WriteOnly);
    {
      TLxSDFWriter Writer(&Buffer, false);
      Editor->SaveSettings(Writer);
    }
    return Buffer.data();
  };
  ASSERT_TRUE(Editor->FScanner);
  const QByteArray Without = Saved();
  Editor->FScanner->FDeviceName = QStringLiteral("test:1");
  const QByteArray With = Saved();
  // An empty device name adds nothing to the data, so naming a scanner makes the data longer.
  EXPECT_GT(With.size(), Without.size());
  Editor->FScanner->FDeviceName = QStringLiteral("other:0");
  // Loading data that names no scanner keeps whatever device is currently set.
  TLxSDFReader WithoutReader(Without);
  Editor->LoadSettings(WithoutReader);
  EXPECT_EQ(Editor->FScanner->FDeviceName, QStringLiteral("other:0"));
  TLxSDFReader WithReader(With);
  Editor->LoadSettings(WithReader);
  EXPECT_EQ(Editor->FScanner->FDeviceName, QStringLiteral("test:1"));
}

TEST_F(GraphicsEditorTest, AScannedPageOpensUntitledOutsideRecentFilesAndFolder)
{
  TLxScanImage Page;
  Page.Width = 3;
  Page.Height = 2;
  Page.Resolution = 300;
  // 3 × 2 pixels at three bytes each makes 18 bytes, in two rows of 9.
  Page.Rows = QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12", 18);
  QString First, Second;
  // Two writes into the same folder must get distinct names, both ending in .bmp.
  ASSERT_TRUE(LxWriteScanFile(Page, Dir.path(), First));
  ASSERT_TRUE(LxWriteScanFile(Page, Dir.path(), Second));
  EXPECT_NE(First, Second);
  EXPECT_TRUE(First.endsWith(QStringLiteral(".bmp")));
  // A picture in the same folder, so the folder list would not be empty if the scan were treated
  // as a file of the folder.
  MakeImage(QStringLiteral("a.png"), 4, 4);

  Editor->OpenScannedFile(First);
  TLxGraphicsDocument* Doc = Editor->Document();
  ASSERT_TRUE(Doc);
  // Set so that the unsaved scan closes without a question at teardown.
  Doc->FCloseWithoutPrompt = true;
  EXPECT_TRUE(Doc->FFileName.isEmpty());
  EXPECT_FALSE(Doc->FUnchanged);
  EXPECT_EQ(MainForm->windowTitle(), QStringLiteral("Untitled* - Halvora")) << "a scanned page is not saved yet";
  EXPECT_TRUE(Editor->RecentFiles().isEmpty());
  EXPECT_TRUE(Editor->FolderFiles().isEmpty());
  EXPECT_FALSE(Editor->NextImageButton->isEnabled());
  const TLxPixels& Pixels = *Doc->ImagePixels();
  ASSERT_EQ(Pixels.FWidth, 3);
  ASSERT_EQ(Pixels.FHeight, 2);
  // Row 1 of the document (9 bytes from PixelPtr(0, 1)) must equal bytes 9–17 of the page, so rows
  // keep their order and their byte values.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Pixels.PixelPtr(0, 1)), 9), Page.Rows.mid(9, 9));
  EXPECT_TRUE(Messages.isEmpty());
}

// A demonstration opens its own photographs; the user's recent files and the folder the Open
// dialog starts in are as they were before it.
TEST_F(GraphicsEditorTest, ADemonstrationLeavesNoTraceInRecentFilesOrTheOpenFolder)
{
  // Two sibling folders: the user's picture goes in user, the demonstration's two pictures in
  // Demo.
  ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("user")));
  ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("Demo")));
  const QString Mine = MakeImage(QStringLiteral("user/mine.png"), 8, 8);
  MakeImage(QStringLiteral("Demo/first.png"), 8, 8);
  MakeImage(QStringLiteral("Demo/second.png"), 8, 8);
  QStringList Folders;
  // Records the folder each open dialog starts in, then cancels the dialog by returning false.
  TLxFileDialogResponderScope Dialogs{[&](TLxOpenDialog& Dialog) {
    Folders << Dialog.directory().absolutePath();
    return false;
  }};
  // Opening Mine puts it in the recent files and makes user the folder the next Open dialog starts
  // in. The document is then closed.
  Open(Mine);
  Editor->CurrentDocument()->Close();

  App->CreateModule(DemonstrationModule);
  // Unthreaded, so each Step runs the script on this thread and the loop below drives it to the
  // end.
  DemonstrationModule->Playback()->SetThreaded(false);
  // The demonstration module and the editor both get the Demo folder, with a trailing separator.
  DemonstrationModule->FDemoFolder = Editor->FDemoFolder = Dir.filePath(QStringLiteral("Demo/"));
  DemonstrationModule->Playback()->Script().LoadFromStrings(
      {"[Info]", "Title=Traces", "[Script]", "ImageOpen \"first.png\"", "NextImage"});
  ASSERT_TRUE(DemonstrationModule->Playback()->Start(0));
  // Steps until the script ends. The cap of 1000 bounds the loop should it never end.
  for (int I = 0; I < 1000 && DemonstrationModule->Playback()->Step(); ++I) {
  }
  ASSERT_FALSE(DemonstrationModule->Playback()->IsRunning());
  ASSERT_TRUE(Editor->Document());
  EXPECT_TRUE(Editor->Document()->FFileName.endsWith(QStringLiteral("second.png")));

  // Mine is the only recent file: neither demonstration picture was added.
  EXPECT_EQ(Editor->RecentFiles().join(QLatin1Char('\n')).toStdString(), Mine.toStdString());
  // Triggering Open records the starting folder through the dialog scope. It must be user, not
  // Demo.
  Editor->OpenMenuItem->trigger();
  EXPECT_EQ(Folders.join(QLatin1Char('\n')).toStdString(), Dir.filePath(QStringLiteral("user")).toStdString());
}

TEST_F(GraphicsEditorTest, DemonstrationCommandsAndPoints)
{
  const QString A = MakeImage("demo.png", 3000, 2000);
  // The script's "demo.png" is looked up in this folder.
  Editor->FDemoFolder = Dir.path() + QLatin1Char('/');
  TLxDemoPlayback Playback;
  TLxDemoScriptParams Params;
  Params.Parse(QStringLiteral("\"demo.png\""));
  bool Handled = false;
  // Commands arrive in upper case. IMAGEOPEN takes the quoted file name and marks the opened
  // document to close without a prompt.
  Editor->ExecuteDemoCommand(&Playback, QStringLiteral("IMAGEOPEN"), Handled, nullptr, Params);
  EXPECT_TRUE(Handled);
  ASSERT_TRUE(Editor->Document());
  EXPECT_TRUE(Editor->Document()->FCloseWithoutPrompt);

  Handled = false;
  Editor->ExecuteDemoCommand(&Playback, QStringLiteral("ACTUALSIZE"), Handled, nullptr, TLxDemoScriptParams());
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Editor->View()->Zoom(), (TLxZoomRatio{1, 1}));

  Handled = false;
  // An unknown command leaves Handled false.
  Editor->ExecuteDemoCommand(&Playback, QStringLiteral("SOMETHINGELSE"), Handled, nullptr, TLxDemoScriptParams());
  EXPECT_FALSE(Handled);

  // The image point lands on the screen where the view shows it.
  Params.Parse(QStringLiteral("Image, 10, 20"));
  QPoint Point;
  Handled = false;
  // GetDemoPoint yields global coordinates. Mapping them back into the view and then to image
  // coordinates must give (10, 20).
  Editor->GetDemoPoint(&Playback, Params, Handled, Point);
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Editor->View()->ClientToImage(Editor->View()->mapFromGlobal(Point)), QPoint(10, 20));

  // A missing file is a script error.
  QStringList Errors;
  // Collects each error message. Setting Stop to false keeps the playback going.
  Playback.OnError = [&](TLxDemoPlayback*, const QString& Message, bool& Stop, const QString&) {
    Errors << Message;
    Stop = false;
  };
  Params.Parse(QStringLiteral("\"missing.png\""));
  Handled = false;
  // A missing file still counts as handled, and is reported through OnError with exactly one
  // message.
  Editor->ExecuteDemoCommand(&Playback, QStringLiteral("IMAGEOPEN"), Handled, nullptr, Params);
  EXPECT_TRUE(Handled);
  EXPECT_EQ(Errors, QStringList{QStringLiteral("Cannot open the file.")});
}

TEST_F(GraphicsEditorTest, RecordsMouseLinesInImageCoordinates)
{
  Open(MakeImage("small.png", 40, 30));
  TLxGraphicsView* View = Editor->View();
  TLxDemoPlayback Playback;
  // The script already holds the line Last. The recorded lines are expected ahead of it.
  Playback.Script().LoadFromStrings({"[Script]", "Last"});
  ASSERT_TRUE(Playback.StartRecording(0));
  Playback.SetRecordMessages(false);
  // With message recording off, attaching hooks the editor so that mouse input on its view and its
  // commands are written as script lines.
  Editor->AttachPlayback(&Playback);
  const QPoint P = View->ImageToClient(QPoint(10, 20));
  // The press is sent straight to the view at the client position of image point (10, 20). A move
  // to (12, 20) with the button held follows, then the release there.
  QMouseEvent Down(QEvent::MouseButtonPress, P, View->mapToGlobal(P), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(View, &Down);
  const QPoint Q = View->ImageToClient(QPoint(12, 20));
  QMouseEvent Move(QEvent::MouseMove, Q, View->mapToGlobal(Q), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(View, &Move);
  QMouseEvent Up(QEvent::MouseButtonRelease, Q, View->mapToGlobal(Q), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(View, &Up);
  // A command issued through the editor is recorded too. Detaching comes before the script is
  // read.
  Editor->ZoomIn();
  Editor->DetachPlayback();
  // The press is preceded by a curved move to the same image point, and ZoomIn by a pause and a
  // curved move to its control. Every position is written in image coordinates, not client pixels.
  EXPECT_EQ(Playback.Script().ScriptLines(),
            (QStringList{"MouseCurvedMove Image, 10, 20", "MouseDown Image, 10, 20", "MouseTo Image, 12, 20",
                         "MouseUp Image, 12, 20", "Pause 0.5", "MouseCurvedMove ZoomIn", "ZoomIn", "Last"}));
}

TEST_F(GraphicsEditorTest, ShowPhotosUprightTurnsOpenedPhotosAndIsKeptInTheSettings)
{
  // A 40 x 30 JPEG stored as a camera held on its side records it: orientation 8.
  QImage Image(40, 30, QImage::Format_RGB888);
  Image.fill(QColor(200, 100, 50));
  const QString Path = Dir.filePath(QStringLiteral("side.jpg"));
  const uint16_t Eight = 8;
  // One property item with id 274 holds the two bytes of the 16-bit value 8, written into the JPEG
  // by the encoder.
  const TLxPropertyItems Items = {{274, 3, 1, QByteArray(reinterpret_cast<const char*>(&Eight), 2)}};
  TLxEncoderParams Params;
  Params.Properties = &Items;
  ASSERT_TRUE(LxSaveImageFile(Path, QStringLiteral("image/jpeg"), Image.constBits(), Image.bytesPerLine(), 40, 30,
                              Params));

  // Show upright starts on, and its menu item is checked.
  EXPECT_TRUE(Editor->ShowUpright());
  EXPECT_TRUE(Editor->ShowUprightMenuItem->isChecked());
  TLxGraphicsDocument* Doc = Open(Path);
  ASSERT_TRUE(Doc);
  // Turned upright, the 40 × 30 picture is 30 wide, and the size panel says so.
  EXPECT_EQ(Doc->ImageRect().Width(), 30);
  EXPECT_EQ(Editor->WStatusPanel->text(), "30");
  // Turning the picture on open does not mark the document changed.
  EXPECT_TRUE(Doc->FUnchanged);

  // Switched off from the View menu: the raw pixels, and the choice survives the settings.
  Editor->ShowUprightMenuItem->trigger();
  EXPECT_FALSE(Editor->ShowUpright());
  EXPECT_FALSE(Editor->ShowUprightMenuItem->isChecked());
  const QString Again = Dir.filePath(QStringLiteral("side-again.jpg"));
  // A copy is opened so that the checks read a second document, loaded with the setting off.
  ASSERT_TRUE(QFile::copy(Path, Again));
  Doc = Open(Again);
  ASSERT_TRUE(Doc);
  // Without turning, the width stays 40, and the document still records orientation 8.
  EXPECT_EQ(Doc->ImageRect().Width(), 40);
  EXPECT_EQ(Doc->Orientation(), 8);
  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Buffer, false);
    Editor->SaveSettings(Writer);
  }
  // Switched back on before loading, so the false read afterwards comes from the saved data.
  Editor->SetShowUpright(true);
  TLxSDFReader Reader(Buffer.data());
  Editor->LoadSettings(Reader);
  EXPECT_FALSE(Editor->ShowUpright());
  EXPECT_FALSE(Editor->ShowUprightMenuItem->isChecked());
}

// ---- hostile conditions ----

// The exchange reader is asked about every file first, as in the program.
struct TExchangeHandlers
{
  // Installs the exchange handlers for the life of a test. The destructor clears them, so later
  // tests run without them.
  TExchangeHandlers() { LxInstallExchangeFileHandlers(); }
  ~TExchangeHandlers() { LxSetExchangeFileHandlers(nullptr, nullptr); }
};

// An exchange file of Width x Height grey pixels, three planes, as the plug-in writes it.
QString WriteExchangeFile(const QString& Path, int Width, int Height)
{
  // A 4-byte tag and eight 32-bit header values in host byte order, then Width × Height × 3 bytes
  // of value 90. For 4 × 3 that is 36 pixel bytes.
  QByteArray Data("PSPF");
  const int32_t Header[8] = {32, 3, 4, 5, Width, Height, Width * 3, 3};
  Data.append(reinterpret_cast<const char*>(Header), sizeof(Header));
  Data.append(QByteArray(Width * Height * 3, char(90)));
  QFile File(Path);
  EXPECT_TRUE(File.open(QIODevice::WriteOnly));
  File.write(Data);
  return Path;
}

TEST_F(GraphicsEditorTest, AFileThatIsNotThereIsReportedMissingAndNeverCreated)
{
  // With the handlers installed, the exchange reader sees each missing file first, and must not
  // create it either.
  TExchangeHandlers Handlers;
  const QString A = MakeImage("a.png", 8, 8);
  const QString B = MakeImage("b.png", 9, 8);
  const QString Gone = Dir.filePath("gone.png");
  struct TCase
  {
    const char* Route;
    QString Missing;
    std::function<void()> Run;
  };
  // Every route ends in opening a missing file: a recent entry, a file deleted after Open(A)
  // listed the folder, and a demonstration command run with no playback.
  const TCase Cases[] = {
    {"a recent file", Gone,
     [&] {
       // Gone is added to the recent list and its menu entry, taken as the first item, is
       // triggered.
       Editor->AddRecentFile(Gone);
       Editor->RecentFileItems().first()->trigger();
     }},
    {"the next image, removed after the folder was listed", B,
     [&] {
       // B was in the folder list Open(A) built. Removing it now makes the next image missing.
       ASSERT_TRUE(QFile::remove(B));
       Editor->NextImage();
     }},
    {"a demonstration", Gone,
     [&] {
       TLxDemoScriptParams Params;
       Params.Parse(QLatin1Char('"') + Gone + QLatin1Char('"'));
       bool Handled = false;
       Editor->ExecuteDemoCommand(nullptr, QStringLiteral("IMAGEOPEN"), Handled, nullptr, Params);
     }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Route);
    // Each route starts from A open and an empty message list.
    ASSERT_TRUE(Open(A));
    Messages.clear();
    C.Run();
    // Exactly one message naming the file and the cause. The file must not have been created, and
    // A stays shown.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], "The file " + C.Missing + " cannot be opened.\n\nThe file does not exist.");
    EXPECT_FALSE(QFileInfo::exists(C.Missing)) << "the failed open left a file behind";
    ASSERT_TRUE(Editor->Document());
    EXPECT_EQ(Editor->Document()->FFileName, A);
  }
}

TEST_F(GraphicsEditorTest, PluginModeNeverLeavesTheHandedOverImage)
{
  TExchangeHandlers Handlers;
  // The exchange file lies in the temporary folder among other programs' pictures.
  const QString Other = MakeImage("a.png", 8, 8);
  MakeImage("z.png", 8, 8);
  const QString Exchange = WriteExchangeFile(Dir.filePath("PSPF1234.tmp"), 4, 3);
  TLxDocument* Handed = nullptr;
  // Opening an exchange file puts the editor in plugin mode, and its folder list stays empty.
  ASSERT_TRUE(Editor->OpenDocument(Exchange, Handed, true));
  ASSERT_TRUE(Editor->PluginMode());
  EXPECT_TRUE(Editor->FolderFiles().isEmpty());
  Editor->UpdateControls();
  EXPECT_FALSE(Editor->PrevImageButton->isEnabled());
  EXPECT_FALSE(Editor->NextImageButton->isEnabled());

  // Sends the key straight to the view. processEvents then lets the navigation it queued run.
  auto Key = [this](Qt::Key K) {
    QKeyEvent Press(QEvent::KeyPress, K, Qt::NoModifier);
    QCoreApplication::sendEvent(Editor->View(), &Press);
    QCoreApplication::processEvents();  // the navigation runs once the event has left the view
  };
  auto Demo = [this](const char* Command) {
    bool Handled = false;
    // A demonstration command run with no playback and no parameters.
    Editor->ExecuteDemoCommand(nullptr, QString::fromLatin1(Command), Handled, nullptr, TLxDemoScriptParams());
  };
  struct TCase
  {
    const char* Route;
    std::function<void()> Run;
  };
  // In normal mode each route would open another picture. In plugin mode each must leave the
  // handed document the only and current one, with no message.
  const TCase Cases[] = {
    {"PageDown", [&] { Key(Qt::Key_PageDown); }},
    {"PageUp", [&] { Key(Qt::Key_PageUp); }},
    {"Next Image", [&] { Editor->NextImage(); }},
    {"Previous Image", [&] { Editor->PrevImage(); }},
    {"the demonstration command NextImage", [&] { Demo("NEXTIMAGE"); }},
    {"a dropped file", [&] { MainForm->DropFiles({Other}); }},
    {"a recent file", [&] {
       Editor->AddRecentFile(Other);
       Editor->RecentFileItems().first()->trigger();
     }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Route);
    C.Run();
    EXPECT_EQ(Editor->DocumentCount(), 1);
    EXPECT_EQ(Editor->CurrentDocument(), Handed);
    EXPECT_TRUE(Messages.isEmpty());
  }
}

TEST_F(GraphicsEditorTest, SettingsCutAtEveryByteKeepEveryComponentCompletedBeforeTheCut)
{
  const QStringList Recent{"/photos/1.jpg", "/photos/2.jpg", "/photos/3.jpg"};
  // Added last to first. After loading, the list is expected to begin with Recent in its given
  // order.
  for (auto It = Recent.rbegin(); It != Recent.rend(); ++It)
    Editor->AddRecentFile(*It);
  Editor->FFormats->FJpegQuality = 91;
  // Differs from the reset value in the cut loop, so a restored value is visible.
  Editor->SetShowUpright(false);
  Editor->FScanner->FDeviceName = QStringLiteral("test:0");
  // Runs Write on a fresh writer and returns the bytes once that writer has ended.
  auto Written = [](const std::function<void(TLxSDFWriter&)>& Write) {
    QBuffer Buffer;
    Buffer.open(QIODevice::WriteOnly);
    {
      TLxSDFWriter Writer(&Buffer, false);
      Write(Writer);
    }
    return Buffer.data();
  };
  // The document editor's node, the graphics editor's after it, the main window's last.
  const qsizetype EditorEnd = Written([this](TLxSDFWriter& W) { Editor->TLxEditor::SaveSettings(W); }).size();
  const QByteArray Full = Written([this](TLxSDFWriter& W) {
    Editor->SaveSettings(W);
    MainForm->SaveSettings(W);
  });
  // The graphics editor's output on its own, which forms the first two nodes of Full.
  const qsizetype GraphicsEnd =
      Written([this](TLxSDFWriter& W) { Editor->SaveSettings(W); }).size();
  // The three ends must be strictly ordered for the cut thresholds below to mean anything.
  ASSERT_LT(EditorEnd, GraphicsEnd);
  ASSERT_LT(GraphicsEnd, Full.size());

  // Every prefix length is tried, from 0 to the full size inclusive.
  for (qsizetype Cut = 0; Cut <= Full.size(); ++Cut) {
    SCOPED_TRACE("cut at " + std::to_string(Cut));
    // Before each load, other values are put in place: five other recent files, quality 50,
    // upright on, and no scanner. Anything the cut data cannot restore stays like this.
    for (int I = 0; I < 5; ++I)
      Editor->AddRecentFile(QStringLiteral("/before/%1.jpg").arg(I));
    Editor->FFormats->FJpegQuality = 50;
    Editor->SetShowUpright(true);
    Editor->FScanner->FDeviceName.clear();
    TLxSDFReader Reader(Full.left(Cut));
    // One reader feeds both loads in the order they were written: the editor first, then the main
    // form.
    Editor->LoadSettings(Reader);
    MainForm->LoadSettings(Reader);
    // At or past the document editor's node end, the recent list must be back; past the graphics
    // editor's end, quality, upright and scanner as well. Below those ends only the absence of a
    // crash is tested.
    if (Cut >= EditorEnd) {
      EXPECT_EQ(Editor->RecentFiles().mid(0, 3), Recent);
    }
    if (Cut >= GraphicsEnd) {
      EXPECT_EQ(Editor->FFormats->FJpegQuality, 91);
      EXPECT_FALSE(Editor->ShowUpright());
      EXPECT_EQ(Editor->FScanner->FDeviceName, QStringLiteral("test:0"));
    }
  }
}

// A folder of its own file system, small and then possibly read-only, for saves the system
// refuses; only root may mount one.
class TSmallVolume
{
public:
  explicit TSmallVolume(const QString& Path) : FPath(QFile::encodeName(Path))
  {
    QDir().mkpath(Path);
    // Creates the folder, and only when running as root mounts a 64 KB tmpfs on it. Otherwise
    // Mounted() is false and callers skip.
    FMounted = geteuid() == 0 && mount("tmpfs", FPath.constData(), "tmpfs", 0, "size=64k") == 0;
  }
  ~TSmallVolume()
  {
    // MNT_DETACH detaches the mount at once, even while something still uses it.
    if (FMounted)
      umount2(FPath.constData(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  // Remounts the same tmpfs read-only. Returns false if it was never mounted or the remount fails.
  bool MakeReadOnly() { return FMounted && mount("tmpfs", FPath.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0; }

private:
  QByteArray FPath;
  bool FMounted = false;
};

QByteArray ReadAll(const QString& Path)
{
  QFile File(Path);
  // Returns empty on any open failure, so an assertion on non-empty catches a missing file.
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// One-based position of a format in the save dialog's list.
int SaveFilterOf(TLxGraphicsEditor* Editor, int32_t Format)
{
  TLxFileFormatArray List;
  // Looks the format up among the editor's save formats. The result is one-based, for
  // SetFilterIndex, and 0 means the format is not offered.
  Editor->FFormats->GetSaveFormats(List);
  for (size_t I = 0; I < List.size(); ++I)
    if (List[I].Id == Format)
      return static_cast<int>(I) + 1;
  return 0;
}

TEST_F(GraphicsEditorTest, ASaveTheSystemRefusesSaysWhyAndKeepsTheFileThatWasThere)
{
  // Noise does not compress: some 190 KB of PNG, more than the small volume holds.
  QImage Noise(256, 256, QImage::Format_RGB888);
  // A fixed seed feeds a linear congruential sequence whose top byte fills every byte of every
  // row, so each run writes the same noise.
  uint32_t Seed = 12345;
  for (int Y = 0; Y < Noise.height(); ++Y)
    for (int X = 0; X < Noise.bytesPerLine(); ++X)
      Noise.scanLine(Y)[X] = static_cast<uint8_t>((Seed = Seed * 1103515245u + 12345u) >> 24);
  const QString Source = Dir.filePath("noise.png");
  ASSERT_TRUE(Noise.save(Source, "PNG"));

  struct TCondition
  {
    const char* Name;
    int Error;
  };
  struct TRoute
  {
    const char* Name;
    std::function<void()> Run;
  };
  // Every condition is tried through every route: six saves, each on a fresh volume.
  const TCondition Conditions[] = {{"full disk", ENOSPC}, {"read-only file system", EROFS}};
  const TRoute Routes[] = {
    {"Save As", [this] { Editor->SaveAsMenuItem->trigger(); }},
    {"Save", [this] { Editor->SaveMenuItem->trigger(); }},
    {"Yes to the question on closing", [this] {
       bool CanClose = true;
       Editor->CloseQuery(MainForm, CanClose);
       EXPECT_FALSE(CanClose);
     }},
  };
  int Folder = 0;
  for (const TCondition& C : Conditions) {
    for (const TRoute& R : Routes) {
      SCOPED_TRACE(std::string(C.Name) + ", " + R.Name);
      // A new folder number per round keeps each mount point distinct.
      TSmallVolume Volume(Dir.filePath(QStringLiteral("volume%1").arg(++Folder)));
      if (!Volume.Mounted())
        GTEST_SKIP() << "mounting a small file system needs root; a full disk cannot be made otherwise";
      const QString Target = Dir.filePath(QStringLiteral("volume%1/old.png").arg(Folder));
      // The old file is written while the volume is still writable. Its bytes are compared after
      // the failed save.
      const QByteArray Old = ReadAll(MakeImage(QStringLiteral("volume%1/old.png").arg(Folder), 4, 4));
      ASSERT_FALSE(Old.isEmpty());
      if (C.Error == EROFS) {
        ASSERT_TRUE(Volume.MakeReadOnly());
      }

      TLxGraphicsDocument* Doc = Open(Source);
      ASSERT_TRUE(Doc);
      // Marked changed so that Save and the closing question have something to write.
      Doc->FUnchanged = false;
      Editor->UpdateControls();
      QStringList Asked;
      // Overrides the fixture's responder. Boxes whose button bits are MB_OK get IDOK, and any
      // question gets IDYES, so saving is always chosen.
      TLxMessageBoxResponderScope Boxes{[&](const QString& Text, const QString&, unsigned Flags) {
        Asked << Text;
        return (Flags & 0xF) == MB_OK ? IDOK : IDYES;
      }};
      // Every save dialog names old.png on the volume and picks the PNG filter.
      TLxFileDialogResponderScope Dialogs{[&](TLxOpenDialog& Dialog) {
        Dialog.SetFileName(Target);
        Dialog.SetFilterIndex(SaveFilterOf(Editor, LxGraphicsFormatPng));
        return true;
      }};
      R.Run();
      ASSERT_FALSE(Asked.isEmpty()) << "nothing was said";
      // The last message names the target and the system's text for the error.
      EXPECT_EQ(Asked.last(), "The file " + Target + " could not be saved.\n\nThe system reports: " +
                                  QString::fromLocal8Bit(std::strerror(C.Error)));
      // The old bytes are unchanged, and no other file is left in the folder, hidden ones
      // included.
      EXPECT_EQ(ReadAll(Target), Old);
      EXPECT_EQ(QDir(QFileInfo(Target).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.png"});
      // The picture stays open with its changes.
      ASSERT_EQ(Editor->Document(), Doc);
      EXPECT_EQ(Doc->FFileName, Source);
      EXPECT_FALSE(Doc->FUnchanged);
      // Closed without a question so that the next round opens Source afresh.
      Doc->FCloseWithoutPrompt = true;
      Editor->CloseCurrentDocument();
    }
  }
}

TEST_F(GraphicsEditorTest, ANonRootReadOnlyFolderIsReportedToo)
{
  // Root ignores mode 0555, so this case could not fail for root.
  if (geteuid() == 0)
    GTEST_SKIP() << "root writes into a folder of mode 0555; the read-only file system case covers root";
  const QString Source = MakeImage("a.png", 8, 8);
  ASSERT_TRUE(QDir(Dir.path()).mkdir("locked"));
  const QString Target = Dir.filePath("locked/a.png");
  // Mode 0555 removes write permission on the folder.
  ASSERT_EQ(chmod(QFile::encodeName(Dir.filePath("locked")).constData(), 0555), 0);
  ASSERT_TRUE(Open(Source));
  TLxFileDialogResponderScope Dialogs{[&](TLxOpenDialog& Dialog) {
    Dialog.SetFileName(Target);
    Dialog.SetFilterIndex(SaveFilterOf(Editor, LxGraphicsFormatPng));
    return true;
  }};
  Editor->SaveAsMenuItem->trigger();
  // Restored before the assertions, so an early ASSERT cannot leave a folder the temporary
  // directory is unable to remove.
  chmod(QFile::encodeName(Dir.filePath("locked")).constData(), 0755);
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Messages[0], "The file " + Target + " could not be saved.\n\nThe system reports: " +
                             QString::fromLocal8Bit(std::strerror(EACCES)));
}

TEST_F(GraphicsEditorTest, SaveAsAJpegAsksTheQualityWithThePhotosOwnPreselected)
{
  QImage Photo(64, 48, QImage::Format_RGB888);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      Photo.setPixelColor(x, y, QColor(x * 4, y * 5, (x * y) % 256));
  const QString Source = Dir.filePath("photo.jpg");
  // A smooth gradient saved at quality 85.
  ASSERT_TRUE(Photo.save(Source, "JPG", 85));
  TLxGraphicsDocument* Doc = Open(Source);
  ASSERT_TRUE(Doc);
  // Without the lossless JPEG data there is no source quality to reuse.
  if (!Doc->HasLosslessImage())
    GTEST_SKIP() << "no lossless JPEG library: every JPEG save asks";
  // The quality estimated from the file must lie near the 85 it was saved with.
  const int Own = LxJpegSourceQuality(Doc->FLosslessJpeg.get());
  ASSERT_GE(Own, 80);
  ASSERT_LE(Own, 90);

  QList<int> Asked;
  int Answer = 0;  // 0: cancel, else the quality chosen
  // The handler in place before the test, restored at the end.
  const TLxJpegQualityQuestion Previous = LxSetJpegQualityQuestion(nullptr);
  // Static, so that the captureless lambda handed to LxSetJpegQualityQuestion can reach this
  // capturing one.
  static std::function<bool(int&)> Question;
  // Records the preselected quality. Answer 0 cancels; any other value replaces the quality and
  // accepts.
  Question = [&](int& Quality) {
    Asked << Quality;
    if (Answer == 0)
      return false;
    Quality = Answer;
    return true;
  };
  LxSetJpegQualityQuestion([](int& Quality) { return Question(Quality); });
  QString Target;
  TLxFileDialogResponderScope Dialogs{[&](TLxOpenDialog& Dialog) {
    Dialog.SetFileName(Target);
    Dialog.SetFilterIndex(SaveFilterOf(Editor, LxGraphicsFormatJpeg));
    return true;
  }};
  // Reads the quality back by loading the saved file into a fresh document. Returns −1 if the file
  // cannot be loaded.
  auto QualityOf = [](const QString& Path) {
    TLxGraphicsFormats Formats;
    TLxGraphicsDocument Saved;
    int32_t Format = 0;
    return Formats.Load(&Saved, Path, Format) ? LxJpegSourceQuality(Saved.FLosslessJpeg.get()) : -1;
  };

  // Save over its own file reuses the photo's quality without asking.
  EXPECT_TRUE(Doc->Save());
  EXPECT_TRUE(Asked.isEmpty());
  EXPECT_EQ(QualityOf(Source), Own);

  struct TCase
  {
    const char* Name;
    int Answer;
    int Expected;  // -1: nothing written
  };
  const TCase Cases[] = {
    {"kept.jpg", -1, Own},  // -1 here: answer what was preselected
    {"smaller.jpg", 60, 60},
    {"cancelled.jpg", 0, -1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Asked.clear();
    Target = Dir.filePath(QString::fromLatin1(C.Name));
    // An Answer of −1 in the table means accept the preselected quality, Own.
    Answer = C.Answer == -1 ? Own : C.Answer;
    Editor->SaveAsMenuItem->trigger();
    // Every Save As asks exactly once, with the photo's own quality preselected.
    EXPECT_EQ(Asked, QList<int>{Own});
    // A cancelled question writes no file.
    EXPECT_EQ(QFileInfo::exists(Target), C.Expected >= 0);
    if (C.Expected >= 0) {
      EXPECT_EQ(QualityOf(Target), C.Expected);
    }
  }
  EXPECT_TRUE(Messages.isEmpty());
  LxSetJpegQualityQuestion(Previous);
}

// A TIFF of Pages pages, each 2 x 1 red-green-blue pixels, uncompressed.
QByteArray MultiPageTiff(int Pages)
{
  // "II" marks little-endian. The next four bytes give 8, the offset of the first IFD, which
  // starts right after this header.
  QByteArray Data("II*\0", 4);
  auto U16 = [&Data](uint16_t V) { Data.append(reinterpret_cast<const char*>(&V), 2); };
  auto U32 = [&Data](uint32_t V) { Data.append(reinterpret_cast<const char*>(&V), 4); };
  U32(8);
  constexpr int Entries = 10;
  // The 2-byte count, ten 12-byte entries and the 4-byte next offset make 126 bytes. Each page
  // adds 6 bytes of sample sizes and 6 of pixels, 138 bytes in all.
  constexpr uint32_t IfdSize = 2 + Entries * 12 + 4;
  constexpr uint32_t PageSize = IfdSize + 6 + 6;  // the IFD, three sample sizes, the pixels
  for (int P = 0; P < Pages; ++P) {
    // Page P's IFD starts at 8 + 138 × P. Its sample sizes follow the IFD and its pixels follow
    // those: the offsets the entries point to.
    const uint32_t Ifd = 8 + P * PageSize;
    const uint32_t Bits = Ifd + IfdSize, Pixels = Bits + 6;
    U16(Entries);
    auto Entry = [&](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
      U16(Tag);
      U16(Type);
      U32(Count);
      U32(Value);
    };
    Entry(256, 4, 1, 2);        // width
    Entry(257, 4, 1, 1);        // height
    // Three 16-bit values are stored at the offset Bits, rather than inside the entry.
    Entry(258, 3, 3, Bits);     // 8, 8, 8
    Entry(259, 3, 1, 1);        // uncompressed
    Entry(262, 3, 1, 2);        // RGB
    // This entry points at Pixels, and the entry for 279 gives 6 bytes: two pixels of three
    // samples each.
    Entry(273, 4, 1, Pixels);
    Entry(277, 3, 1, 3);
    Entry(278, 4, 1, 1);
    Entry(279, 4, 1, 6);
    Entry(284, 3, 1, 1);        // chunky
    // Links to the next page's IFD, or writes 0 after the last page, which ends the chain.
    U32(P + 1 < Pages ? Ifd + PageSize : 0);
    // Written in the order the offsets expect: the three sizes, then six pixel bytes.
    U16(8), U16(8), U16(8);
    Data.append("\x10\x20\x30\x40\x50\x60", 6);
  }
  return Data;
}

TEST_F(GraphicsEditorTest, SavingOverAFileThatHoldsMoreAsksAndNamesWhatIsLost)
{
  struct TCase
  {
    const char* Name;
    QString Fixture;
    QByteArray Bytes;  // written when there is no fixture
    const char* FileName;
    int32_t Format;
    QStringList Losses;
  };
  // Each file holds something a save drops, and Losses lists the lines the question must name. The
  // three-page TIFF loses 2 further pages.
  const TCase Cases[] = {
    {"16-bit PNG", QStringLiteral(HALVORA_TEST_DATA "/codec_gray16.png"), {}, "deep.png", LxGraphicsFormatPng,
     {"16 bits per sample (the program saves 8)"}},
    {"PNG with transparency", QStringLiteral(HALVORA_TEST_DATA "/codec_alpha.png"), {}, "alpha.png",
     LxGraphicsFormatPng, {"transparency"}},
    {"three-page TIFF", QString(), MultiPageTiff(3), "pages.tif", LxGraphicsFormatTiff, {"further pages (2)"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString Path = Dir.filePath(QString::fromLatin1(C.FileName));
    // Fixtures are copied from the test data; the TIFF is written from its bytes.
    if (!C.Fixture.isEmpty()) {
      ASSERT_TRUE(QFile::copy(C.Fixture, Path));
    } else {
      QFile File(Path);
      ASSERT_TRUE(File.open(QIODevice::WriteOnly));
      File.write(C.Bytes);
    }
    // Recorded so that a refused save can be shown to leave the file untouched.
    const QByteArray Before = ReadAll(Path);
    TLxGraphicsDocument* Doc = Open(Path);
    ASSERT_TRUE(Doc);
    QStringList Asked;
    std::deque<int> Answers;
    // Answers are taken one per box, in order. An empty queue answers IDCANCEL.
    TLxMessageBoxResponderScope Boxes{[&](const QString& Text, const QString&, unsigned) {
      Asked << Text;
      const int Answer = Answers.empty() ? IDCANCEL : Answers.front();
      if (!Answers.empty())
        Answers.pop_front();
      return Answer;
    }};
    // The dialog responder reads Target on every save, so changing it between saves redirects Save
    // As.
    QString Target = Path;
    TLxFileDialogResponderScope Dialogs{[&](TLxOpenDialog& Dialog) {
      Dialog.SetFileName(Target);
      Dialog.SetFilterIndex(SaveFilterOf(Editor, C.Format));
      return true;
    }};
    // The exact question expected, with one bullet line per loss.
    QString Question = "The file " + Path + " already exists. Replacing it loses what this program does not keep:";
    for (const QString& Loss : C.Losses)
      Question += "\n- " + Loss;
    Question += "\n\nDo you want to replace it anyway?";

    // No: nothing is written.
    Answers = {IDNO};
    // Answering No makes SaveDocumentAs return false.
    EXPECT_FALSE(Editor->SaveDocumentAs(Doc));
    EXPECT_EQ(Asked, QStringList{Question});
    EXPECT_EQ(ReadAll(Path), Before);

    // Another existing file is replaced as a whole: the plain question.
    Asked.clear();
    // A fresh plain 2 × 2 PNG under another name. Replacing it loses nothing listed, so only the
    // plain question appears.
    Target = MakeImage(QStringLiteral("other-%1").arg(QString::fromLatin1(C.FileName)), 2, 2);
    Answers = {IDNO};
    EXPECT_FALSE(Editor->SaveDocumentAs(Doc));
    EXPECT_EQ(Asked, QStringList{"The file " + Target + " already exists. Do you want to replace it?"});

    // Yes: written; the file now holds what the document holds, so the next save over it
    // asks only whether to replace it.
    Asked.clear();
    Target = Path;
    Answers = {IDYES};
    EXPECT_TRUE(Editor->SaveDocumentAs(Doc));
    EXPECT_EQ(Asked, QStringList{Question});
    // Answering Yes rewrote the file.
    EXPECT_NE(ReadAll(Path), Before);
    Asked.clear();
    Answers = {IDNO};
    EXPECT_FALSE(Editor->SaveDocumentAs(Doc));
    EXPECT_EQ(Asked, QStringList{"The file " + Path + " already exists. Do you want to replace it?"});
  }
}

uint32_t Crc32(const QByteArray& Bytes)
{
  // Bitwise CRC-32 over every byte: start from all ones, shift right with the reflected
  // polynomial, invert at the end. This is the check value PNG chunks carry.
  uint32_t Crc = 0xFFFFFFFFu;
  for (const char Byte : Bytes) {
    Crc ^= static_cast<uint8_t>(Byte);
    for (int K = 0; K < 8; ++K)
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
  }
  return ~Crc;
}

// A PNG that declares Width x Height pixels and holds one row of them.
QByteArray DeclaredPng(uint32_t Width, uint32_t Height)
{
  // A chunk is the big-endian body length, the 4-byte kind, the body, then a big-endian CRC over
  // kind and body.
  auto Chunk = [](const char* Kind, const QByteArray& Body) {
    QByteArray Out;
    const uint32_t Size = qToBigEndian(uint32_t(Body.size()));
    Out.append(reinterpret_cast<const char*>(&Size), 4);
    const QByteArray Typed = QByteArray(Kind, 4) + Body;
    Out += Typed;
    const uint32_t Crc = qToBigEndian(Crc32(Typed));
    Out.append(reinterpret_cast<const char*>(&Crc), 4);
    return Out;
  };
  // The 13-byte header body: big-endian width and height, then bit depth and colour type. The
  // remaining bytes stay zero.
  QByteArray Header(13, '\0');
  const uint32_t W = qToBigEndian(Width), H = qToBigEndian(Height);
  memcpy(Header.data(), &W, 4);
  memcpy(Header.data() + 4, &H, 4);
  Header[8] = 8;  // bits
  Header[9] = 2;  // RGB
  // A single row of a filter byte and 64 RGB pixels, 193 zero bytes, whatever Width is.
  const QByteArray Row(1 + 3 * 64, '\0');
  const QByteArray Compressed = qCompress(Row).mid(4);  // zlib stream without Qt's length
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", Header) + Chunk("IDAT", Compressed) +
         Chunk("IEND", QByteArray());
}

TEST_F(GraphicsEditorTest, OpenFailuresNameTheirCause)
{
  // The limit is formatted with the locale, as the expected message shows it.
  const QString Limit = QLocale().toString(static_cast<qlonglong>(kLxMaxImagePixels));
  struct TCase
  {
    const char* Name;
    QByteArray Bytes;
    QString Reason;
  };
  // The cases are: zero bytes; plain text; 60000 × 60000 = 3,600,000,000 pixels, beyond a 32-bit
  // signed int; and 268,435,457 × 1, where one dimension alone is enough. Both PNGs must be
  // refused with the pixel limit.
  const TCase Cases[] = {
    {"empty.png", QByteArray(), "The file is empty."},
    {"notes.png", QByteArray("just some words"), "The file is not an image in a format the program reads."},
    {"huge.png", DeclaredPng(60000, 60000),
     "The image is too large: this program opens images of at most " + Limit + " pixels."},
    {"long.png", DeclaredPng((1u << 28) + 1, 1),
     "The image is too large: this program opens images of at most " + Limit + " pixels."},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString Path = Dir.filePath(QString::fromLatin1(C.Name));
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(C.Bytes);
    File.close();
    Messages.clear();
    TLxDocument* Document = nullptr;
    // A failed open returns false and gives exactly one message: the path, a blank line, then the
    // cause.
    EXPECT_FALSE(Editor->OpenDocument(Path, Document, true));
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], "The file " + Path + " cannot be opened.\n\n" + C.Reason);
  }
}

} // namespace

// ---- today's formats through the real dialogs ----

namespace {

// EXIF the samples carry: the camera's make.
TLxPropertyItems MakeItems(const char* Make)
{
  TLxPropertyItem Item;
  Item.Id = 0x010F;
  Item.Type = 2;
  // The value keeps its terminating zero byte, and Count is its length including that zero.
  Item.Value = QByteArray(Make, qsizetype(std::strlen(Make) + 1));
  Item.Count = uint32_t(Item.Value.size());
  return {Item};
}

QString AsciiItem(const TLxPropertyItems& Items, uint32_t Id)
{
  // Returns the first item with the id, read up to its first zero byte, or an empty string if
  // there is none.
  for (const TLxPropertyItem& Item : Items)
    if (Item.Id == Id)
      return QString::fromLatin1(Item.Value.constData());
  return {};
}

}  // namespace

TEST_F(GraphicsEditorTest, TodaysFormatsOpenAndSaveThroughTheDialogs)
{
  // A smooth photo-like picture, so that every lossy format keeps it within a few levels.
  constexpr int W = 64, H = 48;
  // Blue runs 60–123 across x, green 80–174 down y, and red 120–175 along the diagonal. The
  // picture is smooth and no channel passes 255.
  std::vector<uint8_t> Bgr(size_t(W) * H * 3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* P = &Bgr[(size_t(y) * W + x) * 3];
      P[0] = uint8_t(60 + x);
      P[1] = uint8_t(80 + y * 2);
      P[2] = uint8_t(120 + (x + y) / 2);
    }
  const TLxPropertyItems Exif = MakeItems("Halvora Optics");
  // LxAskImageQuality brings up the real options dialog, which the options responder below
  // answers. The previous handler is restored at the end.
  const TLxImageQualityQuestion PreviousQuestion = LxSetImageQualityQuestion(LxAskImageQuality);

  struct TCase
  {
    const char* Name;
    const char* Mime;
    const char* File;
    int32_t Format;
    TLxRawFormat Raw;
    bool Lossless;  // offered
  };
  const TCase Cases[] = {
    {"HEIC", "image/heic", "photo.heic", LxGraphicsFormatHeic, TLxRawFormat::Heif, false},
    {"AVIF", "image/avif", "photo.avif", LxGraphicsFormatAvif, TLxRawFormat::Avif, false},
    {"JPEG XL", "image/jxl", "photo.jxl", LxGraphicsFormatJxl, TLxRawFormat::Jxl, true},
    {"WebP", "image/webp", "photo.webp", LxGraphicsFormatWebp, TLxRawFormat::Webp, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The sample, written by the format's own library.
    TLxEncoderParams Params;
    Params.Properties = &Exif;
    // Quality 90 for the sample, with the camera make as its EXIF.
    Params.Quality = 90;
    QByteArray Sample;
    ASSERT_TRUE(LxEncodeImage(QString::fromLatin1(C.Mime), Bgr.data(), W * 3, W, H, Params, Sample));
    const QString Source = Dir.filePath(QString::fromLatin1(C.File));
    QFile Out(Source);
    ASSERT_TRUE(Out.open(QIODevice::WriteOnly) && Out.write(Sample) == Sample.size());
    Out.close();

    // Opened through the open dialog, whose filters list the format.
    QStringList Filters;
    // Records the open dialog's filter list and picks the sample.
    TLxFileDialogResponderScope OpenDialog{[&](TLxOpenDialog& Dialog) {
      Filters = Dialog.nameFilters();
      Dialog.SetFileName(Source);
      return true;
    }};
    Editor->OpenMenuItem->trigger();
    TLxGraphicsDocument* Doc = Editor->Document();
    ASSERT_TRUE(Doc);
    EXPECT_EQ(Doc->FFileName, Source);
    EXPECT_EQ(Doc->FFormat, C.Format);
    EXPECT_EQ(Doc->ImageRect().Width(), W);
    // The file's extension as a pattern, such as "*.heic", must appear in at least two filters.
    EXPECT_TRUE(Filters.filter(QString::fromLatin1(C.File).section(QLatin1Char('.'), 1).prepend(QStringLiteral("*."))).size() >= 2)
        << Filters.join(QStringLiteral(";;")).toStdString();
    std::unique_ptr<TLxThumbnail> Thumbnail;
    // A 32 × 32 thumbnail must be produced from the sample as well.
    EXPECT_TRUE(Editor->FFormats->GetThumbnail(Source, 32, 32, Thumbnail));

    // Saved through Save As and the format's quality dialog, under a new name.
    const QString Target = Dir.filePath(QStringLiteral("saved-") + QString::fromLatin1(C.File));
    TLxFileDialogResponderScope SaveDialog{[&](TLxOpenDialog& Dialog) {
      Dialog.SetFileName(Target);
      Dialog.SetFilterIndex(SaveFilterOf(Editor, C.Format));
      return true;
    }};
    QString Title;
    bool LosslessShown = false;
    int Preselected = -1;
    // Captures the dialog's title, whether its lossless box is visible, and the preselected
    // quality, then picks 85. Returning 1 accepts the dialog.
    TLxJPEGOptionsResponderScope Quality{[&](TLxJPEGOptionsForm& Form) {
      Title = Form.windowTitle();
      LosslessShown = !Form.LosslessCheckbox->isHidden();
      Preselected = Form.GetQuality();
      Form.SetQuality(85);
      return 1;
    }};
    Editor->SaveAsMenuItem->trigger();
    EXPECT_EQ(Title, QString::fromLatin1(C.Name) + QStringLiteral(" Options"));
    EXPECT_EQ(LosslessShown, C.Lossless);
    // The preselected quality is the format's default.
    EXPECT_EQ(Preselected, LxDefaultFormatQuality(C.Format));
    TLxCodecImage Saved;
    ASSERT_TRUE(Saved.OpenFile(Target));
    EXPECT_EQ(Saved.RawFormat(), C.Raw);
    EXPECT_EQ(Saved.Width(), W);
    // The make survives the re-encode.
    EXPECT_EQ(AsciiItem(Saved.Properties(), 0x010F), QStringLiteral("Halvora Optics"));
    std::vector<uint8_t> Back(Bgr.size());
    ASSERT_TRUE(Saved.Decode(Back.data(), W * 3));
    // The largest per-channel difference after decoding. 20 levels are allowed for lossy coding at
    // 85.
    int Worst = 0;
    for (size_t I = 0; I < Back.size(); ++I)
      Worst = std::max(Worst, std::abs(int(Back[I]) - int(Bgr[I])));
    EXPECT_LE(Worst, 20);
    // Save As under another name keeps the document's format.
    EXPECT_EQ(Doc->FFormat, C.Format);
    // Closed so that the next case starts without it.
    Doc->Close();
  }
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('\n')).toStdString();
  LxSetImageQualityQuestion(PreviousQuestion);
}

TEST_F(GraphicsEditorTest, ACameraRawFileIsNeverWrittenSaveAsProposesJpeg)
{
  TDng Dng;
  // Orientation 1, so no turning changes the picture's size.
  Dng.Orientation = 1;
  const QByteArray Bytes = Dng.Build();
  const QString Source = Dir.filePath(QStringLiteral("shot.dng"));
  QFile Out(Source);
  ASSERT_TRUE(Out.open(QIODevice::WriteOnly) && Out.write(Bytes) == Bytes.size());
  Out.close();
  TLxGraphicsDocument* Doc = Open(Source);
  ASSERT_TRUE(Doc);
  EXPECT_EQ(Doc->FFormat, LxGraphicsFormatRaw);
  TLxFileFormatArray Writable;
  Editor->FFormats->GetSaveFormats(Writable);
  // IndexOfFormat returns a negative value when the format is absent: raw is not among the save
  // formats.
  EXPECT_LT(IndexOfFormat(Writable, LxGraphicsFormatRaw), 0);

  // Saving over its own file is refused and leaves it as it was.
  EXPECT_FALSE(Doc->Save());
  QFile In(Source);
  ASSERT_TRUE(In.open(QIODevice::ReadOnly));
  // The file's bytes are exactly those written before.
  EXPECT_EQ(In.readAll(), Bytes);

  // Save As preselects no filter, so the dialog shows its first: JPEG.
  QString Offered;
  const QString Target = Dir.filePath(QStringLiteral("shot.jpg"));
  TLxFileDialogResponderScope SaveDialog{[&](TLxOpenDialog& Dialog) {
    Offered = Dialog.selectedNameFilter();
    Dialog.SetFileName(Target);
    // Filter indexes are one-based, so 1 is the first filter.
    Dialog.SetFilterIndex(1);
    return true;
  }};
  // Accepts the JPEG options dialog as it is preselected.
  TLxJPEGOptionsResponderScope Quality{[](TLxJPEGOptionsForm&) { return 1; }};
  Editor->SaveAsMenuItem->trigger();
  EXPECT_TRUE(Offered.startsWith(QStringLiteral("JPEG ("))) << Offered.toStdString();
  TLxCodecImage Saved;
  ASSERT_TRUE(Saved.OpenFile(Target));
  EXPECT_EQ(Saved.RawFormat(), TLxRawFormat::Jpeg);
  // The expectation shows the DNG's make carried into the JPEG.
  EXPECT_EQ(AsciiItem(Saved.Properties(), 0x010F), QStringLiteral("Halvora Optics"));
}

TEST_F(GraphicsEditorTest, ASequenceOpensItsFirstImageAndSaysSo)
{
  // Two images in one HEIF file, written by the format's own tool.
  const QString Png = MakeImage(QStringLiteral("frame.png"), 16, 16);
  const QString Heif = Dir.filePath(QStringLiteral("burst.heic"));
  QProcess Encoder;
  // Two copies of frame.png become two images. The test is skipped if the tool is absent, fails,
  // or takes longer than 60 seconds.
  Encoder.start(QStringLiteral("heif-enc"), {QStringLiteral("-o"), Heif, Png, Png});
  if (!Encoder.waitForFinished(60000) || Encoder.exitCode() != 0)
    GTEST_SKIP() << "heif-enc cannot write a sequence here";
  TLxGraphicsDocument* Doc = Open(Heif);
  ASSERT_TRUE(Doc);
  // Both frames are counted, and the note panel mentions 2.
  EXPECT_EQ(Doc->FFrameCount, 2);
  EXPECT_TRUE(Editor->NoteStatusPanel->text().contains(QStringLiteral("2"))) << Editor->NoteStatusPanel->text().toStdString();
  Doc->Close();
  // After the document closes, UpdateControls clears the note.
  Editor->UpdateControls();
  EXPECT_TRUE(Editor->NoteStatusPanel->text().isEmpty());
}
