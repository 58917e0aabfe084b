// Windows language identifiers and the locale names they stand for.
//
// Language files and settings carry Windows language identifiers (1033 en-US, 1031 de-DE,
// 1049 ru-RU, ...). This table maps them to and from POSIX/BCP 47 locale names and gives each
// language's default narrow (ANSI) code page.
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <cstdint>

struct TLxLocaleInfo
{
  uint16_t LangId;       // Windows language identifier
  const char* Name;      // "de-DE"; language and region as in BCP 47
  uint16_t AnsiCodePage; // default narrow code page of the language
};

// The whole table, in ascending identifier order.
const TLxLocaleInfo* LxLocaleTable(int& Count);

// Entry for an identifier, or nullptr.
const TLxLocaleInfo* LxFindLocale(uint16_t LangId);

// The primary language of an identifier (low ten bits), e.g. 3079 (de-AT) -> 7.
inline uint16_t LxPrimaryLanguage(uint16_t LangId) { return LangId & 0x3FF; }

// Identifier for a locale name such as "de_AT.UTF-8@euro", "de-AT", "pt_BR" or "de". An exact
// language and region match wins; otherwise the language's main identifier (de_XX -> 1031).
// 0 when the name is empty, "C"/"POSIX" or names no language in the table.
uint16_t LxLangIdFromLocaleName(const QString& Name);

// "de-DE" for 1031; an identifier missing from the table gives the main locale of its primary
// language when there is one, else an empty string.
QString LxLocaleNameFromLangId(uint16_t LangId);

// The user's language as the environment gives it: the first entry of LANGUAGE that maps, then
// the messages locale (the first of LC_ALL, LC_MESSAGES, LANG that is set), then
// SystemLocaleName (QLocale::system()); 1033 when nothing maps. LANGUAGE is ignored under the
// "C" locale, as gettext does.
uint16_t LxUserDefaultLangId(const QProcessEnvironment& Environment, const QString& SystemLocaleName);
// The same for this process's environment.
uint16_t LxUserDefaultLangId();

// Default narrow code page of a language (1251 for Russian, 1252 for German, 932 for Japanese);
// 0 for languages that have none (Unicode-only scripts) or are unknown.
uint16_t LxDefaultAnsiCodePage(uint16_t LangId);
// The narrow code page of the user's language, 1252 when it has none.
uint16_t LxSystemAnsiCodePage();

// Makes the language the default locale for formatting (the thread locale's counterpart);
// unknown identifiers leave it unchanged and return false.
bool LxSetThreadLocale(uint16_t LangId);
