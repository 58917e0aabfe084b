/*
 * Carries a scan from choosing a device to handing over the image file, and keeps each device's
 * last choices. Acquire reads the device's options on the main thread and opens the scan dialog;
 * accepting it stores the settings and calls StartScan. StartScan puts the device, settings and
 * result into a TJob shared with a worker thread, and shows a progress dialog that polls the job's
 * atomic counters. The thread's finished signal is queued to Finished, which joins the thread,
 * closes the progress dialog and then either reports the result or passes the BMP file to
 * OnImageFile. FThread being non-null is what Busy tests, so no second scan or scan dialog can
 * start while one runs.
 */
#include "imaging/LxScanner.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "document/LxEditor.h"
#include "imaging/LxScanDialog.h"
#include "foundation/LxClasses.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "platform/ImageCodecs.h"
#include "platform/MessageBox.h"

namespace {

// Parent for dialogs and message boxes; null when no shell is set, so they open without a parent.
QWidget* MainWindow()
{
  ILxShell* Shell = LxShell();
  return Shell ? Shell->Window() : nullptr;
}

// Uses the application's own message box when there is one, otherwise the platform box titled with
// the program name; returns the pressed button.
int ShowMessage(const QString& Text, unsigned Flags)
{
  if (Application)
    return Application->MessageBox(Text, Flags);
  return LxMessageBox(MainWindow(), Text, QCoreApplication::applicationName(), Flags);
}

// Loops because write may take only part of the buffer: for 1000 bytes, a write of 600 moves Data
// on and leaves 400. EINTR is retried; a zero or failed write returns false.
bool WriteAll(int Fd, const QByteArray& Bytes)
{
  const char* Data = Bytes.constData();
  qsizetype Left = Bytes.size();
  while (Left > 0) {
    const ssize_t Written = ::write(Fd, Data, static_cast<size_t>(Left));
    if (Written < 0 && errno == EINTR)
      continue;
    if (Written <= 0)
      return false;
    Data += Written;
    Left -= Written;
  }
  return true;
}

} // namespace

