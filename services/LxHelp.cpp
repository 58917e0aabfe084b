/*
 * Adds the Help menu commands, shows the help pages of the current language in one viewer window,
 * and checks for updates. The viewer is made on first use, hidden rather than deleted when closed,
 * and deleted with the module. Settings store whether the Getting Started page is still due and an
 * update address. After the settings load, SettingsLoaded posts ShowGettingStartedOnce, which
 * retries on a timer until the main window is shown. CheckForUpdates runs the updater
 * asynchronously and reports through ReportUpdate in a message box.
 */
#include "services/LxHelp.h"

#include "foundation/LxDataFolder.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "imaging/LxGraphicsEditor.h"
#include "platform/HelpViewer.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QWindow>

// Set by the constructor and cleared by the destructor only while it still points at that
// instance.
TLxHelp* Help = nullptr;

namespace {

// A null Caption selects the Application overload without a caption.
int Box(const QString& Text, const QString& Caption, unsigned Flags)
{
  if (Application)
    return Caption.isNull() ? Application->MessageBox(Text, Flags) : Application->MessageBox(Text, Caption, Flags);
  return LxMessageBox(nullptr, Text, Caption, Flags);
}

// The folder is the language file's name without its last suffix; English is used when there is no
// localizer or the language is unknown.
QString CurrentLanguageFolderName()
{
  if (!Localizer)
    return QStringLiteral("English");
  const TLxLanguage* Language = Localizer->FindLanguage(CurrentLanguage());
  return Language ? QFileInfo(Language->FileName()).completeBaseName() : QStringLiteral("English");
}

}  // namespace

TLxHelp::TLxHelp(QObject* Owner)
  : TLxModule(Owner)
{
  setObjectName(QStringLiteral("Help"));
  Help = this;
  // The pages of the data folder (beside the program, or the installed share/halvora).
  FHelpFile = LxDataFolder() + QStringLiteral("/Help");
  FUpdater = new TLxInetUpdater(this);

  ILxShell* Shell = LxShell();
  QMenu* Menu = Shell ? Shell->GetHelpMenu() : nullptr;
  // Without a Help menu, no items are made and their pointers stay null, which is why Localize and
  // CheckForUpdates test them.
  if (!Menu)
    return;
  ContentsMenuItem = Shell->AddMenuItem(QString(), QKeySequence(Qt::Key_F1), nullptr, Menu, 112,
                                        [this](QObject*) { ShowHelp(0); }, this);
  ContentsMenuItem->setObjectName(QStringLiteral("ContentsMenuItem"));
  ContentsMenuSeparator = Shell->AddSeparator(Menu);
  GettingStartedMenuItem = Shell->AddMenuItem(QString(), QKeySequence(), nullptr, Menu, -1,
                                              [this](QObject*) { ShowHelp(20); }, this);
  GettingStartedMenuItem->setObjectName(QStringLiteral("GettingStartedMenuItem"));
  TechnicalSupportMenuItem = Shell->AddMenuItem(QString(), QKeySequence(), nullptr, Menu, -1,
                                                [this](QObject*) { ShowHelp(30); }, this);
  TechnicalSupportMenuItem->setObjectName(QStringLiteral("TechnicalSupportMenuItem"));
  UpdateMenuSeparator = Shell->AddSeparator(Menu);
  UpdateMenuItem = Shell->AddMenuItem(QString(), QKeySequence(), nullptr, Menu, -1,
                                      [this](QObject*) { CheckForUpdates(); }, this);
  UpdateMenuItem->setObjectName(QStringLiteral("UpdateMenuItem"));
  HelpMenuSeparator = Shell->AddSeparator(Menu);
}

TLxHelp::~TLxHelp()
{
  delete FViewer;
  if (Help == this)
    Help = nullptr;
}

