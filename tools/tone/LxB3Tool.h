// LxB3Tool: the common base of the Lighting and Local contrast tools and their shared frame.
//
// Lighten starts a live preview (on a reduced copy of images above about one megapixel), a
// changed setting recomputes it on the next idle pass, Ok computes at full size and commits
// one undo step, Cancel drops the preview and any reduction without a trace. The arithmetic
// is a TLxB3Compute the subclass supplies; the tool's computation slots forward to it.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <memory>

#include "foundation/LxForms.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxTableTool.h"
#include "kernels/LxB3Compute.h"
#include "kernels/LxMath.h"
#include "imaging/LxReducedPreview.h"
#include "tools/tone/LxB3Parameters.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QSlider;
class QToolButton;
class TLxB3Tool;
class TLxImageList;
class TmkRangeSlider;

// A range slider's range and thumbs from a pair parameter (its default pair).
void LxSetupControl(TmkRangeSlider* Slider, const TLxToolParameter& Parameter);

// The lines of a tool's explanation panel: during a preview (on a reduced copy or not) what the
// settings, OK and Cancel do; otherwise how to begin, quoting the action button's caption.
QStringList LxExplanationLines(bool Active, bool Reduced, int ActionTextId);

// While it lives the view keeps the picture it shows: no repaint reaches it, so Ok after a
// reduced preview goes from the preview straight to the full-size result, never through the
// full-size image as it was before. The view repaints once at the end.
class TLxHeldView
{
public:
  explicit TLxHeldView(QWidget* View);
  ~TLxHeldView();
  TLxHeldView(const TLxHeldView&) = delete;
  TLxHeldView& operator=(const TLxHeldView&) = delete;

private:
  QPointer<QWidget> FView;
};

class TLxB3Frame : public TLxTableFrame
{
  Q_OBJECT

public:
  explicit TLxB3Frame(QWidget* Parent = nullptr);
  ~TLxB3Frame() override;

  QToolButton* LightenTBXButton = nullptr;
  QToolButton* FinishingTBXButton = nullptr;
  QToolButton* CancelTBXButton = nullptr;
  TLxImageList* TBXImageList1 = nullptr;
  QGroupBox* SettingsTntGroupBox = nullptr;
  QLabel* LightenToLabel = nullptr;
  QSlider* LightenToTrackBar = nullptr;
  QLabel* VolumeTBXLabel = nullptr;
  QSlider* VolumeTntTrackBar = nullptr;
  QLabel* DiapasonLabel = nullptr;
  TmkRangeSlider* DiapasonRangeSlider = nullptr;
  QToolButton* DefaultTBXButton = nullptr;

  // Set by the tool right after creation.
  TLxB3Tool* FTool = nullptr;

  void LightenTBXButtonClick();
  void FinishingTBXButtonClick();
  void CancelTBXButtonClick();
  void DefaultTBXButtonClick();
  void LightenToTrackBarChange();
  void VolumeTntTrackBarChange();
  void DiapasonRangeSliderChange();
  void ExplanationTntCheckBoxClick();
};

class TLxBrightness3Frame : public TLxB3Frame
{
  Q_OBJECT

public:
  explicit TLxBrightness3Frame(QWidget* Parent = nullptr);
};

class TLxLocalContrastFrame : public TLxB3Frame
{
  Q_OBJECT

public:
  explicit TLxLocalContrastFrame(QWidget* Parent = nullptr);
};

class TLxB3Tool : public TLxTableTool
{
  Q_OBJECT

public:
  explicit TLxB3Tool(QObject* Owner = nullptr);
  ~TLxB3Tool() override;

  TLxB3Frame* Frame = nullptr;

  // ---- computation slots (the subclass's arithmetic) ----
  virtual void FreeAverages();
  virtual void CreateAverages();
  virtual void ComputeAverages();
  virtual void SetDefaults() = 0;
  virtual void FillColumn(int32_t X);
  virtual void ApplyColumn(int32_t X);
  virtual void CreateControls() = 0;
  // The tool's parameter table (Parameters()) is indexed by TLxB3Parameter.
  TLxDemoTargetTable DemoTargets() const override { return LxB3DemoTargets; }

  // ---- parameters by index (settings, demonstrations) ----
  const TLxToolParameter& Parameter(TLxB3Parameter Index) const { return Parameters()[Index]; }
  TLxParameterValue ParameterValue(int Index) const override;
  void SetParameterValue(int Index, const TLxParameterValue& Value) override;
  // The parameter back at its default, through its setter.
  void ResetParameter(TLxB3Parameter Index) { SetParameterValue(Index, Parameter(Index).Default); }
  // The tool key + the parameter's name, as scripts address it.
  QString DemoName(TLxB3Parameter Index) const { return FDemoName + QString::fromLatin1(Parameter(Index).Name); }

  // ---- setters: store the field and move the control ----
  void SetLightenTo(int Value);
  void SetDiapason(int Minimum, int Maximum);
  void SetExplanation(bool Value);
  void SetVolume(int Value);

  // ---- actions ----
  void Lighten();
  void Finishing();
  void CancelChanges();

  // ---- internal steps ----
  // Engines created and filled from the source buffer. False without buffers or memory.
  bool Prepare();
  // Averages, the source copied into the work buffer, every column applied.
  bool Apply();
  void ApplyAndShow();
  // True (and the signature kept) when the settings differ from the last computation.
  bool SettingsChanged();
  int32_t Signature() const;
  // Steps of a full-size computation on the progress meter.
  virtual int ProgressMaximum(int Width, int Height) const;
  void ShowExplanation();
  void ClearExplanation();

  TLxB3Compute* Compute() const { return FCompute.get(); }

  // ---- framework overrides ----
  void Localize() override;
  void UpdateControls() override;
  void DocumentClosing(TLxGraphicsDocument* Document) override;
  // A save during a preview first finishes it at full size, so that the file never receives
  // the reduced preview copy.
  void DocumentSaving(TLxGraphicsDocument* Document) override;
  void RegisterDemoItems() override;

  // ---- fields ----
  int32_t FLightenTo = 0;
  TLxDiapason FDiapason;
  bool FExplanation = false;
  int32_t FVolume = 4;
  bool FActive = false;  // a preview is shown (hides the framework's active-tool flag)
  bool FReduced = false;
  bool FShowProgress = false;
  TLxZoomRatio FSavedZoom;
  int32_t FSignature = 0;
  int32_t FLabelTextId = 0;
  int32_t FActionTextId = 0;

protected:
  // The points a script can drag the real pointer between (LxB3DemoTargets: the track bar's
  // handle and the range thumbs at a value).
  bool DemoTargetPoint(int Index, const TLxDemoScriptParams& Params, QPoint& Point) override;
  // Called by the subclass constructor after its own set-up: CreateControls and the rest of
  // the construction that needs the subclass's slots.
  void Construct(std::unique_ptr<TLxB3Compute> Compute);
  // The tool's fields and buffers handed to the arithmetic.
  void SyncCompute();
  // Steps 1-2 of the preview reduction; step 3 (undoing it).
  void ReducePreview();
  void UndoReduction();

  bool IsActiveTool() const;

  std::unique_ptr<TLxB3Compute> FCompute;
  // A setter is moving a control: its change handler records nothing.
  int FSetting = 0;
  // The document's unsaved-changes flag before the reduction, given back when it is undone.
  bool FUnchangedBeforeReduction = true;

  friend class TLxB3Frame;
};
