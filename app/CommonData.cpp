#include "app/CommonData.h"

#include "app/LxMainForm.h"
#include "foundation/Progress.h"

#if __has_include("app/New24Images.h")
#include "app/New24Images.h"
#define HALVORA_HAVE_NEW24 1
#endif

TCommonDataModule* CommonDataModule = nullptr;

TCommonDataModule::TCommonDataModule(QObject* Owner)
  : QObject(Owner)
{
  setObjectName(QStringLiteral("CommonDataModule"));
  New24TBXImageList = new TLxImageList(24, 24, this);
#ifdef HALVORA_HAVE_NEW24
  for (const QImage& Picture : LxLoadNew24Pictures())
    New24TBXImageList->Add(Picture);
#endif
}

TCommonDataModule::~TCommonDataModule()
{
  delete ProgressMeter;
  ProgressMeter = nullptr;
  if (LxSharedImages() == New24TBXImageList)
    LxSetSharedImages(nullptr);
  if (CommonDataModule == this)
    CommonDataModule = nullptr;
}
