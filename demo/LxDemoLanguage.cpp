/*
 * Reads the parameter lists and command words of demonstration script lines, loads and saves the
 * sectioned ".dsc" text, and expands preprocessor directives into queued plain lines. A loaded
 * TLxDemoScript keeps its sections in FSections, and FScriptLines points at the lines of the
 * "Script" section. Every member that clears, erases or refills FSections must end with
 * EnsureSections, which puts back "Info" and "Script" and re-points FScriptLines. Expand turns one
 * directive line into plain lines, and PopLine hands them out in order. LxParseScriptLine splits a
 * plain line into an upper-case command and TLxDemoScriptParams values.
 */
#include "demo/LxDemoLanguage.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/LxLocalizer.h"
#include "platform/Iconv.h"
#include "platform/Locale.h"

// ---------------------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------------------

namespace {

bool IsSpace(QChar c)
{
  // Only these four ASCII blanks separate tokens; any other whitespace character belongs to the
  // token it touches.
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

QString Unescape(QString Text)
{
  // Only the two characters backslash and n become a line break; every other backslash stays as
  // written.
  return Text.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

bool StartsWithWord(const QString& Text, qsizetype Pos, QLatin1String Word)
{
  if (QStringView(Text).mid(Pos, Word.size()) != Word)
    return false;
  const qsizetype end = Pos + Word.size();
  // The word must end at the end of the text, a blank or a comma, so "falsey" is read as a
  // bare-word string, not as false.
  return end >= Text.size() || IsSpace(Text[end]) || Text[end] == u',';
}

} // namespace

void TLxDemoScriptParams::Parse(const QString& Text)
{
  Clear();
  const QString text = Text.trimmed();
  const qsizetype n = text.size();
  qsizetype i = 0;
  int32_t index = 0;
  // Values beyond MaxCount are dropped without notice.
  while (i < n && index < MaxCount) {
    while (i < n && IsSpace(text[i]))
      ++i;
    if (i >= n)
      break;
    const QChar c = text[i];
    bool ended = false;
    if (c == u'"' || c == u'\'') {
      // The closing mark is the same quote character and there is no escape, so a text holding one
      // kind of quote must be enclosed in the other, e.g. 'say "hi"'.
      const qsizetype close = text.indexOf(c, i + 1);
      if (close < 0) {
        // An unclosed quote takes the rest of the list.
        SetString(index++, Unescape(text.mid(i + 1)));
        break;
      }
      SetString(index++, Unescape(text.mid(i + 1, close - i - 1)));
      i = close + 1;
    } else if (c == u'+' || c == u'-' || c.isDigit()) {
      const qsizetype start = i;
      bool real = false;
      while (i < n) {
        const QChar d = text[i];
        // Any "." or "E" in the run makes it a double, so "2.5" and "1E3" become doubles and "10"
        // stays an integer.
        if (d == u'.' || d == u'E')
          real = true;
        else if (!(d == u'+' || d == u'-' || (d >= u'0' && d <= u'9')))
          break;
        ++i;
      }
      const QString run = text.mid(start, i - start);
      bool ok = false;
      if (real) {
        const double v = QLocale::c().toDouble(run, &ok);
        if (ok && std::isfinite(v))
          SetDouble(index++, v);
        else
          SetString(index++, run);  // "1.2.3", "+E": not a number, kept as written
      } else {
        const int v = QLocale::c().toInt(run, &ok);
        if (ok) {
          SetInteger(index++, v);
        } else {
          // An integer run too large for 32 bits, e.g. "3000000000", is kept as a double.
          const double d = QLocale::c().toDouble(run, &ok);  // beyond 32 bits
          if (ok && std::isfinite(d))
            SetDouble(index++, d);
          else
            SetString(index++, run);
        }
      }
    } else if (StartsWithWord(text, i, QLatin1String("false"))) {
      SetInteger(index++, 0);
      i += 5;
    } else if (StartsWithWord(text, i, QLatin1String("true"))) {
      // True is stored as -1 and false as 0.
      SetInteger(index++, -1);
      i += 4;
    } else {
      // A bare word such as Image runs up to a blank or a comma.
      const qsizetype start = i;
      while (i < n && !IsSpace(text[i]) && text[i] != u',')
        ++i;
      SetString(index++, text.mid(start, i - start));
    }
    while (i < n && IsSpace(text[i]))
      ++i;
    // Anything other than a comma after a value ends the list. For example, "Hello world" yields
    // only "Hello", and "1 2" yields only 1.
    if (i < n && text[i] == u',')
      ++i;
    else
      ended = true;
    if (ended)
      break;
  }
}

bool TLxDemoScriptParams::IsNumber(int Index) const
{
  const auto* item = Items(Index);
  return item && (item->Type == LxPropInteger || item->Type == LxPropDouble);
}

bool TLxDemoScriptParams::IsInteger(int Index) const
{
  const auto* item = Items(Index);
  return item && item->Type == LxPropInteger;
}

double TLxDemoScriptParams::AsDouble(int Index) const
{
  return IsNumber(Index) ? GetValue(Index).toDouble() : 0.0;
}

int TLxDemoScriptParams::AsInteger(int Index) const
{
  if (IsInteger(Index))
    return GetValue(Index).toInt();
  if (!IsNumber(Index))
    return 0;
  // The value is rounded in the default rounding mode, so 2.5 becomes 2. Anything at or beyond the
  // int limits is clamped, so 3e9 becomes the int maximum.
  const double v = std::nearbyint(GetValue(Index).toDouble());
  if (!(v > std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  if (!(v < std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

QString TLxDemoScriptParams::AsString(int Index) const
{
  const auto* item = Items(Index);
  if (!item)
    return QString();
  if (item->Type == LxPropDouble)
    return QLocale::c().toString(GetValue(Index).toDouble(), 'g', 17);
  return GetValue(Index).toString();
}

bool LxParseScriptLine(const QString& Line, QString& Command, TLxDemoScriptParams& Params)
{
  Command.clear();
  Params.Clear();
  const qsizetype n = Line.size();
  qsizetype i = 0;
  while (i < n && (Line[i] == u' ' || Line[i] == u'\t'))
    ++i;
  const qsizetype start = i;
  // The command word ends at a blank, a tab or "("; the parameter text starts at that character.
  while (i < n && Line[i] != u' ' && Line[i] != u'\t' && Line[i] != u'(')
    ++i;
  const QString word = Line.mid(start, i - start).toUpper();
  if (word.isEmpty())
    return false;
  const QChar first = word[0];
  // Lines whose word starts with "#" count as comments here as well.
  if (first == u'#' || first == u'*' || first == u'/' || first == u';')
    return false;
  while (i < n && (Line[i] == u' ' || Line[i] == u'\t'))
    ++i;
  Command = word;
  // Params stays empty when nothing follows the command word.
  if (i < n)
    Params.Parse(Line.mid(i));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Script
// ---------------------------------------------------------------------------------------------

namespace {

const QString InfoSection = QStringLiteral("Info");
const QString ScriptSection = QStringLiteral("Script");

// Trims every character up to the blank, as the file reader always did.
QString TrimBlanks(const QString& Text)
{
  qsizetype b = 0, e = Text.size();
  // Strips every code unit up to 0x20, control characters included, not just the whitespace that
  // trimmed() would remove.
  while (b < e && Text[b].unicode() <= 0x20)
    ++b;
  while (e > b && Text[e - 1].unicode() <= 0x20)
    --e;
  return Text.mid(b, e - b);
}

// "key = value" -> "key=value": only the blanks around the first "=".
QString TightenEquals(const QString& Line)
{
  // Only the first "=" is tightened, so "a = b = c" becomes "a=b = c".
  const qsizetype eq = Line.indexOf(u'=');
  if (eq < 0)
    return Line;
  qsizetype l = eq, r = eq + 1;
  while (l > 0 && (Line[l - 1] == u' ' || Line[l - 1] == u'\t'))
    --l;
  while (r < Line.size() && (Line[r] == u' ' || Line[r] == u'\t'))
    ++r;
  return Line.left(l) + u'=' + Line.mid(r);
}

bool IsSectionHeader(const QString& Line)
{
  // "[]" also qualifies and gives a section with an empty name.
  return Line.size() >= 2 && Line.startsWith(u'[') && Line.endsWith(u']');
}

// The narrow code page a section's texts are written in: a language section's own, any other
// the system's.
unsigned SectionCodePage(const QString& Name)
{
  bool ok = false;
  const uint id = Name.toUInt(&ok);
  // A name read as a decimal id from 1 to 65535, e.g. "1031", uses that id's code page when the
  // lookup returns a nonzero one. "Info", "Script", "0" and ids with no code page fall back to the
  // system code page.
  if (ok && id > 0 && id <= 0xFFFF)
    if (const unsigned cp = LxDefaultAnsiCodePage(static_cast<uint16_t>(id)))
      return cp;
  return LxSystemAnsiCodePage();
}

QString DecodeNarrow(unsigned CodePage, const QByteArray& Bytes)
{
  QString text;
  if (LxCodePageToUnicode(CodePage, Bytes, text))
    return text;
  // When conversion fails, Latin-1 maps each byte to one character, so no byte is lost.
  return QString::fromLatin1(Bytes);
}

} // namespace

TLxDemoScript::TLxDemoScript()
{
  // A new script already holds empty "Info" and "Script" sections.
  EnsureSections();
}

void TLxDemoScript::EnsureSections()
{
  if (FindSection(InfoSection) < 0)
    AddSection(InfoSection);
  int s = FindSection(ScriptSection);
  if (s < 0)
    s = AddSection(ScriptSection);
  // The pointer targets a TSection on the heap owned by a unique_ptr, so it stays valid when the
  // vector grows. It dangles once that section is erased or cleared, which is why every such path
  // calls this function again.
  FScriptLines = &FSections[static_cast<size_t>(s)]->Lines;
}

bool TLxDemoScript::LoadFromFile(const QString& FileName)
{
  QFile file(FileName);
  // An unopenable or oversized file returns false before anything is read, and the script keeps
  // its contents.
  if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
    return false;
  const QByteArray contents = file.readAll();
  // A read error also returns before LoadFromBytes runs, so the script is left unchanged.
  if (file.error() != QFileDevice::NoError)
    return false;
  LoadFromBytes(contents);
  // The path is remembered only after a successful read.
  FFileName = FileName;
  return true;
}

void TLxDemoScript::LoadFromBytes(const QByteArray& Contents)
{
  QByteArray data = Contents;
  // The UTF-8 mark is removed, and its presence makes the whole file decode as UTF-8 and sets
  // FUtf8 so the script is saved the same way.
  const bool utf8 = data.startsWith("\xEF\xBB\xBF");
  if (utf8)
    data.remove(0, 3);
  FSections.clear();
  FScriptLines = nullptr;
  FUtf8 = utf8;

  TSection* current = nullptr;
  unsigned codePage = 0;
  qsizetype pos = 0;
  const qsizetype n = data.size();
  while (pos < n) {
    // CR LF, LF and a lone CR all end a line.
    qsizetype end = pos;
    while (end < n && data[end] != '\n' && data[end] != '\r')
      ++end;
    const QByteArray raw = data.mid(pos, end - pos);
    pos = end + 1;
    // A CR LF pair consumes both bytes. For "a\r\nb", end is 1 and pos moves to 2 and then to 3,
    // so no empty line appears between the two lines.
    if (end + 1 < n && data[end] == '\r' && data[end + 1] == '\n')
      ++pos;
    // Section headers are plain ASCII; the section decides how its texts are decoded.
    QString line = TrimBlanks(utf8 || !current ? QString::fromUtf8(raw) : DecodeNarrow(codePage, raw));
    // Blank lines and ";" comments are dropped, so a later save does not write them back.
    if (line.isEmpty() || line.startsWith(u';'))
      continue;
    if (IsSectionHeader(line)) {
      const QString name = line.mid(1, line.size() - 2).trimmed();
      // Duplicate names are kept; FindSection finds only the first of them.
      FSections.push_back(std::make_unique<TSection>(TSection{name, {}}));
      current = FSections.back().get();
      codePage = SectionCodePage(name);
      continue;
    }
    // Lines that come before any header are discarded.
    if (current)
      current->Lines.append(TightenEquals(line));
  }
  // Even an empty input ends with both required sections present.
  EnsureSections();
}

void TLxDemoScript::LoadFromStrings(const QStringList& Lines)
{
  FSections.clear();
  FScriptLines = nullptr;
  // A U+FEFF mark is looked for only at the start of the first line, and it is removed before that
  // line is trimmed. The file name stays as it was.
  FUtf8 = !Lines.isEmpty() && Lines.first().startsWith(QChar(0xFEFF));
  TSection* current = nullptr;
  bool first = true;
  for (QString line : Lines) {
    if (first && FUtf8)
      line.remove(0, 1);
    first = false;
    line = TrimBlanks(line);
    if (line.isEmpty() || line.startsWith(u';'))
      continue;
    if (IsSectionHeader(line)) {
      FSections.push_back(
          std::make_unique<TSection>(TSection{line.mid(1, line.size() - 2).trimmed(), {}}));
      current = FSections.back().get();
      continue;
    }
    if (current)
      current->Lines.append(TightenEquals(line));
  }
  EnsureSections();
}

bool TLxDemoScript::SaveToFile(const QString& FileName) const
{
  QByteArray out;
  bool utf8 = FUtf8;
  // A narrow script is encoded section by section, each in its own code page.
  if (!utf8) {
    for (const auto& section : FSections) {
      const unsigned cp = SectionCodePage(section->Name);
      QByteArray bytes;
      bool replaced = false;
      const QString text = u'[' + section->Name + u']' + QLatin1String("\r\n")
          + (section->Lines.isEmpty() ? QString() : section->Lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n"));
      // Any character that a code page cannot hold abandons the narrow bytes. The whole file, mark
      // included, is then rebuilt as UTF-8 in the branch below.
      if (!LxUnicodeToCodePage(cp, text, bytes, &replaced) || replaced) {
        // The narrow code page cannot hold these texts: keep them whole as UTF-8.
        utf8 = true;
        break;
      }
      out += bytes;
    }
  }
  if (utf8) {
    out = QByteArray("\xEF\xBB\xBF");
    for (const auto& section : FSections) {
      out += '[' + section->Name.toUtf8() + "]\r\n";
      for (const QString& line : section->Lines)
        out += line.toUtf8() + "\r\n";
    }
  }
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
  // leaves the existing file as it was.
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  // On a short write the function returns without commit, and the temporary file is discarded.
  if (file.write(out) != out.size())
    return false;
  return file.commit();
}

QString TLxDemoScript::SectionValue(int Section, const QString& Key) const
{
  // -1 from a failed FindSection gives an empty value.
  if (Section < 0)
    return QString();
  for (const QString& line : Sections(Section).Lines) {
    const qsizetype eq = line.indexOf(u'=');
    // Keys are compared without case against the text before the first "=", and the first matching
    // line wins. Lines without "=" are skipped.
    if (eq >= 0 && QStringView(line).left(eq).compare(Key, Qt::CaseInsensitive) == 0)
      return line.mid(eq + 1);
  }
  return QString();
}

QString TLxDemoScript::GetText(const QString& Key) const
{
  // The language numbers are written in decimal and used as section names, e.g. 1031 looks up
  // section "1031".
  int s = FindSection(QString::number(CurrentLanguage()));
  if (s < 0)
    s = FindSection(QString::number(BaseLanguage()));
  return SectionValue(s, Key);
}

QString TLxDemoScript::GetInfo(const QString& Key) const
{
  return SectionValue(FindSection(InfoSection), Key);
}

QString TLxDemoScript::GetTitle() const
{
  QString title = GetText(QStringLiteral("Title"));
  if (title.isEmpty())
    title = GetInfo(QStringLiteral("Title"));
  if (title.isEmpty())
    title = QFileInfo(FFileName).completeBaseName();
  // "&12" becomes program text 12; "&x" or a bare "&" is returned as written.
  if (title.startsWith(u'&')) {
    bool ok = false;
    const int number = title.mid(1).toInt(&ok);
    if (ok)
      title = GetLocalString(number);
  }
  return title;
}

int TLxDemoScript::FindSection(const QString& Name) const
{
  for (size_t i = 0; i < FSections.size(); ++i)
    if (FSections[i]->Name.compare(Name, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

int TLxDemoScript::AddSection(const QString& Name)
{
  FSections.push_back(std::make_unique<TSection>(TSection{Name, {}}));
  return static_cast<int>(FSections.size()) - 1;
}

void TLxDemoScript::DeleteSection(int Index)
{
  if (Index < 0 || Index >= SectionCount())
    return;
  // Erasing shifts every later index down by one. EnsureSections then re-adds "Info" or "Script"
  // at the end when one of them was deleted, and re-points FScriptLines.
  FSections.erase(FSections.begin() + Index);
  EnsureSections();
}

void TLxDemoScript::Assign(const TLxDemoScript& Source)
{
  // Without this check, clearing FSections would destroy the source's own sections before they
  // were copied.
  if (&Source == this)
    return;
  FSections.clear();
  FScriptLines = nullptr;
  for (const auto& section : Source.FSections)
    FSections.push_back(std::make_unique<TSection>(*section));
  FUtf8 = Source.FUtf8;
  FFileName = Source.FFileName;
  EnsureSections();
}

void TLxDemoScript::Clear()
{
  FSections.clear();
  FScriptLines = nullptr;
  // The file name is kept; only New forgets it.
  FUtf8 = false;
  EnsureSections();
}

void TLxDemoScript::New()
{
  Clear();
  FFileName.clear();
}

// ---------------------------------------------------------------------------------------------
// Preprocessor
// ---------------------------------------------------------------------------------------------

namespace {

// Cuts the first blank-separated token off Text (no quoting).
QString NextToken(QString& Text)
{
  // Quotes are not honoured, so the text "a b" in quotes splits into two tokens. Text is left
  // holding what follows the token and its trailing blanks.
  qsizetype i = 0;
  const qsizetype n = Text.size();
  while (i < n && (Text[i] == u' ' || Text[i] == u'\t'))
    ++i;
  const qsizetype start = i;
  while (i < n && Text[i] != u' ' && Text[i] != u'\t')
    ++i;
  const QString token = Text.mid(start, i - start);
  while (i < n && (Text[i] == u' ' || Text[i] == u'\t'))
    ++i;
  Text = Text.mid(i);
  return token;
}

QStringList Tokens(QString Text)
{
  QStringList list;
  // NextToken returns an empty token only once Text is used up, so this loop reads every token.
  for (QString t = NextToken(Text); !t.isEmpty(); t = NextToken(Text))
    list.append(t);
  return list;
}

bool ParseWhole(const QString& Text, qint64& Value)
{
  bool ok = false;
  Value = Text.toLongLong(&ok);
  // Bounds limited to int keep later qint64 arithmetic such as to - from far from overflow.
  return ok && Value >= std::numeric_limits<int>::min() && Value <= std::numeric_limits<int>::max();
}

const QString HalfPause = QStringLiteral("Pause 0.5");

} // namespace

TLxDemoLanguage& LxDemoLanguage()
{
  // The object is built on the first call and shared by every later caller.
  static TLxDemoLanguage language;
  return language;
}

void TLxDemoLanguage::Clear()
{
  FQueue.clear();
  FError.clear();
}

QString TLxDemoLanguage::PopLine()
{
  if (FQueue.empty())
    return QString();
  QString line = std::move(FQueue.front());
  FQueue.pop_front();
  return line;
}

bool TLxDemoLanguage::Expand(const QStringList& Lines, int Index)
{
  FError.clear();
  if (Index < 0 || Index >= Lines.size())
    return false;
  // Most directives resume at their own line; the block directives move this to their "#OD" line.
  FResumeLine = Index;
  QString rest = Lines[Index];
  // Only the directive word is made upper case; its arguments keep their case.
  const QString directive = NextToken(rest).toUpper();
  const QStringList t = Tokens(rest);
  auto token = [&t](int i) { return i < t.size() ? t[i] : QString(); };
  // Each token from the given position on becomes a Message line followed by a half-second pause.
  // Because tokens are cut at blanks, a message cannot contain a blank.
  auto messages = [&](int from) {
    for (int i = from; i < t.size(); ++i) {
      Add(QStringLiteral("Message ") + t[i]);
      Add(HalfPause);
    }
  };
  auto moveTo = [&](const QString& target) {
    Add(HalfPause);
    // trimmed() makes a missing target give a bare "MouseCurvedMove".
    Add((QStringLiteral("MouseCurvedMove ") + target).trimmed());
    Add(HalfPause);
  };
  // Counting loops: whole-number bounds and a step that is not 0; the sign of the step follows
  // the direction. Returns the number of iterations, or -1 with FError set.
  auto countLoop = [&](const QString& a, const QString& b, const QString& s, qint64& from,
                       qint64& step) -> qint64 {
    qint64 to = 0;
    step = 1;
    if (!ParseWhole(a, from) || !ParseWhole(b, to) || (!s.isEmpty() && !ParseWhole(s, step))) {
      FError = QStringLiteral("Invalid loop: the bounds and the step must be whole numbers.");
      return -1;
    }
    if (step == 0) {
      FError = QStringLiteral("Invalid loop: the step must not be 0.");
      return -1;
    }
    // The step's sign follows the direction. "10 1 3" gives step -3 and (1 - 10) / -3 + 1 = 4
    // passes with 10, 7, 4, 1, while "1 10 4" gives 9 / 4 + 1 = 3 passes with 1, 5, 9.
    step = std::llabs(step);
    if (to < from)
      step = -step;
    return (to - from) / step + 1;
  };

  // Nothing a script asks for may flood the queue: too many lines or too much text is an error.
  auto tooLargeExpansion = [&](qint64 lines, qint64 chars) {
    // When both limits are exceeded, the message names the line limit.
    if (lines <= MaxExpandedLines && chars <= MaxExpandedChars)
      return false;
    FError = QStringLiteral("Loop too long: more than %1 lines.").arg(MaxExpandedLines);
    if (lines <= MaxExpandedLines)
      FError = QStringLiteral("Loop too long: more than %1 characters.").arg(MaxExpandedChars);
    return true;
  };

  if (directive == QLatin1String("#TO")) {
    moveTo(token(0));
    messages(1);
  } else if (directive == QLatin1String("#TOIMAGE")) {
    moveTo(QStringLiteral("Image, ") + token(0));
    messages(1);
  } else if (directive == QLatin1String("#START")) {
    // The pointer is first placed at the image origin at a fixed speed, and only then moved to the
    // target.
    Add(QStringLiteral("MouseSpeed 5"));
    Add(QStringLiteral("MouseTo Image, 0, 0"));
    moveTo(QStringLiteral("Image, ") + token(0));
    messages(1);
  } else if (directive == QLatin1String("#USE")) {
    moveTo(token(0));
    if (t.size() > 1) {
      Add(QStringLiteral("Message ") + t[1]);
      Add(HalfPause);
    }
    // The control's name alone is queued as a command line, after the move and the optional first
    // message.
    Add(token(0));
    Add(HalfPause);
    messages(2);
  } else if (directive == QLatin1String("#SET")) {
    moveTo(token(0));
    if (t.size() > 2) {
      Add(QStringLiteral("Message ") + t[2]);
      Add(HalfPause);
    }
    // The control's name is queued followed by its value, e.g. "#SET Zoom 3" queues "Zoom 3".
    Add((token(0) + u' ' + token(1)).trimmed());
    Add(HalfPause);
    messages(3);
  } else if (directive == QLatin1String("#FINISH")) {
    for (const char* line : {"MouseSpeed 5", "MouseCurvedMove OriginalImageButton", "MouseDown",
                             "Message &392", "MouseUp", "Message &393"})
      Add(QString::fromLatin1(line));
    for (int i = 0; i < 3; ++i) {
      Add(QStringLiteral("MouseDown"));
      Add(HalfPause);
      Add(QStringLiteral("MouseUp"));
      Add(HalfPause);
    }
  } else if (directive == QLatin1String("#FOR")) {
    // The cost of each pause-and-command pair is the lengths of the pause and the command plus 24
    // characters for "Pause ", the blank and the number.
    auto tooLarge = [&](qint64 lines, qint64 pairChars) {
      return tooLargeExpansion(lines, lines / 2 * pairChars);
    };
    if (t.size() < 4) {
      FError = QStringLiteral("Invalid loop: \"#FOR\" needs a pause, a command and two bounds.");
      // A malformed directive still returns true, with nothing queued and Error set.
      return true;
    }
    qint64 v = 0, step = 1;
    const qint64 count = countLoop(t[2], t[3], token(4), v, step);
    if (count < 0)
      return true;
    if (tooLarge(count * 2, t[0].size() + t[1].size() + 24))
      return true;
    for (qint64 i = 0; i < count; ++i, v += step) {
      Add(QStringLiteral("Pause ") + t[0]);
      // "#FOR 0.2 Zoom 1 3" queues "Pause 0.2", "Zoom 1", "Pause 0.2", "Zoom 2", "Pause 0.2",
      // "Zoom 3".
      Add(t[1] + u' ' + QString::number(v));
    }
  } else if (directive == QLatin1String("#EACH")) {
    if (t.size() < 2) {
      FError = QStringLiteral("Invalid loop: \"#EACH\" needs a pause and a command.");
      return true;
    }
    // Each value costs two lines, and twice the directive line's length bounds the text they add.
    if (tooLargeExpansion(qint64(t.size() - 2) * 2, qint64(Lines[Index].size()) * 2))
      return true;
    QString command = t[1];
    const QString upper = command.toUpper();
    // "#EACH 0.5 MouseMove 10,20 30,40" queues "MouseMove Image, 10,20" and then "MouseMove Image,
    // 30,40", each after its pause.
    if (upper == QLatin1String("MOUSEMOVE") || upper == QLatin1String("MOUSECURVEDMOVE"))
      command += QLatin1String(" Image,");
    for (int i = 2; i < t.size(); ++i) {
      Add(QStringLiteral("Pause ") + t[0]);
      Add(command + u' ' + t[i]);
    }
  } else if (directive == QLatin1String("#DOFOR") || directive == QLatin1String("#DOEACH")) {
    // The block runs up to the next "#OD"; without one, to the end of the script, once.
    int od = Index + 1;
    // Only the first token of each line is checked, and blocks do not nest: the first "#OD" closes
    // the block.
    while (od < Lines.size()) {
      QString line = Lines[od];
      if (NextToken(line).toUpper() == QLatin1String("#OD"))
        break;
      ++od;
    }
    const bool closed = od < Lines.size();
    const QStringList block = Lines.mid(Index + 1, od - Index - 1);
    FResumeLine = od;
    // Lines of a block, and characters of one pass over it (markers may grow into values).
    auto tooLarge = [&](qint64 passes, qint64 passChars) {
      // An empty block still counts one line per pass, so a huge count over nothing is refused as
      // well.
      return tooLargeExpansion(passes * std::max<qint64>(block.size(), 1), passes * passChars);
    };
    const bool counting = directive == QLatin1String("#DOFOR");
    const QString marker = counting ? QStringLiteral("#FOR") : QStringLiteral("#EACH");
    // Each occurrence of the marker needs at least the marker's own length of text, which bounds
    // how many replacements one pass can make.
    qint64 blockChars = 0, markers = 0;  // markers: at most one per marker length of text
    for (const QString& line : block) {
      blockChars += line.size();
      markers += line.size() / marker.size();
    }
    QStringList values;
    if (counting) {
      if (t.size() < 2) {
        FError = QStringLiteral("Invalid loop: \"#DOFOR\" needs two bounds.");
        return true;
      }
      qint64 v = 0, step = 1;
      const qint64 count = countLoop(t[0], t[1], token(2), v, step);
      if (count < 0)
        return true;
      // Eleven characters is the longest 32-bit decimal, "-2147483648", so this bounds how much a
      // replaced marker can grow.
      if (tooLarge(count, blockChars + markers * 11))
        return true;
      // An unclosed block runs once, with the first value only.
      for (qint64 i = 0; i < (closed ? count : 1); ++i, v += step)
        values.append(QString::number(v));
    } else {
      qint64 longest = 0;
      // The longest token bounds how much any replaced marker can grow.
      for (const QString& value : t)
        longest = std::max<qint64>(longest, value.size());
      if (tooLarge(t.size(), blockChars + markers * longest))
        return true;
      values = closed ? t : t.mid(0, 1);
    }
    for (const QString& value : values)
      for (QString line : block)
        Add(line.replace(marker, value, Qt::CaseInsensitive));
  } else {
    // For any other line, false is returned and nothing is queued.
    return false;
  }
  return true;
}
