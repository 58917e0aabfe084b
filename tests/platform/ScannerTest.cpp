// Scanners through SANE with a private configuration folder: no backend at all, and SANE's
// "test" backend with a colour pattern of known size; what the device offers and how chosen
// resolutions, modes and areas shape the page; a scan cancelled from another thread; and the
// conversion of raw frames into blue-green-red rows. SANE reads its configuration folder
// once per process, so each test needs a process of its own (as CTest runs them).
#include "platform/Scanner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRectF>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A SANE configuration folder holding dll.conf with Backends and test.conf with TestLines.
class TSaneConfig
{
public:
  TSaneConfig(const QByteArray& Backends, const QByteArray& TestLines)
  {
    Write(QStringLiteral("dll.conf"), Backends);
    Write(QStringLiteral("test.conf"), TestLines);
    FPrevious = qgetenv("SANE_CONFIG_DIR");
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(FDir.path()));
  }
  ~TSaneConfig() { qputenv("SANE_CONFIG_DIR", FPrevious); }

private:
  void Write(const QString& Name, const QByteArray& Bytes)
  {
    QFile F(FDir.filePath(Name));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Bytes);
  }
  QTemporaryDir FDir;
  QByteArray FPrevious;
};

// One device; 20 x 10 mm, so 236 x 118 pixels at the 300 dpi the scan asks for.
const QByteArray PatternConf = "number_of_devices 1\n"
                               "mode Gray\n"
                               "depth 8\n"
                               "test-picture \"Color pattern\"\n"
                               "br_x 20.0\n"
                               "br_y 10.0\n";

// Red, green, blue of the pixel at X, Y of blue-green-red rows.
struct TRgb
{
  int R, G, B;
};
TRgb At(const TLxScanImage& Image, int X, int Y)
{
  const auto* P = reinterpret_cast<const uint8_t*>(Image.Rows.constData()) + (int64_t(Y) * Image.Width + X) * 3;
  return {P[2], P[1], P[0]};
}

TEST(Scanner, WithoutABackendThereIsNoDevice)
{
  TSaneConfig Config("", "");
  EXPECT_TRUE(LxScanDevices().empty());
  TLxScanSession Session;
  TLxScanImage Image;
  EXPECT_EQ(Session.Scan(QString(), Image), TLxScanResult::NoDevice);
  EXPECT_EQ(Image.Width, 0);
}

TEST(Scanner, TestBackendScansTheColourPatternAt300Dpi)
{
  TSaneConfig Config("test\n", PatternConf);
  const std::vector<TLxScanDevice> Devices = LxScanDevices();
  ASSERT_EQ(Devices.size(), 1u);
  EXPECT_EQ(Devices[0].Name, QStringLiteral("test:0"));
  EXPECT_EQ(Devices[0].Model, QStringLiteral("frontend-tester"));

  // A name that is gone falls back to the first device. The configured grey mode gives way to
  // colour.
  TLxScanSession Session;
  TLxScanImage Image;
  int64_t Last = 0, Total = 0;
  ASSERT_EQ(Session.Scan(QStringLiteral("test:9"), Image,
                         [&](int64_t D, int64_t T) {
                           EXPECT_GE(D, Last);
                           Last = D;
                           Total = T;
                         }),
            TLxScanResult::Ok);
  EXPECT_EQ(Image.Width, 236);
  EXPECT_EQ(Image.Height, 118);
  EXPECT_EQ(Image.Resolution, 300);
  EXPECT_EQ(Image.Rows.size(), 236 * 118 * 3);
  EXPECT_EQ(Total, 236 * 3 * 118);
  EXPECT_EQ(Last, Total);
  EXPECT_EQ(Session.DeviceTitle(), QStringLiteral("frontend-tester"));
  // The pattern: a grey frame, then bands of pure red, green and blue whose strength falls
  // from left to right; pure channels show that red and blue are not swapped.
  const TRgb Frame = At(Image, 0, 0);
  EXPECT_TRUE(Frame.R == 0x55 && Frame.G == 0x55 && Frame.B == 0x55);
  const struct
  {
    int Y;
    int Channel;  // 0 red, 1 green, 2 blue
  } Bands[] = {{66, 0}, {77, 1}, {88, 2}};
  for (const auto& Band : Bands) {
    const TRgb Left = At(Image, 14, Band.Y);
    const TRgb Right = At(Image, 196, Band.Y);
    const int L[3] = {Left.R, Left.G, Left.B};
    const int R[3] = {Right.R, Right.G, Right.B};
    for (int C = 0; C < 3; ++C) {
      if (C == Band.Channel) {
        EXPECT_GT(L[C], 200) << "row " << Band.Y;
        EXPECT_LT(R[C], L[C]) << "row " << Band.Y;
      } else {
        EXPECT_EQ(L[C], 0) << "row " << Band.Y;
        EXPECT_EQ(R[C], 0) << "row " << Band.Y;
      }
    }
  }
}

