// The main window: item operations, the Language and Toolbars menus, placement and language in
// the settings, file drop.
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "app/LxMainForm.h"
#include "foundation/LxModule.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDockWidget>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <memory>

namespace {

// F is closed when it leaves scope, so the localizer created after both calls reads complete
// files.
void WriteLanguage(const QString& Folder, const char* File, const QString& Text)
{
  QFile F(Folder + "/" + File);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  F.write(Text.toUtf8());
}

// A module that owns a toolbar and captions it in Localize, as every module with a toolbar does.
class TToolbarModule : public TLxModule
{
public:
  // Reads the global MainForm, so a module of this type can only be created after CreateForm; each
  // Localize replaces the design caption with string 900.
  TToolbarModule() { Toolbar = MainForm->AddToolbar(QStringLiteral("design caption")); }
  void Localize() override { Toolbar->setWindowTitle(GetLocalString(900)); }
  QToolBar* Toolbar;
};

// Each test gets two language files, a localizer started on English (1033) and a fresh application
// whose main form sits in the global MainForm.
class MainFormTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // These are the ids the tests read back: 10 File, 23 Exit, 161 the menu bar's title, 163
    // Toolbars and 900 the toolbar module. Each German text differs from its English one, so a
    // switch shows.
    WriteLanguage(Languages.path(), "English.ini",
                  "[Language]\nLangId=1033\nLanguage=English\n[Strings]\n10=File\n23=Exit\n34=View\n"
                  "41=Language\n46=Help\n161=Menu\n163=Toolbars\n900=Standard\n");
    WriteLanguage(Languages.path(), "Deutsch.ini",
                  "[Language]\nLangId=1031\nLanguage=Deutsch\n[Strings]\n10=Datei\n23=Beenden\n34=Ansicht\n"
                  "41=Sprache\n46=Hilfe\n161=Menü\n163=Symbolleisten\n900=Standard-DE\n");
    LxSetLocalizer(new TLxLocalizer(Languages.path(), 1033));
    App = std::make_unique<TLxApplication>();
    App->CreateForm(MainForm);
  }
  void TearDown() override
  {
    // The application goes while the localizer still exists, and releasing it must also clear the
    // global MainForm.
    App.reset();
    LxFreeLocalizer();
    EXPECT_EQ(MainForm, nullptr);
  }

  QTemporaryDir Languages;
  std::unique_ptr<TLxApplication> App;
};

QStringList Texts(const QList<QAction*>& Items)
{
  QStringList L;
  for (QAction* A : Items)
    L << (A->isSeparator() ? QStringLiteral("-") : A->text());
  return L;
}

} // namespace

TEST_F(MainFormTest, ItemOperationsInsertBeforeOrAppend)
{
  // The third argument is the action to insert before. nullptr appends Open, and passing Open puts
  // New ahead of it, so File goes from separator, Exit to separator, Exit, New, Open. The
  // separator below is appended because Foreign sits in Help.
  QAction* Open = MainForm->AddMenuItem("Open", QKeySequence("Ctrl+O"), nullptr, MainForm->FileMenuItem, 3,
                                        nullptr);
  QAction* New = MainForm->AddMenuItem("New", QKeySequence(), Open, MainForm->FileMenuItem, -1, nullptr);
  QAction* Foreign = MainForm->HelpMenuItem->addAction("elsewhere");
  MainForm->AddSeparator(MainForm->FileMenuItem, Foreign);  // not in this menu: appended
  // Inserting before View's menu action puts Edit between File and View on the menu bar, which
  // also becomes its parent.
  QMenu* Edit = MainForm->AddSubmenu("Edit", nullptr, MainForm->ViewMenuItem->menuAction());
  EXPECT_EQ(Texts(MainForm->FileMenuItem->actions()), (QStringList{"-", "Exit", "New", "Open", "-"}));
  EXPECT_EQ(Texts(MainForm->Menu->actions()), (QStringList{"File", "Edit", "View", "Help"}));
  EXPECT_EQ(Open->parent(), MainForm->FileMenuItem);
  EXPECT_EQ(Edit->parent(), MainForm->Menu);
  // The picture index is kept on the action: 3 also sets an icon, and New, added with -1, reports
  // -1.
  EXPECT_EQ(TMainForm::ImageIndex(Open), 3);
  EXPECT_FALSE(Open->icon().isNull());
  EXPECT_EQ(TMainForm::ImageIndex(New), -1);

  int Clicks = 0;
  QObject* Sender = nullptr;
  QToolBar* Bar = MainForm->AddToolbar("Standard");
  QAction* Reference = nullptr;
  // The last argument receives the created action, the same one that is returned. The handler gets
  // that action as sender, and the caption doubles as the tooltip.
  QAction* Button = MainForm->AddToolButton(Bar, nullptr, nullptr, "Zoom in", 1,
                                            [&](QObject* S) { ++Clicks; Sender = S; }, nullptr, &Reference);
  EXPECT_EQ(Reference, Button);
  EXPECT_EQ(Button->text(), QStringLiteral("Zoom in"));
  EXPECT_EQ(Button->toolTip(), QStringLiteral("Zoom in"));
  EXPECT_EQ(Button->parent(), Bar);
  Button->trigger();
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(Sender, Button);
  // New toolbars start in the top dock and get an entry with their caption in the Toolbars menu.
  EXPECT_EQ(MainForm->toolBarArea(Bar), TMainForm::TopDock);
  EXPECT_EQ(Texts(MainForm->ToolbarsMenuItem->actions()), (QStringList{"Standard"}));

  QDockWidget* Panel = MainForm->AddDockablePanel();
  EXPECT_EQ(Panel->parent(), MainForm);
  // No shared list installed: the window's own pictures, and no resource pictures.
  EXPECT_EQ(MainForm->Images(), MainForm->DefaultImages);
  EXPECT_EQ(MainForm->AddImageFromResource("NoSuchPicture"), -1);
}

