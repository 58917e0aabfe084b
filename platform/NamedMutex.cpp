#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <semaphore.h>

TLxNamedMutex::~TLxNamedMutex()
{
  // Closing only drops this process's handle; the name is left for the other deliverable.
  if (FHandle)
    sem_close(static_cast<sem_t*>(FHandle));
}

bool TLxNamedMutex::Create(const std::string& Name)
{
  if (FHandle)
    return true;
  if (Name.empty() || Name.find('/') != std::string::npos)
    return false;
  // Not owned initially: the count starts at 1 and nobody ever decrements it.
  sem_t* S = sem_open(("/" + Name).c_str(), O_CREAT, 0600, 1);
  if (S == SEM_FAILED)
    return false;
  FHandle = S;
  return true;
}

bool LxCreateHalvoraMutex()
{
  // Never destroyed: the handle lives until the process ends.
  static TLxNamedMutex* Mutex = new TLxNamedMutex;
  return Mutex->Create("HalvoraMutexName");
}
