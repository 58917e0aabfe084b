// LxOrientation: the EXIF orientation of a photograph (1..8) as the quarter turns and mirrors
// that show it upright, and the orientation item of a JPEG's Exif segment rewritten in place.
#pragma once

#include <cstddef>
#include <cstdint>

// The orientation item's tag in IFD0.
inline constexpr uint16_t LxOrientationTag = 0x0112;

// Steps, in order, that turn an image stored with Orientation upright; each is an operation
// code of the rotate tool (1 a quarter turn left, 2 right, 3 mirror left-right, 4 top-bottom).
// Returns their number (0 for 1 and for values outside 1..8, which count as upright).
int LxOrientationSteps(int Orientation, uint8_t Steps[2]);

// Orientation in IFD0 of a TIFF block (an Exif segment after its "Exif\0\0"); 1 when the block
// is damaged, has no such item, or the value is outside 1..8.
int LxTiffOrientation(const uint8_t* Tiff, size_t Size);
// Writes Value into IFD0's orientation item in place; false (nothing written) when there is
// no well-formed item.
bool LxSetTiffOrientation(uint8_t* Tiff, size_t Size, uint16_t Value);
// The same for every Exif segment of a JPEG stream (before its first scan); true when one was
// written.
bool LxSetJpegOrientation(uint8_t* Jpeg, size_t Size, uint16_t Value);
