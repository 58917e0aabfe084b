// The graphics editor's menu items, toolbar buttons and status bar: made, named in the user's
// language, enabled, and the status bar's texts (position, size, colour under the pointer).
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxScanner.h"

#include "foundation/LxForms.h"
#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "imaging/LxFolderNavigation.h"
#include "platform/DisplayProfile.h"

#include <QAction>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdlib>

// Reads the colour at one image pixel, whose first three bytes are taken as blue, green and red;
// any further byte is ignored. With no pixel data, fewer than three bytes per pixel, or a point
// outside the half-open bounds Left ≤ x < Right, Top ≤ y < Bottom, all three channels stay 0 and
// the result is false.
bool LxPixelReadout(const TLxPixels* Pixels, const QPoint& ImagePoint, int& Red, int& Green, int& Blue)
{
  Red = Green = Blue = 0;
  if (!Pixels || !Pixels->FBits || Pixels->FBytesPerPixel < 3)
    return false;
  const TRect B = Pixels->GetBounds();
  if (ImagePoint.x() < B.Left || ImagePoint.x() >= B.Right || ImagePoint.y() < B.Top || ImagePoint.y() >= B.Bottom)
    return false;
  const uint8_t* P = Pixels->PixelPtr(ImagePoint.x(), ImagePoint.y());
  Blue = P[0];
  Green = P[1];
  Red = P[2];
  return true;
}

