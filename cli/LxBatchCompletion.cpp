/*
 * Generates shell completion scripts for bash, zsh and fish, and the command and option sections
 * of a manual page, all from the option table of LxOptionInfos and the commands of
 * LxCommandSummaries. LxCompletionScript reads the table once and hands it to one generator. The
 * generators share helpers that pick option names, value options and per-command word lists out of
 * the table, plus quoting helpers for shell and roff text. Each shell script takes the command of
 * the step being typed to be the first word or the word after --then, and offers that command's
 * options along with the common ones (entries with an empty Command).
 */
#include "cli/LxBatchCompletion.h"

#include "cli/LxBatchArguments.h"

#include <QStringList>

#include <vector>

namespace {

using TOptions = std::vector<TLxOptionInfo>;

// Names come in the help's order, which is the order the scripts offer them.
QStringList CommandNames()
{
  QStringList names;
  for (const auto& c : LxCommandSummaries()) names << c.first;
  return names;
}

// The options a command takes: its own, then every command's, each name once.
QStringList OptionNames(const TOptions& Options, const QString& Command)
{
  QStringList names;
  for (const TLxOptionInfo& o : Options) {
    // Only entries whose Command equals the given one pass, so an empty Command yields the common
    // options; Bash appends each command's own list to these inside the script.
    if (o.Command != Command || names.contains(o.Name)) continue;
    names << o.Name;
    if (!o.Short.isEmpty()) names << o.Short;
  }
  return names;
}

// The options whose next word is their value (every command's name for it, once).
QStringList ValueOptions(const TOptions& Options, bool WithWords)
{
  QStringList names;
  for (const TLxOptionInfo& o : Options) {
    // WithWords true keeps only options that have a word list, false only those without one; flags
    // (empty ValueName) are always skipped.
    if (o.ValueName.isEmpty() || o.Values.isEmpty() == WithWords) continue;
    for (const QString& n : {o.Name, o.Short})
      if (!n.isEmpty() && !names.contains(n)) names << n;
  }
  return names;
}

// Single quotes for the shells: 'it'\''s'.
QString Quoted(const QString& Text)
{
  // Closes the quote, adds an escaped quote and reopens it, so any text, quotes included, stays
  // one shell word.
  return QLatin1Char('\'') + QString(Text).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

// For each option with a list of words ("--format|-f"): per command pattern ("*" for every
// command's option, after the commands' own) the words it takes.
std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> WordCases(const TOptions& Options)
{
  std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> result;
  QStringList seen;
  for (const TLxOptionInfo& first : Options) {
    // Each option name is handled once, at its first entry with words, and that entry's short name
    // joins the pattern.
    if (first.Values.isEmpty() || first.ValueName.isEmpty() || seen.contains(first.Name)) continue;
    seen << first.Name;
    QString names = first.Name;
    if (!first.Short.isEmpty()) names += QLatin1Char('|') + first.Short;
    std::vector<std::pair<QString, QString>> cases;
    QString common;
    // Every entry of that name with words is gathered: a command's own becomes a case, while a
    // common one is held back, the last such entry winning.
    for (const TLxOptionInfo& o : Options) {
      if (o.Name != first.Name || o.Values.isEmpty()) continue;
      if (o.Command.isEmpty())
        common = o.Values.join(QLatin1Char(' '));
      else
        cases.emplace_back(o.Command, o.Values.join(QLatin1Char(' ')));
    }
    // The '*' case goes last because a shell case takes the first pattern that matches, so a
    // command's own words win. Example: words 'a b' for crop and 'c d' for every command give crop
    // → 'a b', then * → 'c d'.
    if (!common.isEmpty()) cases.emplace_back(QStringLiteral("*"), common);
    result.emplace_back(names, std::move(cases));
  }
  return result;
}

QString Bash(const TOptions& Options)
{
  const QStringList commands = CommandNames();
  // %1 becomes the commands joined by '|' as a case pattern, %2 the words offered at the first
  // position; in the script a later step's command overwrites an earlier one, so the last step
  // counts.
  QString s = QStringLiteral(
      "# bash completion for halvora-cli (made by halvora-cli --completion bash)\n"
      "_halvora_cli()\n"
      "{\n"
      "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "    local command='' i\n"
      "    # The command of the step being typed: the first word, or the word after --then.\n"
      "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "        if ((i == 1)) || [[ ${COMP_WORDS[i-1]} == --then ]]; then\n"
      "            case ${COMP_WORDS[i]} in\n"
      "                %1) command=${COMP_WORDS[i]} ;;\n"
      "            esac\n"
      "        fi\n"
      "    done\n"
      "    if ((COMP_CWORD == 1)) || [[ $prev == --then ]]; then\n"
      "        COMPREPLY=($(compgen -W '%2' -- \"$cur\"))\n"
      "        return\n"
      "    fi\n"
      "    case $prev in\n")
                  .arg(commands.join(QLatin1Char('|')), commands.join(QLatin1Char(' ')) + QStringLiteral(" --help --version"));
  // Values from a list, per command where they differ (--gravity).
  for (const auto& [names, cases] : WordCases(Options)) {
    // The inner case switches on the step's command; with no match it reaches esac and falls
    // through to option or file completion.
    s += QStringLiteral("        %1)\n            case $command in\n").arg(names);
    for (const auto& [command, words] : cases)
      s += QStringLiteral("                %1) COMPREPLY=($(compgen -W '%2' -- \"$cur\")); return ;;\n").arg(command, words);
    s += QStringLiteral("            esac ;;\n");
  }
  // --output completes folders; it follows the word-list cases, and a case takes its first match.
  s += QStringLiteral("        --output|-o) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n");
  // Other options with a value but no word list return with no reply, so neither option names nor
  // files are offered for their value.
  const QStringList plain = ValueOptions(Options, false);
  QStringList others;
  for (const QString& n : plain)
    if (n != QLatin1String("--output") && n != QLatin1String("-o")) others << n;
  if (!others.isEmpty())
    s += QStringLiteral("        %1) return ;;  # a number, size or text: nothing to offer\n").arg(others.join(QLatin1Char('|')));
  // A word starting with '-' gets the common options plus those of the step's command, appended
  // per case below; any other word gets files.
  s += QStringLiteral("    esac\n"
                      "    if [[ $cur == -* ]]; then\n"
                      "        local options='%1'\n"
                      "        case $command in\n")
           .arg(OptionNames(Options, QString()).join(QLatin1Char(' ')));
  for (const QString& c : commands) {
    const QStringList own = OptionNames(Options, c);
    if (!own.isEmpty()) s += QStringLiteral("            %1) options+=' %2' ;;\n").arg(c, own.join(QLatin1Char(' ')));
  }
  s += QStringLiteral("        esac\n"
                      "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
                      "        return\n"
                      "    fi\n"
                      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                      "}\n"
                      "complete -o filenames -F _halvora_cli halvora-cli\n");
  return s;
}

// "name:help" for _describe, colons in either escaped.
QString Described(const QString& Name, const QString& Help)
{
  // A copy, because QString::replace changes the string it is called on; _describe splits an item
  // at the first unescaped colon, so colons in both parts are escaped.
  QString h = Help;
  return Quoted(QString(Name).replace(QLatin1Char(':'), QLatin1String("\\:")) + QLatin1Char(':') +
                h.replace(QLatin1Char(':'), QLatin1String("\\:")));
}

QString Zsh(const TOptions& Options)
{
  const QStringList commands = CommandNames();
  // zsh's words array starts at 1 with the program name, so the loop and the command test start at
  // index 2, and CURRENT is the index of the word being completed.
  QString s = QStringLiteral(
      "#compdef halvora-cli\n"
      "# zsh completion for halvora-cli (made by halvora-cli --completion zsh)\n"
      "_halvora-cli() {\n"
      "  local command= i\n"
      "  local -a items\n"
      "  # The command of the step being typed: the first word, or the word after --then.\n"
      "  for ((i = 2; i < CURRENT; i++)); do\n"
      "    if (( i == 2 )) || [[ ${words[i-1]} == --then ]]; then\n"
      "      case ${words[i]} in\n"
      "        (%1) command=${words[i]} ;;\n"
      "      esac\n"
      "    fi\n"
      "  done\n"
      "  if (( CURRENT == 2 )) || [[ ${words[CURRENT-1]} == --then ]]; then\n"
      "    items=(\n")
                  .arg(commands.join(QLatin1Char('|')));
  // Commands go in with their summaries, so _describe shows each one's help beside its name.
  for (const auto& c : LxCommandSummaries()) s += QStringLiteral("      %1\n").arg(Described(c.first, c.second));
  s += QStringLiteral("    )\n"
                      "    _describe -t commands command items\n"
                      "    return\n"
                      "  fi\n"
                      "  case ${words[CURRENT-1]} in\n");
  for (const auto& [names, cases] : WordCases(Options)) {
    s += QStringLiteral("    (%1)\n      case $command in\n").arg(names);
    for (const auto& [command, words] : cases)
      s += QStringLiteral("        (%1) compadd -- %2; return ;;\n").arg(command, words);
    s += QStringLiteral("      esac ;;\n");
  }
  // --output offers only folders (_files -/); other value options show a 'value' message instead
  // of completions.
  s += QStringLiteral("    (--output|-o) _files -/; return ;;\n");
  QStringList others;
  for (const QString& n : ValueOptions(Options, false))
    if (n != QLatin1String("--output") && n != QLatin1String("-o")) others << n;
  if (!others.isEmpty()) s += QStringLiteral("    (%1) _message value; return ;;\n").arg(others.join(QLatin1Char('|')));
  s += QStringLiteral("  esac\n"
                      "  if [[ $PREFIX == -* ]]; then\n"
                      "    items=(\n");
  // Builds _describe items for one command's entries (empty: the common ones), each name once,
  // with an item for both the long and the short form; an entry without help is described by its
  // long name.
  const auto describeOptions = [&](const QString& Command, const QString& Indent) {
    QString t;
    QStringList seen;
    for (const TLxOptionInfo& o : Options) {
      if (o.Command != Command || seen.contains(o.Name)) continue;
      seen << o.Name;
      for (const QString& n : {o.Name, o.Short})
        if (!n.isEmpty()) t += Indent + Described(n, o.Help.isEmpty() ? o.Name : o.Help) + QLatin1Char('\n');
    }
    return t;
  };
  s += describeOptions(QString(), QStringLiteral("      "));
  s += QStringLiteral("    )\n"
                      "    case $command in\n");
  for (const QString& c : commands) {
    const QString own = describeOptions(c, QStringLiteral("        "));
    // A command's own items are added after the common ones, only while the step's command
    // matches.
    if (!own.isEmpty()) s += QStringLiteral("      (%1) items+=(\n%2      ) ;;\n").arg(c, own);
  }
  s += QStringLiteral("    esac\n"
                      "    _describe -t options option items\n"
                      "    return\n"
                      "  fi\n"
                      "  _files\n"
                      "}\n"
                      "_halvora-cli \"$@\"\n");
  return s;
}

QString Fish(const TOptions& Options)
{
  const QStringList commands = CommandNames();
  // __halvora_cli_command drops the program name and starts with previous set to --then, so the
  // first word is tested as a command; __halvora_cli_wants_command holds when only the program
  // name is typed or the last word is --then, and there -f turns file completion off.
  QString s = QStringLiteral(
      "# fish completion for halvora-cli (made by halvora-cli --completion fish)\n"
      "# The command of the step being typed: the first word, or the word after --then.\n"
      "function __halvora_cli_command\n"
      "    set -l words (commandline -opc)\n"
      "    set -e words[1]\n"
      "    set -l command ''\n"
      "    set -l previous --then\n"
      "    for word in $words\n"
      "        if test \"$previous\" = --then; and contains -- $word %1\n"
      "            set command $word\n"
      "        end\n"
      "        set previous $word\n"
      "    end\n"
      "    echo $command\n"
      "end\n"
      "function __halvora_cli_wants_command\n"
      "    set -l words (commandline -opc)\n"
      "    test (count $words) -eq 1; or test \"$words[-1]\" = --then\n"
      "end\n"
      "complete -c halvora-cli -n __halvora_cli_wants_command -f\n")
                  .arg(commands.join(QLatin1Char(' ')));
  for (const auto& c : LxCommandSummaries())
    s += QStringLiteral("complete -c halvora-cli -n __halvora_cli_wants_command -a %1 -d %2\n").arg(c.first, Quoted(c.second));
  QStringList seen;
  for (const TLxOptionInfo& o : Options) {
    // The key joins command and name, so an option gets one line per command that lists it.
    if (seen.contains(o.Command + o.Name)) continue;
    seen << o.Command + o.Name;
    QString line = QStringLiteral("complete -c halvora-cli -n ");
    // Common options are offered whenever no command is expected; a command's own only while the
    // step being typed is that command.
    line += o.Command.isEmpty() ? QStringLiteral("'not __halvora_cli_wants_command'")
                                : QStringLiteral("'test (__halvora_cli_command) = %1'").arg(o.Command);
    // -l and -s take names without their dashes: --output becomes output, -o becomes o.
    line += QStringLiteral(" -l ") + o.Name.mid(2);
    if (!o.Short.isEmpty()) line += QStringLiteral(" -s ") + o.Short.mid(1);
    // -x requires a value and offers no files, so the word list or folder list stands alone; -r
    // requires a value and keeps file completion.
    if (!o.Values.isEmpty() && !o.ValueName.isEmpty())
      line += QStringLiteral(" -x -a ") + Quoted(o.Values.join(QLatin1Char(' ')));
    else if (o.Name == QLatin1String("--output"))
      line += QStringLiteral(" -x -a '(__fish_complete_directories)'");
    else if (!o.ValueName.isEmpty())
      line += QStringLiteral(" -r");
    if (!o.Help.isEmpty()) line += QStringLiteral(" -d ") + Quoted(o.Help);
    s += line + QLatin1Char('\n');
  }
  return s;
}

// Text for roff: backslashes, dashes and a leading dot or quote made literal.
QString Roff(const QString& Text)
{
  // Backslashes go first, so the backslash added before each dash is not doubled; \e prints a
  // backslash and \- a literal minus.
  QString t = QString(Text).replace(QLatin1Char('\\'), QLatin1String("\\e")).replace(QLatin1Char('-'), QLatin1String("\\-"));
  // A line starting with a dot or quote would be read as a roff request; the zero-width \& in
  // front stops that.
  if (t.startsWith(QLatin1Char('.')) || t.startsWith(QLatin1Char('\''))) t.prepend(QLatin1String("\\&"));
  return t;
}

QString ManOptions(const TOptions& Options, const QString& Command)
{
  QString s;
  for (const TLxOptionInfo& o : Options) {
    if (o.Command != Command) continue;
    // .TP starts a tagged paragraph: the next line is the tag, the one after it the indented text.
    // Example: -o, --output with value DIR gives \fB\-o\fR, \fB\-\-output\fR \fIDIR\fR.
    s += QStringLiteral(".TP\n");
    QString head;
    if (!o.Short.isEmpty()) head += QStringLiteral("\\fB%1\\fR, ").arg(Roff(o.Short));
    head += QStringLiteral("\\fB%1\\fR").arg(Roff(o.Name));
    if (!o.ValueName.isEmpty()) head += QStringLiteral(" \\fI%1\\fR").arg(Roff(o.ValueName));
    s += head + QLatin1Char('\n');
    s += Roff(o.Help.isEmpty() ? QStringLiteral("see the option before") : o.Help) + QLatin1Char('\n');
  }
  return s;
}

QString Man(const TOptions& Options)
{
  // The text starts at a .SH section and has no .TH title line.
  QString s = QStringLiteral(".SH COMMANDS\n");
  for (const auto& c : LxCommandSummaries()) {
    QString summary = c.second;
    // The first letter is raised and a period added below, making each summary a sentence; an
    // empty summary stays empty.
    if (!summary.isEmpty()) summary[0] = summary[0].toUpper();
    s += QStringLiteral(".SS %1\n%2.\n").arg(Roff(c.first), Roff(summary));
    const QString own = ManOptions(Options, c.first);
    if (!own.isEmpty()) s += own;
  }
  s += QStringLiteral(".SH COMMON OPTIONS\nThese options may stand in any step of a chain.\n") + ManOptions(Options, QString());
  return s;
}

}  // namespace

QString LxCompletionScript(const QString& Shell)
{
  // The table is read once and shared by whichever generator runs; any other Shell value, matched
  // exactly, returns an empty string.
  const TOptions options = LxOptionInfos();
  if (Shell == QLatin1String("bash")) return Bash(options);
  if (Shell == QLatin1String("zsh")) return Zsh(options);
  if (Shell == QLatin1String("fish")) return Fish(options);
  if (Shell == QLatin1String("man")) return Man(options);
  return {};
}
