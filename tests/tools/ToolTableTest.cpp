// Every table-driven tool against its own table: the defaults, the controls' ranges, the
// settings node and the names a demonstration can use all follow the table.

#include "tests/tools/tone/ToolsFixture.h"

#include "imaging/LxTableTool.h"
#include "tools/geometry/LxCrop2PlusTool.h"
#include "tools/geometry/LxResizeTool.h"
#include "tools/geometry/LxRotateTool.h"
#include "tools/geometry/LxRotation3Tool.h"
#include "tools/geometry/LxTextTool.h"
#include "tools/tone/LxAdjustmentTool.h"
#include "tools/tone/LxBilateralSmoothingTool.h"
#include "tools/tone/LxBrightness3Tool.h"
#include "tools/tone/LxLocalContrastTool.h"
#include "tools/tone/MkRangeSlider.h"

#include <QAbstractSlider>
#include <QBuffer>
#include <QComboBox>
#include <QSpinBox>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

using TControls = std::vector<std::pair<int, QObject*>>;

// Each row reads the global tool pointer through Tool at the time a test runs, so it sees the
// instance created in SetUp.
struct TToolCase
{
  const char* Name;
  std::function<TLxTableTool*()> Tool;
  // Crop writes its node but starts every run with a free ratio.
  bool LoadsSettings = true;
  // Controls with a range that no demonstration name leads to, by parameter index.
  std::function<TControls()> Controls = [] { return TControls(); };
};

// Crop alone turns LoadsSettings off; only Resize adds controls by hand, and the others keep the
// defaults.
const TToolCase ToolCases[] = {
    {"Resize", [] { return ResizeTool; }, true,
     [] {
       return TControls{{ResizeWidth, ResizeTool->Frame->WidthUpDown},
                        {ResizeHeight, ResizeTool->Frame->HeightUpDown}};
     }},
    {"Crop", [] { return Crop2PlusTool; }, false},
    {"Rotate", [] { return RotateTool; }},
    {"Rotation3", [] { return Rotation3Tool; }},
    {"Text", [] { return TextTool; }},
    {"Adjustment", [] { return AdjustmentTool; }},
    {"Lighting", [] { return Brightness3Tool; }},
    {"LocalContrast", [] { return LocalContrastTool; }},
    {"NoiseReduction", [] { return BilateralSmoothingTool; }},
};

// True when V is a value the parameter accepts. An Integer must lie within Min..Max inclusive, a
// Boolean must be exactly 0 or 1, and a Pair must be ordered Min <= Value <= Value2 <= Max. With a
// range of 0..100, the pair {20, 50} passes and {50, 20} fails; a kind not handled by the switch
// yields false.
bool InRange(const TLxToolParameter& P, const TLxParameterValue& V)
{
  switch (P.Kind) {
    case TLxParameterKind::Integer:
      return V.Value >= P.Min && V.Value <= P.Max;
    case TLxParameterKind::Boolean:
      return V.Value == 0 || V.Value == 1;
    case TLxParameterKind::Pair:
      return V.Value >= P.Min && V.Value <= V.Value2 && V.Value2 <= P.Max;
  }
  return false;
}

// Another valid value than V: the other end of the range, the other state.
TLxParameterValue OtherValue(const TLxToolParameter& P, const TLxParameterValue& V)
{
  // An Integer becomes Max unless it already is Max, in which case it becomes Min; when Min equals
  // Max the result equals V.
  switch (P.Kind) {
    case TLxParameterKind::Integer:
      return {V.Value != P.Max ? P.Max : P.Min};
    case TLxParameterKind::Boolean:
      return {V.Value != 0 ? 0 : 1};
    // A pair collapses to both ends at Min, or to both at Max when it already is {Min, Min}. For
    // example, {5, 9} in 0..100 becomes {0, 0}.
    case TLxParameterKind::Pair:
      return V.Value != P.Min || V.Value2 != P.Min ? TLxParameterValue{P.Min, P.Min}
                                                    : TLxParameterValue{P.Max, P.Max};
  }
  return V;
}

// The range a control offers; none for controls without one.
std::optional<std::pair<int, int>> ControlRange(QObject* Control)
{
  // Checked in this order. A combo box offers its item indices, 0 to count - 1, and the two custom
  // controls are found by dynamic_cast.
  if (auto* S = qobject_cast<QAbstractSlider*>(Control))
    return std::pair{S->minimum(), S->maximum()};
  if (auto* S = qobject_cast<QSpinBox*>(Control))
    return std::pair{S->minimum(), S->maximum()};
  if (auto* C = qobject_cast<QComboBox*>(Control))
    return std::pair{0, C->count() - 1};
  if (auto* S = dynamic_cast<TmkRangeSlider*>(Control))
    return std::pair{S->Min(), S->Max()};
  if (auto* U = dynamic_cast<TLxUpDown*>(Control))
    return std::pair{U->Min(), U->Max()};
  return std::nullopt;
}

