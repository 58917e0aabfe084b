// LxCrop2PlusTool: cuts the image to a rectangle the user drags on the view, optionally locked
// to a sides ratio from lists of photo-print and screen formats. Eight handles resize the
// selection, dragging inside moves it; the view darkens what will go. Enter, a left click
// outside or Ok performs the crop as one undoable step; Esc, a right click outside or Cancel
// drops the selection. A JPEG keeps its compressed data on the block grid (the document's
// crop), so a crop on the grid saves without recompression.
#pragma once

#include <QPointer>

#include "foundation/LxForms.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxTableTool.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxCropCompute.h"
#include "kernels/LxLTBitmap.h"
#include "tools/geometry/LxCropParameters.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TLxCrop2PlusTool;

class TLxCrop2PlusFrame : public TLxTableFrame
{
  Q_OBJECT

public:
  explicit TLxCrop2PlusFrame(QWidget* Parent = nullptr);

  QLabel* DescriptionLabel = nullptr;
  QGroupBox* SidesRatioTntGroupBox = nullptr;
  QRadioButton* rbFree = nullptr;
  QRadioButton* rbFoto = nullptr;
  QRadioButton* rbScreen = nullptr;
  QWidget* SizePanel = nullptr;
  QLabel* WidthLabel = nullptr;
  QSpinBox* WidthEdit = nullptr;
  QLabel* HeightLabel = nullptr;
  QSpinBox* HeightEdit = nullptr;
  QWidget* panelScreen = nullptr;
  QComboBox* cmbScreen = nullptr;
  QWidget* panelFoto = nullptr;
  QComboBox* cmbFoto = nullptr;
  QGroupBox* gbCurrentResolution = nullptr;
  QLabel* lblCurrentResolution = nullptr;
  QWidget* OkPanel = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

  // The mode of the checked radio button (TLxCropMode).
  int Mode() const;
  // Mode 0: ratio (0, 0); otherwise the selected item of the mode's list, reduced.
  void setRatio(int Mode);

  // Handlers; they address the program's one crop tool.
  void OnRadioGroupClick();
  void cmbFotoChange();
  void cmbScreenChange();
  void WidthEditChange();
  void HeightEditChange();
  void OkButtonClick();
  void CancelButtonClick();
};

// The undo record of one crop: the image and the original before it, and the rectangle kept.
class TLxCrop2PlusCommandState : public TLxCustomGraphicsCommandState
{
public:
  TLxCrop2PlusCommandState(TLxGraphicsTool* Tool, TLxGraphicsDocument* Document, const TRect& CropRect);
  void Undo() override;
  void Redo() override;
  // False when the copies could not be made; such a record cannot restore anything.
  bool Valid() const { return FValid; }

  TRect FCropRect;
  // Kept compressed in the document history's store.
  TLxStoredImage FImage;
  TLxOriginalImage FOriginal;
  bool FHasOriginal = false;

private:
  bool FValid = false;
};

// The selection's states.
enum TLxCropState : uint8_t
{
  CropStateNone = 0,      // no selection
  CropStateDrawing = 1,   // drawing a new selection
  CropStateShown = 2,     // selection shown with handles
  CropStateDragging = 3,  // dragging a handle or the selection
};

class TLxCrop2PlusToolControl : public TLxGraphicsToolControl
{
public:
  TLxCrop2PlusToolControl(TLxGraphicsTool* Tool, TLxGraphicsView* View);

  void Activate() override;
  void Deactivate() override;
  TRect GetOverlayRect(const TLxMapMode& MapMode) const override;
  bool CanPaint(TLxViewCanvas& Canvas) override;
  void PaintOverlay(TLxViewCanvas& Canvas) override;
  bool GetCursor(Qt::KeyboardModifiers Shift, const QPoint& Point, QCursor& Cursor) override;
  bool MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  bool MouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  bool MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  bool KeyDown(int Key, Qt::KeyboardModifiers Shift) override;
  // A left double click: the beep, and with the selection shown, outside it, the crop. The
  // view's double-click event comes here (TLxCrop2PlusTool::eventFilter), not as a further
  // press.
  bool DblClick(Qt::MouseButton Button, const QPoint& Point);

  // The part of the selection under a client point (TLxCropPart), tested in the order 11, 4,
  // 5, 6, 9, 8, 7, 10, then inside.
  int HitTest(const QPoint& Point) const;
  // No selection, the editor unlocked, the area repainted.
  void Reset();
  // The image's bounds (empty without a document).
  TRect ImageBounds() const;
  // The selection in client coordinates.
  TRect SelectionDeviceRect() const;

  uint8_t FState = CropStateNone;
  TRect FStartRect;
  QPoint FAnchor;
  int FHandle = CropPartNone;

private:
  TLxCrop2PlusTool* CropTool() const;
  // The selection changed from Old: its area is repainted and the sizes shown.
  void SelectionChanged(const TRect& Old);
};

class TLxCrop2PlusTool : public TLxTableTool
{
  Q_OBJECT

public:
  explicit TLxCrop2PlusTool(QObject* Owner = nullptr);
  ~TLxCrop2PlusTool() override;

  TLxCrop2PlusFrame* Frame = nullptr;

  // Cuts the image to CropRect as one undoable step and drops the selection. False when
  // nothing was cut.
  bool Perform();
  // The selection, in image coordinates; set by the control or by a caller.
  const TRect& CropRect() const { return FCropRect; }
  // Clipped to the image; a non-empty result shows with handles, an empty one drops the
  // selection.
  void SetCropRect(const TRect& Rect);
  void SetRatio(int32_t Width, int32_t Height);
  int32_t RatioWidth() const { return FRatioWidth; }
  int32_t RatioHeight() const { return FRatioHeight; }
  // The control on the current view, or null.
  TLxCrop2PlusToolControl* Control() const;
  // The frame's edits and the status bar show the selection's size.
  void ShowSelectionSize();

  // ---- parameters by index in LxCropParameters (demonstrations) ----
  TLxParameterTable Parameters() const override { return LxCropParameters; }
  QUuid SettingsGuid() const override { return LxCropSettingsGuid; }
  TLxParameterValue ParameterValue(int Index) const override;
  void SetParameterValue(int Index, const TLxParameterValue& Value) override;

  // ---- framework overrides ----
  void Localize() override;
  void UpdateControls() override;
  // The node is written but never read: the ratio starts free in every run.
  void LoadSettings(TLxSDFReader& Reader) override;
  void Commit() override {}  // Perform adds its own record
  void Cancel() override;
  void DocumentClosing(TLxGraphicsDocument* Document) override;
  void BeforeUndo(TLxCommandState* State) override;
  void BeforeRedo(TLxCommandState* State) override;
  void RegisterDemoItems() override;
  void DemoReset() override;

protected:
  // The double clicks on the views where the tool's control is active.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

public:

  TRect FCropRect;
  int32_t FRatioWidth = 0;
  int32_t FRatioHeight = 0;
};

// The process-wide crop tool; null while none exists.
extern TLxCrop2PlusTool* Crop2PlusTool;
