#include "platform/Locale.h"

#include <QLocale>
#include <QStringList>

namespace {

// Windows language identifiers (primary language in the low ten bits, sublanguage above),
// locale names and default narrow code pages. The entry with sublanguage 1 (0x04xx) is the
// language's main one, except where noted.
const TLxLocaleInfo LocaleTable[] = {
  {1025, "ar-SA", 1256}, {1026, "bg-BG", 1251}, {1027, "ca-ES", 1252}, {1028, "zh-TW", 950},
  {1029, "cs-CZ", 1250}, {1030, "da-DK", 1252}, {1031, "de-DE", 1252}, {1032, "el-GR", 1253},
  {1033, "en-US", 1252}, {1034, "es-ES_tradnl", 1252}, {1035, "fi-FI", 1252},
  {1036, "fr-FR", 1252}, {1037, "he-IL", 1255}, {1038, "hu-HU", 1250}, {1039, "is-IS", 1252},
  {1040, "it-IT", 1252}, {1041, "ja-JP", 932},  {1042, "ko-KR", 949},  {1043, "nl-NL", 1252},
  {1044, "nb-NO", 1252}, {1045, "pl-PL", 1250}, {1046, "pt-BR", 1252}, {1048, "ro-RO", 1250},
  {1049, "ru-RU", 1251}, {1050, "hr-HR", 1250}, {1051, "sk-SK", 1250}, {1052, "sq-AL", 1250},
  {1053, "sv-SE", 1252}, {1054, "th-TH", 874},  {1055, "tr-TR", 1254}, {1056, "ur-PK", 1256},
  {1057, "id-ID", 1252}, {1058, "uk-UA", 1251}, {1059, "be-BY", 1251}, {1060, "sl-SI", 1250},
  {1061, "et-EE", 1257}, {1062, "lv-LV", 1257}, {1063, "lt-LT", 1257}, {1064, "tg-TJ", 1251},
  {1065, "fa-IR", 1256}, {1066, "vi-VN", 1258}, {1067, "hy-AM", 0},    {1068, "az-AZ", 1254},
  {1069, "eu-ES", 1252}, {1071, "mk-MK", 1251}, {1074, "tn-ZA", 1252}, {1076, "xh-ZA", 1252},
  {1077, "zu-ZA", 1252}, {1078, "af-ZA", 1252}, {1079, "ka-GE", 0},    {1080, "fo-FO", 1252},
  {1081, "hi-IN", 0},    {1082, "mt-MT", 0},    {1086, "ms-MY", 1252}, {1087, "kk-KZ", 1251},
  {1088, "ky-KG", 1251}, {1089, "sw-KE", 1252}, {1090, "tk-TM", 1250}, {1091, "uz-UZ", 1254},
  {1092, "tt-RU", 1251}, {1093, "bn-IN", 0},    {1094, "pa-IN", 0},    {1095, "gu-IN", 0},
  {1097, "ta-IN", 0},    {1098, "te-IN", 0},    {1099, "kn-IN", 0},    {1100, "ml-IN", 0},
  {1102, "mr-IN", 0},    {1104, "mn-MN", 1251}, {1106, "cy-GB", 1252}, {1107, "km-KH", 0},
  {1108, "lo-LA", 0},    {1110, "gl-ES", 1252}, {1115, "si-LK", 0},    {1118, "am-ET", 0},
  {1121, "ne-NP", 0},    {1124, "fil-PH", 1252},
  {2049, "ar-IQ", 1256}, {2052, "zh-CN", 936},  {2055, "de-CH", 1252}, {2057, "en-GB", 1252},
  {2058, "es-MX", 1252}, {2060, "fr-BE", 1252}, {2064, "it-CH", 1252}, {2067, "nl-BE", 1252},
  {2068, "nn-NO", 1252}, {2070, "pt-PT", 1252}, {2077, "sv-FI", 1252}, {2108, "ga-IE", 1252},
  {2110, "ms-BN", 1252}, {2117, "bn-BD", 0},
  {3073, "ar-EG", 1256}, {3076, "zh-HK", 950},  {3079, "de-AT", 1252}, {3081, "en-AU", 1252},
  {3082, "es-ES", 1252}, {3084, "fr-CA", 1252},
  {4097, "ar-LY", 1256}, {4100, "zh-SG", 936},  {4103, "de-LU", 1252}, {4105, "en-CA", 1252},
  {4106, "es-GT", 1252}, {4108, "fr-CH", 1252},
  {5121, "ar-DZ", 1256}, {5124, "zh-MO", 950},  {5127, "de-LI", 1252}, {5129, "en-NZ", 1252},
  {5130, "es-CR", 1252}, {5132, "fr-LU", 1252},
  {6145, "ar-MA", 1256}, {6153, "en-IE", 1252}, {6154, "es-PA", 1252}, {6156, "fr-MC", 1252},
  {7169, "ar-TN", 1256}, {7177, "en-ZA", 1252}, {7178, "es-DO", 1252},
  {8193, "ar-OM", 1256}, {8201, "en-JM", 1252}, {8202, "es-VE", 1252},
  {9217, "ar-YE", 1256}, {9225, "en-029", 1252}, {9226, "es-CO", 1252},
  {10241, "ar-SY", 1256}, {10249, "en-BZ", 1252}, {10250, "es-PE", 1252},
  {10266, "sr-RS", 1251},
  {11265, "ar-JO", 1256}, {11273, "en-TT", 1252}, {11274, "es-AR", 1252},
  {12289, "ar-LB", 1256}, {12297, "en-ZW", 1252}, {12298, "es-EC", 1252},
  {13313, "ar-KW", 1256}, {13321, "en-PH", 1252}, {13322, "es-CL", 1252},
  {14337, "ar-AE", 1256}, {14346, "es-UY", 1252},
  {15361, "ar-BH", 1256}, {15370, "es-PY", 1252},
  {16385, "ar-QA", 1256}, {16393, "en-IN", 1252}, {16394, "es-BO", 1252},
  {17417, "en-MY", 1252}, {17418, "es-SV", 1252},
  {18441, "en-SG", 1252}, {18442, "es-HN", 1252},
  {19466, "es-NI", 1252}, {20490, "es-PR", 1252}, {21514, "es-US", 1252},
};
constexpr int LocaleCount = sizeof(LocaleTable) / sizeof(LocaleTable[0]);

// Language and region of a name; the region is empty when the name has none.
struct TParsedName
{
  QString Language; // lower case
  QString Region;   // upper case
  QString Script;   // "Hans", "Hant", "Latn", "Cyrl" as written, title case
};

TParsedName ParseName(const QString& Name)
{
  TParsedName Parsed;
  QString S = Name.trimmed();
  // POSIX: language[_territory][.codeset][@modifier]
  qsizetype Cut = S.indexOf(u'.');
  QString Modifier;
  qsizetype At = S.indexOf(u'@');
  if (At >= 0) {
    Modifier = S.mid(At + 1).toLower();
    if (Cut < 0 || At < Cut)
      Cut = At;
  }
  if (Cut >= 0)
    S.truncate(Cut);
  S.replace(u'_', u'-');
  const QStringList Parts = S.split(u'-', Qt::SkipEmptyParts);
  if (Parts.isEmpty())
    return Parsed;
  Parsed.Language = Parts.front().toLower();
  for (qsizetype I = 1; I < Parts.size(); ++I) {
    const QString& P = Parts[I];
    if (P.size() == 4 && Parsed.Script.isEmpty())
      Parsed.Script = P.left(1).toUpper() + P.mid(1).toLower();
    else if ((P.size() == 2 || P.size() == 3) && Parsed.Region.isEmpty())
      Parsed.Region = P.toUpper();
  }
  if (Parsed.Script.isEmpty() && Modifier == u"latin")
    Parsed.Script = QStringLiteral("Latn");
  return Parsed;
}

TParsedName EntryName(const TLxLocaleInfo& Info)
{
  return ParseName(QString::fromLatin1(Info.Name));
}

// The language's main identifier: the first entry of the primary language with sublanguage 1,
// else the first entry of the primary language.
const TLxLocaleInfo* MainOfLanguage(const QString& Language)
{
  const TLxLocaleInfo* First = nullptr;
  for (const TLxLocaleInfo& Info : LocaleTable) {
    if (EntryName(Info).Language != Language)
      continue;
    if ((Info.LangId >> 10) == 1)
      return &Info;
    if (!First)
      First = &Info;
  }
  return First;
}

} // namespace

