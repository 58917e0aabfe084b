/*
 * Rotates or flips the open image by quarter turns or mirrors, as undoable steps, from the tool's
 * frame, from the Standard toolbar and from the Edit menu. Every path ends in Perform, which
 * applies the transform to the document; Commit then stores only the operation, and undo applies
 * its inverse. The frame has two modes switched by SetShowOptions: four direct buttons, or radio
 * buttons with a Perform button and a thumbnail. The thumbnail is kept unrotated in the frame's
 * FThumbnail, and FPreview is a copy with the checked operation applied, which the view paints.
 * The frame, the command states and the view reach the tool only through the global RotateTool.
 */
#include "tools/geometry/LxRotateTool.h"

#include "foundation/LxImageList.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "demo/LxDemonstration.h"
#include "demo/LxDemoParameters.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "platform/LtBitmap.h"
#include "tools/geometry/LxRotateParameters.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Set by the tool's constructor and cleared by its destructor only while it still points at that
// tool; every user checks it for null.
TLxRotateTool* RotateTool = nullptr;

namespace {

// Prefix of every demonstration name the tool registers or records, e.g. "RotationLeft",
// "RotationRightOption" or "RotationPerform".
const QString RotateKey = QStringLiteral("Rotation");


// Does nothing unless a demonstration module exists and is recording.
void Record(const QString& Name)
{
  if (DemonstrationModule && DemonstrationModule->IsRecording())
    DemonstrationModule->RecordSetting(Name);
}

// Any value other than Left, Horizontal or Vertical, None included, falls to Rotate Right;
// DefaultTextOf and SuffixOf use the same fallback.
TLxTextId TextOf(TLxRotateOperation Operation)
{
  switch (Operation) {
    case RotateOperationLeft: return TextRotateLeft;
    case RotateOperationHorizontal: return TextFlipHorizontal;
    case RotateOperationVertical: return TextFlipVertical;
    default: return TextRotateRight;
  }
}

// The English caption, passed to GetLocalString next to the id from TextOf.
QString DefaultTextOf(TLxRotateOperation Operation)
{
  switch (Operation) {
    case RotateOperationLeft: return QStringLiteral("Rotate Left");
    case RotateOperationHorizontal: return QStringLiteral("Flip Horizontal");
    case RotateOperationVertical: return QStringLiteral("Flip Vertical");
    default: return QStringLiteral("Rotate Right");
  }
}

// The suffix of the demonstration names of an operation ("Right", "Left", ...).
QString SuffixOf(TLxRotateOperation Operation)
{
  switch (Operation) {
    case RotateOperationLeft: return QStringLiteral("Left");
    case RotateOperationHorizontal: return QStringLiteral("Horizontal");
    case RotateOperationVertical: return QStringLiteral("Vertical");
    default: return QStringLiteral("Right");
  }
}

// Same order as the radio buttons top to bottom, so CheckedOperation returns the first checked one
// in this order; None is left out.
constexpr TLxRotateOperation AllOperations[] = {RotateOperationRight, RotateOperationLeft, RotateOperationHorizontal,
                                                RotateOperationVertical};

}  // namespace

// Left and Right swap, and each flip is its own inverse. Any other value gives None, which Perform
// uses to refuse an operation it could not undo.
TLxRotateOperation LxRotateInverse(uint8_t Operation)
{
  switch (Operation) {
    case RotateOperationLeft: return RotateOperationRight;
    case RotateOperationRight: return RotateOperationLeft;
    case RotateOperationHorizontal: return RotateOperationHorizontal;
    case RotateOperationVertical: return RotateOperationVertical;
    default: return RotateOperationNone;
  }
}

// False without a document or pixels, or for an unknown code; otherwise the document's own result,
// e.g. Horizontal runs MirrorHorizontal.
bool LxApplyRotateOperation(TLxGraphicsDocument* Document, uint8_t Operation)
{
  if (!Document || !Document->ImagePixels())
    return false;
  switch (Operation) {
    case RotateOperationLeft: return Document->RotateLeft();
    case RotateOperationRight: return Document->RotateRight();
    case RotateOperationHorizontal: return Document->MirrorHorizontal();
    case RotateOperationVertical: return Document->FlipVertical();
    default: return false;
  }
}

