/*
 * Implements the main window as the program's shell. Modules add menu items, submenus, separators,
 * toolbars, buttons and dockable panels through it, and each QAction is inserted into its owner
 * widget ahead of a given sibling or at the end. Item pictures come from the shared image list, or
 * from a 16-pixel default list until one is installed. Visibility items carry a property pointing
 * at their toolbar or panel, so UpdateControls and RelabelVisibilityItems can find them again.
 * Placement and language are saved as a 44-byte little-endian record and an integer, and a
 * restored placement is fitted to a screen before and again after showing.
 */
#include "app/LxMainForm.h"

#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"

#include <QApplication>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QActionGroup>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstring>

#include "app/New24Images.h"

// Set by the constructor and cleared by the destructor only while it still points at that window.
TMainForm* MainForm = nullptr;

namespace {

// Item property: the toolbar or panel a visibility item controls.
const char* const VisibilityOfProperty = "LxVisibilityOf";

// ShowCmd values as the record keeps them; WindowPlacement writes only these two, and
// SetWindowPlacement opens any value but ShowMaximized in the normal state.
constexpr int32_t ShowNormal = 1;
constexpr int32_t ShowMaximized = 3;

// Writes Value as four bytes, least significant first, whatever the host byte order; for example
// 258 becomes the bytes 2, 1, 0, 0.
void PutInt32(char* At, int32_t Value)
{
  const uint32_t U = static_cast<uint32_t>(Value);
  for (int I = 0; I < 4; ++I)
    At[I] = static_cast<char>((U >> (8 * I)) & 0xFF);
}

// The cast through unsigned char keeps bytes of 128 and above from sign-extending into the higher
// bits before they are shifted and combined.
int32_t GetInt32(const char* At)
{
  uint32_t U = 0;
  for (int I = 0; I < 4; ++I)
    U |= static_cast<uint32_t>(static_cast<unsigned char>(At[I])) << (8 * I);
  return static_cast<int32_t>(U);
}

// The picture with every pixel of the top-left pixel's colour made transparent.
QImage WithTransparentCorner(QImage Picture)
{
  // Converted first so every pixel is one 32-bit QRgb and a scan line can be walked as a QRgb
  // array; a null picture is returned untouched.
  Picture = Picture.convertToFormat(QImage::Format_ARGB32);
  if (Picture.isNull())
    return Picture;
  // The key includes alpha, so only pixels equal to the corner in all four channels become fully
  // transparent.
  const QRgb Key = Picture.pixel(0, 0);
  for (int Y = 0; Y < Picture.height(); ++Y) {
    auto* Line = reinterpret_cast<QRgb*>(Picture.scanLine(Y));
    for (int X = 0; X < Picture.width(); ++X)
      if (Line[X] == Key)
        Line[X] = 0;
  }
  return Picture;
}

QImage LoadResourcePicture(const QString& Name)
{
  // Tries the bare name, then with .bmp, then with .png; the first file that exists and decodes is
  // used, and none gives a null image.
  for (const QString& Path : {QStringLiteral(":/%1").arg(Name), QStringLiteral(":/%1.bmp").arg(Name),
                              QStringLiteral(":/%1.png").arg(Name)}) {
    if (!QFile::exists(Path))
      continue;
    QImage Picture(Path);
    if (!Picture.isNull())
      return WithTransparentCorner(Picture);
  }
  return QImage();
}

// Ten simple 16-pixel pictures for items while no shared list is installed.
void FillDefaultImages(TLxImageList& List)
{
  for (const QImage& Picture : LxLoadDefaultImages())
    List.Add(Picture);
  // The drawn squares are made only when LxLoadDefaultImages supplied nothing.
  if (List.Count() > 0)
    return;
  for (int I = 0; I < 10; ++I) {
    QImage Picture(16, 16, QImage::Format_ARGB32);
    Picture.fill(Qt::transparent);
    QPainter P(&Picture);
    P.setRenderHint(QPainter::Antialiasing);
    P.setPen(QColor(60, 60, 60));
    // Hues step by 36 degrees, from 0 to 324, giving ten different fills.
    P.setBrush(QColor::fromHsv(I * 36, 120, 220));
    // The half-pixel offset puts the one-pixel outline on pixel centres, so the 11-pixel square
    // spans 2.5 to 13.5 inside the 16-pixel picture.
    P.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
    P.end();
    List.Add(Picture);
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TLxWindowPlacement
// ---------------------------------------------------------------------------------------------

QByteArray TLxWindowPlacement::ToBytes() const
{
  // Eleven fields of four bytes make the 44 bytes that FromBytes and SetWindowPlacement insist on.
  QByteArray Bytes(44, '\0');
  // This order is the layout of the record; FromBytes reads the fields back in the same order.
  const int32_t Fields[11] = {Length, Flags, ShowCmd, MinX, MinY, MaxX, MaxY,
                              NormalLeft, NormalTop, NormalRight, NormalBottom};
  for (int I = 0; I < 11; ++I)
    PutInt32(Bytes.data() + 4 * I, Fields[I]);
  return Bytes;
}

bool TLxWindowPlacement::FromBytes(const QByteArray& Bytes)
{
  if (Bytes.size() != 44)
    return false;
  const char* P = Bytes.constData();
  // Length is taken from the bytes too, so a record whose first field is not 44 still loads here
  // but is refused by SetWindowPlacement.
  int32_t* Fields[11] = {&Length, &Flags, &ShowCmd, &MinX, &MinY, &MaxX, &MaxY,
                         &NormalLeft, &NormalTop, &NormalRight, &NormalBottom};
  for (int I = 0; I < 11; ++I)
    *Fields[I] = GetInt32(P + 4 * I);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TMainForm
// ---------------------------------------------------------------------------------------------

TMainForm::TMainForm(QWidget* Parent)
  : TLxFormOf<QMainWindow>(Parent)
{
  MainForm = this;
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(Application ? Application->Title() : QCoreApplication::applicationName());
  // The form's design size is far too small for photographs: until a saved placement says
  // otherwise, the window takes most of the screen it opens on, centred.
  resize(534, 458);
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    const QRect Avail = Screen->availableGeometry();
    // Four fifths of the available area but not below the 534 by 458 design size; a 1920 by 1040
    // area gives 1536 by 832, and boundedTo caps it on screens smaller than the design size.
    const QSize Size(std::max(534, Avail.width() * 4 / 5), std::max(458, Avail.height() * 4 / 5));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                    Size.boundedTo(Avail.size()), Avail));
  }
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
  // Giving both right corners to the right dock area lets a right-hand panel run the full height
  // beside the top and bottom areas.
  setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
  setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

  // The client area shows the workspace colour until documents fill it.
  auto* Workspace = new QWidget(this);
  Workspace->setObjectName(QStringLiteral("Workspace"));
  Workspace->setAutoFillBackground(true);
  QPalette Palette = Workspace->palette();
  // The Window role takes the palette's Dark colour, so the empty client area is drawn darker than
  // ordinary widgets.
  Palette.setColor(QPalette::Window, Palette.color(QPalette::Dark));
  Workspace->setPalette(Palette);
  setCentralWidget(Workspace);

  Menu = menuBar();
  Menu->setObjectName(QStringLiteral("Menu"));
  Menu->setWindowTitle(QStringLiteral("Menu"));

  FileMenuItem = AddSubmenu(QStringLiteral("File"));
  FileMenuItem->setObjectName(QStringLiteral("FileMenuItem"));
  // The separator and Exit end the File menu and are handed out through GetFileMenuSeparator and
  // GetExitMenuItem for use as Before anchors.
  FileMenuSeparator = AddSeparator(FileMenuItem);
  ExitMenuItem = AddMenuItem(QStringLiteral("Exit"), QKeySequence(Qt::CTRL | Qt::Key_Q), nullptr, FileMenuItem, -1,
                             [this](QObject* Sender) { ExitMenuItemClick(Sender); }, this);
  ExitMenuItem->setObjectName(QStringLiteral("ExitMenuItem"));
  // QuitRole lets platforms with an application menu move Exit there.
  ExitMenuItem->setMenuRole(QAction::QuitRole);

  ViewMenuItem = AddSubmenu(QStringLiteral("View"));
  ViewMenuItem->setObjectName(QStringLiteral("ViewMenuItem"));
  ToolbarsMenuItem = AddSubmenu(QStringLiteral("Toolbars"), ViewMenuItem);
  ToolbarsMenuItem->setObjectName(QStringLiteral("ToolbarsMenuItem"));
  ViewMenuSeparator = AddSeparator(ViewMenuItem);
  LanguageMenuItem = AddSubmenu(QStringLiteral("Language"), ViewMenuItem);
  LanguageMenuItem->setObjectName(QStringLiteral("LanguageMenuItem"));

  HelpMenuItem = AddSubmenu(QStringLiteral("Help"));
  HelpMenuItem->setObjectName(QStringLiteral("HelpMenuItem"));

  StatusBar = statusBar();
  StatusBar->setObjectName(QStringLiteral("StatusBar"));

  // Owned by the form; Images returns it while no shared list is installed.
  DefaultImages = new TLxImageList(16, 16, this);
  FillDefaultImages(*DefaultImages);

  setAcceptDrops(true);
  // Installed on the whole application, so eventFilter sees key presses aimed at any child widget
  // before the child itself does.
  qApp->installEventFilter(this);
  LxSetShell(this);
}

TMainForm::~TMainForm()
{
  // qApp can already be gone in late teardown.
  if (qApp)
    qApp->removeEventFilter(this);
  // Compared as ILxShell pointers so the base-class adjustment is applied; a shell installed by
  // someone else is left alone.
  if (LxShell() == static_cast<ILxShell*>(this))
    LxSetShell(nullptr);
  if (MainForm == this)
    MainForm = nullptr;
}

ILxShell* TMainForm::CreateShell()
{
  // Creates the window only on the first call; without an Application object the result stays
  // null.
  if (!MainForm && Application)
    Application->CreateForm(MainForm);
  return MainForm;
}

TLxImageList* TMainForm::Images() const
{
  TLxImageList* Shared = LxSharedImages();
  return Shared ? Shared : DefaultImages;
}

void TMainForm::SetImageIndex(QAction* Item, int Index, TLxImageList* Images)
{
  LxSetImageIndex(Item, Index, Images);
}

int TMainForm::ImageIndex(const QAction* Item)
{
  return LxImageIndex(Item);
}

void TMainForm::InsertInto(QWidget* Parent, QAction* Item, QAction* Before)
{
  // A Before that does not belong to Parent is dropped, so insertAction appends instead of being
  // handed a foreign anchor.
  if (Before && !Parent->actions().contains(Before))
    Before = nullptr;
  Parent->insertAction(Before, Item);
}

QAction* TMainForm::AddMenuItem(const QString& Caption, const QKeySequence& ShortCut, QAction* Before,
                                QMenu* Parent, int ImageIndex, TLxNotifyEvent OnClick, QObject* Target)
{
  // The action is owned by the menu or bar it is inserted into and is deleted with it.
  QWidget* Owner = Parent ? static_cast<QWidget*>(Parent) : static_cast<QWidget*>(Menu);
  auto* Item = new QAction(Caption, Owner);
  if (!ShortCut.isEmpty())
    Item->setShortcut(ShortCut);
  // Items on the bar itself show their caption only.
  if (Parent && ImageIndex >= 0)
    SetImageIndex(Item, ImageIndex);
  if (OnClick)
    connect(Item, &QAction::triggered, Target ? Target : Item,
            [Item, Handler = std::move(OnClick)](bool) { Handler(Item); });
  InsertInto(Owner, Item, Before);
  return Item;
}

QMenu* TMainForm::AddSubmenu(const QString& Caption, QMenu* Parent, QAction* Before)
{
  QWidget* Owner = Parent ? static_cast<QWidget*>(Parent) : static_cast<QWidget*>(Menu);
  // The submenu is owned by its parent, and its menuAction is what gets inserted in the parent's
  // list.
  auto* Submenu = new QMenu(Caption, Owner);
  InsertInto(Owner, Submenu->menuAction(), Before);
  return Submenu;
}

QAction* TMainForm::AddSeparator(QMenu* Parent, QAction* Before)
{
  QWidget* Owner = Parent ? static_cast<QWidget*>(Parent) : static_cast<QWidget*>(Menu);
  auto* Item = new QAction(Owner);
  Item->setSeparator(true);
  InsertInto(Owner, Item, Before);
  return Item;
}

QToolBar* TMainForm::AddToolbar(const QString& Caption)
{
  auto* Toolbar = new QToolBar(Caption, this);
  Toolbar->setObjectName(Caption);
  // The icon size follows whichever list Images returns at creation, for example 16 by 16 while
  // only DefaultImages exist.
  Toolbar->setIconSize(QSize(Images()->Width(), Images()->Height()));
  addToolBar(TopDock, Toolbar);
  // QToolBar took Caption as its window title, which the visibility item uses as its caption.
  AddVisibilityItem(Toolbar);
  return Toolbar;
}

QAction* TMainForm::AddToolButton(QToolBar* Toolbar, TLxImageList* ImageList, QAction* Before,
                                  const QString& Caption, int ImageIndex, TLxNotifyEvent OnClick,
                                  QObject* Target, QAction** Reference)
{
  if (!Toolbar)
    return nullptr;
  auto* Button = new QAction(Caption, Toolbar);
  // Set before the button is connected or inserted.
  if (Reference)
    *Reference = Button;
  Button->setToolTip(Caption);
  if (ImageIndex >= 0)
    SetImageIndex(Button, ImageIndex, ImageList);
  if (OnClick)
    connect(Button, &QAction::triggered, Target ? Target : Button,
            [Button, Handler = std::move(OnClick)](bool) { Handler(Button); });
  InsertInto(Toolbar, Button, Before);
  return Button;
}

QDockWidget* TMainForm::AddDockablePanel()
{
  auto* Panel = new QDockWidget(this);
  // Hidden until the caller docks and shows it.
  Panel->hide();
  return Panel;
}

void TMainForm::DockPanel(QDockWidget* Panel, Qt::DockWidgetArea Area, int Width)
{
  if (!Panel)
    return;
  addDockWidget(Area, Panel);
  // The width is applied along the horizontal, which sizes a panel docked left or right.
  resizeDocks({Panel}, {Width}, Qt::Horizontal);
}

QAction* TMainForm::AddVisibilityItem(QWidget* ToolbarOrPanel, QMenu* Parent)
{
  if (!ToolbarOrPanel)
    return nullptr;
  QMenu* Owner = Parent ? Parent : ToolbarsMenuItem;
  auto* Item = new QAction(ToolbarOrPanel->windowTitle(), Owner);
  Item->setCheckable(true);
  // isHidden reflects the widget's own hidden flag, so the tick is right even before the main
  // window is shown, when isVisible would be false.
  Item->setChecked(!ToolbarOrPanel->isHidden());
  // The pointer kept here is how RelabelVisibilityItems and UpdateControls find the controlled
  // widget again.
  Item->setProperty(VisibilityOfProperty, QVariant::fromValue(static_cast<QObject*>(ToolbarOrPanel)));
  // The toolbar or panel is the connection's context, so the connection ends when it is destroyed.
  connect(Item, &QAction::triggered, ToolbarOrPanel, [ToolbarOrPanel](bool Checked) {
    ToolbarOrPanel->setVisible(Checked);
  });
  Owner->addAction(Item);
  return Item;
}

int TMainForm::AddImageFromResource(const QString& Name)
{
  TLxImageList* List = LxSharedImages();
  // Pictures are added only to the shared list, never to DefaultImages.
  if (!List || Name.isEmpty())
    return -1;
  const QImage Picture = LoadResourcePicture(Name);
  if (Picture.isNull())
    return -1;
  // The Disabled variant is optional; when that resource is missing a null image is passed as the
  // second picture.
  return List->Add(Picture, LoadResourcePicture(Name + QStringLiteral("Disabled")));
}

void TMainForm::ExitMenuItemClick(QObject*)
{
  close();
}

void TMainForm::LanguageItemClick(QObject* Sender)
{
  auto* Item = qobject_cast<QAction*>(Sender);
  if (!Item)
    return;
  // The item's data is its language id; missing data reads as 0, and 0 or ids beyond 16 bits are
  // ignored.
  const uint Id = Item->data().toUInt();
  if (Id > 0 && Id <= 0xFFFF)
    SetLanguage(static_cast<uint16_t>(Id));
}

void TMainForm::FillLanguageMenu()
{
  QStringList Names;
  QList<const TLxLanguage*> Languages;
  GetLanguages(Names, &Languages);
  const uint16_t Current = CurrentLanguage();
  // One language at a time: the items are radio items.
  auto* Group = new QActionGroup(LanguageMenuItem);
  Group->setExclusive(true);
  // Names and languages are parallel lists; the loop stops at the shorter.
  for (int I = 0; I < Names.size() && I < Languages.size(); ++I) {
    QAction* Item = AddMenuItem(Names[I], QKeySequence(), nullptr, LanguageMenuItem, -1,
                                [this](QObject* Sender) { LanguageItemClick(Sender); }, this);
    Item->setCheckable(true);
    Group->addAction(Item);
    Item->setData(static_cast<uint>(Languages[I]->LangId()));
    Item->setChecked(Languages[I]->LangId() == Current);
  }
}

void TMainForm::Register()
{
  // Guards a second call, which would add every language item again.
  if (Registered())
    return;
  FillLanguageMenu();
  // The base registration runs after the Language menu is filled.
  TLxFormOf<QMainWindow>::Register();
}

void TMainForm::Localize()
{
  Menu->setWindowTitle(GetLocalString(TextMenuBar));
  FileMenuItem->setTitle(GetLocalString(TextFileMenu));
  ExitMenuItem->setText(GetLocalString(TextExit));
  ViewMenuItem->setTitle(GetLocalString(TextViewMenu));
  ToolbarsMenuItem->setTitle(GetLocalString(TextToolbarsMenu));
  LanguageMenuItem->setTitle(GetLocalString(TextLanguageMenu));
  HelpMenuItem->setTitle(GetLocalString(TextHelpMenu));

  const uint16_t Current = CurrentLanguage();
  for (QAction* Item : LanguageMenuItem->actions()) {
    const uint16_t Id = static_cast<uint16_t>(Item->data().toUInt());
    Item->setChecked(Id == Current);
    QString Name = Item->text();
    // Name is pre-filled with the current caption before GetLanguageName receives it by reference.
    GetLanguageName(Id, Name);
    Item->setText(Name);
  }

  // After every other module has taken its new captions.
  if (Application)
    Application->PostCall(TLxMethod::Of<&TMainForm::RelabelVisibilityItems>(this));
}

void TMainForm::RelabelVisibilityItems()
{
  // Walks View and every submenu below it with an explicit stack, so visibility items in nested
  // menus such as Toolbars are reached.
  std::vector<QMenu*> Pending{ViewMenuItem};
  while (!Pending.empty()) {
    QMenu* Submenu = Pending.back();
    Pending.pop_back();
    for (QAction* Item : Submenu->actions()) {
      if (QMenu* Child = Item->menu<QMenu*>())
        Pending.push_back(Child);
      // Items without the property yield a null object, which qobject_cast keeps null, so
      // separators and ordinary items are skipped.
      if (auto* Controlled = qobject_cast<QWidget*>(Item->property(VisibilityOfProperty).value<QObject*>()))
        Item->setText(Controlled->windowTitle());
    }
  }
}

void TMainForm::UpdateControls()
{
  // Syncs the ticks with the widgets, which can be hidden by other means than the item; only
  // direct items of Toolbars are checked here.
  for (QAction* Item : ToolbarsMenuItem->actions())
    if (auto* Controlled = qobject_cast<QWidget*>(Item->property(VisibilityOfProperty).value<QObject*>()))
      Item->setChecked(!Controlled->isHidden());
}

// ---- settings ----

QRect LxFitWindowRect(const QRect& Saved, const QRect& Available, const QMargins& Frame)
{
  // With Available 0,0 1920x1040 and a frame of 8 on each side and 31 on top, Inner is (8,31)
  // 1904x1001; a saved (100,200) 2000x900 becomes (8,132) 1904x900.
  const QRect Inner = Available.marginsRemoved(Frame);
  // With no room left inside the frame the saved rectangle is returned unchanged.
  if (Inner.isEmpty())
    return Saved;
  const int Width = std::min(Saved.width(), Inner.width());
  const int Height = std::min(Saved.height(), Inner.height());
  // The upper bound is the last position at which the shrunk window still ends inside Inner.
  const int Left = std::clamp(Saved.left(), Inner.left(), Inner.left() + Inner.width() - Width);
  const int Top = std::clamp(Saved.top(), Inner.top(), Inner.top() + Inner.height() - Height);
  return QRect(Left, Top, Width, Height);
}

TLxWindowPlacement TMainForm::WindowPlacement() const
{
  TLxWindowPlacement P;
  P.ShowCmd = isMaximized() ? ShowMaximized : ShowNormal;
  // A maximised, minimised or full-screen window saves its normal geometry, so reopening restores
  // the unmaximised size.
  const QRect R = (isMaximized() || isMinimized() || isFullScreen()) ? normalGeometry() : geometry();
  P.NormalLeft = R.left();
  P.NormalTop = R.top();
  // Right and bottom are stored as left plus width, one past QRect::right().
  P.NormalRight = R.left() + R.width();
  P.NormalBottom = R.top() + R.height();
  return P;
}

bool TMainForm::SetWindowPlacement(const TLxWindowPlacement& P)
{
  if (P.Length != 44)
    return false;
  // 64-bit arithmetic keeps the difference from overflowing when the stored edges are far apart or
  // negative.
  const int64_t Width = int64_t(P.NormalRight) - P.NormalLeft;
  const int64_t Height = int64_t(P.NormalBottom) - P.NormalTop;
  // Sizes outside 1 to 32767 are refused and leave the window as it was.
  if (Width < 1 || Height < 1 || Width > 32767 || Height > 32767)
    return false;
  const QRect R(P.NormalLeft, P.NormalTop, int(Width), int(Height));
  setGeometry(R);
  // Fitted now without a frame, since none is known before showing; showEvent fits again once it
  // is.
  FitIntoScreen();
  FFitAfterShow = true;
  // A window saved minimised opens in its normal state.
  setWindowState(P.ShowCmd == ShowMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
  return true;
}

void TMainForm::FitIntoScreen()
{
  // Saved on another screen or at another scale, the window may not fit any more: it goes on
  // the screen that shows most of it (or the primary one) and is made to fit there, so that
  // the tool panel and the status bar stay reachable.
  const QRect R = geometry();
  QScreen* Target = nullptr;
  int64_t Best = 0;
  for (QScreen* Screen : QGuiApplication::screens()) {
    const QRect Common = Screen->availableGeometry().intersected(R);
    // The area is computed in 64 bits so large rectangles do not overflow int.
    const int64_t Area = Common.isEmpty() ? 0 : int64_t(Common.width()) * Common.height();
    // Strictly greater, so on a tie the earlier screen wins, and a window off every screen leaves
    // Target null.
    if (Area > Best) {
      Best = Area;
      Target = Screen;
    }
  }
  const bool OnScreen = Target != nullptr;
  if (!Target)
    Target = QGuiApplication::primaryScreen();
  if (!Target)
    return;
  // The frame is known once the window is shown; before that only the rectangle inside it.
  const QMargins Frame = windowHandle() && isVisible() ? windowHandle()->frameMargins() : QMargins();
  const QRect Available = Target->availableGeometry();
  const QRect Fitted = LxFitWindowRect(R, Available, Frame);
  // A window partly on a screen keeps its fitted position; one on no screen is centred in the
  // primary screen's area.
  const QRect Placed = OnScreen ? Fitted
                                : QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, Fitted.size(),
                                                      Available.marginsRemoved(Frame));
  // setGeometry is skipped when nothing moved.
  if (Placed != R)
    setGeometry(Placed);
}

void TMainForm::showEvent(QShowEvent* Event)
{
  TLxFormOf<QMainWindow>::showEvent(Event);
  // Only a placement restored from the settings needs it; one the program chose fits already.
  if (!FFitAfterShow)
    return;
  // Cleared so later shows, such as after restoring from minimised, do not refit.
  FFitAfterShow = false;
  // Once more with the frame the window manager put around it.
  QTimer::singleShot(0, this, [this] {
    // Maximised, full-screen and minimised windows are left to the window manager.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
      FitIntoScreen();
  });
}

void TMainForm::LoadSettings(TLxSDFReader& Reader)
{
  // Without the node nothing changes and the constructor's placement stays.
  if (!Reader.OpenNode(1, LxMainFormSettingsGuid))
    return;
  QByteArray Bytes(44, '\0');
  TLxWindowPlacement Placement;
  // The placement is applied only when exactly 44 bytes were read and decoded.
  if (Reader.ReadBinary(2, Bytes.data(), 44) && Placement.FromBytes(Bytes))
    SetWindowPlacement(Placement);
  int32_t Language = 0;
  // Language ids outside 1 to 65535 are ignored, as in LanguageItemClick.
  if (Reader.ReadInteger(1, Language) && Language > 0 && Language <= 0xFFFF)
    SetLanguage(static_cast<uint16_t>(Language));
  // Closed only on the path where OpenNode succeeded.
  Reader.CloseNode();
}

void TMainForm::SaveSettings(TLxSDFWriter& Writer)
{
  // Field 2 holds the placement and field 1 the language, the ids LoadSettings reads.
  Writer.BeginNode(1, LxMainFormSettingsGuid);
  // WindowPlacement keeps Length at its default of 44, so the record passes SetWindowPlacement
  // when read back.
  const QByteArray Bytes = WindowPlacement().ToBytes();
  Writer.WriteBinary(2, Bytes.constData(), static_cast<uint32_t>(Bytes.size()));
  Writer.WriteInteger(1, CurrentLanguage());
  Writer.EndNode();
}

// ---- the rest of the shell ----

QWidget* TMainForm::GetCentralHost()
{
  QWidget* Host = centralWidget();
  // A replacement host is made only when the central widget was removed.
  if (!Host) {
    Host = new QWidget(this);
    setCentralWidget(Host);
  }
  return Host;
}

void TMainForm::SetOnFileDrop(std::function<void(const QString& FileName)> Handler)
{
  FOnFileDrop = std::move(Handler);
}

void TMainForm::SetOnMouseWheel(std::function<void(QWheelEvent* Event, bool& Handled)> Handler)
{
  OnMouseWheel = std::move(Handler);
}

void TMainForm::SetOnKeyDown(std::function<void(QKeyEvent* Event, bool& Handled)> Handler)
{
  OnKeyDown = std::move(Handler);
}

void TMainForm::SetOnCloseQuery(std::function<void(QObject* Sender, bool& CanClose)> Handler)
{
  OnCloseQuery = std::move(Handler);
}

// ---- file drop, wheel, keys ----

void TMainForm::DropFiles(const QStringList& FileNames)
{
  // Only the first name counts; a URL that is not a local file yields an empty name and stops
  // here.
  if (FileNames.isEmpty() || FileNames.first().isEmpty())
    return;
  const QString Name = FileNames.first();
  // isFile rules out directories and names that no longer exist.
  if (FOnFileDrop && QFileInfo(Name).isFile())
    FOnFileDrop(Name);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* Event)
{
  // Any URL list is accepted here; DropFiles does the filtering.
  if (Event->mimeData()->hasUrls())
    Event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* Event)
{
  QStringList Names;
  for (const QUrl& Url : Event->mimeData()->urls())
    Names << Url.toLocalFile();
  // The drop is accepted even when DropFiles ignores it.
  Event->acceptProposedAction();
  DropFiles(Names);
}

void TMainForm::wheelEvent(QWheelEvent* Event)
{
  bool Handled = false;
  if (OnMouseWheel)
    OnMouseWheel(Event, Handled);
  // Unhandled wheel events go on to the base window.
  if (Handled)
    Event->accept();
  else
    TLxFormOf<QMainWindow>::wheelEvent(Event);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
  // Keys reach the window before its controls; a key travels up through its parents, so only
  // its first receiver counts.
  if (Event->type() == QEvent::KeyPress && OnKeyDown && Watched->isWidgetType()) {
    auto* Receiver = static_cast<QWidget*>(Watched);
    QWidget* Focus = QApplication::focusWidget();
    // The window check leaves other top-level windows alone; the widget with focus, or the window
    // itself when nothing has focus, is the key's first receiver, so parents seeing the same key
    // later are skipped.
    if (Receiver->window() == this && (Receiver == Focus || (!Focus && Receiver == this))) {
      bool Handled = false;
      OnKeyDown(static_cast<QKeyEvent*>(Event), Handled);
      // Returning true stops the key before the focused control sees it.
      if (Handled)
        return true;
    }
  }
  return TLxFormOf<QMainWindow>::eventFilter(Watched, Event);
}
