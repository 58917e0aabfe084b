// LxTextParameters: the parameters of the text tool (its settings node in table order) and the
// halvora-cli caption options. Kept free of widgets for halvora-cli.
#pragma once

#include "foundation/LxTextIds.h"
#include "foundation/LxToolParameters.h"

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
