/*
 * Property bag storage: each entry is one malloc block holding the header and then the value
 * bytes, kept in a vector of pointers that exists only while the bag has entries. SetValue builds
 * the new block and lets AcquireValue take hold of it before an old entry is replaced or the new
 * one appended; Delete and Clear run FreeValue before freeing a block. The base bag keeps
 * interface pointers as plain bytes, while TLxProperties overrides the pair to AddRef and Release
 * them.
 */
#include "foundation/LxProperties.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

// Header and value in one block; the value starts right after the header, which keeps it
// aligned for any scalar type.
TLxPropertyEntry *NewItem(int32_t id, int32_t type, uint32_t size, const void *bytes)
{
  // A header size that is a multiple of alignof(double) keeps Data, placed right after it, aligned
  // for doubles and every smaller scalar, since malloc aligns the block itself.
  static_assert(sizeof(TLxPropertyEntry) % alignof(double) == 0);
  void *block = std::malloc(sizeof(TLxPropertyEntry) + size);
  if (!block)
    throw std::bad_alloc();
  auto *item = static_cast<TLxPropertyEntry *>(block);
  item->Id = id;
  item->Size = size;
  item->Type = type;
  item->Data = static_cast<char *>(block) + sizeof(TLxPropertyEntry);
  // With no source bytes the value is zero-filled; with size 0 Data points just past the header
  // and nothing is written there.
  if (size > 0 && bytes)
    std::memcpy(item->Data, bytes, size);
  else if (size > 0)
    std::memset(item->Data, 0, size);
  return item;
}

ILxInterface *InterfaceOf(const TLxPropertyEntry *item)
{
  // A type 16 entry of any other length, which SetValue or Assign can store, is not taken for a
  // pointer.
  if (item->Type != LxPropInterface || item->Size != sizeof(ILxInterface *))
    return nullptr;
  ILxInterface *intf;
  std::memcpy(&intf, item->Data, sizeof intf);
  return intf;
}

} // namespace

TLxCustomProperties::~TLxCustomProperties()
{
  // Derived bags release their values in their own destructor, while FreeValue still
  // dispatches to them; here only the blocks remain.
  Clear();
}

void TLxCustomProperties::FreeValue(TLxPropertyEntry *) {}

void TLxCustomProperties::AcquireValue(TLxPropertyEntry *) {}

void TLxCustomProperties::Assign(const TLxCustomProperties *source)
{
  // Without this check Clear would empty the source before it is copied.
  if (source == this)
    return;
  Clear();
  if (!source)
    return;
  // Each copy goes through SetValue and so AcquireValue: in a TLxProperties every copied interface
  // gains a reference of its own.
  for (int i = 0; i < source->Count(); ++i)
  {
    const TLxPropertyEntry *item = source->Items(i);
    SetValue(item->Id, item->Type, item->Size, item->Data);
  }
}

int TLxCustomProperties::Count() const
{
  // FItems is null before the first entry and again after Clear.
  return FItems ? static_cast<int>(FItems->size()) : 0;
}

TLxPropertyEntry *TLxCustomProperties::Items(int index) const
{
  if (!FItems || index < 0 || index >= Count())
    return nullptr;
  return (*FItems)[static_cast<size_t>(index)];
}

int TLxCustomProperties::IndexOf(int32_t id) const
{
  // Only SetValue adds entries and it replaces an existing id, so ids are unique and the search
  // direction never changes the result.
  for (int i = Count() - 1; i >= 0; --i)
    if ((*FItems)[static_cast<size_t>(i)]->Id == id)
      return i;
  return -1;
}

void TLxCustomProperties::SetValue(int32_t id, int32_t type, uint32_t size, const void *bytes)
{
  // The new block is complete before the old one is released, so the bytes may come from the
  // entry being replaced and an interface stored over itself stays alive.
  TLxPropertyEntry *item = NewItem(id, type, size, bytes);
  AcquireValue(item);
  // Example: storing an interface whose only reference is the bag's own entry under the same id
  // takes its count from 1 to 2 in AcquireValue, and FreeValue brings it back to 1, so it
  // survives.
  const int i = IndexOf(id);
  if (i >= 0)
  {
    TLxPropertyEntry *&slot = (*FItems)[static_cast<size_t>(i)];
    FreeValue(slot);
    std::free(slot);
    slot = item;
    return;
  }
  if (!FItems)
    FItems = std::make_unique<std::vector<TLxPropertyEntry *>>();
  FItems->push_back(item);
}

