#pragma once

// LXI, the program's own image format: a JPEG file whose first 16 bytes are stored inverted.
// Shared by the image document and halvora-cli, so both read and write it the same way.

#include <QByteArray>
#include <cstdint>

// The test applies to the plain (inverted back) bytes: FF D8 FF, then "IF" (either case) at
// offset 8 — the JFIF or Exif header of a JPEG file.
bool LxIsPlainLxiHeader(const uint8_t* Bytes16);
// Inverts the first 16 bytes of Data when they are an LXI header (Data longer than 16 bytes).
bool LxUnscrambleLxiData(QByteArray& Data);
// Inverts the first 16 bytes of Data when they are a plain JPEG header as the test defines.
// A 16-byte buffer may hold just the head of a file: the length test is then the caller's.
bool LxScrambleLxiData(QByteArray& Data);
