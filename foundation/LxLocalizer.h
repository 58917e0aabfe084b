// The localizer: numbered user-interface strings read from language files.
//
// Language files are "*.ini" files in the language folder ("Languages/" beside the program or in
// ../share/halvora, else "../Translations/Languages/"). Section [Language] holds LangId (Windows language identifier)
// and Language (display name); section [Strings] holds number=text lines. One base language is
// chosen at start; the current language can change at run time, and strings it lacks are taken
// from the base language. Localisation handlers run once when registered and again, in
// registration order, after every language change. Main thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/LxMethodList.h"

class TLxLanguage
{
public:
  TLxLanguage(const QString& Name, uint16_t LangId, const QString& FileName)
    : FName(Name), FLangId(LangId), FFileName(FileName) {}

  const QString& Name() const { return FName; }
  uint16_t LangId() const { return FLangId; }
  const QString& FileName() const { return FFileName; }

private:
  QString FName;      // display name, key "Language"
  uint16_t FLangId;   // key "LangId"
  QString FFileName;  // full path of the file
};

struct TLxLocalString
{
  int32_t Id = 0;
  QByteArray Text;  // UTF-8
};

// Ordered list of numbered strings; binary search once sorted.
class TLxLocalStringList
{
public:
  // Replaces the text of an existing record or appends a new one (which unsorts the list).
  void SetString(int32_t Id, const QByteArray& Text);
  // Index of the record with this id, or -1.
  int Find(int32_t Id) const;
  bool GetString(int32_t Id, QByteArray& Text) const;
  void Sort();
  void Clear();

  int Count() const { return static_cast<int>(FItems.size()); }
  const TLxLocalString& Items(int Index) const { return FItems[static_cast<size_t>(Index)]; }
  bool Sorted() const { return FSorted; }

private:
  std::vector<TLxLocalString> FItems;
  bool FSorted = false;
};

// In-memory INI file with the language files' encoding rules applied before parsing:
// a UTF-8 byte-order mark means UTF-8; else a nonzero "CodePage" key (in any section) means every
// line is converted from that Windows code page; else the bytes are read as UTF-8.
// Section and key names compare without regard to case; names and values are trimmed; lines
// starting with ';' are comments; a section that appears twice continues the first. A missing,
// unreadable or oversized (over 16 MB) file is empty.
class TLxLanguageFile
{
public:
  explicit TLxLanguageFile(const QString& FileName);
  // Parses file contents already in memory (FileName is kept for reference only).
  TLxLanguageFile(const QString& FileName, const QByteArray& Contents);

  const QString& FileName() const { return FFileName; }

  bool SectionExists(const QString& Section) const;
  QStringList ReadSections() const;
  // Value of the first line with this key; Default when absent.
  QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
  // Value as a whole number (decimal, or hexadecimal with "0x"/"$"); Default when absent or not
  // a number.
  int32_t ReadInteger(const QString& Section, const QString& Key, int32_t Default) const;
  // All key=value lines of a section, in file order (duplicates kept).
  QList<std::pair<QString, QString>> ReadSectionValues(const QString& Section) const;

  // Loads the "Strings" section into List: cleared, then every line whose key is a whole number,
  // later lines winning, then sorted.
  void LoadStrings(TLxLocalStringList& List) const;

private:
  struct TSection
  {
    QString Name;
    QList<std::pair<QString, QString>> Lines;
  };
  void Parse(const QByteArray& Contents);
  const TSection* FindSection(const QString& Section) const;

  QString FFileName;
  std::vector<TSection> FSections;
};

class TLxLocalizer
{
public:
  // Scans the language folder beside the program (needs the QCoreApplication) and takes the
  // platform's user language.
  TLxLocalizer();
  // Scans LanguageFolder ("*.ini", in name order) and chooses the base language for a user of
  // UserLangId: a file with that identifier, else one of the same primary language (de-AT user,
  // de-DE file), else 1033, else the first file.
  TLxLocalizer(const QString& LanguageFolder, uint16_t UserLangId);
  ~TLxLocalizer();

