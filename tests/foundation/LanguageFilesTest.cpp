// The shipped language files: same numbers in every language, matching placeholders, and the
// encodings each file declares. Most checks read the files with a small reader of their own, so
// they do not depend on the localizer they feed; the last one reads them through it.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <set>

namespace
{

const QString LanguageFolder = QStringLiteral(HALVORA_SOURCE_DIR "/Languages/");

// Bytes in Windows code page 1251 -> text; false on any byte iconv rejects.
bool DecodeCp1251(const QByteArray& Bytes, QString& Text)
{
  iconv_t Cd = iconv_open("UTF-8", "CP1251");
  if (Cd == reinterpret_cast<iconv_t>(-1))
    return false;
  QByteArray Out(Bytes.size() * 3 + 4, '\0');
  char* In = const_cast<char*>(Bytes.constData());
  size_t InLeft = static_cast<size_t>(Bytes.size());
  char* OutPtr = Out.data();
  size_t OutLeft = static_cast<size_t>(Out.size());
  const size_t Rc = iconv(Cd, &In, &InLeft, &OutPtr, &OutLeft);
  iconv_close(Cd);
  if (Rc == static_cast<size_t>(-1) || InLeft != 0)
    return false;
  Out.truncate(Out.size() - static_cast<int>(OutLeft));
  Text = QString::fromUtf8(Out);
  return true;
}

bool IsValidUtf8(const QByteArray& Bytes)
{
  QString Text = QString::fromUtf8(Bytes);
  return !Text.contains(QChar::ReplacementCharacter) && Text.toUtf8() == Bytes;
}

struct TLanguageFile
{
  QByteArray Raw;
  bool HasBom = false;
  QMap<QString, QMap<QString, QString>> Sections;  // section -> key -> value
  QMap<int, QString> Strings;
  QStringList Problems;
};

// Applies the encoding rules of the language files: a byte-order mark means UTF-8, else a
// "CodePage" key means that code page (only 1251 is shipped), else UTF-8.
TLanguageFile ReadLanguageFile(const QString& Name)
{
  TLanguageFile File;
  QFile Disk(LanguageFolder + Name);
  if (!Disk.open(QIODevice::ReadOnly))
  {
    File.Problems << QStringLiteral("cannot open %1").arg(Name);
    return File;
  }
  File.Raw = Disk.readAll();
  QByteArray Body = File.Raw;
  File.HasBom = Body.startsWith("\xEF\xBB\xBF");
  QString Text;
  if (File.HasBom)
    Text = QString::fromUtf8(Body.mid(3));
  else if (QRegularExpression(QStringLiteral("(^|\\n)\\s*CodePage\\s*=\\s*1251\\s*(\\r?\\n|$)"))
               .match(QString::fromLatin1(Body))
               .hasMatch())
  {
    if (!DecodeCp1251(Body, Text))
      File.Problems << QStringLiteral("not decodable as code page 1251");
  }
  else
    Text = QString::fromUtf8(Body);

  QString Section;
  const QStringList Lines = Text.split(QLatin1Char('\n'));
  for (int i = 0; i < Lines.size(); ++i)
  {
    QString Line = Lines[i];
    if (Line.endsWith(QLatin1Char('\r')))
      Line.chop(1);
    if (Line.trimmed().isEmpty() || Line.startsWith(QLatin1Char(';')))
      continue;
    if (Line.startsWith(QLatin1Char('[')) && Line.endsWith(QLatin1Char(']')))
    {
      Section = Line.mid(1, Line.size() - 2);
      continue;
    }
    const int Eq = Line.indexOf(QLatin1Char('='));
    if (Eq <= 0)
    {
      File.Problems << QStringLiteral("line %1 is not key=value").arg(i + 1);
      continue;
    }
    const QString Key = Line.left(Eq);
    const QString Value = Line.mid(Eq + 1);
    File.Sections[Section][Key] = Value;
    if (Section == QLatin1String("Strings"))
    {
      bool IsNumber = false;
      const int Id = Key.toInt(&IsNumber);
      if (!IsNumber)
        File.Problems << QStringLiteral("key %1 is not a number").arg(Key);
      else if (File.Strings.contains(Id))
        File.Problems << QStringLiteral("string %1 occurs twice").arg(Id);
      else
        File.Strings.insert(Id, Value);
    }
  }
  return File;
}

// Printf-style directives a caller's formatting would act on ("%s", "%d", "%%", ...).
QStringList Placeholders(const QString& Text)
{
  QStringList Found;
  static const QRegularExpression Directive(QStringLiteral("%[-+ #0-9.]*[a-zA-Z%]|%"));
  auto It = Directive.globalMatch(Text);
  while (It.hasNext())
    Found << It.next().captured();
  return Found;
}

struct TLanguageCase
{
  const char* FileName;
  int LangId;
  const char* Name;
};

const TLanguageCase Languages[] = {
    {"English.ini", 1033, "English"},
    {"Deutsch.ini", 1031, "Deutsch"},
    {"Russian.ini", 1049, "Русский"},
};

}  // namespace

