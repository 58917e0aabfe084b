// The print dialog's edits following each other on a described sheet (no printer involved),
// and the PDF file the printer writes following the photograph.
#include "services/LxGraphicsPrintForm.h"

#include "platform/MessageBox.h"
#include "services/LxPrinter.h"

#include "imaging/LxGraphicsDocument.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPrinter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// At 2540 dpi one device pixel is one hundredth of a millimetre, so expectations are exact.
constexpr int Exact = 2540;
// A4 portrait with 5 mm left, 4 mm top, 3 mm right and 6 mm bottom margins.
TLxPrintSheet A4() { return TLxPrintSheet::Make(Exact, 21000, 29700, 500, 400, 300, 600); }

// Each test gets a new form on the fixed A4 sheet with a 3000×2000 pixel image at 300 dpi. The
// form therefore starts at its natural size of 254 mm by 169.33 mm.
class PrintForm : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // German defaults give centimetres and a decimal comma, which the expected texts rely on.
    // TearDown restores the C locale for later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Form = std::make_unique<TLxGraphicsPrintForm>();
    Form->OnGetSheet = [] { return A4(); };
    Form->SetImageSize(3000, 2000, 300, 300);
  }
  void TearDown() override
  {
    Form.reset();
    QLocale::setDefault(QLocale::c());
  }
  // Selecting all first makes the typed text replace the edit's content, and the focus lets the
  // edit's key handling see each character.
  void Type(QLineEdit* Edit, const QString& Text)
  {
    Edit->setFocus();
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
  }
  std::unique_ptr<TLxGraphicsPrintForm> Form;
  QStringList Questions;
  // Questions about the printable area get IDNO unless a test changes Answer.
  int Answer = IDNO;
  TLxMessageBoxResponderScope Answers{[this](const QString& Text, const QString&, unsigned) {
    Questions << Text;
    return Answer;
  }};
};

TEST_F(PrintForm, NaturalSizeInTheMetricLocale)
{
  EXPECT_EQ(Form->WidthUnitsComboBox->currentIndex(), 1);  // centimetres
  // 3000 px / 300 dpi = 10 in = 25400 hundredths of a millimetre, shown as 25,4 cm.
  EXPECT_EQ(Form->WidthEdit->text(), QStringLiteral("25,4"));
  // Height: 2000 × 2540 / 300 = 16933.33 hundredths of a millimetre, shown as 16,933 cm.
  EXPECT_EQ(Form->HeightEdit->text(), QStringLiteral("16,933"));
  EXPECT_EQ(Form->ScaleEdit->text(), QStringLiteral("100%"));
  // Left edge of the image centred on the sheet: (21000 − 25400) / 2 = −2200, shown as −2,2 cm.
  EXPECT_EQ(Form->LeftEdit->text(), QStringLiteral("-2,2"));
  Form->WidthUnitsComboBox->setCurrentIndex(0);
  EXPECT_EQ(Form->WidthEdit->text(), QStringLiteral("254"));
  // Changing the unit only changes the text; the stored width stays in hundredths of a millimetre.
  EXPECT_EQ(Form->FPrintWidth, 25400);
}

TEST_F(PrintForm, ScaleTypedWithAndWithoutPercent)
{
  for (const QString& Typed : {QStringLiteral("50"), QStringLiteral("50%")}) {
    Form->SetImageSize(3000, 2000, 300, 300);
    Type(Form->ScaleEdit, Typed);
    EXPECT_EQ(Form->FPrintWidth, 12700) << Typed.toStdString();
    // Half of 16933.33 is 8466.67; the form stores 8466.
    EXPECT_EQ(Form->FPrintHeight, 8466);
    EXPECT_EQ(Form->WidthEdit->text(), QStringLiteral("12,7"));
  }
  // Leaving the edit rewrites a bare number with its percent sign.
  Form->EditExit(Form->ScaleEdit);
  EXPECT_EQ(Form->ScaleEdit->text(), QStringLiteral("50%"));
}

