/*
 * Converts points between logical and device coordinates with a floor-based integer mapping per
 * axis, and converts lengths to and from hundredths of a millimetre. SetFromDevice fills the
 * origins and extents that DeviceToLogical, LogicalToDevice and LogicalToDeviceRect read. Every
 * integer result passes through ClampToInt32, so overflow saturates instead of wrapping.
 */
#include "foundation/LxMapModes.h"

#include <QPaintDevice>

#include <cmath>
#include <limits>

namespace
{

// NaN gives 0, and values outside the int32 range saturate: for example, 3e9 gives 2147483647.
int32_t ClampToInt32(long double v)
{
  if (std::isnan(v))
    return 0;
  if (v <= static_cast<long double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<long double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// floor((v - fromOrg) * toExt / fromExt) + toOrg in extended precision. A zero source extent
// has no mapping; the point then goes to the target origin instead of dividing by zero.
int32_t MapAxis(int32_t v, int32_t fromOrg, int32_t fromExt, int32_t toOrg, int32_t toExt)
{
  if (fromExt == 0)
    return toOrg;
  // The difference is formed in 64 bits, because v - fromOrg can exceed the int32 range.
  const long double d = static_cast<long double>(static_cast<int64_t>(v) - fromOrg);
  // This is a floor, not a truncation: d = -1 with toExt 1 and fromExt 2 gives -1, not 0. Logical
  // 10000 with LogExt 21000 and DevExt 4960 gives floor(2361.9) = 2361.
  const long double q = std::floor(d * toExt / fromExt);
  return ClampToInt32(q + toOrg);
}

int32_t RoundUnits(long double v)
{
  // nearbyint follows the current rounding mode, which is round-half-to-even by default.
  return ClampToInt32(std::nearbyint(v));
}

} // namespace

QPoint TLxMapMode::DeviceToLogical(const QPoint &p) const
{
  return QPoint(MapAxis(p.x(), FDevOrgX, FDevExtX, FLogOrgX, FLogExtX),
                MapAxis(p.y(), FDevOrgY, FDevExtY, FLogOrgY, FLogExtY));
}

QPoint TLxMapMode::LogicalToDevice(const QPoint &p) const
{
  return QPoint(MapAxis(p.x(), FLogOrgX, FLogExtX, FDevOrgX, FDevExtX),
                MapAxis(p.y(), FLogOrgY, FLogExtY, FDevOrgY, FDevExtY));
}

TLxRect TLxMapMode::LogicalToDeviceRect(const TLxRect &r) const
{
  const QPoint a = LogicalToDevice(QPoint(r.Left, r.Top));
  const QPoint b = LogicalToDevice(QPoint(r.Right, r.Bottom));
  return TLxRect{a.x(), a.y(), b.x(), b.y()};
}

void TLxMapMode::SetFromDevice(int printableWidthPx, int printableHeightPx, int printableWidthMm,
                               int printableHeightMm, int physicalOffsetXPx,
                               int physicalOffsetYPx)
{
  FDevExtX = printableWidthPx;
  FDevExtY = printableHeightPx;
  // With a 50-pixel offset, logical 0 maps to device -50, so the page corner lies before the
  // printable area's pixel origin.
  FDevOrgX = -physicalOffsetXPx;
  FDevOrgY = -physicalOffsetYPx;
  // Millimetres times 100: a 210 mm width gives an extent of 21000 units.
  FLogExtX = ClampToInt32(static_cast<long double>(printableWidthMm) * 100);
  FLogExtY = ClampToInt32(static_cast<long double>(printableHeightMm) * 100);
  FLogOrgX = 0;
  FLogOrgY = 0;
}

void TLxMapMode::SetFromDevice(const QPaintDevice &device, int physicalOffsetXPx,
                               int physicalOffsetYPx)
{
  SetFromDevice(device.width(), device.height(), device.widthMM(), device.heightMM(),
                physicalOffsetXPx, physicalOffsetYPx);
}

int32_t TLxMapMode::MillimetresToUnits(float x)
{
  return RoundUnits(static_cast<long double>(x) * 100);
}

int32_t TLxMapMode::CentimetresToUnits(float x)
{
  return RoundUnits(static_cast<long double>(x) * 1000);
}

int32_t TLxMapMode::InchesToUnits(float x)
{
  return RoundUnits(static_cast<long double>(x) * 2540);
}

int32_t TLxMapMode::PointsToUnits(float x)
{
  // 72 points make an inch of 2540 units, so 12 points give 423.33, rounded to 423.
  return RoundUnits(static_cast<long double>(x) * 2540 / 72);
}

float TLxMapMode::UnitsToMillimetres(int32_t n)
{
  return static_cast<float>(static_cast<long double>(n) / 100);
}

float TLxMapMode::UnitsToCentimetres(int32_t n)
{
  return static_cast<float>(static_cast<long double>(n) / 1000);
}

float TLxMapMode::UnitsToInches(int32_t n)
{
  return static_cast<float>(static_cast<long double>(n) / 2540);
}

float TLxMapMode::UnitsToPoints(int32_t n)
{
  // The inverse of PointsToUnits, without rounding: 423 gives about 11.99.
  return static_cast<float>(static_cast<long double>(n) / (2540.0L / 72));
}
