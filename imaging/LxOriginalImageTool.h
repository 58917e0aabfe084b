// LxOriginalImageTool: while its toolbar button or the O key is held down, the view shows the
// document's original picture instead of the corrected image; on release the previous tool
// returns. With Shift held the view is split instead: the original left of a vertical divider
// at the mouse, the corrected image right of it. It never attaches to the document, so a
// pending preview of the interrupted tool survives.
#pragma once

#include <QPoint>

#include "imaging/LxGraphicsTool.h"
#include "kernels/LxImagePyramid.h"

class QAction;
class QToolButton;
class TLxLTBitmap;

class TLxOriginalImageTool : public TLxGraphicsTool
{
  Q_OBJECT

public:
  explicit TLxOriginalImageTool(QObject* Owner = nullptr);
  ~TLxOriginalImageTool() override;

  QAction* OriginalImageToolButton = nullptr;

  bool IsActive() const;
  // Split: the original only left of the divider (the before/after comparison).
  void ShowOriginal(bool Split = false);
  void ShowCorrected();
  bool Split() const { return FSplit; }

  // ---- framework overrides ----
  void Localize() override;
  void UpdateControls() override;
  void Activate() override;
  void ExecuteDemoCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                          TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params) override;
  void GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                    QPoint& Point) override;
  void RegisterDemoItems() override;

  TLxGraphicsTool* FPreviousTool = nullptr;

private:
  // The toolbar draws the button held down (the press) or up again (the release).
  void ButtonDown();
  void ButtonUp();
  QToolButton* ButtonWidget() const;
  bool FSplit = false;
};

class TLxOriginalImageToolControl : public TLxGraphicsToolControl
{
public:
  TLxOriginalImageToolControl(TLxGraphicsTool* Tool, TLxGraphicsView* View);

  // Flags 18: a body outside the scroll extent, hidden.
  void InitFlags() override;
  void Initialize() override;
  void Activate() override;
  void Deactivate() override;
  void PaintBody(TLxViewCanvas& Canvas) override;
  void PaintOverlay(TLxViewCanvas& Canvas) override;
  bool KeyDown(int Key, Qt::KeyboardModifiers Shift) override;
  bool KeyUp(int Key, Qt::KeyboardModifiers Shift) override;
  bool MouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point) override;

  uint16_t FKey = 79;
  const TLxLTBitmap* FOriginal = nullptr;
  // The divider of the split view in client coordinates.
  int FDivider = 0;

private:
  TLxImagePyramid FPyramid;
  TLxDisplayCopy FDisplayCopy;  // the original in the display's colours
};

// The process-wide original-image tool; null while none exists.
extern TLxOriginalImageTool* OriginalImageTool;
