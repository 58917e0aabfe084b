// LxCropParameters: the parameters of the crop tool and its ratio presets. The tool keeps no
// settings: the sides ratio starts free in every run. Kept free of widgets for halvora-cli.
#pragma once

#include <QUuid>

#include <iterator>

#include "foundation/LxTextIds.h"
#include "foundation/LxToolParameters.h"

inline const QUuid LxCropSettingsGuid{"{FA533C1A-B74B-486B-BB5E-7AEA47608D79}"};

// Only the part before the first blank defines the ratio; the rest names print or screen sizes.
inline constexpr const char* LxCropPhotoFormats[] = {
    "1x1 ",
    "1x2 (15x30)",
    "2x1 (30x15)",
    "1x3 (30x90)",
    "3x1 (90x30)",
    "2x3 (4x6 6x9 10x15 20x30 30x45)",
    "3x2 (6x9 9x6 15x10 30x20 45x30)",
    "3x4 (9x12 15x20 30x40)",
    "4x3 (12x9 20x15 40x30)",
    "4x5 (20x25)",
    "5x4 (25x20)",
    "5x7 (9x13 13x18)",
    "7x5 (13x9 18x13)",
};
inline constexpr const char* LxCropScreenFormats[] = {
    "4x3 (1024x768 1152x864 1280x960)",
    "5x3 (1280x768)",
    "5x4 (1240x1024)",
    "12x7 (1024x600)",
    "16x9 (1366x768 1600x900 1920x1080)",
    "16x10 (1280x800 1440x900 1920x1200)",
};
inline constexpr int LxCropPhotoFormatCount = static_cast<int>(std::size(LxCropPhotoFormats));
inline constexpr int LxCropScreenFormatCount = static_cast<int>(std::size(LxCropScreenFormats));

// The sides-ratio modes.
enum TLxCropMode : int
{
  CropModeFree,
  CropModePhoto,
  CropModeScreen,
};

// A parameter's index in the table.
enum TLxCropParameter : int
{
  CropSidesRatio,   // TLxCropMode
  CropPhotoFormat,  // item of LxCropPhotoFormats
  CropScreenFormat, // item of LxCropScreenFormats
  CropWidth,        // the selection's width (free ratio)
  CropHeight,       // the selection's height (free ratio)
  CropRatio,        // the reduced sides ratio; halvora-cli's --ratio
  CropSize,         // halvora-cli's --size
  CropGravity,      // halvora-cli's --gravity
  CropParameterCount
};

// The names of --gravity in TLxGravity order.
inline constexpr const char* LxCropGravityNames[] = {"center", "north", "south", "east", "west"};

inline constexpr TLxToolParameter LxCropParameters[CropParameterCount] = {
    {.Name = "SidesRatio", .Kind = TLxParameterKind::Integer, .Min = CropModeFree, .Max = CropModeScreen,
     .Default = {CropModeFree}, .Demo = true, .TextId = TextSidesRatio},
    {.Name = "PhotoFormat", .Kind = TLxParameterKind::Integer, .Min = 0, .Max = LxCropPhotoFormatCount - 1,
     .Default = {0}, .Demo = true, .TextId = TextPhotoFormats},
    {.Name = "ScreenFormat", .Kind = TLxParameterKind::Integer, .Min = 0, .Max = LxCropScreenFormatCount - 1,
     .Default = {0}, .Demo = true, .TextId = TextScreenFormats},
    {.Name = "Width", .Kind = TLxParameterKind::Integer, .Min = 1, .Max = 65535, .Default = {1}, .Demo = true,
     .TextId = TextWidth},
    {.Name = "Height", .Kind = TLxParameterKind::Integer, .Min = 1, .Max = 65535, .Default = {1}, .Demo = true,
     .TextId = TextHeight},
    // Parsed by hand: "W:H" or a preset's name.
    {.Name = "Ratio", .Kind = TLxParameterKind::Pair, .Min = 1, .Max = 65535, .TextId = TextSidesRatio,
     .Option = {.Name = "ratio", .ValueName = "W:H",
                .Help = "the largest centred rectangle of that sides ratio; also a\n"
                        "preset name of the tool (2x3, 3x2, 16x9, 16x10 ...)"}},
    // Parsed by hand: "WxH"; either side may be the larger.
    {.Name = "Size", .Kind = TLxParameterKind::Pair, .Min = 1, .Max = 65535,
     .Option = {.Name = "size", .ValueName = "WxH",
                .Help = "a rectangle of that size, placed by --gravity; sides\n"
                        "larger than the image are clamped to it"}},
    {.Name = "Gravity", .Kind = TLxParameterKind::Integer, .Min = 0, .Max = 4, .Default = {0},
     .Option = {.Name = "gravity", .ValueName = "WHERE",
                .Help = "where --size lies: center (default), north, south, east\n"
                        "or west"}},
};
