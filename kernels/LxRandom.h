#pragma once

// The program's one pseudo-random generator: a 32-bit linear congruential seed that starts
// at 0 and is shared by everything that draws from it, so a run draws the same numbers in
// the same order every time.

#include <cstdint>

// Advances the seed (seed * 134775813 + 1, modulo 2^32) and returns the upper 32 bits of
// seed * Range: a value in 0..Range-1, or 0 for Range 0.
uint32_t LxRandom(uint32_t Range);

uint32_t LxRandomSeed();
// Puts the seed back to a known state (0 is the state at start); tests use it.
void LxSetRandomSeed(uint32_t Seed);
