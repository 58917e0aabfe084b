/*
 * Builds the Help menu's About item and the about box it opens: a fixed-size picture under a tab
 * bar, with one label per row of a table laid over it. TLxAbout holds the rows and picture name
 * given to Configure, and ShowAbout builds a TLxAboutForm on the stack from them. The form's
 * Localize rebuilds every label through LayOut, which positions each row relative to the bounds of
 * the rows before it, and then TabChange shows only the labels of the selected tab.
 * LxProgramAboutRows supplies the program's standard table, and a responder set with
 * LxSetAboutResponder can answer the box in place of exec.
 */
#include "services/LxAbout.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "services/LxSystemInfo.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

TLxAbout* About = nullptr;

// Called from each form's constructor; initialising the same resource more than once only
// registers it again.
static void InitAboutResources()
{
  // The resource object lives in a static library; naming it keeps the linker from dropping it.
  Q_INIT_RESOURCE(About);
}

namespace {

// Empty until LxSetAboutResponder stores one, so ShowModal runs the dialog normally.
TLxAboutResponder AboutResponder;

bool IsSeparator(QChar C)
{
  return C == QLatin1Char('/') || C == QLatin1Char(':') || C == QLatin1Char('\\');
}

// Rounds rather than truncates, so a value of 96 with a scale of 493/986 becomes 48. A zero
// denominator leaves the value unscaled.
int Scaled(int Value, int Num, int Den)
{
  if (Den == 0)
    return Value;
  return static_cast<int>(std::lround(static_cast<double>(Value) * Num / Den));
}

// Tab numbers above 2 get an empty caption.
QString TabCaption(int Tab)
{
  switch (Tab) {
  case 0: return GetLocalString(TextAbout, QStringLiteral("About"));
  case 1: return GetLocalString(TextCredits, QStringLiteral("Credits"));
  case 2: return GetLocalString(TextSystem, QStringLiteral("System"));
  default: return QString();
  }
}

// A Text number outside 1..65534 falls back to Fixed. For a link row the text is the address, and
// the label shows only its host part.
QString RowText(const TLxAboutRow& Row)
{
  QString Text;
  if (Row.Text > 0 && Row.Text < 65535)
    Text = GetLocalString(Row.Text);
  else
    Text = Row.Fixed;
  if (Row.Flags & LxAboutLink)
    Text = LxAboutLinkCaption(Text);
  if (Row.Flags & LxAboutColon)
    Text += QLatin1Char(':');
  return Text;
}

}  // namespace

QString LxAboutLinkCaption(const QString& Address)
{
  const qsizetype Colon = Address.indexOf(QLatin1Char(':'));
  if (Colon < 0)
    return QString();
  qsizetype I = Colon + 1;
  while (I < Address.size() && IsSeparator(Address[I]))
    ++I;
  qsizetype End = I;
  while (End < Address.size() && !IsSeparator(Address[End]))
    ++End;
  return Address.mid(I, End - I);
}

QRect LxAboutRowBounds(const TLxAboutRow& Row, const QRect& Previous, const QSize& Natural, int ScaleNum, int ScaleDen,
                       int LineHeight, int Leading, int CharWidth)
{
  const int PrevLeft = Previous.x();
  const int PrevTop = Previous.y();
  const int PrevRight = Previous.x() + Previous.width();
  // The gap is LineHeight times Spacing, rounded to the nearest pixel, so Spacing 0.5 at a line
  // height of 16 adds 8 pixels.
  const int PrevBottom = Previous.y() + Previous.height() + static_cast<int>(std::nearbyint(LineHeight * Row.Spacing));
  int Left = 0, Top = 0;
  // A same-line row starts one average character right of the previous bounds and shares their
  // top, ignoring its own Left and Top.
  if (Row.Flags & LxAboutSameLine) {
    Left = PrevRight + CharWidth;
    Top = PrevTop;
  } else {
    Left = Row.Left != 0 ? Scaled(Row.Left, ScaleNum, ScaleDen) : PrevLeft;
    // With no Top given, a row sits two leadings below the previous bottom plus its spacing. With
    // a previous rect of (48,48,100,20), a line height of 16, Spacing 0.5 and a leading of 1, Top
    // becomes 48+20+8+2 = 78.
    Top = Row.Top != 0 ? Scaled(Row.Top, ScaleNum, ScaleDen) : PrevBottom + 2 * Leading;
  }
  // Size fields are scaled like positions; zero takes the label's natural size unscaled.
  const int Width = Row.Width != 0 ? Scaled(Row.Width, ScaleNum, ScaleDen) : Natural.width();
  const int Height = Row.Height != 0 ? Scaled(Row.Height, ScaleNum, ScaleDen) : Natural.height();
  return QRect(Left, Top, Width, Height);
}

