#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsEditorPrivate.h"
#include "imaging/LxScanner.h"

#include "foundation/LxForms.h"
#include "foundation/LxHistoryStore.h"
#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "demo/LxDemo.h"
#include "demo/LxDemonstration.h"
#include "imaging/LxScrollTool.h"
#include "imaging/LxDisplayColour.h"
#include "imaging/LxGraphicsView.h"
#include "kernels/PageMemory.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QCursor>
#include <QLabel>
#include <QStatusBar>
#include <QLayout>

#include <algorithm>
#include <cstdint>

TLxGraphicsEditor* GraphicsEditor = nullptr;

// ---------------------------------------------------------------------------------------------
// Helpers shared with the editor's other files
// ---------------------------------------------------------------------------------------------

namespace LxGraphicsEditorDetail {

TLxGraphicsView* ViewOf(const TLxDocument* Document)
{
  return Document ? qobject_cast<TLxGraphicsView*>(Document->View()) : nullptr;
}

QString Quoted(const QString& Text)
{
  return QLatin1Char('"') + Text + QLatin1Char('"');
}

// Pending layouts run now, so that sizes read next are the final ones.
void SettleLayout()
{
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  ILxShell* Shell = LxShell();
  if (Shell && Shell->Window()->layout())
    Shell->Window()->layout()->activate();
  if (Shell && Shell->GetCentralHost()->layout())
    Shell->GetCentralHost()->layout()->activate();
}

} // namespace LxGraphicsEditorDetail

using LxGraphicsEditorDetail::Quoted;
using LxGraphicsEditorDetail::SettleLayout;
using LxGraphicsEditorDetail::ViewOf;

namespace {

constexpr int HandCursor = 100;


} // namespace

// ---------------------------------------------------------------------------------------------
// TLxGraphicsEditor
// ---------------------------------------------------------------------------------------------

TLxGraphicsEditor::TLxGraphicsEditor(QObject* Owner)
  : TLxEditor(Owner), FFormats(std::make_unique<TLxGraphicsFormats>())
{
  setObjectName(QStringLiteral("GraphicsEditor"));
  GraphicsEditor = this;
  LxSetGraphicsDocumentHost(this);
  // What an edit releases goes back to the system at once; only a closing picture's memory
  // is kept for the next one opened (see the document's destructor).
  LxKeepReleasedPages(false);
  // The document editor's construction has made the main window.
  ILxShell* Form = LxShell();
  ConnectInput(Form);
  CreateMenus(Form);
  CreateStatusBar(Form);
  // An undo history that cannot move to the temporary file says so, once: in a message box,
  // since the status bar's panels leave its message too little room.
  LxSetHistoryNotice([](const QString& Text) {
    if (Application)
      Application->MessageBox(Text, MB_ICONWARNING | MB_OK);
  });

  // The hand: space-drag scrolling and the zoom keys over every view, whatever tool is active.
  if (Application)
    FScrollTool = Application->CreateComponent<TLxScrollTool>();
}

void TLxGraphicsEditor::SetShowUpright(bool Value)
{
  FShowUpright = Value;
  FFormats->FApplyOrientation = Value;
  if (ShowUprightMenuItem)
    ShowUprightMenuItem->setChecked(Value);
}

void TLxGraphicsEditor::SetColourManaged(bool Value)
{
  FColourManaged = Value;
  LxSetColourManagedDisplay(Value);
  if (ColourManagedMenuItem)
    ColourManagedMenuItem->setChecked(Value);
  RepaintViews();
}

void TLxGraphicsEditor::DisplayProfileChanged(const QByteArray& Profile)
{
  if (LxSetDisplayProfile(Profile) != TLxProfileProblem::None)
    ShowStatusNote(GetLocalString(TextDisplayProfileDamaged,
                                  QStringLiteral("The display's colour profile is damaged or unusable; sRGB is assumed.")));
  RepaintViews();
}

void TLxGraphicsEditor::ShowStatusNote(const QString& Text)
{
  if (ILxShell* Shell = LxShell())
    if (QStatusBar* Bar = Shell->GetStatusBar())
      Bar->showMessage(Text, 10000);
}

void TLxGraphicsEditor::RepaintViews()
{
  for (QWidget* Widget : QApplication::allWidgets())
    if (auto* View = qobject_cast<TLxGraphicsView*>(Widget))
      View->update();
}

