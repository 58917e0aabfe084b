// LxRotation3Parameters: the parameters of the free-rotation tool. The angle itself is drawn,
// not set, so only auto-crop is kept in the settings; halvora-cli takes the angle as its own
// option in degrees. Kept free of widgets for halvora-cli.
#pragma once

#include "foundation/LxTextIds.h"
#include "foundation/LxToolParameters.h"

enum TLxRotation3Parameter : int
{
  Rotation3AutoCrop,  // cut the result to the largest upright rectangle of image pixels
  Rotation3ParameterCount
};

inline constexpr TLxToolParameter LxRotation3Parameters[Rotation3ParameterCount] = {
    {.Name = "AutoCrop", .Kind = TLxParameterKind::Boolean, .Min = 0, .Max = 1, .Default = {0},
     .SettingsItem = 1, .Demo = true, .TextId = TextAutoCropWhenFinishing,
     .Option = {.Name = "auto-crop",
                .Help = "cut the result to the largest upright rectangle that holds only\n"
                        "image pixels (no white corners)"}},
};

// Names a script may use besides the parameters.
enum TLxRotation3DemoTarget : int
{
  Rotation3DemoAngle,
  Rotation3DemoTargetCount
};

inline constexpr TLxDemoTarget LxRotation3DemoTargets[Rotation3DemoTargetCount] = {
    {.Name = "Angle", .Point = true, .Command = true,
     .Meaning = "key + \"Angle\", degrees: turns the picture by that angle as a drawn line does (a line drawn "
                "while recording is kept as the view's mouse lines); as a point, the middle of the image"},
};
