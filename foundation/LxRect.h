// LxRect: the rectangle of the file-format and map-mode interfaces, with exclusive right and
// bottom edges.
#pragma once

#include <QRect>

#include <cstdint>

// Rectangle with exclusive right and bottom, as (left, top, right, bottom).
struct TLxRect
{
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
  static TLxRect FromQRect(const QRect &r)
  {
    return TLxRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  friend bool operator==(const TLxRect &, const TLxRect &) = default;
};

// (left, top, right, bottom) -> (left, top, width, height) in the same four fields.
inline TLxRect RectToBounds(const TLxRect &rect)
{
  return TLxRect{rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top};
}
