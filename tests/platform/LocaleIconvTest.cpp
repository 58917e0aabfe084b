#include "platform/Iconv.h"

#include <gtest/gtest.h>

namespace {

// Hand-checked byte forms from the code pages' published tables.
struct TCodePageCase
{
  unsigned CodePage;
  QByteArray Bytes;
  QString Text;
};

const TCodePageCase RoundTrips[] = {
  {1251, "\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xB8 \xB9", QStringLiteral("Привет, Ёё №")},
  {1252, "\x80 \xC4\xD6\xDC\xDF \x85", QStringLiteral("€ ÄÖÜß …")},
  {1250, "\x8A\x9A \xA3\xB3 \xC8\xE8", QStringLiteral("Šš Łł Čč")},
  {1253, "\xC1\xE8\xDE\xED\xE1", QStringLiteral("Αθήνα")},
  {932, "\x93\xFA\x96\x7B\x8C\xEA \x82\xA0", QStringLiteral("日本語 あ")},
  {936, "\xD6\xD0\xCE\xC4", QStringLiteral("中文")},
  {949, "\xC7\xD1\xB1\xB9", QStringLiteral("한국")},
  {950, "\xA4\xA4\xA4\xE5", QStringLiteral("中文")},
  {866, "\x8F\xE0\xA8\xA2\xA5\xE2", QStringLiteral("Привет")},
  {20866, "\xF0\xD2\xC9\xD7\xC5\xD4", QStringLiteral("Привет")},
  {28591, "caf\xE9", QStringLiteral("café")},
  {65001, "\xE2\x82\xAC\xF0\x9F\x98\x80", QStringLiteral("€😀")},
  {1252, "", QString()},
};

} // namespace

TEST(Iconv, RoundTripThroughCodePages)
{
  for (const TCodePageCase& Case : RoundTrips) {
    SCOPED_TRACE(Case.CodePage);
    ASSERT_TRUE(LxIsCodePageSupported(Case.CodePage));
    QString Text = QStringLiteral("stale");
    ASSERT_TRUE(LxCodePageToUnicode(Case.CodePage, Case.Bytes, Text));
    EXPECT_EQ(Text, Case.Text);
    QByteArray Bytes = "stale";
    bool Replaced = true;
    ASSERT_TRUE(LxUnicodeToCodePage(Case.CodePage, Case.Text, Bytes, &Replaced));
    EXPECT_EQ(Bytes, Case.Bytes);
    EXPECT_FALSE(Replaced);
  }
}

TEST(Iconv, UnknownCodePageFailsAndLeavesOutputAlone)
{
  for (unsigned CodePage : {0u, 1u, 42u, 99999u, 1259u}) {
    SCOPED_TRACE(CodePage);
    EXPECT_EQ(LxCodePageIconvName(CodePage), nullptr);
    EXPECT_FALSE(LxIsCodePageSupported(CodePage));
    QString Text = QStringLiteral("kept");
    EXPECT_FALSE(LxCodePageToUnicode(CodePage, "abc", Text));
    EXPECT_EQ(Text, QStringLiteral("kept"));
    QByteArray Bytes = "kept";
    EXPECT_FALSE(LxUnicodeToCodePage(CodePage, QStringLiteral("abc"), Bytes));
    EXPECT_EQ(Bytes, "kept");
  }
}

TEST(Iconv, BadBytesBecomeReplacementCharacters)
{
  const TCodePageCase Cases[] = {
    // 0x98 is unassigned in 1251.
    {1251, "a\x98" "b", QStringLiteral("a\uFFFDb")},
    // Lone lead byte at the end; lead byte followed by an invalid trail.
    {932, "\x82\xA0\x82", QStringLiteral("あ\uFFFD")},
    {932, "\x82\x20x", QStringLiteral("\uFFFD x")},
    // Broken UTF-8: lone continuation byte, then a valid character.
    {65001, "\x80\xC3\xA9", QStringLiteral("\uFFFDé")},
    // NUL bytes pass through as characters.
    {1252, QByteArray("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
  };
  for (const TCodePageCase& Case : Cases) {
    SCOPED_TRACE(Case.CodePage);
    QString Text;
    ASSERT_TRUE(LxCodePageToUnicode(Case.CodePage, Case.Bytes, Text));
    EXPECT_EQ(Text, Case.Text);
  }
}

TEST(Iconv, UnmappableCharactersBecomeQuestionMarks)
{
  struct TCase
  {
    unsigned CodePage;
    QString Text;
    QByteArray Expected;
  };
  const TCase Cases[] = {
    {1252, QStringLiteral("x日本y"), "x??y"},
    // A character outside the basic plane is one character, replaced once.
    {1251, QStringLiteral("Я😀Я"), "\xDF?\xDF"},
    // A lone surrogate is not a character of any code page.
    {1252, QString(QChar(0xD800)) + u'a', "?a"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.CodePage);
    QByteArray Bytes;
    bool Replaced = false;
    ASSERT_TRUE(LxUnicodeToCodePage(Case.CodePage, Case.Text, Bytes, &Replaced));
    EXPECT_EQ(Bytes, Case.Expected);
    EXPECT_TRUE(Replaced);
  }
}

TEST(Iconv, LongInputCrossesTheConversionBuffer)
{
  // Far more than one internal buffer, with a bad byte in the middle of it.
  QByteArray Bytes(20000, '\xE0'); // 'а' in 1251
  Bytes[10001] = '\x98';
  QString Text;
  ASSERT_TRUE(LxCodePageToUnicode(1251, Bytes, Text));
  ASSERT_EQ(Text.size(), 20000);
  EXPECT_EQ(Text[0], QChar(0x0430));
  EXPECT_EQ(Text[10001], QChar(0xFFFD));
  EXPECT_EQ(Text[19999], QChar(0x0430));
  QByteArray Back;
  ASSERT_TRUE(LxUnicodeToCodePage(1251, Text, Back));
  Bytes[10001] = '?';
  EXPECT_EQ(Back, Bytes);
}
