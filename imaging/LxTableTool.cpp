/*
 * Builds the shared parts of a table-driven tool's settings frame and runs the tool around them.
 * The frame helpers create the title label, the Actions group and the explanation check box and
 * text, and store them in the frame's public fields. The tool creates its button on the tool panel
 * or the standard toolbar, makes the button checkable and the title bold, and retitles these parts
 * when localized. It also loads and saves the table's parameters, hides or shows the button and
 * frame with availability, brings the frame forward on activation, and resolves demonstration
 * targets to screen points.
 */
#include "imaging/LxTableTool.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "foundation/LxTextIds.h"
#include "demo/LxDemonstration.h"
#include "document/LxEditor.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>

// ---------------------------------------------------------------------------------------------
// TLxTableFrame
// ---------------------------------------------------------------------------------------------

TLxTableFrame::TLxTableFrame(QWidget* Parent)
  : TLxFrame(Parent)
{
}

QLabel* TLxTableFrame::AddTitle(QBoxLayout* Layout, const QString& Text)
{
  // The label is kept in TitleLabel, where ButtonAndFrameCreated makes it bold and LocalizeFrame
  // replaces Text with the localized title.
  TitleLabel = new QLabel(Text, this);
  TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
  Layout->addWidget(TitleLabel);
  return TitleLabel;
}

QHBoxLayout* TLxTableFrame::AddActionsGroup(QBoxLayout* Layout)
{
  // The English caption stays only until LocalizeFrame sets the localized Actions text.
  ActionsTntGroupBox = new QGroupBox(QStringLiteral("Actions"), this);
  ActionsTntGroupBox->setObjectName(QStringLiteral("ActionsTntGroupBox"));
  auto* Actions = new QHBoxLayout(ActionsTntGroupBox);
  Actions->setContentsMargins(2, 2, 2, 2);
  Actions->setSpacing(0);
  Layout->addWidget(ActionsTntGroupBox);
  return Actions;
}

void TLxTableFrame::AddExplanation(QBoxLayout* Layout)
{
  ExplanationTntCheckBox = new QCheckBox(QStringLiteral("Show Explanation"), this);
  ExplanationTntCheckBox->setObjectName(QStringLiteral("ExplanationTntCheckBox"));
  Layout->addWidget(ExplanationTntCheckBox);
  ExplanationTntMemo = new QPlainTextEdit(this);
  ExplanationTntMemo->setObjectName(QStringLiteral("ExplanationTntMemo"));
  ExplanationTntMemo->setReadOnly(true);
  // Read only, not disabled: the text keeps the normal colour and stays readable.
  ExplanationTntMemo->setFocusPolicy(Qt::NoFocus);
  ExplanationTntMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Stretch factor 1 gives the memo whatever height the layout has left over.
  Layout->addWidget(ExplanationTntMemo, 1);
}

// ---------------------------------------------------------------------------------------------
// TLxTableTool
// ---------------------------------------------------------------------------------------------

TLxTableTool::TLxTableTool(QObject* Owner)
  : TLxGraphicsTool(Owner)
{
}

TLxTableTool::~TLxTableTool() = default;

void TLxTableTool::AddPanelButton(const QString& Caption, int ImageIndex)
{
  // Button is handed over by address so the call can fill it in; the click reaches Select with the
  // sending object.
  ToolPanelModule->AddToolButton(Caption, ImageIndex, [this](QObject* Sender) { Select(Sender); }, this, &Button);
}

void TLxTableTool::AddToolbarButton(const QString& Caption, int ImageIndex)
{
  // Without a shell, a document editor or its standard toolbar, no button is made, Button stays
  // null, and every later use checks for that.
  if (LxShell() && DocumentEditor && DocumentEditor->StandardToolbar)
    LxShell()->AddToolButton(DocumentEditor->StandardToolbar, nullptr, nullptr, Caption, ImageIndex,
                             [this](QObject* Sender) { Select(Sender); }, this, &Button);
}

