// Library start and end of HalvoraPlugin.8bf: the named mutex, the program's path and the one
// filter object; and the property list a host reads from the file.

#include "exchange/PhotoshopDataInfo.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "plugin/ExternalPhotoshopFilter.h"
#include "plugin/PropertyList.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

// In a section of its own, so that a host finds it in the file without running any code.
__attribute__((section(".pipl"), used))
const std::array<uint8_t, LxPropertyList::Size> HalvoraPropertyList = LxPropertyList::Bytes();

namespace {

constexpr char ProgramName[] = "Halvora";

// The registry entry first; without one, the program beside the plug-in, which is how the
// build folder holds them.
std::string FindProgram()
{
  std::string Path = ReadRegistryString("", "", LxPluginRegistryKey);
  if (!Path.empty())
    return Path;
  Dl_info Info{};
  if (dladdr(reinterpret_cast<void*>(&FindProgram), &Info) && Info.dli_fname) {
    std::string Library = Info.dli_fname;
    const size_t Slash = Library.rfind('/');
    const std::string Candidate = (Slash == std::string::npos ? std::string(".") : Library.substr(0, Slash)) + "/" +
                                  ProgramName;
    // Absolute: the program starts in its own folder, where a relative path means nothing.
    char Absolute[PATH_MAX];
    if (::access(Candidate.c_str(), X_OK) == 0 && ::realpath(Candidate.c_str(), Absolute))
      return Absolute;
  }
  return {};
}

__attribute__((constructor)) void LibraryStart()
{
  LxCreateHalvoraMutex();
  auto* Filter = new TExternalPhotoshopFilter(
      FindProgram(), "Halvora Plug-in\nVersion: 2.4.2\nMorvane photo plug-ins for image editors", "About Halvora Plug-in");
  Filter->Initialize();
}

__attribute__((destructor)) void LibraryEnd()
{
  delete FilterInstance;
}

} // namespace
