// The program on a real X display: a 3000 x 2000 photograph at 300 dpi printed to a PDF file
// through the print dialog, centred with the real pointer; the PDF's page holds the image at
// 254 x 169.33 mm in the middle of the sheet. Then the about box, the help window and the
// print dialog in English and German, each checked for clipped or empty texts; screenshots are
// kept beside the test binary for people to look at.
#include "ProgramFixture.h"

#include "app/CommonData.h"
#include "app/LxMainForm.h"
#include "app/Model.h"
#include "demo/LxDemonstration.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "platform/HelpViewer.h"
#include "platform/InputSynth.h"
#include "platform/MessageBox.h"
#include "services/LxAbout.h"
#include "services/LxGraphicsPrint.h"
#include "services/LxHelp.h"
#include "services/LxPrinter.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace e2e;

void Screenshot(const QString& Name)
{
  // Unlike e2e::Screenshot, this one does not repaint the main window. It lets the event loop run
  // for 300 ms so the dialog in front finishes painting before the capture.
  Pause(300);
  QProcess Import;
  Import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), ArtifactPath(Name)});
  Import.waitForFinished(20000);
}

QString RunTool(const QString& Program, const QStringList& Arguments)
{
  // Only standard output is returned. If the tool fails to start or times out, the text may be
  // empty, and the callers' regular expressions then fail to match.
  QProcess P;
  P.start(Program, Arguments);
  P.waitForFinished(60000);
  return QString::fromLocal8Bit(P.readAllStandardOutput());
}

// Every visible caption of Window is non-empty and has the room it needs.
void ExpectNothingClipped(QWidget* Window, const QString& Where)
{
  // findChildren returns all descendants, not only direct children.
  for (QWidget* W : Window->findChildren<QWidget*>()) {
    // isVisibleTo counts widgets that show whenever Window shows. Pages of other tabs are
    // therefore left out.
    if (!W->isVisibleTo(Window))
      continue;
    QString Text;
    // Word-wrapped labels are skipped because their size hint does not measure the wrapped text.
    // Widgets that are neither labels nor buttons are skipped too.
    if (auto* L = qobject_cast<QLabel*>(W); L && !L->wordWrap())
      Text = L->text();
    else if (auto* B = qobject_cast<QAbstractButton*>(W))
      Text = B->text();
    else
      continue;
    EXPECT_FALSE(Text.trimmed().isEmpty()) << Where.toStdString() << ": " << W->objectName().toStdString();
    // A width below the size hint means the caption is cut off.
    EXPECT_GE(W->width(), W->sizeHint().width())
        << Where.toStdString() << ": " << W->objectName().toStdString() << " \"" << Text.toStdString() << "\"";
  }
}

// Runs Interaction while the modal dialog that Open shows is up; Open returns when it closed.
template <class TForm>
void WithModal(const std::function<void()>& Open, const std::function<void(TForm*)>& Interaction)
{
  // Open blocks in the dialog's modal event loop, so Interaction has to be scheduled first. The
  // single-shot timer fires inside that loop and waits up to 10 s for a visible modal widget of
  // type TForm.
  bool Ran = false;
  QTimer::singleShot(100, [&] {
    TForm* Form = nullptr;
    RunUntil([&] { return (Form = qobject_cast<TForm*>(QApplication::activeModalWidget())) && Form->isVisible(); }, 10000);
    if (Form) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
      Pause(200);
      Interaction(Form);
    }
    Ran = true;
    // Whatever modal widget is still open gets closed, so Open can return even when Interaction
    // left its dialog up.
    if (QWidget* Still = QApplication::activeModalWidget())
      Still->close();
  });
  Open();
  EXPECT_TRUE(Ran);
}

class PrintHelpAboutE2ETest : public ::testing::Test, protected ProgramFixture
{
protected:
  void SetUp() override
  {
    // During these tests every message box is answered with Yes.
    Answer = IDYES;
    TStart Start;
    Start.NeedsXTest = true;
    // These help settings must be in place before the main window shows: the getting-started page
    // is off and the help files come from the source tree.
    Start.BeforeShow = [] {
      Help->FShowGettingStarted = false;
      Help->FHelpFile = SourceDir + QStringLiteral("/Help");
    };
    if (!StartProgram(Start))
      GTEST_SKIP() << "needs an X display with XTest";
    ASSERT_TRUE(Shown);
  }
  void TearDown() override { StopProgram(); }

