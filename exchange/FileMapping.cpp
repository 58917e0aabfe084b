#include "exchange/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

TFileMapping::TFileMapping(const std::string& FileName)
{
  FFileHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
  FMappingHandle = false;
  bool Ok = FFileHandle >= 0 && !FView && ::ftruncate(FFileHandle, static_cast<off_t>(NewSize)) == 0;
  UpdateMapping();
  return Ok;
}

void* TFileMapping::MapView(uint64_t Offset, uint64_t Count, uint32_t Access)
{
  if (!FMappingHandle || FView)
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
  const int Protection = (Access & FILE_MAP_WRITE) ? PROT_READ | PROT_WRITE : PROT_READ;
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
