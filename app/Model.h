// Model: the second data module. Its creation handler builds the program's modules, forms and
// tools in their fixed order; the order lives here and nowhere else.
#pragma once

#include <QObject>

class QProgressBar;

class TModule : public QObject
{
  Q_OBJECT

public:
  // Runs DataModuleCreate; a module that fails to construct stops the start.
  explicit TModule(QObject* Owner = nullptr);
  ~TModule() override;

  void DataModuleCreate(QObject* Sender);

  QProgressBar* ProgressBar = nullptr;  // owned by the main window
};

extern TModule* Module;
