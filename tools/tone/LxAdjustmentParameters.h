// LxAdjustmentParameters: the parameters of the colour adjustment tool, and the halvora-cli
// options that choose a type with its strengths. Kept free of widgets for halvora-cli.
#pragma once

#include "foundation/LxTextIds.h"
#include "foundation/LxToolParameters.h"
#include "kernels/LxAdjustmentCompute.h"

// A parameter's index in LxAdjustmentParameters.
enum TLxAdjustmentParameter : int
{
  AdjustmentRed,
  AdjustmentGreen,
  AdjustmentBlue,
  AdjustmentExplanation,  // the explanation panel is shown
  AdjustmentAll,          // one strength for all three channels
  AdjustmentTypeIndex,    // TLxAdjustmentType; set in demonstrations through the type buttons
  AdjustmentParameterCount
};

inline constexpr TLxToolParameter LxAdjustmentParameters[AdjustmentParameterCount] = {
    {.Name = "Red", .Kind = TLxParameterKind::Integer, .Min = kLxAdjustmentMin, .Max = kLxAdjustmentMax, .Default = {0},
     .SettingsItem = 1, .Demo = true, .TextId = TextRed},
    {.Name = "Green", .Kind = TLxParameterKind::Integer, .Min = kLxAdjustmentMin, .Max = kLxAdjustmentMax, .Default = {0},
     .SettingsItem = 2, .Demo = true, .TextId = TextGreen},
    {.Name = "Blue", .Kind = TLxParameterKind::Integer, .Min = kLxAdjustmentMin, .Max = kLxAdjustmentMax, .Default = {0},
     .SettingsItem = 3, .Demo = true, .TextId = TextBlue},
    {.Name = "Explanation", .Kind = TLxParameterKind::Boolean, .Min = 0, .Max = 1, .Default = {1},
     .SettingsItem = 4, .Demo = true, .TextId = TextShowExplanation},
    {.Name = "All", .Kind = TLxParameterKind::Boolean, .Min = 0, .Max = 1, .Default = {0},
     .SettingsItem = 5, .Demo = true, .TextId = TextAdjustmentAll},
    {.Name = "AdjustmentType", .Kind = TLxParameterKind::Integer, .Min = 0, .Max = kLxAdjustmentTypeCount - 1, .Default = {0},
     .SettingsItem = 6},
};

// halvora-cli: one option per type, its value the strength of all three channels or "R,G,B",
// each within the channels' range (parsed by halvora-cli; Kind and range from the channels).
inline constexpr TLxToolParameter LxAdjustmentOptions[kLxAdjustmentTypeCount] = {
    {.Name = "Brightness", .Kind = TLxParameterKind::Integer, .Min = kLxAdjustmentMin, .Max = kLxAdjustmentMax, .TextId = TextBrightness,
     .Option = {.Name = "brightness",
                .ValueName = "V",
                .Help = "shift every value; a strength {range} for red, green and blue,\n"
                        "or R,G,B one each (10 adds 51)",
                .Expected = "a strength {range} or three of them R,G,B"}},
    {.Name = "Contrast", .Kind = TLxParameterKind::Integer, .Min = kLxAdjustmentMin, .Max = kLxAdjustmentMax, .TextId = TextContrast,
     .Option = {.Name = "contrast",
                .ValueName = "V",
                .Help = "steeper (positive) or flatter (negative) around each channel's\n"
                        "mean; V or R,G,B as above",
                .Expected = "a strength {range} or three of them R,G,B"}},
    {.Name = "Gamma", .Kind = TLxParameterKind::Integer, .Min = kLxAdjustmentMin, .Max = kLxAdjustmentMax, .TextId = TextGamma,
     .Option = {.Name = "gamma",
                .ValueName = "V",
                .Help = "positive strengths brighten the mid-tones, negative darken them;\n"
                        "V or R,G,B as above",
                .Expected = "a strength {range} or three of them R,G,B"}},
    {.Name = "Saturation", .Kind = TLxParameterKind::Integer, .Min = kLxAdjustmentMin, .Max = kLxAdjustmentMax, .TextId = TextSaturation,
     .Option = {.Name = "saturation",
                .ValueName = "V",
                .Help = "more or less colour, keeping hue and the brightest channel; the\n"
                        "strength of the pixel's brightest channel applies; V or R,G,B",
                .Expected = "a strength {range} or three of them R,G,B"}},
};

// Points a script drags the real pointer to, resolved by the tool with an optional value: the
// strength track bars of the three channels.
enum TLxAdjustmentDemoTarget : int
{
  AdjustmentDemoRedValue,
  AdjustmentDemoGreenValue,
  AdjustmentDemoBlueValue,
  AdjustmentDemoTargetCount
};

inline constexpr TLxDemoTarget LxAdjustmentDemoTargets[AdjustmentDemoTargetCount] = {
    {.Name = "RedValue", .Point = true,
     .Meaning = "key + \"RedValue\" [, value]: the red track bar's handle at the value (the current one without)"},
    {.Name = "GreenValue", .Point = true,
     .Meaning = "key + \"GreenValue\" [, value]: the green track bar's handle at the value"},
    {.Name = "BlueValue", .Point = true,
     .Meaning = "key + \"BlueValue\" [, value]: the blue track bar's handle at the value"},
};