TEST(LanguageFiles, EachFileNamesItsLanguageAndReadsCleanly)
{
  for (const TLanguageCase& Case : Languages)
  {
    SCOPED_TRACE(Case.FileName);
    const TLanguageFile File = ReadLanguageFile(QString::fromLatin1(Case.FileName));
    EXPECT_TRUE(File.Problems.isEmpty()) << File.Problems.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(File.Sections.value(QStringLiteral("Language")).value(QStringLiteral("LangId")),
              QString::number(Case.LangId));
    EXPECT_EQ(File.Sections.value(QStringLiteral("Language")).value(QStringLiteral("Language")),
              QString::fromUtf8(Case.Name));
    for (auto It = File.Strings.cbegin(); It != File.Strings.cend(); ++It)
    {
      // Readers may trim values, so texts must neither be empty nor start or end with a blank.
      EXPECT_FALSE(It.value().isEmpty()) << "string " << It.key();
      EXPECT_EQ(It.value(), It.value().trimmed()) << "string " << It.key();
    }
  }
}

TEST(LanguageFiles, AllLanguagesHaveTheSameNumbers)
{
  const TLanguageFile English = ReadLanguageFile(QStringLiteral("English.ini"));
  const QList<int> Numbers = English.Strings.keys();
  for (const TLanguageCase& Case : Languages)
  {
    SCOPED_TRACE(Case.FileName);
    const TLanguageFile File = ReadLanguageFile(QString::fromLatin1(Case.FileName));
    EXPECT_EQ(File.Strings.keys(), Numbers);
  }
}

TEST(LanguageFiles, EveryNumberTheProgramUsesIsPresent)
{
  const TLanguageFile English = ReadLanguageFile(QStringLiteral("English.ini"));
  // Every text the program looks up has a name in LxTextIds.
  for (TLxTextId Number : LxTextIds)
    EXPECT_TRUE(English.Strings.contains(Number)) << "string " << Number;
}

