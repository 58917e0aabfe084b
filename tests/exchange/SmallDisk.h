#pragma once

// A small tmpfs mounted on a fresh temporary folder, to run out of disk space (or make a file
// system read only) on purpose. Mounting needs root: elsewhere Mounted() is false and Why says
// so, and the test skips.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

class TSmallDisk
{
public:
  explicit TSmallDisk(size_t Bytes)
  {
    char Template[] = "/tmp/small-disk-XXXXXX";
    if (!::mkdtemp(Template)) {
      Why = std::string("no temporary folder: ") + std::strerror(errno);
      return;
    }
    FPath = Template;
    if (::geteuid() != 0) {
      Why = "mounting a small tmpfs needs root";
      return;
    }
    const std::string Options = "size=" + std::to_string(Bytes) + ",mode=0700";
    if (::mount("tmpfs", FPath.c_str(), "tmpfs", 0, Options.c_str()) != 0) {
      Why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    FMounted = true;
  }
  ~TSmallDisk()
  {
    if (FMounted)
      ::umount2(FPath.c_str(), MNT_DETACH);
    if (!FPath.empty())
      ::rmdir(FPath.c_str());
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& Path() const { return FPath; }
  // Remounts the disk read only: no process, root included, may write to it then.
  bool MakeReadOnly()
  {
    return FMounted && ::mount("tmpfs", FPath.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

  std::string Why;

private:
  std::string FPath;
  bool FMounted = false;
};
