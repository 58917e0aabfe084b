/*
 * Qt-side support types: a method list, a compact tagged binary settings format, property bags, an
 * undo history, file-dialog filter strings and a mapping between device pixels and hundredths of a
 * millimetre. TLxSDFWriter emits records whose id, type and length fields take only as many bytes
 * as their values need. TLxSDFReader parses the whole stream once into a tree of nodes and value
 * elements that remember only where their data lies. It then reads values on demand by seeking,
 * relative to the node opened with OpenNode, until CloseNode returns to the parent. Property bags
 * keep each value in one malloc block, and TLxProperties adds a reference for each stored
 * interface.
 */
#include "foundation/LxClasses.h"

#include "foundation/LxTextIds.h"

#include <QBuffer>
#include <QIODevice>
#include <QPaintDevice>
#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// ---------------------------------------------------------------------------------------------
// TLxMethodList
// ---------------------------------------------------------------------------------------------

int TLxMethodList::Add(const TLxMethod &method)
{
  // The new method's index is its position, the last one.
  FItems.push_back(method);
  return Count() - 1;
}

TLxMethod TLxMethodList::Get(int index) const
{
  // An out-of-range index yields a default-constructed method instead of failing.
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
      FItems.erase(FItems.begin() + i);
      return i;
    }
  return -1;
}

