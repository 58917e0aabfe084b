/*
 * Tests the property bags TLxCustomProperties and TLxProperties. Each is an ordered list of
 * entries keyed by an id, and each entry carries a type code, a size and a data pointer into the
 * same allocation as its header. Values go in through typed setters or raw SetValue and come back
 * by position as a QVariant or as raw bytes; foreign type codes, malformed data and interface
 * entries give an invalid QVariant. TLxProperties counts references for interface entries while
 * TLxCustomProperties does not, and Tracked and Holder make this visible through RefCount and a
 * destroyed flag.
 */
#include "foundation/LxProperties.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace
{

// Counts its references and records when it is gone.
class Tracked : public TLxInterfacedObject
{
public:
  // Sets the caller's flag when destroyed, so a test can see when the last reference was released.
  // The flag has to outlive the object.
  explicit Tracked(bool &gone) : FGone(gone) {}
  ~Tracked() override { FGone = true; }

private:
  bool &FGone;
};

// Holds one reference of its own for the duration of a test.
struct Holder
{
  // AddRef in the constructor and Release in the destructor keep one reference for the holder's
  // scope. The bag's own references can then be read as RefCount minus one.
  explicit Holder(ILxInterface *i) : intf(i) { intf->AddRef(); }
  ~Holder() { intf->Release(); }
  ILxInterface *intf;
};

} // namespace

TEST(Properties, EntryHasTheImagePropertyItemLayout)
{
  // The layout is checked at compile time, so reordering a field breaks the build rather than a
  // test.
  static_assert(offsetof(TLxPropertyEntry, Id) == 0);
  static_assert(offsetof(TLxPropertyEntry, Size) == 4);
  static_assert(offsetof(TLxPropertyEntry, Type) == 8);
  static_assert(offsetof(TLxPropertyEntry, Data) == 16);

  TLxCustomProperties bag;
  const unsigned char ascii[] = {'C', 'a', 'm', 0};
  bag.SetValue(0x010F, 2, sizeof ascii, ascii); // an EXIF ASCII item keeps its TIFF type
  TLxPropertyEntry *item = bag.Items(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Id, 0x010F);
  // Size counts the terminating zero: three letters plus one gives 4.
  EXPECT_EQ(item->Size, 4u);
  EXPECT_EQ(item->Type, 2);
  // The data is stored right after the header in one block, so Data equals the entry address plus
  // the header size.
  EXPECT_EQ(item->Data, reinterpret_cast<char *>(item) + sizeof(TLxPropertyEntry));
  EXPECT_EQ(std::memcmp(item->Data, ascii, 4), 0);
  EXPECT_FALSE(bag.GetValue(0).isValid()); // foreign types are not variants
}

