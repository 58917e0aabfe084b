// Demonstration scripts: the ".dsc" file, the syntax of one line and its parameters, and the
// preprocessor directives that expand one line into many.
//
// A script is an INI-like text: sections "[Info]" (key=value, "Title"), "[Script]" (the lines
// played from first to last) and one section per decimal language identifier holding the
// translated texts that messages refer to as "%key". Playback (LxDemo) executes the lines.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

#include "foundation/LxClasses.h"

// The parameters of one script line: values at positions 0, 1, 2, ... (integers, doubles and
// strings, as in any property bag).
class TLxDemoScriptParams : public TLxProperties
{
public:
  // No line needs more; further values are ignored.
  static constexpr int MaxCount = 1024;

  TLxDemoScriptParams() = default;
  // Replaces the contents with the values read from a parameter list such as
  // `Image, 10, 20` or `"Hello", 2.5`. "." is the decimal separator whatever the locale.
  void Parse(const QString& Text);
  using TLxCustomProperties::Assign;
  void Assign(const TLxDemoScriptParams& Source) { TLxCustomProperties::Assign(&Source); }

  bool IsNumber(int Index) const;
  bool IsInteger(int Index) const;
  // The value as a number (0 for strings and absent values), as an integer (doubles rounded
  // to nearest, clamped to the 32-bit range), or as text.
  double AsDouble(int Index) const;
  int AsInteger(int Index) const;
  QString AsString(int Index) const;
};

// Splits a script line into its command word (upper case) and parameters. Returns false for
// an empty line and for comments (words beginning with "#", "*", "/" or ";"); then Command is
// empty and Params is cleared.
bool LxParseScriptLine(const QString& Line, QString& Command, TLxDemoScriptParams& Params);

// A demonstration script: sections of lines, loaded from and saved to ".dsc" files.
class TLxDemoScript
{
public:
  struct TSection
  {
    QString Name;
    QStringList Lines;
  };

  TLxDemoScript();
  TLxDemoScript(const TLxDemoScript&) = delete;
  TLxDemoScript& operator=(const TLxDemoScript&) = delete;

  // Larger files are not scripts; they are refused rather than read whole.
  static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

  // Remembers the path and reads the file; false (script unchanged) when it cannot be read.
  bool LoadFromFile(const QString& FileName);
  // Reads the contents of a file already in memory. Narrow texts are decoded per section: a
  // language section in that language's code page, any other in the system's.
  void LoadFromBytes(const QByteArray& Contents);
  // Reads lines that are already text (a leading U+FEFF marks the script as UTF-8).
  void LoadFromStrings(const QStringList& Lines);
  // Writes "[name]" and the lines of every section, CR LF line ends. A UTF-8 script is written
  // with its mark, so that it reads back as UTF-8; so is a narrow one whose texts its code
  // pages cannot hold. False when the file cannot be written.
  bool SaveToFile(const QString& FileName) const;

  // The translated text of the current language's section, else the base language's.
  QString GetText(const QString& Key) const;
  // GetText("Title"), else the "Info" title, else the file's base name; "&N" is program text N.
  QString GetTitle() const;
  // A key's value in "Info", or empty.
  QString GetInfo(const QString& Key) const;

  // Section by name (case ignored), or -1.
  int FindSection(const QString& Name) const;
  // Appends an empty section; returns its index.
  int AddSection(const QString& Name);
  // Deletes by index ("Info" and "Script" come back empty at the end when deleted).
  void DeleteSection(int Index);
  void Assign(const TLxDemoScript& Source);
  void Clear();
  // Empties the script to its two empty sections and forgets the file name.
  void New();

  int SectionCount() const { return static_cast<int>(FSections.size()); }
  TSection& Sections(int Index) { return *FSections[static_cast<size_t>(Index)]; }
  const TSection& Sections(int Index) const { return *FSections[static_cast<size_t>(Index)]; }
  // The lines of the "Script" section, which playback executes.
  QStringList& ScriptLines() { return *FScriptLines; }
  const QStringList& ScriptLines() const { return *FScriptLines; }

  bool Utf8() const { return FUtf8; }
  void SetUtf8(bool Value) { FUtf8 = Value; }
  const QString& FileName() const { return FFileName; }
  void SetFileName(const QString& Value) { FFileName = Value; }

private:
  void EnsureSections();
  QString SectionValue(int Section, const QString& Key) const;

  bool FUtf8 = false;
  QString FFileName;
  std::vector<std::unique_ptr<TSection>> FSections;
  QStringList* FScriptLines = nullptr;  // lines of the "Script" section (owned by FSections)
};

// The preprocessor: directives ("#TO", "#FOR", "#DOFOR" ... "#OD", ...) expand one script line
// into plain lines that playback then executes from a queue.
class TLxDemoLanguage
{
public:
  // Upper bounds on what one directive may queue; a larger loop is a script error.
  static constexpr int MaxExpandedLines = 100000;
  static constexpr qint64 MaxExpandedChars = 16 * 1024 * 1024;

  // Looks at line Index of Lines. Returns true when it is a directive: its lines are queued
  // (none when the directive is malformed; Error() then says why) and ResumeLine() tells where
  // the script continues. Returns false for any other line.
  bool Expand(const QStringList& Lines, int Index);
  // Takes the first queued line (empty when none is queued).
  QString PopLine();
  bool IsEmpty() const { return FQueue.empty(); }
  int QueueCount() const { return static_cast<int>(FQueue.size()); }
  void Clear();

  int ResumeLine() const { return FResumeLine; }
  // The script error of the last Expand, or empty.
  const QString& Error() const { return FError; }

private:
  void Add(const QString& Line) { FQueue.push_back(Line); }

  std::deque<QString> FQueue;
  int FResumeLine = 0;
  QString FError;
};

// The process-wide preprocessor used by playback.
TLxDemoLanguage& LxDemoLanguage();
