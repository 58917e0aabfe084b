// Shared by the codec tests: guarded pixel rows and EXIF items written by hand.
#pragma once

#include "platform/ImageCodecs.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Rows with a guard band after every row and after the last, so that a decoder writing past a
// row shows.
struct TRows {
  int Width, Height;
  ptrdiff_t Stride;
  std::vector<uint8_t> Bits;
  static constexpr uint8_t kGuard = 0xA5;
  TRows(int w, int h) : Width(w), Height(h), Stride(ptrdiff_t(w) * 3 + 7), Bits(size_t(Stride) * h + 16, kGuard) {}
  uint8_t* Row(int y) { return Bits.data() + y * Stride; }
  const uint8_t* Pixel(int x, int y) const { return Bits.data() + y * Stride + x * 3; }
  bool GuardsIntact() const
  {
    for (int y = 0; y < Height; ++y)
      for (ptrdiff_t i = ptrdiff_t(Width) * 3; i < Stride; ++i)
        if (Bits[size_t(y * Stride + i)] != kGuard) return false;
    for (size_t i = size_t(Stride) * Height; i < Bits.size(); ++i)
      if (Bits[i] != kGuard) return false;
    return true;
  }
};

inline TLxPropertyItem Ascii(uint32_t id, const char* text)
{
  return {id, 2, uint32_t(std::strlen(text) + 1), QByteArray(text, int(std::strlen(text) + 1))};
}
inline TLxPropertyItem Short(uint32_t id, uint16_t value)
{
  return {id, 3, 1, QByteArray(reinterpret_cast<const char*>(&value), 2)};
}
inline TLxPropertyItem Rational(uint32_t id, uint32_t num, uint32_t den)
{
  QByteArray v(8, 0);
  std::memcpy(v.data(), &num, 4);
  std::memcpy(v.data() + 4, &den, 4);
  return {id, 5, 1, v};
}
inline const TLxPropertyItem* Find(const TLxPropertyItems& items, uint32_t id)
{
  for (const auto& i : items)
    if (i.Id == id) return &i;
  return nullptr;
}
// A SHORT item's value; -1 when the item is missing or short.
inline int ShortValue(const TLxPropertyItems& items, uint32_t id)
{
  const TLxPropertyItem* i = Find(items, id);
  if (!i || i->Value.size() < 2) return -1;
  uint16_t v = 0;
  std::memcpy(&v, i->Value.constData(), 2);
  return v;
}