// Serialises the tool's settings into a memory buffer and returns the bytes, so two saves can be
// compared byte for byte.
QByteArray Saved(TLxTableTool* Tool)
{
  QBuffer Stream;
  Stream.open(QIODevice::WriteOnly);
  TLxSDFWriter Writer(&Stream, false);
  Tool->SaveSettings(Writer);
  return Stream.data();
}

// Current values of the parameters that belong in the settings node, in table order. Two results
// compare equal only when every saved parameter matches.
std::vector<TLxParameterValue> SavedValues(TLxTableTool* Tool)
{
  std::vector<TLxParameterValue> Values;
  const TLxParameterTable Table = Tool->Parameters();
  for (size_t I = 0; I < Table.size(); ++I)
    if (Table[I].SettingsItem)
      Values.push_back(Tool->ParameterValue(static_cast<int>(I)));
  return Values;
}

}  // namespace

class ToolTableTest : public ToolsFixture
{
protected:
  // Creates the tools under test on top of those the fixture provides; each goes through Add
  // before the Rotate toolbar items are added.
  void SetUp() override
  {
    ToolsFixture::SetUp();
    Add(Crop2PlusTool);
    Add(RotateTool);
    // The quick items are targets of its table.
    RotateTool->AddToolbarItems();
    Add(Rotation3Tool);
    Add(TextTool);
    Add(AdjustmentTool);
    Add(BilateralSmoothingTool);
  }

  // CreateModule, AfterConstruction and Register run in this order for each tool.
  template <class T>
  void Add(T*& Tool)
  {
    App->CreateModule(Tool);
    Tool->AfterConstruction();
    Tool->Register();
  }

  const TLxDemoComponentInfo* Component(const QString& Name) const
  {
    // The stored names are compared against the upper-cased key, so a mixed-case key built from
    // FDemoName and a parameter name still matches. Returns nullptr when nothing matches.
    for (int I = 0; I < DemonstrationModule->ComponentCount(); ++I)
      if (DemonstrationModule->Components(I).Name == Name.toUpper())
        return &DemonstrationModule->Components(I);
    return nullptr;
  }

  bool HasCommand(const QString& Name) const
  {
    for (int I = 0; I < DemonstrationModule->CommandCount(); ++I)
      if (DemonstrationModule->Commands(I).Name == Name.toUpper())
        return true;
    return false;
  }
};

// Checks Min <= Max for every table entry, then the default and the current value of each
// parameter that scripts or the settings node use.
TEST_F(ToolTableTest, DefaultsAndStartingValuesLieInTheirRanges)
{
  for (const TToolCase& C : ToolCases) {
    SCOPED_TRACE(C.Name);
    TLxTableTool* Tool = C.Tool();
    ASSERT_NE(Tool, nullptr);
    const TLxParameterTable Table = Tool->Parameters();
    for (size_t I = 0; I < Table.size(); ++I) {
      const TLxToolParameter& P = Table[I];
      SCOPED_TRACE(P.Name);
      EXPECT_LE(P.Min, P.Max);
      // Options of halvora-cli alone (crop's ratio and size) have no default.
      if (!P.Demo && !P.SettingsItem)
        continue;
      EXPECT_TRUE(InRange(P, P.Default));
      // Saved values start in range; the others (resize's and crop's sizes) follow the image.
      if (P.SettingsItem) {
        EXPECT_TRUE(InRange(P, Tool->ParameterValue(static_cast<int>(I))));
      }
    }
  }
}