namespace {

// Picture indexes in the shared list (start-up sets the same).
constexpr int PrevImageIndex = 14;
constexpr int NextImageIndex = 15;
constexpr int ZoomInIndex = 10;
constexpr int ZoomOutIndex = 11;
constexpr int ActualSizeIndex = 12;
constexpr int BestFitIndex = 13;

// Fixed-width label added as a permanent status bar widget, so panels line up in call order at the
// bar's right. Values are left-aligned and captions right-aligned, so each caption sits against
// its value; the bar is the label's parent.
QLabel* AddStatusPanel(QStatusBar* Bar, const QString& Caption, int Width, bool Value, bool Framed)
{
  auto* Panel = new QLabel(Caption, Bar);
  Panel->setFixedWidth(Width);
  Panel->setAlignment((Value ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
  if (Framed) {
    Panel->setFrameShape(QFrame::StyledPanel);
    Panel->setFrameShadow(QFrame::Sunken);
  } else {
    Panel->setFrameShape(QFrame::NoFrame);
  }
  Bar->addPermanentWidget(Panel);
  return Panel;
}

} // namespace

// Expects StandardToolbar and EditToolbarSeparator to exist already, since the buttons are placed
// relative to them.
void TLxGraphicsEditor::CreateMenus(ILxShell* Form)
{
  // Previous and next image, before the edit separator.
  PrevImageButton = Form->AddToolButton(StandardToolbar, nullptr, EditToolbarSeparator,
                                        QStringLiteral("Previous Image"), PrevImageIndex,
                                        [this](QObject*) { PrevImage(); }, this);
  PrevImageButton->setObjectName(QStringLiteral("PrevImageButton"));
  // Inserted before the same separator after Previous, so it stands to the right of Previous.
  NextImageButton = Form->AddToolButton(StandardToolbar, nullptr, EditToolbarSeparator,
                                        QStringLiteral("Next Image"), NextImageIndex,
                                        [this](QObject*) { NextImage(); }, this);
  NextImageButton->setObjectName(QStringLiteral("NextImageButton"));

  // The View menu and the standard toolbar get the zoom commands.
  QMenu* View = Form->GetViewMenu();
  // The zoom menu items are inserted before this separator, which itself goes before the Toolbars
  // submenu's entry when the shell has one.
  ZoomMenuSeparator = Form->AddSeparator(View, Form->GetToolbarsMenu() ? Form->GetToolbarsMenu()->menuAction() : nullptr);
  ZoomMenuSeparator->setObjectName(QStringLiteral("ZoomMenuSeparator"));
  // The zoom buttons are added after this separator, at the toolbar's end.
  ZoomToolbarSeparator = StandardToolbar->addSeparator();
  ZoomToolbarSeparator->setObjectName(QStringLiteral("ZoomToolbarSeparator"));
  // One row per zoom command: where the menu item and the button are stored, the stem of their
  // object names, the English caption that Localize later replaces, the shortcut, the picture
  // index and the member to call.
  struct TCommand
  {
    QAction** MenuItem;
    QAction** Button;
    const char* Name;
    const char* Caption;
    QKeySequence ShortCut;
    int Image;
    void (TLxGraphicsEditor::*Handler)();
  };
  const TCommand Commands[] = {
    {&ZoomInMenuItem, &ZoomInButton, "ZoomIn", "Zoom In", QKeySequence(Qt::CTRL | Qt::Key_Plus),
     ZoomInIndex, &TLxGraphicsEditor::ZoomIn},
    {&ZoomOutMenuItem, &ZoomOutButton, "ZoomOut", "Zoom Out",
     QKeySequence(Qt::CTRL | Qt::Key_Minus), ZoomOutIndex, &TLxGraphicsEditor::ZoomOut},
    {&ActualSizeMenuItem, &ActualSizeButton, "ActualSize", "Actual Size", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0),
     ActualSizeIndex, &TLxGraphicsEditor::ActualSize},
    {&ScaleToBestFitMenuItem, &ScaleToBestFitButton, "ScaleToBestFit", "Best Fit", QKeySequence(), BestFitIndex,
     &TLxGraphicsEditor::BestFit},
  };
  for (const TCommand& C : Commands) {
    // The member pointer is captured by value, so each lambda calls its own row's handler; the
    // menu item and the button share the same lambda.
    auto Handler = [this, H = C.Handler](QObject*) { (this->*H)(); };
    *C.MenuItem = Form->AddMenuItem(QString::fromLatin1(C.Caption), C.ShortCut, ZoomMenuSeparator, View, C.Image,
                                    Handler, this);
    (*C.MenuItem)->setObjectName(QString::fromLatin1(C.Name) + QStringLiteral("MenuItem"));
    *C.Button = Form->AddToolButton(StandardToolbar, nullptr, nullptr, QString::fromLatin1(C.Caption), C.Image,
                                    Handler, this);
    (*C.Button)->setObjectName(QString::fromLatin1(C.Name) + QStringLiteral("Button"));
  }
  // Photos are shown upright from their EXIF orientation unless the user wants the raw pixels.
  ShowUprightMenuItem = Form->AddMenuItem(QStringLiteral("Show Photos Upright"), QKeySequence(), ZoomMenuSeparator,
                                          View, -1, [this](QObject*) { SetShowUpright(!FShowUpright); }, this);
  ShowUprightMenuItem->setObjectName(QStringLiteral("ShowUprightMenuItem"));
  ShowUprightMenuItem->setCheckable(true);
  // The setter runs once with the current value so that the new item is brought in line with the
  // setting before the user sees it.
  SetShowUpright(FShowUpright);
  // Images are shown in the display's colours unless the user wants the file's numbers as they are.
  ColourManagedMenuItem = Form->AddMenuItem(QStringLiteral("Colour-Managed Display"), QKeySequence(), ZoomMenuSeparator,
                                            View, -1, [this](QObject*) { SetColourManaged(!FColourManaged); }, this);
  ColourManagedMenuItem->setObjectName(QStringLiteral("ColourManagedMenuItem"));
  ColourManagedMenuItem->setCheckable(true);
  SetColourManaged(FColourManaged);
  // The watcher is a child of the editor and is started only after the connection is made, so
  // every Changed signal it emits reaches DisplayProfileChanged.
  FDisplayProfile = new TLxDisplayProfileWatcher(this);
  connect(FDisplayProfile, &TLxDisplayProfileWatcher::Changed, this,
          [this](const QByteArray& Profile) { DisplayProfileChanged(Profile); });
  FDisplayProfile->Start();
  // The menu shows the main keyboard's keys; the keypad's and Ctrl+= (plus without Shift) work too.
  ZoomInMenuItem->setShortcuts({ZoomInMenuItem->shortcut(),
                                QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)),
                                QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  ZoomOutMenuItem->setShortcuts({ZoomOutMenuItem->shortcut(),
                                 QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus))});
  // The table gives Best Fit no shortcut; it takes Ctrl+0 here, while Actual Size keeps
  // Ctrl+Alt+0.
  ScaleToBestFitMenuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

  // Under Close: a separator, then the scanner's submenu. Both items rest while a scan runs.
  CloseMenuSeperator = Form->AddSeparator(Form->GetFileMenu(), Form->GetFileMenuSeparator());
  CloseMenuSeperator->setObjectName(QStringLiteral("CloseMenuSeperator"));
  // The acquire start and end callbacks refresh the controls, so UpdateControls sees the scanner's
  // Busy state change; each image file a scan produces is opened.
  FScanner = new TLxScanner(this);
  FScanner->OnAcquireStart = [this] { UpdateControls(); };
  FScanner->OnAcquireEnd = [this] { UpdateControls(); };
  FScanner->OnImageFile = [this](const QString& FileName) { OpenScannedFile(FileName); };
  ImportSubmenu = Form->AddSubmenu(QStringLiteral("Scanner"), Form->GetFileMenu(), Form->GetFileMenuSeparator());
  ImportSubmenu->setObjectName(QStringLiteral("ImportSubmenu"));
  // When scanning is unavailable the submenu is hidden, but its items are still made, because
  // Localize and UpdateControls use them without checks.
  ImportSubmenu->menuAction()->setVisible(FScanAvailable);
  SelectTwainSourceMenuItem = Form->AddMenuItem(QStringLiteral("Select Source"), QKeySequence(), nullptr, ImportSubmenu,
                                                -1, [this](QObject*) { FScanner->SelectSource(); }, this);
  SelectTwainSourceMenuItem->setObjectName(QStringLiteral("SelectTwainSourceMenuItem"));
  AcquireMenuItem = Form->AddMenuItem(QStringLiteral("Acquire Image"), QKeySequence(), nullptr, ImportSubmenu, -1,
                                      [this](QObject*) { FScanner->Acquire(); }, this);
  AcquireMenuItem->setObjectName(QStringLiteral("AcquireMenuItem"));
}

