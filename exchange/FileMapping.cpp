#include "exchange/FileMapping.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenFlags(TFileOpen Mode)
{
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer before the
  // regular-file check can refuse it.
  constexpr int Common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (Mode) {
  case TFileOpen::Read: return O_RDONLY | Common;
  case TFileOpen::Write: return O_RDWR | Common;
  case TFileOpen::Create: return O_RDWR | O_CREAT | Common;
  }
  return O_RDONLY | Common;
}

// Writes zeros over [From, To) of the file.
int WriteZeros(int Handle, uint64_t From, uint64_t To)
{
  static const char Zeros[64 * 1024] = {};
  while (From < To) {
    const size_t Count = size_t(std::min<uint64_t>(To - From, sizeof(Zeros)));
    const ssize_t Written = ::pwrite(Handle, Zeros, Count, off_t(From));
    if (Written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (Written == 0)
      return ENOSPC;
    From += uint64_t(Written);
  }
  return 0;
}

} // namespace

int LxReserveFileSize(int Handle, uint64_t NewSize)
{
  struct stat Info;
  if (::fstat(Handle, &Info) != 0)
    return errno;
  const uint64_t OldSize = uint64_t(Info.st_size);
  if (NewSize > uint64_t(INT64_MAX))
    return EFBIG;
  if (NewSize <= OldSize)
    return ::ftruncate(Handle, off_t(NewSize)) == 0 ? 0 : errno;
  // The whole range, not only the extension: the old part may have holes that a write through
  // the mapping would have to allocate.
  int Error = ::posix_fallocate(Handle, 0, off_t(NewSize));
  if (Error == EOPNOTSUPP || Error == EINVAL)
    Error = WriteZeros(Handle, OldSize, NewSize);
  if (Error != 0)
    (void)!::ftruncate(Handle, off_t(OldSize));
  return Error;
}

TFileMapping::TFileMapping(const std::string& FileName, TFileOpen Mode)
{
  FFileHandle = ::open(FileName.c_str(), OpenFlags(Mode), 0600);
  struct stat Info;
  if (FFileHandle >= 0 && (::fstat(FFileHandle, &Info) != 0 || !S_ISREG(Info.st_mode))) {
    ::close(FFileHandle);
    FFileHandle = -1;
  }
  FWritable = FFileHandle >= 0 && Mode != TFileOpen::Read;
  UpdateMapping();
}

TFileMapping::~TFileMapping()
{
  if (FView)
    UnmapView(FView);
  if (FFileHandle >= 0)
    ::close(FFileHandle);
}

void TFileMapping::UpdateMapping()
{
  FMappingHandle = FFileHandle >= 0 && Size() > 0;
}

uint64_t TFileMapping::Size() const
{
  struct stat Info;
  if (FFileHandle < 0 || ::fstat(FFileHandle, &Info) != 0)
    return 0;
  return static_cast<uint64_t>(Info.st_size);
}

bool TFileMapping::SetSize(uint64_t NewSize)
{
  if (FFileHandle < 0 || FView || !FWritable)
    return false;
  const int Error = LxReserveFileSize(FFileHandle, NewSize);
  UpdateMapping();
  errno = Error;
  return Error == 0;
}

void* TFileMapping::MapView(uint64_t Offset, uint64_t Count, uint32_t Access)
{
  if (!FMappingHandle || FView)
    return nullptr;
  const bool Write = (Access & FILE_MAP_WRITE) != 0;
  if (Write && !FWritable)
    return nullptr;
  const uint64_t FileSize = Size();
  if (Offset >= FileSize)
    return nullptr;
  if (Count == 0)
    Count = FileSize - Offset;
  if (Count > FileSize - Offset)
    return nullptr;
  // mmap wants the offset on a page boundary: map from the page start and hand out the inside.
  const uint64_t Page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t Base = Offset - Offset % Page;
  const uint64_t Length = Count + (Offset - Base);
  const int Protection = Write ? PROT_READ | PROT_WRITE : PROT_READ;
  // Every caller goes through the whole view at once: fault it in up front, not page by page.
  void* Mapped = ::mmap(nullptr, Length, Protection, MAP_SHARED | MAP_POPULATE, FFileHandle, static_cast<off_t>(Base));
  if (Mapped == MAP_FAILED)
    return nullptr;
  FViewBase = Mapped;
  FViewBaseSize = Length;
  FView = static_cast<uint8_t*>(Mapped) + (Offset - Base);
  FViewSize = Count;
  return FView;
}

bool TFileMapping::UnmapView(void* View)
{
  if (!View || View != FView)
    return false;
  const bool Ok = ::munmap(FViewBase, FViewBaseSize) == 0;
  FView = FViewBase = nullptr;
  FViewSize = FViewBaseSize = 0;
  return Ok;
}

uint64_t TFileMapping::ViewSize(const void* View) const
{
  return View && View == FView ? FViewSize : 0;
}