// Menu texts are set only when the items exist, since they are all made together.
void TLxHelp::Localize()
{
  if (ContentsMenuItem) {
    ContentsMenuItem->setText(GetLocalCaption(TextHelpContents, QStringLiteral("Contents")));
    GettingStartedMenuItem->setText(GetLocalCaption(TextGettingStarted, QStringLiteral("Getting Started")));
    TechnicalSupportMenuItem->setText(GetLocalCaption(TextTechnicalSupport, QStringLiteral("Technical Support")));
    UpdateMenuItem->setText(GetLocalCaption(TextCheckForUpdates, QStringLiteral("Check for Updates")) + QStringLiteral("..."));
  }
  if (FViewer) {
    FViewer->SetTexts(GetLocalString(TextHelpWindow, QStringLiteral("Help")), GetLocalString(TextHelpBack, QStringLiteral("Back")),
                      GetLocalString(TextHelpForward, QStringLiteral("Forward")), GetLocalString(TextHelpHome, QStringLiteral("Home")),
                      GetLocalString(TextHelpContents, QStringLiteral("Contents")));
    // The pages follow the language.
    const QString Folder = HelpFolder();
    const QString Page = QFileInfo(FViewer->Source().toLocalFile()).fileName();
    // The page is reloaded only when the page shown comes from another folder than the current
    // language's; if that language lacks the page, the topic 0 page is shown instead.
    if (!Folder.isEmpty() && !Page.isEmpty() && QFileInfo(FViewer->Source().toLocalFile()).absolutePath() != QDir(Folder).absolutePath())
      if (!FViewer->ShowPage(Folder, Page))
        FViewer->ShowPage(Folder, LxHelpTopicPage(0));
  }
}

void TLxHelp::LoadSettings(TLxSDFReader& Reader)
{
  if (!Reader.OpenNode(1, LxHelpSettingsGuid))
    return;
  // A stored false turns the flag off; nothing turns it on again.
  bool Value = FShowGettingStarted;
  // Only read while the flag is still true.
  if (FShowGettingStarted && Reader.ReadBoolean(1, Value))
    FShowGettingStarted = Value;
  QString Address;
  if (Reader.ReadWideString(2, Address))
    FUpdateAddress = Address;
  Reader.CloseNode();
}

void TLxHelp::SaveSettings(TLxSDFWriter& Writer)
{
  Writer.BeginNode(1, LxHelpSettingsGuid);
  Writer.WriteBoolean(1, FShowGettingStarted);
  // An empty address is not written, so loading keeps whatever address the module already had.
  if (!FUpdateAddress.isEmpty())
    Writer.WriteWideString(2, FUpdateAddress);
  Writer.EndNode();
}

void TLxHelp::SettingsLoaded()
{
  // Posted, so the check runs from the event loop after the start-up calls posted before it.
  if (FShowGettingStarted && Application)
    Application->PostCall(TLxMethod::Of<&TLxHelp::ShowGettingStartedOnce>(this));
}

void TLxHelp::ShowGettingStartedOnce()
{
  // A program started as a host's filter is there for one image: the page waits for the next
  // ordinary start.
  if (GraphicsEditor && GraphicsEditor->PluginMode())
    return;
  // On a first start the main window is still coming up and the demonstrations dialog may be
  // open: shown now, the page would end up behind them (or blocked by the dialog). It waits
  // until the main window is on the screen and no dialog is open, then comes to the front.
  QWidget* Main = LxShell() ? LxShell()->Window() : nullptr;
  // Counts as ready when there is no main window at all.
  const bool MainReady = !Main || (Main->isVisible() && Main->windowHandle() && Main->windowHandle()->isExposed());
  // The first look comes after the calls posted with this one, which open that dialog.
  if ((FGettingStartedWaits == 0 || !MainReady || QApplication::activeModalWidget()) && FGettingStartedWaits < 600) {
    ++FGettingStartedWaits;
    QTimer::singleShot(100, this, [this] { ShowGettingStartedOnce(); });
    return;
  }
  // Cleared before showing, so the page is not shown again at a later start even if it cannot be
  // found.
  FShowGettingStarted = false;
  if (ShowHelp(20) && Main)
    // After the main window has taken the focus, the page goes on top of it again.
    QTimer::singleShot(0, FViewer, [Viewer = FViewer] {
      Viewer->raise();
      Viewer->activateWindow();
    });
}