TEST_F(PrintForm, KeysTheEditsRefuse)
{
  // The scale edit refuses the minus sign, a leading separator in the width, and any characters
  // after the percent sign. The left edit keeps its minus but drops letters.
  Type(Form->ScaleEdit, QStringLiteral("-7"));
  EXPECT_EQ(Form->ScaleEdit->text(), QStringLiteral("7"));
  Type(Form->WidthEdit, QStringLiteral(".5"));
  EXPECT_EQ(Form->WidthEdit->text(), QStringLiteral("5"));
  Type(Form->WidthEdit, QStringLiteral("1.5"));  // "." becomes the locale's separator
  EXPECT_EQ(Form->WidthEdit->text(), QStringLiteral("1,5"));
  // 1,5 cm is 1500 hundredths of a millimetre.
  EXPECT_EQ(Form->FPrintWidth, 1500);
  Type(Form->LeftEdit, QStringLiteral("-1x"));
  EXPECT_EQ(Form->LeftEdit->text(), QStringLiteral("-1"));
  EXPECT_EQ(Form->FPrintLeft, -1000);
  Type(Form->ScaleEdit, QStringLiteral("80%%5"));
  EXPECT_EQ(Form->ScaleEdit->text(), QStringLiteral("80%"));
}

TEST_F(PrintForm, CenterAndScaleToFitOptions)
{
  Form->CenterImageCheckBox->click();
  EXPECT_FALSE(Form->LeftEdit->isEnabled());
  EXPECT_FALSE(Form->TopEdit->isEnabled());
  Type(Form->WidthEdit, QStringLiteral("10"));
  EXPECT_EQ(Form->FPrintWidth, 10000);
  // The height follows the width in the image's 3:2 proportion: 10000 × 2000 / 3000 = 6666.67,
  // stored as 6667.
  EXPECT_EQ(Form->FPrintHeight, 6667);
  // Centring gives left = (21000 − 10000) / 2 = 5500 and top = (29700 − 6667) / 2 = 11516.5,
  // stored as 11516.
  EXPECT_EQ(Form->FPrintLeft, 5500);   // re-centred on the sheet
  EXPECT_EQ(Form->FPrintTop, 11516);

  Form->ScaleToFitMediaCheckBox->click();
  EXPECT_TRUE(Form->CenterImageCheckBox->isChecked());
  EXPECT_FALSE(Form->CenterImageCheckBox->isEnabled());
  for (QWidget* W : {static_cast<QWidget*>(Form->ScaleEdit), static_cast<QWidget*>(Form->WidthEdit),
                     static_cast<QWidget*>(Form->HeightEdit)})
    EXPECT_FALSE(W->isEnabled());
  EXPECT_EQ(Form->FPrintLeft, 500);
  // The image is fitted between equal side margins of 500, the larger of the 5 mm and 3 mm
  // margins: 21000 − 2 × 500 = 20000.
  EXPECT_EQ(Form->FPrintWidth, 20000);
  EXPECT_EQ(21000 - Form->FPrintLeft - Form->FPrintWidth, 500);  // equal margins
}

TEST_F(PrintForm, OutsideThePrintableAreaAnsweredNo)
{
  // Larger than the page: fitted. Overlapping an edge only: moved to the printable corner.
  Form->PrintButtonClick();
  ASSERT_EQ(Questions.size(), 1);
  EXPECT_EQ(Form->FPrintWidth, 20000);
  EXPECT_EQ(Form->result(), 0);  // still open
  Type(Form->WidthEdit, QStringLiteral("5"));
  Type(Form->LeftEdit, QStringLiteral("-1"));
  // A 5 cm image at −1 cm overlaps only the left edge, so it keeps its size and moves to the
  // printable corner at 500, 400.
  Form->PrintButtonClick();
  ASSERT_EQ(Questions.size(), 2);
  EXPECT_EQ(Form->FPrintLeft, 500);
  EXPECT_EQ(Form->FPrintTop, 400);
  EXPECT_EQ(Form->FPrintWidth, 5000);
}

TEST_F(PrintForm, APdfFileThatCannotBeWrittenIsReported)
{
  // The printer object is reached through LxPrinter() and is shared beyond this test. Its format
  // and file name are saved here and put back at the end.
  QPrinter* Printer = LxPrinter()->Printer();
  const QPrinter::OutputFormat Format = Printer->outputFormat();
  const QString File = Printer->outputFileName();
  Printer->setOutputFormat(QPrinter::PdfFormat);
  Printer->setOutputFileName(QStringLiteral("/nonexistent-folder/photo.pdf"));
  Form->OnGetSheet = {};  // the printer's own sheet
  // Fitting keeps the image inside the printable area, so the only message expected is the failure
  // to write.
  Form->ScaleToFitMediaCheckBox->click();
  Form->PrintButtonClick();
  EXPECT_EQ(Questions, QStringList({GetLocalString(TextPrintFailed, QStringLiteral("The image could not be printed."))}));
  EXPECT_EQ(Form->result(), 0);  // still open
  Printer->setOutputFileName(File);
  Printer->setOutputFormat(Format);
}

