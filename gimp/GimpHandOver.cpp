/*
 * Writes the pixels to a temporary exchange file and runs the program that LxFindProgram finds
 * from this executable's folder, calling Serve while it waits. If the program wrote a result back,
 * it is copied into Pixels, and the file is then deleted. Each failure becomes a malloc'd text in
 * the user's language, taken through LxPluginText from the program's folder.
 */
#include "gimp/GimpHandOver.h"

#include "exchange/HandOver.h"
#include "foundation/LxTextIds.h"
#include "plugin/PluginTexts.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The folder of this executable: without a registry entry the program is found beside it.
std::string OwnFolder()
{
  // readlink does not end the path with a null character, so one byte is kept spare and the
  // returned length builds the string.
  char Path[PATH_MAX];
  const ssize_t Length = ::readlink("/proc/self/exe", Path, sizeof(Path) - 1);
  if (Length <= 0)
    return {};
  return LxFolderOf(std::string(Path, size_t(Length)));
}

// Uses malloc so that the caller can release the text with free(). When allocation fails the
// result is null, and *Message stays null.
char* Copy(const std::string& Text)
{
  char* Result = static_cast<char*>(std::malloc(Text.size() + 1));
  if (Result)
    std::memcpy(Result, Text.c_str(), Text.size() + 1);
  return Result;
}

} // namespace

extern "C" THalvoraHandOver HalvoraHandOver(uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Planes,
                                            int32_t Left, int32_t Top, void (*Serve)(void* Data), void* Data,
                                            char** Message)
{
  *Message = nullptr;
  const std::string Program = LxFindProgram(OwnFolder());
  const std::string ProgramDir = LxFolderOf(Program);
  // Each failure branch both stores its text and yields HALVORA_HAND_OVER_FAILED through this
  // single helper.
  auto Fail = [&](const std::string& Text) {
    *Message = Copy(Text);
    return HALVORA_HAND_OVER_FAILED;
  };
  // Rows are unpadded, so RowBytes is Width x Planes; for example, 100 pixels of 4 planes give 400
  // bytes per row.
  const TPhotoshopDataInfo Info{LxExchangeHeaderSize, LxExchangeRGBMode, Left, Top, Width, Height, Width * Planes,
                                Planes};
  const std::string FileName = GetTempFile(GetTempDir(), "PSPF");
  if (FileName.empty())
    return Fail(LxPluginText(ProgramDir, TextPluginTempFileError, "Create temp file error."));
  // Stays CANCELLED when the program ends without writing back, and when the returned file is
  // Unreadable.
  THalvoraHandOver Result = HALVORA_HAND_OVER_CANCELLED;
  int Error = 0, ExitCode = -1;
  if (!LxWriteExchangeFile(FileName, Info, Pixels)) {
    Result = Fail(LxPluginText(ProgramDir, TextPluginTempFileError, "Create temp file error."));
  } else if (!LxRunProgram(Program, ProgramDir, FileName, Serve, Data, Error, ExitCode)) {
    Result = Fail(LxPluginText(ProgramDir, TextPluginExecuteError, "Execute application") + " \"" + Program + "\" " +
                  LxPluginText(ProgramDir, TextPluginErrorCode, "error:") + " " + LxStartErrorText(Error));
  } else if (LxProgramWroteBack(ExitCode, FileName, Info, Pixels)) {
    switch (LxCopyExchangeFile(FileName, Pixels, Info)) {
    case TLxExchangeCopy::Copied:
      Result = HALVORA_HAND_OVER_COPIED;
      break;
    case TLxExchangeCopy::Damaged:
      Result = Fail(LxPluginText(ProgramDir, TextPluginDamagedFile,
                                 "The returned image is damaged and was not copied; the image is unchanged."));
      break;
    case TLxExchangeCopy::Mismatch:
      Result = Fail(LxPluginText(ProgramDir, TextPluginTransferError, "Transfer image data error."));
      break;
    // An unreadable file is not reported as a failure: the result stays CANCELLED and Pixels keep
    // their bytes.
    case TLxExchangeCopy::Unreadable:
      break;
    }
  }
  ::unlink(FileName.c_str());
  return Result;
}
