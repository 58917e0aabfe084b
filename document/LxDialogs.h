// LxDialogs: the open and save dialogs with a preview panel on the right.
//
// When the user selects a file the panel shows the formats' description of it and a thumbnail
// made by a background thread, so browsing stays responsive while large images decode. The
// thread and the dialog share only the pending request and the finished thumbnail, under the
// dialog's lock; painting happens on the main thread. A request overtaken by a newer one never
// reaches the screen.
//
// Execute goes through a replaceable responder when one is installed, so no test waits for a
// person.
#pragma once

#include <QFileDialog>
#include <QLabel>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

#include "foundation/LxClasses.h"

class QTimer;
class TLxOpenDialog;

// Makes thumbnails for one dialog until it is told to stop.
class TLxDialogPreviewThread : public QThread
{
  Q_OBJECT

public:
  explicit TLxDialogPreviewThread(TLxOpenDialog* Dialog);

  // The file whose thumbnail is wanted next (replacing an older request) and the size it must
  // fit. Called by the dialog under its lock.
  void SetRequest(const QString& FileName, const QSize& Size);
  const QString& Request() const { return FRequest; }

  void Stop() { requestInterruption(); }
  bool Stopping() const { return isInterruptionRequested(); }

protected:
  void run() override;

private:
  TLxOpenDialog* FDialog;
  QString FRequest;  // under the dialog's lock
  QSize FRequestSize;
};

// The thumbnail box: draws the dialog's current thumbnail and outlines itself.
class TLxPreviewBox : public QWidget
{
  Q_OBJECT

public:
  TLxPreviewBox(TLxOpenDialog* Dialog, QWidget* Parent);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  TLxOpenDialog* FDialog;
};

class TLxOpenDialog : public QFileDialog
{
  Q_OBJECT

public:
  // Formats are not owned and must outlive the dialog; their GetFileInfo runs on the main
  // thread, GetThumbnail on the preview thread.
  TLxOpenDialog(QWidget* Owner, TLxFileFormats* Formats);
  ~TLxOpenDialog() override;

  // Sets the title and runs the dialog (or the installed responder); true when a file was
  // confirmed.
  virtual bool Execute();

  QString FileName() const { return FFileName; }
  void SetFileName(const QString& FileName);
  // 1-based index of the chosen filter; 0 when none is preselected.
  int FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int Index);
  TLxFileFormats* Formats() const { return FFormats; }

  // The selection changed: description into the label, a thumbnail request to the thread.
  void SelectionChanged(const QString& FileName);

  QWidget* PreviewPanel() const { return FPreviewPanel; }
  TLxPreviewBox* PreviewBox() const { return FPreviewBox; }
  QLabel* InfoLabel() const { return FInfoLabel; }
  TLxDialogPreviewThread* PreviewThread() const { return FPreviewThread; }
  bool HasThumbnail();
  // Paints the box's client area: the thumbnail, the rest in the box colour, an outline.
  void PaintPreview(QPainter& Painter, const QRect& Client);
  // Number of thumbnails that reached the screen (painted after the thread delivered them).
  int ThumbnailsShown() const { return FThumbnailsShown; }

  QMutex& Lock() { return FLock; }

Q_SIGNALS:
  // A thumbnail from the preview thread has been put on the screen.
  void ThumbnailShown();

protected:
  // Fills the filter list; the open dialog preselects all supported formats.
  virtual void SetupFilter();
  void done(int Result) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // Titles and runs the dialog, or lets the responder answer.
  bool Run(const QString& Title);

  // Filters in the toolkit's syntax from BuildFilter's output.
  void SetFilterFrom(const TLxFileFormatArray& Formats);
  void LayoutPreview();

private:
  friend class TLxDialogPreviewThread;
  // From the preview thread: a finished thumbnail; false when it was overtaken or late.
  bool DeliverThumbnail(std::unique_ptr<TLxThumbnail>& Thumbnail, quint64 Generation);
  // On the main thread: paints a thumbnail the thread has delivered since the last look.
  void ShowPendingThumbnail();

  QWidget* FPreviewPanel = nullptr;
  TLxPreviewBox* FPreviewBox = nullptr;
  QLabel* FInfoLabel = nullptr;
  TLxFileFormats* FFormats;
  TLxDialogPreviewThread* FPreviewThread = nullptr;
  std::unique_ptr<TLxThumbnail> FThumbnail;  // under FLock
  quint64 FGeneration = 0;                   // under FLock: counts selection changes
  bool FThumbnailPending = false;            // under FLock: delivered, not yet painted
  QTimer* FShowTimer = nullptr;
  QMutex FLock;
  QString FFileName;
  int FFilterIndex = 0;
  bool FClosed = false;
  int FThumbnailsShown = 0;
};

class TLxSaveDialog : public TLxOpenDialog
{
  Q_OBJECT

public:
  TLxSaveDialog(QWidget* Owner, TLxFileFormats* Formats);
  bool Execute() override;

protected:
  // The save formats; the caller chooses the filter index.
  void SetupFilter() override;
};

// Answers a dialog instead of a person: may set FileName and FilterIndex; returns whether a
// file was confirmed. The dialog is fully constructed, titled and not shown.
using TLxFileDialogResponder = std::function<bool(TLxOpenDialog& Dialog)>;

// Installs a responder (an empty one restores the real dialog); returns the previous one.
TLxFileDialogResponder LxSetFileDialogResponder(TLxFileDialogResponder Responder);

class TLxFileDialogResponderScope
{
public:
  explicit TLxFileDialogResponderScope(TLxFileDialogResponder Responder)
    : FPrevious(LxSetFileDialogResponder(std::move(Responder))) {}
  ~TLxFileDialogResponderScope() { LxSetFileDialogResponder(std::move(FPrevious)); }
  TLxFileDialogResponderScope(const TLxFileDialogResponderScope&) = delete;
  TLxFileDialogResponderScope& operator=(const TLxFileDialogResponderScope&) = delete;

private:
  TLxFileDialogResponder FPrevious;
};
