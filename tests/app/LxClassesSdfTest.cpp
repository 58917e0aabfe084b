/*
 * Checks that the SDF writer turns a node holding one boolean entry into exactly the expected
 * bytes.
 */
#include "app/LxClasses.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace
{

// fromHex skips characters that are not hex digits, so the expected bytes can be written in spaced
// groups.
QByteArray Hex(const char *text)
{
  return QByteArray::fromHex(QByteArray(text));
}

} // namespace

// The help module's settings node, byte for byte.
TEST(SdfWriter, WorkedExample)
{
  QByteArray bytes;
  {
    auto *buffer = new QBuffer(&bytes);
    buffer->open(QIODevice::WriteOnly);
    TLxSDFWriter w(buffer, true);
    EXPECT_TRUE(w.BeginNode(1, QUuid(QStringLiteral("{3F084D7D-FB21-44A5-BA4F-B6FF3AE0B41D}"))));
    EXPECT_TRUE(w.WriteBoolean(1, true));
    EXPECT_TRUE(w.EndNode());
  }
  EXPECT_EQ(bytes.toHex(' '),
            Hex("D5010D10 7D4D083F21FBA544BA4FB6FF3AE0B41D 5501010101 00").toHex(' '));
}
