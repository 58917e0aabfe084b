#include "exchange/HandOver.h"

#include "exchange/FileMapping.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char ProgramName[] = "Halvora";

} // namespace

std::string GetTempDir()
{
  const char* Dir = std::getenv("TMPDIR");
  std::string Result = Dir && *Dir ? Dir : "/tmp";
  while (Result.size() > 1 && Result.back() == '/')
    Result.pop_back();
  return Result;
}

std::string GetTempFile(const std::string& Dir, const std::string& Prefix)
{
  std::string Template = Dir + "/" + Prefix + "XXXXXX.tmp";
  const int Handle = ::mkstemps(Template.data(), 4);
  if (Handle < 0)
    return {};
  ::close(Handle);
  return Template;
}

std::string LxFolderOf(const std::string& Path)
{
  const size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string() : Path.substr(0, Slash);
}

std::string LxFindProgram(const std::string& BesideDir)
{
  std::string Path = ReadRegistryString("", "", LxPluginRegistryKey);
  if (!Path.empty())
    return Path;
  const std::string Candidate = (BesideDir.empty() ? std::string(".") : BesideDir) + "/" + ProgramName;
  // Absolute: the program starts in its own folder, where a relative path means nothing.
  char Absolute[PATH_MAX];
  if (::access(Candidate.c_str(), X_OK) == 0 && ::realpath(Candidate.c_str(), Absolute))
    return Absolute;
  return {};
}

bool LxRunProgram(const std::string& Program, const std::string& Dir, const std::string& Argument,
                  TLxServeHost Serve, void* Data, int& Error, int& ExitCode)
{
  // An argument vector, never a command line for a shell: paths keep their spaces and quotes.
  std::string Path = Program, Text = Argument;
  char* Arguments[] = {Path.data(), Text.data(), nullptr};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (!Dir.empty())
    posix_spawn_file_actions_addchdir_np(&Actions, Dir.c_str());
  pid_t Child = -1;
  Error = Path.empty() ? ENOENT : posix_spawn(&Child, Path.c_str(), &Actions, nullptr, Arguments, environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Error != 0)
    return false;
  int Status = 0;
  for (;;) {
    const pid_t Done = ::waitpid(Child, &Status, WNOHANG);
    if (Done == Child)
      break;
    if (Done < 0 && errno != EINTR) {
      Status = -1;
      break;
    }
    if (Serve)
      Serve(Data);
    const timespec Pause{0, 10 * 1000 * 1000};
    ::nanosleep(&Pause, nullptr);
  }
  // The program's -1 arrives as 255; a crash is no exit code at all.
  ExitCode = Status != -1 && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return true;
}

bool LxWriteExchangeFile(const std::string& FileName, const TPhotoshopDataInfo& Info, const uint8_t* Pixels)
{
  TFileMapping Mapping(FileName);
  uint8_t* Target = LxBeginExchangeFile(Mapping, Info);
  if (!Target)
    return false;
  std::memcpy(Target, Pixels, LxExchangeDataSize(Info));
  Mapping.UnmapView(Target - LxExchangePixelOffset);
  return true;
}

TLxExchangeCopy LxCopyExchangeFile(const std::string& FileName, uint8_t* Target, const TPhotoshopDataInfo& Out)
{
  TFileMapping Mapping(FileName);
  auto* View = static_cast<const uint8_t*>(Mapping.MapView(0, 0, FILE_MAP_WRITE));
  if (!View)
    return TLxExchangeCopy::Unreadable;
  TPhotoshopDataInfo File;
  const TLxExchangeCheck Check = LxCheckExchangeFile(View, Mapping.ViewSize(View), -1, File);
  TLxExchangeCopy Result = TLxExchangeCopy::Unreadable;
  if (Check == TLxExchangeCheck::Damaged) {
    // Rows that the file does not hold are never read: the host's image stays as it was.
    Result = TLxExchangeCopy::Damaged;
  } else if (Check == TLxExchangeCheck::Accepted) {
    if (File.Width != Out.Width || File.Height != Out.Height || File.ImageMode != Out.ImageMode) {
      Result = TLxExchangeCopy::Mismatch;
    } else {
      const uint8_t* Source = View + 4 + File.HeaderSize;
      if (File.Planes == Out.Planes) {
        const size_t Length = size_t(std::min(File.RowBytes, Out.RowBytes));
        for (int32_t r = 0; r < File.Height; ++r)
          std::memcpy(Target + size_t(r) * size_t(Out.RowBytes), Source + size_t(r) * size_t(File.RowBytes), Length);
      } else {
        for (int32_t r = 0; r < File.Height; ++r) {
          const uint8_t* S = Source + size_t(r) * size_t(File.RowBytes);
          uint8_t* T = Target + size_t(r) * size_t(Out.RowBytes);
          for (int32_t c = 0; c < File.Width; ++c, S += File.Planes, T += Out.Planes)
            std::memcpy(T, S, 3);
        }
      }
      Result = TLxExchangeCopy::Copied;
    }
  }
  Mapping.UnmapView(const_cast<uint8_t*>(View));
  return Result;
}
