// LxDemoEditorAddLangForm: the demo editor's small dialog that asks for a language section's
// name (a language id such as 1031).
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TAddLangForm : public QDialog
{
  Q_OBJECT

public:
  explicit TAddLangForm(QWidget* Owner);

  QLabel* LangIdLabel = nullptr;
  QLineEdit* LangIdEdit = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* CancelButton = nullptr;
};
