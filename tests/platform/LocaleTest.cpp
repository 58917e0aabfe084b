/*
 * Checks the mapping between POSIX-style locale names and Windows-style numeric language
 * identifiers, and the helpers built on it. LxLangIdFromLocaleName parses a name; LxLocaleTable
 * lists the known identifiers, whose entries LxFindLocale and LxLocaleNameFromLangId must return.
 * LxDefaultAnsiCodePage gives each identifier's narrow code page, and LxUserDefaultLangId picks an
 * identifier from locale variables with a system locale as fallback. LxSetThreadLocale is checked
 * through the default QLocale, which is process-wide, so that test restores it at its end.
 */
#include "platform/Locale.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <set>
#include <string>

TEST(Locale, LangIdFromLocaleName)
{
  // Each name is paired with the identifier expected, 0 meaning no match. The names carry encoding
  // suffixes, @ modifiers, hyphens, script tags, unknown regions, surrounding spaces and the C and
  // POSIX names, which must all map to nothing.
  const std::pair<const char*, uint16_t> Cases[] = {
    {"en_US.UTF-8", 1033},
    {"en", 1033},
    {"en_GB", 2057},
    {"de_DE.UTF-8", 1031},
    {"de_AT.UTF-8@euro", 3079},
    {"de-CH", 2055},
    {"de", 1031},
    {"de_XX", 1031}, // unknown region: the language's main identifier
    {"ru_RU.KOI8-R", 1049},
    {"ru", 1049},
    {"uk_UA", 1058},
    {"fr_CA", 3084},
    {"es_ES", 3082}, // modern sort, not the traditional 1034
    {"es_MX", 2058},
    {"pt_BR", 1046},
    {"pt_PT", 2070},
    {"pt", 1046},
    {"nb_NO", 1044},
    {"no_NO", 1044},
    {"nn_NO", 2068},
    {"zh_CN.GB2312", 2052},
    {"zh_TW.Big5", 1028},
    {"zh-Hant", 1028},
    {"zh-Hans", 2052},
    {"zh", 2052},
    {"ja_JP.eucJP", 1041},
    {"ko_KR.UTF-8", 1042},
    {"sr_RS", 10266},
    {"sr_RS@latin", 9242},
    {"fil_PH", 1124},
    {"  it_IT  ", 1040},
    {"C", 0},
    {"C.UTF-8", 0},
    {"POSIX", 0},
    {"", 0},
    {"xx_YY", 0},
    {"_", 0},
    {"@", 0},
  };
  for (const auto& [Name, Id] : Cases)
    EXPECT_EQ(LxLangIdFromLocaleName(QString::fromLatin1(Name)), Id) << Name;
}

TEST(Locale, TableIsConsistent)
{
  int Count = 0;
  // Count is filled in by the call, and the table is then read as Count entries.
  const TLxLocaleInfo* Table = LxLocaleTable(Count);
  ASSERT_GT(Count, 50);
  std::set<uint16_t> Ids;
  std::set<std::string> Names;
  for (int I = 0; I < Count; ++I) {
    const TLxLocaleInfo& Info = Table[I];
    SCOPED_TRACE(Info.Name);
    // insert().second is false for a value already in the set, so each check fails on a duplicate
    // identifier or name.
    EXPECT_TRUE(Ids.insert(Info.LangId).second);
    EXPECT_TRUE(Names.insert(Info.Name).second);
    EXPECT_NE(LxPrimaryLanguage(Info.LangId), 0);
    // Pointer equality: the lookup must return this very table entry, not an equal copy.
    EXPECT_EQ(LxFindLocale(Info.LangId), &Info);
    EXPECT_EQ(LxLocaleNameFromLangId(Info.LangId), QString::fromLatin1(Info.Name));
    // Every name leads back to its identifier (the traditional Spanish sort excepted).
    if (Info.LangId != 1034) {
      // 1034 is skipped because its name, es-ES, leads to 3082, as the es_ES case of the first
      // test requires.
      EXPECT_EQ(LxLangIdFromLocaleName(QString::fromLatin1(Info.Name)), Info.LangId);
    }
  }
  // The languages that ship with the program and the common European and Asian ones.
  for (uint16_t Id : {1033, 1031, 1049, 1036, 1040, 3082, 1046, 2070, 1043, 1045, 1029, 1038, 1058,
                      1053, 1030, 1035, 1044, 1032, 1055, 1041, 1042, 2052, 1028, 1054, 1066})
    EXPECT_TRUE(Ids.count(Id)) << Id;
}

