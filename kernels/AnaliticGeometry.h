#pragma once

// A straight line A x + B y + C = 0 through two points, normalised so that the largest of
// |A|, |B|, |C| is 1.
class TLine
{
public:
  double A = 0.0;
  double B = 0.0;
  double C = 0.0;

  TLine() = default;
  TLine(double X1, double Y1, double X2, double Y2);

  // y at X: -(A X + C) / B (infinite or not a number for a vertical line).
  double Value(double X) const { return -(A * X + C) / B; }
};
