#include "document/LxDialogs.h"

#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"

#include <QEvent>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QFileInfo>
#include <QGridLayout>
#include <QMutexLocker>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace {

TLxFileDialogResponder FileDialogResponder;

// Border of the preview panel, and its distance from the top and bottom of the dialog.
constexpr int PanelBorder = 6;
constexpr int PanelTop = 30;
constexpr int PanelBottom = 16;
// Width of the preview area (the template's 112 dialog units beside the standard controls).
constexpr int PanelWidth = 180;
constexpr int InitialBoxHeight = 224;

// The toolkit's translations lack the type it shows for folders: it comes from the language
// files. One for every dialog, so that it outlives each dialog's file model.
class TLxFileIconProvider : public QFileIconProvider
{
public:
  QString type(const QFileInfo& Info) const override
  {
    if (Info.isDir() && !Info.isRoot())
      return GetLocalString(TextFolder, QStringLiteral("Folder"));
    return QFileIconProvider::type(Info);
  }
};

TLxFileIconProvider FileIconProvider;

} // namespace

TLxFileDialogResponder LxSetFileDialogResponder(TLxFileDialogResponder Responder)
{
  TLxFileDialogResponder Previous = std::move(FileDialogResponder);
  FileDialogResponder = std::move(Responder);
  return Previous;
}

// ---------------------------------------------------------------------------------------------
// TLxDialogPreviewThread
// ---------------------------------------------------------------------------------------------

TLxDialogPreviewThread::TLxDialogPreviewThread(TLxOpenDialog* Dialog)
  : FDialog(Dialog)
{
  setObjectName(QStringLiteral("DialogPreviewThread"));
}

void TLxDialogPreviewThread::SetRequest(const QString& FileName, const QSize& Size)
{
  FRequest = FileName;
  FRequestSize = Size;
}

void TLxDialogPreviewThread::run()
{
  while (!isInterruptionRequested()) {
    QString FileName;
    QSize Size;
    quint64 Generation;
    {
      QMutexLocker Locker(&FDialog->FLock);
      Generation = FDialog->FGeneration;
      FileName = FRequest;
      Size = FRequestSize;
      FRequest.clear();
    }
    if (FileName.isEmpty()) {
      msleep(10);
      continue;
    }
    std::unique_ptr<TLxThumbnail> Thumbnail;
    bool Made = false;
    try {
      Made = FDialog->FFormats->GetThumbnail(FileName, std::max(Size.width(), 1), std::max(Size.height(), 1),
                                             Thumbnail);
    } catch (...) {
      // A file that cannot be previewed shows no thumbnail.
      Made = false;
    }
    if (!Made || !Thumbnail)
      continue;
    // The dialog's timer puts a delivered thumbnail on the screen.
    FDialog->DeliverThumbnail(Thumbnail, Generation);
    // A thumbnail that was overtaken (or the one it replaced) is destroyed here, outside the lock.
  }
}

// ---------------------------------------------------------------------------------------------
// TLxPreviewBox
// ---------------------------------------------------------------------------------------------

TLxPreviewBox::TLxPreviewBox(TLxOpenDialog* Dialog, QWidget* Parent)
  : QWidget(Parent), FDialog(Dialog)
{
  setObjectName(QStringLiteral("PreviewBox"));
}

void TLxPreviewBox::paintEvent(QPaintEvent*)
{
  QPainter Painter(this);
  FDialog->PaintPreview(Painter, rect());
}

// ---------------------------------------------------------------------------------------------
// TLxOpenDialog
// ---------------------------------------------------------------------------------------------

