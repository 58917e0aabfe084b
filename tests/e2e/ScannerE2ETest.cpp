// The program's File > Scanner items on a real X display, driven with the real pointer, with
// SANE reading a private configuration folder: the "test" backend's devices listed and one
// chosen, the scan dialog's choices, a page acquired as a new untitled document, a slow scan cancelled from its progress
// dialog, and no backend at all. Temporary files go to a private folder that must stay empty.
// Screenshots are kept beside the test binary for people to look at. SANE reads its
// configuration folder once per process, so each test needs a process of its own (as CTest
// runs them).
#include "ProgramFixture.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxScanDialog.h"
#include "imaging/LxScanner.h"
#include "platform/InputSynth.h"
#include "platform/Scanner.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

namespace {

using e2e::RunUntil;
using e2e::Screenshot;

void Wait(int Milliseconds)
{
  RunUntil([] { return false; }, Milliseconds);
}

void ClickAt(const QPoint& Global)
{
  LxSetCursorPos(Global);
  Wait(150);
  LxMouseButton(TLxMouseButton::Left, true);
  Wait(50);
  LxMouseButton(TLxMouseButton::Left, false);
  Wait(50);
}

void Click(QWidget* Widget)
{
  ASSERT_TRUE(Widget);
  ASSERT_TRUE(RunUntil([&] { return Widget->isVisible() && Widget->isEnabled(); }, 10000));
  ClickAt(Widget->mapToGlobal(Widget->rect().center()));
}

// File, then Scanner, then Item, as a person would pick them.
void PickScannerItem(QAction* Item)
{
  QMenuBar* Bar = MainForm->Menu;
  ASSERT_TRUE(Bar);
  QMenu* File = nullptr;
  for (QAction* A : Bar->actions())
    if (A->menu() && A->menu()->actions().contains(GraphicsEditor->ImportSubmenu->menuAction()))
      File = A->menu();
  ASSERT_TRUE(File);
  ClickAt(Bar->mapToGlobal(Bar->actionGeometry(File->menuAction()).center()));
  ASSERT_TRUE(RunUntil([&] { return File->isVisible(); }, 5000));
  QMenu* Import = GraphicsEditor->ImportSubmenu;
  ClickAt(File->mapToGlobal(File->actionGeometry(Import->menuAction()).center()));
  ASSERT_TRUE(RunUntil([&] { return Import->isVisible(); }, 5000));
  ClickAt(Import->mapToGlobal(Import->actionGeometry(Item).center()));
  ASSERT_TRUE(RunUntil([&] { return !File->isVisible(); }, 5000));
}

// Blue-green-red rows of a document's image.
QByteArray RowsOf(const TLxPixels& Pixels)
{
  QByteArray Rows;
  for (int Y = 0; Y < Pixels.FHeight; ++Y)
    Rows.append(reinterpret_cast<const char*>(Pixels.PixelPtr(0, Y)), qsizetype(Pixels.FWidth) * 3);
  return Rows;
}

class ScannerE2ETest : public ::testing::Test, protected e2e::ProgramFixture
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(SaneDir.isValid() && TempDir.isValid());
    // SANE and the temporary files look here from the start.
    PreviousSane = qgetenv("SANE_CONFIG_DIR");
    PreviousTemp = qgetenv("TMPDIR");
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(SaneDir.path()));
    qputenv("TMPDIR", QFile::encodeName(TempDir.path()));
    if (!LxInputSynthIsNative() || !StartProgram())
      GTEST_SKIP() << "needs an X display with XTest";
  }
  void TearDown() override
  {
    StopProgram();
    qputenv("SANE_CONFIG_DIR", PreviousSane);
    qputenv("TMPDIR", PreviousTemp);
  }

  void Configure(const QByteArray& Backends, const QByteArray& TestLines)
  {
    for (const auto& [Name, Bytes] : {std::pair{QStringLiteral("dll.conf"), Backends},
                                      std::pair{QStringLiteral("test.conf"), TestLines}}) {
      QFile F(SaneDir.filePath(Name));
      ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
      F.write(Bytes);
    }
  }
  QStringList TemporaryFiles() const
  {
    return QDir(TempDir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  // Acquire, then Scan in the scan dialog with what it offers.
  void AcquireWithTheDialog(const QString& Screenshot = {})
  {
    TLxScanner* Scanner = GraphicsEditor->FScanner;
    PickScannerItem(GraphicsEditor->AcquireMenuItem);
    ASSERT_TRUE(RunUntil([&] { return Scanner->ScanDialog() && Scanner->ScanDialog()->isVisible(); }, 10000));
    if (!Screenshot.isEmpty()) {
      // A preview first, as a person would look at the page before scanning a part of it.
      TLxScanDialog* Dialog = Scanner->ScanDialog();
      Click(Dialog->PreviewButton);
      ASSERT_TRUE(RunUntil([&] { return !Dialog->AreaView->Preview().isNull() && !Dialog->PreviewRunning(); }, 30000));
      e2e::Screenshot(Screenshot);
    }
    Click(Scanner->ScanDialog()->ScanButton);
  }
  bool ItemsEnabled() const
  {
    return GraphicsEditor->SelectTwainSourceMenuItem->isEnabled() && GraphicsEditor->AcquireMenuItem->isEnabled();
  }

  QTemporaryDir SaneDir;
  QTemporaryDir TempDir;
  QByteArray PreviousSane, PreviousTemp;
};

// Two devices; 20 x 10 mm, so 236 x 118 pixels at 300 dpi, in the backend's colour pattern.
const QByteArray PatternConf = "number_of_devices 2\n"
                               "test-picture \"Color pattern\"\n"
                               "br_x 20.0\n"
                               "br_y 10.0\n";

TEST_F(ScannerE2ETest, SelectSourceThenAcquireOpensAnUntitledDocument)
{
  Configure("test\n", PatternConf);
  TLxScanner* Scanner = GraphicsEditor->FScanner;
  ASSERT_TRUE(Scanner);
  EXPECT_EQ(GraphicsEditor->ImportSubmenu->title(), QStringLiteral("Scanner"));
  EXPECT_EQ(GraphicsEditor->AcquireMenuItem->text(), QStringLiteral("Acquire Image"));

  PickScannerItem(GraphicsEditor->SelectTwainSourceMenuItem);
  ASSERT_TRUE(RunUntil([&] { return Scanner->SourceDialog() && Scanner->SourceDialog()->isVisible(); }, 10000));
  TLxSelectSourceDialog* Dialog = Scanner->SourceDialog();
  QTreeWidget* List = Dialog->DeviceList;
  ASSERT_EQ(List->topLevelItemCount(), 2);
  for (int I = 0; I < 2; ++I) {
    EXPECT_EQ(List->topLevelItem(I)->text(0), QStringLiteral("test:%1").arg(I));
    EXPECT_EQ(List->topLevelItem(I)->text(1), QStringLiteral("Noname"));
    EXPECT_EQ(List->topLevelItem(I)->text(2), QStringLiteral("frontend-tester"));
  }
  EXPECT_EQ(List->headerItem()->text(1), QStringLiteral("Vendor"));
  ClickAt(List->viewport()->mapToGlobal(List->visualItemRect(List->topLevelItem(1)).center()));
  Screenshot(QStringLiteral("scanner-select-source.png"));
  Click(Dialog->OkButton);
  ASSERT_TRUE(RunUntil([&] { return !Scanner->SourceDialog(); }, 5000));
  EXPECT_EQ(Scanner->FDeviceName, QStringLiteral("test:1"));

  AcquireWithTheDialog(QStringLiteral("scanner-settings.png"));
  ASSERT_TRUE(RunUntil([&] { return GraphicsEditor->Document() && !Scanner->Busy(); }, 30000));
  TLxGraphicsDocument* Doc = GraphicsEditor->Document();
  Doc->FCloseWithoutPrompt = true;
  const TLxPixels& Pixels = *Doc->ImagePixels();
  EXPECT_EQ(Pixels.FWidth, 236);
  EXPECT_EQ(Pixels.FHeight, 118);
  // The same page as SANE gives it to us directly: the pattern came through unchanged.
  TLxScanSession Direct;
  TLxScanImage Expected;
  ASSERT_EQ(Direct.Scan(QStringLiteral("test:1"), Expected), TLxScanResult::Ok);
  EXPECT_TRUE(RowsOf(Pixels) == Expected.Rows);
  EXPECT_TRUE(Doc->FFileName.isEmpty());
  EXPECT_EQ(MainForm->windowTitle(), QStringLiteral("Untitled* - Halvora"));
  EXPECT_TRUE(GraphicsEditor->RecentFiles().isEmpty());
  EXPECT_TRUE(GraphicsEditor->FolderFiles().isEmpty());
  EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(ItemsEnabled());
  Screenshot(QStringLiteral("scanner-acquired.png"));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(ScannerE2ETest, CancelDuringTheScanLeavesNothing)
{
  // Tens of seconds of delayed reads unless the scan is cancelled.
  Configure("test\n", "number_of_devices 1\nbr_x 20.0\nbr_y 200.0\n"
                      "read-delay true\nread-delay-duration 200000\n");
  TLxScanner* Scanner = GraphicsEditor->FScanner;
  AcquireWithTheDialog();
  ASSERT_TRUE(RunUntil([&] { return Scanner->ProgressDialog() && Scanner->ProgressDialog()->isVisible(); }, 10000));
  TLxScanProgressDialog* Progress = Scanner->ProgressDialog();
  ASSERT_TRUE(RunUntil([&] { return Progress->Bar->value() > 0; }, 20000));
  EXPECT_TRUE(Scanner->Busy());
  EXPECT_FALSE(GraphicsEditor->SelectTwainSourceMenuItem->isEnabled());
  EXPECT_FALSE(GraphicsEditor->AcquireMenuItem->isEnabled());
  Screenshot(QStringLiteral("scanner-progress.png"));
  Click(Progress->CancelButton);
  ASSERT_TRUE(RunUntil([&] { return !Scanner->Busy(); }, 10000));
  EXPECT_FALSE(Scanner->ProgressDialog());
  EXPECT_EQ(GraphicsEditor->DocumentCount(), 0);
  EXPECT_EQ(Messages, QStringList{QStringLiteral("The scan was cancelled.")});
  EXPECT_TRUE(TemporaryFiles().isEmpty()) << TemporaryFiles().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(ItemsEnabled());
}

TEST_F(ScannerE2ETest, WithoutABackendBothItemsSayNoScanner)
{
  Configure("", "");
  TLxScanner* Scanner = GraphicsEditor->FScanner;
  PickScannerItem(GraphicsEditor->SelectTwainSourceMenuItem);
  ASSERT_TRUE(RunUntil([&] { return Messages.size() == 1; }, 10000));
  EXPECT_FALSE(Scanner->SourceDialog());
  PickScannerItem(GraphicsEditor->AcquireMenuItem);
  ASSERT_TRUE(RunUntil([&] { return Messages.size() == 2 && !Scanner->Busy(); }, 10000));
  EXPECT_EQ(Messages, QStringList(2, QStringLiteral("No scanner was found.")));
  EXPECT_EQ(GraphicsEditor->DocumentCount(), 0);
  EXPECT_TRUE(TemporaryFiles().isEmpty());
  EXPECT_TRUE(ItemsEnabled());
}

}  // namespace
