/*
 * Tests the file-format records, the filter strings built from them and the map modes that turn
 * logical coordinates into device pixels. Format records come from MakeFormatInfo through Info,
 * and TwoFormats is the smallest TLxFileFormats that supplies them, so IndexOf, the save and open
 * lists and the base file-info calls run on known data. The open list takes its texts from a
 * global string function, which the test sets before GetOpenFormats and clears after it. The
 * map-mode tests set fields directly and check that both directions round down, saturate and
 * survive a zero extent.
 */
#include "foundation/LxFileFormats.h"
#include "foundation/LxMapModes.h"

#include <QImage>
#include <gtest/gtest.h>

#include <climits>

// ---------------------------------------------------------------------------------------------
// Format records and filters
// ---------------------------------------------------------------------------------------------

namespace
{

// Passes the extension last, after the output record, which is the order MakeFormatInfo takes;
// UTF-8 literals let the descriptions hold any text.
TLxFileFormatInfo Info(int32_t id, const char *description, const char *mask, const char *ext)
{
  TLxFileFormatInfo info;
  MakeFormatInfo(id, QString::fromUtf8(description), QString::fromUtf8(mask), info,
                 QString::fromUtf8(ext));
  return info;
}

// Uses ids 3 and 7 rather than 0 and 1, so IndexOf(7) == 1 shows that lookup goes by id and
// returns a position; all other behaviour is the base class's.
class TwoFormats : public TLxFileFormats
{
public:
  int Count() const override { return 2; }
  TLxFileFormatInfo Items(int index) const override
  {
    return index == 0 ? Info(3, "JPEG", "*.jpg;*.jpeg", ".jpg") : Info(7, "PNG", "*.png", ".png");
  }
};

// As the string function, this makes each looked-up number visible in the result, so id 146 gives
// "text 146".
QString Numbered(int id)
{
  return QStringLiteral("text %1").arg(id);
}

} // namespace

TEST(FileFormats, BuildFilter)
{
  // Each record adds "Description (Mask)|Mask", joined by '|'; no records give an empty string,
  // not a lone separator.
  EXPECT_EQ(BuildFilter({}), QString());
  EXPECT_EQ(BuildFilter({Info(0, "JPEG", "*.jpg;*.jpeg", ".jpg"), Info(2, "PNG", "*.png", ".png")}),
            QStringLiteral("JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG (*.png)|*.png"));
}

TEST(FileFormats, FilterForTheFileDialog)
{
  struct Case
  {
    const char *filter;
    const char *expected;
  };
  // Semicolons in a mask become spaces, an empty mask becomes "*", empty pieces from ";;" are
  // dropped, and a description that already holds parentheses still gets the mask appended.
  const Case cases[] = {
    {"", ""},
    {"JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG (*.png)|*.png", "JPEG (*.jpg *.jpeg);;PNG (*.png)"},
    {"All files|*.*", "All files (*.*)"},
    {"Odd|", "Odd (*)"},
    {"Images (*.tif)|*.tif;;*.tiff", "Images (*.tif) (*.tif *.tiff)"},
  };
  // The record with an empty mask comes out as "(*)", as in the "Odd|" case below.
  EXPECT_EQ(BuildQtFilter({Info(0, "JPEG", "*.jpg;*.jpeg", ".jpg"), Info(0, "All", "", "")}),
            QStringLiteral("JPEG (*.jpg *.jpeg);;All (*)"));
  for (const Case &c : cases)
    EXPECT_EQ(FilterToQtFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.expected))
      << c.filter;
}

TEST(FileFormats, IndexOfFormatAndRecords)
{
  // Id 5 occurs twice, so IndexOfFormat(5) == 0 shows the first match wins; an absent id or an
  // empty array gives -1.
  const TLxFileFormatArray formats = {Info(5, "A", "*.a", ".a"), Info(9, "B", "*.b", ".b"),
                                      Info(5, "C", "*.c", ".c")};
  EXPECT_EQ(IndexOfFormat(formats, 5), 0);
  EXPECT_EQ(IndexOfFormat(formats, 9), 1);
  EXPECT_EQ(IndexOfFormat(formats, 4), -1);
  EXPECT_EQ(IndexOfFormat({}, 0), -1);
  EXPECT_EQ(formats[1].DefaultExt, QStringLiteral(".b"));
  EXPECT_EQ(formats[1].Mask, QStringLiteral("*.b"));
}

