/*
 * Copies image metadata between codec property items and a property bag. The bag is cleared first
 * and items go in through SetValue, so a later item with a repeated id replaces the earlier one in
 * place. Going back, entries whose type does not fit 16 bits are skipped and each item's Count is
 * worked out from its byte length.
 */
#include "foundation/LxPropertyItems.h"

void LxPropertyItemsToBag(const TLxPropertyItems& items, TLxCustomProperties& bag)
{
  bag.Clear();
  for (const TLxPropertyItem& item : items)
    bag.SetValue(static_cast<int32_t>(item.Id), item.Type, static_cast<uint32_t>(item.Value.size()),
                 item.Value.constData());
}

TLxPropertyItems LxPropertyItemsFromBag(const TLxCustomProperties& bag)
{
  TLxPropertyItems items;
  for (int i = 0; i < bag.Count(); ++i) {
    const TLxPropertyEntry* e = bag.Items(i);
    if (!e || e->Type < 1 || e->Type > 0xFFFF) continue;
    TLxPropertyItem item;
    item.Id = static_cast<uint32_t>(e->Id);
    item.Type = static_cast<uint16_t>(e->Type);
    item.Value = QByteArray(static_cast<const char*>(e->Data), static_cast<qsizetype>(e->Size));
    const int unit = LxTiffTypeSize(e->Type);
    // Example: 12 bytes of a type with 4-byte units give Count 3; a type with no known unit size
    // counts bytes.
    item.Count = unit > 0 ? e->Size / static_cast<uint32_t>(unit) : e->Size;
    items.push_back(std::move(item));
  }
  return items;
}
