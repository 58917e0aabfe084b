// Help: every topic the program opens has a page in every language, every link between the
// pages resolves, the window follows the links, and Getting Started opens once.
#include "services/LxHelp.h"

#include "foundation/LxClasses.h"
#include "foundation/LxLocalizer.h"
#include "platform/HelpViewer.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

const QString HelpRoot = QStringLiteral(HALVORA_SOURCE_DIR "/Help");
const QStringList Languages = {QStringLiteral("English"), QStringLiteral("Deutsch"), QStringLiteral("Russian")};

TEST(Help, EveryTopicHasAPageInEveryLanguage)
{
  for (const QString& Language : Languages)
    for (int Topic : {0, 20, 30}) {
      const QString Page = LxHelpTopicPage(Topic);
      ASSERT_FALSE(Page.isEmpty()) << Topic;
      EXPECT_TRUE(QFileInfo::exists(HelpRoot + QLatin1Char('/') + Language + QLatin1Char('/') + Page))
          << Language.toStdString() << " topic " << Topic;
    }
  EXPECT_TRUE(LxHelpTopicPage(21).isEmpty());
  EXPECT_EQ(LxHelpTopics(), QList<int>({0, 20, 30}));
  // A language without pages falls back to English; no pages at all gives no folder.
  EXPECT_EQ(LxHelpFolder(HelpRoot, QStringLiteral("Deutsch")), HelpRoot + QStringLiteral("/Deutsch"));
  EXPECT_EQ(LxHelpFolder(HelpRoot, QStringLiteral("Klingon")), HelpRoot + QStringLiteral("/English"));
  EXPECT_TRUE(LxHelpFolder(QStringLiteral("/nonexistent"), QStringLiteral("English")).isEmpty());
}

// Walks from the contents page through every local link and picture; every target exists and
// every page of the folder is reached. The languages have the same pages.
TEST(Help, LinksBetweenPagesResolve)
{
  static const QRegularExpression Link(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
  QSet<QString> FirstLanguagePages;
  for (const QString& Language : Languages) {
    const QDir Folder(HelpRoot + QLatin1Char('/') + Language);
    QStringList Queue = {Folder.filePath(QStringLiteral("index.html"))};
    QSet<QString> Seen(Queue.begin(), Queue.end());
    while (!Queue.isEmpty()) {
      const QString Page = Queue.takeFirst();
      QFile File(Page);
      ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << Page.toStdString();
      const QString Html = QString::fromUtf8(File.readAll());
      EXPECT_TRUE(Html.contains(QStringLiteral("<title>"))) << Page.toStdString();
      for (const QRegularExpressionMatch& M : Link.globalMatch(Html)) {
        const QString Target = M.captured(1).section(QLatin1Char('#'), 0, 0);
        if (Target.startsWith(QStringLiteral("https://")) || Target.isEmpty())
          continue;
        const QString Path = QDir::cleanPath(QFileInfo(Page).dir().filePath(Target));
        EXPECT_TRUE(QFileInfo::exists(Path)) << Page.toStdString() << " -> " << Target.toStdString();
        if (Path.endsWith(QStringLiteral(".html")) && !Seen.contains(Path) && QFileInfo::exists(Path)) {
          Seen.insert(Path);
          Queue << Path;
        }
      }
    }
    QSet<QString> Names;
    for (const QString& Name : Folder.entryList({QStringLiteral("*.html")}, QDir::Files)) {
      Names.insert(Name);
      EXPECT_TRUE(Seen.contains(Folder.filePath(Name))) << Language.toStdString() << ": no link reaches " << Name.toStdString();
    }
    if (FirstLanguagePages.isEmpty())
      FirstLanguagePages = Names;
    EXPECT_EQ(Names, FirstLanguagePages) << Language.toStdString();
  }
}

TEST(Help, TheWindowFollowsLinksBackAndForward)
{
  TLxHelpViewer Viewer;
  const QString Folder = HelpRoot + QStringLiteral("/English");
  ASSERT_TRUE(Viewer.ShowPage(Folder, LxHelpTopicPage(20)));
  EXPECT_FALSE(Viewer.ShowPage(Folder, QStringLiteral("missing.html")));
  EXPECT_TRUE(Viewer.Source().toLocalFile().endsWith(QStringLiteral("getting-started.html")));
  // A click on a link between pages.
  emit Viewer.Browser->anchorClicked(QUrl(QStringLiteral("printing.html")));
  EXPECT_TRUE(Viewer.Source().toLocalFile().endsWith(QStringLiteral("printing.html")));
  EXPECT_TRUE(Viewer.BackAction->isEnabled());
  Viewer.BackAction->trigger();
  EXPECT_TRUE(Viewer.Source().toLocalFile().endsWith(QStringLiteral("getting-started.html")));
  EXPECT_TRUE(Viewer.ForwardAction->isEnabled());
  Viewer.ContentsAction->trigger();
  EXPECT_TRUE(Viewer.Source().toLocalFile().endsWith(QStringLiteral("index.html")));
  Viewer.HomeAction->trigger();
  EXPECT_TRUE(Viewer.Source().toLocalFile().endsWith(QStringLiteral("getting-started.html")));
}

// On a first start the demonstrations dialog is open when Getting Started is due: the page
// waits for it and then comes up in front, not behind the windows of the start.
TEST(Help, GettingStartedWaitsForTheStartDialogAndComesToTheFront)
{
  TLxHelp Help;
  Help.FHelpFile = HelpRoot;
  Help.FShowGettingStarted = true;
  QDialog StartDialog;
  StartDialog.setModal(true);
  StartDialog.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &StartDialog);
  Help.ShowGettingStartedOnce();
  QTest::qWait(250);
  EXPECT_TRUE(!Help.Viewer() || !Help.Viewer()->isVisible()) << "not under the dialog";
  EXPECT_TRUE(Help.FShowGettingStarted);
  StartDialog.accept();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Help.Viewer() && Help.Viewer()->isVisible(); }, 3000));
  EXPECT_FALSE(Help.FShowGettingStarted);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Help.Viewer(); }, 3000));
  EXPECT_TRUE(Help.Viewer()->Source().toLocalFile().endsWith(LxHelpTopicPage(20)));
}

