// LxScanDialog: the settings of one scan, built from what the device offers.
//
// Resolution and colour mode come from the device's lists (a range becomes the usual steps
// within it); the area is a rectangle dragged over a low-resolution preview of the whole page,
// which a preview scan on a worker thread fills in. Scan accepts the dialog, Cancel rejects it;
// Settings gives the choices for the real scan.
#pragma once

#include <QDialog>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include <memory>

#include "platform/Scanner.h"

class QComboBox;
class QLabel;
class QPushButton;
class QThread;

// The page with its preview and the chosen area. Areas are in the device's units; the page is
// the device's largest area, and a null area stands for all of it.
class TLxScanAreaView : public QWidget
{
  Q_OBJECT

public:
  explicit TLxScanAreaView(QWidget* Parent = nullptr);

  void SetPage(const QRectF& Page);
  QRectF Page() const { return FPage; }
  // The preview covers the whole page.
  void SetPreview(const QImage& Image);
  const QImage& Preview() const { return FPreview; }
  // Clipped to the page; an area that misses the page is none.
  void SetArea(const QRectF& Area);
  QRectF Area() const { return FArea; }
  // Where the page is drawn within the widget.
  QRectF PageRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  void AreaChanged();

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  QPointF ToPage(const QPointF& Point) const;
  QRectF ToWidget(const QRectF& Area) const;
  void DragTo(const QPointF& Point);

  QRectF FPage;
  QRectF FArea;
  QImage FPreview;
  bool FDragging = false;
  QPointF FDragStart;  // in page units
};

class TLxScanDialog : public QDialog
{
  Q_OBJECT

public:
  // Remembered: the last choices for this device; what the device no longer offers is dropped.
  TLxScanDialog(const TLxScanOptions& Options, const TLxScanSettings& Remembered, QWidget* Parent);
  // A running preview is cancelled and waited for.
  ~TLxScanDialog() override;

  TLxScanSettings Settings() const;
  const TLxScanOptions& Options() const { return FOptions; }
  // The settings of the preview scan: the whole page at a low resolution in the chosen mode.
  TLxScanSettings PreviewSettings() const;
  bool PreviewRunning() const { return FPreviewThread != nullptr; }

  QComboBox* ResolutionBox = nullptr;
  QComboBox* ModeBox = nullptr;
  TLxScanAreaView* AreaView = nullptr;
  QLabel* StatusLabel = nullptr;
  QPushButton* PreviewButton = nullptr;
  QPushButton* WholeAreaButton = nullptr;
  QPushButton* ScanButton = nullptr;
  QPushButton* CancelButton = nullptr;

  void reject() override;

signals:
  void PreviewFinished();

private:
  struct TPreviewJob;
  void StartPreview();
  void PreviewDone();
  void UpdateButtons();

  TLxScanOptions FOptions;
  std::shared_ptr<TPreviewJob> FPreviewJob;
  QThread* FPreviewThread = nullptr;
};

// The message for a scan that did not end with an image (empty for Ok).
QString LxScanResultText(TLxScanResult Result, const QString& DeviceTitle);
// A device's mode as the person reads it: the usual ones translated, others as the device says.
QString LxScanModeCaption(const QString& Mode);
