/*
 * Reads language files into per-section key/value lists and serves numbered strings from a current
 * language that falls back to a base language. A file is decoded either as UTF-8 (after a
 * byte-order mark) or from the code page named by its CodePage key, then parsed once into TSection
 * records. LoadStrings turns the Strings section into a sorted TLxLocalStringList. TLxLocalizer
 * scans the folder and loads the base strings when constructed; on SetLanguage it loads the
 * current strings and reruns its registered handlers. The free functions all go through the global
 * Localizer, which LxSetLocalizer swaps before deleting the previous object; the same swap also
 * feeds the LxFileFormats texts and the toolkit translator.
 */
#include "foundation/LxLocalizer.h"

#include "foundation/LxDataFolder.h"
#include "foundation/LxFileFormats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>

#include "platform/Iconv.h"
#include "platform/Locale.h"

// LxSetLocalizer replaces and deletes this object, so a copy of the pointer kept elsewhere can
// dangle after a change.
TLxLocalizer* Localizer = nullptr;

namespace {

// Larger files are not language files; reading them whole would only waste memory.
constexpr qint64 MaxLanguageFileSize = 16 * 1024 * 1024;

// A whole number: optional sign and decimal digits, or "$"/"0x" with hexadecimal digits,
// within 32 bits.
bool ParseWholeNumber(const QString& Text, int32_t& Value)
{
  // Surrounding blanks are accepted, so " 42 " parses; an empty or all-blank text fails.
  QString S = Text.trimmed();
  if (S.isEmpty())
    return false;
  bool Negative = false;
  // At most one sign, and it must come before any "$" or "0x" prefix: "-$10" gives -16, while
  // "$-10" fails in the digit loop.
  if (S.front() == u'+' || S.front() == u'-') {
    Negative = S.front() == u'-';
    S.remove(0, 1);
  }
  int Base = 10;
  if (S.startsWith(u'$')) {
    Base = 16;
    S.remove(0, 1);
  } else if (S.startsWith(u"0x", Qt::CaseInsensitive)) {
    Base = 16;
    S.remove(0, 2);
  }
  // A bare sign or prefix ("-", "$", "0x") is not a number.
  if (S.isEmpty())
    return false;
  int64_t Result = 0;
  for (QChar C : S) {
    int Digit;
    if (C >= u'0' && C <= u'9')
      Digit = C.unicode() - u'0';
    else if (Base == 16 && C.toLower() >= u'a' && C.toLower() <= u'f')
      Digit = C.toLower().unicode() - u'a' + 10;
    else
      return false;
    Result = Result * Base + Digit;
    // Stopping just past 2^32 keeps the 64-bit accumulator from overflowing on long digit strings,
    // and still lets "0xFFFFFFFF" reach the wrap below.
    if (Result > (int64_t{1} << 32))
      return false;
  }
  if (Negative)
    Result = -Result;
  // Hexadecimal may spell the full 32-bit pattern, as the platform's conversion allows.
  if (Base == 16 && !Negative && Result > INT32_MAX && Result <= UINT32_MAX)
    Result -= int64_t{1} << 32;
  // Worked cases: "0xFFFFFFFF" is 4294967295, which wraps to -1 and passes; decimal "4294967295"
  // does not wrap and fails here, and so does "-0x80000001".
  if (Result < INT32_MIN || Result > INT32_MAX)
    return false;
  Value = static_cast<int32_t>(Result);
  return true;
}

// CR, LF and CRLF each count as one break, so "a\r\nb\n" gives "a" and "b"; a trailing break adds
// no empty line, but "a\r\rb" keeps an empty middle line.
QList<QByteArray> SplitLines(const QByteArray& Contents)
{
  QList<QByteArray> Lines;
  qsizetype Start = 0;
  const qsizetype Size = Contents.size();
  for (qsizetype I = 0; I < Size; ++I) {
    char C = Contents[I];
    if (C == '\r' || C == '\n') {
      Lines.append(Contents.mid(Start, I - Start));
      if (C == '\r' && I + 1 < Size && Contents[I + 1] == '\n')
        ++I;
      Start = I + 1;
    }
  }
  if (Start < Size)
    Lines.append(Contents.mid(Start));
  return Lines;
}

// The "CodePage" value of the first line that has that key and a nonzero whole number, in any
// section; 0 when there is none. Runs on the raw bytes: the key itself is plain ASCII.
int32_t FindCodePage(const QList<QByteArray>& Lines)
{
  for (const QByteArray& Raw : Lines) {
    QByteArray Line = Raw.trimmed();
    if (Line.isEmpty() || Line.startsWith(';') || Line.startsWith('['))
      continue;
    qsizetype Eq = Line.indexOf('=');
    // Eq <= 0 skips lines without '=' and lines that start with '=', which have no key.
    if (Eq <= 0)
      continue;
    // ASCII lowering, so "CODEPAGE" and "codepage" match too.
    if (Line.left(Eq).trimmed().toLower() != "codepage")
      continue;
    int32_t Value = 0;
    // A zero or unparsable value does not end the search; a later CodePage line can still supply
    // the code page.
    if (ParseWholeNumber(QString::fromLatin1(Line.mid(Eq + 1)), Value) && Value != 0)
      return Value;
  }
  return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TLxLocalStringList

void TLxLocalStringList::SetString(int32_t Id, const QByteArray& Text)
{
  // A duplicate id keeps a single record: the later text replaces the earlier one in place, so the
  // order and the sort flag stay as they were.
  int Index = Find(Id);
  if (Index >= 0) {
    FItems[static_cast<size_t>(Index)].Text = Text;
    return;
  }
  // A new record may break the ascending order, so Find scans linearly until Sort runs again.
  FItems.push_back(TLxLocalString{Id, Text});
  FSorted = false;
}

int TLxLocalStringList::Find(int32_t Id) const
{
  // Binary search only while FSorted vouches for ascending ids; with ids 3, 7, 9 and Id 8,
  // lower_bound stops at 9, which differs, so the result is -1.
  if (FSorted) {
    auto It = std::lower_bound(FItems.begin(), FItems.end(), Id,
                               [](const TLxLocalString& S, int32_t V) { return S.Id < V; });
    if (It != FItems.end() && It->Id == Id)
      return static_cast<int>(It - FItems.begin());
    return -1;
  }
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].Id == Id)
      return static_cast<int>(I);
  return -1;
}

