/*
 * Shows Windows-style message boxes with Qt: the low four bits of Flags pick the button set, the
 * next four the icon, and bits 8 to 11 the default button, and the result is the ID of the button
 * pressed. An installed responder answers instead of any dialog, and without a display the escape
 * answer comes back without blocking. The escape answer, the default answer and the dialog itself
 * all read the same button tables from ButtonsOf.
 */
#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

namespace {

TLxMessageBoxResponder& Responder()
{
  // Empty until LxSetMessageBoxResponder installs one; built on first use.
  static TLxMessageBoxResponder R;
  return R;
}

// The buttons of a set, in the platform's order, with their result numbers.
std::vector<std::pair<QMessageBox::StandardButton, int>> ButtonsOf(unsigned Flags)
{
  // Any unlisted button-set value gets a single OK button.
  switch (Flags & 0x0F) {
  case MB_OKCANCEL:
    return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
  case MB_ABORTRETRYIGNORE:
    return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
  case MB_YESNOCANCEL:
    return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
  case MB_YESNO:
    return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
  case MB_RETRYCANCEL:
    return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
  default:
    return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(unsigned Flags)
{
  switch (Flags & 0xF0) {
  case MB_ICONSTOP: return QMessageBox::Critical;
  case MB_ICONQUESTION: return QMessageBox::Question;
  case MB_ICONWARNING: return QMessageBox::Warning;
  case MB_ICONINFORMATION: return QMessageBox::Information;
  default: return QMessageBox::NoIcon;
  }
}

size_t DefaultIndex(unsigned Flags, size_t Count)
{
  // Bits 8 to 11 index the button list. Example: 0x100 with Yes/No gives index 1, so No; an index
  // past the end gives the first button.
  size_t I = (Flags & 0xF00) >> 8;
  return I < Count ? I : 0;
}

} // namespace

TLxMessageBoxResponder LxSetMessageBoxResponder(TLxMessageBoxResponder R)
{
  // Returns the previous responder so it can be restored.
  return std::exchange(Responder(), std::move(R));
}

int LxMessageBoxEscapeResult(unsigned Flags)
{
  auto Buttons = ButtonsOf(Flags);
  for (auto& B : Buttons)
    if (B.second == IDCANCEL)
      return IDCANCEL;
  // Abort/Retry/Ignore and Yes/No cannot be escaped on the platform; the last button is the
  // least committal answer there (Ignore, No).
  return Buttons.back().second;
}

int LxMessageBoxDefaultResult(unsigned Flags)
{
  auto Buttons = ButtonsOf(Flags);
  return Buttons[DefaultIndex(Flags, Buttons.size())].second;
}

int LxMessageBox(QWidget* Parent, const QString& Text, const QString& Caption, unsigned Flags)
{
  if (Responder())
    return Responder()(Text, Caption, Flags);

  // Without a screen nobody can answer: never block, take the escape answer.
  const QString Platform = QGuiApplication::platformName();
  if (Platform == QLatin1String("offscreen") || Platform == QLatin1String("minimal")) {
    qWarning("Message box without a display (%s): %s", qPrintable(Caption), qPrintable(Text));
    return LxMessageBoxEscapeResult(Flags);
  }

  auto Buttons = ButtonsOf(Flags);
  // QPointer because exec runs an event loop during which the parent may delete the box; Box then
  // becomes null and the escape answer stands.
  QPointer<QMessageBox> Box = new QMessageBox(IconOf(Flags), Caption, Text, QMessageBox::NoButton, Parent);
  std::vector<QPushButton*> Made;
  for (auto& B : Buttons)
    Made.push_back(Box->addButton(B.first));
  Box->setDefaultButton(Made[DefaultIndex(Flags, Made.size())]);
  for (size_t I = 0; I < Buttons.size(); ++I)
    if (Buttons[I].second == IDCANCEL)
      Box->setEscapeButton(Made[I]);

  Box->exec();
  // Closing the box without one of the added buttons, or losing the box, gives the escape answer.
  int Result = LxMessageBoxEscapeResult(Flags);
  if (Box) {
    QAbstractButton* Clicked = Box->clickedButton();
    for (size_t I = 0; I < Made.size(); ++I)
      if (Made[I] == Clicked)
        Result = Buttons[I].second;
    delete Box;
  }
  return Result;
}