const TLxLocaleInfo* LxLocaleTable(int& Count)
{
  Count = LocaleCount;
  return LocaleTable;
}

const TLxLocaleInfo* LxFindLocale(uint16_t LangId)
{
  for (const TLxLocaleInfo& Info : LocaleTable)
    if (Info.LangId == LangId)
      return &Info;
  return nullptr;
}

uint16_t LxLangIdFromLocaleName(const QString& Name)
{
  const TParsedName Parsed = ParseName(Name);
  if (Parsed.Language.isEmpty() || Parsed.Language == u"c" || Parsed.Language == u"posix")
    return 0;
  // Norwegian without a written standard is Bokmal; Chinese by script when no region is given.
  QString Language = Parsed.Language == u"no" ? QStringLiteral("nb") : Parsed.Language;
  QString Region = Parsed.Region;
  if (Language == u"zh" && Region.isEmpty())
    Region = Parsed.Script == u"Hant" ? QStringLiteral("TW") : QStringLiteral("CN");
  if (Language == u"sr" && Parsed.Script == u"Latn")
    return 9242; // sr-Latn-RS: the table's sr-RS is Cyrillic

  if (!Region.isEmpty())
    for (const TLxLocaleInfo& Info : LocaleTable) {
      if (Info.LangId == 1034)
        continue; // traditional sort; "es-ES" means the modern 3082
      TParsedName E = EntryName(Info);
      if (E.Language == Language && E.Region == Region)
        return Info.LangId;
    }
  if (const TLxLocaleInfo* Main = MainOfLanguage(Language))
    return Main->LangId;
  return 0;
}

