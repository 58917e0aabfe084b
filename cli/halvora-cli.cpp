// halvora-cli: batch correction from the command line with the program's engines and codecs.
#include "cli/LxBatch.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments();
  if (!args.isEmpty()) args.removeFirst();
  return LxCliMain(args, stdout, stderr);
}