TEST(Scanner, TestBackendOffersItsOptions)
{
  TSaneConfig Config("test\n", PatternConf);
  TLxScanSession Session;
  TLxScanOptions Options;
  ASSERT_EQ(Session.ReadOptions(QStringLiteral("test:9"), Options), TLxScanResult::Ok);
  EXPECT_EQ(Options.DeviceName, QStringLiteral("test:0"));
  EXPECT_EQ(Options.DeviceTitle, QStringLiteral("frontend-tester"));
  EXPECT_EQ(Options.Modes, QStringList({QStringLiteral("Gray"), QStringLiteral("Color")}));
  EXPECT_EQ(Options.Mode, QStringLiteral("Gray"));
  // A range of 1 to 1200 dpi; the backend starts at a value outside it, which is no choice.
  EXPECT_TRUE(Options.Resolutions.empty());
  EXPECT_EQ(Options.ResolutionMin, 1);
  EXPECT_EQ(Options.ResolutionMax, 1200);
  EXPECT_EQ(Options.ResolutionStep, 1);
  EXPECT_EQ(Options.Resolution, 0);
  EXPECT_EQ(Options.MaxArea, QRectF(0, 0, 200, 200));
  EXPECT_EQ(Options.Area, QRectF(0, 0, 20, 10));
}

