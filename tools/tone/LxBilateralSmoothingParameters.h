// LxBilateralSmoothingParameters: the parameters of the noise-reduction tool. Kept free of
// widgets for halvora-cli.
#pragma once

#include "foundation/LxTextIds.h"
#include "foundation/LxToolParameters.h"

#include <cmath>
#include <cstdint>

// A parameter's index in the table (also the order of the settings items).
enum TLxBilateralSmoothingParameter : int
{
  DenoiseMethod,  // how Start chooses the sigma: TLxNoiseMethod
  DenoiseSigma,   // the filter sigma; Start's own choice unless the method is manual
  DenoiseParameterCount
};

// The methods in the order of the radio group. The automatic ones multiply the noise estimate
// by their index + 1.
enum TLxNoiseMethod : int32_t
{
  NoiseMethodWeak,
  NoiseMethodNormal,
  NoiseMethodStrong,
  NoiseMethodManual,
  NoiseMethodCount
};

// The methods' names on the command line, by index.
inline constexpr const char* LxNoiseMethodNames[NoiseMethodCount] = {"weak", "normal", "strong", "manual"};

inline constexpr TLxToolParameter LxBilateralSmoothingParameters[DenoiseParameterCount] = {
    // Named on the command line, not numbered: halvora-cli reads it with LxNoiseMethodNames.
    {.Name = "NoiseReductionMethod", .Kind = TLxParameterKind::Integer, .Min = NoiseMethodWeak,
     .Max = NoiseMethodManual, .Default = {NoiseMethodNormal}, .SettingsItem = 1, .Demo = true,
     .TextId = TextNoiseReductionMethod,
     .Option = {.Name = "method",
                .ValueName = "METHOD",
                .Help = "weak, normal, strong or manual (default normal): the sigma is\n"
                        "the image's estimated noise level times 1, 2 or 3, or --sigma",
                .Expected = "one of weak, normal, strong, manual"}},
    {.Name = "NoiseSigma", .Kind = TLxParameterKind::Integer, .Min = 0, .Max = 30, .Default = {3},
     .SettingsItem = 2, .Demo = true, .TextId = TextNoiseSigma,
     .Option = {.Name = "sigma",
                .ValueName = "S",
                .Help = "filter sigma {range} with --method manual (default {default});\n"
                        "0 leaves the image unchanged",
                .Expected = "a sigma {range}"}},
};

// The sigma Start filters with: the estimate times 1, 2 or 3, rounded (halves to even) and
// kept at most at the track bar's maximum; the manual sigma as it is.
inline int32_t LxNoiseSigmaForMethod(int32_t Method, double Estimate, int32_t ManualSigma)
{
  if (Method < NoiseMethodWeak || Method > NoiseMethodStrong)
    return ManualSigma;
  const double Sigma = std::nearbyint(Estimate * (Method + 1));
  const int32_t Max = LxBilateralSmoothingParameters[DenoiseSigma].Max;
  return Sigma > Max ? Max : static_cast<int32_t>(Sigma);
}
