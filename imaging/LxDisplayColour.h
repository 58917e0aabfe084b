// What the screen shows of an image's colours: the display's profile (sRGB until the window
// side names another), whether the view manages colour at all (View → Colour-Managed
// Display), and the transform from an image's profile into the display's.
//
// The pixels of documents keep the file's numbers; only what is painted goes through the
// transform, so the pixel readout and every correction see the file as it is.
#pragma once

#include "platform/ColourProfile.h"

#include <QByteArray>

#include <memory>

// The display's ICC profile; empty: sRGB. A damaged or non-RGB profile is taken as sRGB
// (LxSetDisplayProfile returns its problem for the note the window side shows).
TLxProfileProblem LxSetDisplayProfile(const QByteArray& Icc);
QByteArray LxDisplayProfile();

// On by default.
void LxSetColourManagedDisplay(bool On);
bool LxColourManagedDisplay();

// Changes whenever the display profile or the switch changes, for views that keep converted
// copies of what they paint.
int LxDisplayColourGeneration();

// The transform from an image's profile (empty: sRGB) into the display's, relative
// colorimetric with black-point compensation; null when there is nothing to do (colour
// management off, the same profile, or an image profile that is damaged: taken as sRGB).
std::shared_ptr<const TLxColourTransform> LxDisplayTransform(const QByteArray& ImageProfile);