void TLxGraphicsEditor::CreateStatusBar(ILxShell* Form)
{
  // Seven caption and value pairs, sized by the window font's height.
  const int H = std::abs(QFontMetrics(Form->Window()->font()).height());
  // One and a half line heights: with a font 16 pixels high, the Y, H, R, G and B captions are 24
  // wide, X and W are 32, coordinate values are 64 and colour values are 48.
  const int H15 = LxMulDiv(H, 3, 2);
  struct TPanel
  {
    const char* Caption;
    int CaptionWidth;
    QLabel** Value;
    const char* Name;
    int ValueWidth;
    bool Framed;
  };
  const TPanel Panels[] = {
    {"X:", 2 * H, &XStatusPanel, "XStatusPanel", 4 * H, true},
    {"Y:", H15, &YStatusPanel, "YStatusPanel", 4 * H, true},
    {"W:", 2 * H, &WStatusPanel, "WStatusPanel", 4 * H, true},
    {"H:", H15, &HStatusPanel, "HStatusPanel", 4 * H, true},
    {"R:", H15, &RStatusPanel, "RStatusPanel", 3 * H, true},
    {"G:", H15, &GStatusPanel, "GStatusPanel", 3 * H, true},
    {"B:", H15, &BStatusPanel, "BStatusPanel", 3 * H, true},
  };
  for (const TPanel& P : Panels) {
    // Captions are unframed and right-aligned; values are framed and left-aligned. Both go into
    // FStatusPanels so that UpdateControls can show or hide the whole row together.
    FStatusPanels << AddStatusPanel(Form->GetStatusBar(), QString::fromLatin1(P.Caption), P.CaptionWidth, false, false);
    *P.Value = AddStatusPanel(Form->GetStatusBar(), QString(), P.ValueWidth, true, P.Framed);
    FStatusPanels << *P.Value;
    (*P.Value)->setObjectName(QString::fromLatin1(P.Name));
  }
  // The zoom panel has no caption and comes last, to the right of the blue value.
  ZoomStatusPanel = AddStatusPanel(Form->GetStatusBar(), QString(), 4 * H, false, true);
  ZoomStatusPanel->setObjectName(QStringLiteral("ZoomStatusPanel"));
  FStatusPanels << ZoomStatusPanel;
  // Left of the panels: what the user should know about the open file.
  NoteStatusPanel = new QLabel(Form->GetStatusBar());
  NoteStatusPanel->setObjectName(QStringLiteral("NoteStatusPanel"));
  // A normal widget with stretch 1 takes the space left over on the left, while the permanent
  // panels stay on the right.
  Form->GetStatusBar()->addWidget(NoteStatusPanel, 1);
  // The hint goes into the central host's layout; a host without one gets a vertical layout with
  // no margins or spacing.
  if (QWidget* Host = Form->GetCentralHost()) {
    QLayout* Layout = Host->layout();
    if (!Layout) {
      Layout = new QVBoxLayout(Host);
      Layout->setContentsMargins(0, 0, 0, 0);
      Layout->setSpacing(0);
    }
    NoPictureHint = new QLabel(Host);
    NoPictureHint->setObjectName(QStringLiteral("NoPictureHint"));
    NoPictureHint->setAlignment(Qt::AlignCenter);
    NoPictureHint->setWordWrap(true);
    NoPictureHint->setMargin(24);
    Layout->addWidget(NoPictureHint);
  }
}

