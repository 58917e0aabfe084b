// Structured data (settings file) reader: parse any bytes, then walk the tree and read every
// value with every read operation, as components do when they load their settings.
#include "foundation/LxClasses.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{

void ReadLevel(TLxSDFReader &reader, int depth)
{
  const TLxSDFNode *node = reader.Current();
  const TLxSDFItems &items = node ? node->Items() : reader.Root();
  for (int i = 0; i < items.ElementCount() && i < 64; ++i)
  {
    const uint32_t id = items.Elements(i)->Id();
    int32_t value = 0;
    bool flag = false;
    QString text;
    reader.ReadInteger(id, value);
    reader.ReadBoolean(id, flag);
    reader.ReadWideString(id, text);
    const uint32_t length = items.Elements(i)->Length();
    if (length <= 4096)
    {
      std::vector<char> buffer(length);
      reader.ReadBinary(id, buffer.data(), length);
    }
  }
  int32_t own = 0;
  reader.ReadInteger(0, own);
  if (depth >= 16)
    return;
  for (int i = 0; i < items.NodeCount() && i < 16; ++i)
  {
    const TLxSDFNode *child = items.Nodes(i);
    if (child->Type() == LxSDFTypeGuid && child->Length() == 16)
    {
      char bytes[16];
      if (reader.ReadData(child, bytes, 16) && reader.OpenNode(child->Id(), LxGuidFromBytes(bytes)))
      {
        ReadLevel(reader, depth + 1);
        reader.CloseNode();
      }
    }
    else if (reader.OpenNode(child->Id()))
    {
      ReadLevel(reader, depth + 1);
      reader.CloseNode();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  TLxSDFReader reader(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
  // An unclosed node is left current; read there first, as a component would, then from the top.
  ReadLevel(reader, 0);
  while (reader.Current())
    reader.CloseNode();
  ReadLevel(reader, 0);
  return 0;
}
