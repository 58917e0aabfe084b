/*
 * Holds the process-wide shell and factory; LxCreateShell runs the factory only when no shell is
 * installed.
 */
#include "foundation/LxShell.h"

namespace {

ILxShell* Shell = nullptr;
TLxShellFactory Factory = nullptr;

} // namespace

ILxShell* LxShell()
{
  return Shell;
}

void LxSetShell(ILxShell* Value)
{
  Shell = Value;
}

void LxSetShellFactory(TLxShellFactory Value)
{
  Factory = Value;
}

ILxShell* LxCreateShell()
{
  if (!Shell && Factory)
    Factory();
  return Shell;
}
