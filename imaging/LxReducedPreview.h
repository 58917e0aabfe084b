// LxReducedPreview: the reduced copy a live preview of a large image runs on, shared by every
// tool with such a preview.
#pragma once

#include "imaging/LxGraphicsEditor.h"

// Resizes the editor's document to Width x Height with the draft resampler as one undo step;
// false when nothing was resized. The resize tool provides it (null: none).
using TLxPreviewResizer = bool (*)(int Width, int Height);
// Installs the resizer; returns the previous one.
TLxPreviewResizer LxSetPreviewResizer(TLxPreviewResizer Resizer);

// The preview reduction of the editor's image (kernels/LxMath.h's LxPreviewSize, through the
// resizer: one undo step) with the zoom scaled to match; false when the image was not
// reduced. Undoing it gives back the zoom and the unsaved-changes flag and leaves no trace in
// the history.
bool LxReducePreview(TLxZoomRatio& SavedZoom, bool& UnchangedBefore);
void LxUndoPreviewReduction(const TLxZoomRatio& SavedZoom, bool UnchangedBefore);
