#pragma once

// The part of the filter host interface this plug-in and the test host use, declared here in
// our own words: the parameter blocks the host passes to the entry point, the selectors and the
// result codes. Member order and types follow the interface as hosts lay it out; members past
// advanceState are never touched and are left undeclared (a host's block is larger).

#include <cstdint>

namespace LxHost {

using Boolean = uint8_t;
using OSType = uint32_t;
using Fixed = int32_t;

// Rectangles are 16-bit, in image coordinates, top/left inclusive, bottom/right exclusive.
struct Rect
{
  int16_t top, left, bottom, right;
};
struct Point
{
  int16_t v, h;
};
struct RGBColor
{
  uint16_t red, green, blue;
};
struct PlatformData
{
  intptr_t hwnd;  // the host's window; on X11 a window id, 0 for none
};
struct Monitor
{
  Fixed gamma, redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY, ambient;
};

using TestAbortProc = Boolean (*)();
using ProgressProc = void (*)(int32_t done, int32_t total);
using HostProc = void (*)(int16_t selector, intptr_t* data);
using ProcessEventProc = void (*)(void* event);
using DisplayPixelsProc = int16_t (*)(const void* source, const Rect* srcRect, int32_t dstRow, int32_t dstCol,
                                      void* platformContext);
// Asks the host to make inData and outData cover the rectangles and planes just requested.
using AdvanceStateProc = int16_t (*)();

struct AboutRecord
{
  int32_t serialNumber;
  TestAbortProc abortProc;
  ProgressProc progressProc;
  OSType hostSig;
  HostProc hostProc;
  PlatformData* platformData;
};

struct FilterRecord
{
  int32_t serialNumber;
  TestAbortProc abortProc;
  ProgressProc progressProc;
  void* parameters;
  Point imageSize;
  int16_t planes;  // bytes per pixel of the data the host hands over
  Rect filterRect; // the selection's bounds, or the whole image
  RGBColor background;
  RGBColor foreground;
  int32_t maxSpace;
  int32_t bufferSpace;
  Rect inRect;
  int16_t inLoPlane, inHiPlane;
  Rect outRect;
  int16_t outLoPlane, outHiPlane;
  void* inData;
  int32_t inRowBytes;
  void* outData;
  int32_t outRowBytes;
  Boolean isFloating, haveMask, autoMask;
  Rect maskRect;
  void* maskData;
  int32_t maskRowBytes;
  uint8_t backColor[4];
  uint8_t foreColor[4];
  OSType hostSig;
  HostProc hostProc;
  int16_t imageMode;
  Fixed imageHRes, imageVRes;
  Point floatCoord;
  Point wholeSize;
  Monitor monitor;
  PlatformData* platformData;
  void* bufferProcs;
  void* resourceProcs;
  ProcessEventProc processEvent;
  DisplayPixelsProc displayPixels;
  void* handleProcs;
  Boolean supportsDummyChannels, supportsAlternateLayouts;
  int16_t wantLayout, filterCase, dummyPlaneValue;
  void* premiereHook;
  AdvanceStateProc advanceState;
};

// Selectors, in the order a host calls them.
enum : int16_t
{
  SelectorAbout = 0,
  SelectorParameters = 1,
  SelectorPrepare = 2,
  SelectorStart = 3,
  SelectorContinue = 4,
  SelectorFinish = 5,
};

// Result codes.
constexpr int16_t NoErr = 0;
constexpr int16_t OpenErr = -23;
constexpr int16_t UserCanceledErr = -128;
constexpr int16_t FilterBadParameters = -30100;

// Image modes; the plug-in takes RGB colour only.
constexpr int16_t RGBMode = 3;

// Four-character codes as the property list stores them: a little-endian 32-bit number, so the
// characters appear reversed in the bytes.
constexpr uint32_t FourCC(const char (&Code)[5])
{
  return (uint32_t(uint8_t(Code[0])) << 24) | (uint32_t(uint8_t(Code[1])) << 16) |
         (uint32_t(uint8_t(Code[2])) << 8) | uint32_t(uint8_t(Code[3]));
}

// The entry point every filter exports under this name.
using EntryPoint = void (*)(int16_t selector, void* parameters, intptr_t* data, int16_t* result);
constexpr char EntryPointName[] = "ENTRYPOINT";
// The ELF section holding the property list (type "PIPL", number 16000 in the resource world).
constexpr char PropertyListSection[] = ".pipl";

} // namespace LxHost
