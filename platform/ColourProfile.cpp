/*
 * Wraps Little CMS to vet embedded ICC profiles, build RGB profiles from chromaticities and a tone
 * curve (for PNG gAMA/cHRM chunks and HEIF nclx codes), and convert 24-bit BGR pixels between
 * profiles. Profiles are opened through OpenProfile, which treats empty bytes as lcms's built-in
 * sRGB and silences lcms logging once per process. Built profiles pass through MakeRgbProfile,
 * which takes ownership of the curve, and then SaveProfile, which serialises them with a
 * description and a fixed creation date. TLxColourTransform holds one lcms transform handle or
 * none, which means identity, and LxCachedColourTransform keeps recent transforms in a
 * mutex-guarded list ordered by use.
 */
#include "platform/ColourProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

// Each set is white, red, green, blue as x, y pairs, in TLxPrimaries order.
const TLxPrimaries LxAdobeRgbPrimaries = {0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
const TLxPrimaries LxDisplayP3Primaries = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
const TLxPrimaries LxSrgbPrimaries = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

namespace {

struct TProfileCloser {
  void operator()(void* p) const
  {
    if (p) cmsCloseProfile(static_cast<cmsHPROFILE>(p));
  }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;

// Profiles are checked before use; lcms's own complaints about damaged ones are not for the
// user's terminal.
void SilentLog(cmsContext, cmsUInt32Number, const char*) {}

void QuietLcms()
{
  static std::once_flag once;
  // call_once installs the handler exactly once, even when several threads open their first
  // profile together.
  std::call_once(once, [] { cmsSetLogErrorHandler(SilentLog); });
}

TProfile OpenProfile(const QByteArray& Icc)
{
  QuietLcms();
  // Empty bytes follow the header's rule that no profile means sRGB.
  if (Icc.isEmpty()) return TProfile(cmsCreate_sRGBProfile());
  return TProfile(cmsOpenProfileFromMem(Icc.constData(), cmsUInt32Number(Icc.size())));
}

// A profile made here has a fixed creation date, so that the same description always makes
// the same bytes (results of a batch run are then reproducible).
QByteArray SaveProfile(cmsHPROFILE Profile, const char* Description)
{
  if (!Profile) return {};
  if (Description) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (mlu) {
      cmsMLUsetASCII(mlu, "en", "US", Description);
      cmsWriteTag(Profile, cmsSigProfileDescriptionTag, mlu);
      cmsMLUfree(mlu);
    }
  }
  cmsUInt32Number size = 0;
  // The first call only asks lcms for the size. Anything under 128 bytes cannot hold an ICC
  // header, and the date overwrite below writes inside that header.
  if (!cmsSaveProfileToMem(Profile, nullptr, &size) || size < 128) return {};
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  if (!cmsSaveProfileToMem(Profile, out.data(), &size)) return {};
  // The second save may report fewer bytes than the first, so the array is trimmed to match.
  out.resize(qsizetype(size));
  static const unsigned char kDate[12] = {0x07, 0xEA, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // 2026-01-01
  // Replaces the 12-byte creation date-time field at header offset 24 with the fixed value.
  std::copy(std::begin(kDate), std::end(kDate), out.begin() + 24);
  return out;
}

QByteArray MakeRgbProfile(const TLxPrimaries& P, cmsToneCurve* Curve, const char* Description)
{
  QuietLcms();
  if (!Curve) return {};
  const cmsCIExyY white = {P.Wx, P.Wy, 1.0};
  const cmsCIExyYTRIPLE primaries = {{P.Rx, P.Ry, 1.0}, {P.Gx, P.Gy, 1.0}, {P.Bx, P.By, 1.0}};
  cmsToneCurve* curves[3] = {Curve, Curve, Curve};
  TProfile profile(cmsCreateRGBProfile(&white, &primaries, curves));
  // Curve is freed here whether or not the profile was made, so callers hand over a fresh curve
  // and never free it themselves.
  cmsFreeToneCurve(Curve);
  return SaveProfile(profile.get(), Description);
}

cmsToneCurve* SrgbCurve()
{
  // lcms parametric type 4: linear = (a·X + b)^g for X ≥ d, else c·X. For example, encoded 0.5
  // gives (0.474 + 0.052)^2.4 ≈ 0.214.
  const cmsFloat64Number p[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, p);
}

cmsToneCurve* Bt709Curve()
{
  // Same form using BT.709's constants: exponent 1/0.45, with a linear slope of 1/4.5 below 0.081.
  const cmsFloat64Number p[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081};
  return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// Rejects non-finite or out-of-range coordinates before lcms sees them, so a bad cHRM or caller
// value yields an empty profile.
bool Plausible(const TLxPrimaries& P)
{
  const double v[8] = {P.Wx, P.Wy, P.Rx, P.Ry, P.Gx, P.Gy, P.Bx, P.By};
  for (double x : v)
    if (!std::isfinite(x) || x < 0 || x > 1) return false;
  // A zero y makes the white or a primary infinite.
  return P.Wy > 1e-4 && P.Ry > 1e-4 && P.Gy > 1e-4 && P.By > 1e-4;
}

}  // namespace

TLxProfileProblem LxCheckIccProfile(const QByteArray& Icc)
{
  if (Icc.isEmpty()) return TLxProfileProblem::None;
  TProfile profile = OpenProfile(Icc);
  if (!profile) return TLxProfileProblem::Damaged;
  if (cmsGetColorSpace(profile.get()) != cmsSigRgbData) return TLxProfileProblem::NotRgb;
  TLxColourTransform probe;
  // A profile can parse and be RGB yet still lack tags for a transform, so a trial transform to
  // sRGB decides whether it is Damaged.
  if (!probe.Create(Icc, QByteArray(), TLxColourIntent::Perceptual)) return TLxProfileProblem::Damaged;
  return TLxProfileProblem::None;
}

QByteArray LxUsableIccProfile(const QByteArray& Icc)
{
  return LxCheckIccProfile(Icc) == TLxProfileProblem::None ? Icc : QByteArray();
}

const QByteArray& LxSrgbIccProfile()
{
  // The static is built once and keeps the same bytes for every caller.
  static const QByteArray srgb = [] {
    QuietLcms();
    TProfile profile(cmsCreate_sRGBProfile());
    return SaveProfile(profile.get(), "sRGB");
  }();
  return srgb;
}

QByteArray LxRgbIccProfile(const TLxPrimaries& Primaries, double Gamma)
{
  // cmsBuildGamma takes the decoding exponent, so Gamma 2.2 means linear = encoded^2.2.
  if (!Plausible(Primaries) || !std::isfinite(Gamma) || Gamma < 0.1 || Gamma > 10) return {};
  return MakeRgbProfile(Primaries, cmsBuildGamma(nullptr, Gamma), "RGB");
}

QByteArray LxRgbIccProfileSrgbCurve(const TLxPrimaries& Primaries)
{
  if (!Plausible(Primaries)) return {};
  return MakeRgbProfile(Primaries, SrgbCurve(), "RGB");
}

QByteArray LxIccFromPngChunks(bool HasGama, double FileGamma, bool HasChrm, const TLxPrimaries& Chrm)
{
  if (!HasGama && !HasChrm) return {};
  // A missing or implausible cHRM falls back to sRGB primaries.
  const TLxPrimaries& primaries = HasChrm && Plausible(Chrm) ? Chrm : LxSrgbPrimaries;
  if (HasGama) {
    if (!std::isfinite(FileGamma) || FileGamma <= 0.01 || FileGamma > 10) return {};
    // gAMA stores the encoding exponent, so the curve uses its reciprocal: 0.45455 gives 2.2. The
    // lower bound keeps that reciprocal under 100.
    return MakeRgbProfile(primaries, cmsBuildGamma(nullptr, 1.0 / FileGamma), "RGB");
  }
  // Primaries without a gamma: the sRGB curve is the likeliest.
  if (&primaries == &LxSrgbPrimaries) return {};
  // Reached only with plausible cHRM primaries, since an sRGB fallback has already returned empty.
  return MakeRgbProfile(primaries, SrgbCurve(), "RGB");
}

QByteArray LxIccFromNclx(int ColourPrimaries, int TransferCharacteristics)
{
  // Unspecified (2) is taken as what most files mean by it.
  const int cp = ColourPrimaries == 2 ? 1 : ColourPrimaries;
  // In H.273, primaries 1 are BT.709 and transfer 13 is the sRGB curve.
  const int tc = TransferCharacteristics == 2 ? 13 : TransferCharacteristics;
  const TLxPrimaries* primaries = nullptr;
  static const TLxPrimaries bt2020 = {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
  static const TLxPrimaries dciP3 = {0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
  // Codes 9, 11 and 12 are BT.2020, DCI-P3 white with P3 primaries, and Display P3.
  switch (cp) {
    case 1: primaries = &LxSrgbPrimaries; break;
    case 9: primaries = &bt2020; break;
    case 11: primaries = &dciP3; break;
    case 12: primaries = &LxDisplayP3Primaries; break;
    default: return {};
  }
  cmsToneCurve* curve = nullptr;
  switch (tc) {
    // BT.709 primaries with the sRGB curve are plain sRGB, which is stated as an empty profile.
    case 13: if (cp == 1) return {}; curve = SrgbCurve(); break;
    // These codes share the BT.709 curve. Unlisted codes such as PQ (16) and HLG (18) return
    // empty.
    case 1: case 6: case 14: case 15: curve = Bt709Curve(); break;
    case 4: curve = cmsBuildGamma(nullptr, 2.2); break;
    case 5: curve = cmsBuildGamma(nullptr, 2.8); break;
    case 8: curve = cmsBuildGamma(nullptr, 1.0); break;
    default: return {};
  }
  return MakeRgbProfile(*primaries, curve, "RGB");
}

TLxColourTransform::TLxColourTransform() = default;

TLxColourTransform::~TLxColourTransform()
{
  if (FHandle) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(FHandle));
}

bool TLxColourTransform::Create(const QByteArray& From, const QByteArray& To, TLxColourIntent Intent)
{
  // The old handle goes first, so a Create that fails leaves an identity transform.
  if (FHandle) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(FHandle));
  FHandle = nullptr;
  // Identical bytes, including both empty, need no transform.
  if (From == To) return true;
  TProfile in = OpenProfile(From);
  TProfile out = OpenProfile(To);
  if (!in || !out || cmsGetColorSpace(in.get()) != cmsSigRgbData || cmsGetColorSpace(out.get()) != cmsSigRgbData)
    return false;
  // No cache of the last pixel: one transform serves several threads at once.
  cmsUInt32Number flags = cmsFLAGS_NOCACHE;
  cmsUInt32Number intent = INTENT_PERCEPTUAL;
  if (Intent == TLxColourIntent::RelativeColorimetricBpc) {
    intent = INTENT_RELATIVE_COLORIMETRIC;
    flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
  }
  // Both sides are 8-bit BGR, 3 bytes per pixel, which matches Apply's pointer steps.
  FHandle = cmsCreateTransform(in.get(), TYPE_BGR_8, out.get(), TYPE_BGR_8, intent, flags);
  return FHandle != nullptr;
}

void TLxColourTransform::Apply(const uint8_t* In, uint8_t* Out, size_t Count) const
{
  if (!FHandle) {
    if (Out != In) std::copy(In, In + Count * 3, Out);
    return;
  }
  // lcms counts pixels in 32 bits.
  constexpr size_t kChunk = size_t(1) << 30;
  // Splits long runs so each count fits lcms's 32-bit argument: 3·2^30 pixels take three calls.
  while (Count > 0) {
    const size_t n = std::min(Count, kChunk);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(FHandle), In, Out, cmsUInt32Number(n));
    In += n * 3;
    Out += n * 3;
    Count -= n;
  }
}

void TLxColourTransform::ApplyRows(const uint8_t* In, ptrdiff_t InStride, uint8_t* Out, ptrdiff_t OutStride,
                                   int Width, int Height) const
{
  if (Width <= 0) return;
  // Multiplying by ptrdiff_t strides keeps offsets from overflowing int, and negative strides walk
  // rows upward.
  for (int y = 0; y < Height; ++y) Apply(In + y * InStride, Out + y * OutStride, size_t(Width));
}

std::shared_ptr<const TLxColourTransform> LxCachedColourTransform(const QByteArray& From, const QByteArray& To,
                                                                  TLxColourIntent Intent)
{
  struct TEntry {
    QByteArray From, To;
    TLxColourIntent Intent;
    std::shared_ptr<const TLxColourTransform> Transform;
  };
  static std::mutex mutex;
  static std::vector<TEntry> entries;  // most recent first
  constexpr size_t kKept = 8;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].Intent == Intent && entries[i].From == From && entries[i].To == To) {
        // Moves the hit to the front and keeps the others in order, so the back stays least
        // recently used.
        std::rotate(entries.begin(), entries.begin() + ptrdiff_t(i), entries.begin() + ptrdiff_t(i) + 1);
        return entries.front().Transform;
      }
  }
  // The transform is built outside the lock so slow lcms work does not block lookups. A failed
  // Create is still cached and acts as identity.
  auto made = std::make_shared<TLxColourTransform>();
  made->Create(From, To, Intent);
  std::lock_guard<std::mutex> lock(mutex);
  entries.insert(entries.begin(), TEntry{From, To, Intent, made});
  // Beyond eight entries the least recently used pair is dropped.
  if (entries.size() > kKept) entries.pop_back();
  return made;
}
