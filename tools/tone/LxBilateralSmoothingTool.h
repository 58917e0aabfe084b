// LxBilateralSmoothingTool: noise reduction with the edge-preserving bilateral filter.
//
// Always at full size and without a live preview: Start samples the image into the engine's
// float grids, chooses the sigma (the estimated noise level times 1, 2 or 3, or the track bar's
// value) and filters into the image; Ok commits it as one undo step, Cancel drops it. Start
// pressed again before Ok or Cancel filters the samples of the first Start, the unfiltered
// image, again.
#pragma once

#include <QUuid>

#include <cstdint>
#include <memory>

#include "foundation/LxForms.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxTableTool.h"
#include "kernels/BilateralSmoothing.h"
#include "tools/tone/LxBilateralSmoothingParameters.h"

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QToolButton;
class TLxBilateralSmoothingTool;
class TLxImageList;

inline const QUuid LxBilateralSmoothingSettingsGuid{"{45BE0BDD-1E0A-4757-B6F0-D6D6C88C1CEC}"};

class TLxBilateralSmoothingFrame : public TLxTableFrame
{
  Q_OBJECT

public:
  explicit TLxBilateralSmoothingFrame(QWidget* Parent = nullptr);

  // The radio group: a group box holding one radio button per method, in method order.
  QGroupBox* NoiseReductionMethodTntRadioGroup = nullptr;
  QButtonGroup* NoiseReductionMethodButtons = nullptr;
  QRadioButton* NoiseReductionMethodItems[NoiseMethodCount] = {};
  QLabel* NoiseSigmaLabel = nullptr;
  QSlider* NoiseSigmaTrackBar = nullptr;
  QToolButton* StartTBXButton = nullptr;
  QToolButton* OKTBXButton = nullptr;
  QToolButton* CancelTBXButton = nullptr;
  // Why the last Start changed nothing, when an automatic method found no noise.
  QLabel* ExplanationLabel = nullptr;
  TLxImageList* TBXImageList1 = nullptr;

  // The index of the checked method item; -1 without one.
  int MethodItemIndex() const;

  // Handlers; they address the program's one noise-reduction tool.
  void StartTBXButtonClick();
  void OKTBXButtonClick();
  void CancelTBXButtonClick();
  void NoiseSigmaTrackBarChange();
  void NoiseReductionMethodTntRadioGroupClick();
};

class TLxBilateralSmoothingTool : public TLxTableTool
{
  Q_OBJECT

public:
  explicit TLxBilateralSmoothingTool(QObject* Owner = nullptr);
  ~TLxBilateralSmoothingTool() override;

  TLxBilateralSmoothingFrame* Frame = nullptr;

  // ---- parameters by index in LxBilateralSmoothingParameters ----
  TLxParameterTable Parameters() const override { return LxBilateralSmoothingParameters; }
  QUuid SettingsGuid() const override { return LxBilateralSmoothingSettingsGuid; }
  TLxParameterValue ParameterValue(int Index) const override;
  void SetParameterValue(int Index, const TLxParameterValue& Value) override;
  // The tool key + the parameter's name, as scripts address it.
  QString DemoName(TLxBilateralSmoothingParameter Index) const;

  // ---- setters: store the field and move the control ----
  // Values above the track bar's maximum become it; values below 0 are kept as given.
  void SetNoiseSigma(int Value);
  // Kept within the methods.
  void SetMethod(int Value);

  // ---- actions ----
  // False when nothing was filtered (no document, already busy, or the grids' memory refused,
  // which is reported and leaves the image as it was).
  bool Start();
  void Ok();
  void CancelChanges();

  // The engine; tests put in one of their own.
  TBilateralSmoothing* Smoothing() const { return FSmoothing.get(); }
  void SetSmoothing(std::unique_ptr<TBilateralSmoothing> Smoothing);
  // This tool's edit is in progress on its document.
  bool Editing() const;

  // ---- framework overrides ----
  void Localize() override;
  void UpdateControls() override;
  void DocumentClosing(TLxGraphicsDocument* Document) override;
  // A save while the result is shown commits it first: the file and the undo history agree.
  void DocumentSaving(TLxGraphicsDocument* Document) override;
  void RegisterDemoItems() override;

  // ---- fields ----
  int32_t FNoiseSigma = 0;
  int32_t FMethod = NoiseMethodNormal;
  std::unique_ptr<TBilateralSmoothing> FSmoothing;
  bool FBusy = false;
  // The last Start chose sigma 0 by an automatic method: the image stayed as it was.
  bool FNoNoiseFound = false;

private:
  bool IsActiveTool() const;
  // The grids' memory back to the system once the edit is over.
  void ReleaseGrids();
  // The hourglass shown while busy (set once, taken back once).
  void ShowBusyCursor(bool Busy);

  // A setter is moving a control: its change handler records nothing and stores nothing.
  int FSetting = 0;
  bool FBusyCursor = false;

  friend class TLxBilateralSmoothingFrame;
};

// The process-wide noise-reduction tool; null while none exists.
extern TLxBilateralSmoothingTool* BilateralSmoothingTool;
