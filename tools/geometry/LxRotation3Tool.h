// LxRotation3Tool: free rotation. The user draws a line along something that should be
// horizontal or vertical and the image turns so that it is; the angles of successive lines add
// up. Every preview starts again from an untouched copy with the nearest pixel, at full size
// where that stays quick and on the reduced ~1-MP copy of a larger image; Finishing turns the
// full-size image with the Hermite filter, crops it to the largest upright rectangle when
// asked, and commits one undo step.
#pragma once

#include <QPoint>

#include <cstdint>

#include "foundation/LxForms.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxTableTool.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxRotation3Compute.h"
#include "tools/geometry/LxRotation3Parameters.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QToolButton;

inline const QUuid LxRotation3SettingsGuid{"{FF89E438-3F5B-4DE3-B4C3-7F198D62F6C5}"};

class TLxRotation3Frame : public TLxTableFrame
{
  Q_OBJECT

public:
  explicit TLxRotation3Frame(QWidget* Parent = nullptr);

  QLabel* HintLabel = nullptr;
  QCheckBox* AutoCropTBXCheckBox = nullptr;
  // The check box's caption, wrapped to the panel's width (a click on it toggles the box).
  QLabel* AutoCropLabel = nullptr;
  // The accumulated angle of the lines drawn so far.
  QLabel* AngleLabel = nullptr;
  QToolButton* FinishingTBXButton = nullptr;
  QToolButton* CancelTBXButton = nullptr;

  // Handlers; they address the program's one rotation tool.
  void AutoCropTBXCheckBoxChange();
  void FinishingTBXButtonClick();
  void CancelTBXButtonClick();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// The line the user draws on a view. Points are the view's client coordinates.
class TLxRotation3ToolControl : public TLxGraphicsToolControl
{
public:
  using TLxGraphicsToolControl::TLxGraphicsToolControl;

  // The overlay is shown only while the tool is the active one.
  void Activate() override;
  void Deactivate() override;
  bool GetCursor(Qt::KeyboardModifiers Shift, const QPoint& Point, QCursor& Cursor) override;
  bool MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  bool MouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  bool MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  // The line while dragging, and the darkened bands around the crop rectangle.
  TRect GetOverlayRect(const TLxMapMode& MapMode) const override;
  void PaintOverlay(TLxViewCanvas& Canvas) override;

  QPoint FStart;
  QPoint FEnd;
  bool FDragging = false;

private:
  bool OverImage(const QPoint& Point) const;
  TRect LineRect() const;
};

// One finished rotation: the image before and after, each with its own size.
class TLxRotation3CommandState : public TLxCustomGraphicsCommandState
{
public:
  // Stores Before; the image as it is now follows with StoreAfter, so that the copy Before
  // came from can go in between.
  TLxRotation3CommandState(TLxGraphicsTool* Tool, const TRect& Rect, TLxGraphicsDocument* Document,
                           const TLxPixels& Before);
  void StoreAfter();
  void Undo() override;
  void Redo() override;
  // False when a copy could not be made; such a record cannot restore anything.
  bool Valid() const { return FValid; }

  // Kept compressed in the document history's store.
  TLxStoredImage FBefore;
  TLxStoredImage FAfter;

private:
  void Restore(const TLxStoredImage& Image);
  bool FValid = false;
};

class TLxRotation3Tool : public TLxTableTool
{
  Q_OBJECT

public:
  explicit TLxRotation3Tool(QObject* Owner = nullptr);
  ~TLxRotation3Tool() override;

  TLxRotation3Frame* Frame = nullptr;

  void SetAutoCrop(bool Value);
  bool AutoCrop() const { return FAutoCrop; }
  // The line-drawn step, both points in image coordinates (of the reduced copy while the
  // preview runs on it); FAngleStep holds the line's angle. Nothing for points less than 7
  // pixels of the image itself apart. False when nothing was turned.
  bool RotateBy(const QPoint& Start, const QPoint& End);
  // The same step by an angle in radians (scripts and tests).
  bool RotateByAngle(long double Angle);
  // The output from the untouched copy for the accumulated angle, filter 0..6, into the
  // document resized to the output size.
  bool Rotate(int Filter);
  void FindCropRect();
  bool CropToRect();
  void Finishing();
  void CancelChanges();

  long double Angle() const { return FCompute.FAngle; }
  const TRect& CropRect() const { return FCompute.FCropRect; }
  bool Busy() const { return FBusy; }
  // A rotation waits for Finishing or Cancel.
  bool Rotating() const;

  // ---- parameters by index in LxRotation3Parameters ----
  TLxParameterTable Parameters() const override { return LxRotation3Parameters; }
  TLxDemoTargetTable DemoTargets() const override { return LxRotation3DemoTargets; }
  QUuid SettingsGuid() const override { return LxRotation3SettingsGuid; }
  TLxParameterValue ParameterValue(int Index) const override;
  void SetParameterValue(int Index, const TLxParameterValue& Value) override;

  // ---- framework overrides ----
  void Localize() override;
  void UpdateControls() override;
  // The undo record of the finished rotation.
  void Commit() override;
  void DocumentOpened(TLxGraphicsDocument* Document) override;
  void DocumentClosing(TLxGraphicsDocument* Document) override;
  // A save during a preview first finishes it, so the file never receives the reduced copy.
  void DocumentSaving(TLxGraphicsDocument* Document) override;
  void RegisterDemoItems() override;
  void DemoReset() override;

  bool FAutoCrop = false;
  long double FAngleStep = 0;
  bool FBusy = false;

protected:
  // A turn by an angle points at the middle of the image.
  bool DemoTargetPoint(int Index, const TLxDemoScriptParams& Params, QPoint& Point) override;

private:
  // Starts the edit on the current view: the reduced copy of a large image, the untouched copy.
  bool BeginRotation();
  // Ends the edit without a trace: the document back to the untouched copy, the reduction undone.
  void DropRotation();
  void UndoReduction();
  void PausePlayback();
  void ResumePlayback();
  // A canvas grown past the view at the current zoom is fitted into it; Cancel gives the zoom back.
  void FitIntoView();
  void ShowAngle();

  TLxRotation3Compute FCompute;
  bool FReduced = false;
  // The image's size when the edit began, also while the preview runs on the reduced copy.
  int32_t FFullWidth = 0;
  int32_t FFullHeight = 0;
  bool FUnchangedBeforeReduction = true;
  TLxZoomRatio FSavedZoom;
  // The zoom before the rotated canvas was fitted into the view.
  TLxZoomRatio FZoomBeforeFit;
  bool FFitted = false;
  // Set while Finishing turns the full-size image, for the undo record.
  bool FCommitting = false;
  int FSetting = 0;
};

// The process-wide rotation tool; null while none exists.
extern TLxRotation3Tool* Rotation3Tool;
