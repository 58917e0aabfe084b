#pragma once

// Message boxes with the platform's flag and result numbers.
//
// Callers pass the classic flag word (button set in the low nibble, icon in the next) and get
// back the number of the pressed button. Tests install a responder that answers instead of a
// window, so no test ever waits for a person.

#include <QString>
#include <functional>

class QWidget;

// Button sets.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_RETRYCANCEL = 0x05;
// Icons.
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
// Default button.
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;

// Results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Answers a message box without showing it: (text, caption, flags) -> result number.
using TLxMessageBoxResponder = std::function<int(const QString& Text, const QString& Caption, unsigned Flags)>;

// Installs a responder (an empty one restores the real box); returns the previous one.
TLxMessageBoxResponder LxSetMessageBoxResponder(TLxMessageBoxResponder Responder);

// Shows the box modally over Parent (may be null) and returns the pressed button's number.
// The close button or Escape counts as Cancel where the set has one, otherwise as the only
// or the last button.
int LxMessageBox(QWidget* Parent, const QString& Text, const QString& Caption, unsigned Flags);

// The result the box gives when it is closed without choosing (Escape, close button).
int LxMessageBoxEscapeResult(unsigned Flags);

// The result of the default button of Flags.
int LxMessageBoxDefaultResult(unsigned Flags);

// Installs a responder for the lifetime of a scope (tests).
class TLxMessageBoxResponderScope
{
public:
  explicit TLxMessageBoxResponderScope(TLxMessageBoxResponder Responder)
    : FPrevious(LxSetMessageBoxResponder(std::move(Responder))) {}
  ~TLxMessageBoxResponderScope() { LxSetMessageBoxResponder(std::move(FPrevious)); }
  TLxMessageBoxResponderScope(const TLxMessageBoxResponderScope&) = delete;
  TLxMessageBoxResponderScope& operator=(const TLxMessageBoxResponderScope&) = delete;

private:
  TLxMessageBoxResponder FPrevious;
};
