/*
 * Maps help topic numbers to page file names, picks the help folder of a language with English as
 * the fallback, and shows that folder's pages in a top-level window built around a QTextBrowser.
 * ShowPage sets the folder and the start page. The toolbar actions and link clicks then move
 * within the browser's history. The window title is rebuilt from the caption given to SetTexts and
 * the shown page's title whenever the source or the texts change.
 */
#include "platform/HelpViewer.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

struct TTopicPage
{
  int Topic;
  const char* Page;
};

// Both functions below search this table in order; a topic number not listed here has no page.
constexpr TTopicPage TopicPages[] = {
    {0, "index.html"},
    {20, "getting-started.html"},
    {30, "support.html"},
};

}  // namespace

QString LxHelpTopicPage(int Topic)
{
  for (const TTopicPage& T : TopicPages)
    if (T.Topic == Topic)
      return QString::fromLatin1(T.Page);
  return QString();
}

QList<int> LxHelpTopics()
{
  QList<int> Topics;
  for (const TTopicPage& T : TopicPages)
    Topics << T.Topic;
  return Topics;
}

QString LxHelpFolder(const QString& HelpRoot, const QString& Language)
{
  const QString Contents = LxHelpTopicPage(0);
  // Tries the requested language first, then English, and skips an empty Language. For example,
  // Language "Deutsch" without a Deutsch/index.html yields HelpRoot/English, or empty when English
  // lacks that page too.
  for (const QString& Name : {Language, QStringLiteral("English")}) {
    const QString Folder = QDir(HelpRoot).filePath(Name);
    if (!Name.isEmpty() && QFileInfo::exists(QDir(Folder).filePath(Contents)))
      return Folder;
  }
  return QString();
}

// Qt::Window makes the viewer a top-level window even when it has a parent.
TLxHelpViewer::TLxHelpViewer(QWidget* Parent)
  : QWidget(Parent, Qt::Window)
{
  setObjectName(QStringLiteral("HelpViewer"));
  Toolbar = new QToolBar(this);
  Toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  Browser = new QTextBrowser(this);
  Browser->setObjectName(QStringLiteral("HelpBrowser"));
  // Pages of the folder show here; addresses of the web open in the user's browser.
  Browser->setOpenLinks(false);
  connect(Browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& Url) {
    // Relative links resolve against the current page. Local files replace the shown page and add
    // to the history; any other address goes to the desktop's handler.
    if (Url.isLocalFile() || Url.isRelative())
      Browser->setSource(Url.isRelative() ? Browser->source().resolved(Url) : Url);
    else
      QDesktopServices::openUrl(Url);
  });
  BackAction = Toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QString());
  ForwardAction = Toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QString());
  HomeAction = Toolbar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QString());
  ContentsAction = Toolbar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QString());
  BackAction->setShortcut(QKeySequence::Back);
  ForwardAction->setShortcut(QKeySequence::Forward);
  // Both stay disabled until the browser reports history in that direction through the connections
  // below.
  BackAction->setEnabled(false);
  ForwardAction->setEnabled(false);
  connect(BackAction, &QAction::triggered, Browser, &QTextBrowser::backward);
  connect(ForwardAction, &QAction::triggered, Browser, &QTextBrowser::forward);
  connect(HomeAction, &QAction::triggered, Browser, &QTextBrowser::home);
  // Uses the folder of the last successful ShowPage; before any page was shown FFolder is empty,
  // so ShowPage returns false and nothing happens.
  connect(ContentsAction, &QAction::triggered, this, [this] { ShowPage(FFolder, LxHelpTopicPage(0)); });
  connect(Browser, &QTextBrowser::backwardAvailable, BackAction, &QAction::setEnabled);
  connect(Browser, &QTextBrowser::forwardAvailable, ForwardAction, &QAction::setEnabled);
  connect(Browser, &QTextBrowser::sourceChanged, this, [this] {
    const QString Title = Browser->documentTitle();
    setWindowTitle(Title.isEmpty() ? FCaption : FCaption + QStringLiteral(" - ") + Title);
  });
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(Toolbar);
  Layout->addWidget(Browser);
  resize(820, 640);
}

bool TLxHelpViewer::ShowPage(const QString& Folder, const QString& Page)
{
  const QString Path = QDir(Folder).filePath(Page);
  if (Folder.isEmpty() || Page.isEmpty() || !QFileInfo::exists(Path))
    return false;
  const QUrl Url = QUrl::fromLocalFile(Path);
  // An empty source means nothing has been shown yet, so the first page of the same folder also
  // clears the history.
  if (FFolder != Folder || Browser->source().isEmpty()) {
    // A new folder (another language) starts a new history with this page as Home.
    FFolder = Folder;
    Browser->clearHistory();
    // Lets relative resource names inside the pages resolve within this folder.
    Browser->setSearchPaths({Folder});
  }
  // Showing the page that is shown adds nothing to the history.
  if (Browser->source() != Url)
    Browser->setSource(Url);
  return true;
}

void TLxHelpViewer::SetTexts(const QString& Caption, const QString& Back, const QString& Forward, const QString& Home,
                             const QString& Contents)
{
  FCaption = Caption;
  BackAction->setText(Back);
  ForwardAction->setText(Forward);
  HomeAction->setText(Home);
  ContentsAction->setText(Contents);
  const QString Title = Browser->documentTitle();
  // Same title rule as the sourceChanged handler, so a new caption shows at once without waiting
  // for navigation.
  setWindowTitle(Title.isEmpty() ? FCaption : FCaption + QStringLiteral(" - ") + Title);
}

QUrl TLxHelpViewer::Source() const
{
  return Browser->source();
}
