// Language files come from anyone who translates the program: parse whatever bytes arrive.
#include "foundation/LxLocalizer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
  const QByteArray Contents(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  TLxLanguageFile File(QStringLiteral("fuzz.ini"), Contents);
  File.ReadInteger(QStringLiteral("Language"), QStringLiteral("LangId"), 0);
  File.ReadString(QStringLiteral("Language"), QStringLiteral("Language"), QString());
  for (const QString& Section : File.ReadSections())
    File.ReadSectionValues(Section);
  TLxLocalStringList List;
  File.LoadStrings(List);
  for (int I = 1; I < List.Count(); ++I)
    if (List.Items(I - 1).Id >= List.Items(I).Id)
      __builtin_trap(); // sorted and unique after loading
  QByteArray Text;
  List.GetString(1, Text);
  return 0;
}