TEST_F(MainFormTest, ExitClosesTheWindow)
{
  MainForm->show();
  MainForm->ExitMenuItem->trigger();
  EXPECT_FALSE(MainForm->isVisible());
}

TEST_F(MainFormTest, LanguageSwitchRecaptionsAtOnceAndToolbarItemsOneCallLater)
{
  TToolbarModule* Tools = nullptr;
  // The module is created after the form because its constructor adds a toolbar to MainForm.
  // Delivering the posted calls after loading settings lets queued caption updates finish, so the
  // checks start from settled English texts.
  App->CreateModule(Tools);
  App->LoadSettings();
  QCoreApplication::sendPostedEvents(MainForm, LxPostedCallEvent);

  QMenu* Languages = MainForm->LanguageMenuItem;
  // There is one entry per language file, each with its LangId as data; only the entry for the
  // current language, 1033, is checked.
  ASSERT_EQ(Texts(Languages->actions()).size(), 2);
  QAction* German = nullptr;
  for (QAction* A : Languages->actions()) {
    EXPECT_EQ(A->isChecked(), A->data().toUInt() == 1033u);
    if (A->data().toUInt() == 1031u)
      German = A;
  }
  ASSERT_NE(German, nullptr);
  EXPECT_EQ(MainForm->FileMenuItem->title(), QStringLiteral("File"));
  QAction* Toggle = MainForm->ToolbarsMenuItem->actions().value(0);
  ASSERT_NE(Toggle, nullptr);
  EXPECT_EQ(Toggle->text(), QStringLiteral("Standard"));

  // The menus, the menu bar and the module's toolbar are recaptioned at once. The Toolbars entry
  // copies the toolbar's title only when the next posted call to MainForm is delivered.
  German->trigger();
  EXPECT_EQ(CurrentLanguage(), 1031);
  EXPECT_EQ(MainForm->FileMenuItem->title(), QStringLiteral("Datei"));
  EXPECT_EQ(MainForm->ExitMenuItem->text(), QStringLiteral("Beenden"));
  EXPECT_EQ(MainForm->ToolbarsMenuItem->title(), QStringLiteral("Symbolleisten"));
  EXPECT_EQ(MainForm->Menu->windowTitle(), QStringLiteral("Menü"));
  EXPECT_TRUE(German->isChecked());
  EXPECT_EQ(Tools->Toolbar->windowTitle(), QStringLiteral("Standard-DE"));
  // The toolbar's own item follows one posted call later.
  EXPECT_EQ(Toggle->text(), QStringLiteral("Standard"));
  QCoreApplication::sendPostedEvents(MainForm, LxPostedCallEvent);
  EXPECT_EQ(Toggle->text(), QStringLiteral("Standard-DE"));
}

