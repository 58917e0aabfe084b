// The program's part of a hand-over without the window: start, read the exchange file into an
// image document with the program's reader, write it back with its writer, exit 0.
#include "imaging/LxExchangeFormat.h"
#include "imaging/LxGraphicsDocument.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
  if (argc != 2)
    return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  const QString File = QString::fromLocal8Bit(argv[1]);
  TLxGraphicsDocument Document;
  if (!LxLoadExchangeFile(File, &Document) || !LxSaveExchangeFile(File, &Document))
    return 1;
  return 0;
}
