// Library start and end of HalvoraPlugin.8bf: the named mutex, the program's path and the one
// filter object; and the property list a host reads from the file.

#include "exchange/HandOver.h"
#include "exchange/PhotoshopDataInfo.h"
#include "platform/NamedMutex.h"
#include "plugin/ExternalPhotoshopFilter.h"
#include "plugin/PropertyList.h"

#include <dlfcn.h>

// In a section of its own, so that a host finds it in the file without running any code.
__attribute__((section(".pipl"), used))
const std::array<uint8_t, LxPropertyList::Size> HalvoraPropertyList = LxPropertyList::Bytes();

namespace {

// The registry entry first; without one, the program beside the plug-in, which is how the
// build folder holds them.
std::string FindProgram()
{
  Dl_info Info{};
  std::string Library;
  if (dladdr(reinterpret_cast<void*>(&FindProgram), &Info) && Info.dli_fname)
    Library = Info.dli_fname;
  return LxFindProgram(LxFolderOf(Library));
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
