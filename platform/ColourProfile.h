// Colour profiles through Little CMS: checking an embedded ICC profile, making profiles from
// the colour descriptions files give instead (PNG's sRGB, gAMA and cHRM chunks, HEIF's nclx),
// and transforms of 24-bit blue-green-red pixels from one profile into another.
//
// An empty profile means sRGB throughout: the pixels of a file without a description are
// taken as sRGB, as every viewer does.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

// Why a profile cannot describe the file's 24-bit RGB pixels.
enum class TLxProfileProblem {
  None,      // usable (or empty: sRGB)
  Damaged,   // does not parse, or its tags do not make a transform
  NotRgb,    // a grey, CMYK or other space: not the space of the decoded pixels
};

// Looks at an ICC profile; an empty one is sRGB and fine.
TLxProfileProblem LxCheckIccProfile(const QByteArray& Icc);

// Icc when it is usable, else empty (sRGB): what a damaged or non-RGB profile is taken as.
QByteArray LxUsableIccProfile(const QByteArray& Icc);

// The sRGB profile, always the same bytes.
const QByteArray& LxSrgbIccProfile();

// An RGB profile from chromaticities (x, y of white, red, green, blue) and a pure power
// transfer curve (Gamma 2.2: encoded = linear^(1/2.2)). Empty when lcms refuses them.
struct TLxPrimaries {
  double Wx, Wy, Rx, Ry, Gx, Gy, Bx, By;
};
QByteArray LxRgbIccProfile(const TLxPrimaries& Primaries, double Gamma);
// The same with the sRGB transfer curve.
QByteArray LxRgbIccProfileSrgbCurve(const TLxPrimaries& Primaries);

// Well-known primaries.
extern const TLxPrimaries LxAdobeRgbPrimaries;    // Adobe RGB (1998), D65, gamma 563/256
extern const TLxPrimaries LxDisplayP3Primaries;   // DCI-P3 primaries, D65 white
extern const TLxPrimaries LxSrgbPrimaries;        // BT.709

// The colour description of a PNG without an iCCP chunk: the sRGB chunk, or gAMA (the
// file's gamma: encoded = linear^FileGamma, e.g. 0.45455) with cHRM when present. Empty
// when the chunks say nothing beyond sRGB (an sRGB chunk, or nothing at all) or are unusable.
QByteArray LxIccFromPngChunks(bool HasGama, double FileGamma, bool HasChrm, const TLxPrimaries& Chrm);

// The colour description of an nclx box (ITU-T H.273 colour primaries and transfer
// characteristics codes). Empty for sRGB (primaries 1 with transfer 13) and for what no ICC
// profile can state here (PQ, HLG, unknown codes).
QByteArray LxIccFromNclx(int ColourPrimaries, int TransferCharacteristics);

// The rendering intents the program uses.
enum class TLxColourIntent {
  Perceptual,                   // conversions of files (halvora-cli), the ICC default
  RelativeColorimetricBpc,      // what is shown and printed
};

// A transform of 24-bit blue-green-red pixels from one profile into another (empty: sRGB).
// Safe to use from several threads at once; every pixel's result depends only on that pixel.
class TLxColourTransform
{
public:
  TLxColourTransform();
  ~TLxColourTransform();
  TLxColourTransform(const TLxColourTransform&) = delete;
  TLxColourTransform& operator=(const TLxColourTransform&) = delete;

  // False when either profile is unusable (see LxCheckIccProfile); the transform then
  // leaves pixels as they are.
  bool Create(const QByteArray& From, const QByteArray& To, TLxColourIntent Intent);
  // No transform needed: the two profiles are the same bytes (or both sRGB), or Create failed.
  bool IsIdentity() const { return !FHandle; }
  // Count pixels from In to Out (which may be In).
  void Apply(const uint8_t* In, uint8_t* Out, size_t Count) const;
  // Rows of Width pixels, Stride bytes apart.
  void ApplyRows(const uint8_t* In, ptrdiff_t InStride, uint8_t* Out, ptrdiff_t OutStride, int Width,
                 int Height) const;

private:
  void* FHandle = nullptr;
};

// A transform shared per pair of profiles and intent, kept for the process (the last few
// pairs): the view asks for it at every repaint. Never null; an identity for unusable profiles.
std::shared_ptr<const TLxColourTransform> LxCachedColourTransform(const QByteArray& From, const QByteArray& To,
                                                                  TLxColourIntent Intent);
