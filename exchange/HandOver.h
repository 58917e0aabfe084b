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
// (absolute), which is how the build folder holds it beside the plug-ins, else in
// BesideDir/../../bin, where an installed tree holds it (lib/halvora/ beside bin/). Empty when
// none.
std::string LxFindProgram(const std::string& BesideDir);
// The folder of the file Path, without a trailing slash; empty when Path has no folder.
std::string LxFolderOf(const std::string& Path);

// Called about every 10 ms while the program runs, so that the host keeps serving its user.
using TLxServeHost = void (*)(void* Data);

// ExitCode when the program ended but its exit status is gone: a host that ignores SIGCHLD (or
// reaps every child itself) leaves waitpid nothing to report.
constexpr int LxExitCodeLost = -2;

// Starts Program with the one argument Argument, in the working directory Dir (when not
// empty), by argument vector and with no descriptor of the host but 0, 1 and 2, and waits for
// it while calling Serve. False with errno in Error when it cannot be started; else true with
// its exit code in ExitCode (the program's -1 arrives as 255; -1 when it did not end normally;
// LxExitCodeLost when its status was taken from us).
bool LxRunProgram(const std::string& Program, const std::string& Dir, const std::string& Argument,
                  TLxServeHost Serve, void* Data, int& Error, int& ExitCode);
// The error number of LxRunProgram as the user reads it: "2 (No such file or directory)".
std::string LxStartErrorText(int Error);

// Writes the exchange file FileName, which must exist (GetTempFile made it): Info's header and
// Height rows of Width x Planes bytes. Info.RowBytes is the stride of Pixels; the file's rows
// are unpadded, and no byte is read outside the Width x Planes bytes of each row, so a host
// buffer that ends with the rectangle's last pixel is safe. False when Info describes no image,
// the file is gone or the disk has no room for it.
bool LxWriteExchangeFile(const std::string& FileName, const TPhotoshopDataInfo& Info, const uint8_t* Pixels);

// Whether the program ended with OK and the file should be copied back: exit code 0; or, with
// the exit code lost, a file the program rewrote. The program writes the file only on OK, so
// one that still holds exactly what LxWriteExchangeFile wrote from Pixels (same Info) was left
// alone: Cancel.
bool LxProgramWroteBack(int ExitCode, const std::string& FileName, const TPhotoshopDataInfo& Info,
                        const uint8_t* Pixels);

enum class TLxExchangeCopy
{
  Copied,
  Unreadable,  // missing, unmappable or not an exchange file: nothing copied
  Damaged,     // an exchange file whose header does not fit its pixels: nothing copied
  Mismatch,    // another width, height or image mode than the host's, or a host layout
               // that cannot hold it: nothing copied
};

// Copies the pixels of the exchange file FileName (opened read only) into Target, which has
// the layout Out describes: Height rows Out.RowBytes apart, of which exactly Width x
// Out.Planes bytes are written, never the padding or the pixels right of the rectangle. With
// the same plane count every plane is copied; otherwise red, green and blue only, and
// Target's further planes keep their bytes.
TLxExchangeCopy LxCopyExchangeFile(const std::string& FileName, uint8_t* Target, const TPhotoshopDataInfo& Out);