  TLxGraphicsDocument* OpenPhotograph()
  {
    // 3000 x 2000 pixels of one dark colour at 300 dpi.
    QImage Image(3000, 2000, QImage::Format_RGB888);
    Image.fill(QColor(40, 80, 120));
    // 11811 dots per metre is 300 dpi, since 11811 × 0.0254 ≈ 300.0.
    Image.setDotsPerMeterX(11811);
    Image.setDotsPerMeterY(11811);
    const QString File = Dir.filePath(QStringLiteral("photo.png"));
    // Returns null if the image cannot be saved or opened.
    if (!Image.save(File))
      return nullptr;
    TLxDocument* Opened = nullptr;
    if (!GraphicsEditor->OpenDocument(File, Opened, false))
      return nullptr;
    auto* Doc = qobject_cast<TLxGraphicsDocument*>(Opened);
    if (Doc)
      Doc->FCloseWithoutPrompt = true;
    return Doc;
  }
};

TEST_F(PrintHelpAboutE2ETest, PrintsToPdfAtTheNaturalSizeCentred)
{
  TLxGraphicsDocument* Doc = OpenPhotograph();
  ASSERT_TRUE(Doc);
  ASSERT_EQ(Doc->FProperties->FXResolution, 300);
  ASSERT_TRUE(RunUntil([] { return GraphicsPrintModule->PrintMenuItem->isEnabled(); }, 5000));

  QPrinter* Printer = LxPrinter()->Printer();
  // The printer writes a PDF file on an A4 sheet across, with 10 mm margins on every side. It is
  // set up before the dialog opens, so the dialog starts from this page.
  Printer->setOutputFormat(QPrinter::PdfFormat);
  const QString Pdf = Dir.filePath(QStringLiteral("photo.pdf"));
  Printer->setOutputFileName(Pdf);
  Printer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                     QPageLayout::Millimeter));

  WithModal<TLxGraphicsPrintForm>([] { GraphicsPrintModule->PrintMenuItem->trigger(); },
                                  [&](TLxGraphicsPrintForm* Form) {
    // 3000 px / 300 dpi = 10 in = 254.00 mm, held as 25400. Likewise 2000 / 300 × 25.4 = 169.33
    // mm, held as 16933.
    EXPECT_EQ(Form->FPrintWidth, 25400);
    EXPECT_EQ(Form->FPrintHeight, 16933);
    EXPECT_TRUE(Form->DestinationLabel->text().contains(QStringLiteral("photo.pdf")));
    Form->LeftEdit->setText(QStringLiteral("0"));  // off centre until Center is ticked
    Click(Form->CenterImageCheckBox, QPoint(8, Form->CenterImageCheckBox->height() / 2));
    EXPECT_TRUE(Form->CenterImageCheckBox->isChecked());
    // With Center ticked, the Left field is disabled.
    EXPECT_FALSE(Form->LeftEdit->isEnabled());
    ExpectNothingClipped(Form, QStringLiteral("print dialog"));
    Screenshot(QStringLiteral("print-dialog-en.png"));
    // Print closes the dialog and writes the PDF, after which WithModal returns.
    Click(Form->PrintButton);
  });
  ASSERT_TRUE(QFileInfo::exists(Pdf));
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();

  // The embedded image: 3000 x 2000 pixels at 300 pixels per inch, i.e. 254 x 169.33 mm.
  const QString List = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), Pdf});
  // Matches the pdfimages -list row for page 1, image 0, 3000 x 2000. The leading \n keeps the
  // header from matching, and the two captures are the x-ppi and y-ppi columns, which come after
  // colour, comp, bpc, enc, interp, object and ID.
  const QRegularExpressionMatch M =
      QRegularExpression(QStringLiteral("\\n\\s*1\\s+0\\s+image\\s+3000\\s+2000\\s+\\S+\\s+\\d+\\s+\\d+\\s+\\S+\\s+\\S+\\s+\\d+\\s+\\d+\\s+(\\d+)\\s+(\\d+)"))
          .match(List);
  ASSERT_TRUE(M.hasMatch()) << List.toStdString();
  EXPECT_EQ(M.captured(1).toInt(), 300);
  EXPECT_EQ(M.captured(2).toInt(), 300);
  // An A4 sheet across: 297 x 210 mm.
  const QRegularExpressionMatch Size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))
                                           .match(RunTool(QStringLiteral("pdfinfo"), {Pdf}));
  ASSERT_TRUE(Size.hasMatch());
  // 297 mm / 25.4 × 72 = 841.89 pt and 210 mm gives 595.28 pt, so the sheet is A4 landscape.
  EXPECT_NEAR(Size.captured(1).toDouble(), 841.89, 0.5);
  EXPECT_NEAR(Size.captured(2).toDouble(), 595.28, 0.5);

  // Rendered at 254 dpi one pixel is 0.1 mm: the dark rectangle is 2540 x 1693 with equal
  // margins on opposite sides of the 2970 x 2100 sheet.
  RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("254"),
                                   QStringLiteral("-singlefile"), Pdf, Dir.filePath(QStringLiteral("page"))});
  // With -singlefile and -gray, pdftoppm writes page.pgm. At 254 dpi, 297 mm becomes 2970 pixels.
  const QImage Page(Dir.filePath(QStringLiteral("page.pgm")));
  ASSERT_FALSE(Page.isNull());
  ASSERT_NEAR(Page.width(), 2970, 1);
  ASSERT_NEAR(Page.height(), 2100, 1);
  QRect Ink;
  // Ink is the bounding box of every pixel darker than 128. The fill colour (40, 80, 120) has a
  // qGray of (40·11 + 80·16 + 120·5) / 32 = 72, while the white sheet is above 128.
  for (int Y = 0; Y < Page.height(); ++Y)
    for (int X = 0; X < Page.width(); ++X)
      if (qGray(Page.pixel(X, Y)) < 128)
        Ink |= QRect(X, Y, 1, 1);
  EXPECT_NEAR(Ink.width(), 2540, 2);
  EXPECT_NEAR(Ink.height(), 1693, 2);
  // When centred, each side margin is (2970 − 2540) / 2 = 215 pixels and each top and bottom
  // margin is about (2100 − 1693) / 2 ≈ 203.
  EXPECT_NEAR(Ink.left(), Page.width() - 1 - Ink.right(), 2);
  EXPECT_NEAR(Ink.top(), Page.height() - 1 - Ink.bottom(), 2);
}