TEST(Properties, GetValueByPosition)
{
  TLxProperties bag;
  bag.SetString(0, QByteArray("Image"));
  bag.SetInteger(1, -10);
  bag.SetDouble(2, 2.5);
  // An empty byte array stores a zero-size entry that still reads back as an empty QString.
  bag.SetString(3, QByteArray());
  bag.SetString(4, QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"));
  bag.SetValue(5, 3, 2, "\x01\x00"); // a foreign type code
  bag.SetValue(6, LxPropInteger, 2, "\x01\x00"); // integer code but too short to be one

  struct Case
  {
    int index;
    QVariant expected;
  };
  // Indices 7 and -1 lie outside the seven entries. Like the foreign-type and too-short entries,
  // they give an invalid QVariant.
  const Case cases[] = {
    {0, QVariant(QStringLiteral("Image"))},
    {1, QVariant(-10)},
    {2, QVariant(2.5)},
    {3, QVariant(QString())},
    {4, QVariant(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"))},
    {5, QVariant()},
    {6, QVariant()},
    {7, QVariant()},
    {-1, QVariant()},
  };
  for (const Case &c : cases)
  {
    const QVariant v = bag.GetValue(c.index);
    EXPECT_EQ(v.isValid(), c.expected.isValid()) << "index " << c.index;
    if (c.expected.isValid())
    {
      // typeId is checked as well as equality, so a value that only compares equal after
      // conversion still fails.
      EXPECT_EQ(v.typeId(), c.expected.typeId()) << "index " << c.index;
      EXPECT_EQ(v, c.expected) << "index " << c.index;
    }
  }
  EXPECT_EQ(bag.Items(3)->Size, 0u);
  // A double takes 8 bytes and keeps the LxPropDouble type code.
  EXPECT_EQ(bag.Items(2)->Size, 8u);
  EXPECT_EQ(bag.Items(2)->Type, LxPropDouble);
  // GetBytes returns the stored bytes; for the QString set above, these are its UTF-8 form.
  EXPECT_EQ(bag.GetBytes(4), QByteArray("Gr\xC3\xBC\xC3\x9F"));
  EXPECT_EQ(bag.Items(7), nullptr);
  EXPECT_EQ(bag.Items(-1), nullptr);
}

TEST(Properties, SettingAnIdAgainKeepsItsPosition)
{
  TLxCustomProperties bag;
  bag.SetInteger(10, 1);
  bag.SetInteger(20, 2);
  bag.SetInteger(30, 3);
  // Id 20 is replaced with a value far longer than 4 bytes. The entry has to grow, yet it stays at
  // index 1, between ids 10 and 30.
  bag.SetString(20, QByteArray("a much longer value than four bytes"));
  ASSERT_EQ(bag.Count(), 3);
  EXPECT_EQ(bag.Items(1)->Id, 20);
  EXPECT_EQ(bag.GetValue(1).toString(), QStringLiteral("a much longer value than four bytes"));
  EXPECT_EQ(bag.IndexOf(20), 1);
  EXPECT_EQ(bag.IndexOf(30), 2);
  EXPECT_EQ(bag.IndexOf(99), -1);
}

TEST(Properties, ValueMayComeFromTheEntryItReplaces)
{
  TLxCustomProperties bag;
  bag.SetString(1, QByteArray("abcdef"));
  const TLxPropertyEntry *item = bag.Items(0);
  // The source pointer points into the entry being replaced. The expected "cde" shows that
  // SetValue reads the data before the old storage goes away.
  bag.SetValue(1, LxPropString, 3, static_cast<const char *>(item->Data) + 2);
  EXPECT_EQ(bag.GetBytes(0), QByteArray("cde"));
}

TEST(Properties, DeleteAndClear)
{
  TLxCustomProperties bag;
  bag.Clear(); // a new bag: nothing to do
  EXPECT_EQ(bag.Count(), 0);
  EXPECT_EQ(bag.Items(0), nullptr);

  bag.SetInteger(1, 1);
  bag.SetInteger(2, 2);
  bag.SetInteger(3, 3);
  // Delete takes an id, not an index: id 2 at index 1 is removed and id 3 shifts down.
  bag.Delete(2);
  bag.Delete(42); // absent: nothing changes
  ASSERT_EQ(bag.Count(), 2);
  EXPECT_EQ(bag.GetValue(0).toInt(), 1);
  EXPECT_EQ(bag.GetValue(1).toInt(), 3);

  bag.Clear();
  EXPECT_EQ(bag.Count(), 0);
  bag.SetInteger(4, 4); // usable again after Clear
  EXPECT_EQ(bag.Count(), 1);
}

TEST(Properties, AssignCopiesEveryEntryInOrder)
{
  TLxCustomProperties source;
  // A size of 3 copies "ab" plus its zero terminator, under the same type code 2 used for ASCII
  // above.
  source.SetValue(0x9003, 2, 3, "ab"); // with its terminator
  source.SetInteger(7, 70);
  source.SetDouble(3, 0.25);

  TLxCustomProperties target;
  target.SetInteger(99, 1);
  // Assign replaces the target's entries, so id 99 disappears, and each copied entry gets its own
  // data block.
  target.Assign(&source);
  ASSERT_EQ(target.Count(), 3);
  for (int i = 0; i < 3; ++i)
  {
    const TLxPropertyEntry *a = source.Items(i), *b = target.Items(i);
    EXPECT_EQ(a->Id, b->Id);
    EXPECT_EQ(a->Type, b->Type);
    ASSERT_EQ(a->Size, b->Size);
    EXPECT_NE(a->Data, b->Data);
    EXPECT_EQ(std::memcmp(a->Data, b->Data, a->Size), 0);
  }
  EXPECT_EQ(target.IndexOf(99), -1);

  target.Assign(&target); // from itself: unchanged
  EXPECT_EQ(target.Count(), 3);

  TLxCustomProperties empty;
  target.Assign(&empty);
  EXPECT_EQ(target.Count(), 0);
  target.SetInteger(1, 1);
  // A null source empties the target, just as an empty source does.
  target.Assign(nullptr);
  EXPECT_EQ(target.Count(), 0);
}

TEST(Properties, InterfaceEntriesKeepTheirObjectAlive)
{
  bool gone = false;
  auto *obj = new Tracked(gone);
  {
    Holder h(obj);
    TLxProperties bag;
    bag.SetInterface(0, obj);
    // The count is 2: one reference from Holder plus the bag's own.
    EXPECT_EQ(obj->RefCount(), 2);
    EXPECT_EQ(bag.GetInterface(0), obj);
    // An interface entry has no variant form.
    EXPECT_FALSE(bag.GetValue(0).isValid());

    bag.SetInterface(0, obj); // stored over itself: still exactly one reference from the bag
    EXPECT_EQ(obj->RefCount(), 2);

    bag.Delete(0);
    EXPECT_EQ(obj->RefCount(), 1);

    bag.SetInterface(1, obj);
    bag.SetInteger(1, 5); // replaced by a plain value: released
    EXPECT_EQ(obj->RefCount(), 1);

    bag.SetInterface(2, obj);
    bag.Clear();
    EXPECT_EQ(obj->RefCount(), 1);

    // Left in the bag, so destroying the bag has a reference to release.
    bag.SetInterface(3, obj);
  } // bag destroyed first, then the holder: both references go
  EXPECT_TRUE(gone);
}

TEST(Properties, AssignedInterfaceEntriesAreReleasedOncePerBag)
{
  bool gone = false;
  auto *obj = new Tracked(gone);
  {
    TLxProperties a;
    a.SetInterface(0, obj);
    {
      TLxProperties b;
      // Assign adds a reference for the copied interface entry, so each bag later releases its own
      // reference once.
      b.Assign(&a);
      EXPECT_EQ(obj->RefCount(), 2);
    }
    EXPECT_FALSE(gone);
    // Destroying b released only its own reference; a still holds one.
    EXPECT_EQ(obj->RefCount(), 1);
  }
  EXPECT_TRUE(gone);
}

TEST(Properties, PlainBagDoesNotCountInterfaceReferences)
{
  bool gone = false;
  auto *obj = new Tracked(gone);
  Holder h(obj);
  {
    // TLxCustomProperties stores the pointer without calling AddRef, so the count stays at
    // Holder's 1 and the object outlives the bag.
    TLxCustomProperties bag;
    bag.SetInterface(0, obj);
    EXPECT_EQ(obj->RefCount(), 1);
  }
  EXPECT_FALSE(gone);
}