  TLxLocalizer(const TLxLocalizer&) = delete;
  TLxLocalizer& operator=(const TLxLocalizer&) = delete;

  // "Languages/" of the data folder (LxFindDataFolder: beside the program, else
  // ../share/halvora), else "../Translations/Languages/" from ProgramFolder.
  static QString LanguageFolderFor(const QString& ProgramFolder);

  // The current language's text, else the base language's; false when neither has it.
  bool GetString(int32_t Id, QString& Text) const;
  // Makes a known language current and re-runs every handler; an unknown identifier is ignored
  // (returns false, nothing called).
  bool SetLanguage(uint16_t LangId);

  // Calls Method at once, then appends it to the handlers.
  void RegisterLocalization(const TLxMethod& Method);
  // Removes the most recently added equal handler.
  void UnregisterLocalization(const TLxMethod& Method);

  uint16_t BaseLangId() const { return FBaseLangId; }
  uint16_t LangId() const { return FLangId; }
  int LanguageCount() const { return static_cast<int>(FLanguages.size()); }
  const TLxLanguage* Languages(int Index) const { return FLanguages[static_cast<size_t>(Index)].get(); }
  // First known language with this identifier, or nullptr.
  const TLxLanguage* FindLanguage(uint16_t LangId) const;
  const QString& LanguageFolder() const { return FLanguageFolder; }
  const TLxLocalStringList& BaseStrings() const { return FBaseStrings; }
  const TLxLocalStringList& Strings() const { return FStrings; }
  const TLxMethodList& Handlers() const { return FHandlers; }

private:
  void Init(const QString& LanguageFolder, uint16_t UserLangId);

  uint16_t FBaseLangId = 0;
  uint16_t FLangId = 0;
  std::vector<std::unique_ptr<TLxLanguage>> FLanguages;
  TLxLocalStringList FBaseStrings;
  TLxLocalStringList FStrings;
  TLxMethodList FHandlers;
  QString FLanguageFolder;
};

// The process-wide localizer; created at start-up before the main program and freed last.
// Every operation below is safe while it does not exist: lookups give their default,
// RegisterLocalization still calls the handler once.
extern TLxLocalizer* Localizer;

// Creates the process-wide localizer from the program's folder (no-op when it exists).
void LxCreateLocalizer();
// Installs a localizer built elsewhere (tests); takes ownership and frees the previous one.
// While a localizer is installed it answers LxLocalString (the format lists' and the file
// descriptions' texts).
void LxSetLocalizer(TLxLocalizer* NewLocalizer);
void LxFreeLocalizer();

// String Number in the current language, else in the base language, else Default.
QString GetLocalString(int32_t Number, const QString& Default = QString());
void GetLocalString(int32_t Number, const QString& Default, QString& Text);
// A caption of a menu item, toolbar or button. Default stands in for a text the language files
// lack; without any language file every caption is empty, the main window's as well as the
// modules'.
QString GetLocalCaption(int32_t Number, const QString& Default);
// Sets the thread's locale to the language, then makes it current (ignored when unknown).
void SetLanguage(uint16_t LangId);
uint16_t CurrentLanguage();
uint16_t BaseLanguage();
// Clears List and fills it with the known languages' names, in the order found; Objects, when
// given, receives the matching languages (the list's attached objects).
void GetLanguages(QStringList& List, QList<const TLxLanguage*>* Objects = nullptr);
// Name of the first known language with this identifier; Name is untouched when there is none.
void GetLanguageName(uint16_t LangId, QString& Name);
void RegisterLocalization(const TLxMethod& Method);
void UnregisterLocalization(const TLxMethod& Method);

// Text with its first "%s" replaced by Name ("%%" gives "%"); the name is appended after a
// blank when the text has no placeholder. Language files are outside input: nothing else in
// the text is interpreted.
QString LxFormatName(const QString& Text, const QString& Name);