TEST(FileFormats, OpenAndSaveFormats)
{
  TwoFormats formats;
  EXPECT_EQ(formats.IndexOf(7), 1);
  EXPECT_EQ(formats.IndexOf(0), -1);

  // The stale entry must be gone afterwards: GetSaveFormats replaces the array's contents instead
  // of appending to them.
  TLxFileFormatArray save{Info(1, "stale", "", "")};
  formats.GetSaveFormats(save);
  ASSERT_EQ(save.size(), 2u);
  EXPECT_EQ(save[0], formats.Items(0));
  EXPECT_EQ(save[1], formats.Items(1));

  // The string function is global state, so it is cleared at once to keep other tests from seeing
  // "text N". The open list holds the two formats, then an entry joining all their masks (text
  // 146), then "*.*" (text 147), both with id 0.
  LxSetLocalStringFunc(&Numbered);
  TLxFileFormatArray open;
  formats.GetOpenFormats(open);
  LxSetLocalStringFunc(nullptr);
  ASSERT_EQ(open.size(), 4u);
  EXPECT_EQ(open[1], formats.Items(1));
  EXPECT_EQ(open[2], Info(0, "text 146", "*.jpg;*.jpeg;*.png", ""));
  EXPECT_EQ(open[3], Info(0, "text 147", "*.*", ""));

  // Calling again rebuilds the whole list, now without a string function.
  formats.GetOpenFormats(open); // without a localizer the English texts stand in
  EXPECT_FALSE(open[2].Description.isEmpty());
}

TEST(FileFormats, BaseFileInfoAndThumbnail)
{
  TwoFormats formats;
  std::unique_ptr<TLxFileInfo> info;
  std::unique_ptr<TLxThumbnail> thumb;
  // The base class has no reader, so both calls fail and leave their out-pointers empty.
  EXPECT_FALSE(formats.GetFileInfo(QStringLiteral("/x.jpg"), info));
  EXPECT_FALSE(formats.GetThumbnail(QStringLiteral("/x.jpg"), 64, 64, thumb));
  EXPECT_EQ(info, nullptr);

  TLxFileInfo plain(QStringLiteral("/x.jpg"));
  QString text = QStringLiteral("stale");
  plain.GetDescription(text);
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(plain.FileName(), QStringLiteral("/x.jpg"));
}

TEST(FileFormats, RectToBounds)
{
  // Right and bottom edges become width and height: 110 - 10 = 100, 70 - 20 = 50; FromQRect turns
  // them back.
  const TLxRect b = RectToBounds(TLxRect{10, 20, 110, 70});
  EXPECT_EQ(b, (TLxRect{10, 20, 100, 50}));
  EXPECT_EQ((TLxRect{10, 20, 110, 70}).ToQRect(), QRect(10, 20, 100, 50));
  EXPECT_EQ(TLxRect::FromQRect(QRect(10, 20, 100, 50)), (TLxRect{10, 20, 110, 70}));
}

// ---------------------------------------------------------------------------------------------
// Map modes
// ---------------------------------------------------------------------------------------------

TEST(MapMode, NewMapModeIsTheIdentity)
{
  TLxMapMode m;
  for (const QPoint p : {QPoint(-1, -1), QPoint(0, 0), QPoint(123, -456)})
  {
    EXPECT_EQ(m.LogicalToDevice(p), p);
    EXPECT_EQ(m.DeviceToLogical(p), p);
  }
}

struct MapCase
{
  const char *name;
  int32_t logOrg, logExt, devOrg, devExt;
  int32_t logical, device;    // LogicalToDevice(logical) == device
  int32_t device2, logical2;  // DeviceToLogical(device2) == logical2
};

class MapModeAxis : public ::testing::TestWithParam<MapCase>
{
};

TEST_P(MapModeAxis, FloorMappingOnBothAxes)
{
  const MapCase &c = GetParam();
  // Both axes get the same values, so each case checks X and Y at once.
  TLxMapMode m;
  m.FLogOrgX = m.FLogOrgY = c.logOrg;
  m.FLogExtX = m.FLogExtY = c.logExt;
  m.FDevOrgX = m.FDevOrgY = c.devOrg;
  m.FDevExtX = m.FDevExtY = c.devExt;
  EXPECT_EQ(m.LogicalToDevice(QPoint(c.logical, c.logical)), QPoint(c.device, c.device));
  EXPECT_EQ(m.DeviceToLogical(QPoint(c.device2, c.device2)), QPoint(c.logical2, c.logical2));
}

