// LxTextTool: one block of text placed on the image.
//
// The user types the text into the frame's memo, chooses font, size, style and colour, and drags
// a rectangle over the image; the text drawn at its font size is stretched to fill that
// rectangle (so the rectangle decides the final size), and drawing it from right to left or
// bottom to top mirrors the text. Eight handles move and resize it afterwards. The text is
// blended into the image as a live preview; Enter or a click outside the rectangle makes it one
// undo step, Escape or a right click removes it. The pixels come from LxTextRender, which
// halvora-cli's caption command shares.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>

#include "foundation/LxForms.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxTableTool.h"
#include "tools/geometry/LxTextParameters.h"
#include "tools/geometry/LxTextRender.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TLxTextTool;

inline const QUuid LxTextSettingsGuid{"{663FE753-B6FB-4703-B7E5-6E8A8E0DD5E0}"};

class TLxTextFrame : public TLxTableFrame
{
  Q_OBJECT

public:
  explicit TLxTextFrame(QWidget* Parent = nullptr);

  QGroupBox* FontTntGroupBox = nullptr;
  QToolButton* BoldTBXButton = nullptr;
  QToolButton* ItalicTBXButton = nullptr;
  QToolButton* UnderlineTBXButton = nullptr;
  QToolButton* StrikeoutTBXButton = nullptr;
  QFontComboBox* FontNameComboBox = nullptr;
  // Qt's font dialog: family, size and style at once.
  QToolButton* FontDialogTBXButton = nullptr;
  QSpinBox* SizeSpinEdit = nullptr;
  QLabel* SizeTBXLabel = nullptr;
  QGroupBox* FontColorTntRadioGroup = nullptr;
  QRadioButton* SelectedRadioButton = nullptr;
  QRadioButton* InvertedRadioButton = nullptr;
  QButtonGroup* FontColorButtons = nullptr;
  QComboBox* ColorBox = nullptr;
  QCheckBox* MaxInverseTBXCheckBox = nullptr;
  QLabel* HintLabel = nullptr;
  QPlainTextEdit* TextTntMemo = nullptr;

  // Set by the tool right after creation.
  TLxTextTool* FTool = nullptr;

  // Selects Color in the colour box, adding an item for a colour it does not list.
  void SelectColor(uint32_t Color);
  uint32_t SelectedColor() const;
  // The standard colours' names in the current language (other colours show their number).
  void LocalizeColorNames();
  // The radio group's selected item: 0 Selected, 1 Inverted.
  int ColorModeIndex() const;

  void BITBXButtonClick();
  void ColorBoxSelect();
  void FontColorTntRadioGroupClick();
  void MaxInverseTBXCheckBoxChange();
  void SizeSpinEditChange();
  void SizeTBXLabelDblClick();
  void TextMemoChange();
  void FontDialogTBXButtonClick();

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// The text rectangle on one view: drawing, moving and resizing it with the mouse, Enter and
// Escape. States: 0 idle, 1 drawing a new rectangle, 2 placed (handles shown), 3 moving or
// resizing.
class TLxTextToolControl : public TLxGraphicsToolControl
{
public:
  TLxTextToolControl(TLxGraphicsTool* Tool, TLxGraphicsView* View);

  TLxTextTool* TextTool() const;

  void Activate() override;
  void Deactivate() override;
  bool GetCursor(Qt::KeyboardModifiers Shift, const QPoint& Point, QCursor& Cursor) override;
  bool MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  bool MouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  bool MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  bool KeyDown(int Key, Qt::KeyboardModifiers Shift) override;
  TRect GetOverlayRect(const TLxMapMode& MapMode) const override;
  void PaintOverlay(TLxViewCanvas& Canvas) override;

  // The handle point of a code 4..11 on FRect, in image coordinates.
  QPoint HandlePoint(int Code) const;
  // 4..11 a handle, 3 inside the rectangle, 0 outside (client point).
  int HitTest(const QPoint& Point) const;
  // Back to idle; the rectangle goes from the screen.
  void Reset();

  int FState = 0;
  TRect FRect;
  int FHit = 0;
  bool FRightHandle = false;
  bool FLeftHandle = false;
  bool FBottomHandle = false;
  bool FTopHandle = false;
  bool FStartMirrorX = false;
  bool FStartMirrorY = false;
  TRect FStartRect;
  QPoint FAnchor;

private:
  void AfterMove(bool Stretch);
  TRect ImageBounds() const;
};

class TLxTextTool : public TLxTableTool
{
  Q_OBJECT

public:
  explicit TLxTextTool(QObject* Owner = nullptr);
  ~TLxTextTool() override;

  TLxTextFrame* Frame = nullptr;

  // ---- parameters by index (settings, demonstrations) ----
  TLxParameterTable Parameters() const override { return LxTextParameters; }
  QUuid SettingsGuid() const override { return LxTextSettingsGuid; }
  TLxParameterValue ParameterValue(int Index) const override;
  void SetParameterValue(int Index, const TLxParameterValue& Value) override;
  QString DemoName(TLxTextParameter Index) const
  {
    return FDemoName + QString::fromLatin1(LxTextParameters[Index].Name);
  }

  // ---- setters (frame, settings, demonstrations) ----
  void SetFontSize(int Value);
  void SetFontStyle(int Value);
  void SetFontColor(uint32_t Value);
  void SetFontColorMode(int Value);
  void SetMaxInverse(bool Value);
  // The memo's text and the font by family name (an unknown family keeps the current one).
  void SetText(const QString& Text);
  QString Text() const;
  bool SetFontName(const QString& Family);
  QString FontName() const;

  // ---- steps ----
  void SelectDefaultFont();
  // The text bitmap from the memo and the font, then StretchText and ShowPreview.
  void RenderText();
  void StretchText();
  // Undoes the last blend and blends the caption at the control's rectangle.
  void ApplyText();
  void ShowPreview();
  // The image under the last blend back from the working copy.
  void RestoreArea();
  void CommitText();
  void ResetTextControl();
  // The demonstration command: "Yalta" typed letter by letter.
  void TypeDemoText();

  // The view's text control (null without a view).
  TLxTextToolControl* Control() const;
  // The current blend settings for Rect.
  TLxCaptionBlend Blend(const TRect& Rect) const;
  const TLxPixelBuffer& TextBitmap() const { return FTextBitmap; }
  const TLxPixelBuffer& StretchedBitmap() const { return FStretchedBitmap; }

  // ---- framework overrides ----
  void Localize() override;
  void UpdateControls() override;
  void RegisterDemoItems() override;
  void Deactivate() override;
  void Cancel() override;
  void Finish() override;
  void DocumentClosing(TLxGraphicsDocument* Document) override;

  // ---- fields ----
  int32_t FFontSize = 0;
  int32_t FFontColorMode = 0;
  uint32_t FFontColor = 0;
  bool FMaxInverse = false;
  int32_t FFontStyle = 0;
  TRect FAppliedRect;
  bool FPreviewApplied = false;
  bool FMirrorX = false;
  bool FMirrorY = false;
  bool FColorBoxPending = true;

private:
  bool IsActiveTool() const;
  void Record(TLxTextParameter Index, int Value);

  TLxPixelBuffer FTextBitmap;
  TLxPixelBuffer FStretchedBitmap;
  // A setter is moving a control: its change handler does nothing more.
  int FSetting = 0;
  // Without a frame (tests, halvora-cli builds) the text and font live here.
  QString FText;
  QString FFontName;

  friend class TLxTextFrame;
  friend class TLxTextToolControl;
};

// The process-wide text tool; null while none exists.
extern TLxTextTool* TextTool;