QString LxLocaleNameFromLangId(uint16_t LangId)
{
  if (LangId == 9242)
    return QStringLiteral("sr-Latn-RS");
  if (const TLxLocaleInfo* Info = LxFindLocale(LangId))
    return QString::fromLatin1(Info->Name);
  for (const TLxLocaleInfo& Info : LocaleTable)
    if (LxPrimaryLanguage(Info.LangId) == LxPrimaryLanguage(LangId) && (Info.LangId >> 10) == 1)
      return QString::fromLatin1(Info.Name);
  return QString();
}

uint16_t LxUserDefaultLangId(const QProcessEnvironment& Environment, const QString& SystemLocaleName)
{
  // The locale that messages follow: LC_ALL over LC_MESSAGES over LANG, the first one set.
  QString Effective;
  for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    Effective = Environment.value(QString::fromLatin1(Name)).trimmed();
    if (!Effective.isEmpty())
      break;
  }
  // LANGUAGE is a priority list, ignored under the "C" locale as gettext does.
  const QString Base = Effective.section(u'.', 0, 0).section(u'@', 0, 0);
  if (Base != u"C" && Base != u"POSIX") {
    const QStringList Wanted = Environment.value(QStringLiteral("LANGUAGE")).split(u':', Qt::SkipEmptyParts);
    for (const QString& Entry : Wanted)
      if (uint16_t Id = LxLangIdFromLocaleName(Entry))
        return Id;
  }
  if (uint16_t Id = LxLangIdFromLocaleName(Effective))
    return Id;
  if (uint16_t Id = LxLangIdFromLocaleName(SystemLocaleName))
    return Id;
  return 1033;
}

uint16_t LxUserDefaultLangId()
{
  return LxUserDefaultLangId(QProcessEnvironment::systemEnvironment(), QLocale::system().name());
}

uint16_t LxDefaultAnsiCodePage(uint16_t LangId)
{
  if (const TLxLocaleInfo* Info = LxFindLocale(LangId))
    return Info->AnsiCodePage;
  if (LangId == 9242)
    return 1250;
  QString Name = LxLocaleNameFromLangId(LangId);
  if (!Name.isEmpty())
    if (const TLxLocaleInfo* Info = LxFindLocale(LxLangIdFromLocaleName(Name)))
      return Info->AnsiCodePage;
  return 0;
}

uint16_t LxSystemAnsiCodePage()
{
  uint16_t CodePage = LxDefaultAnsiCodePage(LxUserDefaultLangId());
  return CodePage ? CodePage : 1252;
}

bool LxSetThreadLocale(uint16_t LangId)
{
  QString Name = LxLocaleNameFromLangId(LangId);
  if (Name.isEmpty())
    return false;
  // QLocale reads "language_Script_REGION"; drop sort variants such as "_tradnl".
  TParsedName Parsed = ParseName(Name);
  QString QtName = Parsed.Language;
  if (!Parsed.Script.isEmpty())
    QtName += u'_' + Parsed.Script;
  if (!Parsed.Region.isEmpty() && Parsed.Region.size() == 2)
    QtName += u'_' + Parsed.Region;
  QLocale::setDefault(QLocale(QtName));
  return true;
}