bool TLxLocalStringList::GetString(int32_t Id, QByteArray& Text) const
{
  int Index = Find(Id);
  if (Index < 0)
    return false;
  Text = FItems[static_cast<size_t>(Index)].Text;
  return true;
}

void TLxLocalStringList::Sort()
{
  // SetString keeps ids unique, so the sort only orders the records; stability would matter only
  // for equal ids.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TLxLocalString& A, const TLxLocalString& B) { return A.Id < B.Id; });
  FSorted = true;
}

void TLxLocalStringList::Clear()
{
  FItems.clear();
  FSorted = false;
}

// ---------------------------------------------------------------------------------------------
// TLxLanguageFile

TLxLanguageFile::TLxLanguageFile(const QString& FileName) : FFileName(FileName)
{
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly))
    return;
  if (File.size() > MaxLanguageFileSize)
    return;
  // Reading one byte past the limit rejects a file that grew after the size check, instead of
  // silently truncating it.
  QByteArray Contents = File.read(MaxLanguageFileSize + 1);
  if (Contents.size() > MaxLanguageFileSize)
    return;
  Parse(Contents);
}

TLxLanguageFile::TLxLanguageFile(const QString& FileName, const QByteArray& Contents)
  : FFileName(FileName)
{
  Parse(Contents);
}

