#pragma once

// Scanners through SANE: the list of devices, and one page scanned into blue-green-red rows.
//
// Every call starts SANE and ends it again, so a scanner plugged in meanwhile is found and the
// configuration read at that moment counts (SANE_CONFIG_DIR). Only one call uses SANE at a time;
// a scan may run on a worker thread and is cancelled from any thread.

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct TLxScanDevice
{
  QString Name;  // what opens it
  QString Vendor;
  QString Model;
  QString Type;
};

enum class TLxScanResult
{
  Ok,
  NoDevice,     // SANE found no scanner (or could not start)
  CannotOpen,   // the device refused to open or to start
  Cancelled,
  Failed,       // the device stopped with an error before the page was complete
  Unsupported,  // a frame format this program cannot read
  NoMemory,
};

struct TLxScanImage
{
  int Width = 0;
  int Height = 0;
  int Resolution = 0;  // dots per inch; 0 when the device does not say
  QByteArray Rows;     // Height rows of Width * 3 bytes, blue, green, red
};

// What a device lets a person choose, read from its SANE options.
struct TLxScanOptions
{
  QString DeviceName;  // the device that was opened (the first one when the asked-for name is gone)
  QString DeviceTitle; // its model, else its name
  // Resolutions in dots per inch: the device's list, or (when the list is empty and Max > 0) a
  // range Min..Max in steps of Step (0: any).
  std::vector<int> Resolutions;
  int ResolutionMin = 0;
  int ResolutionMax = 0;
  int ResolutionStep = 0;
  int Resolution = 0;  // the device's own; 0 when it has no resolution it can be asked for
  QStringList Modes;   // the device's colour modes ("Color", "Gray", "Lineart"...); may be empty
  QString Mode;
  // The scan area in the device's units (millimetres as a rule): the largest it takes and its
  // own. Null rectangles when the device has no settable area.
  QRectF MaxArea;
  QRectF Area;

  bool HasResolution() const { return !Resolutions.empty() || ResolutionMax > 0; }
  bool HasArea() const { return MaxArea.isValid(); }
  // Value when the device takes it; otherwise the offered resolution nearest to it.
  int NearestResolution(int Value) const;
};

// What a scan asks of the device. Each part that is unset keeps the old choice: colour when
// the device offers it, 300 dpi when the device offers exactly that, the device's own area.
struct TLxScanSettings
{
  int Resolution = 0;  // dots per inch; 0: unset
  QString Mode;        // one of the device's modes; empty: unset
  QRectF Area;         // in the device's units; null: unset
  bool Preview = false; // a quick look: the device's preview option, when it has one
};

// The devices SANE finds now; empty when there are none or SANE cannot start.
std::vector<TLxScanDevice> LxScanDevices();

// Raw lines of one SANE frame as blue-green-red rows. Format is 0 gray, 1 RGB (SANE's frame
// numbers); depths 1 and 8 (gray), 8 and 16 (both). False for anything else.
bool LxScanFrameToRows(int Format, int Depth, int PixelsPerLine, int BytesPerLine, int Lines,
                       const QByteArray& Raw, QByteArray& Rows);

class TLxScanSession
{
public:
  // Done and total bytes of the frame; Total is -1 while the length is unknown. Called on the
  // scanning thread.
  using TLxScanProgress = std::function<void(int64_t Done, int64_t Total)>;

  // Opens DeviceName (the first device when it is empty or gone), sets colour and 300 dpi when
  // the device offers them, scans one page and closes the device again.
  TLxScanResult Scan(const QString& DeviceName, TLxScanImage& Image, const TLxScanProgress& Progress = {});
  // The same with the choices of Settings (see there for what an unset choice does).
  TLxScanResult Scan(const QString& DeviceName, const TLxScanSettings& Settings, TLxScanImage& Image,
                     const TLxScanProgress& Progress = {});
  // Opens DeviceName (the first device when it is empty or gone) and reads what it offers.
  TLxScanResult ReadOptions(const QString& DeviceName, TLxScanOptions& Options);
  // Ends a running Scan with Cancelled at its next read; safe from any thread.
  void Cancel() { FCancelled = true; }
  bool Cancelled() const { return FCancelled; }
  // The device a Scan used (its model, else its name), for messages.
  QString DeviceTitle() const { return FDeviceTitle; }

private:
  // The device named DeviceName, else the first one SANE finds; false when it finds none. SANE
  // must be started.
  bool Choose(const QString& DeviceName, TLxScanDevice& Chosen);

  std::atomic<bool> FCancelled{false};
  QString FDeviceTitle;
};
