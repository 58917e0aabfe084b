#pragma once

// A named mutex as other processes see it: a POSIX named semaphore that exists while a holder
// runs. Nothing ever waits on it or locks it; it only marks the name.

#include <string>

class TLxNamedMutex
{
public:
  TLxNamedMutex() = default;
  // Closes the handle and removes the name (see Release).
  ~TLxNamedMutex();
  TLxNamedMutex(const TLxNamedMutex&) = delete;
  TLxNamedMutex& operator=(const TLxNamedMutex&) = delete;

  // Creates (or opens) the semaphore "/Name" without taking it. Returns false when the
  // platform refuses (the program goes on without it).
  bool Create(const std::string& Name);
  bool Exists() const { return FHandle != nullptr; }
  // Closes the handle and unlinks the name, so that it does not outlive its holders in
  // /dev/shm. Another process that still holds it keeps a valid handle of the old semaphore,
  // and the next Create anywhere makes a new one under the name. Two holders may then have
  // different semaphores; that is harmless because nobody waits on it: the name marks that
  // the program or the plug-in runs, it excludes nothing.
  void Release();

private:
  void* FHandle = nullptr;
  std::string FName;
};

// The process-wide mutex "HalvoraMutexName", created once; released when the process ends or
// the plug-in library is unloaded. Safe to call more than once.
bool LxCreateHalvoraMutex();
