// LxAdjustmentTool: brightness, contrast, gamma or saturation, with a strength per colour
// channel.
//
// Start shows a live preview (on a reduced copy of images above about one megapixel) that
// follows every changed strength on the next idle pass; Ok computes at full size and commits
// one undo step; Cancel drops the preview and any reduction. The arithmetic is the kernels'
// TLxAdjustmentCompute; the frame also shows the histogram of the previewed image.
#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>

#include "foundation/LxForms.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxTableTool.h"
#include "kernels/LxAdjustmentCompute.h"
#include "kernels/LxHistogram.h"
#include "tools/tone/LxAdjustmentParameters.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QSlider;
class QToolButton;
class TLxAdjustmentTool;
class TLxHistogramView;
class TLxImageList;

inline const QUuid LxAdjustmentSettingsGuid{"{6FB556F2-CEDA-4A73-965C-E8E251CD702C}"};

class TLxAdjustmentFrame : public TLxTableFrame
{
  Q_OBJECT

public:
  explicit TLxAdjustmentFrame(QWidget* Parent = nullptr);

  QGroupBox* AdjustmentTypeTntGroupBox = nullptr;
  QToolButton* BrightnessTBXButton = nullptr;
  QToolButton* ContrastTBXButton = nullptr;
  QToolButton* GammaTBXButton = nullptr;
  QToolButton* SaturationTBXButton = nullptr;
  QGroupBox* SettingsTntGroupBox = nullptr;
  QCheckBox* AllTntCheckBox = nullptr;
  QToolButton* ResetTBXButton = nullptr;
  QLabel* RedLabel = nullptr;
  QSlider* RedTrackBar = nullptr;
  QLabel* GreenLabel = nullptr;
  QSlider* GreenTrackBar = nullptr;
  QLabel* BlueLabel = nullptr;
  QSlider* BlueTrackBar = nullptr;
  QLabel* HistogramLabel = nullptr;
  TLxHistogramView* HistogramView = nullptr;
  QToolButton* StartTBXButton = nullptr;
  QToolButton* FinishingTBXButton = nullptr;
  QToolButton* CancelTBXButton = nullptr;
  TLxImageList* TBXImageList1 = nullptr;

  // Set by the tool right after creation.
  TLxAdjustmentTool* FTool = nullptr;

  // The type button of a TLxAdjustmentType (Brightness, Contrast, Gamma, Saturation); null otherwise.
  QToolButton* TypeButton(int Index) const;

  void RedTrackBarChange();
  void GreenTrackBarChange();
  void BlueTrackBarChange();
  void AllTntCheckBoxClick();
  // Shared by the four type buttons; Sender is the clicked one.
  void BrightnessTBXButtonClick(QObject* Sender);
  void StartTBXButtonClick();
  void FinishingTBXButtonClick();
  void CancelTBXButtonClick();
  void ResetTBXButtonClick();
  void ExplanationTntCheckBoxClick();
};

class TLxAdjustmentTool : public TLxTableTool
{
  Q_OBJECT

public:
  explicit TLxAdjustmentTool(QObject* Owner = nullptr);
  ~TLxAdjustmentTool() override;

  TLxAdjustmentFrame* Frame = nullptr;

  // ---- parameters by index (settings, demonstrations) ----
  TLxParameterTable Parameters() const override { return LxAdjustmentParameters; }
  TLxDemoTargetTable DemoTargets() const override { return LxAdjustmentDemoTargets; }
  QUuid SettingsGuid() const override { return LxAdjustmentSettingsGuid; }
  TLxParameterValue ParameterValue(int Index) const override;
  void SetParameterValue(int Index, const TLxParameterValue& Value) override;
  QString DemoName(TLxAdjustmentParameter Index) const
  {
    return FDemoName + QString::fromLatin1(LxAdjustmentParameters[Index].Name);
  }

  // ---- setters: store the field and move the control ----
  void SetRed(int Value);
  void SetGreen(int Value);
  void SetBlue(int Value);
  void SetExplanation(bool Value);
  void SetAll(bool Value);
  // An index outside the types is stored without checking any button.
  void SetAdjustmentType(int Value);

  // ---- actions ----
  void Start();
  void Finishing();
  void CancelChanges();
  // The three strengths back to 0.
  void Reset();

  // ---- internal steps ----
  // The type's tables (or saturation) from the source into the work buffer, shown.
  void Compute();
  // True (and the signature kept) when the strengths differ from the last computation.
  bool SettingsChanged();
  int32_t Signature() const { return FRed * 10000 + FGreen * 100 + FBlue; }
  void ShowExplanation();
  void ClearExplanation();
  // The histogram of the work buffer during a preview, otherwise of the document's image
  // (sampled to about a megapixel); cleared without a document.
  void UpdateHistogram();
  const TLxHistogram& Histogram() const { return FHistogram; }

  TLxAdjustmentCompute& Engine() { return FCompute; }

  // ---- framework overrides ----
  void Localize() override;
  void UpdateControls() override;
  void DocumentOpened(TLxGraphicsDocument* Document) override;
  void DocumentClosing(TLxGraphicsDocument* Document) override;
  // A save during a preview first finishes it at full size, so that the file never receives
  // the reduced preview copy.
  void DocumentSaving(TLxGraphicsDocument* Document) override;
  void StateChanged(TLxGraphicsDocument* Document, TLxGraphicsTool* Tool, const TRect& Rect) override;
  void RegisterDemoItems() override;
  void Activate() override;

  // ---- fields ----
  int32_t FRed = 0;
  int32_t FGreen = 0;
  int32_t FBlue = 0;
  bool FExplanation = false;
  bool FAll = false;
  int32_t FAdjustmentType = 0;
  bool FActive = false;  // a preview is shown (hides the framework's active-tool flag)
  bool FReduced = false;
  bool FShowProgress = false;
  TLxZoomRatio FSavedZoom;
  int32_t FSignature = 0;

protected:
  // The points of LxAdjustmentDemoTargets: a channel's track bar handle at a value, for
  // dragging the real pointer.
  bool DemoTargetPoint(int Index, const TLxDemoScriptParams& Params, QPoint& Point) override;

private:
  bool IsActiveTool() const;
  void SetStrength(int32_t& Field, QSlider* TrackBar, int Value);
  // Steps 1-2 of the preview reduction; step 3 (undoing it).
  void ReducePreview();
  void UndoReduction();

  // Tables, means and the stale flag live on between computations.
  TLxAdjustmentCompute FCompute;
  TLxHistogram FHistogram;
  // The image the histogram was counted from; stale after an undo state or a new document.
  const void* FHistogramKey = nullptr;
  bool FHistogramStale = true;
  // A setter is moving a control: its change handler records nothing.
  int FSetting = 0;
  // The document's unsaved-changes flag before the reduction, given back when it is undone.
  bool FUnchangedBeforeReduction = true;

  friend class TLxAdjustmentFrame;
};

// The process-wide adjustment tool; null while none exists.
extern TLxAdjustmentTool* AdjustmentTool;
