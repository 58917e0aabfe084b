// JPEG options dialog: the three quality controls follow each other, OK validates and clamps,
// texts come from the localizer.
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "platform/MessageBox.h"
#include "services/LxJPEGOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TShown
{
  QString Text, Caption;
  // Raw flags passed to the message box, compared as a number in OkValidatesAndClamps.
  unsigned Flags;
};

// A fresh form is built for every test. Every message box it raises is recorded in Shown instead
// of shown on screen, and answered with IDOK.
class JPEGOptionsTest : public ::testing::Test
{
protected:
  TLxJPEGOptionsForm Form;
  std::vector<TShown> Shown;
  TLxMessageBoxResponderScope Boxes{[this](const QString& Text, const QString& Caption, unsigned Flags) {
    Shown.push_back({Text, Caption, Flags});
    return IDOK;
  }};
};

} // namespace

TEST_F(JPEGOptionsTest, PresetIndexOfAQuality)
{
  // The pairs mark the band edges: 80–100 give 3 except exactly 100, which gives 4. The remaining
  // bands are 60–79 for 2, 30–59 for 1, and below 30 for 0.
  const std::pair<int, int> Cases[] = {{100, 4}, {99, 3}, {80, 3}, {79, 2}, {60, 2}, {59, 1},
                                       {30, 1}, {29, 0}, {10, 0}, {9, 0}, {0, 0}};
  for (const auto& [Quality, Index] : Cases)
    EXPECT_EQ(TLxJPEGOptionsForm::PresetIndex(Quality), Index) << Quality;
}

TEST_F(JPEGOptionsTest, TypingMovesTheSliderAndSelectsThePreset)
{
  Form.QualityEdit->clear();
  // Typed key by key, so the edit's change handling runs after each character. The final "75"
  // lands in the 60–79 band, which is preset 2.
  QTest::keyClicks(Form.QualityEdit, "75");
  EXPECT_EQ(Form.QualityComboBox->currentIndex(), 2);
  EXPECT_EQ(Form.QualityTrackBar->value(), 75);
  EXPECT_EQ(Form.QualityEdit->text(), "75");

  // A text that is no valid quality moves nothing.
  Form.QualityEdit->setText("abc");
  EXPECT_EQ(Form.QualityTrackBar->value(), 75);
  // 150 is out of range, so the slider keeps 75 just like with non-numeric text.
  Form.QualityEdit->setText("150");
  EXPECT_EQ(Form.QualityTrackBar->value(), 75);
}

TEST_F(JPEGOptionsTest, PresetAndSliderMoveTheOthers)
{
  // Picking preset 3 sets the quality to 80, the lowest value of its band, in both the edit and
  // the slider.
  Form.QualityComboBox->setCurrentIndex(3);
  EXPECT_EQ(Form.QualityEdit->text(), "80");
  EXPECT_EQ(Form.QualityTrackBar->value(), 80);

  Form.QualityTrackBar->setValue(9);
  EXPECT_EQ(Form.QualityEdit->text(), "9");
  EXPECT_EQ(Form.QualityComboBox->currentIndex(), 0);

  Form.SetQuality(80);
  EXPECT_EQ(Form.QualityEdit->text(), "80");
  EXPECT_EQ(Form.QualityComboBox->currentIndex(), 3);
  EXPECT_EQ(Form.GetQuality(), 80);
}

