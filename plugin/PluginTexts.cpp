/*
 * Finds a numbered message in the program's language files for the user's language. UserLanguageId
 * maps the locale variables to a language id. LxPluginText then walks the candidate Languages
 * folders and hands each .ini file to FindText, which reads the file's Language and Strings
 * sections. A hit is converted to UTF-8 from the file's code page. For English no file is read:
 * the English text passed in is returned at once, and also whenever no folder holds a match.
 */
#include "plugin/PluginTexts.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <vector>

namespace {

// The language identifier the program gives the user's locale (the same table as the program's).
int UserLanguageId()
{
  const char* Names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // The first variable that is set and not empty decides, even when it names a language with no
  // file: LANGUAGE=fr with LANG=de gives 1033. A colon list such as de:en counts by its first two
  // letters, so it gives 1031.
  for (const char* Name : Names) {
    const char* Value = std::getenv(Name);
    if (!Value || !*Value)
      continue;
    if (std::strncmp(Value, "de", 2) == 0)
      return 1031;
    if (std::strncmp(Value, "ru", 2) == 0)
      return 1049;
    return 1033;
  }
  return 1033;
}

std::string Trimmed(const std::string& Text)
{
  const size_t First = Text.find_first_not_of(" \t\r");
  if (First == std::string::npos)
    return {};
  // A line of blanks becomes empty; otherwise the span from the first to the last non-blank
  // character is kept.
  return Text.substr(First, Text.find_last_not_of(" \t\r") - First + 1);
}

// Text Number of the file when it is for Language; its code page in CodePage.
bool FindText(const std::string& File, int Language, int Number, std::string& Text, std::string& CodePage)
{
  std::ifstream In(File, std::ios::binary);
  std::string Line, Section;
  bool Matches = false, Found = false;
  const std::string Key = std::to_string(Number);
  while (std::getline(In, Line)) {
    // A byte-order mark is stripped from any line it begins, not only from the first.
    if (Line.compare(0, 3, "\xEF\xBB\xBF") == 0)
      Line.erase(0, 3);
    Line = Trimmed(Line);
    if (!Line.empty() && Line.front() == '[' && Line.back() == ']') {
      Section = Line.substr(1, Line.size() - 2);
      continue;
    }
    const size_t Equal = Line.find('=');
    if (Equal == std::string::npos)
      continue;
    // The line was trimmed, so the value loses blanks at its end but keeps those after the equals
    // sign.
    const std::string Name = Trimmed(Line.substr(0, Equal)), Value = Line.substr(Equal + 1);
    // A later key overrides an earlier one. The file counts only when its LangId matches and the
    // number appears under Strings, in either order.
    if (Section == "Language" && Name == "LangId")
      Matches = std::atoi(Value.c_str()) == Language;
    else if (Section == "Language" && Name == "CodePage")
      CodePage = Trimmed(Value);
    else if (Section == "Strings" && Name == Key) {
      Text = Value;
      Found = true;
    }
  }
  return Matches && Found;
}

bool ToUtf8(const std::string& CodePage, std::string& Text)
{
  // An empty code page, or 65001, means the text is taken as UTF-8 already.
  if (CodePage.empty() || CodePage == "65001")
    return true;
  iconv_t Converter = iconv_open("UTF-8", ("CP" + CodePage).c_str());
  if (Converter == reinterpret_cast<iconv_t>(-1))
    return false;
  // Each input byte yields at most four UTF-8 bytes, so iconv has room for the whole text.
  std::vector<char> Out(Text.size() * 4 + 4);
  char* In = Text.data();
  size_t InLeft = Text.size(), OutLeft = Out.size();
  char* Target = Out.data();
  const bool Ok = iconv(Converter, &In, &InLeft, &Target, &OutLeft) != size_t(-1);
  iconv_close(Converter);
  // On failure Text is left as read, and the caller moves on to the next file.
  if (Ok)
    Text.assign(Out.data(), size_t(Target - Out.data()));
  return Ok;
}

} // namespace

std::string LxPluginText(const std::string& ApplicationDir, int Number, const char* English)
{
  const int Language = UserLanguageId();
  // 1033 is English, so no folder is searched.
  if (Language == 1033 || ApplicationDir.empty())
    return English;
  // The program's data folder: beside it (build tree), share/halvora (installed tree).
  for (const std::string& Folder : {ApplicationDir + "/Languages", ApplicationDir + "/../share/halvora/Languages",
                                    ApplicationDir + "/../Translations/Languages"}) {
    DIR* Dir = opendir(Folder.c_str());
    if (!Dir)
      continue;
    std::string Text;
    bool Found = false;
    // Files are tried in the order readdir returns them. The first file that both holds the text
    // for the language and converts wins.
    while (dirent* Entry = readdir(Dir)) {
      const std::string Name = Entry->d_name;
      if (Name.size() < 5 || Name.compare(Name.size() - 4, 4, ".ini") != 0)
        continue;
      std::string CodePage;
      if (FindText(Folder + "/" + Name, Language, Number, Text, CodePage) && ToUtf8(CodePage, Text)) {
        Found = true;
        break;
      }
    }
    closedir(Dir);
    // A later folder is searched only when no file in this one gave the text.
    if (Found)
      return Text;
  }
  return English;
}
