// The scan dialog and the scanner's memory of it: the choices offered are the device's (a list,
// or the usual steps within a range), remembered choices come back only where the device still
// offers them, a rectangle dragged over the page becomes the area in the device's units, the
// choices per device survive the settings file, and Acquire with SANE's test backend scans
// what the dialog chose and remembers it for that device. SANE reads its configuration folder
// once per process, so each test needs a process of its own (as CTest runs them).
#include "imaging/LxScanDialog.h"
#include "imaging/LxScanner.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/LxClasses.h"
#include "foundation/LxLocalizer.h"

namespace {

// Each test gets a fresh localizer read from the source tree's Languages folder, because the
// dialog's captions, such as "Grey" and "Colour", come from it.
class LxScannerTest : public ::testing::Test
{
protected:
  void SetUp() override { LxSetLocalizer(new TLxLocalizer(QStringLiteral(HALVORA_SOURCE_DIR "/Languages"), 1033)); }
  void TearDown() override { LxFreeLocalizer(); }
};

// Returns the box's item texts in order, so a whole list can be compared in one expectation.
QStringList Items(const QComboBox* Box)
{
  QStringList Texts;
  for (int I = 0; I < Box->count(); ++I)
    Texts << Box->itemText(I);
  return Texts;
}

// A device with a list of three resolutions and four modes, and a 200 x 300 page whose current
// area is the whole page.
TLxScanOptions ListDevice()
{
  TLxScanOptions O;
  O.DeviceName = QStringLiteral("list:0");
  O.DeviceTitle = QStringLiteral("Flatbed");
  O.Resolutions = {100, 200, 400};
  O.Resolution = 100;
  O.Modes = {QStringLiteral("Lineart"), QStringLiteral("Gray"), QStringLiteral("Color"), QStringLiteral("Infrared")};
  O.Mode = QStringLiteral("Lineart");
  O.MaxArea = QRectF(0, 0, 200, 300);
  O.Area = O.MaxArea;
  return O;
}

// The same page, but with resolutions as a range from 50 to 600 in steps of 1. A resolution of 0
// means none is current, and Gray is the only mode.
TLxScanOptions RangeDevice()
{
  TLxScanOptions O = ListDevice();
  O.Resolutions.clear();
  O.ResolutionMin = 50;
  O.ResolutionMax = 600;
  O.ResolutionStep = 1;
  O.Resolution = 0;
  O.Modes = {QStringLiteral("Gray")};
  O.Mode = QStringLiteral("Gray");
  return O;
}

TEST_F(LxScannerTest, DialogOffersTheDevicesChoicesAndKeepsRememberedOnes)
{
  // Remembered holds resolution, mode and area. In the third case, 250 dpi and Halftone are not
  // offered, so the dialog falls back to the device's first resolution and to colour, just as when
  // nothing is remembered.
  const struct
  {
    const char* Name;
    TLxScanOptions Options;
    TLxScanSettings Remembered;
    QStringList Resolutions;
    QString Resolution;
    QStringList Modes;
    QString Mode;
  } Cases[] = {
    {"a list, nothing remembered: the device's resolution, colour",
     ListDevice(), {}, {"100 dpi", "200 dpi", "400 dpi"}, "100 dpi",
     {"Black and white", "Grey", "Colour", "Infrared"}, "Colour"},
    {"a list, remembered choices", ListDevice(), {400, QStringLiteral("Infrared"), {}},
     {"100 dpi", "200 dpi", "400 dpi"}, "400 dpi", {"Black and white", "Grey", "Colour", "Infrared"}, "Infrared"},
    {"remembered choices the device no longer offers", ListDevice(), {250, QStringLiteral("Halftone"), {}},
     {"100 dpi", "200 dpi", "400 dpi"}, "100 dpi", {"Black and white", "Grey", "Colour", "Infrared"}, "Colour"},
    {"a range: the usual steps within it, 300 dpi first", RangeDevice(), {},
     {"50 dpi", "75 dpi", "100 dpi", "150 dpi", "200 dpi", "300 dpi", "400 dpi", "600 dpi"}, "300 dpi",
     {"Grey"}, "Grey"},
  };
  for (const auto& C : Cases) {
    // Built with no parent, so each dialog is destroyed when the loop turns.
    TLxScanDialog Dialog(C.Options, C.Remembered, nullptr);
    EXPECT_EQ(Items(Dialog.ResolutionBox), C.Resolutions) << C.Name;
    EXPECT_EQ(Dialog.ResolutionBox->currentText(), C.Resolution) << C.Name;
    EXPECT_EQ(Items(Dialog.ModeBox), C.Modes) << C.Name;
    EXPECT_EQ(Dialog.ModeBox->currentText(), C.Mode) << C.Name;
    EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Acquire Image - Flatbed")) << C.Name;
    const TLxScanSettings S = Dialog.Settings();
    // The chosen resolution equals the caption's leading number, so "400 dpi" must give 400.
    EXPECT_EQ(S.Resolution, C.Resolution.section(QLatin1Char(' '), 0, 0).toInt()) << C.Name;
    // Mode captions come from LxScanModeCaption, so Color appears as "Colour" and an unknown mode
    // such as Infrared keeps its own name.
    EXPECT_EQ(LxScanModeCaption(S.Mode), C.Mode) << C.Name;
    // Nothing dragged: the whole page.
    EXPECT_EQ(S.Area, QRectF(0, 0, 200, 300)) << C.Name;
  }
}

TEST_F(LxScannerTest, DraggingOverThePageChoosesTheArea)
{
  TLxScanDialog Dialog(ListDevice(), {}, nullptr);
  // A window this size gives the page more than 200 pixels of height, which keeps the tolerance
  // below two millimetres.
  Dialog.resize(700, 500);
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  TLxScanAreaView* View = Dialog.AreaView;
  const QRectF Page = View->PageRect();
  ASSERT_GT(Page.height(), 200);
  // A point of the page in millimetres, on the widget.
  auto At = [&](double X, double Y) {
    // Maps millimetres on the 200 x 300 page to a widget point; At(100, 150) is the page's centre.
    return QPointF(Page.left() + X / 200 * Page.width(), Page.top() + Y / 300 * Page.height()).toPoint();
  };
  // Page height in pixels spans 300 mm, so this is one pixel in millimetres; toPoint rounds by
  // less than that.
  const double Tolerance = 300 / Page.height() + 1e-9;  // one pixel in millimetres
  const struct
  {
    const char* Name;
    QPoint From, To;
    QRectF Area;
  } Drags[] = {
    {"down and right", At(50, 60), At(150, 240), QRectF(50, 60, 100, 180)},
    {"up and left", At(150, 240), At(50, 60), QRectF(50, 60, 100, 180)},
    {"past the page's corner", At(100, 150), QPoint(View->width() + 50, View->height() + 50),
     QRectF(100, 150, 100, 150)},
    {"a click is the whole page", At(100, 100), At(100, 100), QRectF(0, 0, 200, 300)},
  };
  for (const auto& D : Drags) {
    QTest::mousePress(View, Qt::LeftButton, {}, D.From);
    // The move is sent by hand so that it carries the held left button, which the dialog needs to
    // track a drag.
    QMouseEvent Move(QEvent::MouseMove, QPointF(D.To), View->mapToGlobal(QPointF(D.To)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(View, &Move);
    QTest::mouseRelease(View, Qt::LeftButton, {}, D.To);
    const QRectF A = Dialog.Settings().Area;
    EXPECT_NEAR(A.left(), D.Area.left(), Tolerance) << D.Name;
    EXPECT_NEAR(A.top(), D.Area.top(), Tolerance) << D.Name;
    EXPECT_NEAR(A.right(), D.Area.right(), Tolerance) << D.Name;
    EXPECT_NEAR(A.bottom(), D.Area.bottom(), Tolerance) << D.Name;
    // Whole Area is there to undo a choice, and only then.
    EXPECT_EQ(Dialog.WholeAreaButton->isEnabled(), D.Area != QRectF(0, 0, 200, 300)) << D.Name;
  }
  // A press and release with no move between them; whatever area results, Whole Area must bring
  // back the full page.
  QTest::mousePress(View, Qt::LeftButton, {}, At(20, 20));
  QTest::mouseRelease(View, Qt::LeftButton, {}, At(80, 80));
  QTest::mouseClick(Dialog.WholeAreaButton, Qt::LeftButton);
  EXPECT_EQ(Dialog.Settings().Area, QRectF(0, 0, 200, 300));
}

TEST_F(LxScannerTest, RememberedAreaComesBackClippedToThePage)
{
  // Clipping (150,250,100,100) to the 200 x 300 page leaves 150..200 by 250..300, a 50 x 50 area.
  TLxScanDialog Dialog(ListDevice(), {0, {}, QRectF(150, 250, 100, 100)}, nullptr);
  EXPECT_EQ(Dialog.Settings().Area, QRectF(150, 250, 50, 50));
  // A remembered area wholly off the page gives the whole page instead of an empty one.
  TLxScanDialog Outside(ListDevice(), {0, {}, QRectF(250, 350, 10, 10)}, nullptr);
  EXPECT_EQ(Outside.Settings().Area, QRectF(0, 0, 200, 300));
}

TEST_F(LxScannerTest, ChoicesPerDeviceSurviveTheSettingsFile)
{
  TLxScanner Saved;
  // Fractional values check that the area keeps its exact doubles through the file.
  Saved.FDeviceSettings[QStringLiteral("test:0")] = {150, QStringLiteral("Gray"), QRectF(5.25, 2, 10.5, 6.125)};
  Saved.FDeviceSettings[QStringLiteral("epson2:libusb:001:004")] = {600, QStringLiteral("Color"), {}};
  // A device with default settings is still written and read back, which makes three entries.
  Saved.FDeviceSettings[QStringLiteral("plain")] = {};
  QBuffer Stream;
  ASSERT_TRUE(Stream.open(QIODevice::WriteOnly));
  {
    TLxSDFWriter Writer(&Stream, false);
    Writer.BeginNode(1, 7);
    // An item written beside the scanner's settings in the same node.
    Writer.WriteInteger(4, 99);  // a neighbour's item is left alone
    Saved.SaveSettings(Writer);
    Writer.EndNode();
  }
  TLxSDFReader Reader(Stream.data());
  ASSERT_TRUE(Reader.OpenNode(1));
  TLxScanner Loaded;
  Loaded.LoadSettings(Reader);
  int32_t Neighbour = 0;
  // After LoadSettings the neighbour's item can still be read, so loading consumes only the
  // scanner's own data.
  EXPECT_TRUE(Reader.ReadInteger(4, Neighbour));
  EXPECT_EQ(Neighbour, 99);
  ASSERT_EQ(Loaded.FDeviceSettings.size(), 3u);
  for (const auto& [Name, S] : Saved.FDeviceSettings) {
    // operator[] would add a default entry for a missing name; the size check above rules that
    // out.
    const TLxScanSettings& L = Loaded.FDeviceSettings[Name];
    EXPECT_EQ(L.Resolution, S.Resolution) << Name.toStdString();
    EXPECT_EQ(L.Mode, S.Mode) << Name.toStdString();
    EXPECT_EQ(L.Area, S.Area) << Name.toStdString();
  }
}

// A private SANE configuration with two test devices, 20 x 10 mm pages in colour.
class LxScannerSaneTest : public LxScannerTest
{
protected:
  // dll.conf enables only the test backend, and test.conf asks for two devices with a colour
  // picture whose page reaches 20 x 10 mm. The environment must be set before the scanner first
  // opens SANE.
  void SetUp() override
  {
    LxScannerTest::SetUp();
    ASSERT_TRUE(Sane.isValid() && Temp.isValid());
    for (const auto& [Name, Bytes] :
         {std::pair{QStringLiteral("dll.conf"), QByteArray("test\n")},
          std::pair{QStringLiteral("test.conf"),
                    QByteArray("number_of_devices 2\ntest-picture \"Color pattern\"\nbr_x 20.0\nbr_y 10.0\n")}}) {
      QFile F(Sane.filePath(Name));
      ASSERT_TRUE(F.open(QIODevice::WriteOnly));
      F.write(Bytes);
    }
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(Sane.path()));
    // Temporary scan files go to Temp, so the test can check afterwards that they are removed.
    qputenv("TMPDIR", QFile::encodeName(Temp.path()));
  }
  QTemporaryDir Sane, Temp;
};

TEST_F(LxScannerSaneTest, AcquireScansWhatTheDialogChoseAndRemembersIt)
{
  TLxScanner Scanner;
  // Chooses the second of the test backend's two devices.
  Scanner.FDeviceName = QStringLiteral("test:1");
  QSize Scanned;
  // The image is read inside the callback, because the temporary directory is empty once scanning
  // ends.
  Scanner.OnImageFile = [&](const QString& FileName) { Scanned = QImage(FileName).size(); };

  // Acquire returns with the dialog open, which the test then drives through its buttons.
  Scanner.Acquire();
  TLxScanDialog* Dialog = Scanner.ScanDialog();
  ASSERT_TRUE(Dialog);
  EXPECT_EQ(Dialog->Options().DeviceName, QStringLiteral("test:1"));
  // The device's own area is the starting choice.
  EXPECT_EQ(Dialog->Settings().Area, QRectF(0, 0, 20, 10));
  // With nothing remembered, the dialog starts at 300 dpi.
  EXPECT_EQ(Dialog->ResolutionBox->currentText(), QStringLiteral("300 dpi"));

  // The preview shows the whole 200 x 200 mm bed at 75 dpi.
  QSignalSpy Previewed(Dialog, &TLxScanDialog::PreviewFinished);
  QTest::mouseClick(Dialog->PreviewButton, Qt::LeftButton);
  // Scanning stays disabled while the preview runs.
  EXPECT_FALSE(Dialog->ScanButton->isEnabled());
  ASSERT_TRUE(Previewed.wait(30000));
  // 200 mm at 75 dpi is 200 / 25.4 * 75 = 590.55, truncated to 590 pixels.
  EXPECT_EQ(Dialog->AreaView->Preview().size(), QSize(590, 590));
  EXPECT_TRUE(Dialog->StatusLabel->text().isEmpty());

  // Resolution items carry their dpi as item data.
  Dialog->ResolutionBox->setCurrentIndex(Dialog->ResolutionBox->findData(150));
  Dialog->AreaView->SetArea(QRectF(5, 2, 10, 6));
  QTest::mouseClick(Dialog->ScanButton, Qt::LeftButton);
  ASSERT_TRUE(Scanner.Busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Scanner.Busy(); }, 30000));
  // 10 x 6 mm at 150 dpi is 59.06 x 35.43, which truncates to 59 x 35 pixels.
  EXPECT_EQ(Scanned, QSize(59, 35));
  EXPECT_TRUE(QDir(Temp.path()).isEmpty());

