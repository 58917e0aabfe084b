/*
 * Provides a text tool in three layers. A side panel (TLxTextFrame) holds font, style, size and
 * colour controls. A view control (TLxTextToolControl) lets the user drag a box on the image, then
 * move it or resize it with eight handles. The tool (TLxTextTool) keeps the settings, renders the
 * text to a bitmap, stretches it to the box and blends it into the target pixels as a live
 * preview. Panel events call the tool's setters, which update their own widgets inside FSetting so
 * the widgets' signals do nothing, record the change for the demonstration, and re-render or
 * re-preview. Each preview first copies the last previewed area back from the source pixels;
 * CommitText keeps the blended caption as the result, while Cancel restores the area.
 */
#include "tools/geometry/LxTextTool.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "demo/LxDemonstration.h"
#include "demo/LxDemoParameters.h"
#include "imaging/LxGraphicsDocument.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFontComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Global pointer to the tool instance. The constructor sets it, and the destructor clears it only
// if it still points at that instance.
TLxTextTool* TextTool = nullptr;

namespace {

// Platform colour values (red in the low byte) with their names: the standard colours, then
// the extended ones.
struct TNamedColor
{
  const char* Name;  // shown where the language file lacks the text
  TLxTextId TextId;
  uint32_t Color;
};
// LocalizeColorNames matches colour-box items back to this table by Color value, so each entry's
// value acts as its key.
constexpr TNamedColor NamedColors[] = {
    {"Black", TextColorBlack, 0x000000},
    {"Maroon", TextColorMaroon, 0x000080},
    {"Green", TextColorGreen, 0x008000},
    {"Olive", TextColorOlive, 0x008080},
    {"Navy", TextColorNavy, 0x800000},
    {"Purple", TextColorPurple, 0x800080},
    {"Teal", TextColorTeal, 0x808000},
    {"Gray", TextColorGray, 0x808080},
    {"Silver", TextColorSilver, 0xC0C0C0},
    {"Red", TextColorRed, 0x0000FF},
    {"Lime", TextColorLime, 0x00FF00},
    {"Yellow", TextColorYellow, 0x00FFFF},
    {"Blue", TextColorBlue, 0xFF0000},
    {"Fuchsia", TextColorFuchsia, 0xFF00FF},
    {"Aqua", TextColorAqua, 0xFFFF00},
    {"White", TextColorWhite, 0xFFFFFF},
    {"Money Green", TextColorMoneyGreen, 0xC0DCC0},
    {"Sky Blue", TextColorSkyBlue, 0xF0CAA6},
    {"Cream", TextColorCream, 0xF0FBFF},
    {"Medium Gray", TextColorMediumGray, 0xA4A0A0},
};

// The size field: arrows step by LxFontSizeStep, and a typed size, taken on Enter or when the
// field loses the focus, is rounded to that step; an empty or too small entry becomes the
// smallest size.
class TLxFontSizeSpinBox : public QSpinBox
{
public:
  using QSpinBox::QSpinBox;

protected:
  // QSpinBox calls this to turn typed text into a value. A number equal to the current value is
  // returned unchanged; any other number goes through LxTypedFontSize.
  int valueFromText(const QString& Text) const override
  {
    // Enter on a size the arrows reached leaves it as it is.
    const int Typed = QSpinBox::valueFromText(Text);
    return Typed == value() ? Typed : LxTypedFontSize(Typed);
  }
  // QSpinBox calls this for input that does not validate. The text is parsed with the widget's
  // locale and clamped into the range, so a number above the maximum becomes the maximum. Empty or
  // non-numeric text becomes the minimum.
  void fixup(QString& Input) const override
  {
    bool Ok = false;
    const int Typed = locale().toInt(Input.trimmed(), &Ok);
    Input = locale().toString(Ok ? std::clamp(Typed, minimum(), maximum()) : minimum());
  }
};

// Bits 0-7 give red, 8-15 green and 16-23 blue; the top byte is ignored. For example, 0x123456
// gives red 0x56, green 0x34 and blue 0x12.
QColor ToQColor(uint32_t Color)
{
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

// Inverse of ToQColor, with the top byte always zero, so a colour round-trips through the two
// functions unchanged.
uint32_t FromQColor(const QColor& Color)
{
  return uint32_t(Color.red()) | (uint32_t(Color.green()) << 8) | (uint32_t(Color.blue()) << 16);
}

QIcon Swatch(uint32_t Color)
{
  // A 16 x 12 swatch. The grey rectangle from (0,0) to (15,11) outlines the pixmap's outer edge.
  QPixmap P(16, 12);
  P.fill(ToQColor(Color));
  QPainter Painter(&P);
  Painter.setPen(Qt::gray);
  Painter.drawRect(0, 0, 15, 11);
  return QIcon(P);
}

// Creates a checkable button. The checked states of all four style buttons are read together in
// BITBXButtonClick.
QToolButton* StyleButton(const QString& Caption, const char* Name, QWidget* Parent)
{
  auto* B = new QToolButton(Parent);
  B->setObjectName(QString::fromLatin1(Name));
  B->setText(Caption);
  B->setCheckable(true);
  B->setMinimumWidth(26);
  return B;
}

// Waits without blocking the program (the demonstration's typing).
void Pause(int Milliseconds)
{
  QEventLoop Loop;
  QTimer::singleShot(Milliseconds, &Loop, &QEventLoop::quit);
  // User input is held back during the wait, so clicks and keys cannot interleave with the typing,
  // while timers and painting still run.
  Loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLxTextFrame
// ---------------------------------------------------------------------------------------------

TLxTextFrame::TLxTextFrame(QWidget* Parent)
  : TLxTableFrame(Parent)
{
  setObjectName(QStringLiteral("TextFrame"));
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(2, 4, 2, 4);

  // Builds the widgets top to bottom. The font group comes first, then the hint and the memo; the
  // memo takes the remaining height (stretch 1).
  AddTitle(Layout, QStringLiteral("Text"));

  FontTntGroupBox = new QGroupBox(QStringLiteral("Font"), this);
  FontTntGroupBox->setObjectName(QStringLiteral("FontTntGroupBox"));
  auto* Grid = new QGridLayout(FontTntGroupBox);
  Grid->setContentsMargins(4, 4, 4, 4);
  Grid->setVerticalSpacing(4);

  FontNameComboBox = new QFontComboBox(FontTntGroupBox);
  FontNameComboBox->setObjectName(QStringLiteral("FontNameComboBox"));
  // Lists families of every writing system, not only those matching the current locale.
  FontNameComboBox->setWritingSystem(QFontDatabase::Any);
  // The panel is narrow: long family names are cut, not the panel widened.
  FontNameComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FontNameComboBox->setMinimumContentsLength(6);
  // The "..." button opens a QFontDialog through FontDialogTBXButtonClick.
  FontDialogTBXButton = new QToolButton(FontTntGroupBox);
  FontDialogTBXButton->setObjectName(QStringLiteral("FontDialogTBXButton"));
  FontDialogTBXButton->setText(QStringLiteral("..."));
  auto* FontRow = new QHBoxLayout;
  FontRow->addWidget(FontNameComboBox, 1);
  FontRow->addWidget(FontDialogTBXButton);
  Grid->addLayout(FontRow, 0, 0, 1, 2);

  auto* Styles = new QHBoxLayout;
  Styles->setSpacing(2);
  BoldTBXButton = StyleButton(QStringLiteral("B"), "BoldTBXButton", FontTntGroupBox);
  ItalicTBXButton = StyleButton(QStringLiteral("I"), "ItalicTBXButton", FontTntGroupBox);
  UnderlineTBXButton = StyleButton(QStringLiteral("U"), "UnderlineTBXButton", FontTntGroupBox);
  StrikeoutTBXButton = StyleButton(QStringLiteral("S"), "StrikeoutTBXButton", FontTntGroupBox);
  // Each style button shows its letter in its own style (bold B, italic I, and so on).
  QFont F = BoldTBXButton->font();
  F.setBold(true);
  BoldTBXButton->setFont(F);
  F = ItalicTBXButton->font();
  F.setItalic(true);
  ItalicTBXButton->setFont(F);
  F = UnderlineTBXButton->font();
  F.setUnderline(true);
  UnderlineTBXButton->setFont(F);
  F = StrikeoutTBXButton->font();
  F.setStrikeOut(true);
  StrikeoutTBXButton->setFont(F);
  for (QToolButton* B : {BoldTBXButton, ItalicTBXButton, UnderlineTBXButton, StrikeoutTBXButton}) {
    Styles->addWidget(B);
    // All four buttons share one handler, which reads every button's state. A click on any of them
    // therefore sends the full style mask.
    connect(B, &QToolButton::clicked, this, [this] { BITBXButtonClick(); });
  }
  Styles->addStretch(1);
  SizeTBXLabel = new QLabel(QStringLiteral("Size:"), FontTntGroupBox);
  SizeTBXLabel->setObjectName(QStringLiteral("SizeTBXLabel"));
  // Lets the label's double-clicks reach eventFilter, because a QLabel has no click signal.
  SizeTBXLabel->installEventFilter(this);
  SizeSpinEdit = new TLxFontSizeSpinBox(FontTntGroupBox);
  SizeSpinEdit->setObjectName(QStringLiteral("SizeSpinEdit"));
  // The range and default come from the same LxTextParameters entry that SetFontSize clamps with,
  // so panel and tool agree on the limits.
  SizeSpinEdit->setRange(LxTextParameters[TextFontSizeIndex].Min, LxTextParameters[TextFontSizeIndex].Max);
  SizeSpinEdit->setValue(LxTextParameters[TextFontSizeIndex].Default.Value);
  // A typed size counts once it is complete: "150" must not render at 1 and 15 on the way.
  SizeSpinEdit->setKeyboardTracking(false);
  Grid->addLayout(Styles, 1, 0, 1, 2);
  auto* SizeRow = new QHBoxLayout;
  SizeRow->addWidget(SizeTBXLabel);
  SizeRow->addWidget(SizeSpinEdit);
  SizeRow->addStretch(1);
  Grid->addLayout(SizeRow, 2, 0, 1, 2);

  FontColorTntRadioGroup = new QGroupBox(QStringLiteral("Color"), FontTntGroupBox);
  FontColorTntRadioGroup->setObjectName(QStringLiteral("FontColorTntRadioGroup"));
  auto* Colors = new QGridLayout(FontColorTntRadioGroup);
  Colors->setContentsMargins(4, 2, 4, 2);
  SelectedRadioButton = new QRadioButton(QStringLiteral("Selected"), FontColorTntRadioGroup);
  SelectedRadioButton->setObjectName(QStringLiteral("SelectedRadioButton"));
  InvertedRadioButton = new QRadioButton(QStringLiteral("Inverted"), FontColorTntRadioGroup);
  InvertedRadioButton->setObjectName(QStringLiteral("InvertedRadioButton"));
  // The group ids 0 and 1 equal the FFontColorMode values used by ColorModeIndex and
  // SetFontColorMode.
  FontColorButtons = new QButtonGroup(this);
  FontColorButtons->addButton(SelectedRadioButton, 0);
  FontColorButtons->addButton(InvertedRadioButton, 1);
  SelectedRadioButton->setChecked(true);
  ColorBox = new QComboBox(FontColorTntRadioGroup);
  ColorBox->setObjectName(QStringLiteral("ColorBox"));
  ColorBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ColorBox->setMinimumContentsLength(4);
  // Each item's data holds the packed colour, which SelectColor and SelectedColor read back.
  for (const TNamedColor& C : NamedColors)
    ColorBox->addItem(Swatch(C.Color), QString::fromLatin1(C.Name), C.Color);
  // The last item opens the colour dialog.
  ColorBox->addItem(QStringLiteral("..."), QVariant());
  MaxInverseTBXCheckBox = new QCheckBox(QStringLiteral("Maximum contrast"), FontColorTntRadioGroup);
  MaxInverseTBXCheckBox->setObjectName(QStringLiteral("MaxInverseTBXCheckBox"));
  // One column: the panel is narrow and the captions are long in some languages.
  auto* ChosenRow = new QHBoxLayout;
  ChosenRow->addWidget(SelectedRadioButton);
  ChosenRow->addWidget(ColorBox, 1);
  Colors->addLayout(ChosenRow, 0, 0);
  Colors->addWidget(InvertedRadioButton, 1, 0);
  Colors->addWidget(MaxInverseTBXCheckBox, 2, 0, Qt::AlignLeft);
  Grid->addWidget(FontColorTntRadioGroup, 3, 0, 1, 2);
  Layout->addWidget(FontTntGroupBox);

  HintLabel = new QLabel(this);
  HintLabel->setObjectName(QStringLiteral("HintLabel"));
  HintLabel->setWordWrap(true);
  // The Ignored width means a long wrapped hint never widens the panel.
  HintLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Layout->addWidget(HintLabel);
  TextTntMemo = new QPlainTextEdit(this);
  TextTntMemo->setObjectName(QStringLiteral("TextTntMemo"));
  // RenderText splits the text on '\n', so each memo line becomes one caption line. Wrapping would
  // hide where those lines break.
  TextTntMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Layout->addWidget(TextTntMemo, 1);

  connect(FontColorButtons, &QButtonGroup::idClicked, this, [this] { FontColorTntRadioGroupClick(); });
  connect(ColorBox, qOverload<int>(&QComboBox::activated), this, [this] { ColorBoxSelect(); });
  connect(MaxInverseTBXCheckBox, &QCheckBox::toggled, this, [this] { MaxInverseTBXCheckBoxChange(); });
  // With keyboard tracking off, this fires for arrow steps and for a finished typed entry only.
  connect(SizeSpinEdit, qOverload<int>(&QSpinBox::valueChanged), this, [this] { SizeSpinEditChange(); });
  connect(TextTntMemo, &QPlainTextEdit::textChanged, this, [this] { TextMemoChange(); });
  // A family change re-renders as well, because RenderText reads the family from this combo box.
  connect(FontNameComboBox, &QFontComboBox::currentFontChanged, this, [this] { TextMemoChange(); });
  connect(FontDialogTBXButton, &QToolButton::clicked, this, [this] { FontDialogTBXButtonClick(); });
}

// A double-click on the size label is consumed here; every other event passes to the base filter.
bool TLxTextFrame::eventFilter(QObject* Watched, QEvent* Event)
{
  if (Watched == SizeTBXLabel && Event->type() == QEvent::MouseButtonDblClick) {
    SizeTBXLabelDblClick();
    return true;
  }
  return TLxFrame::eventFilter(Watched, Event);
}

// Masks the colour to 24 bits, then searches every item except the dialog item for equal data. On
// a miss, a new item named by its hex value is inserted before the dialog item and selected. For
// example, 0x123456 becomes "#563412". Custom colours thus build up in the list, each at most
// once, because the next call finds it.
void TLxTextFrame::SelectColor(uint32_t Color)
{
  Color &= 0xFFFFFF;
  for (int I = 0; I + 1 < ColorBox->count(); ++I)
    if (ColorBox->itemData(I).isValid() && ColorBox->itemData(I).toUInt() == Color) {
      ColorBox->setCurrentIndex(I);
      return;
    }
  const QString Name = ToQColor(Color).name(QColor::HexRgb).toUpper();
  ColorBox->insertItem(ColorBox->count() - 1, Swatch(Color), Name, Color);
  ColorBox->setCurrentIndex(ColorBox->count() - 2);
}

// Only items whose colour is in NamedColors are renamed. Custom hex items keep their names. A
// missing translation falls back to the table's English name.
void TLxTextFrame::LocalizeColorNames()
{
  for (int I = 0; I < ColorBox->count(); ++I) {
    const QVariant Data = ColorBox->itemData(I);
    if (!Data.isValid())
      continue;
    for (const TNamedColor& C : NamedColors)
      if (C.Color == Data.toUInt())
        ColorBox->setItemText(I, GetLocalString(C.TextId, QString::fromLatin1(C.Name)));
  }
}

// While the dialog item is current it carries no colour, so the tool's current colour is returned
// instead, or 0 without a tool.
uint32_t TLxTextFrame::SelectedColor() const
{
  const QVariant Data = ColorBox->currentData();
  return Data.isValid() ? Data.toUInt() : (FTool ? FTool->FFontColor : 0);
}

int TLxTextFrame::ColorModeIndex() const
{
  return InvertedRadioButton->isChecked() ? 1 : 0;
}

// Skipped while the tool itself is updating the panel, so its setChecked calls cannot feed a
// half-updated mask back.
void TLxTextFrame::BITBXButtonClick()
{
  if (!FTool || FTool->FSetting)
    return;
  FTool->SetFontStyle((BoldTBXButton->isChecked() ? LxTextBold : 0) | (ItalicTBXButton->isChecked() ? LxTextItalic : 0) |
                      (UnderlineTBXButton->isChecked() ? LxTextUnderline : 0) |
                      (StrikeoutTBXButton->isChecked() ? LxTextStrikeout : 0));
}

// Panel handlers return while FSetting is non-zero, which is how the tool's own widget updates
// avoid looping back into the setters.
void TLxTextFrame::ColorBoxSelect()
{
  if (!FTool || FTool->FSetting)
    return;
  if (!ColorBox->currentData().isValid()) {
    // The dialog item: a colour of the user's choice, or the previous one on cancel.
    const QColor Chosen = QColorDialog::getColor(ToQColor(FTool->FFontColor), this);
    if (!Chosen.isValid()) {
      // On cancel the box is moved back to the current colour's item, so it does not stay on
      // "...".
      ++FTool->FSetting;
      SelectColor(FTool->FFontColor);
      --FTool->FSetting;
      return;
    }
    // SetFontColor then selects, or inserts, the chosen colour's item through SelectColor.
    FTool->SetFontColor(FromQColor(Chosen));
    return;
  }
  FTool->SetFontColor(SelectedColor());
}

void TLxTextFrame::FontColorTntRadioGroupClick()
{
  if (!FTool || FTool->FSetting)
    return;
  // Writes the mode directly rather than through SetFontColorMode, because the radio button is
  // already checked.
  FTool->FFontColorMode = ColorModeIndex();
  FTool->Record(TextColorModeIndex, FTool->FFontColorMode);
  FTool->ShowPreview();
}

void TLxTextFrame::MaxInverseTBXCheckBoxChange()
{
  if (!FTool || FTool->FSetting)
    return;
  FTool->FMaxInverse = MaxInverseTBXCheckBox->isChecked();
  FTool->Record(TextMaxInverseIndex, FTool->FMaxInverse ? 1 : 0);
  FTool->ShowPreview();
}

// The step update runs even during FSetting, so after a programmatic setValue the arrows still
// step by the amount suited to the new size.
void TLxTextFrame::SizeSpinEditChange()
{
  if (!FTool)
    return;
  const int Value = SizeSpinEdit->value();
  if (!FTool->FSetting)
    FTool->SetFontSize(Value);
  SizeSpinEdit->setSingleStep(LxFontSizeStep(Value));
}

void TLxTextFrame::SizeTBXLabelDblClick()
{
  // Resizes the main window to 800 x 600, but only when a shell and its window exist.
  if (ILxShell* Shell = LxShell())
    if (QWidget* Window = Shell->Window())
      Window->resize(800, 600);
}

void TLxTextFrame::TextMemoChange()
{
  if (FTool && !FTool->FSetting)
    FTool->RenderText();
}

void TLxTextFrame::FontDialogTBXButtonClick()
{
  if (!FTool)
    return;
  bool Ok = false;
  // The dialog opens on the current family, size and style, built by LxCaptionFont.
  const QFont Chosen = QFontDialog::getFont(
      &Ok, LxCaptionFont(FTool->FontName(), FTool->FFontSize, FTool->FFontStyle), this);
  if (!Ok)
    return;
  // The name is set inside FSetting so its RenderText returns early; the size and style setters
  // below render only if their value changed.
  ++FTool->FSetting;
  FTool->SetFontName(Chosen.family());
  --FTool->FSetting;
  // pointSize() is -1 for a font sized in pixels; in that case the current size is kept.
  const int Size = Chosen.pointSize() > 0 ? Chosen.pointSize() : FTool->FFontSize;
  FTool->SetFontSize(std::clamp(Size, LxTextParameters[TextFontSizeIndex].Min, LxTextParameters[TextFontSizeIndex].Max));
  FTool->SetFontStyle((Chosen.bold() ? LxTextBold : 0) | (Chosen.italic() ? LxTextItalic : 0) |
                      (Chosen.underline() ? LxTextUnderline : 0) | (Chosen.strikeOut() ? LxTextStrikeout : 0));
  // Renders once more so a new family shows even when neither the size nor the style changed.
  FTool->RenderText();
}

// ---------------------------------------------------------------------------------------------
// TLxTextToolControl
// ---------------------------------------------------------------------------------------------

TLxTextToolControl::TLxTextToolControl(TLxGraphicsTool* Tool, TLxGraphicsView* View)
  : TLxGraphicsToolControl(Tool, View)
{
}

TLxTextTool* TLxTextToolControl::TextTool() const
{
  // Null if FTool is not a text tool; each caller checks for that.
  return qobject_cast<TLxTextTool*>(FTool);
}

TRect TLxTextToolControl::ImageBounds() const
{
  // The image rectangle in image coordinates, or an empty rectangle without a view or document.
  return FView && FView->Document() ? FView->Document()->ImageRect() : TRect();
}

void TLxTextToolControl::Activate()
{
  // FBounds is taken before the base activation so GetOverlayRect has a valid area from the first
  // paint.
  FBounds = ImageBounds();
  TLxViewObject::SetVisible(true);
  TLxGraphicsToolControl::Activate();
}

void TLxTextToolControl::Deactivate()
{
  TLxGraphicsToolControl::Deactivate();
  TLxViewObject::SetVisible(false);
}

// The area the overlay may paint is the whole image in device pixels. When handles show (state 2),
// it grows by 4 pixels on each side, because each handle square reaches 4 pixels beyond its
// centre.
TRect TLxTextToolControl::GetOverlayRect(const TLxMapMode& MapMode) const
{
  TRect R = LxLogicalToDeviceRect(MapMode, FBounds);
  if (FState == 2)
    R = TRect(R.Left - 4, R.Top - 4, R.Right + 4, R.Bottom + 4);
  return R;
}

QPoint TLxTextToolControl::HandlePoint(int Code) const
{
  // Right and Bottom are exclusive, so R and B are the last pixel inside. For FRect
  // (10,20,110,90), R=109, B=89, MX=59 and MY=54.
  const int L = FRect.Left, T = FRect.Top, R = FRect.Right - 1, B = FRect.Bottom - 1;
  const int MX = (L + R) / 2, MY = (T + B) / 2;
  // Codes 4 to 11 run clockwise from the top middle. With the numbers above, code 7 gives (109,89)
  // and code 10 gives (10,54). Any other code gives the top-left corner.
  switch (Code) {
    case 4: return {MX, T};
    case 5: return {R, T};
    case 6: return {R, MY};
    case 7: return {R, B};
    case 8: return {MX, B};
    case 9: return {L, B};
    case 10: return {L, MY};
    case 11: return {L, T};
  }
  return {L, T};
}

int TLxTextToolControl::HitTest(const QPoint& Point) const
{
  if (!FView || FRect.IsEmpty())
    return 0;
  const TLxMapMode& M = FView->MapMode();
  // Handles are tested before the inside, so a click near a corner grabs the handle even though it
  // also lies within the box. The ±4 device-pixel tolerance matches the 9 x 9 squares PaintOverlay
  // draws.
  for (int Code = 4; Code <= 11; ++Code) {
    const QPoint H = M.LogicalToDevice(HandlePoint(Code));
    if (std::abs(Point.x() - H.x()) <= 4 && std::abs(Point.y() - H.y()) <= 4)
      return Code;
  }
  const TRect D = LxLogicalToDeviceRect(M, FRect);
  // Inside the box gives 3 (move); outside gives 0, which MouseUp in state 2 treats as commit.
  if (Point.x() >= D.Left && Point.x() < D.Right && Point.y() >= D.Top && Point.y() < D.Bottom)
    return 3;
  return 0;
}

// State 0 shows a crosshair over the whole view. State 2 picks a cursor from the hit code. During
// a drag (states 1 and 3) the cursor is left to others.
bool TLxTextToolControl::GetCursor(Qt::KeyboardModifiers, const QPoint& Point, QCursor& Cursor)
{
  if (!FActive)
    return false;
  if (FState == 0) {
    Cursor = QCursor(Qt::CrossCursor);
    return true;
  }
  if (FState != 2)
    return false;
  switch (HitTest(Point)) {
    case 3: Cursor = QCursor(Qt::SizeAllCursor); return true;
    case 4: case 8: Cursor = QCursor(Qt::SizeVerCursor); return true;
    case 6: case 10: Cursor = QCursor(Qt::SizeHorCursor); return true;
    case 5: case 9: Cursor = QCursor(Qt::SizeBDiagCursor); return true;
    case 7: case 11: Cursor = QCursor(Qt::SizeFDiagCursor); return true;
  }
  return false;
}

bool TLxTextToolControl::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint& Point)
{
  TLxTextTool* Tool = TextTool();
  if (!FActive || !Tool || !FView)
    return false;
  // The click is converted to image pixels, the coordinates FRect and FBounds use.
  const QPoint P = ClientToImage(Point);
  if (Button == Qt::LeftButton) {
    if (FState == 0) {
      const TRect Image = ImageBounds();
      // A first click outside the image is ignored.
      if (P.x() < Image.Left || P.y() < Image.Top || P.x() >= Image.Right || P.y() >= Image.Bottom)
        return false;
      if (GraphicsEditor)
        GraphicsEditor->LockTool();
      // The caption is a preview in the image's pixels until it is committed or removed.
      Tool->Attach(FView);
      FBounds = Image;
      FAnchor = P;
      // A 1 x 1 box at the click. MouseMove grows it, and a release that leaves it under 2 x 2
      // cancels.
      FRect = TRect(P.x(), P.y(), P.x() + 1, P.y() + 1);
      Tool->FMirrorX = Tool->FMirrorY = false;
      FState = 1;
      Tool->StretchText();
      Tool->ShowPreview();
      return true;
    }
    if (FState == 2) {
      FHit = HitTest(Point);
      // Corner codes set two edge flags, side codes set one, and code 3 sets none, which means a
      // move.
      if (FHit >= 3) {
        FRightHandle = FHit == 5 || FHit == 6 || FHit == 7;
        FLeftHandle = FHit == 9 || FHit == 10 || FHit == 11;
        FBottomHandle = FHit == 7 || FHit == 8 || FHit == 9;
        FTopHandle = FHit == 4 || FHit == 5 || FHit == 11;
        // The start rectangle, mirror flags and anchor are saved so each MouseMove recomputes from
        // the drag's start rather than piling up small steps.
        FStartMirrorX = Tool->FMirrorX;
        FStartMirrorY = Tool->FMirrorY;
        FStartRect = FRect;
        FAnchor = P;
        FState = 3;
        Invalidate();
        return true;
      }
      // Outside: the release commits.
      return true;
    }
  }
  // The right press is consumed so that MouseUp can cancel.
  if (Button == Qt::RightButton && FState == 2)
    return true;
  return false;
}

// Re-stretches the bitmap only when the box size may have changed; a pure move reuses it. The box
// size is shown in the status bar.
void TLxTextToolControl::AfterMove(bool Stretch)
{
  TLxTextTool* Tool = TextTool();
  if (Stretch)
    Tool->StretchText();
  Tool->ShowPreview();
  if (!FRect.IsEmpty() && GraphicsEditor) {
    GraphicsEditor->SetSizeText(FRect.Width());
    GraphicsEditor->SetHeightText(FRect.Height());
  }
}

bool TLxTextToolControl::MouseMove(Qt::KeyboardModifiers, const QPoint& Point)
{
  TLxTextTool* Tool = TextTool();
  // Only a drag in progress is handled: state 1 draws the box, state 3 moves or resizes it.
  if (!FActive || !Tool || (FState != 1 && FState != 3))
    return false;
  const QPoint P = ClientToImage(Point);
  const TRect Image = ImageBounds();
  // Invalidates before and after the change so both the old and the new frame are repainted.
  Invalidate();
  if (FState == 1) {
    // Spanned by the two points: a drag of 100 x 70 pixels gives 100 x 70, and a one-pixel
    // jitter of a click stays below the 2 x 2 that the release keeps.
    TRect R(std::min(FAnchor.x(), P.x()), std::min(FAnchor.y(), P.y()), std::max(FAnchor.x(), P.x()),
            std::max(FAnchor.y(), P.y()));
    // While the box is being drawn, it is clipped to the image.
    IntersectRect(FRect, R, Image);
    // Dragging up or left from the anchor mirrors the caption on that axis.
    Tool->FMirrorX = P.x() < FAnchor.x();
    Tool->FMirrorY = P.y() < FAnchor.y();
    AfterMove(true);
  } else {
    const int DX = P.x() - FAnchor.x(), DY = P.y() - FAnchor.y();
    TRect R = FStartRect;
    if (FHit == 3) {
      // A move shifts the start rectangle by the drag distance and is not clipped, so the box may
      // extend past the image edge.
      R = OffsetRect(R, DX, DY);
    } else {
      if (FRightHandle)
        R.Right += DX;
      if (FLeftHandle)
        R.Left += DX;
      if (FBottomHandle)
        R.Bottom += DY;
      if (FTopHandle)
        R.Top += DY;
    }
    // Normalises a box whose handle was dragged past the opposite edge.
    TRect N(std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
            std::max(R.Top, R.Bottom));
    if (FHit != 3)
      IntersectRect(N, N, Image);
    FRect = N;
    // Crossing the opposite edge flips the mirror relative to its value at drag start. For
    // example, a box from 10 to 110 whose right handle moves by -150 gets Right=-40, which is
    // below 10, so MirrorX toggles.
    Tool->FMirrorX = FStartMirrorX != ((FRightHandle && R.Right < FStartRect.Left) ||
                                       (FLeftHandle && R.Left > FStartRect.Right));
    Tool->FMirrorY = FStartMirrorY != ((FBottomHandle && R.Bottom < FStartRect.Top) ||
                                       (FTopHandle && R.Top > FStartRect.Bottom));
    AfterMove(FHit != 3);
  }
  Invalidate();
  return true;
}

bool TLxTextToolControl::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint& Point)
{
  TLxTextTool* Tool = TextTool();
  if (!FActive || !Tool)
    return false;
  // The end of a drag leaves the box placed with handles. A release with both width and height
  // under 2 is a click without a drag and cancels. A 1 x 50 box stays, because only one side is
  // short.
  if (Button == Qt::LeftButton && (FState == 1 || FState == 3)) {
    FState = 2;
    Invalidate();
    if (FRect.Width() < 2 && FRect.Height() < 2)
      Tool->Cancel();
    return true;
  }
  if (FState == 2) {
    // A left release outside the box commits; a right release cancels. Both act only once the box
    // is placed.
    if (Button == Qt::LeftButton && HitTest(Point) == 0) {
      Tool->CommitText();
      return true;
    }
    if (Button == Qt::RightButton) {
      Tool->Cancel();
      return true;
    }
  }
  return false;
}

bool TLxTextToolControl::KeyDown(int Key, Qt::KeyboardModifiers)
{
  TLxTextTool* Tool = TextTool();
  // Keys act only while a placed box waits for a decision: key 13 commits and key 27 cancels.
  if (!FActive || !Tool || FState != 2)
    return false;
  if (Key == 13) {
    Tool->CommitText();
    return true;
  }
  if (Key == 27) {
    Tool->Cancel();
    return true;
  }
  return false;
}

// Invalidates before and after clearing: the first call covers the state-2 area including the
// handle margin, the second the idle state.
void TLxTextToolControl::Reset()
{
  Invalidate();
  FState = 0;
  FRect = TRect();
  Invalidate();
}

namespace {

// Inverts the device pixels of Rect on the canvas, inside its clip region.
void InvertRect(TLxViewCanvas& Canvas, const TRect& Rect)
{
  TRect R;
  if (!IntersectRect(R, Rect, Canvas.Pixels().GetBounds()))
    return;
  const QRegion& Clip = Canvas.ClipRegion();
  for (int Y = R.Top; Y < R.Bottom; ++Y)
    for (int X = R.Left; X < R.Right; ++X)
      if (Clip.contains(QPoint(X, Y))) {
        uint8_t* P = Canvas.Pixels().PixelPtr(X, Y);
        P[0] = static_cast<uint8_t>(~P[0]);
        P[1] = static_cast<uint8_t>(~P[1]);
        P[2] = static_cast<uint8_t>(~P[2]);
      }
}

}  // namespace

// Draws nothing while idle or with an empty box.
void TLxTextToolControl::PaintOverlay(TLxViewCanvas& Canvas)
{
  if (FState == 0 || FRect.IsEmpty() || !FView)
    return;
  const TRect D = LxLogicalToDeviceRect(Canvas.MapMode(), FRect);
  // A dotted inverting frame: every other pixel of the outline.
  TRect Box;
  // The frame lies one pixel outside the box, and drawing is skipped entirely when that outline is
  // off the canvas.
  if (IntersectRect(Box, TRect(D.Left - 1, D.Top - 1, D.Right + 1, D.Bottom + 1), Canvas.Pixels().GetBounds())) {
    // Every second pixel of the top and bottom rows is inverted, corners included. The side
    // columns start at D.Top+1 and keep the same alternation.
    for (int X = D.Left - 1; X < D.Right + 1; X += 2) {
      InvertRect(Canvas, TRect(X, D.Top - 1, X + 1, D.Top));
      InvertRect(Canvas, TRect(X, D.Bottom, X + 1, D.Bottom + 1));
    }
    for (int Y = D.Top + 1; Y < D.Bottom; Y += 2) {
      InvertRect(Canvas, TRect(D.Left - 1, Y, D.Left, Y + 1));
      InvertRect(Canvas, TRect(D.Right, Y, D.Right + 1, Y + 1));
    }
  }
  // Handles appear only on a placed box, not while it is being drawn or dragged.
  if (FState != 2)
    return;
  for (int Code = 4; Code <= 11; ++Code) {
    const QPoint H = Canvas.MapMode().LogicalToDevice(HandlePoint(Code));
    // A hollow square: the 9 x 9 inverted, then the 7 x 7 inside inverted back.
    InvertRect(Canvas, TRect(H.x() - 4, H.y() - 4, H.x() + 5, H.y() + 5));
    InvertRect(Canvas, TRect(H.x() - 3, H.y() - 3, H.x() + 4, H.y() + 4));
  }
}

// ---------------------------------------------------------------------------------------------
// TLxTextTool
// ---------------------------------------------------------------------------------------------

TLxTextTool::TLxTextTool(QObject* Owner)
  : TLxTableTool(Owner)
{
  // Registers the global pointer, creates the panel and its button, then pushes the defaults
  // through the setters so the panel widgets show them.
  setObjectName(QStringLiteral("TextTool"));
  TextTool = this;
  Frame = CreateButtonAndFrame<TLxTextFrame>(QStringLiteral("Text"), 0, 272);
  if (Frame)
    Frame->FTool = this;
  FDemoName = QStringLiteral("Text");
  FExclusive = true;
  FPluginAvailable = true;
  SetControlClass<TLxTextToolControl>();
  SelectDefaultFont();
  SetFontSize(LxTextParameters[TextFontSizeIndex].Default.Value);
  SetFontColorMode(0);
  SetFontColor(0);
  SetMaxInverse(false);
  SetFontStyle(0);
}

TLxTextTool::~TLxTextTool()
{
  // Unlinks the panel, so its handlers, which all check FTool, do nothing after the tool is gone.
  if (Frame)
    Frame->FTool = nullptr;
  if (TextTool == this)
    TextTool = nullptr;
}

bool TLxTextTool::IsActiveTool() const
{
  return GraphicsEditor && GraphicsEditor->ActiveTool() == this;
}

// Records only changes that come from the user or the demonstration. Changes made inside FSetting
// and changes while not recording are skipped.
void TLxTextTool::Record(TLxTextParameter Index, int Value)
{
  if (!FSetting && LxDemoRecording())
    DemonstrationModule->RecordSetting(DemoName(Index), Value);
}

// ---- parameters ----

TLxParameterValue TLxTextTool::ParameterValue(int Index) const
{
  switch (Index) {
    case TextFontSizeIndex:
      return {FFontSize};
    case TextColorModeIndex:
      return {FFontColorMode};
    case TextColorIndex:
      return {static_cast<int32_t>(FFontColor)};
    case TextMaxInverseIndex:
      return {FMaxInverse ? 1 : 0};
    case TextStyleIndex:
      return {FFontStyle};
  }
  return {};
}

// Goes through the setters so the panel and the preview follow. Unknown indices are ignored.
void TLxTextTool::SetParameterValue(int Index, const TLxParameterValue& Value)
{
  switch (Index) {
    case TextFontSizeIndex:
      SetFontSize(Value.Value);
      break;
    case TextColorModeIndex:
      SetFontColorMode(Value.Value);
      break;
    case TextColorIndex:
      SetFontColor(static_cast<uint32_t>(Value.Value));
      break;
    case TextMaxInverseIndex:
      SetMaxInverse(Value.Value != 0);
      break;
    case TextStyleIndex:
      SetFontStyle(Value.Value);
      break;
  }
}

// ---- setters ----

void TLxTextTool::SetFontSize(int Value)
{
  const TLxToolParameter& P = LxTextParameters[TextFontSizeIndex];
  // Clamps first, so an out-of-range value that clamps to the current size changes nothing: no
  // record and no render.
  Value = std::clamp(Value, P.Min, P.Max);
  if (Value == FFontSize)
    return;
  FFontSize = Value;
  if (Frame) {
    // The spin box's valueChanged still reaches SizeSpinEditChange, but inside FSetting it only
    // adjusts the arrow step.
    ++FSetting;
    Frame->SizeSpinEdit->setValue(Value);
    --FSetting;
  }
  Record(TextFontSizeIndex, Value);
  RenderText();
}

void TLxTextTool::SetFontStyle(int Value)
{
  // Keeps the four low bits, so a stored value with extra bits compares equal to the same style.
  Value &= 15;
  if (Value == FFontStyle)
    return;
  FFontStyle = Value;
  if (Frame) {
    ++FSetting;
    Frame->BoldTBXButton->setChecked(Value & LxTextBold);
    Frame->ItalicTBXButton->setChecked(Value & LxTextItalic);
    Frame->UnderlineTBXButton->setChecked(Value & LxTextUnderline);
    Frame->StrikeoutTBXButton->setChecked(Value & LxTextStrikeout);
    --FSetting;
  }
  Record(TextStyleIndex, Value);
  RenderText();
}

void TLxTextTool::SetFontColor(uint32_t Value)
{
  Value &= 0xFFFFFF;
  if (Value == FFontColor)
    return;
  FFontColor = Value;
  // While FColorBoxPending is set, the colour box is left alone and UpdateControls selects the
  // colour later.
  if (Frame && !FColorBoxPending) {
    ++FSetting;
    Frame->SelectColor(Value);
    --FSetting;
  }
  Record(TextColorIndex, static_cast<int>(Value));
  // Colour only matters when blending, so the text is not re-rendered; the preview is re-applied.
  ShowPreview();
}

void TLxTextTool::SetFontColorMode(int Value)
{
  // Any value other than 1 becomes 0. There is no early return, so each call records and
  // re-previews.
  FFontColorMode = Value == 1 ? 1 : 0;
  if (Frame) {
    ++FSetting;
    (FFontColorMode ? Frame->InvertedRadioButton : Frame->SelectedRadioButton)->setChecked(true);
    --FSetting;
  }
  Record(TextColorModeIndex, FFontColorMode);
  ShowPreview();
}

void TLxTextTool::SetMaxInverse(bool Value)
{
  FMaxInverse = Value;
  if (Frame) {
    ++FSetting;
    Frame->MaxInverseTBXCheckBox->setChecked(Value);
    --FSetting;
  }
  Record(TextMaxInverseIndex, Value ? 1 : 0);
  ShowPreview();
}

// The memo is written inside FSetting so its textChanged does not render; one RenderText follows,
// reading the text back from the memo.
void TLxTextTool::SetText(const QString& Text)
{
  FText = Text;
  if (Frame) {
    ++FSetting;
    Frame->TextTntMemo->setPlainText(Text);
    --FSetting;
  }
  RenderText();
}

QString TLxTextTool::Text() const
{
  // With a panel, the memo is the authoritative text; without one, FText is.
  return Frame ? Frame->TextTntMemo->toPlainText() : FText;
}

bool TLxTextTool::SetFontName(const QString& Family)
{
  // An empty result means the family is not available. The current font then stays and the call
  // reports false.
  const QString Installed = LxInstalledFontFamily(Family);
  if (Installed.isEmpty())
    return false;
  FFontName = Installed;
  if (Frame) {
    ++FSetting;
    Frame->FontNameComboBox->setCurrentFont(QFont(Installed));
    --FSetting;
  }
  RenderText();
  return true;
}

QString TLxTextTool::FontName() const
{
  return FFontName;
}

void TLxTextTool::SelectDefaultFont()
{
  // Without any of the families the font stays the application's default.
  const QString Family = LxDefaultCaptionFont();
  if (!Family.isEmpty())
    SetFontName(Family);
}

// ---- rendering ----

TLxTextToolControl* TLxTextTool::Control() const
{
  // Prefers the control on the editor's current view, falls back to the first control, and returns
  // null if there is none. The static_cast relies on SetControlClass having made every control a
  // TLxTextToolControl.
  for (TLxGraphicsToolControl* C : FControls)
    if (C->FView && GraphicsEditor && C->FView == GraphicsEditor->View())
      return static_cast<TLxTextToolControl*>(C);
  return FControls.empty() ? nullptr : static_cast<TLxTextToolControl*>(FControls.front());
}

TLxCaptionBlend TLxTextTool::Blend(const TRect& Rect) const
{
  TLxCaptionBlend B;
  B.Rect = Rect;
  B.MirrorX = FMirrorX;
  B.MirrorY = FMirrorY;
  B.ColorMode = FFontColorMode;
  B.Color = FFontColor;
  B.MaxInverse = FMaxInverse;
  return B;
}

// Does nothing inside FSetting. Otherwise it reads the memo and the font list first, since they
// may have changed without going through a setter.
void TLxTextTool::RenderText()
{
  if (FSetting)
    return;
  if (Frame) {
    FText = Frame->TextTntMemo->toPlainText();
    // The user may have chosen another family in the list.
    const QString Family = LxInstalledFontFamily(Frame->FontNameComboBox->currentFont().family());
    if (!Family.isEmpty())
      FFontName = Family;
  }
  // Splitting keeps empty lines, so a trailing newline adds an empty last line to the bitmap.
  const QStringList Lines = FText.split(QLatin1Char('\n'));
  // If rendering fails, the bitmap is cleared, so the preview blends nothing.
  if (!LxRenderTextBitmap(Lines, LxCaptionFont(FFontName, FFontSize, FFontStyle), FTextBitmap))
    FTextBitmap.Clear();
  StretchText();
  ShowPreview();
}

void TLxTextTool::StretchText()
{
  TLxTextToolControl* C = Control();
  // Without a control, the bitmap is stretched to an empty 0 x 0 size.
  const TRect R = C ? C->FRect : TRect();
  if (!LxStretchTextBitmap(FTextBitmap, R.Width(), R.Height(), FStretchedBitmap))
    FStretchedBitmap.Clear();
}

void TLxTextTool::RestoreArea()
{
  // The flag is cleared first, so a second call restores nothing, even when the pixel buffers are
  // missing.
  if (!FPreviewApplied)
    return;
  FPreviewApplied = false;
  if (!FTargetPixels || !FSourcePixels)
    return;
  TRect R;
  if (IntersectRect(R, FAppliedRect, FTargetPixels->GetBounds())) {
    // Copies the saved source pixels back over the last applied rectangle, clipped to the target,
    // and repaints that area.
    FTargetPixels->CopyRect(R.Left, R.Top, R, *FSourcePixels);
    if (FDocument)
      FDocument->InvalidateImageRect(R);
  }
}

void TLxTextTool::ApplyText()
{
  // Restoring before each blend keeps previews from piling up: each shows only the current
  // caption.
  RestoreArea();
  TLxTextToolControl* C = Control();
  // Nothing is blended while idle or for an empty box, but the old preview has been removed by
  // then.
  if (!C || C->FState == 0 || !FTargetPixels || C->FRect.IsEmpty())
    return;
  LxBlendCaption(*FTargetPixels, FStretchedBitmap, Blend(C->FRect));
  // Remembers where it blended so the next RestoreArea knows what to undo.
  FAppliedRect = C->FRect;
  FPreviewApplied = true;
  if (FDocument)
    FDocument->InvalidateImageRect(C->FRect);
}

void TLxTextTool::ShowPreview()
{
  if (FSetting)
    return;
  ApplyText();
  if (TLxTextToolControl* C = Control())
    C->Invalidate();
}

void TLxTextTool::CommitText()
{
  TLxTextToolControl* C = Control();
  // The committed area is clipped to the target and added to the document as a changed rectangle.
  if (C && FDocument && FTargetPixels) {
    TRect R;
    IntersectRect(R, C->FRect, FTargetPixels->GetBounds());
    FDocument->AddChangedRect(R, true);
  }
  // The caption stays in the pixels; the undo step holds its rectangle.
  FPreviewApplied = false;
  // Base Finish runs before the control reset, the reverse of Finish below.
  TLxGraphicsTool::Finish();
  ResetTextControl();
}

void TLxTextTool::ResetTextControl()
{
  // Clears the box, unlocks the editor (paired with LockTool in MouseDown) and drops the stretched
  // bitmap; the caption pixels are left as they are.
  if (TLxTextToolControl* C = Control())
    C->Reset();
  if (GraphicsEditor) {
    GraphicsEditor->UnlockTool();
    // The box's size leaves the status bar with the box.
    GraphicsEditor->ShowImageSize();
  }
  FPreviewApplied = false;
  FStretchedBitmap.Clear();
}

void TLxTextTool::TypeDemoText()
{
  // Starts from the default font and an empty memo, then types one letter more every 500 ms, with
  // no pause after the last. Each SetText re-renders.
  SelectDefaultFont();
  SetText(QString());
  Pause(500);
  const QString Word = QStringLiteral("Yalta");
  for (int I = 1; I <= Word.size(); ++I) {
    SetText(Word.left(I));
    if (I < Word.size())
      Pause(500);
  }
}

// ---- framework overrides ----

void TLxTextTool::Localize()
{
  // Buttons and captions fall back to English texts where the language file has none. The style
  // buttons and radio buttons are given no fallback.
  const QString Title = GetLocalString(TextTextTool, QStringLiteral("Text"));
  if (Button)
    Button->setText(Title);
  LocalizeFrame(Title);
  if (!Frame)
    return;
  Frame->FontTntGroupBox->setTitle(GetLocalString(TextFont, QStringLiteral("Font")));
  const struct
  {
    QToolButton* Button;
    TLxTextId Caption;
    TLxTextId Hint;
  } Styles[4] = {{Frame->BoldTBXButton, TextBoldShort, TextBold},
                 {Frame->ItalicTBXButton, TextItalicShort, TextItalic},
                 {Frame->UnderlineTBXButton, TextUnderlineShort, TextUnderline},
                 {Frame->StrikeoutTBXButton, TextStrikeoutShort, TextStrikeout}};
  for (const auto& S : Styles) {
    S.Button->setText(GetLocalString(S.Caption));
    S.Button->setToolTip(GetLocalString(S.Hint));
  }
  Frame->SizeTBXLabel->setText(GetLocalString(TextFontSize, QStringLiteral("Size")) + QStringLiteral(":"));
  Frame->FontColorTntRadioGroup->setTitle(GetLocalString(TextTextColor, QStringLiteral("Color")));
  Frame->SelectedRadioButton->setText(GetLocalString(TextColorSelected));
  Frame->InvertedRadioButton->setText(GetLocalString(TextColorInverted));
  Frame->MaxInverseTBXCheckBox->setText(GetLocalString(TextMaximumContrast));
  // Colour names are re-translated each time, because the combo items are built once with English
  // names.
  Frame->LocalizeColorNames();
  Frame->FontDialogTBXButton->setToolTip(GetLocalString(TextFont, QStringLiteral("Font")));
  Frame->HintLabel->setText(GetLocalString(TextTextToolHint));
}

void TLxTextTool::UpdateControls()
{
  // The panel is enabled only while the tool is both usable and active.
  const bool Checked = IsActiveTool();
  const bool Enabled = GraphicsEditor && GraphicsEditor->CanUseTool(this);
  if (Button) {
    Button->setChecked(Checked);
    Button->setEnabled(Enabled);
  }
  if (Frame) {
    Frame->SetControlsEnabled(Enabled && Checked);
    // A colour deferred through FColorBoxPending is selected in the box here, inside FSetting.
    if (FColorBoxPending) {
      ++FSetting;
      Frame->SelectColor(FFontColor);
      --FSetting;
      FColorBoxPending = false;
    }
  }
}

void TLxTextTool::RegisterDemoItems()
{
  TLxDemonstrationModule* D = DemonstrationModule;
  if (!D)
    return;
  const QString K = FDemoName;
  // Each parameter is registered with the panel widget the demonstration can point at, or null
  // without a panel.
  const auto Register = [&](TLxTextParameter Index, QObject* Control) {
    LxRegisterDemoParameter(D, K, LxTextParameters, Index, *this, Control);
  };
  D->RegisterComponent(K, Button);
  Register(TextColorModeIndex, Frame ? Frame->FontColorTntRadioGroup : nullptr);
  D->RegisterComponent(DemoName(TextColorIndex), Frame ? Frame->ColorBox : nullptr);
  // The colour is registered twice: as the colour box for pointing, and as a setter with the
  // current colour for choosing.
  D->RegisterColor(
      DemoName(TextColorIndex), [this](const QColor& C) { SetFontColor(FromQColor(C)); }, ToQColor(FFontColor));
  Register(TextMaxInverseIndex, Frame ? Frame->MaxInverseTBXCheckBox : nullptr);
  Register(TextFontSizeIndex, Frame ? Frame->SizeSpinEdit : nullptr);
  // The style mask is registered against the bold button alone.
  Register(TextStyleIndex, Frame ? Frame->BoldTBXButton : nullptr);
  D->RegisterComponent(K + QStringLiteral("Memo"), Frame ? Frame->TextTntMemo : nullptr);
  // A demonstration command that types the sample word into the memo through TypeDemoText.
  D->RegisterCommand(K + QStringLiteral("MemoYalta"), [this] { TypeDemoText(); });
}

void TLxTextTool::Deactivate()
{
  // A caption still being placed goes with the tool.
  TLxTextToolControl* C = Control();
  if (C && C->FState != 0)
    Cancel();
  TLxGraphicsTool::Deactivate();
}

void TLxTextTool::Cancel()
{
  // Removes the preview first, then clears the box and unlocks the editor, then runs the base
  // cancel.
  RestoreArea();
  ResetTextControl();
  TLxGraphicsTool::Cancel();
}

void TLxTextTool::Finish()
{
  // Finished from outside (another tool began editing): the preview stays as the result.
  TLxGraphicsTool::Finish();
  TLxTextToolControl* C = Control();
  if (C && C->FState != 0)
    ResetTextControl();
}

void TLxTextTool::DocumentClosing(TLxGraphicsDocument* Document)
{
  // After the base has handled the closing, a box still being placed is cancelled, which restores
  // its preview area.
  TLxGraphicsTool::DocumentClosing(Document);
  TLxTextToolControl* C = Control();
  if (C && C->FState != 0)
    Cancel();
}
