/*
 * Runs the external program as a filter: Start asks the host for the input pixels of filterRect,
 * writes them to a temporary exchange file, starts the program on it and waits while letting the
 * host serve its events. When the exit code and the file show that the program wrote back,
 * CopyBack puts the file into the host's output buffer. Error messages take their texts from the
 * program's language files through ApplicationDir. Once the file was named, every path ends with
 * it removed and the rectangles cleared.
 */
#include "plugin/ExternalPhotoshopFilter.h"

#include "exchange/HandOver.h"
#include "foundation/LxTextIds.h"
#include "plugin/PluginTexts.h"

#include <unistd.h>

// Path goes through SetApplicationPath, so ApplicationDir is derived from it here while it is
// still empty.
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
  // Only the first path sets the folder: a later call changes the executable but keeps
  // ApplicationDir, and with it the language files and the working directory.
  if (ApplicationDir.empty())
    ApplicationDir = LxFolderOf(Path);
}

bool TExternalPhotoshopFilter::RunApplication(LxHost::FilterRecord* Record, const std::string& FileName, int& Error,
                                              int& ExitCode)
{
  // While the program runs the host keeps serving its windows: its abort test is where a host
  // processes its events during a filter.
  auto Serve = [](void* Data) {
    // Serve captures nothing, so it can be passed as a plain function; its Data is the Record
    // handed to LxRunProgram below.
    auto* R = static_cast<LxHost::FilterRecord*>(Data);
    if (R->abortProc)
      R->abortProc();
  };
  return LxRunProgram(ApplicationPath, ApplicationDir, FileName, Serve, Record, Error, ExitCode);
}

int16_t TExternalPhotoshopFilter::CopyBack(LxHost::FilterRecord* Record, const std::string& FileName)
{
  TPhotoshopDataInfo Out;
  // The output buffer covers the same filterRect the input was read from, so the returned file
  // lays over it.
  auto* Target = static_cast<uint8_t*>(GetOutData(Record->filterRect, Record, Out));
  if (!Target) {
    ShowError(Record, Text(TextPluginGetOutDataError, "Get out image data error."));
    return LxHost::UserCanceledErr;
  }
  // A damaged file gives OpenErr, and a mismatch gives UserCanceledErr after a message. An
  // unreadable file also gives UserCanceledErr, but without a message.
  switch (LxCopyExchangeFile(FileName, Target, Out)) {
  case TLxExchangeCopy::Copied:
    return LxHost::NoErr;
  case TLxExchangeCopy::Damaged:
    ShowError(Record,
              Text(TextPluginDamagedFile, "The returned image is damaged and was not copied; the image is unchanged."));
    return LxHost::OpenErr;
  case TLxExchangeCopy::Mismatch:
    ShowError(Record, Text(TextPluginTransferError, "Transfer image data error."));
    return LxHost::UserCanceledErr;
  case TLxExchangeCopy::Unreadable:
    break;
  }
  return LxHost::UserCanceledErr;
}

int16_t TExternalPhotoshopFilter::Start(LxHost::FilterRecord* Record)
{
  // OpenErr stays the result when the input cannot be had or the temporary file cannot be written;
  // only the branch that ran the program replaces it.
  int16_t Result = LxHost::OpenErr;
  TPhotoshopDataInfo Info;
  const auto* Source = static_cast<const uint8_t*>(GetInData(Record->filterRect, Record, Info));
  if (!Source) {
    ShowError(Record, Text(TextPluginGetDataError, "Get image data error."));
    ClearRects(Record);
    return Result;
  }
  const std::string FileName = GetTempFile(GetTempDir(), "PSPF");
  // The host's rows, each read within the rectangle; a full disk is refused here, before
  // anything is mapped over space the file system might not have.
  if (FileName.empty() || !LxWriteExchangeFile(FileName, Info, Source)) {
    ShowError(Record, Text(TextPluginTempFileError, "Create temp file error."));
  } else {
    int Error = 0, ExitCode = -1;
    if (!RunApplication(Record, FileName, Error, ExitCode)) {
      ShowError(Record, Text(TextPluginExecuteError, "Execute application") + " \"" + ApplicationPath + "\" " +
                             Text(TextPluginErrorCode, "error:") + " " + LxStartErrorText(Error));
    } else {
      // Source is still the host's input: nothing has asked the host for other data yet.
      Result = LxProgramWroteBack(ExitCode, FileName, Info, Source) ? CopyBack(Record, FileName)
                                                                    : LxHost::UserCanceledErr;
    }
  }
  // The named file is removed whether the program ran, failed or was cancelled. ClearRects then
  // tells the host that no further data is wanted.
  if (!FileName.empty())
    ::unlink(FileName.c_str());
  ClearRects(Record);
  return Result;
}