int TLxMethodList::IndexOf(const TLxMethod &method) const
{
  // Unlike Remove, this searches from the front, so with duplicates it reports the earlier
  // registration.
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

// ---------------------------------------------------------------------------------------------
// SDF helpers
// ---------------------------------------------------------------------------------------------

namespace
{

// Writes the low `bytes` bytes of v, least significant first; bytes 0 writes nothing.
void PutLE(char *p, uint32_t v, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads `bytes` bytes least significant first; with 0 bytes the result is 0, which is how absent
// fields decode.
uint32_t GetLE(const unsigned char *p, int bytes)
{
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

// Size code of the smallest field that holds `v`.
uint32_t SizeCode(uint32_t v)
{
  // Zero needs no field at all, so an end record with id, type and length 0 is a single byte.
  if (v == 0)
    return 0;
  if (v <= 0xFF)
    return 1;
  if (v <= 0xFFFF)
    return 2;
  return 3;
}

// Byte count for each 2-bit size code; code 3 means a full 4-byte field.
constexpr int kCodeBytes[4] = {0, 1, 2, 4};

} // namespace

QByteArray LxGuidToBytes(const QUuid &guid)
{
  // Sixteen bytes: data1, data2 and data3 little-endian, then data4's eight bytes unchanged,
  // whatever the host byte order.
  QByteArray b(16, '\0');
  PutLE(b.data(), guid.data1, 4);
  PutLE(b.data() + 4, guid.data2, 2);
  PutLE(b.data() + 6, guid.data3, 2);
  std::memcpy(b.data() + 8, guid.data4, 8);
  return b;
}

QUuid LxGuidFromBytes(const char *bytes16)
{
  const auto *p = reinterpret_cast<const unsigned char *>(bytes16);
  // Reads the same layout LxGuidToBytes writes, so the two round-trip.
  QUuid g;
  g.data1 = GetLE(p, 4);
  g.data2 = static_cast<ushort>(GetLE(p + 4, 2));
  g.data3 = static_cast<ushort>(GetLE(p + 6, 2));
  std::memcpy(g.data4, p + 8, 8);
  return g;
}

// ---------------------------------------------------------------------------------------------
// TLxSDFWriter
// ---------------------------------------------------------------------------------------------

TLxSDFWriter::TLxSDFWriter(QIODevice *stream, bool ownsStream)
  : FOwnsStream(ownsStream), FStream(stream)
{
}

TLxSDFWriter::~TLxSDFWriter()
{
  // The writer deletes the stream only when it was given ownership.
  if (FOwnsStream)
    delete FStream;
}

bool TLxSDFWriter::WriteRecord(uint32_t kind, uint32_t id, uint32_t type, const void *data,
                               uint32_t length)
{
  if (!FStream)
    return false;
  // Each field is encoded independently; for example id 5, type 3 and length 4 each take one byte,
  // so the head is 4 bytes followed by the 4 data bytes.
  const uint32_t ci = SizeCode(id), ct = SizeCode(type), cl = SizeCode(length);
  // The worst case is one head byte plus three 4-byte fields, 13 bytes.
  char head[13];
  // Head byte layout: kind in bits 7-6, id size code in bits 5-4, type code in bits 3-2, length
  // code in bits 1-0. Only the low two bits of kind survive.
  head[0] = static_cast<char>(((kind & 3) << 6) | (ci << 4) | (ct << 2) | cl);
  int n = 1;
  PutLE(head + n, id, kCodeBytes[ci]);
  n += kCodeBytes[ci];
  PutLE(head + n, type, kCodeBytes[ct]);
  n += kCodeBytes[ct];
  PutLE(head + n, length, kCodeBytes[cl]);
  n += kCodeBytes[cl];
  // A short write of the head or the data makes the call fail. The stream may then hold a partial
  // record.
  if (FStream->write(head, n) != n)
    return false;
  if (length > 0 && FStream->write(static_cast<const char *>(data), length) != length)
    return false;
  return true;
}

bool TLxSDFWriter::BeginNode(uint32_t id, const QUuid &guid)
{
  const QByteArray b = LxGuidToBytes(guid);
  // A node carries its own value; here the 16 GUID bytes, which OpenNode(id, guid) compares later.
  return WriteRecord(LxSDFKindNode, id, LxSDFTypeGuid, b.constData(), 16);
}

bool TLxSDFWriter::BeginNode(uint32_t id, int32_t value)
{
  char b[4];
  PutLE(b, static_cast<uint32_t>(value), 4);
  return WriteRecord(LxSDFKindNode, id, LxSDFTypeInt32, b, 4);
}

bool TLxSDFWriter::EndNode()
{
  // The end record closes the innermost open node; the reader treats one at the top level as end
  // of stream.
  return WriteRecord(LxSDFKindEnd, 0, 0, nullptr, 0);
}

bool TLxSDFWriter::WriteInteger(uint32_t id, int32_t value)
{
  char b[4];
  PutLE(b, static_cast<uint32_t>(value), 4);
  return WriteRecord(LxSDFKindValue, id, LxSDFTypeInt32, b, 4);
}

bool TLxSDFWriter::WriteBoolean(uint32_t id, bool value)
{
  // A boolean is stored as one Int8 byte, which ReadInteger accepts and ReadBoolean maps back.
  const char b = value ? 1 : 0;
  return WriteRecord(LxSDFKindValue, id, LxSDFTypeInt8, &b, 1);
}

bool TLxSDFWriter::WriteBinary(uint32_t id, const void *bytes, uint32_t count)
{
  // A null pointer is acceptable only for an empty value.
  if (count > 0 && !bytes)
    return false;
  return WriteRecord(LxSDFKindValue, id, LxSDFTypeBinary, bytes, count);
}

bool TLxSDFWriter::WriteWideString(uint32_t id, const QString &text)
{
  // The data length field is 32 bits, so strings longer than half of that range are refused.
  if (static_cast<uint64_t>(text.size()) * 2 > std::numeric_limits<uint32_t>::max())
    return false;
  // UTF-16 units, little-endian whatever the host order.
  QByteArray b(text.size() * 2, '\0');
  for (qsizetype i = 0; i < text.size(); ++i)
    PutLE(b.data() + 2 * i, text.at(i).unicode(), 2);
  return WriteRecord(LxSDFKindValue, id, LxSDFTypeWideString, b.constData(),
                     static_cast<uint32_t>(b.size()));
}

// ---------------------------------------------------------------------------------------------
// TLxSDFItems
// ---------------------------------------------------------------------------------------------

TLxSDFItems::~TLxSDFItems()
{
  // A hostile stream can nest nodes millions deep; free them from a work list instead of
  // letting each node's destructor recurse into its children.
  std::vector<std::unique_ptr<TLxSDFNode>> pending = std::move(FNodes);
  // Each popped node hands its children to the list before it is destroyed, so destruction depth
  // stays one regardless of nesting.
  while (!pending.empty())
  {
    std::unique_ptr<TLxSDFNode> node = std::move(pending.back());
    pending.pop_back();
    for (auto &child : node->FItems.FNodes)
      pending.push_back(std::move(child));
    node->FItems.FNodes.clear();
  }
}

const TLxSDFElement *TLxSDFItems::Elements(int index) const
{
  // Elements and Nodes return null for an index out of range instead of failing.
  if (index < 0 || index >= ElementCount())
    return nullptr;
  return FElements[static_cast<size_t>(index)].get();
}

const TLxSDFNode *TLxSDFItems::Nodes(int index) const
{
  if (index < 0 || index >= NodeCount())
    return nullptr;
  return FNodes[static_cast<size_t>(index)].get();
}

const TLxSDFElement *TLxSDFItems::FindElement(uint32_t id) const
{
  // The first match wins when a level holds several elements with the same id.
  for (const auto &e : FElements)
    if (e->Id() == id)
      return e.get();
  return nullptr;
}

const TLxSDFNode *TLxSDFItems::FindNode(uint32_t id) const
{
  for (const auto &n : FNodes)
    if (n->Id() == id)
      return n.get();
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TLxSDFReader
// ---------------------------------------------------------------------------------------------

TLxSDFReader::TLxSDFReader(QIODevice *stream, bool ownsStream)
  : FOwnsStream(ownsStream), FStream(stream), FRoot(std::make_unique<TLxSDFItems>())
{
  // A sequential device cannot seek back to the data offsets recorded during parsing.
  if (FStream && FStream->isSequential())
  {
    // Values are read on demand, which needs seeking: keep the bytes in memory.
    auto *buffer = new QBuffer;
    buffer->setData(FStream->readAll());
    buffer->open(QIODevice::ReadOnly);
    // The original device is released here when owned; the buffer is always owned from now on.
    if (FOwnsStream)
      delete FStream;
    FStream = buffer;
    FOwnsStream = true;
  }
  // Everything is parsed up front; a stream that is empty or unreadable yields an empty tree.
  Parse();
}

TLxSDFReader::TLxSDFReader(const QByteArray &bytes)
  : FOwnsStream(true), FRoot(std::make_unique<TLxSDFItems>())
{
  auto *buffer = new QBuffer;
  buffer->setData(bytes);
  buffer->open(QIODevice::ReadOnly);
  FStream = buffer;
  Parse();
}

TLxSDFReader::~TLxSDFReader()
{
  // The tree goes before the stream, so no node outlives the device its offsets refer to.
  FRoot.reset();
  if (FOwnsStream)
    delete FStream;
}

void TLxSDFReader::Parse()
{
  FCurrent = nullptr;
  // Parsing stops silently at the first record that cannot be read whole; the records before it
  // remain available.
  if (!FStream || !FStream->isOpen() || !FStream->isReadable())
    return;
  // The size taken once here bounds every record's data length below.
  const int64_t size = FStream->size();
  while (true)
  {
    unsigned char head;
    if (FStream->read(reinterpret_cast<char *>(&head), 1) != 1)
      break;
    const uint32_t kind = head >> 6;
    const int sizes[3] = {kCodeBytes[(head >> 4) & 3], kCodeBytes[(head >> 2) & 3],
                          kCodeBytes[head & 3]};
    const int total = sizes[0] + sizes[1] + sizes[2];
    unsigned char fields[12];
    // An end record with all fields zero has nothing to read after its head byte.
    if (total > 0 && FStream->read(reinterpret_cast<char *>(fields), total) != total)
      break;
    const uint32_t id = GetLE(fields, sizes[0]);
    const uint32_t type = GetLE(fields + sizes[0], sizes[1]);
    const uint32_t length = GetLE(fields + sizes[0] + sizes[1], sizes[2]);

    if (kind == LxSDFKindEnd)
    {
      // An end record at the top level ends the stream.
      if (!FCurrent)
        break;
      // Closing a node steps back to its parent; the root level has a null parent.
      FCurrent = FCurrent->FParent;
      continue;
    }

    // Only the position of the data is kept; the reader skips the bytes and reads them later
    // through ReadData.
    const int64_t offset = FStream->pos();
    // The data must lie completely inside the stream.
    if (static_cast<int64_t>(length) > size - offset || !FStream->seek(offset + length))
      break;

    // New records go into the currently open node, or the root when none is open.
    TLxSDFItems &level = FCurrent ? FCurrent->FItems : *FRoot;
    if (kind == LxSDFKindValue)
    {
      level.FElements.push_back(std::make_unique<TLxSDFElement>(id, type, length, offset));
    }
    else
    {
      // A node becomes the current level at once, so the records that follow until its end record
      // are its children.
      level.FNodes.push_back(std::make_unique<TLxSDFNode>(id, type, length, offset, FCurrent));
      FCurrent = level.FNodes.back().get();
    }
  }
  // Lookups start at the top level even when the stream ends inside a node: a settings file
  // cut short in its last component must not hide the components before it.
  FCurrent = nullptr;
}

bool TLxSDFReader::OpenNode(uint32_t id)
{
  // Only the current level is searched, and the first node with the id is chosen.
  const TLxSDFItems &level = FCurrent ? FCurrent->FItems : *FRoot;
  const TLxSDFNode *node = level.FindNode(id);
  if (!node)
    return false;
  FCurrent = const_cast<TLxSDFNode *>(node);
  return true;
}

bool TLxSDFReader::OpenNode(uint32_t id, const QUuid &guid)
{
  const TLxSDFItems &level = FCurrent ? FCurrent->FItems : *FRoot;
  for (const auto &node : level.FNodes)
  {
    // Only a 16-byte GUID-typed node can match; others with the same id are skipped.
    if (node->Id() != id || node->Type() != LxSDFTypeGuid || node->Length() != 16)
      continue;
    char bytes[16];
    // ReadData moves the stream position, which is harmless because values are always read by
    // seeking first.
    if (ReadData(node.get(), bytes, 16) && LxGuidFromBytes(bytes) == guid)
    {
      FCurrent = node.get();
      return true;
    }
  }
  return false;
}

void TLxSDFReader::CloseNode()
{
  // At the top level CloseNode does nothing.
  if (FCurrent)
    FCurrent = FCurrent->FParent;
}

const TLxSDFElement *TLxSDFReader::FindElement(uint32_t id) const
{
  // Id 0 stands for the open node's own value, such as its GUID or integer; at the top level there
  // is none and the result is null.
  if (id == 0)
    return FCurrent;
  const TLxSDFItems &level = FCurrent ? FCurrent->FItems : *FRoot;
  return level.FindElement(id);
}

bool TLxSDFReader::ReadData(const TLxSDFElement *element, void *buffer, int64_t count) const
{
  if (!FStream || !element)
    return false;
  // A count of zero succeeds without touching the stream or the buffer.
  if (count <= 0)
    return true;
  if (!buffer || !FStream->seek(element->DataOffset()))
    return false;
  return FStream->read(static_cast<char *>(buffer), count) == count;
}

bool TLxSDFReader::ReadInteger(uint32_t id, int32_t &value) const
{
  const TLxSDFElement *e = FindElement(id);
  if (!e)
    return false;
  unsigned char b[4];
  const uint32_t type = e->Type(), length = e->Length();
  // Accepted encodings are a 4-byte Int32 and the 1- and 2-byte forms. Any other type or length
  // leaves value unchanged.
  if (type == LxSDFTypeInt32 && length == 4)
  {
    if (ReadData(e, b, 4))
      value = static_cast<int32_t>(GetLE(b, 4));
  }
  else if ((type == LxSDFTypeInt8 || type == LxSDFTypeUInt8) && length == 1)
  {
    if (ReadData(e, b, 1))
      value = type == LxSDFTypeInt8 ? static_cast<int8_t>(b[0]) : static_cast<int32_t>(b[0]);
  }
  else if ((type == LxSDFTypeInt16 || type == LxSDFTypeUInt16) && length == 2)
  {
    if (ReadData(e, b, 2))
    {
      const auto u = static_cast<uint16_t>(GetLE(b, 2));
      value = type == LxSDFTypeInt16 ? static_cast<int16_t>(u) : static_cast<int32_t>(u);
    }
  }
  // The result reports only that the element exists; an unmatched type or a failed read still
  // returns true with value untouched.
  return true;
}

bool TLxSDFReader::ReadBoolean(uint32_t id, bool &value) const
{
  // The current value is passed in, so when no accepted encoding is found the caller's value stays
  // as it was.
  int32_t i = value ? 1 : 0;
  const bool found = ReadInteger(id, i);
  if (found)
    value = i != 0;
  return found;
}

bool TLxSDFReader::ReadBinary(uint32_t id, void *buffer, uint32_t count) const
{
  const TLxSDFElement *e = FindElement(id);
  // The stored length must equal count exactly; a shorter or longer value is not read at all.
  if (!e || e->Length() != count)
    return false;
  return ReadData(e, buffer, count);
}

bool TLxSDFReader::ReadWideString(uint32_t id, QString &text) const
{
  const TLxSDFElement *e = FindElement(id);
  if (!e)
    return false;
  // An element of another type counts as found but leaves text unchanged.
  if (e->Type() != LxSDFTypeWideString)
    return true;
  // An odd length drops its last byte; length 7 gives 3 UTF-16 units.
  const uint32_t units = e->Length() / 2;
  QByteArray b(static_cast<qsizetype>(units) * 2, '\0');
  if (!ReadData(e, b.data(), b.size()))
    return true;
  QString s(static_cast<qsizetype>(units), Qt::Uninitialized);
  const auto *p = reinterpret_cast<const unsigned char *>(b.constData());
  for (uint32_t i = 0; i < units; ++i)
    s[i] = QChar(static_cast<char16_t>(GetLE(p + 2 * i, 2)));
  text = s;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Property bags
// ---------------------------------------------------------------------------------------------

namespace
{

// Header and value in one block; the value starts right after the header, which keeps it
// aligned for any scalar type.
TLxPropertyEntry *NewItem(int32_t id, int32_t type, uint32_t size, const void *bytes)
{
  // Because the header size is a multiple of double's alignment and malloc aligns for any scalar,
  // the value after it is aligned too.
  static_assert(sizeof(TLxPropertyEntry) % alignof(double) == 0);
  void *block = std::malloc(sizeof(TLxPropertyEntry) + size);
  if (!block)
    throw std::bad_alloc();
  auto *item = static_cast<TLxPropertyEntry *>(block);
  item->Id = id;
  item->Size = size;
  item->Type = type;
  item->Data = static_cast<char *>(block) + sizeof(TLxPropertyEntry);
  // Without source bytes the value is zero-filled, so it is never left uninitialised.
  if (size > 0 && bytes)
    std::memcpy(item->Data, bytes, size);
  else if (size > 0)
    std::memset(item->Data, 0, size);
  return item;
}

ILxInterface *InterfaceOf(const TLxPropertyEntry *item)
{
  // The entry's type must be an interface and its size must be exactly one pointer.
  if (item->Type != LxPropInterface || item->Size != sizeof(ILxInterface *))
    return nullptr;
  ILxInterface *intf;
  // The pointer is copied out of the value bytes rather than read through a cast, as the block
  // holds raw bytes.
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
  // Self-assignment returns early; otherwise Clear would free the entries about to be copied.
  if (source == this)
    return;
  Clear();
  if (!source)
    return;
  for (int i = 0; i < source->Count(); ++i)
  {
    const TLxPropertyEntry *item = source->Items(i);
    // Copying goes through SetValue, so a derived bag's AcquireValue runs for each entry.
    SetValue(item->Id, item->Type, item->Size, item->Data);
  }
}

int TLxCustomProperties::Count() const
{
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
  // Ids are searched from the end; SetValue replaces in place, so each id occurs only once anyway.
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
  const int i = IndexOf(id);
  if (i >= 0)
  {
    // A replaced entry keeps its position in the list.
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
  // The bytes are stored without a terminator; the size alone marks the end.
  SetValue(id, LxPropString, static_cast<uint32_t>(text.size()), text.constData());
}

void TLxCustomProperties::SetString(int32_t id, const QString &text)
{
  // A QString is stored as UTF-8, which GetValue decodes back.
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
  // GetValue takes a position, not an id. Interfaces and unknown types give an invalid QVariant.
  switch (item->Type)
  {
  case LxPropInteger:
    // A value shorter than its type needs gives an invalid QVariant instead of reading past the
    // block.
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
  // The entry is removed before its value is released, so a Release that reaches back into the bag
  // finds it gone.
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
  // After the loop FItems is null and Count reports 0.
  for (TLxPropertyEntry *item : *items)
  {
    FreeValue(item);
    std::free(item);
  }
}

TLxProperties::~TLxProperties()
{
  // Clearing here, while dispatch still reaches TLxProperties::FreeValue, releases each stored
  // interface.
  Clear();
}

void TLxProperties::FreeValue(TLxPropertyEntry *item)
{
  // Each stored interface holds one reference, taken in AcquireValue and returned here.
  if (ILxInterface *intf = InterfaceOf(item))
    intf->Release();
}

void TLxProperties::AcquireValue(TLxPropertyEntry *item)
{
  if (ILxInterface *intf = InterfaceOf(item))
    intf->AddRef();
}

// ---------------------------------------------------------------------------------------------
// TLxCommandHistoryList
// ---------------------------------------------------------------------------------------------

TLxCommandHistoryList::~TLxCommandHistoryList()
{
  // The list owns its states and deletes them newest first.
  for (auto it = FStates.rbegin(); it != FStates.rend(); ++it)
    delete *it;
}

TLxCommandState *TLxCommandHistoryList::States(int index) const
{
  if (index < 0 || index >= Count())
    return nullptr;
  return FStates[static_cast<size_t>(index)];
}

void TLxCommandHistoryList::Add(TLxCommandState *state)
{
  // A null state is ignored and leaves the redo states in place.
  if (!state)
    return;
  // A new state discards everything after the cursor; for example with 3 states at position 2,
  // state 2 is deleted and the new state becomes state 2.
  ClearRedo();
  FStates.push_back(state);
  // FPosition counts the applied states; FStates[FPosition - 1] is the one that the next Undo
  // reverts.
  ++FPosition;
}

void TLxCommandHistoryList::Undo()
{
  if (!CanUndo())
    return;
  // The cursor moves first so it indexes the last applied state, which is then undone.
  --FPosition;
  FStates[static_cast<size_t>(FPosition)]->Undo();
}

void TLxCommandHistoryList::Redo()
{
  if (!CanRedo())
    return;
  // Redo applies the state at the cursor and then steps past it, the mirror image of Undo.
  FStates[static_cast<size_t>(FPosition)]->Redo();
  ++FPosition;
}

void TLxCommandHistoryList::ClearRedo()
{
  // Newest first, down to the state at the cursor.
  while (Count() > FPosition)
  {
    TLxCommandState *state = FStates.back();
    FStates.pop_back();
    delete state;
  }
}

TLxCommandState *TLxCommandHistoryList::NextUndo() const
{
  return CanUndo() ? FStates[static_cast<size_t>(FPosition - 1)] : nullptr;
}

TLxCommandState *TLxCommandHistoryList::NextRedo() const
{
  return CanRedo() ? FStates[static_cast<size_t>(FPosition)] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// File formats
// ---------------------------------------------------------------------------------------------

namespace
{

// The localisation hook set through LxSetLocalStringFunc; while it is null, LxLocalString uses
// built-in English text.
TLxLocalStringFunc gLocalString = nullptr;

// " (*.jpg *.jpeg)" for "*.jpg;*.jpeg": the file dialog splits its patterns at blanks.
QString QtPatterns(const QString &mask)
{
  QStringList patterns;
  for (const QString &p : mask.split(QLatin1Char(';')))
    if (!p.trimmed().isEmpty())
      patterns << p.trimmed();
  // A mask with no patterns, such as an empty one, matches everything: " (*)".
  if (patterns.isEmpty())
    patterns << QStringLiteral("*");
  return QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

void LxSetLocalStringFunc(TLxLocalStringFunc func)
{
  gLocalString = func;
}

QString LxLocalString(int id)
{
  // When a hook is set it answers every id, including the two with built-in text.
  if (gLocalString)
    return gLocalString(id);
  switch (id)
  {
  case TextAllSupportedFormats:
    return QStringLiteral("All supported formats");
  case TextAllFiles:
    return QStringLiteral("All files");
  default:
    return QString();
  }
}

QString BuildFilter(const TLxFileFormatArray &formats)
{
  QStringList parts;
  for (const TLxFileFormatInfo &f : formats)
    parts << f.Description + QStringLiteral(" (") + f.Mask + QStringLiteral(")|") + f.Mask;
  return parts.join(QLatin1Char('|'));
}

QString FilterToQtFilter(const QString &filter)
{
  if (filter.isEmpty())
    return QString();
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // The filter is read in pairs, name then mask; a trailing name without a mask gets the pattern
  // "*".
  for (qsizetype i = 0; i < parts.size(); i += 2)
  {
    QString name = parts.at(i);
    const QString mask = i + 1 < parts.size() ? parts.at(i + 1) : QString();
    // The dialog reads its patterns from the last parentheses, so the mask shown there goes.
    const QString suffix = QStringLiteral(" (") + mask + QLatin1Char(')');
    if (name.endsWith(suffix))
      name.chop(suffix.size());
    // Example: "JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg" becomes "JPEG (*.jpg *.jpeg)".
    out << name + QtPatterns(mask);
  }
  return out.join(QStringLiteral(";;"));
}

QString BuildQtFilter(const TLxFileFormatArray &formats)
{
  QStringList out;
  for (const TLxFileFormatInfo &f : formats)
  {
    out << f.Description + QtPatterns(f.Mask);
  }
  return out.join(QStringLiteral(";;"));
}

int IndexOfFormat(const TLxFileFormatArray &formats, int32_t id)
{
  for (size_t i = 0; i < formats.size(); ++i)
    if (formats[i].Id == id)
      return static_cast<int>(i);
  return -1;
}

void MakeFormatInfo(int32_t id, const QString &description, const QString &mask,
                    TLxFileFormatInfo &info, const QString &defaultExt)
{
  info.Id = id;
  info.Description = description;
  info.Mask = mask;
  info.DefaultExt = defaultExt;
}

TLxRect RectToBounds(const TLxRect &rect)
{
  // The result keeps the same fields but holds width and height in Right and Bottom: {10, 20, 110,
  // 70} becomes {10, 20, 100, 50}.
  return TLxRect{rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top};
}

void TLxFileInfo::GetDescription(QString &text)
{
  text.clear();
}

bool TLxFileFormats::GetFileInfo(const QString &, std::unique_ptr<TLxFileInfo> &)
{
  return false;
}

bool TLxFileFormats::GetThumbnail(const QString &, int, int, std::unique_ptr<TLxThumbnail> &)
{
  return false;
}

void TLxFileFormats::GetSaveFormats(TLxFileFormatArray &formats)
{
  formats.clear();
  const int n = Count();
  formats.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    formats.push_back(Items(i));
}

void TLxFileFormats::GetOpenFormats(TLxFileFormatArray &formats)
{
  formats.clear();
  const int n = Count();
  // The two extra slots are for the combined and the any-file entries appended below.
  formats.reserve(static_cast<size_t>(n) + 2);
  QStringList masks;
  for (int i = 0; i < n; ++i)
  {
    formats.push_back(Items(i));
    masks << formats.back().Mask;
  }
  TLxFileFormatInfo all;
  // The combined entry joins every mask with ";", so "*.jpg" and "*.png;*.tif" become
  // "*.jpg;*.png;*.tif". It and the any-file entry both have Id 0.
  MakeFormatInfo(0, LxLocalString(TextAllSupportedFormats), masks.join(QLatin1Char(';')), all);
  formats.push_back(all);
  TLxFileFormatInfo any;
  MakeFormatInfo(0, LxLocalString(TextAllFiles), QStringLiteral("*.*"), any);
  formats.push_back(any);
}

int TLxFileFormats::IndexOf(int32_t id) const
{
  const int n = Count();
  for (int i = 0; i < n; ++i)
    if (Items(i).Id == id)
      return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// TLxMapMode
// ---------------------------------------------------------------------------------------------

namespace
{

int32_t ClampToInt32(long double v)
{
  // NaN maps to 0, and values beyond the int32 range saturate at its ends.
  if (std::isnan(v))
    return 0;
  if (v <= static_cast<long double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (v >= static_cast<long double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// floor((v - fromOrg) * toExt / fromExt) + toOrg in extended precision. A zero source extent
// has no mapping; the point then goes to the target origin instead of dividing by zero.
int32_t MapAxis(int32_t v, int32_t fromOrg, int32_t fromExt, int32_t toOrg, int32_t toExt)
{
  if (fromExt == 0)
    return toOrg;
  // The difference is taken in 64 bits, so extreme coordinates cannot overflow before scaling.
  const long double d = static_cast<long double>(static_cast<int64_t>(v) - fromOrg);
  // floor, not truncation: d = -1 scaled by 1/2 gives -1, not 0. Example: v 150, fromOrg 50,
  // fromExt 400, toExt 1000 gives 250 + toOrg.
  const long double q = std::floor(d * toExt / fromExt);
  return ClampToInt32(q + toOrg);
}

int32_t RoundUnits(long double v)
{
  // nearbyint follows the current rounding mode, by default to nearest with ties to even.
  return ClampToInt32(std::nearbyint(v));
}

} // namespace

QPoint TLxMapMode::DeviceToLogical(const QPoint &p) const
{
  return QPoint(MapAxis(p.x(), FDevOrgX, FDevExtX, FLogOrgX, FLogExtX),
                MapAxis(p.y(), FDevOrgY, FDevExtY, FLogOrgY, FLogExtY));
}

QPoint TLxMapMode::LogicalToDevice(const QPoint &p) const
{
  return QPoint(MapAxis(p.x(), FLogOrgX, FLogExtX, FDevOrgX, FDevExtX),
                MapAxis(p.y(), FLogOrgY, FLogExtY, FDevOrgY, FDevExtY));
}

TLxRect TLxMapMode::LogicalToDeviceRect(const TLxRect &r) const
{
  const QPoint a = LogicalToDevice(QPoint(r.Left, r.Top));
  const QPoint b = LogicalToDevice(QPoint(r.Right, r.Bottom));
  // Corners are mapped separately, so a negative extent yields Left above Right or Top above
  // Bottom.
  return TLxRect{a.x(), a.y(), b.x(), b.y()};
}

void TLxMapMode::SetFromDevice(int printableWidthPx, int printableHeightPx, int printableWidthMm,
                               int printableHeightMm, int physicalOffsetXPx,
                               int physicalOffsetYPx)
{
  FDevExtX = printableWidthPx;
  FDevExtY = printableHeightPx;
  // The device origin is the negated offset, so logical 0 maps to device -offset. With offset 100,
  // logical x 0 gives device x -100.
  FDevOrgX = -physicalOffsetXPx;
  FDevOrgY = -physicalOffsetYPx;
  // Logical units are hundredths of a millimetre: a 203 mm printable width becomes an extent of
  // 20300 against the pixel width.
  FLogExtX = ClampToInt32(static_cast<long double>(printableWidthMm) * 100);
  FLogExtY = ClampToInt32(static_cast<long double>(printableHeightMm) * 100);
  FLogOrgX = 0;
  FLogOrgY = 0;
}

void TLxMapMode::SetFromDevice(const QPaintDevice &device, int physicalOffsetXPx,
                               int physicalOffsetYPx)
{
  SetFromDevice(device.width(), device.height(), device.widthMM(), device.heightMM(),
                physicalOffsetXPx, physicalOffsetYPx);
}

int32_t TLxMapMode::MillimetresToUnits(float x)
{
  return RoundUnits(static_cast<long double>(x) * 100);
}

int32_t TLxMapMode::CentimetresToUnits(float x)
{
  return RoundUnits(static_cast<long double>(x) * 1000);
}

int32_t TLxMapMode::InchesToUnits(float x)
{
  // An inch is 25.4 mm, so 2540 units; one inch converts to exactly 2540.
  return RoundUnits(static_cast<long double>(x) * 2540);
}

int32_t TLxMapMode::PointsToUnits(float x)
{
  // A point is 1/72 inch, about 35.28 units, so 72 points give 2540.
  return RoundUnits(static_cast<long double>(x) * 2540 / 72);
}

float TLxMapMode::UnitsToMillimetres(int32_t n)
{
  return static_cast<float>(static_cast<long double>(n) / 100);
}

float TLxMapMode::UnitsToCentimetres(int32_t n)
{
  return static_cast<float>(static_cast<long double>(n) / 1000);
}

float TLxMapMode::UnitsToInches(int32_t n)
{
  return static_cast<float>(static_cast<long double>(n) / 2540);
}

float TLxMapMode::UnitsToPoints(int32_t n)
{
  // The inverse of PointsToUnits: 2540 units give 72 points.
  return static_cast<float>(static_cast<long double>(n) / (2540.0L / 72));
}
