// LxB3Parameters: the parameters of Lighting and Local contrast.
//
// Both tools keep the same four parameters under the same settings items and demonstration
// names (each tool's node is told apart by its GUID); their ranges, defaults, labels and
// command-line options differ. Kept free of widgets for halvora-cli.
#pragma once

#include "foundation/LxTextIds.h"
#include "foundation/LxToolParameters.h"
#include "kernels/LxB3Compute.h"

// A parameter's index in either table.
enum TLxB3Parameter : int
{
  B3LightenTo,    // Lighting: target brightness; Local contrast: contrast amount
  B3Diapason,     // Lighting: the range of scale levels
  B3Explanation,  // the explanation panel is shown
  B3Volume,       // Local contrast: the scale level
  B3ParameterCount
};

inline constexpr TLxToolParameter LxLightingParameters[B3ParameterCount] = {
    {.Name = "LightenTo", .Kind = TLxParameterKind::Integer, .Min = 0, .Max = 255, .Default = {127},
     .SettingsItem = 1, .Demo = true, .TextId = TextLightenTo,
     .Option = {.Name = "target",
                .ValueName = "N",
                .Help = "target brightness {range} (default {default})",
                .Expected = "a brightness {range}"}},
    {.Name = "Diapason", .Kind = TLxParameterKind::Pair, .Min = kLxB3LevelMin, .Max = kLxB3LevelMax, .Default = {2, 6},
     .SettingsItem = 2, .SettingsItem2 = 3, .Demo = true, .TextId = TextMinimum, .TextId2 = TextMaximum,
     .Option = {.Name = "levels",
                .ValueName = "MIN,MAX",
                .Help = "scale levels {range}, MIN not above MAX (default {default}); level 7\n"
                        "averages over half the image's size, level 1 over a 128th",
                .Expected = "two levels MIN,MAX within {range} with MIN not above MAX"}},
    {.Name = "Explanation", .Kind = TLxParameterKind::Boolean, .Min = 0, .Max = 1, .Default = {1},
     .SettingsItem = 4, .Demo = true, .TextId = TextShowExplanation},
    {.Name = "Volume", .Kind = TLxParameterKind::Integer, .Min = kLxB3LevelMin, .Max = kLxB3LevelMax, .Default = {4},
     .SettingsItem = 5, .Demo = true, .TextId = TextVolume},
};

inline constexpr TLxToolParameter LxLocalContrastParameters[B3ParameterCount] = {
    {.Name = "LightenTo", .Kind = TLxParameterKind::Integer, .Min = kLxB3AmountMin, .Max = kLxB3AmountMax, .Default = {15},
     .SettingsItem = 1, .Demo = true, .TextId = TextContrast,
     .Option = {.Name = "amount",
                .ValueName = "N",
                .Help = "contrast amount {range} (default {default}; 0 changes nothing)",
                .Expected = "an amount {range}"}},
    {.Name = "Diapason", .Kind = TLxParameterKind::Pair, .Min = kLxB3LevelMin, .Max = kLxB3LevelMax, .Default = {2, 6},
     .SettingsItem = 2, .SettingsItem2 = 3, .Demo = true, .TextId = TextMinimum, .TextId2 = TextMaximum},
    {.Name = "Explanation", .Kind = TLxParameterKind::Boolean, .Min = 0, .Max = 1, .Default = {1},
     .SettingsItem = 4, .Demo = true, .TextId = TextShowExplanation},
    {.Name = "Volume", .Kind = TLxParameterKind::Integer, .Min = kLxB3LevelMin, .Max = kLxB3LevelMax, .Default = {4},
     .SettingsItem = 5, .Demo = true, .TextId = TextVolume,
     .Option = {.Name = "volume",
                .ValueName = "N",
                .Help = "size of the neighbourhood {range} (default {default})",
                .Expected = "a volume {range}"}},
};

// Points a script drags the real pointer between, resolved by the tool with an optional value.
enum TLxB3DemoTarget : int
{
  B3DemoLightenToValue,
  B3DemoDiapasonMin,
  B3DemoDiapasonMax,
  B3DemoTargetCount
};

inline constexpr TLxDemoTarget LxB3DemoTargets[B3DemoTargetCount] = {
    {.Name = "LightenToValue", .Point = true,
     .Meaning = "key + \"LightenToValue\" [, value]: the track bar's handle at the value (the current one without)"},
    {.Name = "DiapasonMin", .Point = true, .Meaning = "key + \"DiapasonMin\" [, level]: the lower thumb at a level"},
    {.Name = "DiapasonMax", .Point = true, .Meaning = "key + \"DiapasonMax\" [, level]: the upper thumb at a level"},
};
