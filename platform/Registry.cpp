/*
 * Reads and writes the INI registry with plain file streams. A read tries the user file and then
 * each system file in the order RegistryFiles gives, and the first file whose section has the
 * value decides. A write edits one given file and rewrites it whole. Both sides trim blanks and
 * carriage returns and map an empty value name to "@", so they agree on which line is meant.
 */
#include "platform/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

std::string ValueName(const std::string& Name)
{
  // An empty name and "@" both name the same line: the key's default value.
  return Name.empty() ? std::string("@") : Name;
}

std::string Trimmed(const std::string& Text)
{
  // Carriage returns are trimmed as well, so files with CRLF line ends read the same.
  const size_t First = Text.find_first_not_of(" \t\r");
  if (First == std::string::npos)
    return {};
  const size_t Last = Text.find_last_not_of(" \t\r");
  return Text.substr(First, Last - First + 1);
}

std::vector<std::string> RegistryFiles()
{
  // The user's file always comes first, so its values override the system files. Empty entries in
  // the list are skipped: for example, "/etc/xdg::/opt/etc" adds /etc/xdg/Halvora/Registry.ini and
  // /opt/etc/Halvora/Registry.ini.
  std::vector<std::string> Files{LxUserRegistryFile()};
  const char* Dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string List = Dirs && *Dirs ? Dirs : "/etc/xdg";
  std::stringstream Stream(List);
  std::string Dir;
  while (std::getline(Stream, Dir, ':'))
    if (!Dir.empty())
      Files.push_back(Dir + "/" + LxRegistryFileName);
  return Files;
}

// Looks the value up in one file: 1 found, 0 the file lacks it.
bool FindValue(const std::string& File, const std::string& Key, const std::string& Name, std::string& Value)
{
  std::ifstream In(File);
  // A file that cannot be opened counts as lacking the value.
  if (!In)
    return false;
  std::string Line;
  bool InKey = false;
  while (std::getline(In, Line)) {
    const std::string Text = Trimmed(Line);
    if (Text.empty() || Text[0] == ';' || Text[0] == '#')
      continue;
    // Section names compare exactly, including case. A value counts only after its own header, and
    // the first match in the file is taken.
    if (Text.front() == '[' && Text.back() == ']') {
      InKey = Text.substr(1, Text.size() - 2) == Key;
      continue;
    }
    const size_t Equal = Text.find('=');
    if (InKey && Equal != std::string::npos && Trimmed(Text.substr(0, Equal)) == Name) {
      Value = Trimmed(Text.substr(Equal + 1));
      return true;
    }
  }
  return false;
}

bool MakePath(const std::string& Dir)
{
  // Creates each prefix in turn with mode 0700, starting after a leading slash, and accepts
  // folders that already exist. For example, "/a/b/c" makes "/a", then "/a/b", then "/a/b/c".
  for (size_t Slash = Dir.find('/', 1); ; Slash = Dir.find('/', Slash + 1)) {
    const std::string Part = Dir.substr(0, Slash);
    if (::mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    if (Slash == std::string::npos)
      return true;
  }
}

} // namespace

std::string LxUserRegistryFile()
{
  const char* Home = std::getenv("XDG_CONFIG_HOME");
  if (Home && *Home)
    return std::string(Home) + "/" + LxRegistryFileName;
  const char* User = std::getenv("HOME");
  return std::string(User ? User : "") + "/.config/" + LxRegistryFileName;
}

std::string ReadRegistryString(const std::string& Name, const std::string& Default, const std::string& Key)
{
  for (const std::string& File : RegistryFiles()) {
    std::string Value;
    if (FindValue(File, Key, ValueName(Name), Value))
      return Value.size() + 1 > LxRegistryValueBuffer ? Default : Value;
  }
  return Default;
}

bool LxWriteRegistryString(const std::string& File, const std::string& Key, const std::string& Name,
                           const std::string& Value)
{
  std::vector<std::string> Lines;
  {
    // A missing file reads as empty, so the write creates it holding this one section.
    std::ifstream In(File);
    std::string Line;
    while (std::getline(In, Line))
      Lines.push_back(Line);
  }
  const std::string Entry = ValueName(Name) + "=" + Value;
  bool InKey = false, Done = false;
  size_t Insert = Lines.size();
  // Only the first section named Key and its first matching line are considered. Insert stops at
  // the next section's header, so a new entry goes at the end of Key's section; if Key is the last
  // section, the entry goes right after its header.
  for (size_t i = 0; i < Lines.size() && !Done; ++i) {
    const std::string Text = Trimmed(Lines[i]);
    if (!Text.empty() && Text.front() == '[' && Text.back() == ']') {
      if (InKey) {
        Insert = i;
        break;
      }
      InKey = Text.substr(1, Text.size() - 2) == Key;
      if (InKey)
        Insert = i + 1;
      continue;
    }
    const size_t Equal = Text.find('=');
    if (InKey && Equal != std::string::npos && Trimmed(Text.substr(0, Equal)) == ValueName(Name)) {
      Lines[i] = Entry;
      Done = true;
    }
  }
  if (!Done) {
    // The section was not found, so its header is appended and the entry follows it.
    if (!InKey && Insert == Lines.size()) {
      Lines.push_back("[" + Key + "]");
      Insert = Lines.size();
    }
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(Insert), Entry);
  }
  const size_t Slash = File.rfind('/');
  // A name with no folder, or one directly under the root, needs no folders made.
  if (Slash != std::string::npos && Slash > 0 && !MakePath(File.substr(0, Slash)))
    return false;
  // The file is truncated and rewritten with "\n" line ends. The result is false if the stream
  // failed to open or any write failed.
  std::ofstream Out(File, std::ios::trunc);
  for (const std::string& Line : Lines)
    Out << Line << '\n';
  return static_cast<bool>(Out.flush());
}
