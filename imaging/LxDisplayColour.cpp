/*
 * Keeps process-wide display colour state: the usable display profile behind a mutex, and the
 * management switch and a generation counter as atomics. Each setter bumps the generation only on
 * a real change. LxDisplayTransform takes a snapshot of both values to choose a cached transform
 * or none.
 */
#include "imaging/LxDisplayColour.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex gMutex;
QByteArray gDisplayProfile;  // usable, or empty
std::atomic<bool> gManaged{true};
std::atomic<int> gGeneration{0};

}  // namespace

TLxProfileProblem LxSetDisplayProfile(const QByteArray& Icc)
{
  const TLxProfileProblem problem = LxCheckIccProfile(Icc);
  std::lock_guard<std::mutex> lock(gMutex);
  // A profile with any problem is stored as empty, so it counts as sRGB.
  const QByteArray usable = problem == TLxProfileProblem::None ? Icc : QByteArray();
  if (usable != gDisplayProfile) {
    gDisplayProfile = usable;
    ++gGeneration;
  }
  return problem;
}

QByteArray LxDisplayProfile()
{
  std::lock_guard<std::mutex> lock(gMutex);
  return gDisplayProfile;
}

void LxSetColourManagedDisplay(bool On)
{
  // exchange returns the previous value, so only an actual flip bumps the generation.
  if (gManaged.exchange(On) != On) ++gGeneration;
}

bool LxColourManagedDisplay() { return gManaged.load(); }

int LxDisplayColourGeneration() { return gGeneration.load(); }

std::shared_ptr<const TLxColourTransform> LxDisplayTransform(const QByteArray& ImageProfile)
{
  if (!gManaged.load()) return nullptr;
  QByteArray display;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    display = gDisplayProfile;
  }
  // Equal profiles, including both empty, need no conversion.
  if (ImageProfile == display) return nullptr;
  auto transform = LxCachedColourTransform(ImageProfile, display, TLxColourIntent::RelativeColorimetricBpc);
  // A profile no transform can be made from: the pixels are taken as sRGB.
  if (transform->IsIdentity() && !ImageProfile.isEmpty())
    transform = LxCachedColourTransform({}, display, TLxColourIntent::RelativeColorimetricBpc);
  // Identity transforms come back as null, so callers paint the pixels unchanged.
  return transform->IsIdentity() ? nullptr : transform;
}
