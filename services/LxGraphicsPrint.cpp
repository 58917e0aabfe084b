/*
 * Adds a Print command to the File menu and keeps a hidden toolbar button for it, enabling both
 * only while the graphics editor could Save As and is not in plugin mode. PrintImage opens a
 * TLxGraphicsPrintForm on the current graphics document and records it in FForm for as long as it
 * is modal. RegisterDemoItems registers the form's controls as demonstration targets, which look
 * the controls up through FForm each time, so they yield null while no form is open. A
 * demonstration may send printing to a PDF file in a temporary folder; PrintImage then restores
 * the printer's earlier output format, file name and PDF naming.
 */
#include "services/LxGraphicsPrint.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "demo/LxDemoParameters.h"
#include "demo/LxDemonstration.h"
#include "document/LxEditor.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsEditor.h"
#include "services/LxPrinter.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QToolBar>

TLxGraphicsPrintModule* GraphicsPrintModule = nullptr;

TLxGraphicsPrintModule::TLxGraphicsPrintModule(QObject* Owner)
  : TLxModuleWithControls(Owner)
{
  setObjectName(QStringLiteral("GraphicsPrintModule"));
  GraphicsPrintModule = this;
  ILxShell* Shell = LxShell();
  if (!Shell)
    return;
  const QString Caption = GetLocalString(TextPrint, QStringLiteral("Print")) + QStringLiteral("...");
  // The separator and item are placed relative to the File menu's own separator.
  PrintMenuSeparator = Shell->AddSeparator(Shell->GetFileMenu(), Shell->GetFileMenuSeparator());
  PrintMenuItem = Shell->AddMenuItem(Caption, QKeySequence(Qt::CTRL | Qt::Key_P), Shell->GetFileMenuSeparator(),
                                     Shell->GetFileMenu(), 3, [this](QObject*) { PrintImage(); }, this);
  PrintMenuItem->setObjectName(QStringLiteral("PrintMenuItem"));
  if (GraphicsEditor && GraphicsEditor->StandardToolbar) {
    PrintToolButton = Shell->AddToolButton(GraphicsEditor->StandardToolbar, nullptr, GraphicsEditor->EditToolbarSeparator,
                                           Caption, 3, [this](QObject*) { PrintImage(); }, this);
    PrintToolButton->setObjectName(QStringLiteral("PrintToolButton"));
    // The button is created hidden, and UpdateControls hides it again at each update.
    PrintToolButton->setVisible(false);
  }
}

TLxGraphicsPrintModule::~TLxGraphicsPrintModule()
{
  if (GraphicsPrintModule == this)
    GraphicsPrintModule = nullptr;
}

void TLxGraphicsPrintModule::Localize()
{
  const QString Caption = GetLocalString(TextPrint, QStringLiteral("Print")) + QStringLiteral("...");
  for (QAction* Item : {PrintMenuItem, PrintToolButton})
    if (Item) {
      Item->setText(Caption);
      Item->setToolTip(Caption);
    }
}

void TLxGraphicsPrintModule::UpdateControls()
{
  // Print follows the Save As item's enabled state, so it is off whenever there is nothing that
  // could be saved.
  const bool Enabled = GraphicsEditor && GraphicsEditor->SaveAsMenuItem && GraphicsEditor->SaveAsMenuItem->isEnabled() &&
                       !GraphicsEditor->PluginMode();
  for (QAction* Item : {PrintMenuItem, PrintToolButton})
    if (Item && Item->isEnabled() != Enabled)
      Item->setEnabled(Enabled);
  if (PrintToolButton && PrintToolButton->isVisible())
    PrintToolButton->setVisible(false);
}

