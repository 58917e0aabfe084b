/*
 * Converts between LXI and plain JPEG heads by inverting the first 16 bytes with XOR 0xFF, which
 * undoes itself.
 */
#include "imaging/LxLxi.h"

bool LxIsPlainLxiHeader(const uint8_t* Bytes16)
{
  return Bytes16[0] == 0xFF && Bytes16[1] == 0xD8 && Bytes16[2] == 0xFF &&
         (Bytes16[8] == 'I' || Bytes16[8] == 'i') && (Bytes16[9] == 'F' || Bytes16[9] == 'f');
}

bool LxUnscrambleLxiData(QByteArray& Data)
{
  if (Data.size() <= 16)
    return false;
  uint8_t Head[16];
  // The head is inverted into a local copy first, so Data stays untouched when the test fails.
  for (int i = 0; i < 16; ++i)
    Head[i] = static_cast<uint8_t>(Data[i]) ^ 0xFF;
  if (!LxIsPlainLxiHeader(Head))
    return false;
  for (int i = 0; i < 16; ++i)
    Data[i] = static_cast<char>(Head[i]);
  return true;
}

bool LxScrambleLxiData(QByteArray& Data)
{
  // Here the test runs on Data's bytes as they are, before any inversion.
  if (Data.size() < 16 || !LxIsPlainLxiHeader(reinterpret_cast<const uint8_t*>(Data.constData())))
    return false;
  for (int i = 0; i < 16; ++i)
    Data[i] = static_cast<char>(static_cast<uint8_t>(Data[i]) ^ 0xFF);
  return true;
}