TEST(Help, GettingStartedOnlyOnceAndAStoredFalseWins)
{
  auto Saved = [](TLxHelp& Help) {
    QBuffer Buffer;
    Buffer.open(QIODevice::WriteOnly);
    {
      TLxSDFWriter Writer(&Buffer, false);
      Help.SaveSettings(Writer);
    }
    return Buffer.data();
  };
  TLxHelp Help;
  Help.FHelpFile = HelpRoot;
  Help.FShowGettingStarted = true;
  // Nothing stored: the flag stays set; a stored false clears it and a stored true cannot set it.
  {
    TLxSDFReader Empty(QByteArray{});
    Help.LoadSettings(Empty);
    EXPECT_TRUE(Help.FShowGettingStarted);
  }
  Help.FShowGettingStarted = false;
  const QByteArray Off = Saved(Help);
  Help.FShowGettingStarted = true;
  TLxSDFReader ReadOff(Off);
  Help.LoadSettings(ReadOff);
  EXPECT_FALSE(Help.FShowGettingStarted);
  Help.FShowGettingStarted = true;
  const QByteArray On = Saved(Help);
  Help.FShowGettingStarted = false;
  TLxSDFReader ReadOn(On);
  Help.LoadSettings(ReadOn);
  EXPECT_FALSE(Help.FShowGettingStarted);
  // The update address travels in the same node.
  Help.FUpdateAddress = QStringLiteral("https://example.org/update.ini");
  TLxHelp Other;
  TLxSDFReader ReadAddress(Saved(Help));
  Other.LoadSettings(ReadAddress);
  EXPECT_EQ(Other.FUpdateAddress, Help.FUpdateAddress);
}

TEST(Help, ShowsTheCurrentLanguagesPages)
{
  LxSetLocalizer(new TLxLocalizer(QStringLiteral(HALVORA_SOURCE_DIR "/Languages"), 1033));
  TLxHelp Help;
  Help.FHelpFile = HelpRoot;
  Help.Register();
  SetLanguage(1031);
  ASSERT_TRUE(Help.ShowHelp(30));
  EXPECT_TRUE(Help.Viewer()->Source().toLocalFile().endsWith(QStringLiteral("/Deutsch/support.html")));
  EXPECT_TRUE(Help.Viewer()->windowTitle().contains(QStringLiteral("Technischer Support")))
      << Help.Viewer()->windowTitle().toStdString();
  // A language change shows the same page in the new language.
  SetLanguage(1049);
  EXPECT_TRUE(Help.Viewer()->Source().toLocalFile().endsWith(QStringLiteral("/Russian/support.html")));
  LxFreeLocalizer();
}

}  // namespace