// The base editor is localised first; each caption is looked up once and then used for the menu
// item, the button text and the tooltip.
void TLxGraphicsEditor::Localize()
{
  TLxEditor::Localize();
  const QString ZoomInText = GetLocalCaption(TextZoomIn, QStringLiteral("Zoom In"));
  const QString ZoomOutText = GetLocalCaption(TextZoomOut, QStringLiteral("Zoom Out"));
  const QString ActualText = GetLocalCaption(TextActualSizeOneToOne, QStringLiteral("Actual Size"));
  const QString BestFitText = GetLocalCaption(TextBestFit, QStringLiteral("Best Fit"));
  ZoomInMenuItem->setText(ZoomInText);
  ZoomOutMenuItem->setText(ZoomOutText);
  ActualSizeMenuItem->setText(ActualText);
  ScaleToBestFitMenuItem->setText(BestFitText);
  ShowUprightMenuItem->setText(GetLocalCaption(TextShowPhotosUpright, QStringLiteral("Show Photos Upright")));
  ColourManagedMenuItem->setText(GetLocalCaption(TextColourManagedDisplay, QStringLiteral("Colour-Managed Display")));
  const std::pair<QAction*, QString> Buttons[] = {
    {ZoomInButton, ZoomInText}, {ZoomOutButton, ZoomOutText}, {ActualSizeButton, ActualText},
    {ScaleToBestFitButton, BestFitText},
    {PrevImageButton, GetLocalCaption(TextPreviousImage, QStringLiteral("Previous Image"))},
    {NextImageButton, GetLocalCaption(TextNextImage, QStringLiteral("Next Image"))},
  };
  for (const auto& [Button, Text] : Buttons) {
    Button->setText(Text);
    Button->setToolTip(Text);
  }
  // The hint exists only when the shell has a central host, and the OK and Cancel buttons only
  // after plug-in mode has been entered, hence the checks.
  if (NoPictureHint)
    NoPictureHint->setText(GetLocalString(TextNoPictureHint, QStringLiteral("To open a photo, drop it here or choose File > Open.")));
  if (OkButton) {
    OkButton->setText(GetLocalCaption(TextDialogOk, QStringLiteral("OK")));
    OkButton->setToolTip(OkButton->text());
  }
  if (CancelButton) {
    CancelButton->setText(GetLocalCaption(TextDialogCancel, QStringLiteral("Cancel")));
    CancelButton->setToolTip(CancelButton->text());
  }
  // Refreshed so that a note already shown appears in the new language.
  ShowDocumentNote();
  ImportSubmenu->setTitle(GetLocalCaption(TextScanner, QStringLiteral("Scanner")));
  SelectTwainSourceMenuItem->setText(GetLocalCaption(TextSelectSource, QStringLiteral("Select Source")));
  AcquireMenuItem->setText(GetLocalCaption(TextAcquireImage, QStringLiteral("Acquire Image")));
}

void TLxGraphicsEditor::UpdateControls()
{
  TLxEditor::UpdateControls();
  // Each zoom command, in the menu and on the toolbar, is enabled exactly when the base editor has
  // just enabled Save As.
  const bool Zoom = SaveAsMenuItem->isEnabled();
  for (QAction* Item : {ZoomInMenuItem, ZoomOutMenuItem, ActualSizeMenuItem, ScaleToBestFitMenuItem, ZoomInButton,
                        ZoomOutButton, ActualSizeButton, ScaleToBestFitButton})
    Item->setEnabled(Zoom);
  // With no document, the hint shows and every status panel hides; with one, the reverse.
  if (NoPictureHint)
    NoPictureHint->setVisible(!CurrentDocument());
  for (QLabel* Panel : FStatusPanels)
    Panel->setVisible(CurrentDocument() != nullptr);
  ShowDocumentNote();
  const int Count = static_cast<int>(FFolderFiles.size());
  // A negative result from the folder step disables the button, as does plug-in mode.
  PrevImageButton->setEnabled(!FPluginMode && LxFolderStep(Count, FFolderIndex, -1) >= 0);
  NextImageButton->setEnabled(!FPluginMode && LxFolderStep(Count, FFolderIndex, 1) >= 0);
  // Scanning needs an available scanner that is not busy, outside plug-in mode.
  const bool Scan = FScanAvailable && FScanner && !FScanner->Busy() && !FPluginMode;
  SelectTwainSourceMenuItem->setEnabled(Scan);
  AcquireMenuItem->setEnabled(Scan);
}