void TLxLanguageFile::Parse(const QByteArray& Contents)
{
  QByteArray Bytes = Contents;
  bool Utf8 = false;
  if (Bytes.startsWith("\xEF\xBB\xBF")) {
    Bytes.remove(0, 3);
    Utf8 = true;
  }
  // Converting the whole file at once equals converting line by line: no Windows code page
  // uses the bytes of CR or LF inside a character.
  QString Text;
  // Only files without the mark look for a CodePage key, and it is searched in the raw bytes
  // because the text cannot be decoded before the code page is known.
  bool Decoded = false;
  if (!Utf8) {
    int32_t CodePage = FindCodePage(SplitLines(Bytes));
    // A code page we cannot convert leaves the bytes as they are, read as UTF-8.
    if (CodePage > 0)
      Decoded = LxCodePageToUnicode(static_cast<unsigned>(CodePage), Bytes, Text);
  }
  // This also covers mark-prefixed files and a CodePage that is missing, zero or negative.
  if (!Decoded)
    Text = QString::fromUtf8(Bytes);

  // The split is repeated on the decoded text, with the same CR/LF rules as SplitLines, because
  // decoding changes byte offsets into character offsets.
  QStringList Lines;
  qsizetype Start = 0;
  for (qsizetype I = 0; I < Text.size(); ++I) {
    QChar C = Text[I];
    if (C == u'\r' || C == u'\n') {
      Lines.append(Text.mid(Start, I - Start));
      if (C == u'\r' && I + 1 < Text.size() && Text[I + 1] == u'\n')
        ++I;
      Start = I + 1;
    }
  }
  if (Start < Text.size())
    Lines.append(Text.mid(Start));

  // Points into FSections; after each push_back it is reset to back(), because the push may move
  // the elements.
  TSection* Current = nullptr;
  for (const QString& Raw : Lines) {
    const QString Line = Raw.trimmed();
    if (Line.isEmpty() || Line.startsWith(u';'))
      continue;
    // A header needs both brackets after trimming; anything else is handled as an ordinary key
    // line.
    if (Line.startsWith(u'[') && Line.endsWith(u']')) {
      QString Name = Line.mid(1, Line.size() - 2).trimmed();
      Current = nullptr;
      // A section that appears again continues the first one.
      for (TSection& S : FSections)
        if (S.Name.compare(Name, Qt::CaseInsensitive) == 0)
          Current = &S;
      if (!Current) {
        FSections.push_back(TSection{Name, {}});
        Current = &FSections.back();
      }
      continue;
    }
    // Key lines before the first header belong to no section and are dropped.
    if (!Current)
      continue;
    qsizetype Eq = Line.indexOf(u'=');
    if (Eq <= 0)
      continue;
    QString Key = Line.left(Eq).trimmed();
    if (Key.isEmpty())
      continue;
    // Duplicate keys are all kept, in file order: ReadString and ReadInteger use the first one,
    // while LoadStrings ends up with the last.
    Current->Lines.append({Key, Line.mid(Eq + 1).trimmed()});
  }
}

const TLxLanguageFile::TSection* TLxLanguageFile::FindSection(const QString& Section) const
{
  // Parse merges repeated headers into one record, so the first match is the only match.
  for (const TSection& S : FSections)
    if (S.Name.compare(Section, Qt::CaseInsensitive) == 0)
      return &S;
  return nullptr;
}

bool TLxLanguageFile::SectionExists(const QString& Section) const
{
  return FindSection(Section) != nullptr;
}

QStringList TLxLanguageFile::ReadSections() const
{
  QStringList Names;
  for (const TSection& S : FSections)
    Names.append(S.Name);
  return Names;
}

QString TLxLanguageFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const
{
  const TSection* S = FindSection(Section);
  if (!S)
    return Default;
  for (const auto& Line : S->Lines)
    if (Line.first.compare(Key, Qt::CaseInsensitive) == 0)
      return Line.second;
  return Default;
}

int32_t TLxLanguageFile::ReadInteger(const QString& Section, const QString& Key, int32_t Default) const
{
  const TSection* S = FindSection(Section);
  if (!S)
    return Default;
  for (const auto& Line : S->Lines)
    if (Line.first.compare(Key, Qt::CaseInsensitive) == 0) {
      int32_t Value = 0;
      // A key that is present but not a number gives Default; later lines with the same key are
      // not consulted.
      return ParseWholeNumber(Line.second, Value) ? Value : Default;
    }
  return Default;
}

