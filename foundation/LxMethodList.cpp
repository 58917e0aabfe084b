/*
 * Keeps method references in a vector in call order. Add returns the new index, and lookups
 * compare both code and target. An out-of-range index gives an empty reference or false instead of
 * failing.
 */
#include "foundation/LxMethodList.h"

int TLxMethodList::Add(const TLxMethod &method)
{
  FItems.push_back(method);
  return Count() - 1;
}

TLxMethod TLxMethodList::Get(int index) const
{
  if (index < 0 || index >= Count())
    return TLxMethod();
  return FItems[static_cast<size_t>(index)];
}

int TLxMethodList::Remove(const TLxMethod &method)
{
  // From the end, so the later of two equal registrations goes first.
  for (int i = Count() - 1; i >= 0; --i)
    if (FItems[static_cast<size_t>(i)] == method)
    {
      // Entries after i shift down one place, so indexes that callers hold beyond it change.
      FItems.erase(FItems.begin() + i);
      return i;
    }
  return -1;
}

int TLxMethodList::IndexOf(const TLxMethod &method) const
{
  for (int i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)] == method)
      return i;
  return -1;
}

bool TLxMethodList::Delete(int index)
{
  if (index < 0 || index >= Count())
    return false;
  FItems.erase(FItems.begin() + index);
  return true;
}
