// Pictures of menu items and toolbar buttons.
//
// The shared list (`New24TBXImageList` of the common data module) holds 101 pictures of 24 by 24
// pixels; every menu item and toolbar button takes its picture from it by index. The main
// window's own list (`DefaultImages`) holds 10 pictures of 16 by 16 pixels and is used only when
// no shared list is installed. Both are compiled in as PNG resources and decoded with libpng.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

inline constexpr int LxNew24PictureCount = 101;
inline constexpr int LxNew24PictureSize = 24;
inline constexpr int LxDefaultImageCount = 10;
inline constexpr int LxDefaultImageSize = 16;

// Resource path of picture Index of the shared list (":/New24/007.png").
QString LxNew24ResourcePath(int Index);

// Decodes a PNG held in memory into a QImage::Format_ARGB32 image (straight, not premultiplied
// alpha). Returns false and leaves Image unchanged for data that is not a complete readable PNG
// or whose size exceeds 4096 pixels on a side.
bool LxDecodePng(const QByteArray& Data, QImage& Image);

// The 101 pictures of the shared list, by index, each 24 x 24 in Format_ARGB32. A picture that
// cannot be read is fully transparent, so the indexes of the others never shift.
std::vector<QImage> LxLoadNew24Pictures();

// The 10 pictures of the main window's fallback list, by index, each 16 x 16 in Format_ARGB32.
std::vector<QImage> LxLoadDefaultImages();