TLxOpenDialog::TLxOpenDialog(QWidget* Owner, TLxFileFormats* Formats)
  : QFileDialog(Owner), FFormats(Formats)
{
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);

  FPreviewPanel = new QWidget(this);
  FPreviewPanel->setObjectName(QStringLiteral("PreviewPanel"));
  FPreviewPanel->setFixedWidth(PanelWidth);
  auto* PanelLayout = new QVBoxLayout(FPreviewPanel);
  PanelLayout->setContentsMargins(PanelBorder, PanelTop, PanelBorder, PanelBottom);
  PanelLayout->setSpacing(0);

  FPreviewBox = new TLxPreviewBox(this, FPreviewPanel);
  FPreviewBox->setFixedHeight(InitialBoxHeight);
  PanelLayout->addWidget(FPreviewBox);

  FInfoLabel = new QLabel(FPreviewPanel);
  FInfoLabel->setObjectName(QStringLiteral("InfoLabel"));
  QFont LabelFont = FInfoLabel->font();
  LabelFont.setFamilies({QStringLiteral("Tahoma"), LabelFont.family()});
  FInfoLabel->setFont(LabelFont);
  FInfoLabel->setWordWrap(true);
  FInfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FInfoLabel->setTextFormat(Qt::PlainText);
  PanelLayout->addWidget(FInfoLabel, 1);

  // The standard controls sit in a grid; the panel takes a new column on its right.
  if (auto* Grid = qobject_cast<QGridLayout*>(layout()))
    Grid->addWidget(FPreviewPanel, 0, Grid->columnCount(), std::max(Grid->rowCount(), 1), 1);
  FPreviewPanel->installEventFilter(this);

  connect(this, &QFileDialog::currentChanged, this, &TLxOpenDialog::SelectionChanged);

  // Large enough for the details view, whose columns show names, sizes and dates in full.
  setViewMode(QFileDialog::Detail);
  setIconProvider(&FileIconProvider);
  resize(std::max(width(), 980), std::max(height(), 600));
  // The name takes what the size, type and date leave, so no column is cut beside empty space.
  if (auto* Tree = findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* Header = Tree->header();
    Header->setStretchLastSection(false);
    Header->setSectionResizeMode(QHeaderView::ResizeToContents);
    Header->setSectionResizeMode(0, QHeaderView::Stretch);
  }

  // The main thread looks for a delivered thumbnail as often as the thread looks for work;
  // both sides meet only under the lock.
  FShowTimer = new QTimer(this);
  FShowTimer->setInterval(10);
  connect(FShowTimer, &QTimer::timeout, this, &TLxOpenDialog::ShowPendingThumbnail);
  FShowTimer->start();

  FPreviewThread = new TLxDialogPreviewThread(this);
  FPreviewThread->start();

  SetupFilter();
}

TLxOpenDialog::~TLxOpenDialog()
{
  // The file view may still report selection changes while the base tears it down.
  disconnect(this, &QFileDialog::currentChanged, this, nullptr);
  FPreviewThread->Stop();
  FPreviewThread->wait();
  delete FPreviewThread;
  FPreviewThread = nullptr;
  QMutexLocker Locker(&FLock);
  FThumbnail.reset();
}

void TLxOpenDialog::SetupFilter()
{
  if (!FFormats)
    return;
  TLxFileFormatArray Formats;
  FFormats->GetOpenFormats(Formats);
  SetFilterFrom(Formats);
  // The entry of all supported formats.
  SetFilterIndex(FFormats->Count() + 1);
}

void TLxOpenDialog::SetFilterFrom(const TLxFileFormatArray& Formats)
{
  const QString Filter = FilterToQtFilter(BuildFilter(Formats));
  if (Filter.isEmpty())
    return;
  QStringList Filters = Filter.split(QStringLiteral(";;"));
  // "*.*" means every file, also those without a dot in their name.
  for (QString& F : Filters)
    F.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
  setNameFilters(Filters);
}

void TLxOpenDialog::SetFileName(const QString& FileName)
{
  FFileName = FileName;
  if (!FileName.isEmpty())
    selectFile(FileName);
}

void TLxOpenDialog::SetFilterIndex(int Index)
{
  FFilterIndex = Index;
  const QStringList Filters = nameFilters();
  if (Index >= 1 && Index <= Filters.size())
    selectNameFilter(Filters[Index - 1]);
}

bool TLxOpenDialog::Execute()
{
  return Run(GetLocalString(TextOpen, QStringLiteral("Open")));
}

bool TLxOpenDialog::Run(const QString& Title)
{
  setWindowTitle(Title);
  if (FileDialogResponder)
    return FileDialogResponder(*this);

  if (exec() != QDialog::Accepted)
    return false;
  const QStringList Files = selectedFiles();
  if (Files.isEmpty())
    return false;
  FFileName = Files.first();
  FFilterIndex = static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1;
  return true;
}

