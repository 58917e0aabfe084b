// LxAbout: the Help menu's About item and the about box — a picture filling a tab control,
// with labels laid over it from a table of rows. Tab 0 names the program and its addresses,
// tab 1 what it is built with, tab 2 the system information a fault report needs.
#pragma once

#include "foundation/LxForms.h"
#include "foundation/LxModule.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QPushButton;
class QTabBar;

// Flags of an about row.
enum : uint8_t
{
  LxAboutBold = 1,
  LxAboutSameLine = 2,
  LxAboutLink = 4,
  LxAboutWordWrap = 8,
  LxAboutRightAlign = 16,
  LxAboutColon = 32,
  LxAboutWhite = 64,
};

struct TLxAboutRow
{
  // A text number when positive and below 65535; otherwise Fixed is the text.
  int32_t Text = 0;
  QString Fixed;
  uint8_t Flags = 0;
  int32_t Left = 0, Top = 0;   // picture pixels; 0: as the previous row
  int32_t Width = 0, Height = 0;  // picture pixels; 0: automatic
  float Spacing = 0;  // extra gap before the row, in line heights
  int32_t Tab = 0;    // negative: every tab
};

// The host part of an address: the text after the first ":", past any run of "/", ":" and
// "\", up to the next such character; empty without ":".
QString LxAboutLinkCaption(const QString& Address);

// The bounds of the next label. Previous is the bounds so far (empty at first); Natural the
// label's own size; Scale maps picture pixels (numerator / denominator); LineHeight and
// Leading come from the font, CharWidth is its average character width.
QRect LxAboutRowBounds(const TLxAboutRow& Row, const QRect& Previous, const QSize& Natural, int ScaleNum, int ScaleDen,
                       int LineHeight, int Leading, int CharWidth);

// The picture control: paints its picture stretched to its client rectangle.
class TLxLogoBackground : public QWidget
{
  Q_OBJECT

public:
  explicit TLxLogoBackground(QWidget* Parent = nullptr);
  QImage FPicture;

protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TLxAboutForm : public TLxForm
{
  Q_OBJECT

public:
  // Rows and the picture's resource name come from the about module.
  TLxAboutForm(const QList<TLxAboutRow>& Rows, const QString& PictureName, QWidget* Parent = nullptr);
  ~TLxAboutForm() override;

  QTabBar* AboutTabControl = nullptr;
  TLxLogoBackground* LogoBackground = nullptr;
  QPushButton* CopyButton = nullptr;
  QPushButton* OkButton = nullptr;
  QList<QLabel*> FLabels;

  void Localize() override;
  // Shows the labels of the selected tab and those of every tab.
  void TabChange();
  int ShowModal();

private:
  void LayOut();
  QList<TLxAboutRow> FRows;
};

class TLxAbout : public TLxModule
{
  Q_OBJECT

public:
  explicit TLxAbout(QObject* Owner = nullptr);
  ~TLxAbout() override;

  QAction* AboutMenuSeparator = nullptr;
  QAction* AboutMenuItem = nullptr;

  void Configure(const QList<TLxAboutRow>& Rows, const QString& PictureName);
  void Localize() override;
  void ShowAbout();

  QList<TLxAboutRow> FRows;
  QString FPictureName;
};

extern TLxAbout* About;

// The rows of the program's about box: tab 0 (name, version, web site, support) as the table
// describes, tab 1 the libraries, tab 2 the system information.
QList<TLxAboutRow> LxProgramAboutRows(const QString& WebSite, const QString& SupportPage);

// Answers the about box instead of a person (tests); returns the modal result.
using TLxAboutResponder = std::function<int(TLxAboutForm& Form)>;
TLxAboutResponder LxSetAboutResponder(TLxAboutResponder Responder);
