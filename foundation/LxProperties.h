// LxProperties: property bags (id, type and value bytes per entry) and the reference-counted
// interface their type 16 entries keep alive.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A small reference-counted interface for values a bag keeps alive (type 16 entries).
class ILxInterface
{
public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;

protected:
  virtual ~ILxInterface() = default;
};

// An object that deletes itself when its last reference is released. It starts with no
// reference: the first holder calls AddRef.
class TLxInterfacedObject : public ILxInterface
{
public:
  void AddRef() override { FRefCount.fetch_add(1, std::memory_order_relaxed); }
  void Release() override
  {
    if (FRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete this;
  }
  int RefCount() const { return FRefCount.load(std::memory_order_relaxed); }

protected:
  ~TLxInterfacedObject() override = default;

private:
  std::atomic<int> FRefCount{0};
};

enum : int32_t
{
  LxPropInteger = 5,    // 32-bit signed, 4 bytes
  LxPropDouble = 10,    // 8 bytes
  LxPropString = 11,    // bytes without terminator
  LxPropInterface = 16, // ILxInterface*, released when the entry is freed (TLxProperties)
};

// One entry: this header immediately followed, in the same block, by Size value bytes that
// Data points to. The header has the layout of an image property item (id, length, type,
// value pointer), so metadata items pass between bag and codecs unchanged.
struct TLxPropertyEntry
{
  int32_t Id;
  uint32_t Size;
  int32_t Type;
  void *Data;
};

class TLxCustomProperties
{
public:
  TLxCustomProperties() = default;
  virtual ~TLxCustomProperties();
  TLxCustomProperties(const TLxCustomProperties &) = delete;
  TLxCustomProperties &operator=(const TLxCustomProperties &) = delete;

  // Releases what the value holds before its block is freed or replaced. Empty here.
  virtual void FreeValue(TLxPropertyEntry *item);
  // Clear, then copy every entry of `source` in its order (none: stays empty).
  virtual void Assign(const TLxCustomProperties *source);

  int Count() const;
  // The entry at that position; none out of range.
  TLxPropertyEntry *Items(int index) const;
  // Position of the entry with that id, searching from the last entry; -1 when absent.
  int IndexOf(int32_t id) const;

  // Stores `size` bytes under `id`: an existing entry keeps its position and gets the new
  // value; otherwise the entry is appended. `bytes` may point into the bag itself.
  void SetValue(int32_t id, int32_t type, uint32_t size, const void *bytes);
  void SetInteger(int32_t id, int32_t value);
  void SetDouble(int32_t id, double value);
  void SetString(int32_t id, const QByteArray &text);
  void SetString(int32_t id, const QString &text); // stored as UTF-8
  // Type 16; the bag holds its own reference when it releases interfaces (TLxProperties).
  void SetInterface(int32_t id, ILxInterface *value);

  // Type 5 as int, 10 as double, 11 as QString (UTF-8 decoded); an invalid QVariant for any
  // other type and for an index out of range.
  QVariant GetValue(int index) const;
  // Type 11 entries as their raw bytes; empty for other types.
  QByteArray GetBytes(int index) const;
  // The interface of a type 16 entry; none for other types.
  ILxInterface *GetInterface(int index) const;

  void Delete(int32_t id);
  void Clear();

protected:
  // Takes hold of what a freshly stored value refers to; the counterpart of FreeValue.
  virtual void AcquireValue(TLxPropertyEntry *item);

private:
  std::unique_ptr<std::vector<TLxPropertyEntry *>> FItems;
};

// A bag whose interface entries keep their objects alive.
class TLxProperties : public TLxCustomProperties
{
public:
  ~TLxProperties() override;
  void FreeValue(TLxPropertyEntry *item) override;

protected:
  void AcquireValue(TLxPropertyEntry *item) override;
};