QList<std::pair<QString, QString>> TLxLanguageFile::ReadSectionValues(const QString& Section) const
{
  const TSection* S = FindSection(Section);
  return S ? S->Lines : QList<std::pair<QString, QString>>();
}

void TLxLanguageFile::LoadStrings(TLxLocalStringList& List) const
{
  // Clearing first keeps strings of a previously loaded language out of List.
  List.Clear();
  if (const TSection* S = FindSection(QStringLiteral("Strings"))) {
    for (const auto& Line : S->Lines) {
      int32_t Id = 0;
      // Keys go through ParseWholeNumber, so "0x10=" and "16=" set the same id, the later line
      // winning; non-numeric keys are skipped.
      if (ParseWholeNumber(Line.first, Id))
        List.SetString(Id, Line.second.toUtf8());
    }
  }
  // The list is sorted even when empty, so every later Find uses the binary search.
  List.Sort();
}

// ---------------------------------------------------------------------------------------------
// TLxLocalizer

TLxLocalizer::TLxLocalizer()
{
  Init(LanguageFolderFor(QCoreApplication::applicationDirPath()), LxUserDefaultLangId());
}

TLxLocalizer::TLxLocalizer(const QString& LanguageFolder, uint16_t UserLangId)
{
  Init(LanguageFolder, UserLangId);
}

TLxLocalizer::~TLxLocalizer() = default;

QString TLxLocalizer::LanguageFolderFor(const QString& ProgramFolder)
{
  const QString Data = LxFindDataFolder(ProgramFolder);
  if (!Data.isEmpty())
    return Data + QStringLiteral("/Languages");
  return QDir::cleanPath(QDir(ProgramFolder).filePath(QStringLiteral("../Translations/Languages")));
}

void TLxLocalizer::Init(const QString& LanguageFolder, uint16_t UserLangId)
{
  FLanguageFolder = LanguageFolder;

  // Name order, so that "the first file found" is the same on every file system.
  QDir Folder(LanguageFolder);
  const QFileInfoList Files = Folder.entryInfoList({QStringLiteral("*.ini")},
                                                   QDir::Files | QDir::Hidden,
                                                   QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& Info : Files) {
    // Each file is parsed in full only to read its Language section; strings are loaded later, and
    // only for the chosen languages.
    TLxLanguageFile File(Info.absoluteFilePath());
    int32_t Id = File.ReadInteger(QStringLiteral("Language"), QStringLiteral("LangId"), 0);
    // Identifiers are 16-bit; anything outside is not a language file rather than a wrapped id.
    if (Id <= 0 || Id > 0xFFFF)
      continue;
    FLanguages.push_back(std::make_unique<TLxLanguage>(
      File.ReadString(QStringLiteral("Language"), QStringLiteral("Language"), QString()),
      static_cast<uint16_t>(Id), Info.absoluteFilePath()));
  }

  // The requested id is tried first; the steps below replace it when no file carries it.
  FBaseLangId = UserLangId;
  const TLxLanguage* Base = FindLanguage(FBaseLangId);
  // Same language, another region (a de-AT user with only a de-DE file) before falling back to
  // English: locale names rarely carry exactly the regions the files were made for.
  if (!Base && FBaseLangId != 0)
    for (const auto& L : FLanguages)
      if (LxPrimaryLanguage(L->LangId()) == LxPrimaryLanguage(FBaseLangId)) {
        Base = L.get();
        break;
      }
  // Third choice is 1033; when no file has it, the first file in name order is used.
  if (!Base)
    Base = FindLanguage(1033);
  if (!Base && !FLanguages.empty())
    Base = FLanguages.front().get();

  // With no usable file, FBaseLangId becomes 0 and both string lists stay empty, so every lookup
  // falls back to its default.
  if (Base) {
    TLxLanguageFile(Base->FileName()).LoadStrings(FBaseStrings);
    FBaseLangId = Base->LangId();
  } else {
    FBaseLangId = 0;
  }
  // The current language starts equal to the base, which keeps FStrings empty until SetLanguage
  // picks a different one.
  FLangId = FBaseLangId;
}

