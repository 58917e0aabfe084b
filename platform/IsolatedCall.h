// Work handed to a child process, for libraries that may fault on a hostile file: a crash,
// an abort or a hang there ends the child, never this process.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <functional>

namespace LxIsolated {

enum class TOutcome {
  Done,     // the work said yes; its answer arrived whole
  Refused,  // the work said no
  Crashed,  // the child died of a signal or exited otherwise
  TimedOut  // killed after the time limit
};

// Runs `work` in a forked child and hands back what it put into `answer`. The work must not
// rely on other threads of this process (the child has only one) and must leave shared state
// alone: the child's memory is a copy, so only its answer and TSharedMemory come back. Where
// no child can be made, the work runs here.
TOutcome Run(const std::function<bool(QByteArray& answer)>& work, QByteArray& answer, int timeoutSeconds);

// Anonymous memory a child writes and this process reads (a decoded image).
class TSharedMemory {
public:
  explicit TSharedMemory(size_t size);
  ~TSharedMemory();
  TSharedMemory(const TSharedMemory&) = delete;
  TSharedMemory& operator=(const TSharedMemory&) = delete;
  bool Valid() const { return FData != nullptr; }
  unsigned char* Data() const { return FData; }
  size_t Size() const { return FSize; }

private:
  unsigned char* FData = nullptr;
  size_t FSize = 0;
};

}  // namespace LxIsolated
