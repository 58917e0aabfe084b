#pragma once

// A file mapped into memory in turns by the program and the plug-in: the file is opened for
// reading and writing (created when missing), and views cover it at its current size. No Qt:
// the plug-in compiles this unit too.

#include <cstddef>
#include <cstdint>
#include <string>

// Desired access of a view; every caller asks for writing, which grants reading too.
constexpr uint32_t FILE_MAP_WRITE = 2;

class TFileMapping
{
public:
  // Opens FileName (UTF-8) for reading and writing, creating it when it does not exist. A file
  // that cannot be opened makes every later MapView return null; nothing is reported here.
  explicit TFileMapping(const std::string& FileName);
  ~TFileMapping();
  TFileMapping(const TFileMapping&) = delete;
  TFileMapping& operator=(const TFileMapping&) = delete;

  // The file's size in bytes, 0 when it could not be opened.
  uint64_t Size() const;
  // Truncates or extends the file. Call it only while no view is mapped. False when the file
  // could not be given the size (the mapping then covers what the file has).
  bool SetSize(uint64_t NewSize);
  // A view of Count bytes from Offset (Count 0: to the end of the file); null when the file is
  // missing, empty or the range lies outside it. The caller releases it with UnmapView.
  void* MapView(uint64_t Offset, uint64_t Count, uint32_t Access);
  bool UnmapView(void* View);
  // The length of the view at View, as MapView gave it (0 for an unknown address).
  uint64_t ViewSize(const void* View) const;

  bool IsOpen() const { return FFileHandle >= 0; }

private:
  int FFileHandle = -1;
  // An empty file has nothing to map, as a mapping object of an empty file cannot be made.
  bool FMappingHandle = false;
  // The one view handed out at a time, with its length for unmapping.
  void* FView = nullptr;
  uint64_t FViewSize = 0;
  void* FViewBase = nullptr;
  uint64_t FViewBaseSize = 0;

  void UpdateMapping();
};