TEST_F(MainFormTest, PlacementAndLanguageSurviveARestart)
{
  MainForm->setGeometry(QRect(50, 60, 400, 300));
  MainForm->setWindowState(Qt::WindowMaximized);
  SetLanguage(1031);

  QBuffer Buffer;
  Buffer.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Buffer, false);
    MainForm->SaveSettings(Writer);
  }
  // A new English localizer and a fresh form mean that 1031 after loading can only come from the
  // saved bytes.
  App.reset();
  LxSetLocalizer(new TLxLocalizer(Languages.path(), 1033));
  App = std::make_unique<TLxApplication>();
  App->CreateForm(MainForm);
  ASSERT_EQ(CurrentLanguage(), 1033);

  TLxSDFReader Reader(Buffer.data());
  MainForm->LoadSettings(Reader);
  // LoadSettings must close the node it opened, leaving the reader with no current node.
  EXPECT_EQ(Reader.Current(), nullptr) << "the node is closed again";
  EXPECT_TRUE(MainForm->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(MainForm->normalGeometry(), QRect(50, 60, 400, 300));
  EXPECT_EQ(CurrentLanguage(), 1031);
}

TEST(WindowPlacement, RecordLayout)
{
  TLxWindowPlacement P;
  P.ShowCmd = 3;
  P.NormalLeft = 50;
  P.NormalTop = 60;
  P.NormalRight = 450;
  P.NormalBottom = 360;
  const QByteArray Expected = QByteArray::fromHex(
    "2c000000" "00000000" "03000000" "ffffffff" "ffffffff" "ffffffff" "ffffffff"
    "32000000" "3c000000" "c2010000" "68010000");
  EXPECT_EQ(P.ToBytes(), Expected);

  TLxWindowPlacement Q;
  // One byte short, FromBytes fails and leaves the record alone, so ShowCmd keeps its default of
  // 1. Right 450 is the edge of the 400-wide rectangle at 50.
  EXPECT_FALSE(Q.FromBytes(Expected.left(43)));
  EXPECT_EQ(Q.ShowCmd, 1);
  ASSERT_TRUE(Q.FromBytes(Expected));
  EXPECT_EQ(Q.NormalRight, 450);
  EXPECT_EQ(Q.ShowCmd, 3);
}

// LxFitWindowRect moves a saved rectangle into the available area and shrinks it only where moving
// is not enough. For example, 1500, 900, 800 x 600 overhangs right and bottom, so it moves to 1920
// - 800 = 1120 and 1040 - 600 = 440. With frame margins 4, 30, 4, 4 it becomes 1912 x 1006 at 4,
// 30.
TEST(WindowPlacement, FitsIntoTheAvailableArea)
{
  // A 1920 x 1080 screen whose panel takes 40 pixels at the bottom.
  const QRect Available(0, 0, 1920, 1040);
  struct Case
  {
    const char* Why;
    QRect Saved;
    QMargins Frame;
    QRect Fitted;
  };
  const Case Cases[] = {
      {"fits already", {100, 80, 1200, 800}, {}, {100, 80, 1200, 800}},
      {"saved at a larger scale: shrunk to the area", {0, 0, 2880, 1620}, {}, {0, 0, 1920, 1040}},
      {"too tall only: moved up, then cut", {300, 200, 1000, 1500}, {}, {300, 0, 1000, 1040}},
      {"hangs over the right and bottom edges", {1500, 900, 800, 600}, {}, {1120, 440, 800, 600}},
      {"above and left of the area", {-300, -50, 800, 600}, {}, {0, 0, 800, 600}},
      {"the frame stays on the screen too", {0, 0, 2880, 1620}, {4, 30, 4, 4}, {4, 30, 1912, 1006}},
      {"exactly the area", {0, 0, 1920, 1040}, {}, {0, 0, 1920, 1040}},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(LxFitWindowRect(C.Saved, Available, C.Frame), C.Fitted) << C.Why;
  // On a second screen to the right the same rules hold in its own coordinates.
  EXPECT_EQ(LxFitWindowRect({1900, 0, 3000, 2000}, {1920, 0, 1280, 1024}), QRect(1920, 0, 1280, 1024));
}

TEST_F(MainFormTest, APlacementLargerThanTheScreenComesUpInsideIt)
{
  // A rectangle one and a half times the available area each way must come out exactly as that
  // area, and once the window is shown its frame must fit inside it too.
  const QRect Available = QGuiApplication::primaryScreen()->availableGeometry();
  TLxWindowPlacement P;
  P.NormalLeft = Available.left() + 40;
  P.NormalTop = Available.top() + 30;
  P.NormalRight = P.NormalLeft + Available.width() * 3 / 2;
  P.NormalBottom = P.NormalTop + Available.height() * 3 / 2;
  ASSERT_TRUE(MainForm->SetWindowPlacement(P));
  EXPECT_EQ(MainForm->geometry(), Available);
  MainForm->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Available.contains(MainForm->frameGeometry())) << "status bar and panels reachable";

  // Nowhere on any screen: centred on the primary one at a size that fits.
  P.NormalLeft = -20000;
  // At x -20000 the rectangle is on no screen; it keeps its 300 x 200 size but must land inside
  // the primary screen's available area.
  P.NormalRight = -20000 + 300;
  P.NormalTop = 0;
  P.NormalBottom = 200;
  ASSERT_TRUE(MainForm->SetWindowPlacement(P));
  EXPECT_EQ(MainForm->geometry().size(), QSize(300, 200));
  EXPECT_TRUE(Available.contains(MainForm->geometry()));
}

