/*
 * Encodes and decodes the settings record stream. The writer packs, for each record, a header byte
 * of kind and three size codes, then id, type and length in as few little-endian bytes as they
 * need, then the data. The reader parses the whole stream once in its constructor into a tree that
 * keeps only data offsets; FCurrent tracks nesting while parsing and afterwards marks the level
 * that lookups search, moved by OpenNode and CloseNode. The typed reads find an element at that
 * level and seek to its bytes on demand.
 */
#include "foundation/LxSDF.h"

#include <QBuffer>
#include <QIODevice>

#include <cstring>
#include <limits>

namespace
{

// Low byte first; bytes 0 writes nothing. Example: v 0x1234 with 2 bytes gives 34 12.
void PutLE(char *p, uint32_t v, int bytes)
{
  for (int i = 0; i < bytes; ++i)
    p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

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
  // A zero value takes no bytes at all.
  if (v == 0)
    return 0;
  if (v <= 0xFF)
    return 1;
  if (v <= 0xFFFF)
    return 2;
  return 3;
}

// Size code 3 stands for 4 bytes; there is no 3-byte field.
constexpr int kCodeBytes[4] = {0, 1, 2, 4};

} // namespace

QByteArray LxGuidToBytes(const QUuid &guid)
{
  QByteArray b(16, '\0');
  // The three leading GUID fields are written little-endian on any host; data4 is copied as it is.
  PutLE(b.data(), guid.data1, 4);
  PutLE(b.data() + 4, guid.data2, 2);
  PutLE(b.data() + 6, guid.data3, 2);
  std::memcpy(b.data() + 8, guid.data4, 8);
  return b;
}

QUuid LxGuidFromBytes(const char *bytes16)
{
  const auto *p = reinterpret_cast<const unsigned char *>(bytes16);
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
  if (FOwnsStream)
    delete FStream;
}

bool TLxSDFWriter::WriteRecord(uint32_t kind, uint32_t id, uint32_t type, const void *data,
                               uint32_t length)
{
  if (!FStream)
    return false;
  // Example: id 7, type 5, length 4 give codes 1, 1, 1, a header byte 0x55 and then 07 05 04, four
  // bytes in all; 13 bytes cover the largest case of 1 + 3 * 4.
  const uint32_t ci = SizeCode(id), ct = SizeCode(type), cl = SizeCode(length);
  char head[13];
  // Only the low two bits of kind fit.
  head[0] = static_cast<char>(((kind & 3) << 6) | (ci << 4) | (ct << 2) | cl);
  int n = 1;
  PutLE(head + n, id, kCodeBytes[ci]);
  n += kCodeBytes[ci];
  PutLE(head + n, type, kCodeBytes[ct]);
  n += kCodeBytes[ct];
  PutLE(head + n, length, kCodeBytes[cl]);
  n += kCodeBytes[cl];
  if (FStream->write(head, n) != n)
    return false;
  if (length > 0 && FStream->write(static_cast<const char *>(data), length) != length)
    return false;
  return true;
}

bool TLxSDFWriter::BeginNode(uint32_t id, const QUuid &guid)
{
  const QByteArray b = LxGuidToBytes(guid);
  // A node record carries its GUID as data, which OpenNode(id, guid) compares.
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
  // All three fields are zero, so an end record is the single byte 0x00.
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
  const char b = value ? 1 : 0;
  return WriteRecord(LxSDFKindValue, id, LxSDFTypeInt8, &b, 1);
}

bool TLxSDFWriter::WriteBinary(uint32_t id, const void *bytes, uint32_t count)
{
  // A null pointer is accepted only with count 0, which writes the header alone.
  if (count > 0 && !bytes)
    return false;
  return WriteRecord(LxSDFKindValue, id, LxSDFTypeBinary, bytes, count);
}

bool TLxSDFWriter::WriteWideString(uint32_t id, const QString &text)
{
  // The byte count must fit the 4-byte length field.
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
  while (!pending.empty())
  {
    std::unique_ptr<TLxSDFNode> node = std::move(pending.back());
    pending.pop_back();
    // Children move to the work list before the node dies, so its own item list is empty when its
    // destructor runs.
    for (auto &child : node->FItems.FNodes)
      pending.push_back(std::move(child));
    node->FItems.FNodes.clear();
  }
}

