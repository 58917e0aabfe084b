// LxToolParameters: one description per tool parameter, and the helpers that drive a tool's
// settings and halvora-cli's options from it.
//
// A tool lists its parameters once, in a constexpr table of TLxToolParameter kept in a header
// without widgets (so halvora-cli can read it too). The settings node, the controls' ranges,
// the demonstration values, the command-line options and their help all come from that table;
// the tool itself only says how a value is read and set (ILxParameterValues).
#pragma once

#include <cstdint>
#include <span>

class QString;
class QUuid;
class TLxSDFReader;
class TLxSDFWriter;

enum class TLxParameterKind : uint8_t
{
  Integer,  // one whole number within Min..Max
  Boolean,  // off or on (0 or 1)
  Pair,     // a minimum and a maximum, both within Min..Max, the minimum not above the maximum
};

// A value of any kind: an integer or a Boolean (0 or 1) in Value, a pair in Value and Value2.
struct TLxParameterValue
{
  int32_t Value = 0;
  int32_t Value2 = 0;

  friend bool operator==(const TLxParameterValue&, const TLxParameterValue&) = default;
};

// How halvora-cli offers a parameter as "--Name ValueName". In Help and Expected, "{range}"
// stands for Min..Max and "{default}" for the default; a line break in Help continues the text
// in the help column.
struct TLxCliOption
{
  const char* Name = nullptr;       // null: not an option
  const char* ValueName = nullptr;  // "N", "MIN,MAX"; null: a flag (a Boolean set by its presence)
  const char* Help = nullptr;       // the help line after the option
  const char* Expected = nullptr;   // a wrong value is "not " + Expected: "a brightness {range}"
};

struct TLxToolParameter
{
  // The parameter's name in the tool; a demonstration addresses it as the tool key + Name.
  const char* Name = nullptr;
  TLxParameterKind Kind = TLxParameterKind::Integer;
  int32_t Min = 0;
  int32_t Max = 0;
  // The tool's starting value, and what a demonstration line without a value sets.
  TLxParameterValue Default = {};
  // Items in the tool's settings node, each a 32-bit integer (a Boolean as 0 or 1; a pair
  // keeps its maximum in SettingsItem2). 0: not saved.
  uint32_t SettingsItem = 0;
  uint32_t SettingsItem2 = 0;
  // Registered with the demonstration module.
  bool Demo = false;
  // Language-file text of the control's label (a pair: of its minimum; TextId2 of its maximum).
  int32_t TextId = 0;
  int32_t TextId2 = 0;
  TLxCliOption Option = {};
};

using TLxParameterTable = std::span<const TLxToolParameter>;

// A name a demonstration script may use that is no parameter of the tool: a button, a menu item
// or a point it moves the pointer to, a line that runs it, or both. Listed beside the tool's
// parameter table so that every name a script can use is found there; the tool registers each
// entry under its key + Name (demo/LxDemoParameters.h).
struct TLxDemoTarget
{
  const char* Name = nullptr;
  bool Point = false;    // a target for the pointer
  bool Command = false;  // a script line of that name runs it
  const char* Meaning = nullptr;
};

using TLxDemoTargetTable = std::span<const TLxDemoTarget>;

// The tool's side of its table: the values by their index in it. Setting a value goes through
// the tool's own setter, which may clamp it and moves its control.
class ILxParameterValues
{
public:
  virtual TLxParameterValue ParameterValue(int Index) const = 0;
  virtual void SetParameterValue(int Index, const TLxParameterValue& Value) = 0;

protected:
  ~ILxParameterValues() = default;
};

// ---- settings ----

// Opens the node (NodeId, Guid) and sets every saved parameter found in it, in table order; a
// pair only when both its items are there. False, and nothing set, without the node.
bool LxLoadParameters(TLxSDFReader& Reader, uint32_t NodeId, const QUuid& Guid, TLxParameterTable Table,
                      ILxParameterValues& Values);
// Writes the node (NodeId, Guid) with one integer item per saved value, in table order.
void LxSaveParameters(TLxSDFWriter& Writer, uint32_t NodeId, const QUuid& Guid, TLxParameterTable Table,
                      const ILxParameterValues& Values);

// ---- halvora-cli ----

// "0..255".
QString LxParameterRange(const TLxToolParameter& Parameter);
// The option's value as typed: an integer, or a pair "MIN,MAX", within the range. False, and
// Value unchanged, for anything else. A flag takes no text.
bool LxParseParameterOption(const TLxToolParameter& Parameter, const QString& Text, TLxParameterValue& Value);
// What a wrong value is not: "a brightness 0..255".
QString LxParameterOptionExpected(const TLxToolParameter& Parameter);
// "--target N" (the option as the usage line shows it).
QString LxParameterOptionSynopsis(const TLxToolParameter& Parameter);
// The option's help: "  --target N" padded to Column, then the help text, every further line
// indented to Column; ends with a line break.
QString LxParameterOptionHelp(const TLxToolParameter& Parameter, int Column);
// One help entry in that layout for any left side ("-o, --output DIR") and text.
QString LxOptionHelpLine(const QString& Synopsis, const QString& Help, int Column);
// Text with "{range}" and "{default}" replaced by the parameter's.
QString LxExpandOptionText(const TLxToolParameter& Parameter, const char* Text);
// The help column that fits every option of a command: at least 20.
int LxParameterOptionColumn(std::span<const TLxToolParameter* const> Parameters);
