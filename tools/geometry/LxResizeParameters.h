// LxResizeParameters: the parameters of the resize tool. The tool keeps no settings; its targets
// follow the image, so a target's default is only what a demonstration line without a value
// sets. Kept free of widgets for halvora-cli.
#pragma once

#include "foundation/LxTextIds.h"
#include "foundation/LxToolParameters.h"

// A parameter's index in the table.
enum TLxResizeParameter : int
{
  ResizeWidth,
  ResizeHeight,
  ResizeProportions,  // the other side follows the image's proportions
  ResizeParameterCount
};

inline constexpr TLxToolParameter LxResizeParameters[ResizeParameterCount] = {
    {.Name = "Width", .Kind = TLxParameterKind::Integer, .Min = 1, .Max = 32767, .Default = {100},
     .Demo = true, .TextId = TextWidth,
     .Option = {.Name = "width", .ValueName = "N", .Help = "new width {range}", .Expected = "a width {range}"}},
    {.Name = "Height", .Kind = TLxParameterKind::Integer, .Min = 1, .Max = 32767, .Default = {100},
     .Demo = true, .TextId = TextHeight,
     .Option = {.Name = "height", .ValueName = "N", .Help = "new height {range}", .Expected = "a height {range}"}},
    // Scripts switch it with the two commands Proportional and Disproportional.
    {.Name = "Proportions", .Kind = TLxParameterKind::Boolean, .Min = 0, .Max = 1, .Default = {1},
     .TextId = TextConstrainProportions,
     .Option = {.Name = "keep-proportions",
                .Help = "the other side follows the proportions; with --size the\n"
                        "image is fitted into the W x H box"}},
};