bool LxWriteScanFile(const TLxScanImage& Image, const QString& Folder, QString& FileName)
{
  // Cleared first so that the caller sees an empty name after every failure.
  FileName.clear();
  // Rows must hold packed 3-byte pixels with a stride of Width*3, so a 100x50 image needs at least
  // 15000 bytes.
  if (Image.Width <= 0 || Image.Height <= 0 || Image.Rows.size() < qsizetype(Image.Width) * 3 * Image.Height)
    return false;
  TLxEncoderParams Params;
  Params.XResolution = Image.Resolution;
  Params.YResolution = Image.Resolution;
  QByteArray Bytes;
  if (!LxEncodeImage(QStringLiteral("image/bmp"), reinterpret_cast<const uint8_t*>(Image.Rows.constData()),
                     ptrdiff_t(Image.Width) * 3, Image.Width, Image.Height, Params, Bytes))
    return false;
  // A unique name made and opened in one step: nothing else can be waiting at a fixed path.
  QByteArray Template = QFile::encodeName(Folder + QStringLiteral("/HalvoraScanXXXXXX.bmp"));
  // The suffix length 4 keeps ".bmp" in place and fills only the six X before it.
  const int Fd = ::mkstemps(Template.data(), 4);
  if (Fd < 0)
    return false;
  const bool Ok = WriteAll(Fd, Bytes);
  // The result of close is checked as well as the writes; on either failure the file is unlinked
  // so nothing is left behind.
  if (::close(Fd) != 0 || !Ok) {
    ::unlink(Template.constData());
    return false;
  }
  FileName = QFile::decodeName(Template);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TLxSelectSourceDialog
// ---------------------------------------------------------------------------------------------

TLxSelectSourceDialog::TLxSelectSourceDialog(const std::vector<TLxScanDevice>& Devices, const QString& Current,
                                             QWidget* Parent)
  : QDialog(Parent)
{
  setObjectName(QStringLiteral("SelectSourceDialog"));
  setWindowTitle(GetLocalCaption(TextSelectSource, QStringLiteral("Select Source")));
  auto* Layout = new QVBoxLayout(this);
  DeviceList = new QTreeWidget(this);
  DeviceList->setObjectName(QStringLiteral("DeviceList"));
  DeviceList->setRootIsDecorated(false);
  DeviceList->setHeaderLabels({GetLocalCaption(TextScanDevice, QStringLiteral("Device")),
                               GetLocalCaption(TextScanVendor, QStringLiteral("Vendor")),
                               GetLocalCaption(TextScanModel, QStringLiteral("Model"))});
  // Starts at the first device and moves to a device whose name equals Current, so with no match
  // the first is selected, and with several matches the last one is.
  QTreeWidgetItem* Selected = nullptr;
  for (const TLxScanDevice& D : Devices) {
    auto* Item = new QTreeWidgetItem(DeviceList, {D.Name, D.Vendor, D.Model});
    if (!Selected || D.Name == Current)
      Selected = Item;
  }
  DeviceList->setCurrentItem(Selected);
  DeviceList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  DeviceList->setMinimumWidth(480);
  Layout->addWidget(DeviceList);

  auto* Buttons = new QDialogButtonBox(this);
  OkButton = Buttons->addButton(GetLocalCaption(TextDialogOk, QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  OkButton->setDefault(true);
  CancelButton =
      Buttons->addButton(GetLocalCaption(TextDialogCancel, QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double-click has already made the clicked row current, so accepting returns that device.
  connect(DeviceList, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
  Layout->addWidget(Buttons);
}

QString TLxSelectSourceDialog::SelectedName() const
{
  const QTreeWidgetItem* Item = DeviceList->currentItem();
  return Item ? Item->text(0) : QString();
}

// ---------------------------------------------------------------------------------------------
// TLxScanProgressDialog
// ---------------------------------------------------------------------------------------------

TLxScanProgressDialog::TLxScanProgressDialog(std::shared_ptr<TLxScanProgressState> State,
                                             std::function<void()> OnCancel, QWidget* Parent)
  : QDialog(Parent), FState(std::move(State)), FOnCancel(std::move(OnCancel))
{
  setObjectName(QStringLiteral("ScanProgressDialog"));
  setWindowTitle(GetLocalCaption(TextAcquireImage, QStringLiteral("Acquire Image")));
  auto* Layout = new QVBoxLayout(this);
  Message = new QLabel(GetLocalString(TextScanning, QStringLiteral("Scanning...")), this);
  Layout->addWidget(Message);
  Bar = new QProgressBar(this);
  Bar->setMinimumWidth(320);
  // A 0..0 range shows the busy indicator until Poll learns a total.
  Bar->setRange(0, 0);
  Layout->addWidget(Bar);
  auto* Buttons = new QDialogButtonBox(this);
  CancelButton =
      Buttons->addButton(GetLocalCaption(TextDialogCancel, QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
  auto* Timer = new QTimer(this);
  connect(Timer, &QTimer::timeout, this, &TLxScanProgressDialog::Poll);
  Timer->start(100);
}

// Total is -1 until the scan reports it; after that the bar runs in thousandths, so 3,000,000 of
// 12,000,000 bytes shows 250, and min caps a count that runs past the total.
void TLxScanProgressDialog::Poll()
{
  const int64_t Total = FState->Total.load();
  if (Total <= 0) {
    Bar->setRange(0, 0);
    return;
  }
  Bar->setRange(0, 1000);
  Bar->setValue(static_cast<int>(std::min<int64_t>(1000, FState->Done.load() * 1000 / Total)));
}

void TLxScanProgressDialog::reject()
{
  // The dialog stays until the scan has really ended; the scanner closes it then.
  CancelButton->setEnabled(false);
  // Only asks the session to cancel; Finished deletes this dialog once the thread has ended.
  if (FOnCancel)
    FOnCancel();
}

// ---------------------------------------------------------------------------------------------
// TLxScanner
// ---------------------------------------------------------------------------------------------

struct TLxScanner::TJob
{
  // Scan runs on the worker thread while Cancel and Cancelled are called from the main thread.
  TLxScanSession Session;
  // Shared with the progress dialog, which reads it on the main thread every 100 ms.
  std::shared_ptr<TLxScanProgressState> Progress = std::make_shared<TLxScanProgressState>();
  QString DeviceName;
  TLxScanSettings Settings;
  QString Folder;
  // Set by the thread before it ends.
  TLxScanResult Result = TLxScanResult::Failed;
  QString FileName;
};

TLxScanner::TLxScanner(QObject* Owner) : QObject(Owner)
{
  setObjectName(QStringLiteral("Scanner"));
}

TLxScanner::~TLxScanner()
{
  // Cancels before waiting so that the wait ends soon; the file is removed because Finished will
  // not run for this job.
  if (FThread) {
    FJob->Session.Cancel();
    FThread->wait();
    delete FThread;
    FThread = nullptr;
    if (!FJob->FileName.isEmpty())
      QFile::remove(FJob->FileName);
  }
  // The QPointers are null for dialogs already closed, and deleting null does nothing.
  delete FProgressDialog.data();
  delete FSourceDialog.data();
  delete FScanDialog.data();
}

void TLxScanner::SelectSource()
{
  // Only one selection dialog at a time, and none while a scan runs.
  if (Busy() || FSourceDialog)
    return;
  const std::vector<TLxScanDevice> Devices = LxScanDevices();
  if (Devices.empty()) {
    ShowMessage(GetLocalString(TextNoScanner, QStringLiteral("No scanner was found.")), MB_ICONWARNING | MB_OK);
    return;
  }
  auto* Dialog = new TLxSelectSourceDialog(Devices, FDeviceName, MainWindow());
  Dialog->setAttribute(Qt::WA_DeleteOnClose);
  FSourceDialog = Dialog;
  // Runs when OK is pressed or a row is double-clicked; delete-on-close removes the dialog only
  // after accepted has been emitted.
  connect(Dialog, &QDialog::accepted, this, [this, Dialog] {
    const QString Name = Dialog->SelectedName();
    // With no row selected, the previous device is kept.
    if (!Name.isEmpty())
      FDeviceName = Name;
  });
  // Window-modal without a nested loop: the program keeps running its own events.
  Dialog->open();
}

void TLxScanner::Acquire()
{
  if (Busy() || FScanDialog)
    return;
  TLxScanOptions Options;
  TLxScanSession Session;
  // ReadOptions blocks the main thread, so a wait cursor shows, and it is restored before any
  // message appears.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const TLxScanResult Read = Session.ReadOptions(FDeviceName, Options);
  QGuiApplication::restoreOverrideCursor();
  if (Read != TLxScanResult::Ok) {
    ShowResult(Read, Session.DeviceTitle());
    return;
  }
  // Looked up by the name reported in Options rather than by FDeviceName, so the remembered
  // choices follow the device that actually answered.
  const auto Remembered = FDeviceSettings.find(Options.DeviceName);
  auto* Dialog = new TLxScanDialog(
      Options, Remembered != FDeviceSettings.end() ? Remembered->second : TLxScanSettings(), MainWindow());
  Dialog->setAttribute(Qt::WA_DeleteOnClose);
  FScanDialog = Dialog;
  connect(Dialog, &QDialog::accepted, this, [this, Dialog] {
    const TLxScanSettings Settings = Dialog->Settings();
    const QString Name = Dialog->Options().DeviceName;
    // Stored before the scan starts, so the choices are remembered even when the scan fails.
    FDeviceSettings[Name] = Settings;
    StartScan(Name, Settings);
  });
  Dialog->open();
}

void TLxScanner::StartScan(const QString& DeviceName, const TLxScanSettings& Settings)
{
  if (Busy())
    return;
  FJob = std::make_shared<TJob>();
  FJob->DeviceName = DeviceName;
  FJob->Settings = Settings;
  FJob->Folder = QDir::tempPath();
  // The thread holds its own reference, so the job outlives Finished moving FJob out and the
  // scanner being destroyed.
  std::shared_ptr<TJob> Job = FJob;
  FThread = QThread::create([Job] {
    TLxScanImage Image;
    // Called on the worker thread; the values go into atomics that Poll reads.
    Job->Result = Job->Session.Scan(Job->DeviceName, Job->Settings, Image, [&Job](int64_t Done, int64_t Total) {
      Job->Progress->Total = Total;
      Job->Progress->Done = Done;
    });
    if (Job->Result != TLxScanResult::Ok)
      return;
    if (!LxWriteScanFile(Image, Job->Folder, Job->FileName)) {
      // A file that cannot be written is reported as NoMemory.
      Job->Result = TLxScanResult::NoMemory;
      return;
    }
    // Cancelled while the file was written: it goes again.
    if (Job->Session.Cancelled()) {
      QFile::remove(Job->FileName);
      Job->FileName.clear();
      Job->Result = TLxScanResult::Cancelled;
    }
  });
  FThread->setObjectName(QStringLiteral("Scan"));
  // finished is emitted on the worker thread; the queued connection makes Finished run on the
  // scanner's thread.
  connect(FThread, &QThread::finished, this, &TLxScanner::Finished, Qt::QueuedConnection);
  if (OnAcquireStart)
    OnAcquireStart();
  // The cancel callback holds the job rather than the scanner.
  auto* Dialog = new TLxScanProgressDialog(Job->Progress, [Job] { Job->Session.Cancel(); }, MainWindow());
  FProgressDialog = Dialog;
  // Shown without its own event loop, and before the thread starts, so Cancel is available from
  // the first moment.
  Dialog->show();
  FThread->start();
}

void TLxScanner::Finished()
{
  // Ignores a call when no thread is left.
  if (!FThread)
    return;
  // Waits so the thread has fully returned before it is deleted; clearing FThread ends Busy.
  FThread->wait();
  delete FThread;
  FThread = nullptr;
  std::shared_ptr<TJob> Job = std::move(FJob);
  delete FProgressDialog.data();
  if (OnAcquireEnd)
    OnAcquireEnd();
  // A cancel that came after the last read still counts.
  if (Job->Result == TLxScanResult::Ok && Job->Session.Cancelled()) {
    QFile::remove(Job->FileName);
    Job->FileName.clear();
    Job->Result = TLxScanResult::Cancelled;
  }
  if (Job->Result != TLxScanResult::Ok) {
    ShowResult(Job->Result, Job->Session.DeviceTitle());
    return;
  }
  if (OnImageFile)
    OnImageFile(Job->FileName);
  // Removed whether or not OnImageFile is set; the handler must read the file before it returns.
  QFile::remove(Job->FileName);
}

void TLxScanner::ShowResult(TLxScanResult Result, const QString& DeviceTitle)
{
  // Ok shows nothing; NoDevice warns, Cancelled informs and every other result gets the stop icon.
  unsigned Icon = MB_ICONSTOP;
  switch (Result) {
  case TLxScanResult::Ok:
    return;
  case TLxScanResult::NoDevice:
    Icon = MB_ICONWARNING;
    break;
  case TLxScanResult::Cancelled:
    Icon = MB_ICONINFORMATION;
    break;
  default:
    break;
  }
  ShowMessage(LxScanResultText(Result, DeviceTitle), Icon | MB_OK);
}

namespace {

// Items of the scanner's node in the editor's settings node; one child node per device.
constexpr uint32_t DevicesNode = 5;
enum : uint32_t
{
  ItemName = 1,
  ItemResolution = 2,
  ItemMode = 3,
  ItemAreaLeft = 4,  // then top, right, bottom: thousandths of the device's unit
};
// Example: an edge at 8.5 units is stored as 8500 and read back as 8500/1000 = 8.5.
constexpr double AreaScale = 1000;

} // namespace

void TLxScanner::LoadSettings(TLxSDFReader& Reader)
{
  if (!Reader.OpenNode(DevicesNode))
    return;
  // Device nodes are numbered from 1 without gaps; the first missing number ends the list.
  for (uint32_t Id = 1; Reader.OpenNode(Id); ++Id) {
    QString Name;
    TLxScanSettings S;
    int32_t Resolution = 0;
    // A resolution that is missing or not positive keeps the default in S.
    if (Reader.ReadInteger(ItemResolution, Resolution) && Resolution > 0)
      S.Resolution = Resolution;
    Reader.ReadWideString(ItemMode, S.Mode);
    int32_t Edges[4] = {};
    bool HaveArea = true;
    for (uint32_t I = 0; I < 4; ++I)
      HaveArea = Reader.ReadInteger(ItemAreaLeft + I, Edges[I]) && HaveArea;
    if (HaveArea)
      S.Area = QRectF(QPointF(Edges[0] / AreaScale, Edges[1] / AreaScale),
                      QPointF(Edges[2] / AreaScale, Edges[3] / AreaScale));
    // An entry without a name is dropped; a later entry with the same name replaces an earlier
    // one.
    if (Reader.ReadWideString(ItemName, Name) && !Name.isEmpty())
      FDeviceSettings[Name] = S;
    Reader.CloseNode();
  }
  Reader.CloseNode();
}

void TLxScanner::SaveSettings(TLxSDFWriter& Writer) const
{
  // With nothing remembered no node is written, and LoadSettings then returns at once.
  if (FDeviceSettings.empty())
    return;
  Writer.BeginNode(DevicesNode, static_cast<int32_t>(FDeviceSettings.size()));
  uint32_t Id = 0;
  for (const auto& [Name, S] : FDeviceSettings) {
    // Numbers from 1, as LoadSettings expects.
    Writer.BeginNode(++Id, 0);
    Writer.WriteWideString(ItemName, Name);
    if (S.Resolution > 0)
      Writer.WriteInteger(ItemResolution, S.Resolution);
    if (!S.Mode.isEmpty())
      Writer.WriteWideString(ItemMode, S.Mode);
    // A null area, which stands for the whole page, is not written, so it loads back as null.
    if (S.Area.isValid()) {
      const double Edges[4] = {S.Area.left(), S.Area.top(), S.Area.right(), S.Area.bottom()};
      for (uint32_t I = 0; I < 4; ++I)
        Writer.WriteInteger(ItemAreaLeft + I, static_cast<int32_t>(std::lround(Edges[I] * AreaScale)));
    }
    Writer.EndNode();
  }
  Writer.EndNode();
}