void TLxOpenDialog::SelectionChanged(const QString& FileName)
{
  std::unique_ptr<TLxThumbnail> Old;
  bool Described = false;
  QString Text;
  if (!FileName.isEmpty() && FFormats && QFileInfo(FileName).isFile()) {
    std::unique_ptr<TLxFileInfo> Info;
    if (FFormats->GetFileInfo(FileName, Info) && Info) {
      Info->GetDescription(Text);
      Described = true;
    }
  }
  const QSize Size = FPreviewBox->size() - QSize(2, 2);
  {
    QMutexLocker Locker(&FLock);
    Old = std::move(FThumbnail);
    // An empty request also withdraws one still waiting, so a file described no longer never
    // gets a late thumbnail.
    FPreviewThread->SetRequest(Described ? FileName : QString(), Size);
    ++FGeneration;
    FThumbnailPending = false;
  }
  Old.reset();
  if (Described)
    FInfoLabel->setText(QStringLiteral("\n") + Text);
  else
    FInfoLabel->clear();
  FPreviewBox->update();
}

bool TLxOpenDialog::DeliverThumbnail(std::unique_ptr<TLxThumbnail>& Thumbnail, quint64 Generation)
{
  QMutexLocker Locker(&FLock);
  if (Generation != FGeneration || FPreviewThread->Stopping())
    return false;
  // The caller destroys what this replaces, outside the lock.
  std::swap(FThumbnail, Thumbnail);
  FThumbnailPending = true;
  return true;
}

void TLxOpenDialog::ShowPendingThumbnail()
{
  {
    QMutexLocker Locker(&FLock);
    if (!FThumbnailPending)
      return;
    FThumbnailPending = false;
  }
  if (FClosed || FPreviewThread->Stopping())
    return;
  FPreviewBox->repaint();
  ++FThumbnailsShown;
  emit ThumbnailShown();
}

bool TLxOpenDialog::HasThumbnail()
{
  QMutexLocker Locker(&FLock);
  return FThumbnail != nullptr;
}

void TLxOpenDialog::PaintPreview(QPainter& Painter, const QRect& Client)
{
  QRegion Rest(Client);
  {
    QMutexLocker Locker(&FLock);
    if (FThumbnail) {
      TLxRect Drawn;
      Painter.save();
      FThumbnail->Draw(Painter, TLxRect::FromQRect(Client.adjusted(1, 1, -1, -1)), Drawn);
      Painter.restore();
      Rest -= Drawn.ToQRect();
    }
  }
  Painter.save();
  Painter.setClipRegion(Rest);
  Painter.fillRect(Client, FPreviewBox->palette().color(QPalette::Window));
  Painter.restore();
  Painter.setPen(FPreviewBox->palette().color(QPalette::Dark));
  Painter.setBrush(Qt::NoBrush);
  Painter.drawRect(Client.adjusted(0, 0, -1, -1));
}

void TLxOpenDialog::done(int Result)
{
  FClosed = true;
  FShowTimer->stop();
  FPreviewThread->Stop();
  QFileDialog::done(Result);
  QToolTip::hideText();
}

void TLxOpenDialog::showEvent(QShowEvent* Event)
{
  QFileDialog::showEvent(Event);
  LayoutPreview();
}

void TLxOpenDialog::resizeEvent(QResizeEvent* Event)
{
  QFileDialog::resizeEvent(Event);
  LayoutPreview();
}

bool TLxOpenDialog::eventFilter(QObject* Watched, QEvent* Event)
{
  if (Watched == FPreviewPanel && Event->type() == QEvent::Resize)
    LayoutPreview();
  return QFileDialog::eventFilter(Watched, Event);
}

void TLxOpenDialog::LayoutPreview()
{
  // The label keeps room for seven lines at 1.25 line spacing below the box.
  const int Reserve = static_cast<int>(std::nearbyint(8.75 * QFontMetrics(FInfoLabel->font()).height()));
  const int Inner = FPreviewPanel->height() - PanelTop - PanelBottom;
  const int Height = std::max(Inner - Reserve, 16);
  if (FPreviewBox->height() != Height)
    FPreviewBox->setFixedHeight(Height);
}

// ---------------------------------------------------------------------------------------------
// TLxSaveDialog
// ---------------------------------------------------------------------------------------------

TLxSaveDialog::TLxSaveDialog(QWidget* Owner, TLxFileFormats* Formats)
  : TLxOpenDialog(Owner, Formats)
{
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  // The editor asks about an existing file itself, after the extension is settled.
  setOption(QFileDialog::DontConfirmOverwrite, true);
  SetFilterIndex(0);
  SetupFilter();
}

void TLxSaveDialog::SetupFilter()
{
  if (!Formats())
    return;
  TLxFileFormatArray Formats;
  this->Formats()->GetSaveFormats(Formats);
  SetFilterFrom(Formats);
}

bool TLxSaveDialog::Execute()
{
  return Run(GetLocalString(TextSave, QStringLiteral("Save")));
}