// Only a document with more than one frame gets a note, with its frame count as the argument, for
// example 3; otherwise the note is cleared.
void TLxGraphicsEditor::ShowDocumentNote()
{
  if (!NoteStatusPanel)
    return;
  const TLxGraphicsDocument* Doc = Document();
  if (Doc && Doc->FFrameCount > 1)
    NoteStatusPanel->setText(LxFormatName(
        GetLocalString(TextFramesNote, QStringLiteral("The file holds %s images; the first one is open.")),
        QString::number(Doc->FFrameCount)));
  else
    NoteStatusPanel->clear();
}

// When a reduced preview stands in for the image, its full size is shown instead of the preview's
// own rectangle.
void TLxGraphicsEditor::ShowImageSize()
{
  TLxGraphicsDocument* Doc = Document();
  if (!Doc)
    return;
  const TRect Image = Doc->ImageRect();
  SetSizeText(FPreviewFullSize.isEmpty() ? Image.Width() : FPreviewFullSize.width());
  SetHeightText(FPreviewFullSize.isEmpty() ? Image.Height() : FPreviewFullSize.height());
}

void TLxGraphicsEditor::SetSizeText(int Width)
{
  if (WStatusPanel)
    WStatusPanel->setText(QString::number(Width));
}

void TLxGraphicsEditor::SetHeightText(int Height)
{
  if (HStatusPanel)
    HStatusPanel->setText(QString::number(Height));
}

// Shows the coordinates and colour only while the point lies inside both the image and the view's
// client rectangle, each as a half-open range; anything else clears the readout.
void TLxGraphicsEditor::ShowPointInfo(const QPoint& ClientPoint)
{
  TLxGraphicsView* V = View();
  if (!V)
    return;
  const QPoint P = V->ClientToImage(ClientPoint);
  const TRect Image = V->Document() ? V->Document()->ImageRect() : TRect();
  const TRect C = V->ClientRect();
  if (P.x() < Image.Left || P.x() >= Image.Right || P.y() < Image.Top || P.y() >= Image.Bottom ||
      ClientPoint.x() < C.Left || ClientPoint.x() >= C.Right || ClientPoint.y() < C.Top || ClientPoint.y() >= C.Bottom) {
    ClearPointInfo();
    return;
  }
  int R = 0, G = 0, B = 0;
  // The result is ignored: an unreadable pixel shows as 0, 0, 0.
  LxPixelReadout(V->Document() ? V->Document()->ImagePixels() : nullptr, P, R, G, B);
  // A reduced preview stands for the full image: its coordinates are those of the full size.
  const bool Scaled = !FPreviewFullSize.isEmpty() && Image.Width() > 0 && Image.Height() > 0;
  // A preview 1000 wide standing for a 4000-wide image turns x 250 into 1000; the 64-bit product
  // keeps, for example, 50000 × 60000 from overflowing int.
  XStatusPanel->setText(QString::number(Scaled ? int64_t(P.x()) * FPreviewFullSize.width() / Image.Width() : P.x()));
  YStatusPanel->setText(QString::number(Scaled ? int64_t(P.y()) * FPreviewFullSize.height() / Image.Height() : P.y()));
  RStatusPanel->setText(QString::number(R));
  GStatusPanel->setText(QString::number(G));
  BStatusPanel->setText(QString::number(B));
}

// Width and height stay as they are, so the image size remains shown while the pointer is away.
void TLxGraphicsEditor::ClearPointInfo()
{
  for (QLabel* Panel : {XStatusPanel, YStatusPanel, RStatusPanel, GStatusPanel, BStatusPanel})
    if (Panel)
      Panel->clear();
}

// Updates the readout for the pointer's current position without a mouse move, for example after a
// zoom; a pointer outside the view leaves the previous text in place.
void TLxGraphicsEditor::RefreshPointInfo()
{
  TLxGraphicsView* V = View();
  if (!V || !V->isVisible())
    return;
  const QPoint P = V->mapFromGlobal(QCursor::pos());
  if (V->rect().contains(P))
    ShowPointInfo(P);
}
