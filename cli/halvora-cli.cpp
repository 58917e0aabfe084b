// halvora-cli: batch correction from the command line with the program's engines and codecs.
#include "cli/LxBatchCompletion.h"
#include "cli/LxBatchRun.h"
#include "kernels/PageMemory.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

int main(int argc, char** argv)
{
  // The kernels' parallel loops end in a barrier where idle threads spin by default. Several
  // files run at once and many short loops follow each other, so spinning threads take
  // processor time from the ones still working; sleeping ones do not. The policy is read
  // when the runtime loads, so it is set for a fresh start of this same program.
  if (!std::getenv("OMP_WAIT_POLICY")) {
    ::setenv("OMP_WAIT_POLICY", "passive", 1);
    ::execv("/proc/self/exe", argv);
    // Without /proc the program simply runs with the default policy.
  }
  // Every image is filled once and the process ends: small pages come cheaper.
  LxSetHugePages(false);
  // Our arguments as given: Qt never sees them, so none is taken for one of its own
  // (--platform, --style, a file named like one).
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  // Hidden: the shell completions and the manual's option sections, made from the option table.
  if (args.size() == 2 && args[0] == QLatin1String("--completion")) {
    const QString Script = LxCompletionScript(args[1]);
    if (Script.isEmpty()) {
      std::fprintf(stderr, "halvora-cli: --completion takes bash, zsh, fish or man\n");
      return 2;
    }
    std::fputs(Script.toUtf8().constData(), stdout);
    return 0;
  }
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  // The caption draws text: it needs the fonts, hence a graphical application, on the
  // platform without a display so that it runs anywhere and draws the same everywhere.
  std::unique_ptr<QCoreApplication> app;
  if (LxNeedsGuiApplication(args)) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform's remarks (a missing runtime folder and the like) are no concern of the
    // user; the program's own messages go straight to standard error.
    qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Message) {
      if (Type == QtCriticalMsg || Type == QtFatalMsg)
        std::fprintf(stderr, "halvora-cli: %s\n", Message.toLocal8Bit().constData());
    });
    app = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
  } else {
    app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
  }
  return LxCliMain(args, stdout, stderr);
}
