#pragma once

// Handing one image to the program and taking it back, for every host-side plug-in: the
// exchange file in the temporary folder, finding the program, starting it on the file and
// waiting for it, and copying its result into the host's pixels. No Qt: it runs inside other
// programs' processes.

#include "exchange/PhotoshopDataInfo.h"

#include <cstdint>
#include <string>

// The system's temporary folder ($TMPDIR, else /tmp), without a trailing slash.
std::string GetTempDir();
// Creates a unique empty file Dir/PrefixXXXXXX.tmp; empty when it cannot.
std::string GetTempFile(const std::string& Dir, const std::string& Prefix);

// The program's executable: the registry entry first; without one, the program in BesideDir
// (absolute), which is how the build folder holds it beside the plug-ins. Empty when neither.
std::string LxFindProgram(const std::string& BesideDir);
// The folder of the file Path, without a trailing slash; empty when Path has no folder.
std::string LxFolderOf(const std::string& Path);

// Called about every 10 ms while the program runs, so that the host keeps serving its user.
using TLxServeHost = void (*)(void* Data);

// Starts Program with the one argument Argument, in the working directory Dir (when not
// empty), by argument vector, and waits for it while calling Serve. False with errno in Error
// when it cannot be started; else true with its exit code in ExitCode (the program's -1 arrives
// as 255; -1 when it did not end normally).
bool LxRunProgram(const std::string& Program, const std::string& Dir, const std::string& Argument,
                  TLxServeHost Serve, void* Data, int& Error, int& ExitCode);

// Writes an exchange file at FileName: Info's header and its Height rows of RowBytes bytes
// from Pixels, as one block.
bool LxWriteExchangeFile(const std::string& FileName, const TPhotoshopDataInfo& Info, const uint8_t* Pixels);

enum class TLxExchangeCopy
{
  Copied,
  Unreadable,  // missing, unmappable or not an exchange file: nothing copied
  Damaged,     // an exchange file whose header does not fit its pixels: nothing copied
  Mismatch,    // another width, height or image mode than the host's: nothing copied
};

// Copies the pixels of the exchange file FileName into Target, which has the layout Out
// describes. With the same plane count whole rows (the shorter of the two row lengths) are
// copied; otherwise red, green and blue only, and Target's further planes keep their bytes.
TLxExchangeCopy LxCopyExchangeFile(const std::string& FileName, uint8_t* Target, const TPhotoshopDataInfo& Out);
