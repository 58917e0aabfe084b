// LxTextParameters: the parameters of the text tool (its settings node in table order) and the
// halvora-cli caption options. Kept free of widgets for halvora-cli.
#pragma once

#include "foundation/LxTextIds.h"
#include "foundation/LxToolParameters.h"

#include <algorithm>
#include <cmath>

// A parameter's index in LxTextParameters; the name is the demonstration suffix.
enum TLxTextParameter : int
{
  TextFontSizeIndex,   // points
  TextColorModeIndex,  // 0 the chosen colour, 1 the inverted image colour
  TextColorIndex,      // platform colour value, red in the low byte (registered as a colour)
  TextMaxInverseIndex, // inverted mode: channels pushed to 0 or 255
  TextStyleIndex,      // bits: 1 bold, 2 italic, 4 underline, 8 strikeout
  TextParameterCount
};

inline constexpr TLxToolParameter LxTextParameters[TextParameterCount] = {
    {.Name = "FontSize", .Kind = TLxParameterKind::Integer, .Min = 8, .Max = 400, .Default = {32},
     .SettingsItem = 1, .Demo = true, .TextId = TextFontSize,
     .Option = {.Name = "size", .ValueName = "PT", .Help = "font size in points {range} (default {default})",
                .Expected = "a font size {range}"}},
    {.Name = "FontColor", .Kind = TLxParameterKind::Integer, .Min = 0, .Max = 1, .Default = {0},
     .SettingsItem = 2, .Demo = true, .TextId = TextTextColor},
    {.Name = "Color", .Kind = TLxParameterKind::Integer, .Min = 0, .Max = 0xFFFFFF, .Default = {0},
     .SettingsItem = 3, .TextId = TextTextColor},
    {.Name = "MaxInverse", .Kind = TLxParameterKind::Boolean, .Min = 0, .Max = 1, .Default = {0},
     .SettingsItem = 4, .Demo = true, .TextId = TextMaximumContrast},
    {.Name = "FontBI", .Kind = TLxParameterKind::Integer, .Min = 0, .Max = 15, .Default = {0},
     .SettingsItem = 5, .Demo = true, .TextId = TextFont},
};

// The size field's arrow step: about a hundredth of the size, ties to even, at least 1.
inline int LxFontSizeStep(int Size)
{
  return std::max(1, static_cast<int>(std::nearbyint(Size / 100.0)));
}

// A typed size: within the range, and a whole number of the step that size has, ties to even
// (151 becomes 152, 399 becomes 400).
inline int LxTypedFontSize(int Typed)
{
  const TLxToolParameter& P = LxTextParameters[TextFontSizeIndex];
  const int Size = std::clamp(Typed, P.Min, P.Max);
  const int Step = LxFontSizeStep(Size);
  return std::clamp(static_cast<int>(std::nearbyint(Size / static_cast<double>(Step))) * Step, P.Min, P.Max);
}
