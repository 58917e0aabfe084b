// LxClasses: the shared small classes of the application frame and the document framework:
// method lists, the structured data format (SDF), property bags, the command history,
// file-format records, file information, thumbnails and map modes.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class QPainter;
class QPaintDevice;
class TLxDocument;

// ---------------------------------------------------------------------------------------------
// Method references and method lists
// ---------------------------------------------------------------------------------------------

namespace LxDetail
{
template <class M>
struct MemberClass;
template <class C, class R>
struct MemberClass<R (C::*)()> { using type = C; };
template <class C, class R>
struct MemberClass<R (C::*)() noexcept> { using type = C; };
template <class C, class R>
struct MemberClass<R (C::*)() const> { using type = const C; };
template <class C, class R>
struct MemberClass<R (C::*)() const noexcept> { using type = const C; };
} // namespace LxDetail

// A method reference: a code entry and its target. Calling it calls the code on the target.
// Two references are equal when both code and target are equal, so a handler can be removed
// with a freshly made reference to the same member of the same object. The target is taken
// as the class that declares the member, so references made through a base or a derived
// pointer to the same object are equal.
//
//   FIdle.Add(TLxMethod::Of<&TMyModule::DoUpdate>(this));
struct TLxMethod
{
  using TCode = void (*)(void *target);

  TCode Code = nullptr;
  void *Target = nullptr;

  TLxMethod() = default;
  TLxMethod(TCode code, void *target) : Code(code), Target(target) {}

  // A reference to a member function without arguments of the object `target`.
  template <auto Member>
  static TLxMethod Of(typename LxDetail::MemberClass<decltype(Member)>::type *target)
  {
    return TLxMethod(&Thunk<Member>, const_cast<void *>(static_cast<const void *>(target)));
  }

  void operator()() const
  {
    if (Code)
      Code(Target);
  }
  bool Assigned() const { return Code != nullptr; }
  explicit operator bool() const { return Assigned(); }

  friend bool operator==(const TLxMethod &a, const TLxMethod &b)
  {
    return a.Code == b.Code && a.Target == b.Target;
  }

private:
  template <auto Member>
  static void Thunk(void *target)
  {
    using C = typename LxDetail::MemberClass<decltype(Member)>::type;
    (static_cast<C *>(target)->*Member)();
  }
};

// Ordered list of method references; every entry is the list's own copy.
class TLxMethodList
{
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // Appends a copy; returns its index.
  int Add(const TLxMethod &method);
  // A copy of the entry; an empty reference for an index out of range.
  TLxMethod Get(int index) const;
  // Walks from the last entry to the first and deletes the first one equal to `method`.
  // Returns that entry's index, or -1 when none is equal.
  int Remove(const TLxMethod &method);
  int IndexOf(const TLxMethod &method) const;
  // Deletes the entry at `index`; returns false when the index is out of range.
  bool Delete(int index);
  void Clear() { FItems.clear(); }

private:
  std::vector<TLxMethod> FItems;
};

// ---------------------------------------------------------------------------------------------
// Structured data format (SDF)
// ---------------------------------------------------------------------------------------------
//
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

// ---------------------------------------------------------------------------------------------
// Property bags
// ---------------------------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------------------------
// Command history
// ---------------------------------------------------------------------------------------------

// One completed edit, already applied when it is added to a history.
class TLxCommandState
{
public:
  virtual ~TLxCommandState() = default;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
};

// Undo list with a cursor: states below Position() can be undone, the rest redone.
class TLxCommandHistoryList
{
public:
  TLxCommandHistoryList() = default;
  ~TLxCommandHistoryList();
  TLxCommandHistoryList(const TLxCommandHistoryList &) = delete;
  TLxCommandHistoryList &operator=(const TLxCommandHistoryList &) = delete;

  int Count() const { return static_cast<int>(FStates.size()); }
  int Position() const { return FPosition; }
  TLxCommandState *States(int index) const;

  bool CanUndo() const { return FPosition > 0; }
  bool CanRedo() const { return FPosition < Count(); }
  // Discards the redo tail, then appends the state (taking ownership). None is ignored.
  void Add(TLxCommandState *state);
  void Add(std::unique_ptr<TLxCommandState> state) { Add(state.release()); }
  // The cursor moves before the state's Undo runs and after its Redo returns, so a failing
  // (throwing) Undo counts as done and a failing Redo stays redoable.
  void Undo();
  void Redo();
  void ClearRedo();
  TLxCommandState *NextUndo() const;
  TLxCommandState *NextRedo() const;

private:
  std::vector<TLxCommandState *> FStates;
  int32_t FPosition = 0;
};

// ---------------------------------------------------------------------------------------------
// File formats, file information and thumbnails
// ---------------------------------------------------------------------------------------------

struct TLxFileFormatInfo
{
  int32_t Id = 0;
  QString Description;
  QString Mask;       // "*.jpg;*.jpeg"
  QString DefaultExt; // ".jpg"

  friend bool operator==(const TLxFileFormatInfo &, const TLxFileFormatInfo &) = default;
};
using TLxFileFormatArray = std::vector<TLxFileFormatInfo>;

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

