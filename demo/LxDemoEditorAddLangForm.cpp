/*
 * Builds a modal dialog that asks for a language id, with one labelled line edit and Add and
 * Cancel buttons. Add ends the dialog with result 1 and Cancel with 2, and the caller then reads
 * LangIdEdit. Every widget is parented to the dialog, so Qt deletes them along with it.
 */
#include "demo/LxDemoEditorAddLangForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAddLangForm::TAddLangForm(QWidget* Owner)
  : QDialog(Owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
  setObjectName(QStringLiteral("AddLangForm"));
  setWindowTitle(QStringLiteral("Add Language"));
  LangIdLabel = new QLabel(QStringLiteral("LangID:"), this);
  LangIdLabel->setObjectName(QStringLiteral("LangIdLabel"));
  LangIdEdit = new QLineEdit(this);
  LangIdEdit->setObjectName(QStringLiteral("LangIdEdit"));
  // Links the label to the edit it names.
  LangIdLabel->setBuddy(LangIdEdit);
  AddButton = new QPushButton(QStringLiteral("Add"), this);
  AddButton->setObjectName(QStringLiteral("AddButton"));
  // Pressing Enter in the edit presses Add, so typing an id and pressing Enter ends the dialog
  // with 1.
  AddButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  // Modal results as the editor reads them: 1 adds, 2 cancels.
  connect(AddButton, &QPushButton::clicked, this, [this] { done(1); });
  // Escape or the title-bar close button reject the dialog with result 0, which is different from
  // both of these results.
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(2); });

  auto* Row = new QHBoxLayout;
  Row->addWidget(LangIdLabel);
  // Stretch factor 1 gives the edit all of the row's spare width.
  Row->addWidget(LangIdEdit, 1);
  auto* Buttons = new QHBoxLayout;
  // The stretch pushes both buttons to the right edge.
  Buttons->addStretch(1);
  Buttons->addWidget(AddButton);
  Buttons->addWidget(CancelButton);
  // Giving the layout this dialog installs it on the dialog, and the layout takes ownership of the
  // two row layouts added to it.
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Row);
  Layout->addLayout(Buttons);
  setSizeGripEnabled(false);
}