TEST(Scanner, NearestResolutionKeepsToTheDevicesOffer)
{
  TLxScanOptions List;
  List.Resolutions = {75, 150, 300, 600};
  TLxScanOptions Range;
  Range.ResolutionMin = 50;
  Range.ResolutionMax = 1210;
  Range.ResolutionStep = 100;
  TLxScanOptions None;
  const struct
  {
    const TLxScanOptions& Options;
    int Asked, Given;
  } Cases[] = {
    {List, 300, 300}, {List, 100, 75}, {List, 120, 150}, {List, 5000, 600}, {List, 1, 75},
    {Range, 250, 250}, {Range, 260, 250}, {Range, 310, 350}, {Range, 10, 50}, {Range, 5000, 1150},
    {None, 300, 300},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(C.Options.NearestResolution(C.Asked), C.Given) << C.Asked;
}

// Whether every pixel is grey (red, green and blue equal).
bool AllGrey(const TLxScanImage& Image)
{
  for (int Y = 0; Y < Image.Height; ++Y)
    for (int X = 0; X < Image.Width; ++X) {
      const TRgb P = At(Image, X, Y);
      if (P.R != P.G || P.G != P.B)
        return false;
    }
  return true;
}

TEST(Scanner, ChoicesShapeThePage)
{
  TSaneConfig Config("test\n", PatternConf);
  // Pixels are whole dots of the area at the resolution: 20 mm at 75 dpi is 59.06 dots.
  const struct
  {
    const char* Name;
    TLxScanSettings Settings;
    int Width, Height;
    bool Grey;
  } Cases[] = {
    {"75 dpi, the device's area", {75, QStringLiteral("Color"), {}}, 59, 29, false},
    {"150 dpi, the device's area", {150, QStringLiteral("Color"), {}}, 118, 59, false},
    {"unset: colour at 300 dpi", {}, 236, 118, false},
    {"150 dpi, 10 x 6 mm area", {150, QStringLiteral("Color"), QRectF(5, 2, 10, 6)}, 59, 35, false},
    {"grey, 100 dpi, 30 x 40 mm", {100, QStringLiteral("Gray"), QRectF(10, 20, 30, 40)}, 118, 157, true},
    {"a mode the device lacks gives colour", {75, QStringLiteral("Sepia"), {}}, 59, 29, false},
  };
  for (const auto& C : Cases) {
    TLxScanSession Session;
    TLxScanImage Image;
    ASSERT_EQ(Session.Scan(QString(), C.Settings, Image), TLxScanResult::Ok) << C.Name;
    EXPECT_EQ(Image.Width, C.Width) << C.Name;
    EXPECT_EQ(Image.Height, C.Height) << C.Name;
    EXPECT_EQ(Image.Rows.size(), qsizetype(C.Width) * 3 * C.Height) << C.Name;
    if (C.Settings.Resolution > 0) {
      EXPECT_EQ(Image.Resolution, C.Settings.Resolution) << C.Name;
    }
    EXPECT_EQ(AllGrey(Image), C.Grey) << C.Name;
  }
}

TEST(Scanner, CancelFromAnotherThreadEndsTheScan)
{
  // Eight seconds of delayed reads unless the cancel ends them.
  TSaneConfig Config("test\n", "number_of_devices 1\nbr_x 20.0\nbr_y 100.0\n"
                               "read-delay true\nread-delay-duration 200000\n");
  TLxScanSession Session;
  TLxScanImage Image;
  std::atomic<bool> Reading{false}, Ended{false};
  std::thread Canceller([&] {
    while (!Reading && !Ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Session.Cancel();
  });
  const auto Start = std::chrono::steady_clock::now();
  const TLxScanResult Result = Session.Scan(QString(), Image, [&](int64_t, int64_t) { Reading = true; });
  Ended = true;
  Canceller.join();
  EXPECT_EQ(Result, TLxScanResult::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(4));
  EXPECT_TRUE(Image.Rows.isEmpty());
}

// What the test backend is told to do, and the scan's result.
struct TDeviceCase
{
  const char* Name;
  const char* Line;
  TLxScanResult Result;
};

void PrintTo(const TDeviceCase& C, std::ostream* Os)
{
  *Os << C.Name;
}

class ScannerDevice : public ::testing::TestWithParam<TDeviceCase>
{
};

// The result of one scan, and whether the image holds whole rows after success and nothing
// otherwise.
struct TChildScan
{
  bool Finished = false;
  TLxScanResult Result = TLxScanResult::Failed;
  bool RowsRight = false;
};

// One scan in a child process, which the parent gives 20 seconds. SANE's test backend cancels
// its reader thread asynchronously, and a reader cancelled while it is still starting up can
// leave the process waiting for it forever (about one scan in thirty that fails at once): such
// a child is killed, and the caller may try again.
TChildScan ScanInChild()
{
  const pid_t Child = fork();
  if (Child == 0) {
    TLxScanSession Session;
    TLxScanImage Image;
    const TLxScanResult Result = Session.Scan(QString(), Image);
    const bool RowsRight = Result == TLxScanResult::Ok
                             ? Image.Height > 0 && Image.Rows.size() == qsizetype(Image.Width) * 3 * Image.Height
                             : Image.Rows.isEmpty();
    _exit(static_cast<int>(Result) * 2 + (RowsRight ? 1 : 0));
  }
  TChildScan Scan;
  if (Child < 0)
    return Scan;
  int Status = 0;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(Child, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > Deadline) {
      kill(Child, SIGKILL);
      waitpid(Child, &Status, 0);
      return Scan;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(Status)) {
    Scan.Finished = true;
    Scan.Result = static_cast<TLxScanResult>(WEXITSTATUS(Status) / 2);
    Scan.RowsRight = WEXITSTATUS(Status) % 2 != 0;
  }
  return Scan;
}

TEST_P(ScannerDevice, ReportsWhatTheDeviceDid)
{
  const TDeviceCase& C = GetParam();
  // SANE's test backend sometimes never returns from closing a device it started in three-pass
  // mode (one scan in three): the refusal cannot be tested through it reliably.
  if (std::string(C.Name) == "ThreePass")
    GTEST_SKIP() << "the test backend can hang closing a three-pass scan";
  TSaneConfig Config("test\n", QByteArray("number_of_devices 1\nbr_x 20.0\nbr_y 10.0\n") + C.Line + '\n');
  TChildScan Scan;
  for (int Attempt = 0; Attempt < 5 && !Scan.Finished; ++Attempt)
    Scan = ScanInChild();
  ASSERT_TRUE(Scan.Finished) << "the scan never ended";
  EXPECT_EQ(Scan.Result, C.Result);
  EXPECT_TRUE(Scan.RowsRight);
}

INSTANTIATE_TEST_SUITE_P(
    Scanner, ScannerDevice,
    ::testing::Values(
        // The device goes away in the middle of the page.
        TDeviceCase{"IoError", "read-status-code \"SANE_STATUS_IO_ERROR\"", TLxScanResult::Failed},
        // Colour in three passes, one frame per channel.
        TDeviceCase{"ThreePass", "three-pass true", TLxScanResult::Unsupported},
        // The number of lines is known only at the end.
        TDeviceCase{"HandScanner", "hand-scanner true", TLxScanResult::Ok},
        TDeviceCase{"SixteenBits", "depth 16", TLxScanResult::Ok}),
    [](const ::testing::TestParamInfo<TDeviceCase>& Info) { return std::string(Info.param.Name); });

TEST(Scanner, FramesBecomeBlueGreenRedRows)
{
  // Two pixels a line, two lines; lines padded to BytesPerLine.
  const struct
  {
    const char* Name;
    int Format, Depth, BytesPerLine;
    QByteArray Raw;
    QByteArray Rows;  // empty: refused
  } Cases[] = {
    {"gray 8", 0, 8, 3, QByteArray("\x10\x20\x00\x30\x40\x00", 6),
     QByteArray("\x10\x10\x10\x20\x20\x20\x30\x30\x30\x40\x40\x40", 12)},
    {"gray 1, set bits black", 0, 1, 1, QByteArray("\x80\x40", 2),
     QByteArray("\x00\x00\x00\xff\xff\xff\xff\xff\xff\x00\x00\x00", 12)},
    {"rgb 8", 1, 8, 6, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12),
     QByteArray("\x03\x02\x01\x06\x05\x04\x09\x08\x07\x0c\x0b\x0a", 12)},
    {"rgb 16 keeps the high byte", 1, 16, 12,
     QByteArray("\x11\xa1\x22\xa2\x33\xa3\x44\xa4\x55\xa5\x66\xa6"
                "\x77\xb1\x88\xb2\x99\xb3\xaa\xb4\xbb\xb5\xcc\xb6", 24),
     QByteArray("\xa3\xa2\xa1\xa6\xa5\xa4\xb3\xb2\xb1\xb6\xb5\xb4", 12)},
    {"rgb 1", 1, 1, 1, QByteArray("\xff\xff", 2), QByteArray()},
    {"gray 4", 0, 4, 1, QByteArray("\xff\xff", 2), QByteArray()},
    {"red frame of three-pass colour", 2, 8, 2, QByteArray("\x01\x02\x03\x04", 4), QByteArray()},
    {"short data", 0, 8, 2, QByteArray("\x01\x02\x03", 3), QByteArray()},
    {"line shorter than its pixels", 1, 8, 5, QByteArray(10, '\x01'), QByteArray()},
  };
  for (const auto& C : Cases) {
    QByteArray Rows;
    const bool Ok = LxScanFrameToRows(C.Format, C.Depth, 2, C.BytesPerLine, 2, C.Raw, Rows);
    EXPECT_EQ(Ok, !C.Rows.isEmpty()) << C.Name;
    if (Ok) {
      EXPECT_EQ(Rows.toHex().toStdString(), C.Rows.toHex().toStdString()) << C.Name;
    }
  }
}

} // namespace
