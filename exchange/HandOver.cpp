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
  const std::string Dir = BesideDir.empty() ? std::string(".") : BesideDir;
  // Beside the plug-in (the build tree's bin/), else the installed tree's bin/ seen from
  // lib/halvora/.
  for (const std::string& Candidate : {Dir + "/" + ProgramName, Dir + "/../../bin/" + ProgramName}) {
    // Absolute: the program starts in its own folder, where a relative path means nothing.
    char Absolute[PATH_MAX];
    if (::access(Candidate.c_str(), X_OK) == 0 && ::realpath(Candidate.c_str(), Absolute))
      return Absolute;
  }
  return {};
}

bool LxRunProgram(const std::string& Program, const std::string& Dir, const std::string& Argument,
                  TLxServeHost Serve, void* Data, int& Error, int& ExitCode)
{
  ExitCode = -1;
  // An argument vector, never a command line for a shell: paths keep their spaces and quotes.
  std::string Path = Program, Text = Argument;
  char* Arguments[] = {Path.data(), Text.data(), nullptr};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (!Dir.empty())
    posix_spawn_file_actions_addchdir_np(&Actions, Dir.c_str());
  // The host's files, sockets and pipes are none of the program's business; a pipe kept open in
  // the program could also keep the host's reader waiting after the host is done.
  posix_spawn_file_actions_addclosefrom_np(&Actions, 3);
  pid_t Child = -1;
  Error = Path.empty() ? ENOENT : posix_spawn(&Child, Path.c_str(), &Actions, nullptr, Arguments, environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Error != 0)
    return false;
  for (;;) {
    int Status = 0;
    const pid_t Done = ::waitpid(Child, &Status, WNOHANG);
    if (Done == Child) {
      // The program's -1 arrives as 255; a crash is no exit code at all.
      ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
      return true;
    }
    if (Done < 0 && errno == ECHILD) {
      // The child is gone and its status with it: the host ignores SIGCHLD or reaps every
      // child itself. Restoring SIGCHLD's default while we wait would change the whole host
      // (its threads, its other children would stay zombies), so the caller decides from
      // the exchange file instead (LxProgramWroteBack).
      ExitCode = LxExitCodeLost;
      return true;
    }
    if (Done < 0 && errno != EINTR)
      return true;
    if (Serve)
      Serve(Data);
    const timespec Pause{0, 10 * 1000 * 1000};
    ::nanosleep(&Pause, nullptr);
  }
}

std::string LxStartErrorText(int Error)
{
  char Buffer[256];
  // The GNU strerror_r: thread-safe inside a host, and the text may or may not use Buffer.
  const char* Cause = ::strerror_r(Error, Buffer, sizeof(Buffer));
  return std::to_string(Error) + " (" + Cause + ")";
}

namespace {

// Info describes Width x Height pixels of Planes bytes that can be exchanged.
bool ValidImage(const TPhotoshopDataInfo& Info)
{
  return Info.Width > 0 && Info.Height > 0 && Info.Planes >= 3 &&
         int64_t(Info.Width) * Info.Planes <= int64_t(Info.RowBytes);
}

// The header the plug-in writes for the host's rectangle: unpadded rows.
TPhotoshopDataInfo FileInfo(const TPhotoshopDataInfo& Info)
{
  TPhotoshopDataInfo File = Info;
  File.HeaderSize = LxExchangeHeaderSize;
  File.RowBytes = Info.Width * Info.Planes;
  return File;
}

} // namespace

bool LxWriteExchangeFile(const std::string& FileName, const TPhotoshopDataInfo& Info, const uint8_t* Pixels)
{
  if (!Pixels || !ValidImage(Info))
    return false;
  const TPhotoshopDataInfo File = FileInfo(Info);
  // The file exists already: a reader that removed it meanwhile gets no new one.
  TFileMapping Mapping(FileName, TFileOpen::Write);
  uint8_t* Target = LxBeginExchangeFile(Mapping, File);
  if (!Target)
    return false;
  const size_t Length = size_t(File.RowBytes);
  for (int32_t r = 0; r < Info.Height; ++r)
    std::memcpy(Target + size_t(r) * Length, Pixels + size_t(r) * size_t(Info.RowBytes), Length);
  Mapping.UnmapView(Target - LxExchangePixelOffset);
  return true;
}

bool LxProgramWroteBack(int ExitCode, const std::string& FileName, const TPhotoshopDataInfo& Info,
                        const uint8_t* Pixels)
{
  if (ExitCode != LxExitCodeLost)
    return ExitCode == 0;
  if (!Pixels || !ValidImage(Info))
    return false;
  TFileMapping Mapping(FileName, TFileOpen::Read);
  auto* View = static_cast<const uint8_t*>(Mapping.MapView(0, 0, FILE_MAP_READ));
  if (!View)
    return false;
  const TPhotoshopDataInfo File = FileInfo(Info);
  bool Same = Mapping.ViewSize(View) == LxExchangePixelOffset + LxExchangeDataSize(File) &&
              std::memcmp(View, LxExchangeSignature, 4) == 0 && std::memcmp(View + 4, &File, sizeof(File)) == 0;
  const size_t Length = size_t(File.RowBytes);
  for (int32_t r = 0; Same && r < Info.Height; ++r)
    Same = std::memcmp(View + LxExchangePixelOffset + size_t(r) * Length, Pixels + size_t(r) * size_t(Info.RowBytes),
                       Length) == 0;
  Mapping.UnmapView(const_cast<uint8_t*>(View));
  return !Same;
}

TLxExchangeCopy LxCopyExchangeFile(const std::string& FileName, uint8_t* Target, const TPhotoshopDataInfo& Out)
{
  TFileMapping Mapping(FileName, TFileOpen::Read);
  auto* View = static_cast<const uint8_t*>(Mapping.MapView(0, 0, FILE_MAP_READ));
  if (!View)
    return TLxExchangeCopy::Unreadable;
  TPhotoshopDataInfo File;
  const TLxExchangeCheck Check = LxCheckExchangeFile(View, Mapping.ViewSize(View), -1, File);
  TLxExchangeCopy Result = TLxExchangeCopy::Unreadable;
  if (Check == TLxExchangeCheck::Damaged) {
    // Rows that the file does not hold are never read: the host's image stays as it was.
    Result = TLxExchangeCopy::Damaged;
  } else if (Check == TLxExchangeCheck::Accepted) {
    if (!Target || !ValidImage(Out) || File.Width != Out.Width || File.Height != Out.Height ||
        File.ImageMode != Out.ImageMode) {
      Result = TLxExchangeCopy::Mismatch;
    } else {
      const uint8_t* Source = View + 4 + File.HeaderSize;
      if (File.Planes == Out.Planes) {
        // Exactly the rectangle's bytes: the rows of either side may be longer (the program's
        // stride, the host's padding), and what lies beyond belongs to the host.
        const size_t Length = size_t(Out.Width) * size_t(Out.Planes);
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
