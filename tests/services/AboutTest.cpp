// The about box: the row layout's rules, link captions, the tabs the rows name and the tab
// filter, and the system information a fault report needs.
#include "services/LxAbout.h"
#include "services/LxSystemInfo.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "kernels/LxCpuFeatures.h"

#include <QLabel>
#include <QTabBar>

#include <gtest/gtest.h>

namespace {

TEST(About, LinkCaptionIsTheHostPart)
{
  struct { const char* Address; const char* Caption; } Cases[] = {
    {"https://halvora.org/en/support.html", "halvora.org"},
    {"mailto:help@halvora.org", "help@halvora.org"},
    {"file:\\\\server\\share", "server"},
    {"halvora.org", ""},  // no ":"
  };
  for (const auto& C : Cases)
    EXPECT_EQ(LxAboutLinkCaption(QString::fromLatin1(C.Address)), QString::fromLatin1(C.Caption)) << C.Address;
}

// The scale is passed as 2 and 1, so placed rows have their left, top and width doubled, while the
// height always comes from the natural size.
TEST(About, RowBounds)
{
  const QSize Natural(40, 12);
  // Scale 2:1, line height 14, leading 2, average character 6.
  auto Bounds = [&](const TLxAboutRow& Row, const QRect& Previous) {
    return LxAboutRowBounds(Row, Previous, Natural, 2, 1, 14, 2, 6);
  };
  TLxAboutRow SameLine;
  SameLine.Flags = LxAboutSameLine;
  // The first row on the same line starts at the average character width.
  EXPECT_EQ(Bounds(SameLine, QRect()), QRect(6, 0, 40, 12));
  // A later row on the same line starts one average character past the previous right edge, at the
  // previous top: 10 + 30 + 6 = 46.
  EXPECT_EQ(Bounds(SameLine, QRect(10, 20, 30, 12)), QRect(46, 20, 40, 12));
  TLxAboutRow Placed;
  Placed.Left = 16;
  Placed.Top = 132;
  Placed.Width = 75;
  // A row with its own position ignores the previous rectangle: 16, 132 and 75 become 32, 264 and
  // 150, with the natural height of 12.
  EXPECT_EQ(Bounds(Placed, QRect(10, 20, 30, 12)), QRect(32, 264, 150, 12));
  // Below the previous one, with twice the leading and the spacing in line heights.
  TLxAboutRow Below;
  Below.Spacing = 0.5f;
  // Spacing 0.5 of a 14-pixel line gives 7 and the doubled leading gives 4, so the top is 20 + 12
  // + 7 + 4 = 43; the left stays at the previous row's 10.
  EXPECT_EQ(Bounds(Below, QRect(10, 20, 30, 12)), QRect(10, 20 + 12 + 7 + 4, 40, 12));
}

// Rows with tab -1 show on every page. Tab 2 lands on the second page, captioned System, and the
// unknown tab 7 gets a third page with no caption.
TEST(About, TabsFromTheRowsAndTheFilter)
{
  // The localizer is installed for language 1033 from the source's language files and removed at
  // the end of the test, so that later tests do not inherit it.
  LxSetLocalizer(new TLxLocalizer(QStringLiteral(HALVORA_SOURCE_DIR "/Languages"), 1033));
  QList<TLxAboutRow> Rows(4);
  Rows[0].Fixed = QStringLiteral("all");
  Rows[0].Tab = -1;
  Rows[1].Fixed = QStringLiteral("first");
  Rows[1].Tab = 0;
  Rows[2].Fixed = QStringLiteral("system");
  Rows[2].Tab = 2;
  Rows[3].Fixed = QStringLiteral("unknown tab");
  Rows[3].Tab = 7;
  TLxAboutForm Form(Rows, QStringLiteral("About"));
  ASSERT_FALSE(Form.LogoBackground->FPicture.isNull());
  ASSERT_EQ(Form.AboutTabControl->count(), 3);
  EXPECT_EQ(Form.AboutTabControl->tabText(0), GetLocalString(TextAbout));
  EXPECT_EQ(Form.AboutTabControl->tabText(1), GetLocalString(TextSystem));
  EXPECT_TRUE(Form.AboutTabControl->tabText(2).isEmpty());
  auto Visible = [&Form] {
    QStringList Shown;
    for (QLabel* L : Form.FLabels)
      if (!L->isHidden())
        Shown << L->text();
    return Shown.join(QLatin1Char(','));
  };
  // The first page is current at first, so only its row and the every-page row are visible.
  EXPECT_EQ(Visible(), QStringLiteral("all,first"));
  Form.AboutTabControl->setCurrentIndex(1);
  EXPECT_EQ(Visible(), QStringLiteral("all,system"));
  Form.AboutTabControl->setCurrentIndex(2);
  EXPECT_EQ(Visible(), QStringLiteral("all,unknown tab"));
  // Switching language re-reads the tab captions.
  SetLanguage(1031);
  // Under language 1031 the first tab reads "Info".
  EXPECT_EQ(Form.AboutTabControl->tabText(0), QStringLiteral("Info"));
  LxFreeLocalizer();
}

// Every caption shows in full in every language (the Russian "Built with" was cut).
TEST(About, NoCaptionIsCutInAnyLanguage)
{
  LxSetLocalizer(new TLxLocalizer(QStringLiteral(HALVORA_SOURCE_DIR "/Languages"), 1033));
  for (const int Language : {1033, 1031, 1049}) {
    SetLanguage(Language);
    ASSERT_EQ(CurrentLanguage(), Language);
    TLxAboutForm Form(LxProgramAboutRows(QStringLiteral("https://halvora.org/en"),
                                         QStringLiteral("https://halvora.org/en/support.html")),
                      QStringLiteral("About"));
    for (QLabel* L : Form.FLabels) {
      // Rich-text and empty labels are skipped, because font metrics of their raw text would not
      // measure what is drawn.
      if (L->textFormat() != Qt::PlainText || L->text().isEmpty())
        continue;
      const QFontMetrics Metrics(L->font());
      const int Flags = (L->wordWrap() ? Qt::TextWordWrap : 0) | Qt::AlignLeft | Qt::AlignTop;
      // The 100000-pixel height lets only the label's width and word wrapping decide the height,
      // so any text wider or taller than the label fails.
      const QRect Needed = Metrics.boundingRect(QRect(0, 0, L->width(), 100000), Flags, L->text());
      EXPECT_LE(Needed.width(), L->width()) << Language << ": " << L->text().toStdString();
      EXPECT_LE(Needed.height(), L->height()) << Language << ": " << L->text().toStdString();
    }
  }
  LxFreeLocalizer();
}

TEST(About, SystemInformationForFaultReports)
{
  TLxOSVersionInfo Info;
  struct { const char* Release; int Major, Minor, Build; } Cases[] = {
    {"6.1.0-18-amd64", 6, 1, 0}, {"5.15.153.1-microsoft-standard-WSL2", 5, 15, 153}, {"4", 4, 0, 0}, {"", 0, 0, 0},
  };
  for (const auto& C : Cases) {
    LxParseRelease(QString::fromLatin1(C.Release), Info);
    EXPECT_EQ(QList<int>({Info.MajorVersion, Info.MinorVersion, Info.BuildNumber}), QList<int>({C.Major, C.Minor, C.Build}))
        << C.Release;
  }
  // Only PRETTY_NAME counts, with its quotes removed. A text with only NAME yields an empty name.
  EXPECT_EQ(LxOsReleaseName("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
  EXPECT_TRUE(LxOsReleaseName("NAME=x\n").isEmpty());

  const QString Text = LxSystemInformationText();
  for (const char* Needed : {"2.4.2", "Qt ", "libjpeg-turbo ", "libpng ", "libtiff ", "Exiv2 "})
    EXPECT_TRUE(Text.contains(QString::fromLatin1(Needed))) << Needed << " in\n" << Text.toStdString();
  EXPECT_EQ(LxSystemInformation().size(), 8);
  // The vector path the kernels take is named.
  int Paths = 0;
  for (const TLxSystemInfoLine& Line : LxSystemInformation())
    if (Line.TextId == TextSysVectorPath && ++Paths) {
      EXPECT_TRUE(Line.Value.startsWith(QLatin1String(LxCpuPathName()))) << Line.Value.toStdString();
    }
  EXPECT_EQ(Paths, 1);
  for (const TLxSystemInfoLine& Line : LxSystemInformation())
    EXPECT_FALSE(Line.Value.isEmpty()) << Line.Caption.toStdString();

  // The module fills its record after the settings were loaded, for the print command.
  TLxSystemInfoModule Module;
  // The record stays unread until SettingsLoaded is called, and that call fills the platform and
  // the version.
  EXPECT_FALSE(Module.FVersionRead);
  Module.SettingsLoaded();
  EXPECT_TRUE(Module.FVersionRead);
  EXPECT_EQ(Module.FVersionInfo.Platform, QStringLiteral("Linux"));
  EXPECT_GT(Module.FVersionInfo.MajorVersion, 0);
}

}  // namespace
