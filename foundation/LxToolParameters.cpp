/*
 * Stores a tool's parameters as integer items of a settings node and turns the same table into
 * halvora-cli option parsing and help text. A parameter's position in the table is the index
 * passed to ILxParameterValues, so loading and saving walk the table in order and skip entries
 * whose SettingsItem is 0. Help lines are aligned to a column that LxParameterOptionColumn derives
 * from the longest synopsis.
 */
#include "foundation/LxToolParameters.h"

#include "foundation/LxSDF.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>

// ---- settings ----

bool LxLoadParameters(TLxSDFReader& Reader, uint32_t NodeId, const QUuid& Guid, TLxParameterTable Table,
                      ILxParameterValues& Values)
{
  // Returns false before any value is set; CloseNode is only called after a successful open.
  if (!Reader.OpenNode(NodeId, Guid))
    return false;
  // One variable for every single item: an item of another type is found but leaves the value
  // as the item before left it.
  int32_t V = 0;
  for (size_t I = 0; I < Table.size(); ++I) {
    const TLxToolParameter& P = Table[I];
    if (!P.SettingsItem)
      continue;
    // The table position is the index the tool uses for this value.
    const int Index = static_cast<int>(I);
    switch (P.Kind) {
      case TLxParameterKind::Integer:
        // Only a successful read sets the value; otherwise the tool keeps its current one.
        if (Reader.ReadInteger(P.SettingsItem, V))
          Values.SetParameterValue(Index, {V});
        break;
      case TLxParameterKind::Boolean:
        if (Reader.ReadInteger(P.SettingsItem, V))
          Values.SetParameterValue(Index, {V != 0 ? 1 : 0});
        break;
      case TLxParameterKind::Pair: {
        int32_t Min = 0, Max = 0;
        // Because of short-circuiting, the maximum is not read when the minimum fails, and the
        // pair is set only when both reads succeed.
        if (Reader.ReadInteger(P.SettingsItem, Min) && Reader.ReadInteger(P.SettingsItem2, Max))
          Values.SetParameterValue(Index, {Min, Max});
        break;
      }
    }
  }
  Reader.CloseNode();
  return true;
}

void LxSaveParameters(TLxSDFWriter& Writer, uint32_t NodeId, const QUuid& Guid, TLxParameterTable Table,
                      const ILxParameterValues& Values)
{
  Writer.BeginNode(NodeId, Guid);
  for (size_t I = 0; I < Table.size(); ++I) {
    const TLxToolParameter& P = Table[I];
    // Unsaved parameters are never written, matching the loader, which skips them too.
    if (!P.SettingsItem)
      continue;
    const TLxParameterValue V = Values.ParameterValue(static_cast<int>(I));
    switch (P.Kind) {
      case TLxParameterKind::Integer:
        Writer.WriteInteger(P.SettingsItem, V.Value);
        break;
      case TLxParameterKind::Boolean:
        // Normalised to 0 or 1, so a stray 7 is saved as 1.
        Writer.WriteInteger(P.SettingsItem, V.Value != 0 ? 1 : 0);
        break;
      case TLxParameterKind::Pair:
        // The minimum goes to SettingsItem and the maximum to SettingsItem2, the same items the
        // loader reads.
        Writer.WriteInteger(P.SettingsItem, V.Value);
        Writer.WriteInteger(P.SettingsItem2, V.Value2);
        break;
    }
  }
  Writer.EndNode();
}

// ---- halvora-cli ----

namespace {

bool ParseInteger(const QString& Text, int32_t Min, int32_t Max, int32_t& Value)
{
  bool Ok = false;
  // Whitespace is trimmed and the base is fixed at 10, so " 12 " parses while "0x10" fails; on any
  // failure Value stays unchanged.
  const int V = Text.trimmed().toInt(&Ok, 10);
  if (!Ok || V < Min || V > Max)
    return false;
  Value = V;
  return true;
}

QString DefaultText(const TLxToolParameter& P)
{
  // Uses the same "MIN,MAX" form the parser accepts, for example "10,200".
  if (P.Kind == TLxParameterKind::Pair)
    return QStringLiteral("%1,%2").arg(P.Default.Value).arg(P.Default.Value2);
  return QString::number(P.Default.Value);
}

}  // namespace

QString LxExpandOptionText(const TLxToolParameter& P, const char* Text)
{
  QString S = QString::fromUtf8(Text ? Text : "");
  // With Min 0 and Max 255, "a brightness {range}" becomes "a brightness 0..255".
  S.replace(QLatin1String("{range}"), LxParameterRange(P));
  S.replace(QLatin1String("{default}"), DefaultText(P));
  return S;
}

QString LxParameterRange(const TLxToolParameter& Parameter)
{
  return QStringLiteral("%1..%2").arg(Parameter.Min).arg(Parameter.Max);
}

bool LxParseParameterOption(const TLxToolParameter& Parameter, const QString& Text, TLxParameterValue& Value)
{
  const int32_t Min = Parameter.Min, Max = Parameter.Max;
  switch (Parameter.Kind) {
    case TLxParameterKind::Integer: {
      int32_t V = 0;
      if (!ParseInteger(Text, Min, Max, V))
        return false;
      Value = {V};
      return true;
    }
    case TLxParameterKind::Pair: {
      // "10,200" gives two parts; "10" or "1,2,3" fail the size check, and spaces around parts are
      // trimmed later.
      const QStringList Parts = Text.split(QLatin1Char(','));
      int32_t A = 0, B = 0;
      // A reversed pair such as "200,10" is rejected even when both ends lie in range.
      if (Parts.size() != 2 || !ParseInteger(Parts[0], Min, Max, A) || !ParseInteger(Parts[1], Min, Max, B) || A > B)
        return false;
      Value = {A, B};
      return true;
    }
    // A flag takes no value text, so it falls through to false.
    case TLxParameterKind::Boolean:
      break;
  }
  return false;
}

QString LxParameterOptionExpected(const TLxToolParameter& Parameter)
{
  return LxExpandOptionText(Parameter, Parameter.Option.Expected);
}

QString LxParameterOptionSynopsis(const TLxToolParameter& Parameter)
{
  QString S = QStringLiteral("--") + QString::fromLatin1(Parameter.Option.Name);
  if (Parameter.Option.ValueName)
    S += QLatin1Char(' ') + QString::fromLatin1(Parameter.Option.ValueName);
  return S;
}

QString LxParameterOptionHelp(const TLxToolParameter& Parameter, int Column)
{
  return LxOptionHelpLine(LxParameterOptionSynopsis(Parameter), LxExpandOptionText(Parameter, Parameter.Option.Help),
                          Column);
}

QString LxOptionHelpLine(const QString& Synopsis, const QString& Help, int Column)
{
  const QString Indent(Column, QLatin1Char(' '));
  // Padding to Column - 2 plus two spaces starts the help at Column: with Column 20, "  --target
  // N" (12 characters) is padded to 18. A longer synopsis is not truncated, so its help starts
  // later.
  QString S = (QStringLiteral("  ") + Synopsis).leftJustified(Column - 2) + QStringLiteral("  ");
  // Each line break in the help is followed by Column spaces, keeping continuation lines under the
  // first.
  S += QString(Help).replace(QLatin1Char('\n'), QLatin1Char('\n') + Indent);
  return S + QLatin1Char('\n');
}

int LxParameterOptionColumn(std::span<const TLxToolParameter* const> Parameters)
{
  int Column = 20;
  for (const TLxToolParameter* P : Parameters)
    Column = std::max(Column, static_cast<int>(2 + LxParameterOptionSynopsis(*P).size() + 2));
  return Column;
}