TEST_F(MainFormTest, DamagedPlacementOrUnknownLanguageIsNotApplied)
{
  MainForm->setGeometry(QRect(20, 30, 300, 200));
  // Each case breaks both parts of a settings node in the main form's format. The placement is too
  // short, inverted or has Length 40; the language is 4242 with no language file, 0x10409 beyond
  // 16 bits, or -1.
  struct Case
  {
    QByteArray Placement;
    int32_t Language;
  };
  TLxWindowPlacement Inverted;
  Inverted.NormalLeft = 500;
  Inverted.NormalRight = 100;  // negative width
  Inverted.NormalBottom = 100;
  TLxWindowPlacement WrongLength;
  WrongLength.Length = 40;
  WrongLength.NormalRight = WrongLength.NormalBottom = 100;
  const Case Cases[] = {
    {QByteArray(43, '\1'), 4242},
    {Inverted.ToBytes(), 0x10409},  // beyond 16 bits: not a language identifier
    {WrongLength.ToBytes(), -1},
  };
  for (const Case& C : Cases) {
    QBuffer Buffer;
    Buffer.open(QIODevice::WriteOnly);
    {
      TLxSDFWriter Writer(&Buffer, false);
      Writer.BeginNode(1, LxMainFormSettingsGuid);
      Writer.WriteBinary(2, C.Placement.constData(), uint32_t(C.Placement.size()));
      Writer.WriteInteger(1, C.Language);
      Writer.EndNode();
    }
    TLxSDFReader Reader(Buffer.data());
    // Neither part may be applied: the window keeps 20, 30, 300 x 200 and the language stays 1033.
    MainForm->LoadSettings(Reader);
    EXPECT_EQ(MainForm->geometry(), QRect(20, 30, 300, 200));
    EXPECT_EQ(CurrentLanguage(), 1033);
  }
}

TEST_F(MainFormTest, DropOfThreeFilesOpensOnlyTheFirst)
{
  QTemporaryDir Files;
  QStringList Names;
  for (const char* N : {"a.jpg", "b.jpg", "c.jpg"}) {
    QFile F(Files.path() + "/" + N);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    Names << F.fileName();
  }
  QStringList Opened;
  MainForm->FOnFileDrop = [&](const QString& Name) { Opened << Name; };

  auto Drop = [&](const QStringList& Dropped) {
    QMimeData Data;
    QList<QUrl> Urls;
    for (const QString& N : Dropped)
      Urls << QUrl::fromLocalFile(N);
    Data.setUrls(Urls);
    // As a drag does it: the window accepts the entering drag, then gets the drop.
    QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so Opened is current when Drop returns; the drop follows only
    // after the window has accepted the entering drag.
    QCoreApplication::sendEvent(MainForm, &Enter);
    EXPECT_TRUE(Enter.isAccepted());
    QDropEvent Event(QPointF(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(MainForm, &Event);
  };
  Drop(Names);
  EXPECT_EQ(Opened, QStringList{Names[0]});

  // A first name that is no file (a folder, a missing file) is ignored, not replaced by the next.
  Opened.clear();
  // The second name is a real file, yet neither drop opens it, because only the first name counts.
  Drop({Files.path(), Names[1]});
  Drop({Files.path() + "/missing.jpg", Names[1]});
  EXPECT_TRUE(Opened.isEmpty());

  MainForm->FOnFileDrop = nullptr;
  // With no handler set, a drop must simply do nothing.
  Drop(Names);  // no handler: nothing happens
}
