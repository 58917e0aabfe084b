/*
 * Builds the module that fills a 24-by-24 picture list from LxLoadNew24Pictures; its destructor
 * deletes ProgressMeter and clears globals still pointing at it.
 */
#include "app/CommonData.h"

#include "app/New24Images.h"
#include "foundation/LxImageList.h"
#include "foundation/Progress.h"

TCommonDataModule* CommonDataModule = nullptr;

TCommonDataModule::TCommonDataModule(QObject* Owner)
  : QObject(Owner)
{
  setObjectName(QStringLiteral("CommonDataModule"));
  New24TBXImageList = new TLxImageList(24, 24, this);
  for (const QImage& Picture : LxLoadNew24Pictures())
    New24TBXImageList->Add(Picture);
}

TCommonDataModule::~TCommonDataModule()
{
  delete ProgressMeter;
  ProgressMeter = nullptr;
  // Cleared only while this module's list is still the shared one.
  if (LxSharedImages() == New24TBXImageList)
    LxSetSharedImages(nullptr);
  if (CommonDataModule == this)
    CommonDataModule = nullptr;
}
