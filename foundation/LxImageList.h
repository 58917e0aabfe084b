// LxImageList: lists of pictures of one size that menu items and toolbar buttons refer to by
// index, and the shared list every item takes its pictures from.
#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>

#include <vector>

class QAction;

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
