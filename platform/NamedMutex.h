#pragma once

// A named mutex as other processes see it: a POSIX named semaphore that exists while the
// program runs. Nothing ever waits on it or locks it; it only marks the name.

#include <string>

class TLxNamedMutex
{
public:
  TLxNamedMutex() = default;
  ~TLxNamedMutex();
  TLxNamedMutex(const TLxNamedMutex&) = delete;
  TLxNamedMutex& operator=(const TLxNamedMutex&) = delete;

  // Creates (or opens) the semaphore "/Name" without taking it. Returns false when the
  // platform refuses (the program goes on without it).
  bool Create(const std::string& Name);
  bool Exists() const { return FHandle != nullptr; }

private:
  void* FHandle = nullptr;
};

// The process-wide mutex "HalvoraMutexName", created once; the handle stays open until the
// process ends. Safe to call more than once.
bool LxCreateHalvoraMutex();
