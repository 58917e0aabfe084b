#include "foundation/LxLocalizer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

QString Fixture(const char* Folder)
{
  return QStringLiteral(HALVORA_TEST_DATA "/") + QString::fromLatin1(Folder);
}

QString Str(const TLxLocalizer& L, int32_t Id)
{
  QString Text = QStringLiteral("<none>");
  L.GetString(Id, Text);
  return Text;
}

std::vector<uint16_t> LangIds(const TLxLocalizer& L)
{
  std::vector<uint16_t> Ids;
  for (int I = 0; I < L.LanguageCount(); ++I)
    Ids.push_back(L.Languages(I)->LangId());
  return Ids;
}

// A localisation handler that writes its name into a shared log.
struct TRecorder
{
  std::vector<std::string>* Log;
  std::string Name;
  void Localize() { Log->push_back(Name); }
  TLxMethod Method() { return TLxMethod::Of<&TRecorder::Localize>(this); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// String list

TEST(LxLocalStringList, SetStringReplacesOrAppendsAndSortEnablesBinarySearch)
{
  TLxLocalStringList List;
  List.SetString(30, "thirty");
  List.SetString(10, "ten");
  List.SetString(20, "twenty");
  List.SetString(10, "TEN"); // replaces, does not add
  ASSERT_EQ(List.Count(), 3);
  EXPECT_FALSE(List.Sorted());
  // Unsorted: found by scanning in insertion order.
  EXPECT_EQ(List.Find(30), 0);
  EXPECT_EQ(List.Find(10), 1);

  List.Sort();
  EXPECT_TRUE(List.Sorted());
  EXPECT_EQ(List.Items(0).Id, 10);
  EXPECT_EQ(List.Items(2).Id, 30);
  QByteArray Text;
  ASSERT_TRUE(List.GetString(10, Text));
  EXPECT_EQ(Text, "TEN");
  for (int32_t Missing : {0, 5, 15, 25, 35, -1})
    EXPECT_EQ(List.Find(Missing), -1) << Missing;

  // Replacing keeps the order; appending unsorts, and the new record is still found.
  List.SetString(20, "XX");
  EXPECT_TRUE(List.Sorted());
  List.SetString(1, "one");
  EXPECT_FALSE(List.Sorted());
  EXPECT_EQ(List.Find(1), 3);
  EXPECT_EQ(List.Find(30), 2);

  List.Clear();
  EXPECT_EQ(List.Count(), 0);
  EXPECT_FALSE(List.Sorted());
  EXPECT_FALSE(List.GetString(10, Text));
  EXPECT_EQ(Text, "TEN"); // untouched on failure
}

// ---------------------------------------------------------------------------------------------
// Language file parsing

TEST(LxLanguageFile, IniSyntaxAndStringsSection)
{
  TLxLanguageFile File(QStringLiteral("mem.ini"),
                       "; comment\n"
                       "Orphan=before any section\n"
                       "[language]\n"
                       "  LANGID = 1031  \n"
                       "Language=Deutsch\n"
                       "LangId=1049\n" // first line with a key wins for single reads
                       "[Strings]\n"
                       "1=Eins\n"
                       "x=not a number\n"
                       "2.5=not whole\n"
                       "line without equals sign\n"
                       "=no key\n"
                       "7=a=b\n"
                       "-3=negative\n"
                       "$10=hex sixteen\n"
                       "1=Eins, zweite Zeile\n" // a number occurring twice: the later wins
                       "5=\n"
                       "[Other]\n"
                       "9=elsewhere\n"
                       "[STRINGS]\n" // the same section again continues it
                       "8=acht\n");
  EXPECT_EQ(File.ReadInteger(QStringLiteral("Language"), QStringLiteral("LangId"), 0), 1031);
  EXPECT_EQ(File.ReadString(QStringLiteral("LANGUAGE"), QStringLiteral("language"), QString()),
            QStringLiteral("Deutsch"));
  EXPECT_EQ(File.ReadString(QStringLiteral("Language"), QStringLiteral("Missing"), QStringLiteral("d")),
            QStringLiteral("d"));
  EXPECT_EQ(File.ReadInteger(QStringLiteral("Language"), QStringLiteral("Language"), -7), -7);
  EXPECT_FALSE(File.SectionExists(QStringLiteral("Nowhere")));
  EXPECT_EQ(File.ReadSections(),
            (QStringList{QStringLiteral("language"), QStringLiteral("Strings"), QStringLiteral("Other")}));

  TLxLocalStringList List;
  List.SetString(99, "stale");
  File.LoadStrings(List);
  EXPECT_TRUE(List.Sorted());
  const std::vector<std::pair<int32_t, QByteArray>> Expected = {
    {-3, "negative"}, {1, "Eins, zweite Zeile"}, {5, ""}, {7, "a=b"}, {8, "acht"}, {16, "hex sixteen"}};
  ASSERT_EQ(List.Count(), static_cast<int>(Expected.size()));
  for (size_t I = 0; I < Expected.size(); ++I) {
    EXPECT_EQ(List.Items(static_cast<int>(I)).Id, Expected[I].first);
    EXPECT_EQ(List.Items(static_cast<int>(I)).Text, Expected[I].second);
  }
}

TEST(LxLanguageFile, MissingFileIsEmpty)
{
  TLxLanguageFile File(QStringLiteral("/nonexistent/folder/none.ini"));
  EXPECT_TRUE(File.ReadSections().isEmpty());
  TLxLocalStringList List;
  List.SetString(1, "x");
  File.LoadStrings(List);
  EXPECT_EQ(List.Count(), 0);
}

// The Russian texts exactly as a translator would type them.
TEST(LxLanguageFile, CodePage1251AndUtf8TwinGiveIdenticalStrings)
{
  const std::vector<std::pair<int32_t, QString>> Expected = {
    {1, QStringLiteral("ОК")},
    {2, QStringLiteral("Отмена")},
    {10, QStringLiteral("Файл")},
    {12, QStringLiteral("Открыть")},
    {41, QStringLiteral("Язык")},
    {2907, QStringLiteral("Освещение «ёЁ» №1")},
  };
  for (const char* Name : {"Russian_cp1251.ini", "Russian_utf8bom.ini", "Russian_utf8bom_codepage.ini",
                           "Russian_cp1251_late_key.ini"}) {
    SCOPED_TRACE(Name);
    TLxLanguageFile File(Fixture("languages_cyrillic") + u'/' + QString::fromLatin1(Name));
    EXPECT_EQ(File.ReadString(QStringLiteral("Language"), QStringLiteral("Language"), QString()),
              QStringLiteral("Русский"));
    EXPECT_EQ(File.ReadInteger(QStringLiteral("Language"), QStringLiteral("LangId"), 0), 1049);
    TLxLocalStringList List;
    File.LoadStrings(List);
    ASSERT_EQ(List.Count(), static_cast<int>(Expected.size()));
    for (size_t I = 0; I < Expected.size(); ++I) {
      EXPECT_EQ(List.Items(static_cast<int>(I)).Id, Expected[I].first);
      EXPECT_EQ(QString::fromUtf8(List.Items(static_cast<int>(I)).Text), Expected[I].second);
    }
  }
}

TEST(LxLanguageFile, EncodingRules)
{
  struct TCase
  {
    const char* Name;
    QByteArray Contents;
    QString Expected; // string 1
  };
  const TCase Cases[] = {
    // No mark, no code page: bytes are UTF-8.
    {"plain utf-8", "[Strings]\n1=Gr\xC3\xBC\xC3\x9F" "e\n", QStringLiteral("Grüße")},
    // Code page 1252 given by key: the same bytes mean something else.
    {"cp1252", "[Strings]\n1=Gr\xFC\xDF" "e\n[Language]\nCodePage=1252\n", QStringLiteral("Grüße")},
    // Code page 0 means none.
    {"codepage zero", "[Language]\nCodePage=0\n[Strings]\n1=Gr\xC3\xBC\xC3\x9F" "e\n", QStringLiteral("Grüße")},
    // The first line with a nonzero number counts.
    {"first nonzero", "CodePage=abc\nCodePage=0\n[L]\nCODEPAGE = 1251\ncodepage=1252\n[Strings]\n1=\xC4\xE0\n",
     QStringLiteral("Да")},
    // The mark counts only at the very start: later, the code page still applies.
    {"late mark", "[Language]\nCodePage=1251\n\xEF\xBB\xBF\n[Strings]\n1=\xC4\xE0\n", QStringLiteral("Да")},
    // An unknown code page leaves the bytes as UTF-8.
    {"unknown code page", "[Language]\nCodePage=4242\n[Strings]\n1=\xC3\xA9t\xC3\xA9\n", QStringLiteral("été")},
    // Line ends of every platform, and a final line without one.
    {"mixed line ends", "[Strings]\r2=b\r\n3=c\n1=a", QStringLiteral("a")},
    // Broken UTF-8 becomes replacement characters, never a crash or a lost line.
    {"broken utf-8", "[Strings]\n1=a\x80" "b\n", QStringLiteral("a\uFFFDb")},
    // Undecodable bytes in a double-byte code page (lone lead byte at the end).
    {"broken cp932", "CodePage=932\n[Strings]\n1=\x82\xA0\x82\n", QStringLiteral("あ\uFFFD")},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TLxLanguageFile File(QStringLiteral("mem.ini"), Case.Contents);
    EXPECT_EQ(File.ReadString(QStringLiteral("Strings"), QStringLiteral("1"), QString()), Case.Expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Language folder and base language

TEST(LxLocalizer, LanguageFolderBesideProgramElseTranslations)
{
  QTemporaryDir Root;
  ASSERT_TRUE(Root.isValid());
  QDir Dir(Root.path());
  ASSERT_TRUE(Dir.mkpath(QStringLiteral("bin")));
  ASSERT_TRUE(Dir.mkpath(QStringLiteral("Translations/Languages")));
  const QString Program = Dir.filePath(QStringLiteral("bin"));

  EXPECT_EQ(TLxLocalizer::LanguageFolderFor(Program), Dir.filePath(QStringLiteral("Translations/Languages")));
  ASSERT_TRUE(Dir.mkpath(QStringLiteral("bin/Languages")));
  EXPECT_EQ(TLxLocalizer::LanguageFolderFor(Program), Dir.filePath(QStringLiteral("bin/Languages")));
}

TEST(LxLocalizer, BaseLanguageChoice)
{
  struct TCase
  {
    const char* Folder;
    uint16_t UserLangId;
    uint16_t ExpectedBase;
    int32_t Id;
    QString Expected; // the base language's string Id
  };
  const TCase Cases[] = {
    {"languages_partial", 1031, 1031, 2, QStringLiteral("Abbrechen")},
    // The user's language has no file: English.
    {"languages_partial", 1049, 1033, 2, QStringLiteral("Cancel")},
    // Same language, another region: the file of that language rather than English.
    {"languages_partial", 3079, 1031, 2, QStringLiteral("Abbrechen")},
    {"languages_partial", 0, 1033, 2, QStringLiteral("Cancel")},
    // Neither the user's language nor English: the first language file found (by name).
    {"languages_missing_langid", 1049, 1036, 1, QStringLiteral("Oui")},
    {"languages_missing_langid", 1040, 1040, 1, QStringLiteral("Si")},
    // Two files with the user's identifier: the first one.
    {"languages_duplicate_langid", 1031, 1031, 1, QStringLiteral("Erste Datei")},
    {"languages_cyrillic", 1033, 1049, 2, QStringLiteral("Отмена")},
    {"languages_damaged", 1033, 1033, 2, QStringLiteral("Cancel")},
    // No language folder at all.
    {"no_such_folder", 1033, 0, 1, QStringLiteral("<none>")},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Folder) + " user " + std::to_string(Case.UserLangId));
    TLxLocalizer L(Fixture(Case.Folder), Case.UserLangId);
    EXPECT_EQ(L.BaseLangId(), Case.ExpectedBase);
    EXPECT_EQ(L.LangId(), Case.ExpectedBase);
    EXPECT_EQ(Str(L, Case.Id), Case.Expected);
    EXPECT_EQ(L.Strings().Count(), 0);
  }
}

TEST(LxLocalizer, OnlyLanguageFilesAreListedInNameOrder)
{
  struct TCase
  {
    const char* Folder;
    std::vector<uint16_t> Ids;
    QStringList Names;
  };
  const TCase Cases[] = {
    // readme.txt is not "*.ini".
    {"languages_partial", {1031, 1033}, {QStringLiteral("Deutsch"), QStringLiteral("English")}},
    {"languages_duplicate_langid", {1033, 1031, 1031},
     {QStringLiteral("English"), QStringLiteral("Deutsch A"), QStringLiteral("Deutsch B")}},
    // No id, zero, not a number, beyond 16 bits, outside [Language]: all ignored.
    {"languages_missing_langid", {1036, 1040}, {QStringLiteral("Français"), QStringLiteral("Italiano")}},
    // Junk.ini is ignored; the others survive their damage.
    {"languages_damaged", {1031, 1033, 1036, 1040},
     {QStringLiteral("Kaputt"), QStringLiteral("English"), QStringLiteral("Tronqué"), QStringLiteral("Italiano")}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Folder);
    TLxLocalizer L(Fixture(Case.Folder), 1033);
    EXPECT_EQ(LangIds(L), Case.Ids);
    QStringList Names;
    for (int I = 0; I < L.LanguageCount(); ++I) {
      Names.append(L.Languages(I)->Name());
      EXPECT_TRUE(QFile::exists(L.Languages(I)->FileName()));
    }
    EXPECT_EQ(Names, Case.Names);
  }
}

TEST(LxLocalizer, EmptyFolderHasNoLanguagesAndLookupsGiveNothing)
{
  QTemporaryDir Empty;
  ASSERT_TRUE(Empty.isValid());
  TLxLocalizer L(Empty.path(), 1033);
  EXPECT_EQ(L.LanguageCount(), 0);
  EXPECT_EQ(L.BaseLangId(), 0);
  QString Text = QStringLiteral("kept");
  EXPECT_FALSE(L.GetString(1, Text));
  EXPECT_EQ(Text, QStringLiteral("kept"));
  EXPECT_FALSE(L.SetLanguage(0));
  EXPECT_FALSE(L.SetLanguage(1033));
}

// ---------------------------------------------------------------------------------------------
// Switching and lookup

TEST(LxLocalizer, PartialTranslationFallsBackToBaseLanguage)
{
  TLxLocalizer L(Fixture("languages_partial"), 1033);
  ASSERT_TRUE(L.SetLanguage(1031));
  EXPECT_EQ(L.LangId(), 1031);
  EXPECT_EQ(L.BaseLangId(), 1033);
  EXPECT_GT(L.Strings().Count(), 0);

  const std::vector<std::pair<int32_t, QString>> Expected = {
    {2, QStringLiteral("Abbrechen")},        // translated
    {3, QStringLiteral("Only in English")},  // missing from the translation
    {11, QStringLiteral("Nur auf Deutsch")}, // only in the translation
    {999, QStringLiteral("<none>")},         // nowhere
  };
  for (const auto& [Id, Text] : Expected)
    EXPECT_EQ(Str(L, Id), Text) << Id;

  // Back to the base language: the current strings are dropped.
  ASSERT_TRUE(L.SetLanguage(1033));
  EXPECT_EQ(L.Strings().Count(), 0);
  EXPECT_EQ(Str(L, 2), QStringLiteral("Cancel"));
  EXPECT_EQ(Str(L, 11), QStringLiteral("<none>"));
}

TEST(LxLocalizer, DuplicateLangIdLoadsTheFirstFile)
{
  TLxLocalizer L(Fixture("languages_duplicate_langid"), 1033);
  ASSERT_EQ(L.LanguageCount(), 3);
  EXPECT_EQ(L.FindLanguage(1031), L.Languages(1));
  ASSERT_TRUE(L.SetLanguage(1031));
  EXPECT_EQ(Str(L, 1), QStringLiteral("Erste Datei"));
}

TEST(LxLocalizer, HandlersRunAtRegistrationAndAfterEachSwitchInOrder)
{
  TLxLocalizer L(Fixture("languages_partial"), 1033);
  std::vector<std::string> Log;
  TRecorder A{&Log, "A"}, B{&Log, "B"}, C{&Log, "C"};

  L.RegisterLocalization(A.Method());
  L.RegisterLocalization(B.Method());
  L.RegisterLocalization(C.Method());
  EXPECT_EQ(Log, (std::vector<std::string>{"A", "B", "C"}));

  Log.clear();
  ASSERT_TRUE(L.SetLanguage(1031));
  EXPECT_EQ(Log, (std::vector<std::string>{"A", "B", "C"}));

  // An unknown language changes nothing and calls nobody.
  Log.clear();
  EXPECT_FALSE(L.SetLanguage(1049));
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(L.LangId(), 1031);

  // Switching to the current language still re-captions.
  ASSERT_TRUE(L.SetLanguage(1031));
  EXPECT_EQ(Log, (std::vector<std::string>{"A", "B", "C"}));

  Log.clear();
  L.UnregisterLocalization(B.Method());
  ASSERT_TRUE(L.SetLanguage(1033));
  EXPECT_EQ(Log, (std::vector<std::string>{"A", "C"}));

  // Unregistering what is not registered is harmless.
  L.UnregisterLocalization(B.Method());
  EXPECT_EQ(L.Handlers().Count(), 2);
}

TEST(LxLocalizer, HandlerRegisteredTwiceNeedsTwoRemovals)
{
  TLxLocalizer L(Fixture("languages_partial"), 1033);
  std::vector<std::string> Log;
  TRecorder A{&Log, "A"}, B{&Log, "B"};
  L.RegisterLocalization(A.Method());
  L.RegisterLocalization(B.Method());
  L.RegisterLocalization(A.Method());
  L.UnregisterLocalization(A.Method()); // the later registration goes first
  Log.clear();
  L.SetLanguage(1031);
  EXPECT_EQ(Log, (std::vector<std::string>{"A", "B"}));
  L.UnregisterLocalization(A.Method());
  Log.clear();
  L.SetLanguage(1033);
  EXPECT_EQ(Log, (std::vector<std::string>{"B"}));
}

// A handler that removes another (a form freeing a frame while re-captioning) must not lead to
// the removed one being called afterwards.
TEST(LxLocalizer, HandlerUnregisteredDuringSwitchIsNotCalled)
{
  TLxLocalizer L(Fixture("languages_partial"), 1033);
  std::vector<std::string> Log;
  TRecorder B{&Log, "B"};
  struct TRemover
  {
    TLxLocalizer* L;
    TRecorder* Victim;
    std::vector<std::string>* Log;
    bool Armed = false;
    void Localize()
    {
      Log->push_back("Remover");
      if (Armed)
        L->UnregisterLocalization(Victim->Method());
    }
  } Remover{&L, &B, &Log};

  L.RegisterLocalization(TLxMethod::Of<&TRemover::Localize>(&Remover));
  L.RegisterLocalization(B.Method());
  Remover.Armed = true;
  Log.clear();
  ASSERT_TRUE(L.SetLanguage(1031));
  EXPECT_EQ(Log, (std::vector<std::string>{"Remover"}));
  EXPECT_EQ(L.Handlers().Count(), 1);
}

// A handler that unregisters itself (a dialog closing) must not make the next one be skipped.
TEST(LxLocalizer, HandlerUnregisteringItselfDoesNotSkipTheNext)
{
  TLxLocalizer L(Fixture("languages_partial"), 1033);
  std::vector<std::string> Log;
  TRecorder A{&Log, "A"}, C{&Log, "C"};
  struct TSelfRemover
  {
    TLxLocalizer* L;
    std::vector<std::string>* Log;
    void Localize()
    {
      Log->push_back("Self");
      L->UnregisterLocalization(TLxMethod::Of<&TSelfRemover::Localize>(this));
    }
  } Self{&L, &Log};

  // Its call at registration removes nothing: it is appended only afterwards.
  L.RegisterLocalization(A.Method());
  L.RegisterLocalization(TLxMethod::Of<&TSelfRemover::Localize>(&Self));
  L.RegisterLocalization(C.Method());
  ASSERT_EQ(L.Handlers().Count(), 3);
  Log.clear();
  ASSERT_TRUE(L.SetLanguage(1031));
  EXPECT_EQ(Log, (std::vector<std::string>{"A", "Self", "C"}));
  EXPECT_EQ(L.Handlers().Count(), 2);
}

// ---------------------------------------------------------------------------------------------
// Process-wide operations

class LxLocalizerGlobal : public ::testing::Test
{
protected:
  void SetUp() override { FSavedLocale = QLocale(); }
  void TearDown() override
  {
    LxFreeLocalizer();
    QLocale::setDefault(FSavedLocale);
  }
  QLocale FSavedLocale;
};

TEST_F(LxLocalizerGlobal, WithoutLocalizerEverythingIsSafe)
{
  LxFreeLocalizer();
  EXPECT_EQ(GetLocalString(1, QStringLiteral("default")), QStringLiteral("default"));
  EXPECT_EQ(GetLocalString(1), QString());
  EXPECT_EQ(CurrentLanguage(), 0);
  EXPECT_EQ(BaseLanguage(), 0);
  QStringList List{QStringLiteral("stale")};
  GetLanguages(List);
  EXPECT_TRUE(List.isEmpty());
  std::vector<std::string> Log;
  TRecorder A{&Log, "A"};
  RegisterLocalization(A.Method()); // still captions once, with defaults
  EXPECT_EQ(Log, (std::vector<std::string>{"A"}));
  UnregisterLocalization(A.Method());
  SetLanguage(1031);
}

TEST_F(LxLocalizerGlobal, OperationsGoToTheInstalledLocalizer)
{
  LxSetLocalizer(new TLxLocalizer(Fixture("languages_partial"), 1033));
  std::vector<std::string> Log;
  TRecorder A{&Log, "A"};
  RegisterLocalization(A.Method());

  EXPECT_EQ(BaseLanguage(), 1033);
  EXPECT_EQ(GetLocalString(2), QStringLiteral("Cancel"));
  EXPECT_EQ(GetLocalString(999, QStringLiteral("fallback")), QStringLiteral("fallback"));
  QString Out;
  GetLocalString(10, QString(), Out);
  EXPECT_EQ(Out, QStringLiteral("File"));

  QStringList Names;
  QList<const TLxLanguage*> Objects;
  GetLanguages(Names, &Objects);
  EXPECT_EQ(Names, (QStringList{QStringLiteral("Deutsch"), QStringLiteral("English")}));
  ASSERT_EQ(Objects.size(), 2);
  EXPECT_EQ(Objects[0]->LangId(), 1031);

  QString Name = QStringLiteral("unchanged");
  GetLanguageName(1049, Name);
  EXPECT_EQ(Name, QStringLiteral("unchanged"));
  GetLanguageName(1031, Name);
  EXPECT_EQ(Name, QStringLiteral("Deutsch"));

  Log.clear();
  SetLanguage(1031);
  EXPECT_EQ(CurrentLanguage(), 1031);
  EXPECT_EQ(GetLocalString(2), QStringLiteral("Abbrechen"));
  EXPECT_EQ(Log, (std::vector<std::string>{"A"}));
  // The formatting locale follows the language.
  EXPECT_EQ(QLocale().name(), QStringLiteral("de_DE"));

  UnregisterLocalization(A.Method());
  Log.clear();
  SetLanguage(1033);
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
}