TEST_F(PrintHelpAboutE2ETest, AboutHelpAndPrintInEveryLanguage)
{
  ASSERT_TRUE(OpenPhotograph());
  const struct
  {
    int LangId;
    const char* Suffix;
    const char* HelpFolder;
  } Languages[] = {{1033, "en", "/English/"}, {1031, "de", "/Deutsch/"}, {1049, "ru", "/Russian/"}};
  for (const auto& [LangId, Suffix, HelpFolder] : Languages) {
    SetLanguage(LangId);
    const QString Tag = QString::fromLatin1(Suffix);
    WithModal<TLxAboutForm>([] { About->AboutMenuItem->trigger(); }, [&](TLxAboutForm* Form) {
      for (int Tab = 0; Tab < Form->AboutTabControl->count(); ++Tab) {
        // Each tab is chosen with the real pointer at the centre of its tab rectangle.
        Click(Form->AboutTabControl, Form->AboutTabControl->tabRect(Tab).center());
        EXPECT_EQ(Form->AboutTabControl->currentIndex(), Tab);
        ExpectNothingClipped(Form, QStringLiteral("about ") + Tag);
        for (QLabel* L : Form->FLabels)
          if (L->isVisible()) {
            EXPECT_FALSE(L->text().isEmpty());
            // Inside the picture.
            EXPECT_TRUE(Form->LogoBackground->rect().contains(L->geometry())) << L->text().toStdString();
          }
        Screenshot(QStringLiteral("about-%1-tab%2.png").arg(Tag).arg(Tab));
      }
      // The about box must have exactly three tabs.
      EXPECT_EQ(Form->AboutTabControl->count(), 3);
      Click(Form->OkButton);
    });
    // The help viewer is not modal, so it is driven directly instead of through WithModal. Its
    // source path must lie in the folder of the current language.
    ASSERT_TRUE(Help->ShowHelp(20));
    TLxHelpViewer* Viewer = Help->Viewer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer));
    Viewer->move(80, 40);
    EXPECT_TRUE(Viewer->Source().toLocalFile().contains(QString::fromLatin1(HelpFolder)));
    for (QAction* A : {Viewer->BackAction, Viewer->ForwardAction, Viewer->HomeAction, Viewer->ContentsAction})
      EXPECT_FALSE(A->text().isEmpty());
    Screenshot(QStringLiteral("help-%1.png").arg(Tag));
    // The viewer is closed before the print dialog opens.
    Viewer->close();
    WithModal<TLxGraphicsPrintForm>([] { GraphicsPrintModule->PrintMenuItem->trigger(); }, [&](TLxGraphicsPrintForm* Form) {
      ExpectNothingClipped(Form, QStringLiteral("print ") + Tag);
      Screenshot(QStringLiteral("print-dialog-%1.png").arg(Tag));
      // Cancel closes the dialog without printing.
      Click(Form->CancelButton);
    });
  }
  // Restores English (1033), the language the fixture starts the program in.
  SetLanguage(1033);
}

}  // namespace
