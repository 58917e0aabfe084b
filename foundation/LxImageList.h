// LxImageList: lists of pictures of one size that menu items and toolbar buttons refer to by
// index, and the shared list every item takes its pictures from.
#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>

#include <vector>

class QAction;

// Pictures of the shared list that several units refer to (toolbar buttons, menu items and the
// tools' action buttons), by their index in it.
enum TLxSharedImage : int
{
  LxImageCancel = 7,
  LxImageRotateRight = 16,
  LxImageRotateLeft = 17,
  LxImageFlipVertical = 18,
  LxImageFlipHorizontal = 19,
  LxImageResize = 23,
  LxImageCrop = 24,
  LxImageOk = 52,
  LxImageText = 79,
  LxImageRotation = 83,
  LxImageLighting = 84,
  LxImageAdjustment = 97,
  LxImageNoiseReduction = 99,
  LxImageLocalContrast = 100,
};

// A list of pictures of one size that items refer to by index.
class TLxImageList : public QObject
{
  Q_OBJECT

public:
  TLxImageList(int Width, int Height, QObject* Parent = nullptr);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const { return static_cast<int>(FIcons.size()); }
  // Appends a picture (scaled to the list's size when it differs) with an optional separate
  // disabled picture; returns its index.
  int Add(const QImage& Picture, const QImage& Disabled = QImage());
  // An empty icon for an index out of range.
  QIcon Icon(int Index) const;
  void Clear();

private:
  int FWidth;
  int FHeight;
  std::vector<QIcon> FIcons;
};

// The shared picture list every menu item and toolbar button takes its pictures from
// (installed once at start-up, before any item exists; null until then).
void LxSetSharedImages(TLxImageList* Images);
TLxImageList* LxSharedImages();

// The picture of an item by index in Images; without a list, in the shared one, else in the
// shell's own pictures.
void LxSetImageIndex(QAction* Item, int Index, TLxImageList* Images = nullptr);
// The index given to an item, -1 when it has none.
int LxImageIndex(const QAction* Item);