// The PDF file follows the photograph being printed; only a file the user chose for this very
// photograph stays, and a folder the user chose is kept for the next one.
TEST(PdfNaming, FollowsTheDocument)
{
  // Before is the naming state before Follow. The three strings fill TLxPdfNaming's fields in
  // declaration order.
  struct Case
  {
    const char* Why;
    TLxPdfNaming Before;
    QString DocumentFile, DocumentName;
    QString File;
  };
  // Destination folder used only for a document that has no file yet.
  const QString Home = QStringLiteral("/home/u");
  const Case Cases[] = {
      {"first print", {}, "/photos/a.jpg", "a.jpg", "/photos/a.pdf"},
      {"another photograph after the program's name",
       {"/photos/a.pdf", "/photos/a.pdf", "/photos/a.jpg"}, "/trip/b.tif", "b.tif", "/trip/b.pdf"},
      {"the same photograph again", {"/photos/a.pdf", "/photos/a.pdf", "/photos/a.jpg"}, "/photos/a.jpg",
       "a.jpg", "/photos/a.pdf"},
      {"the user's file for this photograph stays", {"/out/mine.pdf", "/photos/a.pdf", "/photos/a.jpg"},
       "/photos/a.jpg", "a.jpg", "/out/mine.pdf"},
      {"the user's folder for the next photograph", {"/out/mine.pdf", "/photos/a.pdf", "/photos/a.jpg"},
       "/trip/b.jpg", "b.jpg", "/out/b.pdf"},
      {"an unnamed document goes home", {"/photos/a.pdf", "/photos/a.pdf", "/photos/a.jpg"}, "", "Untitled",
       "/home/u/Untitled.pdf"},
      {"a name with dots keeps all but the extension", {}, "/p/x.y.png", "x.y.png", "/p/x.y.pdf"},
  };
  for (const Case& C : Cases) {
    TLxPdfNaming N = C.Before;
    N.Follow(C.DocumentFile, C.DocumentName, Home);
    EXPECT_EQ(N.File.toStdString(), C.File.toStdString()) << C.Why;
    // Whatever was chosen now is the current document's, so a second dialog keeps it.
    TLxPdfNaming Again = N;
    Again.Follow(C.DocumentFile, C.DocumentName, Home);
    EXPECT_EQ(Again.File.toStdString(), C.File.toStdString()) << C.Why;
  }
}

// Each Print command makes a new dialog: the second one must not keep the first photograph's name.
TEST(PdfNaming, ANewDialogForAnotherDocument)
{
  // The shared printer's format and file name are saved and restored, as the test changes them
  // through each form.
  QPrinter* Printer = LxPrinter()->Printer();
  const QPrinter::OutputFormat Format = Printer->outputFormat();
  const QString File = Printer->outputFileName();
  Printer->setOutputFormat(QPrinter::PdfFormat);
  TLxGraphicsDocument First, Second;
  First.FFileName = QStringLiteral("/photos/first.jpg");
  Second.FFileName = QStringLiteral("/trip/second.png");
  // Returning to the first document after the second checks that the name switches back rather
  // than staying with the last one.
  for (TLxGraphicsDocument* Document : {&First, &Second, &First}) {
    TLxGraphicsPrintForm Form;
    Form.OnGetSheet = [] { return A4(); };
    Form.SetDocument(Document);
    const QFileInfo Source(Document->FFileName);
    // The expected file sits beside the photograph under its name minus the last extension, with
    // .pdf appended.
    EXPECT_EQ(Printer->outputFileName().toStdString(),
              Source.dir().filePath(Source.completeBaseName() + QStringLiteral(".pdf")).toStdString());
    EXPECT_TRUE(Form.DestinationLabel->text().endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(Form.DestinationLabel->text().contains(Source.completeBaseName()));
  }
  Printer->setOutputFileName(File);
  Printer->setOutputFormat(Format);
}

}  // namespace
