// Feeds arbitrary bytes to the demonstration script reader, then parses and expands every
// script line as playback would.
#include <cstddef>
#include <cstdint>

#include "demo/LxDemoLanguage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  TLxDemoScript script;
  script.LoadFromBytes(bytes);
  script.GetTitle();
  script.GetInfo(QStringLiteral("Image"));

  TLxDemoLanguage language;
  const QStringList& lines = script.ScriptLines();
  QString command;
  TLxDemoScriptParams params;
  // Playback expands one directive at a time; here a budget keeps one input from expanding
  // hundreds of maximal loops in a row.
  qint64 budget = 4 * TLxDemoLanguage::MaxExpandedLines;
  for (int i = 0; i < lines.size() && budget > 0; ++i) {
    LxParseScriptLine(lines[i], command, params);
    for (int p = 0; p < params.Count(); ++p) {
      params.AsString(p);
      params.AsInteger(p);
      params.AsDouble(p);
    }
    if (language.Expand(lines, i)) {
      budget -= language.QueueCount() + 1;
      while (!language.IsEmpty())
        LxParseScriptLine(language.PopLine(), command, params);
    }
  }
  // The whole input as one parameter list too.
  params.Parse(QString::fromUtf8(bytes));
  return 0;
}