TLxGraphicsEditor::~TLxGraphicsEditor()
{
  LxKeepReleasedPages(true);
  // A running scan ends before the editor its handlers call goes.
  delete FScanner;
  FScanner = nullptr;
  if (ILxShell* Shell = LxShell())
    Shell->SetOnMouseWheel(nullptr);
  if (LxGraphicsDocumentHost() == this)
    LxSetGraphicsDocumentHost(nullptr);
  LxSetHistoryNotice(nullptr);
  FActiveTool = nullptr;
  // The documents go now, while this object is still a graphics editor.
  while (DocumentCount() > 0)
    FDocuments.pop_back();
  if (GraphicsEditor == this)
    GraphicsEditor = nullptr;
}

namespace {

// Items of the editor's settings node holding a lossy format's choice, plus the format key
// (items 1 to 5 are the JPEG quality, flags and the scanner's).
constexpr int32_t LossyQualityItem = 20;
// The undo history's memory budget (5 is the scanner's node, 6 the colour-managed display).
constexpr uint32_t HistoryBudgetItem = 7;
constexpr int32_t LossyLosslessItem = 30;

}  // namespace

void TLxGraphicsEditor::LoadSettings(TLxSDFReader& Reader)
{
  TLxEditor::LoadSettings(Reader);
  if (!Reader.OpenNode(1, LxGraphicsEditorSettingsGuid))
    return;
  int32_t Quality = FFormats->FJpegQuality;
  // A damaged value keeps the default.
  if (Reader.ReadInteger(1, Quality) && Quality >= 1 && Quality <= 100)
    FFormats->FJpegQuality = Quality;
  bool Flag = FStoredFlag;
  if (Reader.ReadBoolean(2, Flag))
    FStoredFlag = Flag;
  bool Upright = FShowUpright;
  if (Reader.ReadBoolean(3, Upright))
    SetShowUpright(Upright);
  bool Managed = FColourManaged;
  if (Reader.ReadBoolean(6, Managed))
    SetColourManaged(Managed);
  QString Device;
  if (Reader.ReadWideString(4, Device))
    FScanner->FDeviceName = Device;
  // The quality and lossless choice of HEIC, AVIF, JPEG XL and WebP.
  for (int32_t Format = LxGraphicsFormatHeic; Format <= LxGraphicsFormatWebp; ++Format) {
    int32_t Value = -1;
    if (Reader.ReadInteger(uint32_t(LossyQualityItem + Format), Value) && Value >= 0 && Value <= 100)
      FFormats->FLossy[Format].Quality = Value;
    bool Lossless = false;
    if (Reader.ReadBoolean(uint32_t(LossyLosslessItem + Format), Lossless))
      FFormats->FLossy[Format].Lossless = Lossless && LxFormatOffersLossless(Format);
  }
  // The undo history's memory budget in megabytes; 0 is a quarter of the physical memory.
  int32_t Budget = 0;
  if (Reader.ReadInteger(HistoryBudgetItem, Budget) && Budget >= 0)
    LxSetHistoryBudget(int64_t(Budget) << 20);
  FScanner->LoadSettings(Reader);
  Reader.CloseNode();
}

void TLxGraphicsEditor::SaveSettings(TLxSDFWriter& Writer)
{
  TLxEditor::SaveSettings(Writer);
  Writer.BeginNode(1, LxGraphicsEditorSettingsGuid);
  Writer.WriteInteger(1, FFormats->FJpegQuality);
  Writer.WriteBoolean(2, FStoredFlag);
  Writer.WriteBoolean(3, FShowUpright);
  Writer.WriteBoolean(6, FColourManaged);
  // The chosen scanner, only once there is one.
  if (!FScanner->FDeviceName.isEmpty())
    Writer.WriteWideString(4, FScanner->FDeviceName);
  for (int32_t Format = LxGraphicsFormatHeic; Format <= LxGraphicsFormatWebp; ++Format) {
    if (FFormats->FLossy[Format].Quality >= 0)
      Writer.WriteInteger(uint32_t(LossyQualityItem + Format), FFormats->FLossy[Format].Quality);
    if (FFormats->FLossy[Format].Lossless)
      Writer.WriteBoolean(uint32_t(LossyLosslessItem + Format), true);
  }
  Writer.WriteInteger(HistoryBudgetItem, int32_t(std::min<int64_t>(LxHistoryBudgetSetting() >> 20, INT32_MAX)));
  FScanner->SaveSettings(Writer);
  Writer.EndNode();
}

