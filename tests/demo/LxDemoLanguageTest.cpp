// Script files, line and parameter syntax, and directive expansion.
#include "demo/LxDemoLanguage.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/LxLocalizer.h"

namespace {

// A parameter as the test expects it: 'i' integer, 'd' double, 's' string.
struct TExpected
{
  char Kind;
  QVariant Value;
};

// Classifies each parsed value as 'i', 'd' or 's' and joins them, e.g. "10, 2.5, Name" gives
// "i:10|d:2.5|s:Name". IsInteger is asked first, so a value it accepts is written 'i' whatever
// IsNumber says.
QString Describe(const TLxDemoScriptParams& p)
{
  QStringList parts;
  for (int i = 0; i < p.Count(); ++i) {
    const char kind = p.IsInteger(i) ? 'i' : p.IsNumber(i) ? 'd' : 's';
    parts << QString(QChar::fromLatin1(kind)) + u':' + p.AsString(i);
  }
  return parts.join(u'|');
}

QString Describe(const std::vector<TExpected>& expected)
{
  QStringList parts;
  for (const TExpected& e : expected) {
    // Doubles are printed with the C locale and 17 significant digits, so the cases pass only if
    // AsString prints the same text, e.g. "1500" for 1.5E3 and "2.5" under a decimal-comma locale.
    QString value = e.Kind == 'd' ? QLocale::c().toString(e.Value.toDouble(), 'g', 17)
                                  : e.Value.toString();
    parts << QString(QChar::fromLatin1(e.Kind)) + u':' + value;
  }
  return parts.join(u'|');
}

// Pops lines until the queue is empty, so a shared language object carries nothing over into the
// next case.
QStringList Queue(TLxDemoLanguage& language)
{
  QStringList lines;
  while (!language.IsEmpty())
    lines << language.PopLine();
  return lines;
}

} // namespace

