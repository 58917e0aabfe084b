// halvora-cli: batch correction from the command line with the program's engines and codecs.
#include "cli/LxBatchRun.h"
#include "kernels/PageMemory.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  // The caption draws text: it needs the fonts, hence a graphical application, on the
  // platform without a display so that it runs anywhere and draws the same everywhere.
  std::unique_ptr<QCoreApplication> app;
  bool caption = false;
  for (int i = 1; i < argc; ++i) caption = caption || std::strcmp(argv[i], "caption") == 0;
  if (caption) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform's remarks (a missing runtime folder and the like) are no concern of the
    // user; the program's own messages go straight to standard error.
    qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Message) {
      if (Type == QtCriticalMsg || Type == QtFatalMsg)
        std::fprintf(stderr, "halvora-cli: %s\n", Message.toLocal8Bit().constData());
    });
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  QStringList args = QCoreApplication::arguments();
  if (!args.isEmpty()) args.removeFirst();
  return LxCliMain(args, stdout, stderr);
}