// Reverse directions: HalfPositive device 1 gives 1 * 2 = 2; ZoomBackNegative device -12 gives
// (-12 + 10) / 3 = -0.67, floored to -1; Origins device 99 gives (99 - 100) * 3 / 4 = -0.75,
// floored to -1, + 5 = 4. In NoWrapAround INT32_MAX - INT32_MIN does not fit 32 bits.
INSTANTIATE_TEST_SUITE_P(
  Cases, MapModeAxis,
  ::testing::Values(
    // Halving: 3 / 2 = 1.5 -> 1, -3 / 2 = -1.5 -> -2 (floor, not truncation).
    MapCase{"HalfPositive", 0, 2, 0, 1, 3, 1, 1, 2},
    MapCase{"HalfNegative", 0, 2, 0, 1, -3, -2, -1, -2},
    // Zoom 3: device = 3 * logical - scroll 10; device 0 -> floor(10 / 3) = 3.
    MapCase{"ZoomWithScroll", 0, 1, -10, 3, 5, 5, 0, 3},
    MapCase{"ZoomBackNegative", 0, 1, -10, 3, -1, -13, -12, -1},
    // Origins on both sides: (7 - 5) * 4 / 3 = 2.67 -> 2, + 100.
    MapCase{"Origins", 5, 3, 100, 4, 7, 102, 99, 4},
    // Exact integer result 2^31 - 1 - 1/(2^30 - 1) needs more than double precision to floor
    // to 2^31 - 2.
    MapCase{"ExtendedPrecision", 0, (1 << 30) - 1, 0, 1 << 30, INT32_MAX - 2, INT32_MAX - 1, 0,
            0},
    // The difference to the origin does not wrap around in 32 bits; the result saturates.
    MapCase{"NoWrapAround", INT32_MIN, 1, 0, 1, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
    // A zero extent has no mapping: the point goes to the other origin.
    MapCase{"ZeroExtent", 4, 0, 9, 0, 123, 9, 77, 4}),
  [](const ::testing::TestParamInfo<MapCase> &info) { return std::string(info.param.name); });

TEST(MapMode, AxesUseTheirOwnFields)
{
  // Only two fields change: x maps 3 to floor(3 / 2) = 1 and y to 3 + 5 = 8; in the rectangle -3
  // maps to floor(-1.5) = -2, not -1.
  TLxMapMode m;
  m.FLogExtX = 2;
  m.FDevOrgY = 5;
  EXPECT_EQ(m.LogicalToDevice(QPoint(3, 3)), QPoint(1, 8));
  EXPECT_EQ(m.LogicalToDeviceRect(TLxRect{-3, 0, 5, 10}), (TLxRect{-2, 5, 2, 15}));
}

TEST(MapMode, SetFromDeviceMapsHundredthsOfAMillimetre)
{
  // Logical extents are millimetres times 100 (201 mm gives 20100) and the device origins are the
  // negated margins.
  TLxHiMetric m;
  // A4 at 600 dpi with a 4.23 mm (100 px) unprintable margin: printable 4760 x 6815 px,
  // 201 x 288 mm.
  m.SetFromDevice(4760, 6815, 201, 288, 100, 100);
  EXPECT_EQ(m.FDevExtX, 4760);
  EXPECT_EQ(m.FDevExtY, 6815);
  EXPECT_EQ(m.FDevOrgX, -100);
  EXPECT_EQ(m.FDevOrgY, -100);
  EXPECT_EQ(m.FLogExtX, 20100);
  EXPECT_EQ(m.FLogExtY, 28800);
  EXPECT_EQ(m.FLogOrgX, 0);
  // The physical page corner is device -100, the printable corner device 0.
  EXPECT_EQ(m.LogicalToDevice(QPoint(0, 0)), QPoint(-100, -100));
  // 1 cm: floor(1000 * 4760 / 20100) - 100 = floor(236.8) - 100 = 136.
  EXPECT_EQ(m.LogicalToDevice(QPoint(1000, 0)).x(), 136);

  QImage image(200, 100, QImage::Format_RGB32);
  image.setDotsPerMeterX(10000); // 20 mm wide
  image.setDotsPerMeterY(10000); // 10 mm high
  // At 10000 dots per metre, 200 px is 20 mm, or 2000 units, and 100 px is 1000 units; the margins
  // 3 and 4 become origins -3 and -4.
  m.SetFromDevice(image, 3, 4);
  EXPECT_EQ(m.FDevExtX, 200);
  EXPECT_EQ(m.FLogExtX, 2000);
  EXPECT_EQ(m.FLogExtY, 1000);
  EXPECT_EQ(m.FDevOrgY, -4);
}

TEST(MapMode, UnitConversions)
{
  // One unit is 0.01 mm, so 1 pt (25.4 / 72 mm) is 35.28 units and rounds to 35, while 72 pt, one
  // inch, is exactly 2540.
  EXPECT_EQ(TLxMapMode::PointsToUnits(1), 35);
  EXPECT_EQ(TLxMapMode::PointsToUnits(72), 2540);
  EXPECT_EQ(TLxMapMode::InchesToUnits(0.5f), 1270);
  EXPECT_EQ(TLxMapMode::MillimetresToUnits(12.34f), 1234);
  EXPECT_EQ(TLxMapMode::CentimetresToUnits(-2.5f), -2500);
  // Ties go to the even neighbour: 0.125 mm is 12.5 units, -0.375 mm is -37.5.
  EXPECT_EQ(TLxMapMode::MillimetresToUnits(0.125f), 12);
  EXPECT_EQ(TLxMapMode::MillimetresToUnits(-0.375f), -38);
  EXPECT_EQ(TLxMapMode::InchesToUnits(1e30f), INT32_MAX); // saturates, no overflow

  // These return unrounded floats, so 35 units come back as 35 * 72 / 2540 pt, not 1.
  EXPECT_FLOAT_EQ(TLxMapMode::UnitsToMillimetres(150), 1.5f);
  EXPECT_FLOAT_EQ(TLxMapMode::UnitsToCentimetres(2500), 2.5f);
  EXPECT_FLOAT_EQ(TLxMapMode::UnitsToInches(1270), 0.5f);
  EXPECT_FLOAT_EQ(TLxMapMode::UnitsToPoints(2540), 72.0f);
  EXPECT_FLOAT_EQ(TLxMapMode::UnitsToPoints(35), 35.0f * 72.0f / 2540.0f);
}
