#include "app/Model.h"

#include "foundation/LxDataFolder.h"
#include "app/CommonData.h"
#include "foundation/LxForms.h"
#include "foundation/LxImageList.h"
#include "app/LxMainForm.h"
#include "foundation/Progress.h"
#include "demo/LxDemoEditor.h"
#include "demo/LxDemonstration.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxOriginalImageTool.h"
#include "services/LxAbout.h"
#include "services/LxGraphicsPrint.h"
#include "services/LxHelp.h"
#include "services/LxJPEGOptions.h"
#include "services/LxSystemInfo.h"
#include "tools/geometry/LxCrop2PlusTool.h"
#include "tools/geometry/LxResizeTool.h"
#include "tools/geometry/LxRotation3Tool.h"
#include "tools/geometry/LxRotateTool.h"
#include "tools/geometry/LxTextTool.h"
#include "tools/tone/LxAdjustmentTool.h"
#include "tools/tone/LxBilateralSmoothingTool.h"
#include "tools/tone/LxBrightness3Tool.h"
#include "tools/tone/LxLocalContrastTool.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>

TModule* Module = nullptr;

TModule::TModule(QObject* Owner)
  : QObject(Owner)
{
  setObjectName(QStringLiteral("Module"));
  DataModuleCreate(this);
}

TModule::~TModule()
{
  if (Module == this)
    Module = nullptr;
}

