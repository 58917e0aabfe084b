// LxMapModes: integer mappings between logical and device coordinates, and the hundredths of a
// millimetre that printing places its images in.
#pragma once

#include "foundation/LxRect.h"

#include <QPoint>

#include <cstdint>

class QPaintDevice;

// Integer mapping between logical and device coordinates:
// device = floor((logical - LogOrg) * DevExt / LogExt) + DevOrg, per axis, and the inverse
// likewise; the quotient is taken in extended precision.
class TLxMapMode
{
public:
  virtual ~TLxMapMode() = default;

  QPoint DeviceToLogical(const QPoint &p) const;
  QPoint LogicalToDevice(const QPoint &p) const;
  TLxRect LogicalToDeviceRect(const TLxRect &r) const;

  // Hundredths of a millimetre from the physical page corner: extents are the printable size
  // in pixels and in millimetres x 100, the device origin is minus the physical offset of the
  // printable area in pixels.
  void SetFromDevice(int printableWidthPx, int printableHeightPx, int printableWidthMm,
                     int printableHeightMm, int physicalOffsetXPx, int physicalOffsetYPx);
  void SetFromDevice(const QPaintDevice &device, int physicalOffsetXPx = 0,
                     int physicalOffsetYPx = 0);

  static int32_t MillimetresToUnits(float x);
  static int32_t CentimetresToUnits(float x);
  static int32_t InchesToUnits(float x);
  static int32_t PointsToUnits(float x);
  static float UnitsToMillimetres(int32_t n);
  static float UnitsToCentimetres(int32_t n);
  static float UnitsToInches(int32_t n);
  static float UnitsToPoints(int32_t n);

  int32_t FLogOrgX = 0, FLogOrgY = 0;
  int32_t FLogExtX = 1, FLogExtY = 1;
  int32_t FDevOrgX = 0, FDevOrgY = 0;
  int32_t FDevExtX = 1, FDevExtY = 1;
};

// Logical units are hundredths of a millimetre.
class TLxHiMetric : public TLxMapMode
{
};