void TLxCustomProperties::SetInteger(int32_t id, int32_t value)
{
  SetValue(id, LxPropInteger, sizeof value, &value);
}

void TLxCustomProperties::SetDouble(int32_t id, double value)
{
  SetValue(id, LxPropDouble, sizeof value, &value);
}

void TLxCustomProperties::SetString(int32_t id, const QByteArray &text)
{
  SetValue(id, LxPropString, static_cast<uint32_t>(text.size()), text.constData());
}

void TLxCustomProperties::SetString(int32_t id, const QString &text)
{
  SetString(id, text.toUtf8());
}

void TLxCustomProperties::SetInterface(int32_t id, ILxInterface *value)
{
  SetValue(id, LxPropInterface, sizeof value, &value);
}

QVariant TLxCustomProperties::GetValue(int index) const
{
  const TLxPropertyEntry *item = Items(index);
  if (!item)
    return QVariant();
  switch (item->Type)
  {
  case LxPropInteger:
    // A type 5 or 10 entry shorter than its scalar yields an invalid QVariant rather than a
    // partial read.
    if (item->Size >= sizeof(int32_t))
    {
      int32_t v;
      std::memcpy(&v, item->Data, sizeof v);
      return QVariant(static_cast<int>(v));
    }
    break;
  case LxPropDouble:
    if (item->Size >= sizeof(double))
    {
      double v;
      std::memcpy(&v, item->Data, sizeof v);
      return QVariant(v);
    }
    break;
  case LxPropString:
    // Size bounds the text, so the stored bytes need no terminator.
    return QVariant(QString::fromUtf8(static_cast<const char *>(item->Data),
                                      static_cast<qsizetype>(item->Size)));
  default:
    break;
  }
  return QVariant();
}

QByteArray TLxCustomProperties::GetBytes(int index) const
{
  const TLxPropertyEntry *item = Items(index);
  if (!item || item->Type != LxPropString)
    return QByteArray();
  return QByteArray(static_cast<const char *>(item->Data), static_cast<qsizetype>(item->Size));
}

ILxInterface *TLxCustomProperties::GetInterface(int index) const
{
  const TLxPropertyEntry *item = Items(index);
  return item ? InterfaceOf(item) : nullptr;
}

void TLxCustomProperties::Delete(int32_t id)
{
  const int i = IndexOf(id);
  if (i < 0)
    return;
  TLxPropertyEntry *item = (*FItems)[static_cast<size_t>(i)];
  // The entry leaves the list before its value is released, so nothing reached during the release
  // finds it.
  FItems->erase(FItems->begin() + i);
  FreeValue(item);
  std::free(item);
}

void TLxCustomProperties::Clear()
{
  if (!FItems)
    return;
  // Detach first: a released value may reach back into this bag.
  std::unique_ptr<std::vector<TLxPropertyEntry *>> items = std::move(FItems);
  // Entries added to the bag while these values are released go into a fresh list and survive the
  // Clear.
  for (TLxPropertyEntry *item : *items)
  {
    FreeValue(item);
    std::free(item);
  }
}

TLxProperties::~TLxProperties()
{
  // Clearing here, while TLxProperties::FreeValue still dispatches, releases the interfaces; the
  // base destructor then finds no entries.
  Clear();
}

void TLxProperties::FreeValue(TLxPropertyEntry *item)
{
  if (ILxInterface *intf = InterfaceOf(item))
    intf->Release();
}

void TLxProperties::AcquireValue(TLxPropertyEntry *item)
{
  if (ILxInterface *intf = InterfaceOf(item))
    intf->AddRef();
}