TEST_F(JPEGOptionsTest, OkValidatesAndClamps)
{
  struct TCase
  {
    const char* Text;
    bool Accepted;
    int Quality;
  };
  // Rejected texts are clamped to the nearest bound: over 100 gives 100 and under 0 gives 0. That
  // includes a number too large for an int. Empty or non-numeric text gives 0. Surrounding blanks
  // are trimmed before the check.
  const TCase Cases[] = {
    {"150", false, 100}, {"-5", false, 0},  {"", false, 0},         {"abc", false, 0},
    {"12abc", false, 0}, {"99999999999999", false, 100},            {" 42 ", true, 42},
    {"0", true, 0},      {"100", true, 100},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    Shown.clear();
    // Clears any earlier acceptance so result() reflects only this click.
    Form.setResult(0);
    Form.QualityEdit->setText(QString::fromLatin1(C.Text));
    QTest::mouseClick(Form.OkButton, Qt::LeftButton);
    EXPECT_EQ(Form.result() == QDialog::Accepted, C.Accepted);
    EXPECT_EQ(Form.GetQuality(), C.Quality);
    if (C.Accepted) {
      EXPECT_TRUE(Shown.empty());
    } else {
      ASSERT_EQ(Shown.size(), 1u);
      EXPECT_EQ(Shown[0].Text, "Please enter a whole number from 0 to 100.");
      EXPECT_EQ(Shown[0].Caption, "JPEG Options");
      EXPECT_EQ(Shown[0].Flags, 16u);
      // After a rejection the edit shows the clamped value, ready for the next try.
      EXPECT_EQ(Form.QualityEdit->text(), QString::number(C.Quality));
    }
  }
}

TEST_F(JPEGOptionsTest, AskingGoesThroughTheResponder)
{
  int Quality = 80;
  int Seen = -1;
  {
    // The responder runs in place of the modal dialog on a form already set to the given quality.
    // Returning 1 makes LxAskJPEGQuality return true and copy the form's quality back.
    TLxJPEGOptionsResponderScope Scope([&](TLxJPEGOptionsForm& F) {
      Seen = F.GetQuality();
      F.SetQuality(65);
      return 1;
    });
    EXPECT_TRUE(LxAskJPEGQuality(Quality));
  }
  EXPECT_EQ(Seen, 80);
  EXPECT_EQ(Quality, 65);

  // Returning 2 makes the call return false and leaves the caller's quality untouched, even though
  // the form was set to 5. This scope lasts to the end of the test.
  TLxJPEGOptionsResponderScope Cancel([](TLxJPEGOptionsForm& F) {
    F.SetQuality(5);
    return 2;
  });
  EXPECT_FALSE(LxAskJPEGQuality(Quality));
  EXPECT_EQ(Quality, 65);
}

TEST(JPEGOptionsLocalize, TextsComeFromTheLanguageFile)
{
  QTemporaryDir Languages;
  QFile F(Languages.filePath("Deutsch.ini"));
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  // A minimal language file: the language id matches the one passed to the localizer below, and
  // the numbered strings supply the form's captions.
  F.write(QStringLiteral("[Language]\nLangId=1031\nLanguage=Deutsch\n[Strings]\n1=OK\n2=Abbrechen\n"
                         "205=JPEG-Optionen\n207=Qualität\n208=Niedrig\n209=Mittel\n210=Hoch\n"
                         "211=Sehr hoch\n212=Maximal\n213=Kleinere Datei\n214=Bessere Qualität\n")
              .toUtf8());
  F.close();
  LxSetLocalizer(new TLxLocalizer(Languages.path(), 1031));
  {
    TLxJPEGOptionsForm Form;
    Form.SetQuality(60);
    EXPECT_EQ(Form.windowTitle(), "JPEG-Optionen");
    // The form adds the colon itself; the language file holds the caption without it.
    EXPECT_EQ(Form.QualityLabel->text(), "Qualität:");
    EXPECT_EQ(Form.CancelButton->text(), "Abbrechen");
    EXPECT_EQ(Form.LargeFileLabel->text(), "Bessere Qualität");
    ASSERT_EQ(Form.QualityComboBox->count(), 5);
    EXPECT_EQ(Form.QualityComboBox->itemText(4), "Maximal");
    // Captions replaced in place leave the quality alone.
    Form.Localize();
    // Quality 60 is preset 2. Refilling the preset texts must not reset the selection or the
    // quality.
    EXPECT_EQ(Form.QualityComboBox->currentIndex(), 2);
    EXPECT_EQ(Form.GetQuality(), 60);
    EXPECT_FALSE(Form.DisplayCheckbox->isVisibleTo(&Form));
  }
  // Frees the localizer that was installed above.
  LxFreeLocalizer();
}