TEST(Locale, NameFromLangId)
{
  EXPECT_EQ(LxLocaleNameFromLangId(1031), QStringLiteral("de-DE"));
  EXPECT_EQ(LxLocaleNameFromLangId(3079), QStringLiteral("de-AT"));
  // 0x2007 and 1031 (0x0407) share the low bits 0x07, so the unknown region falls back to that
  // language's main entry.
  EXPECT_EQ(LxLocaleNameFromLangId(0x2007), QStringLiteral("de-DE")); // unknown German region
  EXPECT_EQ(LxLocaleNameFromLangId(9242), QStringLiteral("sr-Latn-RS"));
  EXPECT_EQ(LxLocaleNameFromLangId(0), QString());
  EXPECT_EQ(LxLocaleNameFromLangId(0x03FF), QString());
}

TEST(Locale, DefaultAnsiCodePage)
{
  // Each pair is an identifier and its code page, 0 meaning none; 0x2019 shares the low bits 0x19
  // with 1049 (0x0419) and so gets 1251.
  const std::pair<uint16_t, uint16_t> Cases[] = {
    {1033, 1252}, {1031, 1252}, {1049, 1251}, {1058, 1251}, {1045, 1250}, {1029, 1250},
    {1032, 1253}, {1055, 1254}, {1037, 1255}, {1025, 1256}, {1062, 1257}, {1066, 1258},
    {1054, 874},  {1041, 932},  {2052, 936},  {1042, 949},  {1028, 950},  {3076, 950},
    {1081, 0},    // Hindi has no narrow code page
    {0x2019, 1251}, // an unlisted Russian region still uses its language's code page
    {0, 0},
  };
  for (const auto& [Id, CodePage] : Cases)
    EXPECT_EQ(LxDefaultAnsiCodePage(Id), CodePage) << Id;
}

TEST(Locale, UserDefaultLangIdFromEnvironment)
{
  struct TCase
  {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Env;
    const char* System;
    uint16_t Expected;
  };
  // The cases set the order: LC_ALL, then LC_MESSAGES, then LANG, with an empty variable counting
  // as unset. LANGUAGE is a colon list tried before them, skipping unknown and empty entries, but
  // it is ignored when the locale in force is C. An unmappable locale falls to System, and when
  // nothing maps the result is 1033.
  const TCase Cases[] = {
    {"LANG alone", {{"LANG", "de_DE.UTF-8"}}, "C", 1031},
    {"LC_ALL over LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "it_IT.UTF-8"}}, "C", 1040},
    {"LC_MESSAGES over LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, "C", 1049},
    {"LANGUAGE list first", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr_CA:de"}}, "C", 3084},
    {"LANGUAGE skips unknown", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "xx:::pl"}}, "C", 1045},
    // LC_ALL=C overrides LANG and switches LANGUAGE off.
    {"LANGUAGE ignored under C", {{"LC_ALL", "C"}, {"LANGUAGE", "fr"}, {"LANG", "es_MX"}}, "C", 1033},
    {"unknown locale falls to system", {{"LC_ALL", "xx_YY"}, {"LANG", "de_DE"}}, "it_IT", 1040},
    {"LANGUAGE without LANG", {{"LANGUAGE", "ja"}}, "C", 1041},
    {"empty LC_ALL is unset", {{"LC_ALL", ""}, {"LANG", "sv_SE"}}, "C", 1053},
    {"system locale", {}, "ko_KR", 1042},
    {"nothing maps", {{"LANG", "C.UTF-8"}}, "C", 1033},
  };
  for (const TCase& Case : Cases) {
    // A default-constructed QProcessEnvironment is empty, so only the variables of the case are
    // seen, never those of the running process.
    QProcessEnvironment Env;
    for (const auto& [Key, Value] : Case.Env)
      Env.insert(QString::fromLatin1(Key), QString::fromLatin1(Value));
    EXPECT_EQ(LxUserDefaultLangId(Env, QString::fromLatin1(Case.System)), Case.Expected) << Case.Name;
  }
}

TEST(Locale, SetThreadLocaleChangesDefaultFormatting)
{
  const QLocale Saved;
  EXPECT_TRUE(LxSetThreadLocale(1031));
  EXPECT_EQ(QLocale().name(), QStringLiteral("de_DE"));
  EXPECT_EQ(QLocale().toString(1.5), QStringLiteral("1,5"));
  EXPECT_TRUE(LxSetThreadLocale(1034)); // sort variant dropped
  EXPECT_EQ(QLocale().name(), QStringLiteral("es_ES"));
  EXPECT_TRUE(LxSetThreadLocale(1028));
  EXPECT_EQ(QLocale().territory(), QLocale::Taiwan);
  // 0 names no locale, so the call fails and the Taiwan default set by 1028 stays in force.
  EXPECT_FALSE(LxSetThreadLocale(0));
  EXPECT_EQ(QLocale().territory(), QLocale::Taiwan); // unchanged
  QLocale::setDefault(Saved);
}
