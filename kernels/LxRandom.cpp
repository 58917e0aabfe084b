#include "kernels/LxRandom.h"

#include <atomic>

namespace {

// Draws come from one thread at a time; the atomic only keeps a stray concurrent draw from
// being undefined behaviour.
std::atomic<uint32_t> GSeed{0};

}  // namespace

uint32_t LxRandom(uint32_t Range)
{
  const uint32_t seed = GSeed.load(std::memory_order_relaxed) * 134775813u + 1u;
  GSeed.store(seed, std::memory_order_relaxed);
  return static_cast<uint32_t>((static_cast<uint64_t>(seed) * Range) >> 32);
}

uint32_t LxRandomSeed()
{
  return GSeed.load(std::memory_order_relaxed);
}

void LxSetRandomSeed(uint32_t Seed)
{
  GSeed.store(Seed, std::memory_order_relaxed);
}
