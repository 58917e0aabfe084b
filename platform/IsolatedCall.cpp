#include "platform/IsolatedCall.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LxIsolated {
namespace {

bool WriteAll(int fd, const char* data, size_t size)
{
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

[[noreturn]] void ChildMain(const std::function<bool(QByteArray&)>& work, int fd)
{
  // A fault dies quietly by its signal (no core file, no sanitizer report): the parent only
  // needs to know the child did not finish.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, SIG_DFL);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  // A library's own last words ("buffer overflow detected") would read as this program's.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) ::dup2(null, STDERR_FILENO);
  int code = 1;
  try {
    QByteArray answer;
    if (work(answer)) {
      const uint64_t size = uint64_t(answer.size());
      code = WriteAll(fd, reinterpret_cast<const char*>(&size), sizeof size) &&
                     WriteAll(fd, answer.constData(), size_t(answer.size()))
                 ? 0
                 : 2;
    }
  } catch (...) {
    code = 2;
  }
  // No exit handlers or destructors: they belong to the parent's state.
  ::_exit(code);
}

}  // namespace

TOutcome Run(const std::function<bool(QByteArray&)>& work, QByteArray& answer, int timeoutSeconds)
{
  answer.clear();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return work(answer) ? TOutcome::Done : TOutcome::Refused;
  // Forked from a thread of its own: an OpenMP runtime keeps its worker pool per thread that
  // ran a parallel region, and a child forked from such a thread would wait on workers that do
  // not exist in it. A fresh thread has no pool; the child's runtime starts its own.
  pid_t pid = -1;
  try {
    std::thread([&] {
      pid = ::fork();
      if (pid == 0) {
        ::close(fds[0]);
        ChildMain(work, fds[1]);
      }
    }).join();
  } catch (const std::system_error&) {
    pid = -1;
  }
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return work(answer) ? TOutcome::Done : TOutcome::Refused;
  }
  ::close(fds[1]);

  using TClock = std::chrono::steady_clock;
  const TClock::time_point deadline = TClock::now() + std::chrono::seconds(timeoutSeconds);
  QByteArray received;
  bool timedOut = false;
  char buffer[1 << 16];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end: the child has finished or died
    received.append(buffer, qsizetype(n));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return TOutcome::TimedOut;
  if (!WIFEXITED(status)) return TOutcome::Crashed;
  if (WEXITSTATUS(status) == 1) return TOutcome::Refused;
  if (WEXITSTATUS(status) != 0) return TOutcome::Crashed;
  uint64_t size = 0;
  if (size_t(received.size()) < sizeof size) return TOutcome::Crashed;
  std::memcpy(&size, received.constData(), sizeof size);
  if (size != uint64_t(received.size()) - sizeof size) return TOutcome::Crashed;
  answer = received.mid(sizeof size);
  return TOutcome::Done;
}

TSharedMemory::TSharedMemory(size_t size)
{
  if (size == 0) return;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  FData = static_cast<unsigned char*>(p);
  FSize = size;
}

TSharedMemory::~TSharedMemory()
{
  if (FData) ::munmap(FData, FSize);
}

}  // namespace LxIsolated
