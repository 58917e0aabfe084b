// LxRotateTool: quarter turns and mirrors of the whole image, each one undoable step.
//
// The pixel work is the document's (image, original, working copy and the JPEG object turn
// together, so a JPEG stays lossless); the tool adds the undo record, the four quick buttons of
// the Standard toolbar, the menu items and a frame that previews the chosen transform.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

#include "foundation/LxForms.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxTableTool.h"
#include "tools/geometry/LxRotateParameters.h"
#include "kernels/LxLTBitmap.h"

class QAction;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;
class TLxGraphicsDocument;

// Operation codes, as the undo record keeps them.
enum TLxRotateOperation : uint8_t
{
  RotateOperationNone = 0,
  RotateOperationLeft = 1,        // a quarter turn counter-clockwise
  RotateOperationRight = 2,       // a quarter turn clockwise
  RotateOperationHorizontal = 3,  // left and right exchanged
  RotateOperationVertical = 4,    // top and bottom exchanged
};

// The operation that undoes Operation (None for an unknown code).
TLxRotateOperation LxRotateInverse(uint8_t Operation);
// Applies Operation to the document; false (nothing changed) for an unknown code or when
// memory was refused.
bool LxApplyRotateOperation(TLxGraphicsDocument* Document, uint8_t Operation);
// The same on a bitmap (the frame's preview).
bool LxApplyRotateOperation(TLxLTBitmap& Bitmap, uint8_t Operation);

// The paint box of the frame: its bounds as a rectangle and the preview centred in it.
class TLxRotateThumbnailView : public QWidget
{
  Q_OBJECT

public:
  explicit TLxRotateThumbnailView(QWidget* Parent = nullptr);
  QSize sizeHint() const override { return QSize(150, 150); }

protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TLxRotateFrame : public TLxTableFrame
{
  Q_OBJECT

public:
  explicit TLxRotateFrame(QWidget* Parent = nullptr);
  ~TLxRotateFrame() override;

  QPushButton* RotateRightButton = nullptr;
  QPushButton* RotateLeftButton = nullptr;
  QPushButton* FlipHorizontalButton = nullptr;
  QPushButton* FlipVerticalButton = nullptr;
  QToolButton* ShowOptions = nullptr;
  QWidget* PreviewControl = nullptr;
  QWidget* PreviewPanel = nullptr;
  TLxRotateThumbnailView* ThumbnailView = nullptr;
  QRadioButton* RotateRightRadioButton = nullptr;
  QRadioButton* RotateLeftRadioButton = nullptr;
  QRadioButton* FlipHorizontalRadioButton = nullptr;
  QRadioButton* FlipVerticalRadioButton = nullptr;
  QPushButton* RotateButton = nullptr;

  // The document's thumbnail and the same transformed by the checked option.
  std::unique_ptr<TLxLTBitmap> FThumbnail;
  std::unique_ptr<TLxLTBitmap> FPreview;

  // The operation of the checked radio button.
  TLxRotateOperation CheckedOperation() const;
  QRadioButton* RadioButtonOf(TLxRotateOperation Operation) const;

  // Handlers; they address the program's one rotate tool.
  void RotateLeftButtonClick();
  void RotateRightButtonClick();
  void FlipHorizontalButtonClick();
  void FlipVerticalButtonClick();
  void ShowOptionsButtonClick();
  void RotateRadioButtonChange(QRadioButton* Sender);
  void RotateButtonClick();
};

// One quarter turn or mirror: undone by the inverse operation, redone by the operation.
class TLxRotateCommandState : public TLxCustomGraphicsCommandState
{
public:
  TLxRotateCommandState(TLxGraphicsTool* Tool, const TRect& Rect, TLxGraphicsDocument* Document,
                        uint8_t Operation);
  void Undo() override;
  void Redo() override;

  uint8_t FOperation;
};

class TLxRotateTool : public TLxTableTool
{
  Q_OBJECT

public:
  explicit TLxRotateTool(QObject* Owner = nullptr);
  ~TLxRotateTool() override;

  TLxRotateFrame* Frame = nullptr;

  // No parameters: only the quick items a demonstration can use.
  TLxParameterTable Parameters() const override { return {}; }
  TLxDemoTargetTable DemoTargets() const override { return LxRotateDemoTargets; }

  // Each one undo step; false when there is no document or the memory was refused.
  bool RotateLeft();
  bool RotateRight();
  bool FlipHorizontal();
  bool FlipVertical();
  bool Perform(TLxRotateOperation Operation);

  bool ShowOptions() const { return FShowOptions; }
  void SetShowOptions(bool Value);
  // The four quick buttons on the Standard toolbar and the items of the Edit menu.
  void AddToolbarItems();
  // Thumbnail and preview from the current document (when the preview is shown).
  void RefreshPreview();
  // Only the preview, for another checked option.
  void UpdatePreview();

  // ---- framework overrides ----
  void Localize() override;
  void UpdateControls() override;
  void Commit() override;
  void Activate() override;
  void DocumentOpened(TLxGraphicsDocument* Document) override;
  void RegisterDemoItems() override;
  // Shows or hides the frame only; the button keeps its visibility.
  void SetAvailable(bool Value) override;

  uint8_t FOperation = RotateOperationNone;
  bool FShowOptions = true;  // the constructor switches it off
  QAction* RotateRightItem = nullptr;
  QAction* RotateLeftItem = nullptr;
  QAction* FlipVerticalItem = nullptr;
  QAction* FlipHorizontalItem = nullptr;
  // The same four in the Edit menu, after a separator.
  QAction* MenuSeparator = nullptr;
  QAction* RotateRightMenuItem = nullptr;
  QAction* RotateLeftMenuItem = nullptr;
  QAction* FlipVerticalMenuItem = nullptr;
  QAction* FlipHorizontalMenuItem = nullptr;

private:
  // A quick button or menu item: in plug-in mode a rotation turns twice.
  void QuickItemClick(TLxRotateOperation Operation);
  // The quick buttons and menu items as demonstration targets (LxRotateParameters.h).
  void RegisterQuickItems();
  bool FDone = false;  // the document's transform succeeded; Commit adds the record
};

// The process-wide rotate tool; null while none exists.
extern TLxRotateTool* RotateTool;