TEST(DemoScriptParams, ParsesValuesByTheirFirstCharacter)
{
  // A locale with a decimal comma must not change how scripts read.
  const QLocale saved;
  // The default locale is set to one with a decimal comma; "2.5" must still read as a double.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The cases show the rules: quotes take the text up to the closing quote or the end, with \n
  // unescaped; a capital E exponent is part of a number; only lower-case true and false become -1
  // and 0; an integer too large for int becomes a double; "1.2.3" is a string; blanks, tabs and
  // line breaks around values are skipped; a gap without a comma ends the list; empty text gives
  // no values.
  const struct
  {
    const char* Text;
    std::vector<TExpected> Expected;
  } cases[] = {
      {"Image, 10, 20", {{'s', "Image"}, {'i', 10}, {'i', 20}}},
      {"\"Hello, world\", 2.5", {{'s', "Hello, world"}, {'d', 2.5}}},
      {"'one\\ntwo'", {{'s', "one\ntwo"}}},
      {"\"a\\nb\", 'c'", {{'s', "a\nb"}, {'s', "c"}}},
      {"1.5E3", {{'d', 1500.0}}},
      {"15E-1, 7", {{'d', 1.5}, {'i', 7}}},
      // A lower-case "e" ends the number, and then the list.
      {"1.5e3, 7", {{'d', 1.5}}},
      {"true, false", {{'i', -1}, {'i', 0}}},
      {"True", {{'s', "True"}}},
      {"-7 ,\t+3", {{'i', -7}, {'i', 3}}},
      {"  12  ", {{'i', 12}}},
      {"10 20", {{'i', 10}}},
      {"\"unclosed, 5", {{'s', "unclosed, 5"}}},
      {"1.2.3, 4", {{'s', "1.2.3"}, {'i', 4}}},
      {"99999999999", {{'d', 99999999999.0}}},
      {"a,,b", {{'s', "a"}, {'s', ""}, {'s', "b"}}},
      {"\r\n 3 \r\n, 4", {{'i', 3}, {'i', 4}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    TLxDemoScriptParams params;
    params.Parse(QString::fromUtf8(c.Text));
    EXPECT_EQ(Describe(params), Describe(c.Expected)) << c.Text;
  }
  // Restores the default locale so later tests parse with the one they started with.
  QLocale::setDefault(saved);
}

TEST(DemoScriptParams, NumbersConvertSafely)
{
  TLxDemoScriptParams params;
  params.Parse(QStringLiteral("2.5, 3.5, 1E300, Name"));
  // AsInteger rounds halves to even, 2.5 to 2 and 3.5 to 4, and clamps 1E300 to the largest int.
  EXPECT_EQ(params.AsInteger(0), 2);  // halves to even
  EXPECT_EQ(params.AsInteger(1), 4);
  EXPECT_EQ(params.AsInteger(2), std::numeric_limits<int>::max());
  EXPECT_FALSE(params.IsNumber(3));
  // A non-numeric value reads as 0.0, and an index past Count gives an empty string.
  EXPECT_EQ(params.AsDouble(3), 0.0);
  EXPECT_EQ(params.AsString(9), QString());
}

// The command is the first word, upper-cased after leading blanks and tabs, and ends at blank, tab
// or '('; the rest is parsed as parameters, so "Message(\"x\")" passes "(\"x\")" as one string.
// Lines starting with '#', '*', "//" or ';', and blank ones, return false with an empty command.
TEST(DemoScriptLine, SplitsCommandWordAndParameters)
{
  const struct
  {
    const char* Line;
    bool Executes;
    const char* Command;
    const char* Params;
  } cases[] = {
      {"mouseto 100, 200", true, "MOUSETO", "i:100|i:200"},
      {" \tPause\t0.5", true, "PAUSE", "d:0.5"},
      {"MouseCurvedMove Image, 3, 4", true, "MOUSECURVEDMOVE", "s:Image|i:3|i:4"},
      {"Message(\"x\")", true, "MESSAGE", "s:(\"x\")"},
      {"MouseDown", true, "MOUSEDOWN", ""},
      {"#TO Button", false, "", ""},
      {"*note", false, "", ""},
      {"// note", false, "", ""},
      {";note", false, "", ""},
      {"   ", false, "", ""},
  };
  for (const auto& c : cases) {
    QString command;
    TLxDemoScriptParams params;
    EXPECT_EQ(LxParseScriptLine(QString::fromUtf8(c.Line), command, params), c.Executes) << c.Line;
    EXPECT_EQ(command, QString::fromUtf8(c.Command)) << c.Line;
    EXPECT_EQ(Describe(params), QString::fromUtf8(c.Params)) << c.Line;
  }
}

// #FOR takes a pause, a name, two bounds and an optional step: counting runs from the first bound
// towards the second, whatever the step's sign, stopping before it passes (1 to 4 by 2 gives 1,
// 3). The other directives use a pause of 0.5. #USE, #SET and #TO move to a name, show messages
// and differ in whether they also give the bare name line or the name with a value.
TEST(DemoLanguage, ExpandsDirectives)
{
  const QString p = QStringLiteral("Pause 0.5");
  const struct
  {
    const char* Line;
    QStringList Expected;
  } cases[] = {
      {"#FOR 0.5 B3Amount 10 50 20",
       {p, "B3Amount 10", p, "B3Amount 30", p, "B3Amount 50"}},
      {"#FOR 0.5 X 5 1 2", {p, "X 5", p, "X 3", p, "X 1"}},
      {"#for 0.2 X 1 5 -2", {"Pause 0.2", "X 1", "Pause 0.2", "X 3", "Pause 0.2", "X 5"}},
      {"#FOR 1 X 4 4", {"Pause 1", "X 4"}},
      {"#FOR 1 X 1 4 2", {"Pause 1", "X 1", "Pause 1", "X 3"}},
      {"#EACH 0.5 MouseMove 10,10 20,20",
       {p, "MouseMove Image, 10,10", p, "MouseMove Image, 20,20"}},
      {"#EACH 0.1 Gamma 1 2", {"Pause 0.1", "Gamma 1", "Pause 0.1", "Gamma 2"}},
      {"#USE B3LightenButton %Lighten",
       {p, "MouseCurvedMove B3LightenButton", p, "Message %Lighten", p, "B3LightenButton", p}},
      {"#USE Undo", {p, "MouseCurvedMove Undo", p, "Undo", p}},
      {"#SET B3Amount 40 %Amount %More",
       {p, "MouseCurvedMove B3Amount", p, "Message %Amount", p, "B3Amount 40", p,
        "Message %More", p}},
      {"#TO Crop %A %B", {p, "MouseCurvedMove Crop", p, "Message %A", p, "Message %B", p}},
      {"#TOIMAGE 120,80", {p, "MouseCurvedMove Image, 120,80", p}},
      {"#START 10,20 %Hi",
       {"MouseSpeed 5", "MouseTo Image, 0, 0", p, "MouseCurvedMove Image, 10,20", p,
        "Message %Hi", p}},
      {"#FINISH",
       {"MouseSpeed 5", "MouseCurvedMove OriginalImageButton", "MouseDown", "Message &392",
        "MouseUp", "Message &393", "MouseDown", p, "MouseUp", p, "MouseDown", p, "MouseUp", p,
        "MouseDown", p, "MouseUp", p}},
  };
  // One language object serves every case; Queue empties it each time, and ResumeLine 1 is the
  // directive's own index because these directives use one line.
  TLxDemoLanguage language;
  for (const auto& c : cases) {
    const QStringList lines = {QStringLiteral("Before"), QString::fromUtf8(c.Line)};
    EXPECT_TRUE(language.Expand(lines, 1)) << c.Line;
    EXPECT_TRUE(language.Error().isEmpty()) << c.Line;
    EXPECT_EQ(language.ResumeLine(), 1) << c.Line;
    EXPECT_EQ(Queue(language), c.Expected) << c.Line;
  }
}

// Plain commands, unknown '#' words, a stray "#OD", an empty line and a bare Pause are not
// expanded: Expand returns false and queues nothing, as it does for an index past the end.
TEST(DemoLanguage, LeavesOtherLinesToPlayback)
{
  TLxDemoLanguage language;
  for (const char* line : {"MouseTo 1, 2", "#comment", "#OD", "", "Pause"}) {
    EXPECT_FALSE(language.Expand({QString::fromUtf8(line)}, 0)) << line;
    EXPECT_TRUE(language.IsEmpty());
  }
  EXPECT_FALSE(language.Expand({QStringLiteral("#TO X")}, 1));  // out of range
}

// Each malformed line is still consumed, so Expand returns true, but it sets an error and queues
// no lines. The cases cover a zero step, fractional or non-numeric bounds, a missing bound, counts
// far too large or outside int, the block forms with the same faults, and #EACH without values.
TEST(DemoLanguage, MalformedLoopsAreScriptErrorsNotEndlessLoops)
{
  const char* cases[] = {
      "#FOR 0.5 X 1 10 0",        // step 0
      "#FOR 0.5 X 1.5 3",         // not whole numbers
      "#FOR 0.5 X a 3",
      "#FOR 0.5 X 1 3 s",
      "#FOR 0.5 X 1",             // bound missing
      "#FOR 0.5 X 1 2000000000",  // far too many lines
      "#FOR 0.5 X -2147483648 2147483647",
      "#FOR 0.5 X 1 99999999999",
      "#DOFOR 1 3 0",
      "#DOFOR 1",
      "#DOFOR 1 200000",
      "#EACH 0.5",
  };
  TLxDemoLanguage language;
  for (const char* c : cases) {
    // The body and "#OD" lines give the block forms something to repeat; the single-line
    // directives ignore them.
    EXPECT_TRUE(language.Expand({QString::fromUtf8(c), QStringLiteral("X #FOR"),
                                 QStringLiteral("#OD")}, 0)) << c;
    EXPECT_FALSE(language.Error().isEmpty()) << c;
    EXPECT_TRUE(language.IsEmpty()) << c;
  }
  // A good line clears the error.
  EXPECT_TRUE(language.Expand({QStringLiteral("#FOR 1 X 1 1")}, 0));
  EXPECT_TRUE(language.Error().isEmpty());
}

// Two 100000-character values, each put into a body line holding 200 "#EACH" markers, would make 2
// × 200 × 100000 = 40 million characters; the limit rejects this with an error naming characters
// and an empty queue.
TEST(DemoLanguage, ExpansionTextIsBoundedToo)
{
  // Few lines, but every marker grows into a long value.
  TLxDemoLanguage language;
  const QString value(100000, u'v');
  const QStringList lines = {QStringLiteral("#DOEACH ") + value + u' ' + value,
                             QStringLiteral("#EACH").repeated(200), QStringLiteral("#OD")};
  EXPECT_TRUE(language.Expand(lines, 0));
  EXPECT_TRUE(language.Error().contains(QLatin1String("characters"))) << language.Error().toStdString();
  EXPECT_TRUE(language.IsEmpty());
  // The same block with short values is fine.
  EXPECT_TRUE(language.Expand({QStringLiteral("#DOEACH a b"), lines[1], lines[2]}, 0));
  EXPECT_TRUE(language.Error().isEmpty());
  EXPECT_EQ(language.QueueCount(), 2);
}

// Of 5000 comma-separated numbers only MaxCount are kept, and the last kept equals its index, so
// reading stops after the first MaxCount values in order.
TEST(DemoScriptParams, ReadsAtMostMaxCountValues)
{
  QStringList many;
  for (int i = 0; i < 5000; ++i)
    many << QString::number(i);
  TLxDemoScriptParams params;
  params.Parse(many.join(u','));
  ASSERT_EQ(params.Count(), TLxDemoScriptParams::MaxCount);
  EXPECT_EQ(params.AsInteger(TLxDemoScriptParams::MaxCount - 1), TLxDemoScriptParams::MaxCount - 1);
}

// #DOFOR 1 5 2 repeats its body for 1, 3 and 5, replacing the marker in any case ("#for", "#FOR"),
// also inside text: "#FOR.5" becomes "1.5". ResumeLine is the index of "#od", 4, so playback
// carries on at "After".
TEST(DemoLanguage, BlockLoopsRepeatTheirLinesAndResumeAtOd)
{
  TLxDemoLanguage language;
  const QStringList lines = {"Start", "#DOFOR 1 5 2", "Amount #for", "Pause #FOR.5",
                             "#od", "After"};
  ASSERT_TRUE(language.Expand(lines, 1));
  EXPECT_EQ(language.ResumeLine(), 4);
  EXPECT_EQ(Queue(language), (QStringList{"Amount 1", "Pause 1.5", "Amount 3", "Pause 3.5",
                                          "Amount 5", "Pause 5.5"}));

  // The "#Each" marker matches too, and the "#EACH" inside "#EACH 1 X 1" is replaced by the value
  // rather than run as a directive.
  const QStringList each = {"#DOEACH Red Blue", "Pick #Each", "#EACH 1 X 1", "#OD"};
  ASSERT_TRUE(language.Expand(each, 0));
  EXPECT_EQ(language.ResumeLine(), 3);
  // Lines in a block are copied, not expanded again.
  EXPECT_EQ(Queue(language), (QStringList{"Pick Red", "Red 1 X 1", "Pick Blue", "Blue 1 X 1"}));
}

// Without "#OD" the body runs to the end of the list for the first value only, so ResumeLine is
// the line count, 3, and #DOEACH a b yields just "Use a".
TEST(DemoLanguage, BlockWithoutOdRunsOnceToTheEnd)
{
  TLxDemoLanguage language;
  const QStringList lines = {"#DOFOR 3 9", "Amount #FOR", "Pause 1"};
  ASSERT_TRUE(language.Expand(lines, 0));
  EXPECT_EQ(language.ResumeLine(), 3);
  EXPECT_EQ(Queue(language), (QStringList{"Amount 3", "Pause 1"}));

  ASSERT_TRUE(language.Expand({"#DOEACH a b", "Use #EACH"}, 0));
  EXPECT_EQ(Queue(language), (QStringList{"Use a"}));
}

// --- script files ------------------------------------------------------------------------

class DemoScriptFile : public ::testing::Test
{
protected:
  // Writes two language files into a Languages folder and installs a localizer on it with 1033 as
  // its language, which the translated-text tests treat as the base language.
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    QDir(FDir.path()).mkpath(QStringLiteral("Languages"));
    WriteLanguage(QStringLiteral("en.ini"), 1033, "392=Original image\n500=Lighting tour\n");
    WriteLanguage(QStringLiteral("ru.ini"), 1049, "392=Original\n");
    LxSetLocalizer(new TLxLocalizer(FDir.filePath(QStringLiteral("Languages")), 1033));
  }
  void TearDown() override { LxSetLocalizer(nullptr); }

  // Each file gets a [Language] header with the id and the name "L" plus the id, e.g.
  // "LangId=1033" and "Language=L1033", then the raw [Strings] lines.
  void WriteLanguage(const QString& Name, int LangId, const char* Strings)
  {
    QFile f(FDir.filePath(QStringLiteral("Languages/") + Name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Language]\nLangId=%1\nLanguage=L%1\n[Strings]\n").arg(LangId).toUtf8());
    f.write(Strings);
  }
  QString Path(const char* Name) const { return FDir.filePath(QString::fromUtf8(Name)); }
  // A file that cannot be opened reads as empty bytes, so a missing save fails the comparison
  // instead of crashing.
  static QByteArray ReadAll(const QString& Path)
  {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir FDir;
};

TEST_F(DemoScriptFile, ReadsSectionsAndNormalisesLines)
{
  TLxDemoScript script;
  // Lines before the first section and ';' comments are dropped, section names are trimmed, blank
  // lines go, and LF, CRLF and a lone CR all end a line, as "Pause\r[1033]" shows.
  script.LoadFromBytes("dropped before any section\r\n"
                       "; a comment\r\n"
                       "[ info ]\r\n"
                       "Title = A tour\r\n"
                       "\r\n"
                       "[SCRIPT]\r\n"
                       "   MouseTo 1, 2   \r\n"
                       "Message \"a = b\", 2\n"
                       "Pause\r"
                       "[1033]\n"
                       "Key=Value\n");
  // No byte-order mark, so the script is treated as narrow.
  EXPECT_FALSE(script.Utf8());
  ASSERT_EQ(script.SectionCount(), 3);
  // Section lookup ignores case, and a missing name gives -1.
  EXPECT_EQ(script.FindSection(QStringLiteral("Info")), 0);
  EXPECT_EQ(script.FindSection(QStringLiteral("script")), 1);
  EXPECT_EQ(script.FindSection(QStringLiteral("Missing")), -1);
  EXPECT_EQ(script.Sections(0).Lines, QStringList{"Title=A tour"});
  // Blanks around the first "=" go, even inside a quoted message.
  EXPECT_EQ(script.ScriptLines(),
            (QStringList{"MouseTo 1, 2", "Message \"a=b\", 2", "Pause"}));
  // GetInfo keys ignore case, a missing one gives an empty string, and GetText reads the section
  // of the current language, 1033 here.
  EXPECT_EQ(script.GetInfo(QStringLiteral("title")), QStringLiteral("A tour"));
  EXPECT_EQ(script.GetInfo(QStringLiteral("Image")), QString());
  EXPECT_EQ(script.GetText(QStringLiteral("Key")), QStringLiteral("Value"));
}

TEST_F(DemoScriptFile, KeepsInfoAndScriptSections)
{
  TLxDemoScript script;
  script.LoadFromBytes("[1033]\nTitle=T\n");
  // A file holding only a language section still gains Info and Script, appended after it at
  // indexes 1 and 2.
  ASSERT_EQ(script.SectionCount(), 3);
  EXPECT_EQ(script.Sections(1).Name, QStringLiteral("Info"));
  EXPECT_EQ(script.Sections(2).Name, QStringLiteral("Script"));
  script.ScriptLines() << QStringLiteral("Pause");
  // Deleting the Script section keeps it but empties its lines.
  script.DeleteSection(script.FindSection(QStringLiteral("Script")));
  EXPECT_GE(script.FindSection(QStringLiteral("Script")), 0);
  EXPECT_TRUE(script.ScriptLines().isEmpty());

  TLxDemoScript copy;
  script.ScriptLines() << QStringLiteral("MouseTo 1, 1");
  // Assign copies the sections, so clearing the source afterwards leaves the copy's lines intact.
  copy.Assign(script);
  script.ScriptLines().clear();
  EXPECT_EQ(copy.ScriptLines(), QStringList{"MouseTo 1, 1"});
  EXPECT_EQ(copy.GetText(QStringLiteral("Title")), QStringLiteral("T"));

  // New resets to the Info and Script sections and clears the file name.
  copy.New();
  EXPECT_EQ(copy.SectionCount(), 2);
  EXPECT_TRUE(copy.FileName().isEmpty());
}

TEST_F(DemoScriptFile, TranslatedTextsFollowTheLanguage)
{
  // UTF-8 with its mark: texts decode as UTF-8 whatever the language.
  TLxDemoScript utf8;
  utf8.LoadFromBytes("\xEF\xBB\xBF[Info]\nTitle=Fallback\n[1049]\nTitle=\xD0\x9F\xD1\x80\xD0\xB8\n"
                     "[1033]\nTitle=Caf\xC3\xA9\n");
  EXPECT_TRUE(utf8.Utf8());
  // GetTitle prefers the current language's Title over the Info one.
  EXPECT_EQ(utf8.GetTitle(), QStringLiteral("Café"));
  // SetLanguage switches the current language; each test sets 1033 again before it ends so later
  // tests start from the base.
  SetLanguage(1049);
  EXPECT_EQ(utf8.GetTitle(), QStringLiteral("При"));

  // A narrow script: the Russian section is in code page 1251.
  TLxDemoScript narrow;
  // No byte-order mark here, so each language section is decoded in that language's code page.
  narrow.LoadFromBytes("[1049]\r\nHello=\xCF\xF0\xE8\xE2\xE5\xF2\r\n[1033]\r\nHello=Hi\r\nOnly=en\r\n");
  EXPECT_FALSE(narrow.Utf8());
  EXPECT_EQ(narrow.GetText(QStringLiteral("Hello")), QStringLiteral("Привет"));
  // A key the current language's section lacks is not looked up elsewhere.
  EXPECT_EQ(narrow.GetText(QStringLiteral("Only")), QString());
  SetLanguage(1033);
  EXPECT_EQ(narrow.GetText(QStringLiteral("Hello")), QStringLiteral("Hi"));

  // Without a section for the current language the base language's is used.
  SetLanguage(1049);
  TLxDemoScript baseOnly;
  baseOnly.LoadFromBytes("[1033]\nHello=Hi\n");
  // With no section for the current language, GetText falls back to the base language's section;
  // with neither section the text is empty.
  EXPECT_EQ(baseOnly.GetText(QStringLiteral("Hello")), QStringLiteral("Hi"));
  TLxDemoScript none;
  none.LoadFromBytes("[1031]\nHello=Hallo\n");
  EXPECT_EQ(none.GetText(QStringLiteral("Hello")), QString());
  SetLanguage(1033);
}

TEST_F(DemoScriptFile, TitleFallsBackToInfoFileNameAndProgramText)
{
  TLxDemoScript script;
  // HALVORA_TEST_DATA is the test data folder; the copy gets a file name with two dots for the
  // loader to keep.
  ASSERT_TRUE(QFile(QString::fromUtf8(HALVORA_TEST_DATA "/demo_utf8_title.dsc"))
                  .copy(Path("my.tour.dsc")));
  ASSERT_TRUE(script.LoadFromFile(Path("my.tour.dsc")));
  EXPECT_EQ(script.FileName(), Path("my.tour.dsc"));
  EXPECT_EQ(script.GetTitle(), QStringLiteral("Lighting tour"));  // "&500" in [1033]

  TLxDemoScript info;
  info.LoadFromBytes("[Info]\nTitle=From info\n");
  EXPECT_EQ(info.GetTitle(), QStringLiteral("From info"));
  TLxDemoScript bare;
  bare.LoadFromBytes("[Script]\nPause\n");
  bare.SetFileName(Path("lighting.basics.dsc"));
  // Without a title the file name minus its last extension is used: "lighting.basics.dsc" gives
  // "lighting.basics".
  EXPECT_EQ(bare.GetTitle(), QStringLiteral("lighting.basics"));
  TLxDemoScript notNumber;
  notNumber.LoadFromBytes("[Info]\nTitle=&Co\n");
  // "&" followed by something that is not a number is kept as plain text.
  EXPECT_EQ(notNumber.GetTitle(), QStringLiteral("&Co"));
}

TEST_F(DemoScriptFile, MissingFileLeavesTheScriptAlone)
{
  TLxDemoScript script;
  script.ScriptLines() << QStringLiteral("Pause");
  // A failed load returns false and changes neither the lines nor the file name.
  EXPECT_FALSE(script.LoadFromFile(Path("absent.dsc")));
  EXPECT_EQ(script.ScriptLines(), QStringList{"Pause"});
  EXPECT_TRUE(script.FileName().isEmpty());
}

TEST_F(DemoScriptFile, SavesNarrowScriptsByteForByte)
{
  const QByteArray original = "[Info]\r\nTitle=T\r\n[Script]\r\nMessage %Hello\r\n"
                              "[1049]\r\nHello=\xCF\xF0\xE8\xE2\xE5\xF2\r\n";
  TLxDemoScript script;
  script.LoadFromBytes(original);
  // A narrow script is written back with the same bytes, CRLF endings and code-page text included.
  ASSERT_TRUE(script.SaveToFile(Path("out.dsc")));
  EXPECT_EQ(ReadAll(Path("out.dsc")), original);
}

TEST_F(DemoScriptFile, Utf8ScriptsStayUtf8WhenSaved)
{
  TLxDemoScript script;
  script.LoadFromBytes("\xEF\xBB\xBF[Script]\n\nPause\n[1049]\nTitle=\xD0\x9F\xD1\x80\xD0\xB8\n");
  ASSERT_TRUE(script.SaveToFile(Path("utf8.dsc")));
  const QByteArray saved = ReadAll(Path("utf8.dsc"));
  // The saved file keeps its byte-order mark, uses CRLF, drops the blank line and adds the empty
  // Info section the script always keeps.
  EXPECT_EQ(saved, QByteArray("\xEF\xBB\xBF[Script]\r\nPause\r\n[1049]\r\nTitle=\xD0\x9F\xD1\x80\xD0\xB8\r\n"
                              "[Info]\r\n"));
  TLxDemoScript again;
  ASSERT_TRUE(again.LoadFromFile(Path("utf8.dsc")));
  SetLanguage(1049);
  EXPECT_EQ(again.GetText(QStringLiteral("Title")), QStringLiteral("При"));
  SetLanguage(1033);

  // Text a narrow code page cannot hold is not replaced by question marks.
  TLxDemoScript narrow;
  narrow.LoadFromBytes("[Script]\nPause\n");
  narrow.ScriptLines() << QStringLiteral("Message \"✓ done\"");
  // A character the narrow code page cannot hold makes the save switch to UTF-8, so it reads back
  // unchanged.
  ASSERT_TRUE(narrow.SaveToFile(Path("mixed.dsc")));
  TLxDemoScript reread;
  ASSERT_TRUE(reread.LoadFromFile(Path("mixed.dsc")));
  EXPECT_TRUE(reread.Utf8());
  EXPECT_EQ(reread.ScriptLines().last(), QStringLiteral("Message \"✓ done\""));
}

TEST_F(DemoScriptFile, LoadsFromStrings)
{
  TLxDemoScript script;
  // A leading U+FEFF on the first string marks the script as UTF-8, and the lines are normalised
  // as in a file, " Pause = 1 " becoming "Pause=1".
  script.LoadFromStrings({QStringLiteral("\uFEFF[Script]"), QStringLiteral(" Pause = 1 "),
                          QStringLiteral("[Info]"), QStringLiteral("Title=Ü")});
  EXPECT_TRUE(script.Utf8());
  EXPECT_EQ(script.ScriptLines(), QStringList{"Pause=1"});
  EXPECT_EQ(script.GetTitle(), QStringLiteral("Ü"));
}
