/*
 * Holds icons of one size by index, scaling pictures to that size as they are added. A global
 * pointer names the shared list. Each item's index is stored as a Qt dynamic property, so
 * LxImageIndex can read it back. LxSetImageIndex picks the list from its argument, then the shared
 * list, then the shell's Images.
 */
#include "foundation/LxImageList.h"

#include "foundation/LxShell.h"

#include <QAction>
#include <QPixmap>
#include <QVariant>

namespace {

// Null until LxSetSharedImages is called.
TLxImageList* SharedImages = nullptr;

// The picture index lives on the item, so that it survives a change of list.
const char* const ImageIndexProperty = "LxImageIndex";

} // namespace

TLxImageList::TLxImageList(int Width, int Height, QObject* Parent)
  : QObject(Parent), FWidth(Width), FHeight(Height)
{
}

int TLxImageList::Add(const QImage& Picture, const QImage& Disabled)
{
  // Null images, and images already at the list's size, pass through unchanged. Keeping the aspect
  // ratio can leave one side short: 32x16 into 16x16 gives 16x8.
  auto Fit = [this](const QImage& Image) {
    if (Image.isNull() || (Image.width() == FWidth && Image.height() == FHeight))
      return Image;
    return Image.scaled(FWidth, FHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  };
  QIcon Icon;
  if (!Picture.isNull())
    Icon.addPixmap(QPixmap::fromImage(Fit(Picture)), QIcon::Normal);
  if (!Disabled.isNull())
    Icon.addPixmap(QPixmap::fromImage(Fit(Disabled)), QIcon::Disabled);
  FIcons.push_back(Icon);
  // The index is the position in FIcons and stays valid until Clear.
  return Count() - 1;
}

QIcon TLxImageList::Icon(int Index) const
{
  if (Index < 0 || Index >= Count())
    return QIcon();
  return FIcons[static_cast<size_t>(Index)];
}

void TLxImageList::Clear()
{
  FIcons.clear();
}

void LxSetSharedImages(TLxImageList* Images)
{
  SharedImages = Images;
}

TLxImageList* LxSharedImages()
{
  return SharedImages;
}

void LxSetImageIndex(QAction* Item, int Index, TLxImageList* Images)
{
  if (!Item)
    return;
  // The property is set even when no list is found, so LxImageIndex still reports the index.
  Item->setProperty(ImageIndexProperty, Index);
  if (!Images)
    Images = SharedImages ? SharedImages : (LxShell() ? LxShell()->Images() : nullptr);
  // A negative index, or no list at all, gives the item an empty icon.
  Item->setIcon(Images && Index >= 0 ? Images->Icon(Index) : QIcon());
}

int LxImageIndex(const QAction* Item)
{
  if (!Item)
    return -1;
  const QVariant V = Item->property(ImageIndexProperty);
  return V.isValid() ? V.toInt() : -1;
}
