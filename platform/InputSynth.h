// Mouse input synthesis for demonstrations: the pointer position and button presses.
//
// On X11 the real pointer moves and real button events are sent through XTest, so every
// program on the display reacts as to a user. Elsewhere (the offscreen platform of the tests)
// the same calls move Qt's cursor and deliver mouse events to the widget under the point. On
// Wayland, where no program may move the pointer, an arrow drawn inside the window under the
// point follows the same path.
// Buttons are logical: with swapped buttons a left press is still a logical left press.
// Main thread only.
#pragma once

#include <QPoint>

class QWidget;

enum class TLxMouseButton { Left, Right };

// The real pointer position in screen coordinates.
QPoint LxGetCursorPos();
// Moves the real pointer; a held button turns it into a drag.
void LxSetCursorPos(const QPoint& Pos);
// Presses or releases a logical button at the real pointer position.
void LxMouseButton(TLxMouseButton Button, bool Down);
// Whether the primary and secondary buttons are swapped (the pointer mapping's first entry is
// the right button).
bool LxButtonsSwapped();
// True when the calls reach the real display (XTest), false for the in-process fallback.
bool LxInputSynthIsNative();
// True where the pointer is drawn inside the program's windows (Wayland).
bool LxInputSynthDrawsPointer();
// The drawn pointer, while there is one.
QWidget* LxDrawnPointer();