// ---------------------------------------------------------------------------------------------

TLxLogoBackground::TLxLogoBackground(QWidget* Parent)
  : QWidget(Parent)
{
  setObjectName(QStringLiteral("LogoBackground"));
  // The paint event covers every pixel, either with the picture or with the window colour, so Qt
  // need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLxLogoBackground::paintEvent(QPaintEvent*)
{
  QPainter Painter(this);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (FPicture.isNull())
    Painter.fillRect(rect(), palette().window());
  else
    Painter.drawImage(rect(), FPicture);
}

// ---------------------------------------------------------------------------------------------

TLxAboutResponder LxSetAboutResponder(TLxAboutResponder Responder)
{
  // The old responder is returned so a caller can put it back afterwards.
  TLxAboutResponder Previous = std::move(AboutResponder);
  AboutResponder = std::move(Responder);
  return Previous;
}

TLxAboutForm::TLxAboutForm(const QList<TLxAboutRow>& Rows, const QString& PictureName, QWidget* Parent)
  : TLxForm(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
  , FRows(Rows)
{
  setObjectName(QStringLiteral("AboutForm"));
  InitAboutResources();
  AboutTabControl = new QTabBar(this);
  AboutTabControl->setObjectName(QStringLiteral("AboutTabControl"));
  AboutTabControl->setExpanding(false);
  AboutTabControl->setDrawBase(false);
  // Tab 0 always exists, with data 0 and an empty caption until Localize names it. Further tabs
  // are added by LayOut when a row asks for them.
  AboutTabControl->addTab(QString());
  AboutTabControl->setTabData(0, 0);
  LogoBackground = new TLxLogoBackground(this);
  // The picture is a JPEG file among the program's resources.
  LogoBackground->FPicture = QImage(QStringLiteral(":/About/") + PictureName + QStringLiteral(".jpg"));
  // LayOut's scale is this width over the picture's width, so row coordinates stay in picture
  // pixels whatever the picture's size.
  LogoBackground->setFixedSize(493, 328);

  CopyButton = new QPushButton(this);
  CopyButton->setObjectName(QStringLiteral("CopyButton"));
  OkButton = new QPushButton(this);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  OkButton->setDefault(true);
  // The text is collected at each click, not when the form is built.
  connect(CopyButton, &QPushButton::clicked, this, [] {
    if (QClipboard* Clipboard = QGuiApplication::clipboard())
      Clipboard->setText(LxSystemInformationText());
  });
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(CopyButton);
  Buttons->addStretch(1);
  Buttons->addWidget(OkButton);
  auto* Main = new QVBoxLayout(this);
  Main->setSpacing(0);
  Main->addWidget(AboutTabControl);
  Main->addWidget(LogoBackground);
  Main->addSpacing(8);
  Main->addLayout(Buttons);
  // The dialog takes the size of its contents and cannot be resized.
  Main->setSizeConstraint(QLayout::SetFixedSize);

  connect(AboutTabControl, &QTabBar::currentChanged, this, [this] { TabChange(); });
  Register();
}

TLxAboutForm::~TLxAboutForm() = default;

void TLxAboutForm::LayOut()
{
  // Labels from an earlier layout are deleted first, so each Localize leaves exactly one label per
  // row.
  qDeleteAll(FLabels);
  FLabels.clear();
  const QImage& Picture = LogoBackground->FPicture;
  // Without a picture the scale is 1/1 and row coordinates are used as widget pixels.
  const int Num = Picture.width() > 0 ? LogoBackground->width() : 1;
  const int Den = Picture.width() > 0 ? Picture.width() : 1;
  const QFontMetrics Metrics(font());
  const int Leading = std::max(0, Metrics.leading());
  const int LineHeight = Metrics.height() + Leading;
  const int CharWidth = Metrics.averageCharWidth();
  QRect R;
  for (const TLxAboutRow& Row : FRows) {
    // Labels are children of the picture, so their geometry is in the picture widget's
    // coordinates.
    auto* Label = new QLabel(LogoBackground);
    Label->setAttribute(Qt::WA_TranslucentBackground);
    const QString Text = RowText(Row);
    QFont F = font();
    F.setBold(Row.Flags & LxAboutBold);
    if (Row.Flags & LxAboutLink) {
      // The href is the full address, while the visible text is the host part computed by RowText.
      // Both are HTML-escaped before they go into the rich text.
      const QString Address = Row.Text > 0 && Row.Text < 65535 ? GetLocalString(Row.Text) : Row.Fixed;
      F.setUnderline(true);
      Label->setCursor(Qt::PointingHandCursor);
      Label->setToolTip(Address);
      Label->setTextFormat(Qt::RichText);
      Label->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ee\">%2</a>")
                         .arg(Address.toHtmlEscaped(), Text.toHtmlEscaped()));
      // Links are opened by the lambda below through QDesktopServices.
      Label->setOpenExternalLinks(false);
      connect(Label, &QLabel::linkActivated, this, [](const QString& Link) { QDesktopServices::openUrl(QUrl(Link)); });
    } else {
      Label->setTextFormat(Qt::PlainText);
      Label->setText(Text);
      Label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    Label->setFont(F);
    if (Row.Flags & LxAboutWhite) {
      QPalette P = Label->palette();
      P.setColor(QPalette::WindowText, Qt::white);
      Label->setPalette(P);
    }
    Label->setWordWrap(Row.Flags & LxAboutWordWrap);
    Label->setAlignment((Row.Flags & LxAboutRightAlign ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    // A row with a tab number not seen before adds a tab for it, so tabs appear in the order their
    // first rows occur. Rows with a negative tab add no tab and are shown on every tab.
    if (Row.Tab > 0) {
      bool Found = false;
      for (int I = 0; I < AboutTabControl->count(); ++I)
        Found = Found || AboutTabControl->tabData(I).toInt() == Row.Tab;
      if (!Found) {
        const int Index = AboutTabControl->addTab(TabCaption(Row.Tab));
        AboutTabControl->setTabData(Index, Row.Tab);
      }
    }
    Label->setProperty("LxTab", Row.Tab);
    QSize Natural = Label->sizeHint();
    TLxAboutRow Placed = Row;
    // Only rows that fix a width but leave the height automatic take this path.
    if (Row.Width != 0 && Row.Height == 0) {
      // A caption longer than its place in this language wraps at its blanks, and a word
      // longer still widens the label, so that no translation is cut.
      const int Width = Scaled(Row.Width, Num, Den);
      if ((Row.Flags & LxAboutWordWrap) || Natural.width() > Width) {
        const QFontMetrics Words(F);
        int Widest = Width;
        for (const QString& Word : Label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
          Widest = std::max(Widest, Words.horizontalAdvance(Word) + 2 * Label->margin() + 1);
        Label->setWordWrap(true);
        Natural = QSize(Widest, Label->heightForWidth(Widest));
        // When a word forced a wider label, the width is taken from Natural, where Widest is in
        // widget pixels, instead of being scaled again.
        if (Widest != Width)
          Placed.Width = 0;
      }
    }
    const QRect Bounds = LxAboutRowBounds(Placed, R, Natural, Num, Den, LineHeight, Leading, CharWidth);
    Label->setGeometry(Bounds);
    // A run of same-line rows is merged into one rectangle, so the next row starts to the right of
    // all of them and the next new line starts below the tallest.
    if (Row.Flags & LxAboutSameLine)
      R = R.isEmpty() ? Bounds : R.united(Bounds);
    else
      R = Bounds;
    FLabels << Label;
  }
}

void TLxAboutForm::Localize()
{
  setWindowTitle(GetLocalString(TextAbout, QStringLiteral("About")));
  for (int I = 0; I < AboutTabControl->count(); ++I)
    AboutTabControl->setTabText(I, TabCaption(AboutTabControl->tabData(I).toInt()));
  CopyButton->setText(GetLocalString(TextSysCopy, QStringLiteral("Copy to Clipboard")));
  OkButton->setText(GetLocalString(TextOk, QStringLiteral("OK")));
  // Captions change label sizes, so the labels are rebuilt after new text is set, and TabChange
  // then hides the new labels that belong to other tabs.
  LayOut();
  TabChange();
}

void TLxAboutForm::TabChange()
{
  const int Tab = AboutTabControl->tabData(AboutTabControl->currentIndex()).toInt();
  for (QLabel* Label : FLabels) {
    const int LabelTab = Label->property("LxTab").toInt();
    Label->setVisible(LabelTab < 0 || LabelTab == Tab);
  }
  // The copy button belongs to tab 2, the system information.
  CopyButton->setVisible(Tab == 2);
}

int TLxAboutForm::ShowModal()
{
  if (AboutResponder)
    return AboutResponder(*this);
  // Accept gives 1 and every other close gives 2.
  return exec() == QDialog::Accepted ? 1 : 2;
}

// ---------------------------------------------------------------------------------------------

TLxAbout::TLxAbout(QObject* Owner)
  : TLxModule(Owner)
{
  setObjectName(QStringLiteral("About"));
  About = this;
  ILxShell* Shell = LxShell();
  QMenu* Menu = Shell ? Shell->GetHelpMenu() : nullptr;
  // Without a shell or a Help menu, the module adds neither a separator nor a menu item, and
  // Localize then has no item to caption.
  if (!Menu)
    return;
  AboutMenuSeparator = Shell->AddSeparator(Menu);
  // The item is added with an empty caption; Localize sets it.
  AboutMenuItem = Shell->AddMenuItem(QString(), QKeySequence(), nullptr, Menu, -1, [this](QObject*) { ShowAbout(); }, this);
  AboutMenuItem->setObjectName(QStringLiteral("AboutMenuItem"));
  AboutMenuItem->setMenuRole(QAction::AboutRole);
}

TLxAbout::~TLxAbout()
{
  if (About == this)
    About = nullptr;
}

void TLxAbout::Configure(const QList<TLxAboutRow>& Rows, const QString& PictureName)
{
  FRows = Rows;
  FPictureName = PictureName;
}

void TLxAbout::Localize()
{
  if (AboutMenuItem)
    AboutMenuItem->setText(GetLocalCaption(TextAbout, QStringLiteral("About")));
}

void TLxAbout::ShowAbout()
{
  // Each call builds a new form from the stored rows and picture, so rows set with Configure take
  // effect at the next showing.
  TLxAboutForm Form(FRows, FPictureName, LxShell() ? LxShell()->Window() : nullptr);
  Form.ShowModal();
}

QList<TLxAboutRow> LxProgramAboutRows(const QString& WebSite, const QString& SupportPage)
{
  QList<TLxAboutRow> Rows;
  auto Add = [&Rows](int32_t Text, const QString& Fixed, uint8_t Flags, int Left, int Top, int Width, float Spacing, int Tab) {
    TLxAboutRow R;
    R.Text = Text;
    R.Fixed = Fixed;
    R.Flags = Flags;
    R.Left = Left;
    R.Top = Top;
    R.Width = Width;
    R.Spacing = Spacing;
    R.Tab = Tab;
    Rows << R;
  };
  // The first row sets the origin at (96,96) picture pixels; the version follows on the same line.
  Add(TextProgramName, {}, LxAboutBold, 96, 96, 0, 0, -1);
  Add(0, LxProgramVersion(), LxAboutBold | LxAboutSameLine, 0, 0, 0, 0, -1);
  // Captions are right-aligned in a fixed 75-pixel column, and their values follow on the same
  // line as links.
  Add(TextWebSite, {}, LxAboutRightAlign | LxAboutColon, 16, 132, 75, 0, 0);
  Add(0, WebSite, LxAboutLink | LxAboutSameLine, 0, 0, 0, 0, 0);
  Add(TextSupport, {}, LxAboutRightAlign | LxAboutColon, 0, 0, 75, 0.5f, 0);
  Add(0, SupportPage, LxAboutLink | LxAboutSameLine, 0, 0, 0, 0, 0);
  // What the program is built with, and where the picture comes from.
  Add(TextCreditsBuiltWith, {}, LxAboutRightAlign | LxAboutColon, 16, 132, 110, 0, 1);
  // One label holds every library version, one per line.
  Add(0, LxLibraryVersions().join(QLatin1Char('\n')), LxAboutSameLine, 0, 0, 0, 0, 1);
  Add(TextCreditsPicture, {}, LxAboutWordWrap, 16, 250, 460, 0, 1);
  // The system information, one caption and value per row.
  bool First = true;
  for (const TLxSystemInfoLine& Line : LxSystemInformation()) {
    // Only the first caption takes an explicit top. Each later pair sits under the one before,
    // with a quarter line of extra space.
    Add(Line.TextId, {}, LxAboutRightAlign | LxAboutColon | LxAboutWordWrap, 8, First ? 132 : 0, 150,
        First ? 0.f : 0.25f, 2);
    // The value is wrapped to 318 picture pixels, so LayOut grows its height to fit long values.
    Add(0, Line.Value, LxAboutSameLine | LxAboutWordWrap, 0, 0, 318, 0, 2);
    First = false;
  }
  return Rows;
}
