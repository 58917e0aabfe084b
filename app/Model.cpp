#include "app/Model.h"

#include "app/CommonData.h"
#include "app/LxForms.h"
#include "app/LxMainForm.h"
#include "app/Progress.h"

#include <QProgressBar>
#include <QStatusBar>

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
  // 1. The shared picture list, before any item exists.
  LxSetSharedImages(CommonDataModule ? CommonDataModule->New24TBXImageList : nullptr);

  // 2. The graphics editor creates the main window as the first form (with the document
  //    editor's menus and Standard toolbar, and the scroll tool). Until the editor joins, the
  //    main window is created here.
  Application->CreateForm(MainForm);

  // 3.-5. Editor's demonstration folder, menu pictures and item picture indexes.
  // 6.-7. System information, printing and help modules; help configuration.
  // 8.-9. Demonstrations and demo editor.
  // 10. About box.   11. Tool panel.   12. Separator on the Standard toolbar.
  // 13. Original-image tool.   14. Rotate tool and its quick buttons.

  // 15. The status-bar progress bar and the shared progress meter over it.
  ProgressBar = new QProgressBar(MainForm);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setTextVisible(false);
  ProgressBar->setFixedWidth(200);
  MainForm->StatusBar->addPermanentWidget(ProgressBar);
  ProgressMeter = new TProgressMeter(ProgressBar);
  ProgressMeter->Reset(0);

  // Tools, each appending its button to the tool panel (picture index after creation):
  // Resize 23, Crop 24, Free rotation 83, separator, Text 79, Adjustment 97, separator,
  // Lighting 84 (made the active tool at once), Noise reduction 99, Local contrast 100.
}
