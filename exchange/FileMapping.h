#pragma once

// A file mapped into memory in turns by the program and the plug-in: views cover it at its
// current size, and a new size is reserved on disk before anything is mapped over it, so that a
// full disk is a failed SetSize rather than a SIGBUS in the middle of a copy. No Qt: the plug-in
// compiles this unit too.

#include <cstddef>
#include <cstdint>
#include <string>

// Desired access of a view. A writable view needs a file opened for writing.
constexpr uint32_t FILE_MAP_WRITE = 2;
constexpr uint32_t FILE_MAP_READ = 4;

// How TFileMapping opens its file. Only Create ever makes a file: a reader given a path that
// does not exist must leave nothing behind.
enum class TFileOpen
{
  Read,    // an existing file, read only (a read-only file still opens)
  Write,   // an existing file, for reading and writing
  Create,  // for reading and writing, created (0600) when missing
};

class TFileMapping
{
public:
  // Opens FileName (UTF-8) as Mode says. Anything but a regular file (a folder, a pipe, a
  // device) counts as unopenable. A file that cannot be opened makes every later MapView return
  // null; nothing is reported here.
  TFileMapping(const std::string& FileName, TFileOpen Mode);
  ~TFileMapping();
  TFileMapping(const TFileMapping&) = delete;
  TFileMapping& operator=(const TFileMapping&) = delete;

  // The file's size in bytes, 0 when it could not be opened.
  uint64_t Size() const;
  // Truncates or extends the file, reserving the disk space of an extension. Call it only while
  // no view is mapped. False (the file keeps its old size) when the file is read
  // only or the space cannot be reserved.
  bool SetSize(uint64_t NewSize);
  // A view of Count bytes from Offset (Count 0: to the end of the file); null when the file is
  // missing, empty, the range lies outside it or Access asks to write a file opened for
  // reading. The caller releases it with UnmapView.
  void* MapView(uint64_t Offset, uint64_t Count, uint32_t Access);
  bool UnmapView(void* View);
  // The length of the view at View, as MapView gave it (0 for an unknown address).
  uint64_t ViewSize(const void* View) const;

  bool IsOpen() const { return FFileHandle >= 0; }

private:
  int FFileHandle = -1;
  bool FWritable = false;
  // An empty file has nothing to map, as a mapping object of an empty file cannot be made.
  bool FMappingHandle = false;
  // The one view handed out at a time, with its length for unmapping.
  void* FView = nullptr;
  uint64_t FViewSize = 0;
  void* FViewBase = nullptr;
  uint64_t FViewBaseSize = 0;

  void UpdateMapping();
};

// Gives the open file Handle the size NewSize with every byte of it backed by disk space:
// posix_fallocate, or zeros written where the file system cannot allocate (EOPNOTSUPP, EINVAL).
// 0 on success, else the error number, with the file cut back to its old size.
int LxReserveFileSize(int Handle, uint64_t NewSize);
