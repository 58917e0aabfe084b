#pragma once

// The property list by which a host lists the filter without running it: a 16-bit word 1, a
// 32-bit version 0, a 32-bit count, then per property its vendor, key, id 0, data length and the
// data padded to a multiple of four bytes. Built at compile time so that it sits in the library
// file itself, in its own section, where a host reads it before loading the code.

#include "plugin/HostInterface.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace LxPropertyList {

// Mode bits of the 16-bit mode set; the filter takes RGB colour only.
constexpr uint16_t SupportsRGBColor = 0x1000;
// Flags of a filter case entry.
constexpr uint8_t CaseFlagsWithoutSelection = 7;  // do not copy source, blank data, layer masks
constexpr uint8_t CaseFlagsWithSelection = 15;    // the same, and writing outside the selection
constexpr uint8_t StraightData = 1;
constexpr int FilterCases = 7;

constexpr std::string_view MenuName = "Halvora.";
constexpr std::string_view Category = "Morvane";
constexpr std::string_view Enable = "in (PSHOP_ImageMode,RGBMode)";
constexpr uint32_t Version = (2u << 16) | 5u;

struct TWriter
{
  std::array<uint8_t, 256> Bytes{};
  size_t Length = 0;

  constexpr void U8(uint8_t V) { Bytes[Length++] = V; }
  constexpr void U16(uint16_t V) { U8(uint8_t(V)); U8(uint8_t(V >> 8)); }
  constexpr void U32(uint32_t V) { U16(uint16_t(V)); U16(uint16_t(V >> 16)); }
  // Property data is padded to four bytes from its own start (the list header is 10 bytes).
  constexpr void Pad() { while ((Length - 10) % 4) U8(0); }
  constexpr void Header(const char (&Key)[5], uint32_t DataLength)
  {
    U32(LxHost::FourCC("8BIM"));
    U32(LxHost::FourCC(Key));
    U32(0);
    U32(DataLength);
  }
  constexpr void Pascal(const char (&Key)[5], std::string_view Text)
  {
    Header(Key, uint32_t(Text.size() + 1));
    U8(uint8_t(Text.size()));
    for (char C : Text) U8(uint8_t(C));
    Pad();
  }
  constexpr void CString(const char (&Key)[5], std::string_view Text)
  {
    Header(Key, uint32_t(Text.size() + 1));
    for (char C : Text) U8(uint8_t(C));
    U8(0);
    Pad();
  }
};

constexpr TWriter Build()
{
  TWriter W;
  W.U16(1);
  W.U32(0);
  W.U32(8);
  W.Header("kind", 4);
  W.U32(LxHost::FourCC("8BFM"));
  W.Pascal("name", MenuName);
  W.Pascal("catg", Category);
  W.Header("vers", 4);
  W.U32(Version);
  W.CString("wx86", LxHost::EntryPointName);
  W.Header("mode", 2);
  W.U16(SupportsRGBColor);
  W.Pad();
  W.CString("enbl", Enable);
  W.Header("fici", 4 * FilterCases);
  // Flat image, flat with selection, floating selection, editable transparency without and
  // with selection, protected transparency without and with selection.
  for (bool Selection : {false, true, true, false, true, false, true}) {
    W.U8(StraightData);
    W.U8(StraightData);
    W.U8(Selection ? CaseFlagsWithSelection : CaseFlagsWithoutSelection);
    W.U8(0);
  }
  return W;
}

constexpr TWriter Built = Build();
constexpr size_t Size = Built.Length;

constexpr std::array<uint8_t, Size> Bytes()
{
  std::array<uint8_t, Size> Result{};
  for (size_t i = 0; i < Size; ++i)
    Result[i] = Built.Bytes[i];
  return Result;
}

// One property as a host finds it.
struct TProperty
{
  uint32_t Vendor = 0, Key = 0, Length = 0;
  const uint8_t* Data = nullptr;
};

// Walks the list at Data (Size bytes): calls Visit for each property; false when the list is
// malformed or runs past its end.
template <typename F>
bool ForEachProperty(const uint8_t* Data, size_t Size, F&& Visit)
{
  auto U32At = [Data](size_t At) {
    return uint32_t(Data[At]) | uint32_t(Data[At + 1]) << 8 | uint32_t(Data[At + 2]) << 16 |
           uint32_t(Data[At + 3]) << 24;
  };
  if (Size < 10 || Data[0] != 1 || Data[1] != 0)
    return false;
  const uint32_t Count = U32At(6);
  size_t At = 10;
  for (uint32_t i = 0; i < Count; ++i) {
    if (Size - At < 16)
      return false;
    TProperty P{U32At(At), U32At(At + 4), U32At(At + 12), Data + At + 16};
    const size_t Padded = (size_t(P.Length) + 3) & ~size_t(3);
    if (Size - At - 16 < Padded)
      return false;
    Visit(P);
    At += 16 + Padded;
  }
  return true;
}

} // namespace LxPropertyList