// A text looked up by a bare number would escape the test above: the program names them all.
TEST(LanguageFiles, TheProgramLooksTextsUpByName)
{
  static const QRegularExpression BareNumber(QStringLiteral("\\b(GetLocalString|GetLocalCaption|LxLocalString)\\(\\s*\\d"));
  const QDir Source(QStringLiteral(HALVORA_SOURCE_DIR));
  for (const char* Folder : {"kernels", "platform", "foundation", "demo", "document", "imaging", "services",
                             "tools", "cli", "app"})
  {
    QDirIterator It(Source.filePath(QString::fromLatin1(Folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext())
    {
      const QString Path = It.next();
      QFile File(Path);
      ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << Path.toStdString();
      const QStringList Lines = QString::fromUtf8(File.readAll()).split(QLatin1Char('\n'));
      for (int Line = 0; Line < Lines.size(); ++Line)
        EXPECT_FALSE(BareNumber.match(Lines[Line]).hasMatch())
            << Source.relativeFilePath(Path).toStdString() << ":" << Line + 1 << ": " << Lines[Line].toStdString();
    }
  }
}

TEST(LanguageFiles, PlaceholdersMatchAcrossLanguages)
{
  const TLanguageFile English = ReadLanguageFile(QStringLiteral("English.ini"));
  // The texts formatted with a name hold exactly one "%s"; no other text holds a directive.
  const std::set<int> Formatted = {TextAskSaveChanges, TextAskReplaceFile, TextCannotOpenFile,
                                   TextScannerCannotOpen, TextScanStopped, TextScanUnsupported,
                                   TextSaveFailed, TextSystemReports, TextAskReplaceLosing,
                                   TextLossPages, TextOpenFailTooLarge, TextImageOptions, TextFramesNote,
                                   TextDataFolderMissing};
  for (auto It = English.Strings.cbegin(); It != English.Strings.cend(); ++It)
  {
    const QStringList Expected =
        Formatted.count(It.key()) ? QStringList{QStringLiteral("%s")} : QStringList{};
    EXPECT_EQ(Placeholders(It.value()), Expected) << "English string " << It.key();
  }
  for (const TLanguageCase& Case : Languages)
  {
    SCOPED_TRACE(Case.FileName);
    const TLanguageFile File = ReadLanguageFile(QString::fromLatin1(Case.FileName));
    for (auto It = File.Strings.cbegin(); It != File.Strings.cend(); ++It)
      EXPECT_EQ(Placeholders(It.value()), Placeholders(English.Strings.value(It.key())))
          << "string " << It.key();
  }
}

TEST(LanguageFiles, GermanIsUtf8WithByteOrderMark)
{
  const TLanguageFile File = ReadLanguageFile(QStringLiteral("Deutsch.ini"));
  EXPECT_TRUE(File.HasBom);
  EXPECT_TRUE(IsValidUtf8(File.Raw.mid(3)));
  EXPECT_EQ(File.Strings.value(12), QStringLiteral("Öffnen"));
  EXPECT_EQ(File.Strings.value(13), QStringLiteral("Schließen"));
}

TEST(LanguageFiles, RussianIsCodePage1251)
{
  const TLanguageFile File = ReadLanguageFile(QStringLiteral("Russian.ini"));
  EXPECT_FALSE(File.HasBom);
  EXPECT_EQ(File.Sections.value(QStringLiteral("Language")).value(QStringLiteral("CodePage")),
            QStringLiteral("1251"));
  // Single-byte Cyrillic is never valid UTF-8; a file saved as UTF-8 by mistake would be.
  EXPECT_FALSE(IsValidUtf8(File.Raw));
  EXPECT_EQ(File.Strings.value(2), QStringLiteral("Отмена"));
  EXPECT_EQ(File.Strings.value(542), QStringLiteral("Синий"));
  // Every text that is not a bare code or name carries Cyrillic letters, so nothing was left
  // untranslated or mangled into another script.
  static const QRegularExpression Cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
  const QSet<int> Universal = {TextOk, TextProgramName, TextFinishingOk, TextDialogOk};  // OK and the product name
  for (auto It = File.Strings.cbegin(); It != File.Strings.cend(); ++It)
  {
    if (Universal.contains(It.key()))
      continue;
    EXPECT_TRUE(Cyrillic.match(It.value()).hasMatch()) << "string " << It.key();
  }
}

// The program's own localizer over the shipped folder: each language is found, chosen as base
// for its users, and switching shows the other languages' texts.
TEST(LanguageFiles, LocalizerReadsTheShippedFolder)
{
  struct
  {
    uint16_t UserLangId;
    uint16_t Base;
    const char* Cancel;
  } const Cases[] = {
      {1033, 1033, "Cancel"},
      {1031, 1031, "Abbrechen"},
      {1049, 1049, "Отмена"},
      {1036, 1033, "Cancel"},  // no French file: English is the base
  };
  for (const auto& Case : Cases)
  {
    SCOPED_TRACE(Case.UserLangId);
    TLxLocalizer Localizer(LanguageFolder, Case.UserLangId);
    EXPECT_EQ(Localizer.LanguageCount(), 3);
    EXPECT_EQ(Localizer.BaseLangId(), Case.Base);
    QString Text;
    ASSERT_TRUE(Localizer.GetString(2, Text));
    EXPECT_EQ(Text, QString::fromUtf8(Case.Cancel));
  }

  TLxLocalizer Localizer(LanguageFolder, 1033);
  ASSERT_TRUE(Localizer.SetLanguage(1049));
  QString Text;
  ASSERT_TRUE(Localizer.GetString(94, Text));
  EXPECT_EQ(Text, QStringLiteral("Сохранить изменения в «%s»?"));
  ASSERT_TRUE(Localizer.SetLanguage(1031));
  ASSERT_TRUE(Localizer.GetString(2917, Text));
  EXPECT_EQ(Text, QStringLiteral("Klicken Sie auf „"));
  const TLxLanguage* Russian = Localizer.FindLanguage(1049);
  ASSERT_NE(Russian, nullptr);
  EXPECT_EQ(Russian->Name(), QStringLiteral("Русский"));
}