  // Again for the same device: the choices come back; the other device starts afresh.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Scanner.ScanDialog(); }, 5000));
  Scanner.Acquire();
  ASSERT_TRUE(Scanner.ScanDialog());
  EXPECT_EQ(Scanner.ScanDialog()->ResolutionBox->currentText(), QStringLiteral("150 dpi"));
  EXPECT_EQ(Scanner.ScanDialog()->Settings().Area, QRectF(5, 2, 10, 6));
  // Cancel closes the dialog without starting a scan.
  QTest::mouseClick(Scanner.ScanDialog()->CancelButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Scanner.ScanDialog(); }, 5000));
  EXPECT_FALSE(Scanner.Busy());

  Scanner.FDeviceName = QStringLiteral("test:0");
  Scanner.Acquire();
  ASSERT_TRUE(Scanner.ScanDialog());
  EXPECT_EQ(Scanner.ScanDialog()->ResolutionBox->currentText(), QStringLiteral("300 dpi"));
  EXPECT_EQ(Scanner.ScanDialog()->Settings().Area, QRectF(0, 0, 20, 10));
  // Only test:1 is remembered: a cancelled dialog and merely opening one store nothing.
  ASSERT_EQ(Scanner.FDeviceSettings.size(), 1u);
  EXPECT_EQ(Scanner.FDeviceSettings.begin()->first, QStringLiteral("test:1"));
}

} // namespace
