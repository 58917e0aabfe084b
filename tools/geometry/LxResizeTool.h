// LxResizeTool: scales the whole image (and the kept original) to a new size, optionally
// keeping the proportions, as one undoable step.
//
// Besides serving the user it is the program's resize service: the tone tools set its targets
// and run Execute with the draft resampler to make their reduced preview copies.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "foundation/LxForms.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxTableTool.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxLTBitmap.h"
#include "tools/geometry/LxResizeParameters.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TLxResizeTool;

// A small pair of arrow buttons that steps an integer position inside Min..Max (the edit
// beside it shows the value). OnChangingEx gets the position a step would give.
class TLxUpDown : public QWidget
{
  Q_OBJECT

public:
  explicit TLxUpDown(QWidget* Parent = nullptr);

  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  void SetRange(int Min, int Max);
  // Clamped into Min..Max; no event.
  void SetPosition(int Value);
  // A click on the upper (Delta 1) or lower (Delta -1) arrow.
  void Step(int Delta);

  QToolButton* UpButton = nullptr;
  QToolButton* DownButton = nullptr;
  std::function<void(TLxUpDown* Sender, int NewValue)> OnChangingEx;

private:
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
};

// An up-down's range and position from a parameter.
void LxSetupControl(TLxUpDown* UpDown, const TLxToolParameter& Parameter);

class TLxResizeFrame : public TLxTableFrame
{
  Q_OBJECT

public:
  explicit TLxResizeFrame(QWidget* Parent = nullptr);

  QWidget* SizePanel = nullptr;
  QLabel* NewSizeLabel = nullptr;
  QLabel* WidthLabel = nullptr;
  QLineEdit* WidthEdit = nullptr;
  TLxUpDown* WidthUpDown = nullptr;
  QLabel* HeightLabel = nullptr;
  QLineEdit* HeightEdit = nullptr;
  TLxUpDown* HeightUpDown = nullptr;
  QCheckBox* ConstrainProportionsCheckBox = nullptr;
  QWidget* OkPanel = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

  // Handlers; they address the program's one resize tool.
  void WidthEditChange();
  void HeightEditChange();
  void WidthUpDownChangingEx(TLxUpDown* Sender, int NewValue);
  void HeightUpDownChangingEx(TLxUpDown* Sender, int NewValue);
  void ConstrainProportionsCheckBoxChange();
  void OkButtonClick();
  void CancelButtonClick();
};

// The undo record of one resize: the image and the original as they were before, and the
// size they were scaled to.
class TLxResizeCommandState : public TLxCustomGraphicsCommandState
{
public:
  TLxResizeCommandState(TLxGraphicsTool* Tool, const TRect& Rect, TLxGraphicsDocument* Document,
                        int NewWidth, int NewHeight);
  void Undo() override;
  void Redo() override;
  // False when the copies could not be made; such a record cannot restore anything.
  bool Valid() const { return FValid; }

  int32_t FNewWidth;
  int32_t FNewHeight;
  // Kept compressed in the document history's store.
  TLxStoredImage FImage;
  TLxOriginalImage FOriginal;
  bool FHasOriginal = false;

private:
  bool FValid = false;
};

class TLxResizeTool : public TLxTableTool
{
  Q_OBJECT

public:
  explicit TLxResizeTool(QObject* Owner = nullptr);
  ~TLxResizeTool() override;

  TLxResizeFrame* Frame = nullptr;

  int32_t NewWidth() const { return FNewWidth; }
  int32_t NewHeight() const { return FNewHeight; }
  bool ConstrainProportions() const { return FConstrainProportions; }

  void SetNewWidth(int Value);
  void SetNewHeight(int Value);
  void SetConstrainProportions(bool Value);
  // One undoable step scaling the image and the original to the targets with Resampling.
  // False when nothing was resized.
  bool Execute(TLxResampling Resampling = TLxResampling::Lanczos);
  // The targets become the image size.
  void ResetSize();

  // ---- parameters by index in LxResizeParameters (demonstrations; no settings) ----
  TLxParameterTable Parameters() const override { return LxResizeParameters; }
  TLxParameterValue ParameterValue(int Index) const override;
  void SetParameterValue(int Index, const TLxParameterValue& Value) override;

  // Size of the current image; 1 x 1 without a document.
  int ImageWidth() const;
  int ImageHeight() const;

  // ---- framework overrides ----
  void Localize() override;
  void UpdateControls() override;
  void Commit() override {}  // Execute adds its own record
  void Activate() override;
  void DocumentOpened(TLxGraphicsDocument* Document) override;
  void RegisterDemoItems() override;
  void DemoReset() override;

  int32_t FNewWidth = 0;
  int32_t FNewHeight = 0;
  bool FConstrainProportions = false;

private:
  void ShowTargets();
  bool FShowing = false;
};

// The process-wide resize tool; null while none exists.
extern TLxResizeTool* ResizeTool;
