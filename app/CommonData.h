// CommonData: the first data module of the program. It holds the shared 24-pixel picture list
// that every menu item and toolbar button takes its pictures from by index.
#pragma once

#include <QObject>

class TLxImageList;

class TCommonDataModule : public QObject
{
  Q_OBJECT

public:
  explicit TCommonDataModule(QObject* Owner = nullptr);
  // Releases the progress meter (its bar has gone with the main window by then).
  ~TCommonDataModule() override;

  TLxImageList* New24TBXImageList = nullptr;  // 101 pictures of 24 by 24 pixels
};

extern TCommonDataModule* CommonDataModule;
