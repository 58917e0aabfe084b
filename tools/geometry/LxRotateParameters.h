// LxRotateParameters: the rotate-and-flip tool keeps no settings; what a demonstration can reach
// beyond its frame is listed here: the four quick buttons of the Standard toolbar and the same
// four items of the Edit menu. The frame's own names (key + "Right", "LeftOption", "Perform",
// "Options", ...) are registered by the tool. Kept free of widgets.
#pragma once

#include "foundation/LxToolParameters.h"

enum TLxRotateDemoTarget : int
{
  RotateDemoRightItem,
  RotateDemoLeftItem,
  RotateDemoVerticalItem,
  RotateDemoHorizontalItem,
  RotateDemoRightMenuItem,
  RotateDemoLeftMenuItem,
  RotateDemoVerticalMenuItem,
  RotateDemoHorizontalMenuItem,
  RotateDemoTargetCount
};

// Each item runs as a click on it does (in plug-in mode a rotation turns twice). A script opens
// the Edit menu ("EditMenu") before it points at a menu item.
inline constexpr TLxDemoTarget LxRotateDemoTargets[RotateDemoTargetCount] = {
    {.Name = "RightItem", .Point = true, .Command = true, .Meaning = "Rotate Right on the Standard toolbar"},
    {.Name = "LeftItem", .Point = true, .Command = true, .Meaning = "Rotate Left on the Standard toolbar"},
    {.Name = "VerticalItem", .Point = true, .Command = true, .Meaning = "Flip Vertical on the Standard toolbar"},
    {.Name = "HorizontalItem", .Point = true, .Command = true, .Meaning = "Flip Horizontal on the Standard toolbar"},
    {.Name = "RightMenuItem", .Point = true, .Command = true, .Meaning = "Rotate Right in the Edit menu"},
    {.Name = "LeftMenuItem", .Point = true, .Command = true, .Meaning = "Rotate Left in the Edit menu"},
    {.Name = "VerticalMenuItem", .Point = true, .Command = true, .Meaning = "Flip Vertical in the Edit menu"},
    {.Name = "HorizontalMenuItem", .Point = true, .Command = true, .Meaning = "Flip Horizontal in the Edit menu"},
};
