#include "plugin/ExternalPhotoshopFilter.h"

#include "exchange/FileMapping.h"
#include "foundation/LxTextIds.h"
#include "plugin/PluginTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

TExternalPhotoshopFilter::TExternalPhotoshopFilter(const std::string& Path, const std::string& Text,
                                                   const std::string& Caption)
{
  SetApplicationPath(Path);
  AboutCaption = Caption;
  AboutText = Text;
}

std::string TExternalPhotoshopFilter::Text(int Number, const char* English) const
{
  return LxPluginText(ApplicationDir, Number, English);
}

void TExternalPhotoshopFilter::ShowError(LxHost::FilterRecord* Record, const std::string& Message)
{
  LxPluginMessageBox(Record && Record->platformData ? Record->platformData->hwnd : 0, Message,
                     Text(TextPluginErrorCaption, "Error"));
}

void TExternalPhotoshopFilter::SetApplicationPath(const std::string& Path)
{
  ApplicationPath = Path;
  if (ApplicationDir.empty()) {
    const size_t Slash = Path.rfind('/');
    if (Slash != std::string::npos)
      ApplicationDir = Path.substr(0, Slash);
  }
}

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

bool TExternalPhotoshopFilter::RunApplication(LxHost::FilterRecord* Record, const std::string& FileName, int& Error,
                                              int& ExitCode)
{
  // An argument vector, never a command line for a shell: paths keep their spaces and quotes.
  std::string Program = ApplicationPath, Argument = FileName;
  char* Arguments[] = {Program.data(), Argument.data(), nullptr};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (!ApplicationDir.empty())
    posix_spawn_file_actions_addchdir_np(&Actions, ApplicationDir.c_str());
  pid_t Child = -1;
  Error = Program.empty() ? ENOENT : posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Arguments, environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Error != 0)
    return false;
  // While the program runs the host keeps serving its windows: its abort test is where a host
  // processes its events during a filter.
  int Status = 0;
  for (;;) {
    const pid_t Done = ::waitpid(Child, &Status, WNOHANG);
    if (Done == Child)
      break;
    if (Done < 0 && errno != EINTR) {
      Status = -1;
      break;
    }
    if (Record->abortProc)
      Record->abortProc();
    const timespec Pause{0, 10 * 1000 * 1000};
    ::nanosleep(&Pause, nullptr);
  }
  // The program's -1 arrives as 255; a crash is no exit code at all.
  ExitCode = Status != -1 && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return true;
}

int16_t TExternalPhotoshopFilter::CopyBack(LxHost::FilterRecord* Record, const std::string& FileName)
{
  TPhotoshopDataInfo Out;
  auto* Target = static_cast<uint8_t*>(GetOutData(Record->filterRect, Record, Out));
  if (!Target) {
    ShowError(Record, Text(TextPluginGetOutDataError, "Get out image data error."));
    return LxHost::UserCanceledErr;
  }
  TFileMapping Mapping(FileName);
  auto* View = static_cast<const uint8_t*>(Mapping.MapView(0, 0, FILE_MAP_WRITE));
  if (!View)
    return LxHost::UserCanceledErr;
  TPhotoshopDataInfo File;
  const TLxExchangeCheck Check = LxCheckExchangeFile(View, Mapping.ViewSize(View), -1, File);
  int16_t Result = LxHost::UserCanceledErr;
  if (Check == TLxExchangeCheck::Damaged) {
    // Rows that the file does not hold are never read: the host's image stays as it was.
    ShowError(Record,
              Text(TextPluginDamagedFile, "The returned image is damaged and was not copied; the image is unchanged."));
    Result = LxHost::OpenErr;
  } else if (Check == TLxExchangeCheck::Accepted) {
    if (File.Width != Out.Width || File.Height != Out.Height || File.ImageMode != Out.ImageMode) {
      ShowError(Record, Text(TextPluginTransferError, "Transfer image data error."));
    } else {
      const uint8_t* Source = View + 4 + File.HeaderSize;
      if (File.Planes == Out.Planes) {
        const size_t Length = size_t(std::min(File.RowBytes, Out.RowBytes));
        for (int32_t r = 0; r < File.Height; ++r)
          std::memcpy(Target + size_t(r) * size_t(Out.RowBytes), Source + size_t(r) * size_t(File.RowBytes), Length);
      } else {
        // Different plane counts: red, green and blue only; the host's further planes keep
        // what its buffer holds.
        for (int32_t r = 0; r < File.Height; ++r) {
          const uint8_t* S = Source + size_t(r) * size_t(File.RowBytes);
          uint8_t* T = Target + size_t(r) * size_t(Out.RowBytes);
          for (int32_t c = 0; c < File.Width; ++c, S += File.Planes, T += Out.Planes)
            std::memcpy(T, S, 3);
        }
      }
      Result = LxHost::NoErr;
    }
  }
  Mapping.UnmapView(const_cast<uint8_t*>(View));
  return Result;
}

int16_t TExternalPhotoshopFilter::Start(LxHost::FilterRecord* Record)
{
  int16_t Result = LxHost::OpenErr;
  TPhotoshopDataInfo Info;
  const auto* Source = static_cast<const uint8_t*>(GetInData(Record->filterRect, Record, Info));
  if (!Source) {
    ShowError(Record, Text(TextPluginGetDataError, "Get image data error."));
    ClearRects(Record);
    return Result;
  }
  const uint64_t DataSize = LxExchangeDataSize(Info);
  const std::string FileName = GetTempFile(GetTempDir(), "PSPF");
  bool Written = false;
  if (!FileName.empty()) {
    TFileMapping Mapping(FileName);
    if (uint8_t* Pixels = LxBeginExchangeFile(Mapping, Info)) {
      // The host's rows with the host's stride, as one block.
      std::memcpy(Pixels, Source, DataSize);
      Mapping.UnmapView(Pixels - LxExchangePixelOffset);
      Written = true;
    }
  }
  if (!Written) {
    ShowError(Record, Text(TextPluginTempFileError, "Create temp file error."));
  } else {
    int Error = 0, ExitCode = -1;
    if (!RunApplication(Record, FileName, Error, ExitCode)) {
      ShowError(Record, Text(TextPluginExecuteError, "Execute application") + " \"" + ApplicationPath + "\" " +
                             Text(TextPluginErrorCode, "error:") + " " + std::to_string(Error));
    } else {
      Result = ExitCode == 0 ? CopyBack(Record, FileName) : LxHost::UserCanceledErr;
    }
  }
  if (!FileName.empty())
    ::unlink(FileName.c_str());
  ClearRects(Record);
  return Result;
}