QString TLxHelp::HelpFolder() const
{
  return LxHelpFolder(FHelpFile, CurrentLanguageFolderName());
}

bool TLxHelp::ShowHelp(int Topic)
{
  const QString Folder = HelpFolder();
  const QString Page = LxHelpTopicPage(Topic);
  // Only a missing folder or topic page produces a message; a failed ShowPage returns false
  // silently.
  if (Folder.isEmpty() || Page.isEmpty()) {
    Box(GetLocalString(TextHelpPageMissing, QStringLiteral("The help page could not be found.")), QString(),
        MB_OK | MB_ICONSTOP);
    return false;
  }
  if (!FViewer) {
    // Closed with the main window.
    FViewer = new TLxHelpViewer(LxShell() ? LxShell()->Window() : nullptr);
    FViewer->setAttribute(Qt::WA_DeleteOnClose, false);
    // Gives the new viewer its texts; the page reload in Localize is skipped while no page is
    // shown yet.
    Localize();
  }
  if (!FViewer->ShowPage(Folder, Page))
    return false;
  FViewer->show();
  FViewer->raise();
  FViewer->activateWindow();
  return true;
}

void TLxHelp::CheckForUpdates()
{
  // A second request while a check is running is ignored.
  if (FUpdater->Running())
    return;
  const QUrl Address(FUpdateAddress);
  if (FUpdateAddress.trimmed().isEmpty() || !LxUpdate::IsAllowedAddress(Address)) {
    Box(GetLocalString(TextUpdateNoAddress, QStringLiteral("No update address is configured.")),
        GetLocalString(TextInformation, QStringLiteral("Information")), MB_OK | MB_ICONINFORMATION);
    return;
  }
  // The item stays disabled until the completion callback re-enables it.
  if (UpdateMenuItem)
    UpdateMenuItem->setEnabled(false);
  FUpdater->Start(Address, LxUpdate::SectionNames(FProductKey, FLanguage, FEdition), FUpdateTimeoutMs,
                  [this](TLxInetUpdater* U) {
                    if (UpdateMenuItem)
                      UpdateMenuItem->setEnabled(true);
                    // A failed check or an empty newest version is reported as a failure;
                    // otherwise Judge compares the program's version with the one found.
                    if (!U->FSucceeded || U->FNewestVersion.isEmpty())
                      ReportUpdate(TLxUpdateResult::Failed, QString());
                    else
                      ReportUpdate(LxUpdate::Judge(FVersion, U->FNewestVersion), U->FNewestVersion);
                  });
}

void TLxHelp::ReportUpdate(TLxUpdateResult Result, const QString& Found)
{
  switch (Result) {
  case TLxUpdateResult::Newer: {
    const QString Text = GetLocalString(TextNewerVersionBefore, QStringLiteral("A newer version of the program")) +
                         QStringLiteral(" (") + Found + QStringLiteral(") ") +
                         GetLocalString(TextNewerVersionAfter, QStringLiteral("is available."));
    // OK opens the web address only when one is set; Cancel does nothing.
    if (Box(Text, QString(), MB_OKCANCEL | MB_ICONQUESTION) == IDOK && !FWebBaseUrl.isEmpty())
      QDesktopServices::openUrl(QUrl(FWebBaseUrl));
    break;
  }
  case TLxUpdateResult::NotNewer:
    Box(GetLocalString(TextNoNewerVersion, QStringLiteral("No newer version of the program is available.")),
        GetLocalString(TextInformation, QStringLiteral("Information")), MB_OK | MB_ICONINFORMATION);
    break;
  case TLxUpdateResult::Failed:
    Box(GetLocalString(TextUpdateFailed, QStringLiteral("The check for updates could not be completed.")),
        GetLocalString(TextInformation, QStringLiteral("Information")), MB_OK | MB_ICONWARNING);
    break;
  }
}

TLxHelpViewer* TLxHelp::Viewer() const
{
  // Null until ShowHelp first creates the viewer.
  return FViewer;
}
