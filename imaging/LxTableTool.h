// LxTableTool: the shell of a tool whose parameters are described by a table
// (foundation/LxToolParameters.h): its button on the tool panel, its settings frame, its
// availability, its settings node and the demonstration points of its table.
//
// A tool says which table, which demonstration targets and which settings node are its own, how
// a value is read and set (ILxParameterValues), and where a target of its frame lies; everything
// else a table can drive is done here once.
#pragma once

#include <QString>
#include <QUuid>

#include "foundation/LxForms.h"
#include "foundation/LxToolParameters.h"
#include "imaging/LxGraphicsTool.h"

class QAction;
class QBoxLayout;
class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;

// The settings frame of a table-driven tool: the parts every tool's frame may have, found by the
// tool under these names. A frame without a part leaves it null.
class TLxTableFrame : public TLxFrame
{
  Q_OBJECT

public:
  explicit TLxTableFrame(QWidget* Parent = nullptr);

  QLabel* TitleLabel = nullptr;
  QGroupBox* ActionsTntGroupBox = nullptr;
  QCheckBox* ExplanationTntCheckBox = nullptr;
  QPlainTextEdit* ExplanationTntMemo = nullptr;

protected:
  // The title (Text until the tool localizes it) at the top of Layout.
  QLabel* AddTitle(QBoxLayout* Layout, const QString& Text);
  // The Actions group at the end of Layout; the frame fills the returned row with its buttons.
  QHBoxLayout* AddActionsGroup(QBoxLayout* Layout);
  // The Show Explanation check box and under it the read-only explanation text, which takes
  // the frame's spare height.
  void AddExplanation(QBoxLayout* Layout);
};

class TLxTableTool : public TLxGraphicsTool, public ILxParameterValues
{
  Q_OBJECT

public:
  explicit TLxTableTool(QObject* Owner = nullptr);
  ~TLxTableTool() override;

  // The tool's button: on the tool panel, or on the standard toolbar where there is no panel.
  QAction* Button = nullptr;
  // Null without a tool panel.
  TLxTableFrame* TableFrame() const { return FTableFrame; }

  // ---- what the tool describes ----
  // The parameters by index (ILxParameterValues); the settings, the controls' ranges and the
  // demonstration names come from it.
  virtual TLxParameterTable Parameters() const = 0;
  // Names a demonstration may use that are no parameter.
  virtual TLxDemoTargetTable DemoTargets() const { return {}; }
  // The settings node of the table's saved parameters; a null id: the tool keeps none.
  virtual QUuid SettingsGuid() const { return QUuid(); }
  // A tool without parameters has no values.
  TLxParameterValue ParameterValue(int) const override { return {}; }
  void SetParameterValue(int, const TLxParameterValue&) override {}

  // ---- framework overrides ----
  // Node 1 of SettingsGuid, from and to the table.
  void LoadSettings(TLxSDFReader& Reader) override;
  void SaveSettings(TLxSDFWriter& Writer) override;
  // The button and the frame are shown only while the tool is available.
  void SetAvailable(bool Value) override;
  // The tool's frame comes to the front of the panel.
  void Activate() override;
  // The tool's own key points at its button; a target of DemoTargets marked Point at what
  // DemoTargetPoint finds for it.
  void GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                    QPoint& Point) override;

protected:
  // The screen point of the demonstration target Index (of DemoTargets) for a script line's
  // Params (the target's name first, an optional value after it); false where there is none.
  virtual bool DemoTargetPoint(int Index, const TLxDemoScriptParams& Params, QPoint& Point);

  // The tool's checkable button (Caption, picture ImageIndex of the shared list, none below 0)
  // and a frame of class T on the tool panel, its title bold; the panel then takes PanelWidth
  // (0: left as it is). Without a panel there is no frame, and the button goes on the standard
  // toolbar as ToolbarCaption when that is given.
  template <class T>
  T* CreateButtonAndFrame(const QString& Caption, int ImageIndex, int PanelWidth = 0,
                          const QString& ToolbarCaption = QString())
  {
    static_assert(std::is_base_of_v<TLxTableFrame, T>);
    T* Frame = nullptr;
    if (ToolPanelModule) {
      AddPanelButton(Caption, ImageIndex);
      ToolPanelModule->CreateToolFrame(Frame);
      FTableFrame = Frame;
    } else if (!ToolbarCaption.isEmpty()) {
      AddToolbarButton(ToolbarCaption, ImageIndex);
    }
    ButtonAndFrameCreated(PanelWidth);
    return Frame;
  }

  // The texts every frame shares: the title (also the button's hint), the Actions group and the
  // Show Explanation check box.
  void LocalizeFrame(const QString& Title);

private:
  void AddPanelButton(const QString& Caption, int ImageIndex);
  void AddToolbarButton(const QString& Caption, int ImageIndex);
  void ButtonAndFrameCreated(int PanelWidth);

  TLxTableFrame* FTableFrame = nullptr;
};
