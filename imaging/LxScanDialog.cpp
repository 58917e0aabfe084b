/*
 * A scanner settings dialog that collects resolution, colour mode and, when the device supports
 * it, a scan area picked on a preview. TLxScanAreaView keeps the page and the chosen area in
 * device page units and maps them to and from widget pixels for painting and dragging. It emits
 * AreaChanged, which drives the dialog's button states. A preview runs on a QThread around a
 * TPreviewJob that the dialog and the thread share. The thread's finished signal, queued back to
 * the dialog, calls PreviewDone, which shows the image or an error. The destructor and reject
 * cancel a running preview and wait for it before anything goes away.
 */
#include "imaging/LxScanDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "document/LxEditor.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"

namespace {

// Fetches the localised text by number, using Default when none is found, then fills in the device
// name through LxFormatName.
QString WithName(int32_t Number, const char* Default, const QString& Name)
{
  return LxFormatName(GetLocalString(Number, QString::fromUtf8(Default)), Name);
}

// Below this many pixels a drag is a click, which goes back to the whole page.
constexpr double MinimumDrag = 4;

// The resolution a preview asks for: enough for a few hundred pixels over a page.
constexpr int PreviewDpi = 75;

} // namespace

QString LxScanResultText(TLxScanResult Result, const QString& DeviceTitle)
{
  // Ok maps to an empty string, so a caller can show the result directly and clear the label.
  switch (Result) {
  case TLxScanResult::Ok:
    return {};
  case TLxScanResult::NoDevice:
    return GetLocalString(TextNoScanner, QStringLiteral("No scanner was found."));
  case TLxScanResult::CannotOpen:
    return WithName(TextScannerCannotOpen, "The scanner %s cannot be opened.", DeviceTitle);
  case TLxScanResult::Cancelled:
    return GetLocalString(TextScanCancelled, QStringLiteral("The scan was cancelled."));
  case TLxScanResult::Failed:
    return WithName(TextScanStopped, "The scanner %s stopped before the page was complete.", DeviceTitle);
  case TLxScanResult::Unsupported:
    return WithName(TextScanUnsupported, "The scanner %s delivers the image in a form this program cannot read.",
                    DeviceTitle);
  case TLxScanResult::NoMemory:
    return GetLocalString(TextScanNotStored,
                          QStringLiteral("There is not enough memory or disk space for the scanned image."));
  }
  // Reached only for values outside the listed enumerators.
  return {};
}

QString LxScanModeCaption(const QString& Mode)
{
  // SANE's well-known mode names; a device's own names are shown as they are.
  if (Mode == QLatin1String("Color"))
    return GetLocalCaption(TextScanModeColour, QStringLiteral("Colour"));
  if (Mode == QLatin1String("Gray"))
    return GetLocalCaption(TextScanModeGrey, QStringLiteral("Grey"));
  if (Mode == QLatin1String("Lineart"))
    return GetLocalCaption(TextScanModeLineart, QStringLiteral("Black and white"));
  if (Mode == QLatin1String("Halftone"))
    return GetLocalCaption(TextScanModeHalftone, QStringLiteral("Halftone"));
  return Mode;
}

// ---------------------------------------------------------------------------------------------
// TLxScanAreaView
// ---------------------------------------------------------------------------------------------

