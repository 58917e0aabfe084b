#include "kernels/AnaliticGeometry.h"

#include <algorithm>
#include <cmath>

TLine::TLine(double X1, double Y1, double X2, double Y2)
{
  A = Y2 - Y1;
  B = X1 - X2;
  C = -(X1 * A + Y1 * B);
  const double m = std::max(std::max(std::fabs(A), std::fabs(B)), std::fabs(C));
  // Two equal points give no line; the coefficients then stay 0 rather than not a number.
  if (m > 0.0) {
    A = A / m;
    B = B / m;
    C = C / m;
  }
}