void TLxTableTool::ButtonAndFrameCreated(int PanelWidth)
{
  // Checkable, so the button can show a checked state while the tool is selected.
  if (Button)
    Button->setCheckable(true);
  if (FTableFrame && FTableFrame->TitleLabel) {
    QFont Bold = FTableFrame->TitleLabel->font();
    Bold.setBold(true);
    FTableFrame->TitleLabel->setFont(Bold);
  }
  // A PanelWidth of 0 or below keeps the panel's current width.
  if (ToolPanelModule && PanelWidth > 0)
    ToolPanelModule->SetPanelWidth(PanelWidth);
}

void TLxTableTool::LocalizeFrame(const QString& Title)
{
  if (Button)
    Button->setToolTip(Title);
  // Without a frame only the button's hint is localized.
  if (!FTableFrame)
    return;
  if (FTableFrame->TitleLabel)
    FTableFrame->TitleLabel->setText(Title);
  if (FTableFrame->ActionsTntGroupBox)
    FTableFrame->ActionsTntGroupBox->setTitle(GetLocalString(TextActions));
  if (FTableFrame->ExplanationTntCheckBox)
    FTableFrame->ExplanationTntCheckBox->setText(GetLocalString(TextShowExplanation));
}

void TLxTableTool::LoadSettings(TLxSDFReader& Reader)
{
  TLxGraphicsTool::LoadSettings(Reader);
  // A null id means the tool keeps no settings of its own, though the base class still loads its
  // part.
  const QUuid Guid = SettingsGuid();
  if (!Guid.isNull())
    LxLoadParameters(Reader, 1, Guid, Parameters(), *this);
}

void TLxTableTool::SaveSettings(TLxSDFWriter& Writer)
{
  TLxGraphicsTool::SaveSettings(Writer);
  const QUuid Guid = SettingsGuid();
  if (!Guid.isNull())
    LxSaveParameters(Writer, 1, Guid, Parameters(), *this);
}

void TLxTableTool::SetAvailable(bool Value)
{
  TLxGraphicsTool::SetAvailable(Value);
  // Button and frame are hidden together with the tool, and both come back when it becomes
  // available again.
  if (Button)
    Button->setVisible(Value);
  if (FTableFrame)
    FTableFrame->setVisible(Value);
}

void TLxTableTool::Activate()
{
  TLxGraphicsTool::Activate();
  if (FTableFrame && ToolPanelModule)
    ToolPanelModule->BringToFront(FTableFrame);
}

void TLxTableTool::GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                                QPoint& Point)
{
  // The first script parameter is the target's name.
  const QString Name = Params.AsString(0);
  // A name equal to FDemoName in any letter case points at the tool's own button, as long as the
  // button has a control point.
  if (Button && Name.compare(FDemoName, Qt::CaseInsensitive) == 0) {
    QPoint P;
    if (TLxDemonstrationModule::ControlPoint(Button, P)) {
      Point = P;
      Handled = true;
      return;
    }
  }
  // Any other name must be FDemoName followed by a target's name, compared without case: with
  // FDemoName "Blur" and a target "Radius", the script name "blurradius" selects that target.
  const TLxDemoTargetTable Targets = DemoTargets();
  for (size_t I = 0; I < Targets.size(); ++I) {
    // Targets not marked Point are skipped, even when their name matches.
    if (!Targets[I].Point || Name.compare(FDemoName + QString::fromLatin1(Targets[I].Name), Qt::CaseInsensitive) != 0)
      continue;
    QPoint P;
    if (DemoTargetPoint(static_cast<int>(I), Params, P)) {
      Point = P;
      Handled = true;
      return;
    }
    // The first matching target decides: if DemoTargetPoint finds no point, no later target is
    // tried and the base class answers.
    break;
  }
  TLxGraphicsTool::GetDemoPoint(Playback, Params, Handled, Point);
}

bool TLxTableTool::DemoTargetPoint(int, const TLxDemoScriptParams&, QPoint&)
{
  // The default knows no point for any target, so every target name ends up with the base class.
  return false;
}