TEST_F(ToolTableTest, EveryShownControlOffersItsParametersRange)
{
  int Checked = 0;
  for (const TToolCase& C : ToolCases) {
    SCOPED_TRACE(C.Name);
    TLxTableTool* Tool = C.Tool();
    // The frame must exist, because visibility is judged relative to it below.
    ASSERT_NE(Tool->TableFrame(), nullptr);
    const TLxParameterTable Table = Tool->Parameters();
    // Starts from the hand-listed controls and adds, for every Demo parameter, the object its
    // demonstration component currently points at.
    TControls Controls = C.Controls();
    for (size_t I = 0; I < Table.size(); ++I)
      if (Table[I].Demo)
        if (const TLxDemoComponentInfo* Info = Component(Tool->FDemoName + QString::fromLatin1(Table[I].Name)))
          Controls.emplace_back(static_cast<int>(I), Info->Current());
    for (const auto& [Index, Control] : Controls) {
      const TLxToolParameter& P = Table[static_cast<size_t>(Index)];
      SCOPED_TRACE(P.Name);
      // Non-widgets, controls hidden within the frame and Boolean parameters are never compared.
      auto* Widget = qobject_cast<QWidget*>(Control);
      // A face of a tool hides the controls of the other face's parameters.
      if (!Widget || !Widget->isVisibleTo(Tool->TableFrame()) || P.Kind == TLxParameterKind::Boolean)
        continue;
      const auto Range = ControlRange(Control);
      if (!Range)
        continue;
      // The control must offer exactly the table's bounds; for example, a parameter with Min 0 and
      // Max 200 needs a control running 0..200.
      EXPECT_EQ(*Range, std::pair(P.Min, P.Max));
      // Counting comparisons makes the test fail when every control was skipped.
      ++Checked;
    }
  }
  // Sliders of Lighting, Local contrast, noise reduction and adjustment; edits of crop and text.
  EXPECT_GT(Checked, 0);
}

TEST_F(ToolTableTest, SettingsComeBackAsTheyWereSaved)
{
  for (const TToolCase& C : ToolCases) {
    SCOPED_TRACE(C.Name);
    TLxTableTool* Tool = C.Tool();
    // A tool without a settings GUID writes no node and is left out.
    if (Tool->SettingsGuid().isNull())
      continue;
    const QByteArray Bytes = Saved(Tool);
    {
      // The reader lives only in this block, so the node check cannot affect the later load.
      TLxSDFReader Reader(Bytes);
      EXPECT_TRUE(Reader.OpenNode(1, Tool->SettingsGuid()));
    }
    // Crop stops after the node check; its values are not expected to come back through loading.
    if (!C.LoadsSettings)
      continue;
    // Every saved parameter is then moved to OtherValue, so a load that did nothing cannot pass.
    // The ASSERT_NE confirms that the change took.
    const std::vector<TLxParameterValue> Before = SavedValues(Tool);
    const TLxParameterTable Table = Tool->Parameters();
    for (size_t I = 0; I < Table.size(); ++I)
      if (Table[I].SettingsItem)
        Tool->SetParameterValue(static_cast<int>(I),
                                OtherValue(Table[I], Tool->ParameterValue(static_cast<int>(I))));
    ASSERT_NE(SavedValues(Tool), Before);
    {
      TLxSDFReader Reader(Bytes);
      Tool->LoadSettings(Reader);
    }
    // Loading the first save must restore every value, and saving again must give identical bytes.
    EXPECT_EQ(SavedValues(Tool), Before);
    EXPECT_EQ(Saved(Tool), Bytes);
  }
}

// For each tool, its component name, a command for every Demo parameter and every demonstration
// target must resolve.
TEST_F(ToolTableTest, EveryDemonstrationNameIsRegistered)
{
  Open(MakeImage(QStringLiteral("names.png"), 64, 48));
  for (const TToolCase& C : ToolCases) {
    SCOPED_TRACE(C.Name);
    TLxTableTool* Tool = C.Tool();
    const QString Key = Tool->FDemoName;
    EXPECT_NE(Component(Key), nullptr);
    const TLxParameterTable Table = Tool->Parameters();
    for (const TLxToolParameter& P : Table)
      if (P.Demo) {
        EXPECT_TRUE(HasCommand(Key + QString::fromLatin1(P.Name))) << P.Name;
      }
    // Points the tool resolves itself are found while its frame is in front.
    Editor->SetActiveTool(Tool);
    Idle();
    for (const TLxDemoTarget& T : Tool->DemoTargets()) {
      const QString Name = Key + QString::fromLatin1(T.Name);
      SCOPED_TRACE(T.Name);
      if (T.Command) {
        EXPECT_TRUE(HasCommand(Name));
      }
      // A point target without a registered component must be resolved by the tool itself.
      // GetDemoPoint is called with a null first argument and must report Handled.
      if (T.Point && !Component(Name)) {
        TLxDemoScriptParams Params;
        Params.Parse(Name);
        bool Handled = false;
        QPoint Point;
        Tool->GetDemoPoint(nullptr, Params, Handled, Point);
        EXPECT_TRUE(Handled);
      }
    }
  }
}
