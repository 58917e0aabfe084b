/*
 * Opens a single demo editor window through a hidden File menu item and an application-wide
 * Ctrl+Shift+D action; the window is created on first use and tracked through a QPointer. The
 * window keeps its own copy of a demo script. The tab bar lists the script's sections, and the
 * plain-text memo edits one section at a time: StoreMemo writes the memo back into the script and
 * ShowSection loads a section, with FShownSection and FReloading keeping the two in step. Play and
 * record borrow the shared playback by keeping its current handlers and installing the window's
 * own, and the kept handlers go back when playback or recording ends, a start is refused, or the
 * window is destroyed. File and language commands go through replaceable dialog callbacks.
 */
#include "demo/LxDemoEditor.h"

#include "demo/LxDemoEditorAddLangForm.h"
#include "demo/LxDemoHandler.h"
#include "demo/LxDemonstration.h"
#include "foundation/LxShell.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

// Set by the module's constructor, and cleared by its destructor only if it still points at that
// module, so the last module constructed wins.
TLxDemoEditorModule* DemoEditorModule = nullptr;

namespace {

// Shared by the open and save dialogs; the save dialog also appends "dsc" when no suffix is typed.
const QString DscFilter = QStringLiteral("Demo Script (*.dsc)");

// The seven toolbar pictures, drawn so that they need no files: Open, Save, Play, Record,
// Stop, Show Messages and Use User Interface.
QIcon ToolbarPicture(int Index)
{
  // A transparent 16x16 canvas matches the toolbar icon size; the .5 coordinates put each 1-pixel
  // outline on pixel centres, so antialiasing keeps it sharp.
  QPixmap Pixmap(16, 16);
  Pixmap.fill(Qt::transparent);
  QPainter P(&Pixmap);
  P.setRenderHint(QPainter::Antialiasing);
  const QPen Outline(QColor(60, 60, 60), 1);
  // Index 6, and any value not listed, falls through to the default window picture.
  switch (Index) {
    case 0: {  // a folder
      P.setPen(Outline);
      P.setBrush(QColor(240, 200, 80));
      QPainterPath Path;
      Path.moveTo(1.5, 3.5);
      Path.lineTo(6.5, 3.5);
      Path.lineTo(8.5, 5.5);
      Path.lineTo(14.5, 5.5);
      Path.lineTo(14.5, 13.5);
      Path.lineTo(1.5, 13.5);
      Path.closeSubpath();
      P.drawPath(Path);
      break;
    }
    case 1:  // a disk
      P.setPen(Outline);
      P.setBrush(QColor(70, 110, 200));
      P.drawRect(QRectF(1.5, 1.5, 13, 13));
      P.setBrush(Qt::white);
      P.drawRect(QRectF(4.5, 1.5, 7, 5));
      break;
    case 2: {  // play
      P.setPen(Outline);
      P.setBrush(QColor(40, 160, 60));
      const QPointF Points[] = {{4, 2}, {13, 8}, {4, 14}};
      P.drawPolygon(Points, 3);
      break;
    }
    case 3:  // record
      P.setPen(Outline);
      P.setBrush(QColor(210, 40, 40));
      P.drawEllipse(QRectF(2.5, 2.5, 11, 11));
      break;
    case 4:  // stop
      P.setPen(Outline);
      P.setBrush(QColor(70, 70, 70));
      P.drawRect(QRectF(3.5, 3.5, 9, 9));
      break;
    case 5: {  // a speech balloon
      P.setPen(Outline);
      P.setBrush(QColor(255, 255, 210));
      QPainterPath Path;
      Path.addRoundedRect(QRectF(1.5, 2.5, 13, 8), 2, 2);
      P.drawPath(Path);
      const QPointF Tail[] = {{4, 10.5}, {4, 14}, {7.5, 10.5}};
      P.drawPolyline(Tail, 3);
      break;
    }
    default:  // a window with a pointer
      P.setPen(Outline);
      P.setBrush(Qt::white);
      P.drawRect(QRectF(1.5, 2.5, 13, 10));
      P.setBrush(QColor(70, 110, 200));
      P.drawRect(QRectF(1.5, 2.5, 13, 3));
      break;
  }
  return QIcon(Pixmap);
}

// Each text block becomes one line without its line end. For example, "A\nB\n" gives the blocks
// "A", "B" and "", and dropping the trailing empty one leaves ["A","B"]. "A\n\n" keeps ["A",""],
// because only one empty line is removed. An empty memo has one empty block, so the result is [].
QStringList MemoLines(const QPlainTextEdit* Memo)
{
  QStringList Lines;
  for (QTextBlock Block = Memo->document()->begin(); Block.isValid(); Block = Block.next())
    Lines.append(Block.text());
  // An empty memo is an empty section, and the line end after the last line adds no line.
  if (!Lines.isEmpty() && Lines.last().isEmpty())
    Lines.removeLast();
  return Lines;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TLxDemoEditorModule
// ---------------------------------------------------------------------------------------------

TLxDemoEditorModule::TLxDemoEditorModule(QObject* Owner)
  : TLxModuleWithControls(Owner)
{
  setObjectName(QStringLiteral("DemoEditorModule"));
  DemoEditorModule = this;
  // One key sequence serves both the menu item, which has it cleared below, and the window action.
  const QKeySequence Keys(Qt::CTRL | Qt::SHIFT | Qt::Key_D);
  ILxShell* Shell = LxShell();
  // Without a shell or a File menu there is neither a menu item nor a shortcut, but CmDemoEditor
  // can still be called directly.
  if (!Shell || !Shell->GetFileMenu())
    return;
  DemoEditorMenuItem = Shell->AddMenuItem(QStringLiteral("Demo"), Keys, Shell->GetFileMenuSeparator(),
                                          Shell->GetFileMenu(), -1, [this](QObject*) { CmDemoEditor(); }, this);
  if (DemoEditorMenuItem) {
    DemoEditorMenuItem->setObjectName(QStringLiteral("DemoEditorMenuItem"));
    DemoEditorMenuItem->setVisible(false);
    // A hidden item's shortcut does not fire; an action of the window carries it instead.
    DemoEditorMenuItem->setShortcut(QKeySequence());
  }
  if (QWidget* Window = Shell->Window()) {
    FShortcut = new QAction(this);
    FShortcut->setObjectName(QStringLiteral("DemoEditorShortcut"));
    FShortcut->setShortcut(Keys);
    // ApplicationShortcut lets the keys fire while any window of the application is active,
    // including the stay-on-top editor itself; the action is parented to the module.
    FShortcut->setShortcutContext(Qt::ApplicationShortcut);
    connect(FShortcut, &QAction::triggered, this, [this] { CmDemoEditor(); });
    Window->addAction(FShortcut);
  }
}

TLxDemoEditorModule::~TLxDemoEditorModule()
{
  // The window's parent is the shell window, so it is deleted here explicitly; if it was already
  // destroyed, the QPointer yields null and the delete does nothing.
  delete FForm.data();
  if (DemoEditorModule == this)
    DemoEditorModule = nullptr;
}

void TLxDemoEditorModule::CmDemoEditor()
{
  // The QPointer turns null once the window is destroyed, so the next call builds a fresh one;
  // otherwise the same window, with its script and tabs, is reused. The playback is read only at
  // creation, so a demonstration module that appears later is not seen by an existing window.
  if (!FForm) {
    ILxShell* Shell = LxShell();
    FForm = new TLxDemoEditorForm(Shell ? Shell->Window() : nullptr,
                                  DemonstrationModule ? DemonstrationModule->Playback() : nullptr);
  }
  FForm->show();
  FForm->raise();
  FForm->activateWindow();
}

// ---------------------------------------------------------------------------------------------
// TLxDemoEditorForm
// ---------------------------------------------------------------------------------------------

TLxDemoEditorForm::TLxDemoEditorForm(QWidget* Parent, TLxDemoPlayback* Playback)
  : TLxForm(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
    FScript(std::make_unique<TLxDemoScript>()),
    FPlayback(Playback)
{
  setObjectName(QStringLiteral("DemoEditorForm"));
  setWindowTitle(QStringLiteral("Demo Editor"));
  setModal(false);

  Menu = new QMenuBar(this);
  FileMenuItem = Menu->addMenu(QStringLiteral("&File"));
  NewMenuItem = FileMenuItem->addAction(QStringLiteral("&New"), this, [this] { CmNew(); });
  OpenMenuItem = FileMenuItem->addAction(ToolbarPicture(0), QStringLiteral("&Open..."), this, [this] { CmOpen(); });
  // Both "Save As" and the toolbar Save run CmSave, which always asks for a name.
  SaveAsMenuItem =
      FileMenuItem->addAction(ToolbarPicture(1), QStringLiteral("Save &As..."), this, [this] { CmSave(); });
  FileMenuItem->addSeparator();
  ExitMenuItem = FileMenuItem->addAction(QStringLiteral("E&xit"), this, [this] { CmExit(); });
  EditMenuItem = Menu->addMenu(QStringLiteral("&Edit"));
  AddLanguageMenuItem = EditMenuItem->addAction(QStringLiteral("&Add Language"), this, [this] { CmAddLanguage(); });
  DeleteLanguageMenuItem =
      EditMenuItem->addAction(QStringLiteral("&Delete Language"), this, [this] { CmDeleteLanguage(); });
  PlaybackMenuItem = Menu->addMenu(QStringLiteral("&Playback"));
  PlayMenuItem = PlaybackMenuItem->addAction(ToolbarPicture(2), QStringLiteral("&Play"), this, [this] { CmPlay(); });
  RecordMenuItem =
      PlaybackMenuItem->addAction(ToolbarPicture(3), QStringLiteral("&Record"), this, [this] { CmRecord(); });
  StopMenuItem = PlaybackMenuItem->addAction(ToolbarPicture(4), QStringLiteral("&Stop"), this, [this] { CmStop(); });

  Toolbar = new QToolBar(this);
  Toolbar->setIconSize(QSize(16, 16));
  Toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  OpenToolButton = Toolbar->addAction(ToolbarPicture(0), QStringLiteral("Open"), this, [this] { CmOpen(); });
  SaveToolButton = Toolbar->addAction(ToolbarPicture(1), QStringLiteral("Save"), this, [this] { CmSave(); });
  Toolbar->addSeparator();
  PlayToolButton = Toolbar->addAction(ToolbarPicture(2), QStringLiteral("Play"), this, [this] { CmPlay(); });
  RecordToolButton = Toolbar->addAction(ToolbarPicture(3), QStringLiteral("Record"), this, [this] { CmRecord(); });
  StopToolButton = Toolbar->addAction(ToolbarPicture(4), QStringLiteral("Stop"), this, [this] { CmStop(); });
  Toolbar->addSeparator();
  MessageComboBox = new QComboBox(this);
  MessageComboBox->setObjectName(QStringLiteral("MessageComboBox"));
  // Being editable with NoInsert means typing never adds items on its own; only Return, through
  // MessageComboBoxAcceptText, does.
  MessageComboBox->setEditable(true);
  MessageComboBox->setInsertPolicy(QComboBox::NoInsert);
  MessageComboBox->setToolTip(QStringLiteral("Message"));
  MessageComboBox->setMinimumContentsLength(10);
  MessageComboBox->setEditText(QStringLiteral("Click"));
  Toolbar->addWidget(MessageComboBox);
  // Its check state is forwarded to the playback's record-messages switch. UpdateControls sets it
  // back with setChecked, which does not emit triggered, so the two do not feed each other.
  MessageToolButton = Toolbar->addAction(ToolbarPicture(5), QStringLiteral("Show Messages"));
  MessageToolButton->setCheckable(true);
  connect(MessageToolButton, &QAction::triggered, this, [this](bool Checked) {
    if (FPlayback)
      FPlayback->SetRecordMessages(Checked);
  });
  UIToolButton = Toolbar->addAction(ToolbarPicture(6), QStringLiteral("Use User Interface"));
  UIToolButton->setCheckable(true);
  // Hidden and with no triggered handler; UpdateControls only mirrors the playback's
  // user-interface setting in its check state.
  UIToolButton->setVisible(false);
  const std::pair<QAction*, const char*> Names[] = {
      {NewMenuItem, "NewMenuItem"},       {OpenMenuItem, "OpenMenuItem"},       {SaveAsMenuItem, "SaveAsMenuItem"},
      {ExitMenuItem, "ExitMenuItem"},     {AddLanguageMenuItem, "AddLanguageMenuItem"},
      {DeleteLanguageMenuItem, "DeleteLanguageMenuItem"},                       {PlayMenuItem, "PlayMenuItem"},
      {RecordMenuItem, "RecordMenuItem"}, {StopMenuItem, "StopMenuItem"},       {OpenToolButton, "OpenToolButton"},
      {SaveToolButton, "SaveToolButton"}, {PlayToolButton, "PlayToolButton"},   {RecordToolButton, "RecordToolButton"},
      {StopToolButton, "StopToolButton"}, {MessageToolButton, "MessageToolButton"},
      {UIToolButton, "UIToolButton"}};
  for (const auto& [Action, Name] : Names)
    Action->setObjectName(QString::fromLatin1(Name));

  // The recorded message follows the box; a new text joins the top of its list.
  connect(MessageComboBox, &QComboBox::editTextChanged, this, [](const QString& Text) {
    // The text goes into the demonstration module's field on every keystroke, whether or not
    // messages are being recorded.
    if (DemonstrationModule)
      DemonstrationModule->FRecordMessageText = Text;
  });
  connect(MessageComboBox->lineEdit(), &QLineEdit::returnPressed, this, [this] { MessageComboBoxAcceptText(); });

  SectionsTabControl = new QTabBar(this);
  SectionsTabControl->setObjectName(QStringLiteral("SectionsTabControl"));
  SectionsTabControl->setExpanding(false);
  SectionsTabControl->setDrawBase(false);
  SectionsTabControl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  ScriptMemo = new QPlainTextEdit(this);
  ScriptMemo->setObjectName(QStringLiteral("ScriptMemo"));
  ScriptMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  ScriptMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ScriptMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // FReloading mutes this handler while ReloadSections and CmAddLanguage move the tab themselves.
  // Otherwise the memo's text would be stored into a section it no longer belongs to. The order
  // matters: first store the section being left, then show the new one.
  connect(SectionsTabControl, &QTabBar::currentChanged, this, [this](int Index) {
    if (FReloading)
      return;
    SectionsTabControlChanging();
    SectionsTabControlChange(Index);
  });

  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(false);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->setMenuBar(Menu);
  Layout->addWidget(Toolbar);
  auto* Page = new QVBoxLayout;
  Page->setContentsMargins(4, 4, 4, 0);
  Page->setSpacing(0);
  Page->addWidget(SectionsTabControl);
  Page->addWidget(ScriptMemo, 1);
  Layout->addLayout(Page, 1);
  Layout->addWidget(StatusBar);

  // CmNew builds the default script and its tabs before sizing, so sizeHint includes the tab bar.
  CmNew();
  // The form's client size, grown to what this platform's fonts need.
  resize(QSize(381, 286).expandedTo(sizeHint()).expandedTo(QSize(Toolbar->sizeHint().width() + 8, 286)));
  // Placement comes after resize because it uses the final frame width.
  PlaceOnMainWindow();

  // This seeds the module with "Click", because the edit text was set before the editTextChanged
  // connection existed.
  if (DemonstrationModule)
    DemonstrationModule->FRecordMessageText = MessageComboBox->currentText();
  Register();
  UpdateControls();
}

TLxDemoEditorForm::~TLxDemoEditorForm()
{
  // The playback must not call back into a window that is gone.
  if (FPlayback) {
    // Only handlers still replaced are put back. RecordStop and a refused recording clear
    // FRecordHandlers, and RestorePlayHandlers clears FPlayHandlers.
    if (FRecordHandlers) {
      FPlayback->OnRecordStart = FKeptRecordStart;
      FPlayback->OnRecordStop = FKeptRecordStop;
      FPlayback->OnLineInserted = FKeptLineInserted;
    }
    if (FPlayHandlers)
      RestorePlayHandlers();
  }
}

void TLxDemoEditorForm::PlaceOnMainWindow()
{
  // The top right corner of the main window's working area.
  ILxShell* Shell = LxShell();
  QWidget* Host = Shell ? Shell->GetCentralHost() : nullptr;
  // A hidden or missing host leaves the window where the system placed it.
  if (!Host || !Host->isVisible())
    return;
  // Example: if the host's right edge maps to global (1200, 100) and the frame is 390 wide, the
  // window goes to (806, 104).
  const QPoint TopRight = Host->mapToGlobal(QPoint(Host->width(), 0));
  move(TopRight.x() - frameGeometry().width() - 4, TopRight.y() + 4);
}

void TLxDemoEditorForm::ReloadSections()
{
  // By now the script may already be replaced, so removing and adding tabs must not run StoreMemo
  // and overwrite a new section with the old memo.
  FReloading = true;
  while (SectionsTabControl->count() > 0)
    SectionsTabControl->removeTab(SectionsTabControl->count() - 1);
  // Every section's saved selection resets to (0, 0), so each section first opens with the cursor
  // at the top.
  FSelections.assign(static_cast<size_t>(FScript->SectionCount()), {0, 0});
  for (int I = 0; I < FScript->SectionCount(); ++I)
    SectionsTabControl->addTab(FScript->Sections(I).Name);
  // The "Script" section is chosen when present; a negative find result becomes tab 0. With no
  // sections at all, the current index stays -1 and ShowSection clears the memo.
  const int Script = std::max(0, FScript->FindSection(QStringLiteral("Script")));
  SectionsTabControl->setCurrentIndex(Script);
  FReloading = false;
  FShownSection = -1;
  ShowSection(SectionsTabControl->currentIndex());
}

void TLxDemoEditorForm::StoreMemo()
{
  // This uses FShownSection rather than the tab bar, because at currentChanged the bar already
  // points at the new tab. While no section is loaded (-1), nothing is stored.
  const int Index = FShownSection;
  if (Index < 0 || Index >= FScript->SectionCount())
    return;
  FScript->Sections(Index).Lines = MemoLines(ScriptMemo);
  const QTextCursor Cursor = ScriptMemo->textCursor();
  // Selecting characters 5 to 9 stores (5, 4); a selection made backwards is stored the same way,
  // since start and end come ordered.
  FSelections[static_cast<size_t>(Index)] = {Cursor.selectionStart(), Cursor.selectionEnd() - Cursor.selectionStart()};
}

void TLxDemoEditorForm::ShowSection(int Index)
{
  // Until the new text is loaded, the memo belongs to no section, so a StoreMemo in between cannot
  // write it into the wrong one.
  FShownSection = -1;
  if (Index < 0 || Index >= FScript->SectionCount()) {
    ScriptMemo->clear();
    return;
  }
  const QStringList& Lines = FScript->Sections(Index).Lines;
  // Every line, the last included, ends with a newline, matching MemoLines, which drops the final
  // empty block; ["A","B"] becomes "A\nB\n", and an empty section shows an empty memo.
  ScriptMemo->setPlainText(Lines.isEmpty() ? QString() : Lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
  const auto [Start, Length] = FSelections[static_cast<size_t>(Index)];
  QTextCursor Cursor = ScriptMemo->textCursor();
  // characterCount counts the closing paragraph separator, so End is the last cursor position.
  // Clamping keeps a stored selection valid after the text shrank: a stored (40, 5) on 20
  // characters becomes an empty selection at 20.
  const int End = ScriptMemo->document()->characterCount() - 1;
  Cursor.setPosition(std::clamp(Start, 0, End));
  Cursor.setPosition(std::clamp(Start + Length, 0, End), QTextCursor::KeepAnchor);
  ScriptMemo->setTextCursor(Cursor);
  FShownSection = Index;
}

void TLxDemoEditorForm::SectionsTabControlChanging()
{
  StoreMemo();
}

void TLxDemoEditorForm::SectionsTabControlChange(int Index)
{
  ShowSection(Index);
}

void TLxDemoEditorForm::MessageComboBoxAcceptText()
{
  const QString Text = MessageComboBox->currentText();
  // The match is exact and case-sensitive, so "click" and "Click" are separate items and a
  // duplicate is never added.
  if (MessageComboBox->findText(Text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
    MessageComboBox->insertItem(0, Text);
  // Setting the edit text again keeps the typed text in the box after the insertion at the top.
  MessageComboBox->setEditText(Text);
}

void TLxDemoEditorForm::CmNew()
{
  // The memo is not stored first; edits to the shown section are dropped along with the old
  // script.
  FScript->New();
  ReloadSections();
}

bool TLxDemoEditorForm::OpenFile(const QString& FileName)
{
  // On failure the tabs and memo are not reloaded and no status is shown here; CmOpen reports
  // "Cannot read".
  if (!FScript->LoadFromFile(FileName))
    return false;
  ReloadSections();
  StatusBar->showMessage(FileName);
  return true;
}

bool TLxDemoEditorForm::SaveFile(const QString& FileName)
{
  // Stores the memo so the shown section's edits are saved; after CmSave this writes the same
  // lines again.
  StoreMemo();
  const bool Saved = FScript->SaveToFile(FileName);
  StatusBar->showMessage(Saved ? FileName : QStringLiteral("Cannot write ") + FileName);
  return Saved;
}

void TLxDemoEditorForm::CmOpen()
{
  const QString FileName =
      OnOpenDialog ? OnOpenDialog()
                   : QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(), DscFilter);
  // An empty name means the dialog was cancelled.
  if (FileName.isEmpty())
    return;
  if (!OpenFile(FileName))
    StatusBar->showMessage(QStringLiteral("Cannot read ") + FileName);
}

void TLxDemoEditorForm::CmSave()
{
  StoreMemo();
  QString FileName;
  if (OnSaveDialog) {
    FileName = OnSaveDialog();
  } else {
    // The dialog starts at the script's current file name.
    QFileDialog Dialog(this, QStringLiteral("Save As"), FScript->FileName(), DscFilter);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setDefaultSuffix(QStringLiteral("dsc"));
    if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
      FileName = Dialog.selectedFiles().constFirst();
  }
  if (!FileName.isEmpty())
    SaveFile(FileName);
}

void TLxDemoEditorForm::CmExit()
{
  hide();
}

void TLxDemoEditorForm::CmAddLanguage()
{
  TAddLangForm Form(this);
  const int Result = OnAddLanguageDialog ? OnAddLanguageDialog(&Form) : Form.exec();
  // Only result 1, the Add answer, goes on; any other result cancels.
  if (Result != 1)
    return;
  const QString Name = Form.LangIdEdit->text().trimmed();
  if (Name.isEmpty())
    return;
  // An existing language is only selected, never added twice.
  int Index = FScript->FindSection(Name);
  if (Index < 0) {
    // ReloadSections resets every saved selection and shows the Script section; the lines after
    // then switch to the chosen one.
    Index = FScript->AddSection(Name);
    ReloadSections();
  }
  // What was typed since the last tab change is not kept.
  FShownSection = -1;
  // Muting the tab handler keeps setCurrentIndex from storing the memo, then ShowSection loads the
  // chosen section's lines.
  FReloading = true;
  SectionsTabControl->setCurrentIndex(Index);
  FReloading = false;
  ShowSection(Index);
}

void TLxDemoEditorForm::CmDeleteLanguage()
{
  const int Index = SectionsTabControl->currentIndex();
  // Tabs 0 and 1 are never deleted. Edits not yet stored from the memo are lost with the reload.
  if (Index <= 1)
    return;
  FScript->DeleteSection(Index);
  ReloadSections();
}

void TLxDemoEditorForm::RestorePlayHandlers()
{
  // The guard makes a second call do nothing, so a stop or error that already restored the
  // handlers is followed harmlessly by any later call.
  if (!FPlayHandlers || !FPlayback)
    return;
  FPlayback->OnFinish = FKeptFinish;
  FPlayback->OnStopQuery = FKeptStopQuery;
  FPlayback->OnError = FKeptError;
  FPlayHandlers = false;
}

void TLxDemoEditorForm::RestoreAfterPlay()
{
  // The handlers go back before the window reappears.
  RestorePlayHandlers();
  show();
  raise();
}

void TLxDemoEditorForm::CmPlay()
{
  // Nothing happens without a playback, or while it is already playing or recording.
  if (!FPlayback || FPlayback->IsRunning() || FPlayback->IsRecording())
    return;
  StoreMemo();
  // The window's handlers call these kept ones first, so the playback's own behaviour still runs.
  FKeptFinish = FPlayback->OnFinish;
  FKeptStopQuery = FPlayback->OnStopQuery;
  FKeptError = FPlayback->OnError;
  FPlayHandlers = true;
  // Each handler ends by putting the kept ones back, which destroys the handler itself: nothing
  // of its captures may be touched after that.
  FPlayback->OnFinish = [this](TLxDemoPlayback* Playback) {
    // this is copied to a local before anything else, because RestoreAfterPlay replaces OnFinish
    // and so destroys this lambda along with its captured this, while the local stays valid on the
    // stack.
    TLxDemoEditorForm* Self = this;
    if (FKeptFinish)
      FKeptFinish(Playback);
    Self->RestoreAfterPlay();
  };
  FPlayback->OnStopQuery = [this](TLxDemoPlayback* Playback, bool& Stop) {
    TLxDemoEditorForm* Self = this;
    if (FKeptStopQuery)
      FKeptStopQuery(Playback, Stop);
    // When the kept handler asks to stop, the kept finish handler runs here too, and the window
    // returns at once.
    if (Stop) {
      if (FKeptFinish)
        FKeptFinish(Playback);
      Self->RestoreAfterPlay();
    }
  };
  FPlayback->OnError = [this](TLxDemoPlayback* Playback, const QString& Message, bool& Stop,
                              const QString& LineText) {
    TLxDemoEditorForm* Self = this;
    if (FKeptError)
      FKeptError(Playback, Message, Stop, LineText);
    if (Stop) {
      if (FKeptFinish)
        FKeptFinish(Playback);
      Self->RestoreAfterPlay();
    }
  };
  // The playback gets the script with the memo's edits just stored.
  FPlayback->SetScript(*FScript);
  // The window stays hidden during playback until RestoreAfterPlay shows it again.
  hide();
  // A start the playback refuses (the user kept the open documents) brings the window back
  // with the playback's own handlers.
  if (!FPlayback->Start(0))
    RestoreAfterPlay();
}

void TLxDemoEditorForm::CmRecord()
{
  if (!FPlayback || FPlayback->IsRunning() || FPlayback->IsRecording())
    return;
  // Recording starts from the editor's script, including the shown section's unstored edits.
  StoreMemo();
  FPlayback->SetScript(*FScript);
  FKeptRecordStart = FPlayback->OnRecordStart;
  FKeptRecordStop = FPlayback->OnRecordStop;
  FKeptLineInserted = FPlayback->OnLineInserted;
  FRecordHandlers = true;
  FPlayback->OnRecordStart = [this](TLxDemoPlayback* Playback) { RecordStart(Playback); };
  FPlayback->OnRecordStop = [this](TLxDemoPlayback* Playback) { RecordStop(Playback); };
  // Inserted lines are ignored while recording; RecordStop takes the result whole from the
  // playback's script.
  FPlayback->OnLineInserted = [](TLxDemoPlayback*, int, const QString&) {};
  // If recording is refused, the kept handlers go straight back, and the window's handlers are
  // never called.
  if (!FPlayback->StartRecording(-1)) {
    FPlayback->OnRecordStart = FKeptRecordStart;
    FPlayback->OnRecordStop = FKeptRecordStop;
    FPlayback->OnLineInserted = FKeptLineInserted;
    FRecordHandlers = false;
  }
}

void TLxDemoEditorForm::RecordStart(TLxDemoPlayback* Playback)
{
  // Each component of Application that implements ILxDemoHandler gets the playback attached, and
  // RecordStop detaches the same kind of component. The memo is disabled because its text will be
  // replaced when recording ends.
  if (Application)
    for (int I = 0; I < Application->ComponentCount(); ++I)
      if (auto* Handler = dynamic_cast<ILxDemoHandler*>(Application->Components(I)))
        Handler->AttachPlayback(Playback);
  ScriptMemo->setEnabled(false);
  StatusBar->showMessage(QStringLiteral("Recording..."));
}

void TLxDemoEditorForm::RecordStop(TLxDemoPlayback* Playback)
{
  if (Application)
    for (int I = 0; I < Application->ComponentCount(); ++I)
      if (auto* Handler = dynamic_cast<ILxDemoHandler*>(Application->Components(I)))
        Handler->DetachPlayback();
  // The handlers are restored before the script is copied, so the next recording starts again from
  // the playback's own handlers.
  Playback->OnRecordStart = FKeptRecordStart;
  Playback->OnRecordStop = FKeptRecordStop;
  Playback->OnLineInserted = FKeptLineInserted;
  FRecordHandlers = false;
  // The recorded script replaces the editor's whole script. The tabs are not rebuilt; ShowSection
  // reloads only the current tab's section.
  FScript->Assign(Playback->Script());
  ScriptMemo->setEnabled(true);
  ShowSection(SectionsTabControl->currentIndex());
  StatusBar->clearMessage();
}

void TLxDemoEditorForm::CmStop()
{
  if (!FPlayback)
    return;
  // A running playback takes priority and is asked to stop; otherwise an active recording is
  // ended.
  if (FPlayback->IsRunning())
    FPlayback->RequestStop();
  else if (FPlayback->IsRecording())
    FPlayback->StopRecording();
}

void TLxDemoEditorForm::UpdateControls()
{
  // Play and Record need an idle playback, and Stop takes the opposite state, so with no playback
  // at all only Stop is enabled.
  const bool Busy = FPlayback && (FPlayback->IsRunning() || FPlayback->IsRecording());
  const bool CanStart = FPlayback && !Busy;
  for (QAction* Item : {PlayMenuItem, PlayToolButton, RecordMenuItem, RecordToolButton})
    Item->setEnabled(CanStart);
  for (QAction* Item : {StopMenuItem, StopToolButton})
    Item->setEnabled(!CanStart);
  // This is the same rule as CmDeleteLanguage: only tabs from index 2 on can be deleted.
  DeleteLanguageMenuItem->setEnabled(SectionsTabControl->currentIndex() > 1);
  const bool Messages = FPlayback && FPlayback->RecordMessages();
  MessageToolButton->setChecked(Messages);
  // The message box can be used only while messages are recorded.
  MessageComboBox->setEnabled(Messages);
  UIToolButton->setChecked(FPlayback && FPlayback->RecordUserInterface());
}