void TLxGraphicsEditor::RemoveDocument(TLxDocument* Document)
{
  // Tools still attached to the document would keep its view and pixels past their end.
  LxForEachTool([Document](TLxGraphicsTool* Tool) {
    if (Tool->FDocument == Document)
      Tool->Detach();
  });
  TLxEditor::RemoveDocument(Document);
  // With no picture the status bar says nothing.
  if (!CurrentDocument()) {
    ClearPointInfo();
    for (QLabel* Panel : {WStatusPanel, HStatusPanel, ZoomStatusPanel})
      if (Panel)
        Panel->clear();
    if (NoPictureHint)
      NoPictureHint->show();
  }
}

TLxDocument* TLxGraphicsEditor::CreateDocument()
{
  return new TLxGraphicsDocument(this);
}

bool TLxGraphicsEditor::AttachView(TLxDocument* Document, QWidget*& View)
{
  if (!TLxEditor::AttachView(Document, View))
    return false;
  if (NoPictureHint)
    NoPictureHint->hide();
  auto* GraphicsView = qobject_cast<TLxGraphicsView*>(View);
  auto* Graphics = qobject_cast<TLxGraphicsDocument*>(Document);
  if (!GraphicsView || !Graphics)
    return true;
  LxForEachTool([GraphicsView](TLxGraphicsTool* Tool) { Tool->CreateControl(GraphicsView); });
  GraphicsView->DocumentView()->ImageChanged();
  GraphicsView->DocumentView()->SetVisible(true);
  SettleLayout();
  const TRect Image = Graphics->ImageRect();
  GraphicsView->SetZoom(LxFitZoom(GraphicsView->width(), GraphicsView->height(), Image.Width(), Image.Height()));
  if (FActiveTool)
    FActiveTool->Activate();
  SetSizeText(Image.Width());
  SetHeightText(Image.Height());
  return true;
}

bool TLxGraphicsEditor::OpenDocument(const QString& FileName, TLxDocument*& Document, bool AddToRecent)
{
  // The next image replaces the view: the keyboard stays with the picture.
  QWidget* Focus = QApplication::focusWidget();
  const bool KeepFocus = !Focus || Focus == LxShell()->Window() || (View() && (Focus == View() || View()->isAncestorOf(Focus)));
  if (!TLxEditor::OpenDocument(FileName, Document, AddToRecent))
    return false;
  TLxGraphicsView* GraphicsView = ViewOf(Document);
  if (!GraphicsView)
    return true;
  if (KeepFocus && GraphicsView->window()->isActiveWindow())
    GraphicsView->setFocus(Qt::OtherFocusReason);
  UpdateFolderFiles(FileName);
  FitZoom();
  // A photograph a demonstration opens (through the open dialog or the next-image button as
  // well) is the demonstration's: the next one closes it without asking.
  if (DemonstrationModule && DemonstrationModule->Playback() && DemonstrationModule->Playback()->IsRunning())
    Document->FCloseWithoutPrompt = true;
  if (RecordingPlayback()) {
    RecordEditorLine(QStringLiteral("MouseCurvedMove Open"));
    if (RecordsMessages())
      RecordEditorLine(QStringLiteral("Message ") + Quoted(QStringLiteral("Open Image")));
    RecordEditorLine(QStringLiteral("ImageOpen ") + Quoted(QFileInfo(FileName).fileName()) + QStringLiteral(", ") +
                     QString::number(GraphicsView->width()) + QStringLiteral(", ") +
                     QString::number(GraphicsView->height()));
  }
  return true;
}

bool TLxGraphicsEditor::CanUndo()
{
  TLxGraphicsDocument* Doc = Document();
  if (Doc && Doc->FEditing)
    return false;
  return TLxEditor::CanUndo();
}

bool TLxGraphicsEditor::CanRedo()
{
  TLxGraphicsDocument* Doc = Document();
  if (Doc && Doc->FEditing)
    return false;
  return TLxEditor::CanRedo();
}

