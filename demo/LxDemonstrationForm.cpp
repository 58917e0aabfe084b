/*
 * Builds the demonstrations dialog: the constructor lays out and wires the widgets, then FillList
 * loads each readable "*.dsc" script of the module's folder, thumbnails its picture into
 * DemoImageList and adds one item per script, sorted by caption. Each item carries a raw pointer
 * to a script owned by FScripts, which DemoListViewSelectionChanged turns into FSelected to enable
 * Start. done writes the selected row back to the module's FLastIndex, and the check box writes
 * FShowAtStartup. Without a module the list stays empty and nothing is written back.
 */
#include "demo/LxDemonstrationForm.h"

#include "foundation/LxImageList.h"
#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TLxDemonstrationForm
// ---------------------------------------------------------------------------------------------

TLxDemonstrationForm::TLxDemonstrationForm(TLxDemonstrationModule* Module, QWidget* Parent)
  : TLxForm(Parent), FModule(Module)
{
  setObjectName(QStringLiteral("DemonstrationForm"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Room for four columns and three rows of demonstrations: the whole list at a glance.
  resize(780, 540);

  SelectLabel = new QLabel(this);
  SelectLabel->setObjectName(QStringLiteral("SelectLabel"));
  DemoImageList = new TLxImageList(CellWidth, CellHeight, this);
  DemoListView = new QListWidget(this);
  DemoListView->setObjectName(QStringLiteral("DemoListView"));
  DemoListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DemoListView->setSelectionMode(QAbstractItemView::SingleSelection);
  DemoListView->setIconSize(QSize(CellWidth, CellHeight));
  DemoListView->setMovement(QListView::Static);
  DemoListView->setResizeMode(QListView::Adjust);
  DemoListView->setWordWrap(true);
  // The icon view is also the default when there is no module; the grid then gives each 128 by 96
  // thumbnail a 168 by 144 cell.
  if (!Module || Module->FViewStyle == TLxDemonstrationModule::IconView) {
    DemoListView->setViewMode(QListView::IconMode);
    DemoListView->setGridSize(QSize(CellWidth + 40, CellHeight + 48));
    DemoListView->setSpacing(4);
  } else {
    DemoListView->setViewMode(QListView::ListMode);
  }
  EscTntLabel = new QLabel(this);
  EscTntLabel->setObjectName(QStringLiteral("EscTntLabel"));
  EscTntLabel->setWordWrap(true);
  ShowAtStartupCheckBox = new QCheckBox(this);
  ShowAtStartupCheckBox->setObjectName(QStringLiteral("ShowAtStartupCheckBox"));
  StartButton = new QPushButton(this);
  StartButton->setObjectName(QStringLiteral("StartButton"));
  StartButton->setDefault(true);
  // Start stays disabled until DemoListViewSelectionChanged sees a selected item.
  StartButton->setEnabled(false);
  CloseButton = new QPushButton(this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(SelectLabel);
  Layout->addWidget(DemoListView, 1);
  Layout->addWidget(EscTntLabel);
  auto* Bottom = new QHBoxLayout;
  Bottom->addWidget(ShowAtStartupCheckBox);
  Bottom->addStretch(1);
  Bottom->addWidget(StartButton);
  Bottom->addWidget(CloseButton);
  Layout->addLayout(Bottom);

  // Start accepts only while a script is selected, so an accepted dialog always has a non-null
  // SelectedScript.
  connect(StartButton, &QPushButton::clicked, this, [this] {
    if (FSelected)
      accept();
  });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(DemoListView, &QListWidget::itemSelectionChanged, this,
          &TLxDemonstrationForm::DemoListViewSelectionChanged);
  connect(DemoListView, &QListWidget::itemDoubleClicked, this,
          &TLxDemonstrationForm::DemoListViewDoubleClicked);
  connect(ShowAtStartupCheckBox, &QCheckBox::clicked, this,
          &TLxDemonstrationForm::ShowAtStartupCheckBoxClick);

  // FillList runs after the connections are made, so its setCurrentRow fires itemSelectionChanged
  // and enables Start for the restored row.
  FillList();
  ShowAtStartupCheckBox->setChecked(!Module || Module->FShowAtStartup);
  Register();
}

TLxDemonstrationForm::~TLxDemonstrationForm()
{
  // The items refer to the scripts; the list goes first.
  FSelected = nullptr;
  DemoListView->clear();
}

// Always returns a Width by Height RGB image on white with a one-pixel grey frame. The picture is
// drawn only when it is non-null and the cell is wider and taller than 2 pixels. For example, a
// 400 by 100 picture in a 128 by 96 cell scales to 128 by 32 and is drawn at (0, 32).
QImage TLxDemonstrationForm::MakeThumbnail(const QImage& Picture, int Width, int Height)
{
  QImage Cell(Width, Height, QImage::Format_RGB888);
  Cell.fill(Qt::white);
  if (!Picture.isNull() && Width > 2 && Height > 2) {
    const QSize Fitted = Picture.size().scaled(Width, Height, Qt::KeepAspectRatio);
    // The minimum of 1 keeps a very thin picture, such as 1000 by 1 scaled to 128 by 0, from
    // producing an empty image.
    const QImage Scaled = Picture.scaled(std::max(1, Fitted.width()), std::max(1, Fitted.height()),
                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter Painter(&Cell);
    Painter.drawImage((Width - Scaled.width()) / 2, (Height - Scaled.height()) / 2, Scaled);
  }
  // The frame uses a second painter, started after the first one's block ended, so the picture
  // never covers the frame.
  QPainter Painter(&Cell);
  Painter.setPen(QColor(203, 203, 203));
  Painter.setBrush(Qt::NoBrush);
  Painter.drawRect(0, 0, Width - 1, Height - 1);
  return Cell;
}

void TLxDemonstrationForm::FillList()
{
  struct TEntry
  {
    QString Caption;
    int Image;
    TLxDemoScript* Script;
  };
  std::vector<TEntry> Entries;
  const QString Folder = FModule ? FModule->FDemoFolder : QString();
  const QDir Dir(Folder);
  // An empty folder, or no module, yields no files. Otherwise only readable files are listed, in
  // name order.
  const QStringList Files = Folder.isEmpty() ? QStringList()
      : Dir.entryList({QStringLiteral("*.dsc")}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& File : Files) {
    auto Script = std::make_unique<TLxDemoScript>();
    // A script that fails to load is dropped and gets no item.
    if (!Script->LoadFromFile(Dir.filePath(File)))
      continue;
    // The index stays 0 when the script names no picture, or when the picture cannot be read.
    int Image = 0;
    const QString Picture = Script->GetInfo(QStringLiteral("Image")).trimmed();
    // Regular files only: a device or a pipe named by a script must not stall the dialog.
    if (!Picture.isEmpty() && QFileInfo(Dir.filePath(Picture)).isFile()) {
      QImageReader Reader(Dir.filePath(Picture));
      Reader.setAutoTransform(true);
      // Read at most a few times the cell: thumbnails of large photographs stay cheap.
      const QSize Size = Reader.size();
      // For example, a 2000 by 1500 photograph is decoded at 512 by 384. A 400 by 300 picture is
      // read at full size.
      if (Size.isValid() && (Size.width() > 4 * CellWidth || Size.height() > 4 * CellHeight))
        Reader.setScaledSize(Size.scaled(4 * CellWidth, 4 * CellHeight, Qt::KeepAspectRatio));
      const QImage Read = Reader.read();
      if (!Read.isNull())
        Image = DemoImageList->Add(MakeThumbnail(Read, CellWidth, CellHeight));
    }
    // The raw pointer stays valid after the move into FScripts, because only ownership moves and
    // the script itself stays where it is.
    Entries.push_back({Script->GetTitle(), Image, Script.get()});
    FScripts.push_back(std::move(Script));
  }
  // The files arrive sorted by name, and the sort is stable, so captions that compare equal
  // without regard to case keep file-name order.
  std::stable_sort(Entries.begin(), Entries.end(), [](const TEntry& A, const TEntry& B) {
    return QString::compare(A.Caption, B.Caption, Qt::CaseInsensitive) < 0;
  });
  // Without any picture the items still get a framed, empty cell.
  if (DemoImageList->Count() == 0 && !Entries.empty())
    DemoImageList->Add(MakeThumbnail(QImage(), CellWidth, CellHeight));

  for (const TEntry& Entry : Entries) {
    auto* Item = new QListWidgetItem(DemoImageList->Icon(Entry.Image), Entry.Caption, DemoListView);
    // The script is stored as void* under UserRole and its image index under UserRole + 1.
    // DemoListViewSelectionChanged and ItemImageIndex read them back.
    Item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(Entry.Script)));
    Item->setData(Qt::UserRole + 1, Entry.Image);
    Item->setToolTip(Entry.Caption);
  }
  if (!Entries.empty() && FModule) {
    // The stored index is clamped into range and written back. With 5 entries, 7 becomes 4 and -1
    // becomes 0.
    FModule->FLastIndex = std::clamp(FModule->FLastIndex, 0, static_cast<int>(Entries.size()) - 1);
    DemoListView->setCurrentRow(FModule->FLastIndex);
  }
}

int TLxDemonstrationForm::ItemCount() const
{
  return DemoListView->count();
}

QString TLxDemonstrationForm::ItemCaption(int Index) const
{
  const QListWidgetItem* Item = DemoListView->item(Index);
  return Item ? Item->text() : QString();
}

int TLxDemonstrationForm::ItemImageIndex(int Index) const
{
  const QListWidgetItem* Item = DemoListView->item(Index);
  // Returns -1 for an index outside the list.
  return Item ? Item->data(Qt::UserRole + 1).toInt() : -1;
}

void TLxDemonstrationForm::DemoListViewSelectionChanged()
{
  const QList<QListWidgetItem*> Selected = DemoListView->selectedItems();
  // Single selection means at most one item is selected, so only the first entry is read.
  FSelected = Selected.isEmpty()
      ? nullptr
      : static_cast<const TLxDemoScript*>(Selected.first()->data(Qt::UserRole).value<void*>());
  StartButton->setEnabled(FSelected != nullptr);
}

void TLxDemonstrationForm::DemoListViewDoubleClicked(QListWidgetItem*)
{
  // A double-click goes through Start's click, so the same FSelected check decides whether the
  // dialog accepts.
  if (StartButton->isEnabled())
    StartButton->click();
}

void TLxDemonstrationForm::ShowAtStartupCheckBoxClick(bool Checked)
{
  if (FModule)
    FModule->FShowAtStartup = Checked;
}

void TLxDemonstrationForm::done(int Result)
{
  if (FModule) {
    const int Row = DemoListView->currentRow();
    // done runs for Close as well as Start. Only a current row that is also selected is
    // remembered, so closing with nothing selected keeps the earlier FLastIndex.
    if (Row >= 0 && DemoListView->item(Row) && DemoListView->item(Row)->isSelected())
      FModule->FLastIndex = Row;
  }
  TLxForm::done(Result);
}

void TLxDemonstrationForm::Localize()
{
  setWindowTitle(GetLocalCaption(TextDemonstrations, QStringLiteral("Demonstrations")));
  SelectLabel->setText(GetLocalCaption(TextDemoSelect, QStringLiteral("Select a demonstration:")));
  EscTntLabel->setText(
      GetLocalCaption(TextDemoEscStops, QStringLiteral("Press Esc to stop a running demonstration.")));
  ShowAtStartupCheckBox->setText(
      GetLocalCaption(TextDemoShowAtStartup, QStringLiteral("Show this dialog at startup")));
  StartButton->setText(GetLocalCaption(TextStart, QStringLiteral("Start")));
  CloseButton->setText(GetLocalCaption(TextClose, QStringLiteral("Close")));
}