// The same mapping on a separate bitmap, so the preview is transformed exactly as the document
// would be.
bool LxApplyRotateOperation(TLxLTBitmap& Bitmap, uint8_t Operation)
{
  switch (Operation) {
    case RotateOperationLeft: return Bitmap.RotateLeft();
    case RotateOperationRight: return Bitmap.RotateRight();
    case RotateOperationHorizontal: return Bitmap.MirrorHorizontal();
    case RotateOperationVertical: return Bitmap.FlipVertical();
    default: return false;
  }
}

// ---------------------------------------------------------------------------------------------
// TLxRotateThumbnailView
// ---------------------------------------------------------------------------------------------

TLxRotateThumbnailView::TLxRotateThumbnailView(QWidget* Parent)
  : QWidget(Parent)
{
  // Keeps the view at least 120 square, so once laid out RefreshPreview's side of min(width,
  // height) minus 2 is at least 118.
  setMinimumSize(120, 120);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TLxRotateThumbnailView::paintEvent(QPaintEvent*)
{
  QPainter Painter(this);
  Painter.setPen(palette().color(QPalette::Mid));
  Painter.drawRect(rect().adjusted(0, 0, -1, -1));
  // Only the border is drawn when there is no tool, frame, preview or pixels.
  auto* Frame = RotateTool ? RotateTool->Frame : nullptr;
  const TLxLTBitmap* Preview = Frame ? Frame->FPreview.get() : nullptr;
  const TLxPixels* Pixels = Preview ? Preview->GetPixels() : nullptr;
  if (!Pixels)
    return;
  // A rotated 118 x 80 preview in a 120 x 120 view is drawn from (1, 20), at its own size.
  const int W = Preview->GetWidth(), H = Preview->GetHeight();
  // Centred; the offsets are the halves of the differences, towards zero.
  const int X = (width() - W) / 2, Y = (height() - H) / 2;
  LtPaintDC(Painter, *Pixels, TRect(0, 0, W, H), TRect(X, Y, X + W, Y + H), TRect(0, 0, width(), height()));
}

// ---------------------------------------------------------------------------------------------
// TLxRotateFrame
// ---------------------------------------------------------------------------------------------

TLxRotateFrame::TLxRotateFrame(QWidget* Parent)
  : TLxTableFrame(Parent)
{
  setObjectName(QStringLiteral("RotateFrame"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(6, 6, 6, 6);

  AddTitle(Layout, QStringLiteral("Rotation"));

  // Top to bottom: preview panel, right, left, horizontal, vertical, options link.
  PreviewControl = new QWidget(this);
  PreviewControl->setObjectName(QStringLiteral("PreviewControl"));
  auto* PreviewLayout = new QVBoxLayout(PreviewControl);
  PreviewLayout->setContentsMargins(0, 0, 0, 0);
  // The thumbnail, the radio buttons and RotateButton all sit inside PreviewControl, which
  // SetShowOptions shows or hides as one.
  PreviewPanel = new QWidget(PreviewControl);
  PreviewPanel->setObjectName(QStringLiteral("PreviewPanel"));
  auto* PanelLayout = new QVBoxLayout(PreviewPanel);
  PanelLayout->setContentsMargins(0, 0, 0, 0);
  ThumbnailView = new TLxRotateThumbnailView(PreviewPanel);
  ThumbnailView->setObjectName(QStringLiteral("ThumbnailView"));
  PanelLayout->addWidget(ThumbnailView);
  PreviewLayout->addWidget(PreviewPanel);
  RotateRightRadioButton = new QRadioButton(QStringLiteral("Rotate Right"), PreviewControl);
  RotateRightRadioButton->setObjectName(QStringLiteral("RotateRightRadioButton"));
  RotateLeftRadioButton = new QRadioButton(QStringLiteral("Rotate Left"), PreviewControl);
  RotateLeftRadioButton->setObjectName(QStringLiteral("RotateLeftRadioButton"));
  FlipHorizontalRadioButton = new QRadioButton(QStringLiteral("Flip Horizontal"), PreviewControl);
  FlipHorizontalRadioButton->setObjectName(QStringLiteral("FlipHorizontalRadioButton"));
  FlipVerticalRadioButton = new QRadioButton(QStringLiteral("Flip Vertical"), PreviewControl);
  FlipVerticalRadioButton->setObjectName(QStringLiteral("FlipVerticalRadioButton"));
  for (QRadioButton* R : {RotateRightRadioButton, RotateLeftRadioButton, FlipHorizontalRadioButton,
                          FlipVerticalRadioButton})
    PreviewLayout->addWidget(R);
  // Checked before the toggled handlers are connected below, so it records nothing; it matches
  // RotateButton's caption and CheckedOperation's fallback.
  RotateRightRadioButton->setChecked(true);
  RotateButton = new QPushButton(QStringLiteral("Rotate Right"), PreviewControl);
  RotateButton->setObjectName(QStringLiteral("RotateButton"));
  PreviewLayout->addWidget(RotateButton);
  Layout->addWidget(PreviewControl);

  // The direct buttons go straight into the frame and are visible only while PreviewControl is
  // hidden.
  RotateRightButton = new QPushButton(QStringLiteral("Rotate Right"), this);
  RotateRightButton->setObjectName(QStringLiteral("RotateRightButton"));
  RotateLeftButton = new QPushButton(QStringLiteral("Rotate Left"), this);
  RotateLeftButton->setObjectName(QStringLiteral("RotateLeftButton"));
  FlipHorizontalButton = new QPushButton(QStringLiteral("Flip Horizontal"), this);
  FlipHorizontalButton->setObjectName(QStringLiteral("FlipHorizontalButton"));
  FlipVerticalButton = new QPushButton(QStringLiteral("Flip Vertical"), this);
  FlipVerticalButton->setObjectName(QStringLiteral("FlipVerticalButton"));
  for (QPushButton* B : {RotateRightButton, RotateLeftButton, FlipHorizontalButton, FlipVerticalButton})
    Layout->addWidget(B);

  ShowOptions = new QToolButton(this);
  ShowOptions->setObjectName(QStringLiteral("ShowOptions"));
  ShowOptions->setAutoRaise(true);
  ShowOptions->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ShowOptions->setText(QStringLiteral("Show More Options"));
  Layout->addWidget(ShowOptions);
  Layout->addStretch(1);

  connect(RotateLeftButton, &QPushButton::clicked, this, [this] { RotateLeftButtonClick(); });
  connect(RotateRightButton, &QPushButton::clicked, this, [this] { RotateRightButtonClick(); });
  connect(FlipHorizontalButton, &QPushButton::clicked, this, [this] { FlipHorizontalButtonClick(); });
  connect(FlipVerticalButton, &QPushButton::clicked, this, [this] { FlipVerticalButtonClick(); });
  connect(ShowOptions, &QToolButton::clicked, this, [this] { ShowOptionsButtonClick(); });
  connect(RotateButton, &QPushButton::clicked, this, [this] { RotateButtonClick(); });
  // The four radios share one parent and are auto-exclusive, so a change emits toggled(false) for
  // the old one and toggled(true) for the new; only the true signal runs the handler, once per
  // change.
  for (QRadioButton* R : {RotateRightRadioButton, RotateLeftRadioButton, FlipHorizontalRadioButton,
                          FlipVerticalRadioButton})
    connect(R, &QRadioButton::toggled, this, [this, R](bool On) {
      if (On)
        RotateRadioButtonChange(R);
    });
}

TLxRotateFrame::~TLxRotateFrame() = default;

// Right when no radio is checked.
TLxRotateOperation TLxRotateFrame::CheckedOperation() const
{
  for (TLxRotateOperation Operation : AllOperations)
    if (RadioButtonOf(Operation)->isChecked())
      return Operation;
  return RotateOperationRight;
}

// Any unknown operation gets the Right radio, so the result is never null.
QRadioButton* TLxRotateFrame::RadioButtonOf(TLxRotateOperation Operation) const
{
  switch (Operation) {
    case RotateOperationLeft: return RotateLeftRadioButton;
    case RotateOperationHorizontal: return FlipHorizontalRadioButton;
    case RotateOperationVertical: return FlipVerticalRadioButton;
    default: return RotateRightRadioButton;
  }
}

// Each direct button records its name, e.g. "RotationLeft", whatever Perform returned.
void TLxRotateFrame::RotateLeftButtonClick()
{
  if (!RotateTool)
    return;
  RotateTool->RotateLeft();
  Record(RotateKey + QStringLiteral("Left"));
}

void TLxRotateFrame::RotateRightButtonClick()
{
  if (!RotateTool)
    return;
  RotateTool->RotateRight();
  Record(RotateKey + QStringLiteral("Right"));
}

void TLxRotateFrame::FlipHorizontalButtonClick()
{
  if (!RotateTool)
    return;
  RotateTool->FlipHorizontal();
  Record(RotateKey + QStringLiteral("Horizontal"));
}

void TLxRotateFrame::FlipVerticalButtonClick()
{
  if (!RotateTool)
    return;
  RotateTool->FlipVertical();
  Record(RotateKey + QStringLiteral("Vertical"));
}

// Each click flips the mode; SetShowOptions does the recording.
void TLxRotateFrame::ShowOptionsButtonClick()
{
  if (RotateTool)
    RotateTool->SetShowOptions(!RotateTool->ShowOptions());
}

// Only the preview is redone; the thumbnail is reused. A switch to Left records
// "RotationLeftOption".
void TLxRotateFrame::RotateRadioButtonChange(QRadioButton* Sender)
{
  if (!Sender)
    return;
  RotateButton->setText(Sender->text());
  if (RotateTool)
    RotateTool->UpdatePreview();
  for (TLxRotateOperation Operation : AllOperations)
    if (RadioButtonOf(Operation) == Sender)
      Record(RotateKey + SuffixOf(Operation) + QStringLiteral("Option"));
}

// Records "RotationPerform" rather than the operation, so playback depends on the radio choice
// recorded before it.
void TLxRotateFrame::RotateButtonClick()
{
  if (!RotateTool)
    return;
  RotateTool->Perform(CheckedOperation());
  Record(RotateKey + QStringLiteral("Perform"));
}

// ---------------------------------------------------------------------------------------------
// TLxRotateCommandState
// ---------------------------------------------------------------------------------------------

TLxRotateCommandState::TLxRotateCommandState(TLxGraphicsTool* Tool, const TRect& Rect,
                                             TLxGraphicsDocument* Document, uint8_t Operation)
  : TLxCustomGraphicsCommandState(Tool, Rect, Document), FOperation(Operation)
{
  // A new record marks the document as changed.
  if (Document)
    Document->FUnchanged = false;
}

// The transform is undone by applying the inverse to the document, e.g. a Left record applies
// Right; the thumbnail then shows the document again.
void TLxRotateCommandState::Undo()
{
  if (FDocument) {
    TLxWaitCursor Wait;
    FDocument->FUnchanged = false;
    LxApplyRotateOperation(FDocument, LxRotateInverse(FOperation));
  }
  TLxCustomGraphicsCommandState::Undo();
  if (RotateTool)
    RotateTool->RefreshPreview();
}

// Applies the stored operation again, then refreshes the thumbnail for the same reason as Undo.
void TLxRotateCommandState::Redo()
{
  if (FDocument) {
    TLxWaitCursor Wait;
    FDocument->FUnchanged = false;
    LxApplyRotateOperation(FDocument, FOperation);
  }
  TLxCustomGraphicsCommandState::Redo();
  if (RotateTool)
    RotateTool->RefreshPreview();
}

// ---------------------------------------------------------------------------------------------
// TLxRotateTool
// ---------------------------------------------------------------------------------------------

TLxRotateTool::TLxRotateTool(QObject* Owner)
  : TLxTableTool(Owner)
{
  setObjectName(QStringLiteral("RotateTool"));
  RotateTool = this;
  Frame = CreateButtonAndFrame<TLxRotateFrame>(QStringLiteral("Rotation & Flip"), LxImageRotateRight, 0,
                                               QStringLiteral("RotationAndFlip"));
  if (Button)
    Button->setObjectName(QStringLiteral("RotateToolButton"));
  FDemoName = RotateKey;
  // Starts in the direct-button mode.
  SetShowOptions(false);
}

TLxRotateTool::~TLxRotateTool()
{
  if (RotateTool == this)
    RotateTool = nullptr;
}

// The four wrappers differ only in the operation handed to Perform.
bool TLxRotateTool::RotateLeft()
{
  return Perform(RotateOperationLeft);
}

bool TLxRotateTool::RotateRight()
{
  return Perform(RotateOperationRight);
}

bool TLxRotateTool::FlipHorizontal()
{
  return Perform(RotateOperationHorizontal);
}

bool TLxRotateTool::FlipVertical()
{
  return Perform(RotateOperationVertical);
}

bool TLxRotateTool::Perform(TLxRotateOperation Operation)
{
  TLxGraphicsView* View = GraphicsEditor ? GraphicsEditor->View() : nullptr;
  TLxGraphicsDocument* Document = View ? View->Document() : nullptr;
  // Refuses with no document, no pixels, or an operation whose inverse is None.
  if (!Document || !Document->ImagePixels() || LxRotateInverse(Operation) == RotateOperationNone)
    return false;
  bool Done = false;
  {
    TLxWaitCursor Wait;
    Attach(View, false);
    FOperation = Operation;
    // FDone is true only between the transform and Finish and is cleared afterwards, so a later
    // Commit adds no record; Done keeps the result for the caller.
    FDone = LxApplyRotateOperation(Document, Operation);
    Done = FDone;
    Finish();
    FDone = false;
  }
  // Outside the wait cursor's scope; the thumbnail is rebuilt from the changed document.
  RefreshPreview();
  return Done;
}

void TLxRotateTool::Commit()
{
  // Only a transform that happened becomes a step; it is undone by its inverse, so the record
  // holds no pixels.
  if (!FDocument || !FDone)
    return;
  // The record covers the whole image and carries just the operation code.
  auto State = std::make_unique<TLxRotateCommandState>(this, FDocument->ImageRect(), FDocument, FOperation);
  FDocument->History()->Add(std::move(State));
}

void TLxRotateTool::QuickItemClick(TLxRotateOperation Operation)
{
  // The plug-in's host keeps its canvas size: a rotation there turns by half a turn.
  const bool Twice = GraphicsEditor && GraphicsEditor->PluginMode() &&
                     (Operation == RotateOperationLeft || Operation == RotateOperationRight);
  // The second turn runs only if the first one worked; Right in plug-in mode turns twice, 180
  // degrees in all, while flips run once.
  if (Perform(Operation) && Twice)
    Perform(Operation);
  // Recorded as the toolbar's button, which plays back without opening a menu.
  Record(RotateKey + SuffixOf(Operation) + QStringLiteral("Item"));
}

void TLxRotateTool::SetShowOptions(bool Value)
{
  // PreviewControl and the direct buttons are always shown opposite each other.
  FShowOptions = Value;
  if (Frame) {
    Frame->PreviewControl->setVisible(Value);
    for (QPushButton* B : {Frame->RotateRightButton, Frame->RotateLeftButton, Frame->FlipHorizontalButton,
                           Frame->FlipVerticalButton})
      B->setVisible(!Value);
    const TLxImageList* Images = LxSharedImages();
    if (Images)
      Frame->ShowOptions->setIcon(Images->Icon(Value ? 1 : 0));
    Frame->ShowOptions->setText(Value ? GetLocalString(TextHideOptions, QStringLiteral("Hide Options"))
                                      : GetLocalString(TextShowMoreOptions, QStringLiteral("Show More Options")));
    // The thumbnail is built only while options are shown, so showing them builds it.
    if (Value)
      RefreshPreview();
  }
  // Records a pointer move to "RotationOptions" and then the "RotationShowOptions" or
  // "RotationHideOptions" boolean registered in RegisterDemoItems, even when Value did not change.
  if (DemonstrationModule && DemonstrationModule->IsRecording()) {
    DemonstrationModule->RecordLine(QStringLiteral("MouseCurvedMove ") + RotateKey + QStringLiteral("Options"));
    DemonstrationModule->RecordLine(RotateKey + (Value ? QStringLiteral("ShowOptions") : QStringLiteral("HideOptions")));
  }
}

void TLxRotateTool::AddToolbarItems()
{
  ILxShell* Shell = LxShell();
  QToolBar* Toolbar = DocumentEditor ? DocumentEditor->StandardToolbar : nullptr;
  // A second call adds nothing, since the first leaves RotateRightItem set.
  if (!Shell || !Toolbar || RotateRightItem)
    return;
  struct TItem
  {
    QAction** Item;
    QAction** MenuItem;
    TLxRotateOperation Operation;
    int Image;
    const char* Name;
  };
  const TItem Items[] = {
      {&RotateRightItem, &RotateRightMenuItem, RotateOperationRight, LxImageRotateRight, "RotateRight"},
      {&RotateLeftItem, &RotateLeftMenuItem, RotateOperationLeft, LxImageRotateLeft, "RotateLeft"},
      {&FlipVerticalItem, &FlipVerticalMenuItem, RotateOperationVertical, LxImageFlipVertical, "FlipVertical"},
      {&FlipHorizontalItem, &FlipHorizontalMenuItem, RotateOperationHorizontal, LxImageFlipHorizontal,
       "FlipHorizontal"},
  };
  Toolbar->addSeparator();
  QMenu* Edit = DocumentEditor->EditMenuItem;
  // Without an Edit menu only the toolbar buttons are made.
  if (Edit)
    MenuSeparator = Shell->AddSeparator(Edit);
  for (const TItem& I : Items) {
    const TLxRotateOperation Operation = I.Operation;
    // Each toolbar button and its menu item share one handler, capturing the operation and
    // ignoring the sender.
    auto Handler = [this, Operation](QObject*) { QuickItemClick(Operation); };
    const QString Caption = DefaultTextOf(Operation);
    *I.Item = Shell->AddToolButton(Toolbar, nullptr, nullptr, Caption, I.Image, Handler, this);
    (*I.Item)->setObjectName(QString::fromLatin1(I.Name) + QStringLiteral("Item"));
    if (Edit) {
      *I.MenuItem = Shell->AddMenuItem(Caption, QKeySequence(), nullptr, Edit, I.Image, Handler, this);
      (*I.MenuItem)->setObjectName(QString::fromLatin1(I.Name) + QStringLiteral("MenuItem"));
    }
  }
  // Captions and demonstration targets are set up only once the actions exist.
  Localize();
  RegisterQuickItems();
}

// Each action is registered under its entry in LxRotateDemoTargets, e.g. "RightItem", and plays
// back through QuickItemClick like a click.
void TLxRotateTool::RegisterQuickItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  const struct
  {
    TLxRotateDemoTarget Target;
    QAction* Item;
    TLxRotateOperation Operation;
  } Items[] = {
      {RotateDemoRightItem, RotateRightItem, RotateOperationRight},
      {RotateDemoLeftItem, RotateLeftItem, RotateOperationLeft},
      {RotateDemoVerticalItem, FlipVerticalItem, RotateOperationVertical},
      {RotateDemoHorizontalItem, FlipHorizontalItem, RotateOperationHorizontal},
      {RotateDemoRightMenuItem, RotateRightMenuItem, RotateOperationRight},
      {RotateDemoLeftMenuItem, RotateLeftMenuItem, RotateOperationLeft},
      {RotateDemoVerticalMenuItem, FlipVerticalMenuItem, RotateOperationVertical},
      {RotateDemoHorizontalMenuItem, FlipHorizontalMenuItem, RotateOperationHorizontal},
  };
  for (const auto& I : Items) {
    const TLxRotateOperation Operation = I.Operation;
    LxRegisterDemoTarget(D, RotateKey, LxRotateDemoTargets[I.Target], I.Item,
                         [this, Operation] { QuickItemClick(Operation); });
  }
}

void TLxRotateTool::RefreshPreview()
{
  if (!Frame)
    return;
  // Both images are dropped first, so with no document, while inactive or with options hidden the
  // view paints only its border.
  Frame->FThumbnail.reset();
  Frame->FPreview.reset();
  TLxGraphicsDocument* Document = GraphicsEditor ? GraphicsEditor->Document() : nullptr;
  if (FActive && FShowOptions && Document && Document->ImagePixels()) {
    // A 120 x 120 view gives a 118-pixel thumbnail, leaving room for the 1-pixel border on each
    // side.
    const int Size = std::min(Frame->ThumbnailView->width(), Frame->ThumbnailView->height()) - 2;
    if (Size > 0)
      Frame->FThumbnail = Document->CreateThumbnail(Size);
  }
  // Runs in every case, which also repaints the view.
  UpdatePreview();
}

void TLxRotateTool::UpdatePreview()
{
  if (!Frame)
    return;
  Frame->FPreview.reset();
  // The clone is rotated, never the thumbnail, so a radio change needs no new thumbnail; a failed
  // clone or transform leaves no preview.
  if (Frame->FThumbnail) {
    Frame->FPreview = Frame->FThumbnail->Clone();
    if (Frame->FPreview && !LxApplyRotateOperation(*Frame->FPreview, Frame->CheckedOperation()))
      Frame->FPreview.reset();
  }
  Frame->ThumbnailView->update();
}

void TLxRotateTool::Localize()
{
  // The English fallback differs depending on whether a tool panel module exists.
  const QString Title = GetLocalString(TextRotationAndFlip, ToolPanelModule ? QStringLiteral("Rotation & Flip")
                                                                            : QStringLiteral("RotationAndFlip"));
  LocalizeFrame(Title);
  const std::pair<QAction*, TLxRotateOperation> Items[] = {
      {RotateRightItem, RotateOperationRight}, {RotateLeftItem, RotateOperationLeft},
      {FlipVerticalItem, RotateOperationVertical}, {FlipHorizontalItem, RotateOperationHorizontal},
      {RotateRightMenuItem, RotateOperationRight}, {RotateLeftMenuItem, RotateOperationLeft},
      {FlipVerticalMenuItem, RotateOperationVertical}, {FlipHorizontalMenuItem, RotateOperationHorizontal},
  };
  for (const auto& [Item, Operation] : Items) {
    if (!Item)
      continue;
    const QString Text = GetLocalString(TextOf(Operation), DefaultTextOf(Operation));
    Item->setText(Text);
    Item->setToolTip(Text);
  }
  if (!Frame)
    return;
  // Radio captions come first because RotateButton copies the checked radio's text at the end.
  for (TLxRotateOperation Operation : AllOperations)
    Frame->RadioButtonOf(Operation)->setText(GetLocalString(TextOf(Operation), DefaultTextOf(Operation)));
  Frame->RotateRightButton->setText(GetLocalString(TextRotateRight, DefaultTextOf(RotateOperationRight)));
  Frame->RotateLeftButton->setText(GetLocalString(TextRotateLeft, DefaultTextOf(RotateOperationLeft)));
  Frame->FlipHorizontalButton->setText(GetLocalString(TextFlipHorizontal, DefaultTextOf(RotateOperationHorizontal)));
  Frame->FlipVerticalButton->setText(GetLocalString(TextFlipVertical, DefaultTextOf(RotateOperationVertical)));
  Frame->ShowOptions->setText(FShowOptions ? GetLocalString(TextHideOptions, QStringLiteral("Hide Options"))
                                           : GetLocalString(TextShowMoreOptions, QStringLiteral("Show More Options")));
  Frame->RotateButton->setText(Frame->RadioButtonOf(Frame->CheckedOperation())->text());
}

void TLxRotateTool::UpdateControls()
{
  // Frame controls are enabled only when this is the active tool and the editor allows it; the
  // button and quick items only need the latter.
  const bool Checked = GraphicsEditor && GraphicsEditor->ActiveTool() == this;
  const bool Enabled = GraphicsEditor && GraphicsEditor->CanUseTool(this);
  if (Button) {
    Button->setChecked(Checked);
    Button->setEnabled(Enabled);
  }
  for (QAction* Item : {RotateRightItem, RotateLeftItem, FlipVerticalItem, FlipHorizontalItem, RotateRightMenuItem,
                        RotateLeftMenuItem, FlipVerticalMenuItem, FlipHorizontalMenuItem})
    if (Item)
      Item->setEnabled(Enabled);
  if (Frame)
    Frame->SetControlsEnabled(Checked && Enabled);
}

void TLxRotateTool::Activate()
{
  // RefreshPreview checks FActive, so it follows the base call.
  TLxTableTool::Activate();
  RefreshPreview();
}

void TLxRotateTool::DocumentOpened(TLxGraphicsDocument* Document)
{
  TLxGraphicsTool::DocumentOpened(Document);
  // A new document needs a new thumbnail.
  RefreshPreview();
}

void TLxRotateTool::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  const QString K = RotateKey;
  D->RegisterComponent(K, Button);
  if (Frame) {
    D->RegisterComponent(K + QStringLiteral("View"), Frame->ThumbnailView);
    D->RegisterComponent(K + QStringLiteral("Perform"), Frame->RotateButton);
    D->RegisterComponent(K + QStringLiteral("Options"), Frame->ShowOptions);
    for (TLxRotateOperation Operation : AllOperations) {
      QRadioButton* Radio = Frame->RadioButtonOf(Operation);
      // Each radio is a component, e.g. "RotationLeftOption"; its command checks it, which runs
      // RotateRadioButtonChange like a click.
      D->RegisterComponentAndCommand(K + SuffixOf(Operation) + QStringLiteral("Option"), Radio,
                                     [Radio] { Radio->setChecked(true); });
    }
    const std::pair<QPushButton*, TLxRotateOperation> Buttons[] = {
        {Frame->RotateRightButton, RotateOperationRight}, {Frame->RotateLeftButton, RotateOperationLeft},
        {Frame->FlipHorizontalButton, RotateOperationHorizontal}, {Frame->FlipVerticalButton, RotateOperationVertical}};
    // The direct buttons are registered by the same names the commands below use, e.g.
    // "RotationHorizontal".
    for (const auto& [B, Operation] : Buttons)
      D->RegisterComponent(K + SuffixOf(Operation), B);
    // Plays back through RotateButtonClick, so it uses the radio then checked.
    D->RegisterCommand(K + QStringLiteral("Perform"), [this] {
      if (Frame)
        Frame->RotateButtonClick();
    });
  }
  // Registered even without a frame; these call Perform directly and record nothing.
  for (TLxRotateOperation Operation : AllOperations)
    D->RegisterCommand(K + SuffixOf(Operation), [this, Operation] { Perform(Operation); });
  D->RegisterBoolean(K + QStringLiteral("ShowOptions"), [this](bool V) { SetShowOptions(V); }, true);
  D->RegisterBoolean(K + QStringLiteral("HideOptions"), [this](bool V) { SetShowOptions(V); }, false);
}

void TLxRotateTool::SetAvailable(bool Value)
{
  TLxGraphicsTool::SetAvailable(Value);
  // The frame is hidden along with the tool.
  if (Frame)
    Frame->setVisible(Value);
}