TLxScanAreaView::TLxScanAreaView(QWidget* Parent) : QWidget(Parent)
{
  // The cross cursor signals that the area is dragged out on the page.
  setObjectName(QStringLiteral("AreaView"));
  setCursor(Qt::CrossCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize TLxScanAreaView::sizeHint() const
{
  return {300, 380};
}

QSize TLxScanAreaView::minimumSizeHint() const
{
  return {200, 200};
}

void TLxScanAreaView::SetPage(const QRectF& Page)
{
  FPage = Page;
  // The current area is clipped again to the new page; SetArea may clear it or emit AreaChanged.
  SetArea(FArea);
  update();
}

void TLxScanAreaView::SetPreview(const QImage& Image)
{
  FPreview = Image;
  update();
}

void TLxScanAreaView::SetArea(const QRectF& Area)
{
  // Clipped to the page; an invalid area, or no page, gives the null rectangle. For example, page
  // (0,0,210,297) and area (200,0,50,50) give (200,0,10,50).
  QRectF Clipped = Area.isValid() && FPage.isValid() ? Area.intersected(FPage) : QRectF();
  // An area that lies outside the page, or that covers the whole page, is stored as null, and null
  // means the whole page.
  if (!Clipped.isValid() || Clipped == FPage)
    Clipped = QRectF();
  // AreaChanged is emitted only when the stored area actually changes.
  if (Clipped == FArea)
    return;
  FArea = Clipped;
  update();
  emit AreaChanged();
}

QRectF TLxScanAreaView::PageRect() const
{
  // Keeps a 4-pixel margin on every side of the widget.
  const QRectF Space = QRectF(rect()).adjusted(4, 4, -4, -4);
  if (!FPage.isValid() || Space.width() <= 0 || Space.height() <= 0)
    return {};
  // The smaller scale keeps the page's proportions. A 308 x 388 widget gives 300 x 380 of space; a
  // 210 x 297 page gives min(1.4286, 1.2795) = 1.2795, so the page is drawn 268.7 x 380 and
  // centred horizontally.
  const double Scale = std::min(Space.width() / FPage.width(), Space.height() / FPage.height());
  const QSizeF Size(FPage.width() * Scale, FPage.height() * Scale);
  return {Space.center() - QPointF(Size.width() / 2, Size.height() / 2), Size};
}

QPointF TLxScanAreaView::ToPage(const QPointF& Point) const
{
  const QRectF R = PageRect();
  // With nowhere to draw, any point maps to the page's top-left.
  if (R.isEmpty())
    return FPage.topLeft();
  // Clamped, so a drag that leaves the page lands on its edge.
  const double X = std::clamp((Point.x() - R.left()) / R.width(), 0.0, 1.0);
  const double Y = std::clamp((Point.y() - R.top()) / R.height(), 0.0, 1.0);
  return {FPage.left() + X * FPage.width(), FPage.top() + Y * FPage.height()};
}

QRectF TLxScanAreaView::ToWidget(const QRectF& Area) const
{
  const QRectF R = PageRect();
  // The inverse of ToPage: page units times the drawn page's scale, offset by its top-left.
  const double Sx = R.width() / FPage.width(), Sy = R.height() / FPage.height();
  return {R.left() + (Area.left() - FPage.left()) * Sx, R.top() + (Area.top() - FPage.top()) * Sy,
          Area.width() * Sx, Area.height() * Sy};
}

void TLxScanAreaView::paintEvent(QPaintEvent*)
{
  QPainter Painter(this);
  Painter.fillRect(rect(), palette().color(QPalette::Mid));
  const QRectF R = PageRect();
  if (R.isEmpty())
    return;
  // A blank page stands in until a preview arrives; the preview is stretched over the page
  // rectangle.
  if (FPreview.isNull())
    Painter.fillRect(R, Qt::white);
  else
    Painter.drawImage(R, FPreview);
  if (FArea.isValid()) {
    // Outside the area the page is dimmed, so the part that will be scanned stands out.
    const QRectF A = ToWidget(FArea);
    QPainterPath Outside;
    Outside.addRect(R);
    QPainterPath Inside;
    Inside.addRect(A);
    // Half-transparent black over the page minus the area.
    Painter.fillPath(Outside.subtracted(Inside), QColor(0, 0, 0, 110));
    Painter.setPen(QPen(QColor(0, 120, 215), 2));
    Painter.drawRect(A);
  }
  Painter.setPen(palette().color(QPalette::Dark));
  // Pushed out half a pixel, so the frame line lies around the page rather than on its pixels.
  Painter.drawRect(R.adjusted(-0.5, -0.5, 0.5, 0.5));
}

void TLxScanAreaView::mousePressEvent(QMouseEvent* Event)
{
  // Only a left press on a view with a page starts a drag.
  if (Event->button() != Qt::LeftButton || !FPage.isValid())
    return;
  FDragging = true;
  // The start is kept in page units, so resizing the widget during a drag does not move it.
  FDragStart = ToPage(Event->position());
}

void TLxScanAreaView::mouseMoveEvent(QMouseEvent* Event)
{
  if (FDragging)
    DragTo(Event->position());
}

void TLxScanAreaView::mouseReleaseEvent(QMouseEvent* Event)
{
  if (!FDragging || Event->button() != Qt::LeftButton)
    return;
  // The release position is applied before the drag ends, so the final area matches where the
  // button came up.
  DragTo(Event->position());
  FDragging = false;
}

void TLxScanAreaView::DragTo(const QPointF& Point)
{
  // Normalised, so a drag in any direction gives a rectangle of positive size.
  const QRectF Dragged = QRectF(FDragStart, ToPage(Point)).normalized();
  const QRectF OnScreen = ToWidget(Dragged);
  // The click test uses widget pixels, so it does not depend on the page size in device units; a
  // click returns to the whole page.
  if (OnScreen.width() < MinimumDrag || OnScreen.height() < MinimumDrag)
    SetArea(QRectF());
  else
    SetArea(Dragged);
}

// ---------------------------------------------------------------------------------------------
// TLxScanDialog
// ---------------------------------------------------------------------------------------------

struct TLxScanDialog::TPreviewJob
{
  // Owned jointly by the dialog and the thread's lambda, so it lives until both have let go of it.
  TLxScanSession Session;
  QString DeviceName;
  TLxScanSettings Settings;
  // Set by the thread before it ends.
  TLxScanResult Result = TLxScanResult::Failed;
  // Written by the thread and read by PreviewDone only after wait() has returned.
  TLxScanImage Image;
};

namespace {

// The resolutions a person picks from: the device's list, or the usual steps within its range.
std::vector<int> ResolutionChoices(const TLxScanOptions& Options)
{
  // A device's own list is used exactly as given.
  if (!Options.Resolutions.empty())
    return Options.Resolutions;
  std::vector<int> Choices;
  // With no list and no positive maximum there is no choice, and the resolution box is disabled.
  if (Options.ResolutionMax <= 0)
    return Choices;
  // A standard step is kept only when the device reaches it exactly, as NearestResolution reports.
  for (int Dpi : {50, 75, 100, 150, 200, 300, 400, 600, 1200, 2400, 4800, 9600})
    if (Options.NearestResolution(Dpi) == Dpi)
      Choices.push_back(Dpi);
  // The device's minimum, maximum and current resolution are added when they are reachable and not
  // yet listed; the list is then sorted.
  for (int Dpi : {Options.ResolutionMin, Options.ResolutionMax, Options.Resolution})
    if (Dpi > 0 && Options.NearestResolution(Dpi) == Dpi &&
        std::find(Choices.begin(), Choices.end(), Dpi) == Choices.end())
      Choices.push_back(Dpi);
  std::sort(Choices.begin(), Choices.end());
  return Choices;
}

} // namespace

TLxScanDialog::TLxScanDialog(const TLxScanOptions& Options, const TLxScanSettings& Remembered, QWidget* Parent)
  : QDialog(Parent), FOptions(Options)
{
  setObjectName(QStringLiteral("ScanDialog"));
  setWindowTitle(GetLocalCaption(TextAcquireImage, QStringLiteral("Acquire Image")) + QStringLiteral(" - ") +
                 Options.DeviceTitle);
  auto* Layout = new QHBoxLayout(this);

  auto* Left = new QVBoxLayout;
  auto* Form = new QFormLayout;
  ResolutionBox = new QComboBox(this);
  ResolutionBox->setObjectName(QStringLiteral("ResolutionBox"));
  const QString Dpi = GetLocalString(TextScanDpi, QStringLiteral("dpi"));
  // Each item's data holds the dpi as an integer, which Settings reads back.
  for (int R : ResolutionChoices(Options))
    ResolutionBox->addItem(QStringLiteral("%1 %2").arg(R).arg(Dpi), R);
  // The remembered choice, else what the device starts with, else 300 dpi or the nearest.
  int Wanted = Options.NearestResolution(300);
  if (Remembered.Resolution > 0 && ResolutionBox->findData(Remembered.Resolution) >= 0)
    Wanted = Remembered.Resolution;
  else if (Options.Resolution > 0 && ResolutionBox->findData(Options.Resolution) >= 0)
    Wanted = Options.Resolution;
  // When Wanted is not in the list, findData gives -1 and the first item is chosen.
  ResolutionBox->setCurrentIndex(std::max(0, ResolutionBox->findData(Wanted)));
  ResolutionBox->setEnabled(ResolutionBox->count() > 0);
  Form->addRow(GetLocalCaption(TextScanResolution, QStringLiteral("Resolution:")), ResolutionBox);

  ModeBox = new QComboBox(this);
  ModeBox->setObjectName(QStringLiteral("ModeBox"));
  for (const QString& Mode : Options.Modes)
    ModeBox->addItem(LxScanModeCaption(Mode), Mode);
  // Fallback order: the remembered mode, then "Color", then the device's current mode, then the
  // first item.
  int ModeIndex = ModeBox->findData(Remembered.Mode);
  if (ModeIndex < 0)
    ModeIndex = ModeBox->findData(QStringLiteral("Color"));
  if (ModeIndex < 0)
    ModeIndex = ModeBox->findData(Options.Mode);
  ModeBox->setCurrentIndex(std::max(0, ModeIndex));
  ModeBox->setEnabled(ModeBox->count() > 0);
  Form->addRow(GetLocalCaption(TextScanColourMode, QStringLiteral("Colour mode:")), ModeBox);
  Left->addLayout(Form);

  auto* Hint = new QLabel(GetLocalString(TextScanAreaHint, QStringLiteral("Preview the page, then drag a rectangle "
                                                                          "over it to scan only that part.")),
                          this);
  Hint->setObjectName(QStringLiteral("HintLabel"));
  Hint->setWordWrap(true);
  Hint->setMinimumWidth(220);
  Left->addWidget(Hint);
  auto* AreaButtons = new QHBoxLayout;
  PreviewButton = new QPushButton(GetLocalCaption(TextScanPreview, QStringLiteral("Preview")), this);
  PreviewButton->setObjectName(QStringLiteral("PreviewButton"));
  WholeAreaButton = new QPushButton(GetLocalCaption(TextScanWholeArea, QStringLiteral("Whole Area")), this);
  WholeAreaButton->setObjectName(QStringLiteral("WholeAreaButton"));
  AreaButtons->addWidget(PreviewButton);
  AreaButtons->addWidget(WholeAreaButton);
  AreaButtons->addStretch();
  Left->addLayout(AreaButtons);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setWordWrap(true);
  Left->addWidget(StatusLabel);
  Left->addStretch();

  auto* Buttons = new QDialogButtonBox(this);
  ScanButton = Buttons->addButton(GetLocalCaption(TextScanScan, QStringLiteral("Scan")), QDialogButtonBox::AcceptRole);
  ScanButton->setObjectName(QStringLiteral("ScanButton"));
  ScanButton->setDefault(true);
  CancelButton =
      Buttons->addButton(GetLocalCaption(TextDialogCancel, QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Left->addWidget(Buttons);
  Layout->addLayout(Left);

  AreaView = new TLxScanAreaView(this);
  AreaView->SetPage(Options.MaxArea);
  // The device's own area shows as the starting choice when it is not the whole page.
  AreaView->SetArea(Remembered.Area.isValid() ? Remembered.Area : Options.Area);
  Layout->addWidget(AreaView, 1);
  // Without area support the area controls are hidden, and Settings leaves Area unset.
  if (!Options.HasArea()) {
    AreaView->hide();
    Hint->hide();
    PreviewButton->hide();
    WholeAreaButton->hide();
  }

  connect(PreviewButton, &QPushButton::clicked, this, &TLxScanDialog::StartPreview);
  connect(WholeAreaButton, &QPushButton::clicked, this, [this] { AreaView->SetArea(QRectF()); });
  connect(AreaView, &TLxScanAreaView::AreaChanged, this, &TLxScanDialog::UpdateButtons);
  // Run once here, so the buttons match the starting area and the idle state.
  UpdateButtons();
}

TLxScanDialog::~TLxScanDialog()
{
  if (FPreviewThread) {
    // Cancelled and waited for, so the thread never writes into the job or signals a dialog that
    // is gone.
    FPreviewJob->Session.Cancel();
    FPreviewThread->wait();
    delete FPreviewThread;
    FPreviewThread = nullptr;
  }
}

TLxScanSettings TLxScanDialog::Settings() const
{
  TLxScanSettings S;
  S.Resolution = ResolutionBox->currentData().toInt();
  S.Mode = ModeBox->currentData().toString();
  if (FOptions.HasArea())
    S.Area = AreaView->Area().isValid() ? AreaView->Area() : FOptions.MaxArea;
  return S;
}

TLxScanSettings TLxScanDialog::PreviewSettings() const
{
  TLxScanSettings S;
  // 0 when the device has no resolution option. A preview always covers the whole page in the
  // current mode.
  S.Resolution = FOptions.HasResolution() ? FOptions.NearestResolution(PreviewDpi) : 0;
  S.Mode = ModeBox->currentData().toString();
  S.Area = FOptions.MaxArea;
  S.Preview = true;
  return S;
}

void TLxScanDialog::StartPreview()
{
  // Only one preview runs at a time.
  if (FPreviewThread)
    return;
  FPreviewJob = std::make_shared<TPreviewJob>();
  FPreviewJob->DeviceName = FOptions.DeviceName;
  FPreviewJob->Settings = PreviewSettings();
  std::shared_ptr<TPreviewJob> Job = FPreviewJob;
  FPreviewThread = QThread::create(
      [Job] { Job->Result = Job->Session.Scan(Job->DeviceName, Job->Settings, Job->Image); });
  FPreviewThread->setObjectName(QStringLiteral("ScanPreview"));
  // Queued, so PreviewDone runs on the dialog's thread and not on the scan thread.
  connect(FPreviewThread, &QThread::finished, this, &TLxScanDialog::PreviewDone, Qt::QueuedConnection);
  StatusLabel->setText(GetLocalString(TextScanning, QStringLiteral("Scanning...")));
  // FPreviewThread is already set here, so the buttons and boxes are disabled before the scan
  // starts.
  UpdateButtons();
  FPreviewThread->start();
}

void TLxScanDialog::PreviewDone()
{
  // Returns when reject or the destructor has already ended the preview.
  if (!FPreviewThread)
    return;
  // Waiting makes sure the thread has finished and its Result is visible here.
  FPreviewThread->wait();
  delete FPreviewThread;
  FPreviewThread = nullptr;
  std::shared_ptr<TPreviewJob> Job = std::move(FPreviewJob);
  if (Job->Result == TLxScanResult::Ok) {
    StatusLabel->clear();
    // Reads the rows as tightly packed three-byte BGR pixels. copy() detaches the image from Job's
    // buffer, which is freed along with Job.
    QImage Image(reinterpret_cast<const uchar*>(Job->Image.Rows.constData()), Job->Image.Width, Job->Image.Height,
                 qsizetype(Job->Image.Width) * 3, QImage::Format_BGR888);
    AreaView->SetPreview(Image.copy());
  } else {
    StatusLabel->setText(LxScanResultText(Job->Result, FOptions.DeviceTitle));
  }
  UpdateButtons();
  // Sent after either outcome, once the buttons are enabled again.
  emit PreviewFinished();
}

void TLxScanDialog::UpdateButtons()
{
  const bool Idle = !FPreviewThread;
  PreviewButton->setEnabled(Idle);
  ScanButton->setEnabled(Idle);
  ResolutionBox->setEnabled(Idle && ResolutionBox->count() > 0);
  ModeBox->setEnabled(Idle && ModeBox->count() > 0);
  // Enabled only while a partial area is set, whether or not a preview is running.
  WholeAreaButton->setEnabled(AreaView->Area().isValid());
}

void TLxScanDialog::reject()
{
  // A running preview ends first; the dialog goes once the device is free again.
  if (FPreviewThread) {
    FPreviewJob->Session.Cancel();
    // Waiting for the thread makes sure the device is free before the dialog closes.
    FPreviewThread->wait();
    delete FPreviewThread;
    FPreviewThread = nullptr;
    FPreviewJob.reset();
  }
  QDialog::reject();
}
