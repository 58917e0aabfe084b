#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <semaphore.h>

TLxNamedMutex::~TLxNamedMutex()
{
  Release();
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
  FName = "/" + Name;
  return true;
}

void TLxNamedMutex::Release()
{
  if (!FHandle)
    return;
  sem_close(static_cast<sem_t*>(FHandle));
  sem_unlink(FName.c_str());
  FHandle = nullptr;
  FName.clear();
}

bool LxCreateHalvoraMutex()
{
  // A static object: destroyed at exit in the program, and at dlclose in the plug-in, whose
  // static destructors run when the host unloads it.
  static TLxNamedMutex Mutex;
  return Mutex.Create("HalvoraMutexName");
}
