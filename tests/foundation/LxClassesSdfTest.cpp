/*
 * Tests TLxSDFWriter and TLxSDFReader, which write and parse a binary settings stream of value
 * records and nested node records, each with an id and optionally a type and data. The writer
 * tests compare exact bytes, including the field sizes chosen for ids, types and lengths. The
 * reader parses the record structure into a tree of TLxSDFItems, while value bytes are read from
 * the stream on request. Lookups go by id, or by id plus GUID, inside the node made current by
 * OpenNode and CloseNode. Read methods check type and length before changing the destination. The
 * damaged and truncated streams check that everything parsed before a bad record is kept.
 */
#include "foundation/LxSDF.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

const QUuid kHelpGuid(QStringLiteral("{3F084D7D-FB21-44A5-BA4F-B6FF3AE0B41D}"));
const QUuid kEditorGuid(QStringLiteral("{E1195915-FFAE-4A56-B331-F4567336FF25}"));

// Spaces are removed before decoding, so the expected bytes can be written in space-separated
// groups.
QByteArray Hex(const char *text)
{
  QByteArray h(text);
  h.replace(' ', "");
  return QByteArray::fromHex(h);
}

// Runs `write` against a writer over a fresh buffer and returns the bytes written.
QByteArray Written(const std::function<void(TLxSDFWriter &)> &write)
{
  QByteArray bytes;
  // The buffer is created with new and handed to the writer with true, and this function never
  // deletes it. The inner scope ends the writer's life before bytes is returned.
  auto *buffer = new QBuffer(&bytes);
  buffer->open(QIODevice::WriteOnly);
  {
    TLxSDFWriter w(buffer, true);
    write(w);
  }
  return bytes;
}

