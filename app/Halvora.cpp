// Main program. Replaced by the real start-up sequence as the modules land.
#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  QApplication::setApplicationName("Halvora");
  QMainWindow w;
  w.setWindowTitle("Halvora");
  w.statusBar()->showMessage("Halvora");
  w.resize(1024, 700);
  w.show();
  return app.exec();
}
