#include <gtest/gtest.h>
#include <cmath>

// Kernels rely on IEEE behaviour: a*b+c must round twice, never be fused into one rounding.
TEST(Build, FloatingPointIsNotContracted)
{
  volatile double a = 1.0 + std::ldexp(1.0, -30), b = 1.0 - std::ldexp(1.0, -30), c = -1.0;
  double r = a * b + c;
  EXPECT_EQ(r, 0.0);
}