// "Description (Mask)|Mask" per entry, joined by "|".
QString BuildFilter(const TLxFileFormatArray &formats);
// Turns a "|"-separated filter of BuildFilter into a file dialog's ";;"-separated one:
// "JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg" becomes "JPEG (*.jpg *.jpeg)". Entry order is kept.
QString FilterToQtFilter(const QString &filter);
// The same filter straight from the records.
QString BuildQtFilter(const TLxFileFormatArray &formats);
int IndexOfFormat(const TLxFileFormatArray &formats, int32_t id);
void MakeFormatInfo(int32_t id, const QString &description, const QString &mask,
                    TLxFileFormatInfo &info, const QString &defaultExt = QString());
// (left, top, right, bottom) -> (left, top, width, height) in the same four fields.
TLxRect RectToBounds(const TLxRect &rect);

// Numbered texts of the current language for the generic open filter (146 all supported
// formats, 147 all files). The localizer installs its lookup; without one English texts
// are used.
using TLxLocalStringFunc = QString (*)(int id);
void LxSetLocalStringFunc(TLxLocalStringFunc func);
QString LxLocalString(int id);

// Description of a file shown under the preview of the open dialog.
class TLxFileInfo
{
public:
  explicit TLxFileInfo(const QString &fileName) : FFileName(fileName) {}
  virtual ~TLxFileInfo() = default;
  const QString &FileName() const { return FFileName; }
  virtual void GetDescription(QString &text);

protected:
  QString FFileName;
};

// A small preview of a file.
class TLxThumbnail
{
public:
  virtual ~TLxThumbnail() = default;
  // Paints the preview inside `area` and returns the rectangle it covered.
  virtual void Draw(QPainter &painter, const TLxRect &area, TLxRect &drawn) = 0;
};

class TLxFileFormats
{
public:
  virtual ~TLxFileFormats() = default;
  virtual int Count() const = 0;
  virtual TLxFileFormatInfo Items(int index) const = 0;
  virtual bool GetFileInfo(const QString &fileName, std::unique_ptr<TLxFileInfo> &info);
  virtual bool GetThumbnail(const QString &fileName, int width, int height,
                            std::unique_ptr<TLxThumbnail> &thumbnail);
  virtual void GetSaveFormats(TLxFileFormatArray &formats);
  // Every format, then "all supported" (every mask) and "all files" (*.*), both with Id 0.
  virtual void GetOpenFormats(TLxFileFormatArray &formats);
  int IndexOf(int32_t id) const;
};

class TLxDocumentFormats : public TLxFileFormats
{
public:
  virtual bool Load(TLxDocument *document, const QString &fileName, int32_t &formatId) = 0;
  virtual bool Save(TLxDocument *document, const QString &fileName, int32_t formatId) = 0;
  // After a failed Load: why the file did not open, in the user's language ("" when unknown).
  virtual QString LoadFailureReason(const QString &fileName) { (void)fileName; return {}; }
  // After a failed Save: whether the user stopped it on the way (nothing to report), and
  // otherwise why it failed, in the user's language ("" when unknown).
  virtual bool SaveCancelled() const { return false; }
  virtual QString SaveFailureReason() const { return {}; }
};

// ---------------------------------------------------------------------------------------------
// Map modes
// ---------------------------------------------------------------------------------------------

// Integer mapping between logical and device coordinates:
// device = floor((logical - LogOrg) * DevExt / LogExt) + DevOrg, per axis, and the inverse
// likewise; the quotient is taken in extended precision.
class TLxMapMode
{
public:
  virtual ~TLxMapMode() = default;

  QPoint DeviceToLogical(const QPoint &p) const;
  QPoint LogicalToDevice(const QPoint &p) const;
  TLxRect LogicalToDeviceRect(const TLxRect &r) const;

  // Hundredths of a millimetre from the physical page corner: extents are the printable size
  // in pixels and in millimetres x 100, the device origin is minus the physical offset of the
  // printable area in pixels.
  void SetFromDevice(int printableWidthPx, int printableHeightPx, int printableWidthMm,
                     int printableHeightMm, int physicalOffsetXPx, int physicalOffsetYPx);
  void SetFromDevice(const QPaintDevice &device, int physicalOffsetXPx = 0,
                     int physicalOffsetYPx = 0);

  static int32_t MillimetresToUnits(float x);
  static int32_t CentimetresToUnits(float x);
  static int32_t InchesToUnits(float x);
  static int32_t PointsToUnits(float x);
  static float UnitsToMillimetres(int32_t n);
  static float UnitsToCentimetres(int32_t n);
  static float UnitsToInches(int32_t n);
  static float UnitsToPoints(int32_t n);

  int32_t FLogOrgX = 0, FLogOrgY = 0;
  int32_t FLogExtX = 1, FLogExtY = 1;
  int32_t FDevOrgX = 0, FDevOrgY = 0;
  int32_t FDevExtX = 1, FDevExtY = 1;
};

// Logical units are hundredths of a millimetre.
class TLxHiMetric : public TLxMapMode
{
};