void TModule::DataModuleCreate(QObject*)
{
  // The shared picture list, before any item exists.
  LxSetSharedImages(CommonDataModule ? CommonDataModule->New24TBXImageList : nullptr);

  // The graphics editor creates the main window as the first form through the shell factory
  // (with the document editor's menus and Standard toolbar); the JPEG quality question of the
  // image documents is the JPEG options dialog, which asks for the other lossy formats too.
  LxSetShellFactory(&TMainForm::CreateShell);
  Application->CreateModule(GraphicsEditor);
  LxSetJpegQualityQuestion(LxAskJPEGQuality);
  LxSetImageQualityQuestion(LxAskImageQuality);

  // Demonstration images live in the data folder.
  GraphicsEditor->FDemoFolder = LxDataFolder() + QStringLiteral("/Demo/");
  // The editor's item pictures.
  TMainForm::SetImageIndex(GraphicsEditor->NextImageButton, 15);
  TMainForm::SetImageIndex(GraphicsEditor->PrevImageButton, 14);
  for (QAction* Item : {GraphicsEditor->ZoomInButton, GraphicsEditor->ZoomInMenuItem})
    TMainForm::SetImageIndex(Item, 10);
  for (QAction* Item : {GraphicsEditor->ZoomOutButton, GraphicsEditor->ZoomOutMenuItem})
    TMainForm::SetImageIndex(Item, 11);
  for (QAction* Item : {GraphicsEditor->ActualSizeButton, GraphicsEditor->ActualSizeMenuItem})
    TMainForm::SetImageIndex(Item, 12);
  for (QAction* Item : {GraphicsEditor->ScaleToBestFitButton, GraphicsEditor->ScaleToBestFitMenuItem})
    TMainForm::SetImageIndex(Item, 13);

  // System information, printing and help; Getting Started opens once after the first start.
  Application->CreateModule(SystemInfoModule);
  Application->CreateModule(GraphicsPrintModule);
  Application->CreateModule(Help);
  Help->FProductKey = QStringLiteral("Halvora");
  Help->FVersion = LxProgramVersion();
  Help->FLanguage = QStringLiteral("English");
  Help->FEdition = QStringLiteral("Standard");
  Help->FWebBaseUrl = QStringLiteral("https://halvora.org/en");
  Help->FShowGettingStarted = true;

  // Demonstrations, with the editor's folder; the dialog shows at start-up unless the settings
  // say otherwise.
  Application->CreateModule(DemonstrationModule);
  DemonstrationModule->FDemoFolder = GraphicsEditor->FDemoFolder;
  DemonstrationModule->FShowAtStartup = true;
  // A stopped demonstration resets the active tool; a starting one shows the tools.
  DemonstrationModule->OnDemoStopped = [] {
    if (TLxGraphicsTool* Tool = GraphicsEditor ? GraphicsEditor->ActiveTool() : nullptr) {
      Tool->DemoReset();
      Tool->DemoEnd();
    }
  };
  // A demonstration leaves the tools' settings as the user had them.
  DemonstrationModule->OnSaveUserSettings = [] {
    QBuffer Buffer;
    Buffer.open(QIODevice::WriteOnly);
    {
      TLxSDFWriter Writer(&Buffer, false);
      LxForEachTool([&Writer](TLxGraphicsTool* Tool) { Tool->SaveSettings(Writer); });
    }
    return Buffer.data();
  };
  DemonstrationModule->OnRestoreUserSettings = [](const QByteArray& Settings) {
    TLxSDFReader Reader(Settings);
    LxForEachTool([&Reader](TLxGraphicsTool* Tool) { Tool->LoadSettings(Reader); });
  };
  DemonstrationModule->OnShowToolsView = [] {
    if (ToolPanelModule)
      ToolPanelModule->SetVisible(true);
  };
  // The documents around a demonstration are the editor's.
  DemonstrationModule->OnCloseDemoDocument = [] {
    if (!DocumentEditor)
      return;
    TLxDocument* Document = DocumentEditor->CurrentDocument();
    if (Document && Document->FCloseWithoutPrompt)
      Document->Close();
  };
  DemonstrationModule->OnDocumentCount = [] { return DocumentEditor ? DocumentEditor->DocumentCount() : 0; };
  DemonstrationModule->OnCloseDocuments = [](QString& PluginFile) {
    while (DocumentEditor && DocumentEditor->DocumentCount() > 0) {
      TLxDocument* Document = DocumentEditor->Documents(DocumentEditor->DocumentCount() - 1);
      if (!Document)
        return false;
      if (DocumentEditor->PluginMode() && Document->FFormat == -1) {
        // The exchange file gets the current pixels before the document goes.
        if (!Document->SaveToFile(Document->FFileName, Document->FFormat)) {
          // The demonstration does not start and the image stays, as after a failed OK.
          if (GraphicsEditor)
            GraphicsEditor->ReportExchangeWriteFailed();
          return false;
        }
        PluginFile = Document->FFileName;
        Document->FUnchanged = true;
      }
      if (!Document->Close())
        return false;
    }
    return true;
  };
  DemonstrationModule->OnPluginMode = [] { return DocumentEditor && DocumentEditor->PluginMode(); };
  DemonstrationModule->OnReopenPluginFile = [](const QString& FileName) {
    TLxDocument* Document = nullptr;
    if (DocumentEditor)
      DocumentEditor->OpenDocument(FileName, Document, false);
  };
  // The menus and dialogs a demonstration points at, now that the registry exists.
  DocumentEditor->RegisterDemoItems();
  GraphicsPrintModule->RegisterDemoItems();
  LxRegisterJPEGOptionsDemoItems();
  // The demo editor: a hidden File item (Ctrl+Shift+D) for writing demonstrations.
  Application->CreateModule(DemoEditorModule);
  // The about box at the end of the Help menu.
  Application->CreateModule(About);
  About->Configure(LxProgramAboutRows(QStringLiteral("https://halvora.org/en"),
                                      QStringLiteral("https://halvora.org/en/support.html")),
                   QStringLiteral("About"));
  // The tool panel; its toolbar wraps.
  Application->CreateModule(ToolPanelModule);
  ToolPanelModule->WrapToolbar();
  // A separator on the Standard toolbar.
  GraphicsEditor->StandardToolbar->addSeparator();

  // Hold the button or O to see the original.
  Application->CreateModule(OriginalImageTool);
  OriginalImageTool->AfterConstruction();
  // Quarter turns and mirrors: the tool's own panel button stays hidden, its four quick buttons
  // go on the Standard toolbar.
  Application->CreateModule(RotateTool);
  RotateTool->AfterConstruction();
  if (RotateTool->Button)
    RotateTool->Button->setVisible(false);
  RotateTool->AddToolbarItems();

  // The status-bar progress bar and the shared progress meter over it.
  ProgressBar = new QProgressBar(MainForm);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setTextVisible(false);
  ProgressBar->setFixedWidth(200);
  MainForm->GetStatusBar()->addPermanentWidget(ProgressBar);
  // Shown only while something is under way: an idle bar is an empty panel.
  ProgressBar->hide();
  QObject::connect(ProgressBar, &QProgressBar::valueChanged, ProgressBar,
                   [Bar = ProgressBar](int Value) { Bar->setVisible(Value > Bar->minimum()); });
  ProgressMeter = new TProgressMeter(ProgressBar);
  ProgressMeter->Reset(0);

  // The tools, each appending its button to the tool panel in this order, with its picture set
  // after creation, in three groups: Resize, Crop, Free rotation | Text, Adjustment | Lighting,
  // Noise reduction, Local contrast. Lighting becomes the active tool at once.
  Application->CreateModule(ResizeTool);
  ResizeTool->AfterConstruction();
  TMainForm::SetImageIndex(ResizeTool->Button, LxImageResize);
  Application->CreateModule(Crop2PlusTool);
  Crop2PlusTool->AfterConstruction();
  TMainForm::SetImageIndex(Crop2PlusTool->Button, LxImageCrop);
  Application->CreateModule(Rotation3Tool);
  Rotation3Tool->AfterConstruction();
  TMainForm::SetImageIndex(Rotation3Tool->Button, LxImageRotation);
  ToolPanelModule->AddSeparator();
  Application->CreateModule(TextTool);
  TextTool->AfterConstruction();
  TMainForm::SetImageIndex(TextTool->Button, LxImageText);
  Application->CreateModule(AdjustmentTool);
  AdjustmentTool->AfterConstruction();
  TMainForm::SetImageIndex(AdjustmentTool->Button, LxImageAdjustment);
  ToolPanelModule->AddSeparator();
  Application->CreateModule(Brightness3Tool);
  Brightness3Tool->AfterConstruction();
  TMainForm::SetImageIndex(Brightness3Tool->Button, LxImageLighting);
  GraphicsEditor->SetActiveTool(Brightness3Tool);
  Application->CreateModule(BilateralSmoothingTool);
  BilateralSmoothingTool->AfterConstruction();
  TMainForm::SetImageIndex(BilateralSmoothingTool->Button, LxImageNoiseReduction);
  Application->CreateModule(LocalContrastTool);
  LocalContrastTool->AfterConstruction();
  TMainForm::SetImageIndex(LocalContrastTool->Button, LxImageLocalContrast);
}