const TLxLanguage* TLxLocalizer::FindLanguage(uint16_t LangId) const
{
  for (const auto& L : FLanguages)
    if (L->LangId() == LangId)
      return L.get();
  return nullptr;
}

bool TLxLocalizer::GetString(int32_t Id, QString& Text) const
{
  QByteArray Utf8;
  // Current strings first, then base: if the current file lacks id 12, the base text for 12 is
  // still returned, decoded from its stored UTF-8.
  if (FStrings.GetString(Id, Utf8) || FBaseStrings.GetString(Id, Utf8)) {
    Text = QString::fromUtf8(Utf8);
    return true;
  }
  return false;
}

namespace {

// The toolkit's own texts (message-box buttons, the file dialog) in the program's language, from
// the toolkit's translations; none for English or a language they lack.
std::unique_ptr<QTranslator> QtTranslator;

void InstallQtTranslations(uint16_t LangId)
{
  // Without an application object, nothing is removed or installed.
  if (!QCoreApplication::instance())
    return;
  // The old translator is removed before a new one is tried, so a failed load leaves the toolkit
  // untranslated rather than still in the old language.
  if (QtTranslator) {
    QCoreApplication::removeTranslator(QtTranslator.get());
    QtTranslator.reset();
  }
  const QLocale Locale(LxLocaleNameFromLangId(LangId).replace(QLatin1Char('-'), QLatin1Char('_')));
  if (LangId == 0 || Locale.language() == QLocale::English || Locale.language() == QLocale::C)
    return;
  auto Translator = std::make_unique<QTranslator>();
  // QtTranslator takes ownership only when both load and install succeed; otherwise the unique_ptr
  // frees the unused translator.
  if (Translator->load(Locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(Translator.get()))
    QtTranslator = std::move(Translator);
}

} // namespace

bool TLxLocalizer::SetLanguage(uint16_t LangId)
{
  const TLxLanguage* Language = FindLanguage(LangId);
  if (!Language)
    return false;
  FLangId = LangId;
  // Only the installed localizer changes the toolkit translator; any other instance leaves the
  // application's dialogs alone.
  if (Localizer == this)
    InstallQtTranslations(LangId);
  // Going back to the base language only clears FStrings, because GetString already falls back to
  // the base strings.
  if (LangId == FBaseLangId)
    FStrings.Clear();
  else
    TLxLanguageFile(Language->FileName()).LoadStrings(FStrings);

  // Handlers may unregister themselves or others while we run them (a form freed by another's
  // caption change): walk a copy, and skip entries no longer registered.
  std::vector<TLxMethod> Pending;
  for (int I = 0; I < FHandlers.Count(); ++I)
    Pending.push_back(FHandlers.Get(I));
  for (const TLxMethod& Method : Pending)
    if (FHandlers.IndexOf(Method) >= 0)
      Method();
  return true;
}

void TLxLocalizer::RegisterLocalization(const TLxMethod& Method)
{
  // The handler runs before it is stored, so it sets its texts at once even if no language change
  // ever follows.
  Method();
  FHandlers.Add(Method);
}

void TLxLocalizer::UnregisterLocalization(const TLxMethod& Method)
{
  FHandlers.Remove(Method);
}

// ---------------------------------------------------------------------------------------------
// Process-wide operations

namespace {

// The numbered texts of the format lists and of file descriptions (LxFileFormats) come from the
// localizer while one is installed.
QString LocalizedText(int Id)
{
  // Missing ids give an empty string, because the default argument is empty.
  return GetLocalString(Id);
}

} // namespace

void LxCreateLocalizer()
{
  // Only the first call builds a localizer; later calls keep the existing one and its current
  // language.
  if (!Localizer)
    LxSetLocalizer(new TLxLocalizer());
}

void LxSetLocalizer(TLxLocalizer* NewLocalizer)
{
  // Without this check, installing the same object again would delete it.
  if (NewLocalizer == Localizer)
    return;
  // The global pointer and the string callback switch before Old is deleted, so nothing reaches a
  // localizer during its destruction; passing nullptr also removes the toolkit translator, because
  // id 0 installs none.
  TLxLocalizer* Old = Localizer;
  Localizer = NewLocalizer;
  LxSetLocalStringFunc(Localizer ? &LocalizedText : nullptr);
  InstallQtTranslations(Localizer ? Localizer->LangId() : 0);
  delete Old;
}

void LxFreeLocalizer()
{
  LxSetLocalizer(nullptr);
}

QString GetLocalString(int32_t Number, const QString& Default)
{
  QString Text;
  if (Localizer && Localizer->GetString(Number, Text))
    return Text;
  return Default;
}

void GetLocalString(int32_t Number, const QString& Default, QString& Text)
{
  Text = GetLocalString(Number, Default);
}

QString GetLocalCaption(int32_t Number, const QString& Default)
{
  // A localizer with no language files gives empty captions, while having no localizer at all
  // gives Default.
  if (Localizer && Localizer->LanguageCount() == 0)
    return QString();
  return GetLocalString(Number, Default);
}

void SetLanguage(uint16_t LangId)
{
  // The thread locale is set even when the id is unknown to the localizer or no localizer exists.
  LxSetThreadLocale(LangId);
  if (Localizer)
    Localizer->SetLanguage(LangId);
}

uint16_t CurrentLanguage()
{
  return Localizer ? Localizer->LangId() : 0;
}

uint16_t BaseLanguage()
{
  return Localizer ? Localizer->BaseLangId() : 0;
}

void GetLanguages(QStringList& List, QList<const TLxLanguage*>* Objects)
{
  List.clear();
  if (Objects)
    Objects->clear();
  if (!Localizer)
    return;
  for (int I = 0; I < Localizer->LanguageCount(); ++I) {
    List.append(Localizer->Languages(I)->Name());
    if (Objects)
      Objects->append(Localizer->Languages(I));
  }
}

void GetLanguageName(uint16_t LangId, QString& Name)
{
  if (!Localizer)
    return;
  if (const TLxLanguage* Language = Localizer->FindLanguage(LangId))
    Name = Language->Name();
}

void RegisterLocalization(const TLxMethod& Method)
{
  // Without a localizer, the handler runs once and is not stored, so later language changes never
  // reach it.
  if (Localizer)
    Localizer->RegisterLocalization(Method);
  else
    Method();
}

void UnregisterLocalization(const TLxMethod& Method)
{
  if (Localizer)
    Localizer->UnregisterLocalization(Method);
}

// One pass: "%%" always collapses to "%", only the first "%s" takes Name, and any other '%' is
// copied. For example, "100%% of %s, %s" with "A" gives "100% of A, %s".
QString LxFormatName(const QString& Text, const QString& Name)
{
  QString Result;
  Result.reserve(Text.size() + Name.size());
  bool Placed = false;
  for (int I = 0; I < Text.size(); ++I) {
    // A '%' in the last position has no partner and is copied as is.
    if (Text[I] == QLatin1Char('%') && I + 1 < Text.size()) {
      const QChar Next = Text[I + 1];
      if (Next == QLatin1Char('%')) {
        Result += QLatin1Char('%');
        ++I;
        continue;
      }
      if (Next == QLatin1Char('s') && !Placed) {
        Result += Name;
        Placed = true;
        ++I;
        continue;
      }
    }
    Result += Text[I];
  }
  // With no placeholder, "Delete" and "x.txt" give "Delete x.txt"; an empty Text gives just the
  // name, and an empty Name adds nothing.
  if (!Placed && !Name.isEmpty())
    Result += (Result.isEmpty() ? QString() : QStringLiteral(" ")) + Name;
  return Result;
}