// The settings of two components as the program writes them: the document editor with its
// recent-files node, and the graphics editor.
QByteArray TwoComponents()
{
  // Both component nodes use id 1 and differ only by GUID. The first nests an integer-valued node
  // that holds two strings; the second holds an integer and a Boolean.
  return Written([](TLxSDFWriter &w) {
    w.BeginNode(1, QUuid(QStringLiteral("{C0F4C248-34D7-4014-8116-24BEE9AB5C30}")));
    // The node's own value, 2, is the number of strings that follow.
    w.BeginNode(1, int32_t(2));
    w.WriteWideString(1, QStringLiteral("/photos/a.jpg"));
    w.WriteWideString(2, QStringLiteral("/photos/b.jpg"));
    w.EndNode();
    w.EndNode();
    w.BeginNode(1, kEditorGuid);
    w.WriteInteger(1, 80);
    w.WriteBoolean(2, true);
    w.EndNode();
  });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writer: exact bytes
// ---------------------------------------------------------------------------------------------

TEST(SdfWriter, WorkedExampleByteForByte)
{
  const QByteArray bytes = Written([](TLxSDFWriter &w) {
    // Each writer call returns true when it succeeds.
    EXPECT_TRUE(w.BeginNode(1, kHelpGuid));
    EXPECT_TRUE(w.WriteBoolean(1, true));
    EXPECT_TRUE(w.EndNode());
  });
  // Both sides are compared as hex text, so a failure prints readable byte groups rather than raw
  // bytes.
  EXPECT_EQ(bytes.toHex(' '),
            Hex("D5 01 0D 10 7D 4D 08 3F 21 FB A5 44 BA 4F B6 FF 3A E0 B4 1D 55 01 01 01 01 00")
              .toHex(' '));
}

// gtest uses name as the parameter name, so it has to be a valid identifier.
struct WriteCase
{
  const char *name;
  std::function<void(TLxSDFWriter &)> write;
  const char *hex;
};

class SdfWriterForms : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(SdfWriterForms, UsesTheSmallestFieldForms)
{
  // Each case writes into a fresh buffer, so the expected hex is the whole output.
  EXPECT_EQ(Written(GetParam().write).toHex(' '), Hex(GetParam().hex).toHex(' '));
}

// The case names give the field sizes. An id takes no bytes at 0, one byte up to 255, two bytes
// from 256 to 65535 and four above that. A type of 65536 also takes four bytes, and text is
// written as UTF-16 little endian.
INSTANTIATE_TEST_SUITE_P(
  Records, SdfWriterForms,
  ::testing::Values(
    WriteCase{"Integer300Id2", [](TLxSDFWriter &w) { w.WriteInteger(2, 300); },
              "55 02 05 04 2C 01 00 00"},
    WriteCase{"Integer300Id300", [](TLxSDFWriter &w) { w.WriteInteger(300, 300); },
              "65 2C 01 05 04 2C 01 00 00"},
    WriteCase{"EmptyText", [](TLxSDFWriter &w) { w.WriteWideString(1, QString()); },
              "54 01 0C"},
    WriteCase{"Id0TakesNoBytes", [](TLxSDFWriter &w) { w.WriteBoolean(0, false); },
              "45 01 01 00"},
    WriteCase{"NegativeInteger", [](TLxSDFWriter &w) { w.WriteInteger(1, -2); },
              "55 01 05 04 FE FF FF FF"},
    WriteCase{"Id255OneByte", [](TLxSDFWriter &w) { w.WriteBoolean(255, true); },
              "55 FF 01 01 01"},
    WriteCase{"Id256TwoBytes", [](TLxSDFWriter &w) { w.WriteBoolean(256, true); },
              "65 00 01 01 01 01"},
    WriteCase{"Id65535TwoBytes", [](TLxSDFWriter &w) { w.WriteBoolean(65535, true); },
              "65 FF FF 01 01 01"},
    WriteCase{"Id65536FourBytes", [](TLxSDFWriter &w) { w.WriteBoolean(65536, true); },
              "75 00 00 01 00 01 01 01"},
    WriteCase{"IdMaxUnsigned", [](TLxSDFWriter &w) { w.WriteBoolean(0xFFFFFFFFu, true); },
              "75 FF FF FF FF 01 01 01"},
    WriteCase{"Type65536FourBytes",
              [](TLxSDFWriter &w) { w.WriteRecord(LxSDFKindValue, 1, 65536, nullptr, 0); },
              "5C 01 00 00 01 00"},
    WriteCase{"EmptyBinary", [](TLxSDFWriter &w) { w.WriteBinary(3, nullptr, 0); },
              "54 03 0E"},
    WriteCase{"TextIsUtf16LittleEndian",
              [](TLxSDFWriter &w) { w.WriteWideString(1, QString::fromUtf8("A\xC3\xBC")); },
              "55 01 0C 04 41 00 FC 00"},
    WriteCase{"IntegerNode", [](TLxSDFWriter &w) { w.BeginNode(1, int32_t(0)); },
              "D5 01 05 04 00 00 00 00"},
    WriteCase{"EmptyNode",
              [](TLxSDFWriter &w) {
                w.BeginNode(7, kEditorGuid);
                w.EndNode();
              },
              "D5 07 0D 10 15 59 19 E1 AE FF 56 4A B3 31 F4 56 73 36 FF 25 00"}),
  [](const ::testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// 65535 is the largest length that fits a two-byte field, giving a 5-byte header. 65536 needs a
// four-byte field and a 7-byte header.
TEST(SdfWriter, LengthFieldGrowsAt65536)
{
  const QByteArray two = Written([](TLxSDFWriter &w) {
    const QByteArray data(65535, 'x');
    w.WriteBinary(1, data.constData(), 65535);
  });
  EXPECT_EQ(two.left(5), Hex("56 01 0E FF FF"));
  EXPECT_EQ(two.size(), 5 + 65535);

  const QByteArray four = Written([](TLxSDFWriter &w) {
    const QByteArray data(65536, 'x');
    w.WriteBinary(1, data.constData(), 65536);
  });
  EXPECT_EQ(four.left(7), Hex("57 01 0E 00 00 01 00"));
  EXPECT_EQ(four.size(), 7 + 65536);
}

TEST(SdfWriter, WithoutStreamWritesNothingAndFails)
{
  // With no stream, every call returns false, node calls included.
  TLxSDFWriter w(nullptr, false);
  EXPECT_FALSE(w.BeginNode(1, kHelpGuid));
  EXPECT_FALSE(w.BeginNode(1, int32_t(3)));
  EXPECT_FALSE(w.EndNode());
  EXPECT_FALSE(w.WriteInteger(1, 1));
  EXPECT_FALSE(w.WriteBoolean(1, true));
  EXPECT_FALSE(w.WriteBinary(1, "ab", 2));
  EXPECT_FALSE(w.WriteWideString(1, QStringLiteral("x")));
}

TEST(SdfWriter, StreamThatRefusesBytesIsReportedAsFailure)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // A read-only buffer refuses writes. The writer reports the failure as false, and no bytes end
  // up in the array.
  buffer.open(QIODevice::ReadOnly);
  TLxSDFWriter w(&buffer, false);
  EXPECT_FALSE(w.WriteInteger(1, 1));
  EXPECT_TRUE(bytes.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Reader: lookups and value rules
// ---------------------------------------------------------------------------------------------

TEST(SdfReader, ReadsTheWorkedExample)
{
  TLxSDFReader r(Hex("D5 01 0D 10 7D 4D 08 3F 21 FB A5 44 BA 4F B6 FF 3A E0 B4 1D 55 01 01 01 01 00"));
  // Before any OpenNode the reader is at the top level, which shows as a null Current.
  EXPECT_EQ(r.Current(), nullptr);
  ASSERT_TRUE(r.OpenNode(1, kHelpGuid));
  bool value = false;
  EXPECT_TRUE(r.ReadBoolean(1, value));
  EXPECT_TRUE(value);
  r.CloseNode();
  EXPECT_EQ(r.Current(), nullptr);
  // The GUID has to match as well as the id.
  EXPECT_FALSE(r.OpenNode(1, kEditorGuid));
}

TEST(SdfReader, SettingsRoundTrip)
{
  TLxSDFReader r(TwoComponents());
  EXPECT_EQ(r.Current(), nullptr);
  // Root holds the top-level items, which are the two component nodes.
  ASSERT_EQ(r.Root().NodeCount(), 2);

  // The graphics editor's node is found by its GUID even though it comes second.
  ASSERT_TRUE(r.OpenNode(1, kEditorGuid));
  int32_t quality = 0;
  bool flag = false;
  EXPECT_TRUE(r.ReadInteger(1, quality));
  EXPECT_TRUE(r.ReadBoolean(2, flag));
  EXPECT_EQ(quality, 80);
  EXPECT_TRUE(flag);
  r.CloseNode();

  // The recent-files node carries its count as its own value, reached through id 0.
  ASSERT_TRUE(r.OpenNode(1, QUuid(QStringLiteral("{C0F4C248-34D7-4014-8116-24BEE9AB5C30}"))));
  // An id-only OpenNode searches inside the current node, here the document editor's node.
  ASSERT_TRUE(r.OpenNode(1));
  int32_t count = 0;
  EXPECT_TRUE(r.ReadInteger(0, count));
  ASSERT_EQ(count, 2);
  QString first, second;
  EXPECT_TRUE(r.ReadWideString(1, first));
  EXPECT_TRUE(r.ReadWideString(2, second));
  EXPECT_EQ(first, QStringLiteral("/photos/a.jpg"));
  EXPECT_EQ(second, QStringLiteral("/photos/b.jpg"));
  r.CloseNode();
  r.CloseNode();
  EXPECT_EQ(r.Current(), nullptr);
  r.CloseNode(); // at the top level already: stays there
  EXPECT_EQ(r.Current(), nullptr);
}

TEST(SdfReader, EmptyStreamYieldsAnEmptyTree)
{
  // Braces pick the QByteArray constructor. With parentheses this line would be parsed as a
  // function declaration.
  TLxSDFReader r{QByteArray()};
  EXPECT_EQ(r.Root().NodeCount(), 0);
  EXPECT_EQ(r.Root().ElementCount(), 0);
  EXPECT_FALSE(r.OpenNode(1));
  EXPECT_FALSE(r.OpenNode(1, kHelpGuid));
  EXPECT_EQ(r.FindElement(0), nullptr);
  int32_t v = 5;
  EXPECT_FALSE(r.ReadInteger(1, v));
  // A failed read leaves the destination untouched.
  EXPECT_EQ(v, 5);
}

TEST(SdfReader, ReaderWithoutStreamFindsNothing)
{
  TLxSDFReader r(nullptr, false);
  EXPECT_FALSE(r.OpenNode(1));
  char b[4];
  EXPECT_FALSE(r.ReadData(nullptr, b, 4));
}

TEST(SdfReader, NodesWithTheSameIdAreToldApartByGuid)
{
  TLxSDFReader r(Written([](TLxSDFWriter &w) {
    w.BeginNode(1, kEditorGuid);
    w.WriteInteger(1, 10);
    w.EndNode();
    w.BeginNode(1, kHelpGuid);
    w.WriteInteger(1, 20);
    w.EndNode();
  }));
  int32_t v = 0;
  ASSERT_TRUE(r.OpenNode(1, kHelpGuid));
  EXPECT_TRUE(r.ReadInteger(1, v));
  EXPECT_EQ(v, 20);
  r.CloseNode();
  // Without a GUID, the first node with id 1 is opened, which is the editor's node written first.
  ASSERT_TRUE(r.OpenNode(1));
  EXPECT_TRUE(r.ReadInteger(1, v));
  EXPECT_EQ(v, 10);
  r.CloseNode();
}

TEST(SdfReader, NodeWithoutChildrenIsFound)
{
  TLxSDFReader r(Hex("D5 07 0D 10 15 59 19 E1 AE FF 56 4A B3 31 F4 56 73 36 FF 25 00 55 01 01 01 07"));
  ASSERT_TRUE(r.OpenNode(7, kEditorGuid));
  EXPECT_EQ(r.Current()->Items().ElementCount(), 0);
  r.CloseNode();
  int32_t v = 0;
  EXPECT_TRUE(r.ReadInteger(1, v)); // the value after the node is at the top level
  EXPECT_EQ(v, 7);
}

TEST(SdfReader, GuidLookupNeedsTypeAndLength)
{
  // Same 16 bytes, but typed as raw bytes: not a GUID node.
  QByteArray bytes = Hex("D5 01 0E 10") + LxGuidToBytes(kHelpGuid) + Hex("00");
  TLxSDFReader r(bytes);
  // A GUID lookup needs the GUID type as well as the 16 bytes. An id-only lookup ignores the
  // node's value, so the same node is still found.
  EXPECT_FALSE(r.OpenNode(1, kHelpGuid));
  EXPECT_TRUE(r.OpenNode(1));
}

TEST(SdfReader, ValueAndNodeWithTheSameIdDoNotCollide)
{
  // Id 1 names both a top-level value (11) and a node. The node's own value (22) is read through
  // id 0, and the node also holds its own id-1 value (33).
  TLxSDFReader r(Hex("55 01 05 04 0B 00 00 00  D5 01 05 04 16 00 00 00 55 01 05 04 21 00 00 00 00"));
  int32_t v = 0;
  EXPECT_TRUE(r.ReadInteger(1, v));
  EXPECT_EQ(v, 11);
  ASSERT_TRUE(r.OpenNode(1));
  EXPECT_TRUE(r.ReadInteger(0, v));
  EXPECT_EQ(v, 22);
  EXPECT_TRUE(r.ReadInteger(1, v));
  EXPECT_EQ(v, 33);
}

TEST(SdfReader, KindTwoIsReadAsANode)
{
  TLxSDFReader r(Hex("95 04 05 04 01 00 00 00 55 01 01 01 01 00"));
  // A kind-2 record opens a node, so the Boolean after it is read as that node's child.
  ASSERT_TRUE(r.OpenNode(4));
  bool b = false;
  EXPECT_TRUE(r.ReadBoolean(1, b));
  EXPECT_TRUE(b);
}

struct IntegerCase
{
  const char *name;
  const char *hex; // one value element with id 1
  bool found;
  int32_t expected; // the destination starts at 12345
};

class SdfReadInteger : public ::testing::TestWithParam<IntegerCase>
{
};

// A result of true with 12345 unchanged means the element was found but could not be converted.
TEST_P(SdfReadInteger, TypeAndLengthRules)
{
  TLxSDFReader r(Hex(GetParam().hex));
  int32_t v = 12345;
  EXPECT_EQ(r.ReadInteger(1, v), GetParam().found);
  EXPECT_EQ(v, GetParam().expected);
}

// Byte and short forms are widened according to their signedness. A present element with the wrong
// type or length, or with no data, returns true and leaves the value alone; of these cases, only
// the absent id returns false.
INSTANTIATE_TEST_SUITE_P(
  Values, SdfReadInteger,
  ::testing::Values(IntegerCase{"Int32", "55 01 05 04 00 00 00 80", true, INT32_MIN},
                    IntegerCase{"SignedByte", "55 01 01 01 FF", true, -1},
                    IntegerCase{"UnsignedByte", "55 01 02 01 FF", true, 255},
                    IntegerCase{"SignedShort", "55 01 03 02 FE FF", true, -2},
                    IntegerCase{"UnsignedShort", "55 01 04 02 FE FF", true, 65534},
                    IntegerCase{"Int32WithWrongLength", "55 01 05 02 01 00", true, 12345},
                    IntegerCase{"ByteWithLength2", "55 01 01 02 01 00", true, 12345},
                    IntegerCase{"Text", "55 01 0C 02 31 00", true, 12345},
                    IntegerCase{"Binary4", "55 01 0E 04 01 00 00 00", true, 12345},
                    IntegerCase{"NoLength", "54 01 05", true, 12345},
                    IntegerCase{"OtherId", "55 02 05 04 01 00 00 00", false, 12345}),
  [](const ::testing::TestParamInfo<IntegerCase> &info) { return std::string(info.param.name); });

TEST(SdfReader, ReadBooleanFollowsReadInteger)
{
  // ReadBoolean returns what ReadInteger would, and sets the flag to whether the integer is
  // non-zero.
  TLxSDFReader r(Hex("55 01 01 01 00  55 02 05 04 00 01 00 00  55 03 0C 02 31 00"));
  bool b = true;
  EXPECT_TRUE(r.ReadBoolean(1, b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(r.ReadBoolean(2, b)); // 256 is not zero
  EXPECT_TRUE(b);
  b = false;
  EXPECT_TRUE(r.ReadBoolean(3, b)); // present, wrong type: unchanged
  EXPECT_FALSE(b);
  b = true;
  EXPECT_FALSE(r.ReadBoolean(4, b));
  EXPECT_TRUE(b);
}

TEST(SdfReader, ReadWideStringRules)
{
  // 1: "Hi"; 2: odd length 5 -> two units; 3: an integer; 4: empty text;
  // 5: a character outside the basic plane (surrogate pair).
  TLxSDFReader r(Hex("55 01 0C 04 48 00 69 00"
                     "55 02 0C 05 41 00 42 00 43"
                     "55 03 05 04 01 00 00 00"
                     "54 04 0C"
                     "55 05 0C 04 3D D8 00 DE"));
  QString t = QStringLiteral("keep");
  EXPECT_TRUE(r.ReadWideString(1, t));
  EXPECT_EQ(t, QStringLiteral("Hi"));
  EXPECT_TRUE(r.ReadWideString(2, t));
  EXPECT_EQ(t, QStringLiteral("AB"));
  t = QStringLiteral("keep");
  // A present element of a non-text type returns true and leaves the text unchanged, as
  // ReadInteger does.
  EXPECT_TRUE(r.ReadWideString(3, t));
  EXPECT_EQ(t, QStringLiteral("keep"));
  EXPECT_TRUE(r.ReadWideString(4, t));
  EXPECT_TRUE(t.isEmpty());
  EXPECT_TRUE(r.ReadWideString(5, t));
  EXPECT_EQ(t, QString::fromUtf8("\xF0\x9F\x98\x80"));
  t = QStringLiteral("keep");
  EXPECT_FALSE(r.ReadWideString(6, t));
  EXPECT_EQ(t, QStringLiteral("keep"));
}

TEST(SdfReader, ReadBinaryNeedsTheExactLength)
{
  TLxSDFReader r(Hex("55 02 0E 03 0A 0B 0C  54 03 0E"));
  unsigned char b[4] = {1, 2, 3, 4};
  // The size has to equal the stored length exactly. Sizes 4 and 2 both fail without touching b;
  // size 3 fills b[0] to b[2] and leaves b[3].
  EXPECT_FALSE(r.ReadBinary(2, b, 4));
  EXPECT_FALSE(r.ReadBinary(2, b, 2));
  EXPECT_EQ(b[0], 1);
  EXPECT_TRUE(r.ReadBinary(2, b, 3));
  EXPECT_EQ(b[0], 0x0A);
  EXPECT_EQ(b[2], 0x0C);
  EXPECT_EQ(b[3], 4);
  // An element with no data matches a size of 0. An absent id fails even for size 0.
  EXPECT_TRUE(r.ReadBinary(3, b, 0));
  EXPECT_FALSE(r.ReadBinary(9, b, 0));
}

TEST(SdfReader, ValuesAreReadFromTheStreamOnDemand)
{
  QByteArray bytes = Hex("55 01 05 04 01 00 00 00");
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TLxSDFReader r(&buffer, false);
  // Changing the buffer after the reader was built changes what ReadInteger returns, so the value
  // bytes are fetched from the device at read time.
  bytes[4] = 0x2A; // the stream's content after parsing is what a read sees
  int32_t v = 0;
  EXPECT_TRUE(r.ReadInteger(1, v));
  EXPECT_EQ(v, 42);
  // DataOffset 4 is where the value bytes start, after the record's four header bytes.
  EXPECT_EQ(r.FindElement(1)->DataOffset(), 4);
}

namespace
{
// A pipe-like device that cannot seek.
class SequentialDevice : public QIODevice
{
public:
  // Opened read-only on construction; FPos counts how many bytes have been consumed.
  explicit SequentialDevice(QByteArray data) : FData(std::move(data)) { open(ReadOnly); }
  // QIODevice refuses to seek on a sequential device, so a reader that fetches values later has to
  // keep its own copy of the bytes.
  bool isSequential() const override { return true; }

protected:
  qint64 readData(char *data, qint64 maxSize) override
  {
    // Returns 0 once all data is consumed, which QIODevice treats as the end of data.
    const qint64 n = std::min<qint64>(maxSize, FData.size() - FPos);
    memcpy(data, FData.constData() + FPos, n);
    FPos += n;
    return n;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  QByteArray FData;
  qint64 FPos = 0;
};
} // namespace

TEST(SdfReader, SequentialStreamIsBufferedForLookups)
{
  // Passing true hands the device to the reader, and this test never deletes it.
  TLxSDFReader r(new SequentialDevice(TwoComponents()), true);
  ASSERT_TRUE(r.OpenNode(1, kEditorGuid));
  int32_t v = 0;
  EXPECT_TRUE(r.ReadInteger(1, v));
  EXPECT_EQ(v, 80);
}

// ---------------------------------------------------------------------------------------------
// Reader: damaged streams
// ---------------------------------------------------------------------------------------------

TEST(SdfReader, UnclosedNodeKeepsItsValuesAndLookupsStartAtTheTopLevel)
{
  // The fixture is the graphics editor's node without its end record.
  QFile f(QStringLiteral(HALVORA_TEST_DATA "/sdf_settings_unclosed_node.cfg"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  TLxSDFReader r(&f, false);
  EXPECT_EQ(r.Current(), nullptr);
  ASSERT_TRUE(r.OpenNode(1, kEditorGuid));
  int32_t v = 0;
  EXPECT_TRUE(r.ReadInteger(1, v));
  EXPECT_EQ(v, 80);
  bool b = false;
  EXPECT_TRUE(r.ReadBoolean(2, b));
  EXPECT_TRUE(b);
}

namespace
{

// Settings of several components as the program lays them out, and where each component's
// node ends in the bytes.
struct ComponentSettings
{
  QUuid guid;
  std::function<void(TLxSDFWriter &)> write;
  std::function<void(TLxSDFReader &)> expectValues; // called with the component's node open
};

// Each component is written in this order as a node with id 1 and its GUID. Only the second nests
// a further node.
const ComponentSettings kComponents[] = {
  {QUuid(QStringLiteral("{5B1D0A52-79C4-4F0E-9E0B-0A3C8E8C3A11}")),
   [](TLxSDFWriter &w) {
     w.WriteInteger(1, 1031);
     // Only the first three bytes are set and the other 41 are zero; the reader checks byte 2.
     const char placement[44] = {1, 2, 3};
     w.WriteBinary(2, placement, sizeof placement);
   },
   [](TLxSDFReader &r) {
     int32_t language = 0;
     EXPECT_TRUE(r.ReadInteger(1, language));
     EXPECT_EQ(language, 1031);
     char placement[44] = {};
     EXPECT_TRUE(r.ReadBinary(2, placement, sizeof placement));
     EXPECT_EQ(placement[2], 3);
   }},
  {QUuid(QStringLiteral("{C0F4C248-34D7-4014-8116-24BEE9AB5C30}")),
   [](TLxSDFWriter &w) {
     w.BeginNode(1, int32_t(2));
     w.WriteWideString(1, QStringLiteral("/photos/a.jpg"));
     w.WriteWideString(2, QStringLiteral("/photos/b.jpg"));
     w.EndNode();
   },
   [](TLxSDFReader &r) {
     ASSERT_TRUE(r.OpenNode(1));
     QString first, second;
     EXPECT_TRUE(r.ReadWideString(1, first));
     EXPECT_TRUE(r.ReadWideString(2, second));
     EXPECT_EQ(first, QStringLiteral("/photos/a.jpg"));
     EXPECT_EQ(second, QStringLiteral("/photos/b.jpg"));
     r.CloseNode();
   }},
  {kEditorGuid,
   [](TLxSDFWriter &w) {
     w.WriteInteger(1, 80);
     w.WriteBoolean(2, true);
     w.WriteWideString(4, QStringLiteral("test:0"));
   },
   [](TLxSDFReader &r) {
     int32_t quality = 0;
     bool upright = false;
     QString device;
     EXPECT_TRUE(r.ReadInteger(1, quality));
     EXPECT_TRUE(r.ReadBoolean(2, upright));
     EXPECT_TRUE(r.ReadWideString(4, device));
     EXPECT_EQ(quality, 80);
     EXPECT_TRUE(upright);
     EXPECT_EQ(device, QStringLiteral("test:0"));
   }},
  {kHelpGuid, [](TLxSDFWriter &w) { w.WriteInteger(3, 7); },
   [](TLxSDFReader &r) {
     int32_t v = 0;
     EXPECT_TRUE(r.ReadInteger(3, v));
     EXPECT_EQ(v, 7);
   }},
};

} // namespace

// A settings file cut at any byte: every component whose node was complete before the cut is
// found from the top level with all its values, wherever the cut falls in the nodes after it.
TEST(SdfReader, SettingsCutAtEveryByteKeepTheCompletedComponents)
{
  QByteArray full;
  std::vector<qsizetype> nodeEnds;
  {
    QBuffer buffer(&full);
    buffer.open(QIODevice::WriteOnly);
    TLxSDFWriter w(&buffer, false);
    for (const ComponentSettings &c : kComponents)
    {
      w.BeginNode(1, c.guid);
      c.write(w);
      w.EndNode();
      // After EndNode, buffer.pos() is the offset just past this component's node, so any cut at
      // or beyond it leaves the node complete.
      nodeEnds.push_back(buffer.pos());
    }
  }
  // cut runs up to and including full.size(), so the untruncated stream is checked too.
  for (qsizetype cut = 0; cut <= full.size(); ++cut)
  {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    TLxSDFReader r(full.left(cut));
    for (size_t i = 0; i < nodeEnds.size(); ++i)
    {
      // The node ends increase, so every later component is also cut and the loop can stop here.
      if (nodeEnds[i] > cut)
        break;
      SCOPED_TRACE("component " + std::to_string(i));
      ASSERT_TRUE(r.OpenNode(1, kComponents[i].guid));
      kComponents[i].expectValues(r);
      r.CloseNode();
      // Closing after each component has to return to the top level, even when a later node is cut
      // partway.
      EXPECT_EQ(r.Current(), nullptr);
    }
  }
}

TEST(SdfReader, StrayEndRecordHidesEverythingAfterIt)
{
  QFile f(QStringLiteral(HALVORA_TEST_DATA "/sdf_settings_stray_end.cfg"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  TLxSDFReader r(&f, false);
  int32_t v = 0;
  // Only the value before the stray end record is parsed, so id 2, which comes after it, is
  // absent.
  EXPECT_TRUE(r.ReadInteger(1, v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(r.ReadInteger(2, v));
  EXPECT_EQ(r.Root().ElementCount(), 1);
  EXPECT_EQ(r.Root().NodeCount(), 0);
  EXPECT_EQ(r.Current(), nullptr);
}

struct DamagedCase
{
  const char *name;
  const char *hex;
  int elements; // top-level value elements kept
  int nodes;    // top-level nodes kept
};

class SdfDamaged : public ::testing::TestWithParam<DamagedCase>
{
};

TEST_P(SdfDamaged, KeepsWhatWasParsedBeforeTheBadRecord)
{
  TLxSDFReader r(Hex(GetParam().hex));
  EXPECT_EQ(r.Root().ElementCount(), GetParam().elements);
  EXPECT_EQ(r.Root().NodeCount(), GetParam().nodes);
  // Every kept element holds 7, so each one must also read back intact.
  for (int i = 0; i < r.Root().ElementCount(); ++i)
  {
    int32_t v = 0;
    EXPECT_TRUE(r.ReadInteger(r.Root().Elements(i)->Id(), v));
    EXPECT_EQ(v, 7);
  }
}

// Each stream starts with a good integer element holding 7, followed by a record that is cut short
// or cannot fit. In the last case a node with its end record comes before the unusable bytes, so
// one node is kept as well.
INSTANTIATE_TEST_SUITE_P(
  Streams, SdfDamaged,
  ::testing::Values(
    DamagedCase{"DataRunsPastTheEnd", "55 01 05 04 07 00 00 00 55 02 05 0A 07 00 00", 1, 0},
    DamagedCase{"LengthFieldCutShort", "55 01 05 04 07 00 00 00 57 02 05 04 00", 1, 0},
    DamagedCase{"IdFieldCutShort", "55 01 05 04 07 00 00 00 75 02 00", 1, 0},
    DamagedCase{"HugeLength", "55 01 05 04 07 00 00 00 57 02 0E FF FF FF FF 00", 1, 0},
    DamagedCase{"NodeDataPastTheEnd", "55 01 05 04 07 00 00 00 D5 01 0D 10 7D 4D", 1, 0},
    DamagedCase{"TrailingHeaderOnly", "55 01 05 04 07 00 00 00 55", 1, 0},
    DamagedCase{"EndAfterNodeThenGarbage",
                "D4 01 05 00 55 01 05 04 07 00 00 00 FF FF", 1, 1}),
  [](const ::testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

// Cutting a valid stream anywhere keeps exactly the records that lie wholly before the cut.
TEST(SdfReader, EveryTruncationKeepsTheCompleteRecords)
{
  const QByteArray full = TwoComponents();
  // Where each value record ends, counting the node records as well, in file order.
  std::vector<int64_t> recordEnds;
  {
    TLxSDFReader r(full);
    // A record ends at DataOffset plus Length; these ends are gathered for values and nodes at
    // every depth.
    std::function<void(const TLxSDFItems &)> collect = [&](const TLxSDFItems &items) {
      for (int i = 0; i < items.ElementCount(); ++i)
        recordEnds.push_back(items.Elements(i)->DataOffset() + items.Elements(i)->Length());
      for (int i = 0; i < items.NodeCount(); ++i)
      {
        recordEnds.push_back(items.Nodes(i)->DataOffset() + items.Nodes(i)->Length());
        collect(items.Nodes(i)->Items());
      }
    };
    collect(r.Root());
  }
  ASSERT_EQ(recordEnds.size(), 7u); // 3 nodes, 2 strings, an integer and a Boolean

  // cut stops before full.size(), so every stream here is truncated.
  for (qsizetype cut = 0; cut < full.size(); ++cut)
  {
    TLxSDFReader r(full.left(cut));
    size_t kept = 0;
    std::function<void(const TLxSDFItems &)> count = [&](const TLxSDFItems &items) {
      kept += static_cast<size_t>(items.ElementCount() + items.NodeCount());
      for (int i = 0; i < items.NodeCount(); ++i)
        count(items.Nodes(i)->Items());
    };
    count(r.Root());
    size_t expected = 0;
    for (int64_t end : recordEnds)
      expected += end <= cut ? 1 : 0;
    EXPECT_EQ(kept, expected) << "cut at " << cut;
  }
}

TEST(SdfReader, DeeplyNestedNodesAreFreedWithoutRecursion)
{
  // Two million one-byte node records (kind 3, no fields), none closed.
  TLxSDFReader *r = new TLxSDFReader(QByteArray(2000000, char(0xC0)));
  EXPECT_EQ(r->Current(), nullptr);
  // Each record nests inside the one before it, so the root has a single node with a chain about
  // two million deep beneath it.
  EXPECT_EQ(r->Root().NodeCount(), 1);
  // Deleting a chain this deep would overflow the call stack if it were freed by recursion.
  delete r;
}