void TLxGraphicsPrintModule::PrintImage()
{
  TLxGraphicsDocument* Document = GraphicsEditor ? GraphicsEditor->Document() : nullptr;
  if (!Document)
    return;
  // A PDF file is always a destination, so the dialog shows with or without printers.
  TLxGraphicsPrintForm Form(LxShell() ? LxShell()->Window() : nullptr);
  Form.SetDocument(Document);
  // The printer's output settings are kept before the dialog opens, because the PDF demonstration
  // target changes them.
  QPrinter* P = LxPrinter()->Printer();
  const QPrinter::OutputFormat Format = P->outputFormat();
  const QString File = P->outputFileName();
  const TLxPdfNaming Naming = LxPrinter()->PdfNaming();
  // FForm points at this stack object only while ShowModal runs, and is cleared before the form
  // goes out of scope.
  FForm = &Form;
  FDemoPdf = false;
  Form.ShowModal();
  FForm = nullptr;
  if (FDemoPdf) {
    // The user's printer again after a demonstration printed into its file.
    P->setOutputFormat(Format);
    P->setOutputFileName(File);
    LxPrinter()->PdfNaming() = Naming;
    FDemoPdf = false;
  }
}

void TLxGraphicsPrintModule::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  const QString Key = QStringLiteral("Print");
  const TLxDemoTarget* T = LxPrintDemoTargets;
  LxRegisterDemoTarget(D, Key, T[PrintDemoMenuItem], PrintMenuItem);
  using TControlOf = QWidget* (*)(TLxGraphicsPrintForm*);
  const std::pair<TLxPrintDemoTarget, TControlOf> Controls[] = {
      {PrintDemoPrinter, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->PrinterButton; }},
      {PrintDemoPreview, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->PreviewButton; }},
      {PrintDemoPrint, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->PrintButton; }},
      {PrintDemoCenter, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->CenterImageCheckBox; }},
      {PrintDemoScaleToFit, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->ScaleToFitMediaCheckBox; }},
      {PrintDemoDestination, [](TLxGraphicsPrintForm* F) -> QWidget* { return F->DestinationLabel; }},
  };
  for (const auto& Entry : Controls)
    LxRegisterDemoTarget(D, Key, T[Entry.first], std::function<QObject*()>([this, ControlOf = Entry.second]() -> QObject* {
                           return FForm ? ControlOf(FForm) : nullptr;
                         }));
  // Besides naming the Cancel button, this target supplies an action that rejects the open form.
  LxRegisterDemoTarget(
      D, Key, T[PrintDemoCancel], std::function<QObject*()>([this]() -> QObject* { return FForm ? FForm->CancelButton : nullptr; }),
      [this] {
        if (FForm)
          FForm->reject();
      });
  // The preview window is the dialog's child while it is open.
  auto Preview = [this]() -> QPrintPreviewDialog* {
    auto* Dialog = FForm ? FForm->findChild<QPrintPreviewDialog*>() : nullptr;
    return Dialog && Dialog->isVisible() ? Dialog : nullptr;
  };
  LxRegisterDemoTarget(D, Key, T[PrintDemoPreviewPage], std::function<QObject*()>([Preview]() -> QObject* {
                         QPrintPreviewDialog* Dialog = Preview();
                         return Dialog ? Dialog->findChild<QPrintPreviewWidget*>() : nullptr;
                       }));
  // These targets name no control and supply only an action.
  LxRegisterDemoTarget(D, Key, T[PrintDemoPreviewClose], static_cast<QObject*>(nullptr), [Preview] {
    if (QPrintPreviewDialog* Dialog = Preview())
      Dialog->reject();
  });
  LxRegisterDemoTarget(D, Key, T[PrintDemoToPdf], static_cast<QObject*>(nullptr), [this] {
    if (!FForm || !FForm->FDocument)
      return;
    QDir Folder(LxDemoTempFolder());
    const QString Name = QFileInfo(FForm->FDocument->DocumentName()).completeBaseName() + QStringLiteral(".pdf");
    // If the folder cannot be created, the form is left unchanged and FDemoPdf stays false.
    if (!Folder.mkpath(QStringLiteral(".")))
      return;
    // An earlier file of the same name is removed first, so the folder can only hold the output of
    // this demonstration.
    Folder.remove(Name);
    FDemoPdf = true;
    FForm->SetPdfFile(Folder.filePath(Name));
  });
}