const TLxSDFElement *TLxSDFItems::Elements(int index) const
{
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
  // A seekable stream is read in place; only a sequential one is copied.
  if (FStream && FStream->isSequential())
  {
    // Values are read on demand, which needs seeking: keep the bytes in memory.
    auto *buffer = new QBuffer;
    buffer->setData(FStream->readAll());
    buffer->open(QIODevice::ReadOnly);
    // The original stream is deleted only when it was owned; the buffer is always owned
    // afterwards.
    if (FOwnsStream)
      delete FStream;
    FStream = buffer;
    FOwnsStream = true;
  }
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
  FRoot.reset();
  if (FOwnsStream)
    delete FStream;
}

void TLxSDFReader::Parse()
{
  FCurrent = nullptr;
  // An unusable stream leaves the tree empty.
  if (!FStream || !FStream->isOpen() || !FStream->isReadable())
    return;
  // The stream size is taken once and bounds every record's data below.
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
    // At most 12 field bytes, the size of the buffer.
    if (total > 0 && FStream->read(reinterpret_cast<char *>(fields), total) != total)
      break;
    const uint32_t id = GetLE(fields, sizes[0]);
    const uint32_t type = GetLE(fields + sizes[0], sizes[1]);
    const uint32_t length = GetLE(fields + sizes[0] + sizes[1], sizes[2]);

    // The fields of an end record are read only to step past them.
    if (kind == LxSDFKindEnd)
    {
      // An end record at the top level ends the stream.
      if (!FCurrent)
        break;
      FCurrent = FCurrent->FParent;
      continue;
    }

    // The data is not read now: its offset is recorded and the stream seeks past it.
    const int64_t offset = FStream->pos();
    // The data must lie completely inside the stream.
    if (static_cast<int64_t>(length) > size - offset || !FStream->seek(offset + length))
      break;

    TLxSDFItems &level = FCurrent ? FCurrent->FItems : *FRoot;
    if (kind == LxSDFKindValue)
    {
      level.FElements.push_back(std::make_unique<TLxSDFElement>(id, type, length, offset));
    }
    else
    {
      // Kinds 2 and 3 both land here; the new node becomes current, so later records nest under it
      // until its end record.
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
  const TLxSDFItems &level = FCurrent ? FCurrent->FItems : *FRoot;
  const TLxSDFNode *node = level.FindNode(id);
  if (!node)
    return false;
  // The tree is owned by this reader, which alone changes FCurrent.
  FCurrent = const_cast<TLxSDFNode *>(node);
  return true;
}

bool TLxSDFReader::OpenNode(uint32_t id, const QUuid &guid)
{
  const TLxSDFItems &level = FCurrent ? FCurrent->FItems : *FRoot;
  for (const auto &node : level.FNodes)
  {
    // Only 16-byte GUID nodes are compared, so nodes sharing an id are told apart by their GUID;
    // the first match wins.
    if (node->Id() != id || node->Type() != LxSDFTypeGuid || node->Length() != 16)
      continue;
    char bytes[16];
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
  // At the top level this does nothing.
  if (FCurrent)
    FCurrent = FCurrent->FParent;
}

const TLxSDFElement *TLxSDFReader::FindElement(uint32_t id) const
{
  // Id 0 returns the open node itself, so ReadInteger(0, v) reads the value given to BeginNode(id,
  // int).
  if (id == 0)
    return FCurrent;
  const TLxSDFItems &level = FCurrent ? FCurrent->FItems : *FRoot;
  return level.FindElement(id);
}

bool TLxSDFReader::ReadData(const TLxSDFElement *element, void *buffer, int64_t count) const
{
  if (!FStream || !element)
    return false;
  // A zero count succeeds without seeking or reading.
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
  // Type and exact length must match; any other combination leaves value as it was.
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
  return true;
}

bool TLxSDFReader::ReadBoolean(uint32_t id, bool &value) const
{
  // Presetting i with the current value means a non-integer element leaves value unchanged.
  int32_t i = value ? 1 : 0;
  const bool found = ReadInteger(id, i);
  if (found)
    value = i != 0;
  return found;
}

bool TLxSDFReader::ReadBinary(uint32_t id, void *buffer, uint32_t count) const
{
  const TLxSDFElement *e = FindElement(id);
  // The length must equal count exactly; a 16-byte element read with count 8 fails.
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
  // An odd length drops its last byte: length 5 gives 2 units from 4 bytes.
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
