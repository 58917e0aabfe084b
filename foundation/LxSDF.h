// LxSDF: the structured data format (SDF) of the settings file and of the exchange between
// the program and its parts: TLxSDFWriter writes records, TLxSDFReader parses them into a tree.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;

// A stream of records without any header. A record is one header byte
// (kind << 6 | idSize << 4 | typeSize << 2 | lengthSize), then id, type and length in the
// smallest of 0, 1, 2 or 4 little-endian bytes, then `length` data bytes.

enum : uint32_t
{
  LxSDFKindEnd = 0,
  LxSDFKindValue = 1,
  LxSDFKindNodeAlias = 2, // never written; read as a node
  LxSDFKindNode = 3,
};

enum : uint32_t
{
  LxSDFTypeInt8 = 1, // also Booleans
  LxSDFTypeUInt8 = 2,
  LxSDFTypeInt16 = 3,
  LxSDFTypeUInt16 = 4,
  LxSDFTypeInt32 = 5,
  LxSDFTypeWideString = 12, // UTF-16LE, no terminator
  LxSDFTypeGuid = 13,
  LxSDFTypeBinary = 14,
};

// The 16 bytes of a GUID in its binary layout (first three fields little-endian).
QByteArray LxGuidToBytes(const QUuid &guid);
QUuid LxGuidFromBytes(const char *bytes16);

// Writes records to a stream at its current position, as they are produced.
class TLxSDFWriter
{
public:
  // The stream must be open for writing. With `ownsStream` the writer deletes it.
  TLxSDFWriter(QIODevice *stream, bool ownsStream);
  ~TLxSDFWriter();
  TLxSDFWriter(const TLxSDFWriter &) = delete;
  TLxSDFWriter &operator=(const TLxSDFWriter &) = delete;

  QIODevice *Stream() const { return FStream; }

  // Every write returns false and writes nothing without a stream; it also returns false when
  // the stream refused the bytes.
  bool BeginNode(uint32_t id, const QUuid &guid);
  bool BeginNode(uint32_t id, int32_t value);
  bool EndNode();
  bool WriteInteger(uint32_t id, int32_t value);
  bool WriteBoolean(uint32_t id, bool value);
  bool WriteBinary(uint32_t id, const void *bytes, uint32_t count);
  bool WriteWideString(uint32_t id, const QString &text);

  // One raw record; the typed writes above use it.
  bool WriteRecord(uint32_t kind, uint32_t id, uint32_t type, const void *data, uint32_t length);

private:
  bool FOwnsStream = false;
  QIODevice *FStream = nullptr;
};

class TLxSDFNode;

// One parsed record; its data stays in the stream until it is asked for.
class TLxSDFElement
{
public:
  TLxSDFElement(uint32_t id, uint32_t type, uint32_t length, int64_t dataOffset)
    : FId(id), FType(type), FLength(length), FDataOffset(dataOffset)
  {
  }
  virtual ~TLxSDFElement() = default;

  uint32_t Id() const { return FId; }
  uint32_t Type() const { return FType; }
  uint32_t Length() const { return FLength; }
  int64_t DataOffset() const { return FDataOffset; }

protected:
  uint32_t FId;
  uint32_t FType;
  uint32_t FLength;
  int64_t FDataOffset;
};

// The children of a node or of the top level. Values and nodes live in separate lists, so a
// value and a node with the same id do not collide.
class TLxSDFItems
{
public:
  TLxSDFItems() = default;
  ~TLxSDFItems(); // frees deep trees without recursion
  TLxSDFItems(const TLxSDFItems &) = delete;
  TLxSDFItems &operator=(const TLxSDFItems &) = delete;

  int ElementCount() const { return static_cast<int>(FElements.size()); }
  const TLxSDFElement *Elements(int index) const;
  int NodeCount() const { return static_cast<int>(FNodes.size()); }
  const TLxSDFNode *Nodes(int index) const;

  // First value element / child node with that id, or none.
  const TLxSDFElement *FindElement(uint32_t id) const;
  const TLxSDFNode *FindNode(uint32_t id) const;

private:
  friend class TLxSDFReader;
  std::vector<std::unique_ptr<TLxSDFElement>> FElements;
  std::vector<std::unique_ptr<TLxSDFNode>> FNodes;
};

class TLxSDFNode : public TLxSDFElement
{
public:
  TLxSDFNode(uint32_t id, uint32_t type, uint32_t length, int64_t dataOffset, TLxSDFNode *parent)
    : TLxSDFElement(id, type, length, dataOffset), FParent(parent)
  {
  }

  TLxSDFNode *Parent() const { return FParent; }
  const TLxSDFItems &Items() const { return FItems; }

private:
  friend class TLxSDFReader;
  friend class TLxSDFItems;
  TLxSDFNode *FParent;
  TLxSDFItems FItems;
};

// Parses a whole stream into a tree once, then answers lookups by reading values from the
// stream on demand. A truncated or corrupted stream keeps everything parsed before the first
// record that cannot be read (the values of a node whose end is missing included); nothing is
// ever read past the end of the stream. Lookups start at the top level.
class TLxSDFReader
{
public:
  // The stream must be open for reading; it stays in use for the reader's lifetime. A
  // sequential stream is read into memory first. With `ownsStream` the reader deletes it.
  TLxSDFReader(QIODevice *stream, bool ownsStream);
  // Reads from a private copy of the bytes.
  explicit TLxSDFReader(const QByteArray &bytes);
  ~TLxSDFReader();
  TLxSDFReader(const TLxSDFReader &) = delete;
  TLxSDFReader &operator=(const TLxSDFReader &) = delete;

  const TLxSDFItems &Root() const { return *FRoot; }
  // The node whose children lookups search; none at the top level.
  const TLxSDFNode *Current() const { return FCurrent; }

  bool OpenNode(uint32_t id);
  bool OpenNode(uint32_t id, const QUuid &guid);
  void CloseNode();

  // id != 0: the first value element of the current level with that id. id 0: the current
  // node itself (its own value), none at the top level.
  const TLxSDFElement *FindElement(uint32_t id) const;

  // Reads `count` bytes from the element's data position. False without stream or element,
  // or when the stream delivered fewer bytes.
  bool ReadData(const TLxSDFElement *element, void *buffer, int64_t count) const;

  // True whenever the element exists; the value changes only for the matching types.
  bool ReadInteger(uint32_t id, int32_t &value) const;
  bool ReadBoolean(uint32_t id, bool &value) const;
  // True and the bytes read only when the element exists and its length equals `count`.
  bool ReadBinary(uint32_t id, void *buffer, uint32_t count) const;
  bool ReadWideString(uint32_t id, QString &text) const;

private:
  void Parse();

  bool FOwnsStream = false;
  QIODevice *FStream = nullptr;
  std::unique_ptr<TLxSDFItems> FRoot;
  TLxSDFNode *FCurrent = nullptr;
};