void TLxGraphicsEditor::Undo()
{
  TLxCommandHistoryList* History = GetHistory();
  if (!History)
    return;
  TLxGraphicsTool* Tool = FActiveTool;
  SetActiveTool(nullptr);
  TLxCommandState* Before = History->NextUndo();
  LxForEachTool([Before](TLxGraphicsTool* T) { T->BeforeUndo(Before); });
  TLxEditor::Undo();
  TLxCommandState* After = History->NextUndo();
  LxForEachTool([After](TLxGraphicsTool* T) { T->AfterUndo(After); });
  SetActiveTool(Tool);
}

void TLxGraphicsEditor::Redo()
{
  TLxCommandHistoryList* History = GetHistory();
  if (!History)
    return;
  TLxGraphicsTool* Tool = FActiveTool;
  SetActiveTool(nullptr);
  TLxCommandState* Before = History->NextRedo();
  LxForEachTool([Before](TLxGraphicsTool* T) { T->BeforeRedo(Before); });
  TLxEditor::Redo();
  TLxCommandState* After = History->NextRedo();
  LxForEachTool([After](TLxGraphicsTool* T) { T->AfterRedo(After); });
  SetActiveTool(Tool);
}

QStringList TLxGraphicsEditor::RewriteLosses(TLxDocument* Document, const QString& FileName)
{
  auto* Graphics = qobject_cast<TLxGraphicsDocument*>(Document);
  if (!Graphics || !Graphics->FRewriteLoss.Any() || Graphics->FFileName.isEmpty())
    return {};
  // Only the file the document came from holds more than the document; another file is
  // replaced as a whole, which the overwrite question says already.
  const QString Target = QFileInfo(FileName).canonicalFilePath();
  if (Target.isEmpty() || Target != QFileInfo(Graphics->FFileName).canonicalFilePath())
    return {};
  const auto& Loss = Graphics->FRewriteLoss;
  QStringList Losses;
  if (Loss.HighBitDepth)
    Losses << GetLocalString(TextLossHighBitDepth, QStringLiteral("16 bits per sample (the program saves 8)"));
  if (Loss.Alpha)
    Losses << GetLocalString(TextLossAlpha, QStringLiteral("transparency"));
  if (Loss.Pages > 1)
    Losses << LxFormatName(GetLocalString(TextLossPages, QStringLiteral("further pages (%s)")), QString::number(Loss.Pages - 1));
  return Losses;
}

TLxGraphicsDocument* TLxGraphicsEditor::Document() const
{
  return qobject_cast<TLxGraphicsDocument*>(CurrentDocument());
}

TLxGraphicsView* TLxGraphicsEditor::View() const
{
  return ViewOf(CurrentDocument());
}

void TLxGraphicsEditor::SetActiveTool(TLxGraphicsTool* Tool)
{
  if (FActiveTool)
    FActiveTool->Deactivate();
  // A box the last tool measured there is gone with it.
  ShowImageSize();
  if (Tool)
    Tool->Activate();
  FActiveTool = Tool;
}

bool TLxGraphicsEditor::CanUseTool(TLxGraphicsTool* Tool) const
{
  TLxGraphicsDocument* Doc = Document();
  if (!Doc)
    return false;
  if (FToolLocked && Tool != FActiveTool)
    return false;
  if (Doc->FEditing && Doc->FEditingTool && Doc->FEditingTool != Tool && Doc->FEditingTool->FExclusive)
    return false;
  return true;
}

QCursor TLxGraphicsEditor::Cursor(int Number) const
{
  return QCursor(Number == HandCursor ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void TLxGraphicsEditor::OpenScannedFile(const QString& FileName)
{
  // The editor's own open would take the temporary folder as the folder to browse.
  TLxDocument* Opened = nullptr;
  if (!TLxEditor::OpenDocument(FileName, Opened, false) || !Opened)
    return;
  // Untitled, so Save asks for a name; changed, so closing it asks before the page is lost.
  Opened->FFileName.clear();
  Opened->FUnchanged = false;
  FFolderFiles.clear();
  FFolderIndex = -1;
  if (ViewOf(Opened))
    FitZoom();
  UpdateCaption();
  UpdateControls();
}
