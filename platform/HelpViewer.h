// HelpViewer: the help file is a folder of HTML pages beside the program, one folder per
// language (Help/English, Help/Deutsch, Help/Russian), shown in the program's own help window
// with Back, Forward, Home and Contents. Topic numbers map to pages.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QAction;
class QTextBrowser;
class QToolBar;

// The page of a topic: 0 is the contents; empty for a number no page has.
QString LxHelpTopicPage(int Topic);
// Every topic number with a page.
QList<int> LxHelpTopics();
// The help folder of a language under HelpRoot, or English when that language has no pages;
// empty when neither has a contents page.
QString LxHelpFolder(const QString& HelpRoot, const QString& Language);

class TLxHelpViewer : public QWidget
{
  Q_OBJECT

public:
  explicit TLxHelpViewer(QWidget* Parent = nullptr);

  // Shows Page (a file name inside Folder); the first page shown is Home. False when the page
  // does not exist.
  bool ShowPage(const QString& Folder, const QString& Page);
  void SetTexts(const QString& Caption, const QString& Back, const QString& Forward, const QString& Home,
                const QString& Contents);
  QUrl Source() const;

  QTextBrowser* Browser = nullptr;
  QToolBar* Toolbar = nullptr;
  QAction* BackAction = nullptr;
  QAction* ForwardAction = nullptr;
  QAction* HomeAction = nullptr;
  QAction* ContentsAction = nullptr;

private:
  QString FFolder;
  QString FCaption;
};
