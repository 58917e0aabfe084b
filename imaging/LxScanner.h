// LxScanner: the graphics editor's scanning component (Select Source and Acquire).
//
// Select Source lists the scanners (device, vendor, model) and remembers the choice. Acquire
// reads what the device offers and shows the scan dialog; its Scan scans one page with those
// choices on a worker thread while a progress dialog offers Cancel; the main thread only polls
// the progress. The choices are remembered per device, in the editor's settings node. A finished page is written as a BMP file under a unique name (mkstemps in
// the temporary folder), handed to OnImageFile on the main thread and deleted right after; a
// cancelled or failed scan writes nothing. OnAcquireStart and OnAcquireEnd bracket a scan so
// the editor can disable its items meanwhile.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "imaging/LxScanDialog.h"
#include "platform/Scanner.h"

class QLabel;
class TLxSDFReader;
class TLxSDFWriter;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;
class QTreeWidget;

// The list of scanners with OK and Cancel.
class TLxSelectSourceDialog : public QDialog
{
  Q_OBJECT

public:
  TLxSelectSourceDialog(const std::vector<TLxScanDevice>& Devices, const QString& Current, QWidget* Parent);

  // The name of the selected device (empty when none is selected).
  QString SelectedName() const;

  QTreeWidget* DeviceList = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

// What the scanning thread and the progress dialog share.
struct TLxScanProgressState
{
  std::atomic<int64_t> Done{0};
  std::atomic<int64_t> Total{-1};
};

// The running scan's progress; Cancel (or closing the dialog) stops the scan.
class TLxScanProgressDialog : public QDialog
{
  Q_OBJECT

public:
  TLxScanProgressDialog(std::shared_ptr<TLxScanProgressState> State, std::function<void()> OnCancel,
                        QWidget* Parent);

  QLabel* Message = nullptr;
  QProgressBar* Bar = nullptr;
  QPushButton* CancelButton = nullptr;

  void reject() override;

private:
  void Poll();

  std::shared_ptr<TLxScanProgressState> FState;
  std::function<void()> FOnCancel;
};

class TLxScanner : public QObject
{
  Q_OBJECT

public:
  explicit TLxScanner(QObject* Owner = nullptr);
  // A running scan is cancelled and waited for; what it wrote is deleted.
  ~TLxScanner() override;

  // Shows the device list; "no scanner" when SANE finds none.
  void SelectSource();
  // Shows the scan dialog for the remembered device (the first one when none is remembered or
  // it is gone); its Scan starts the scan. Does nothing while a scan runs or the dialog is up.
  void Acquire();
  // Starts a scan of DeviceName with Settings at once.
  void StartScan(const QString& DeviceName, const TLxScanSettings& Settings);
  bool Busy() const { return FThread != nullptr; }

  // The device Select Source chose, kept in the editor's settings.
  QString FDeviceName;
  // The last choices of the scan dialog, by device name.
  std::map<QString, TLxScanSettings> FDeviceSettings;

  // The per-device choices as one node inside the editor's settings node.
  void LoadSettings(TLxSDFReader& Reader);
  void SaveSettings(TLxSDFWriter& Writer) const;

  std::function<void()> OnAcquireStart;
  std::function<void()> OnAcquireEnd;
  // A scanned page as a BMP file; the file is deleted when this returns.
  std::function<void(const QString& FileName)> OnImageFile;

  // While shown (tests drive them like a person would).
  TLxSelectSourceDialog* SourceDialog() const { return FSourceDialog; }
  TLxScanProgressDialog* ProgressDialog() const { return FProgressDialog; }
  TLxScanDialog* ScanDialog() const { return FScanDialog; }

private:
  struct TJob;
  void Finished();
  void ShowResult(TLxScanResult Result, const QString& DeviceTitle);

  std::shared_ptr<TJob> FJob;
  QThread* FThread = nullptr;
  QPointer<TLxSelectSourceDialog> FSourceDialog;
  QPointer<TLxScanProgressDialog> FProgressDialog;
  QPointer<TLxScanDialog> FScanDialog;
};

// Writes Image as a BMP file under a unique name in Folder (mkstemps); false (and nothing left
// behind) when it cannot.
bool LxWriteScanFile(const TLxScanImage& Image, const QString& Folder, QString& FileName);
