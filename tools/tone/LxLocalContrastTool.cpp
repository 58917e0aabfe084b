#include "tools/tone/LxLocalContrastTool.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxImageList.h"
#include "tools/tone/MkRangeSlider.h"

#include <QAction>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

TLxLocalContrastTool* LocalContrastTool = nullptr;

TLxLocalContrastTool::TLxLocalContrastTool(QObject* Owner)
  : TLxB3Tool(Owner)
{
  setObjectName(QStringLiteral("LocalContrastTool"));
  LocalContrastTool = this;
  Construct(std::make_unique<TLxLocalContrastCompute>());
}

TLxLocalContrastTool::~TLxLocalContrastTool()
{
  if (LocalContrastTool == this)
    LocalContrastTool = nullptr;
}

void TLxLocalContrastTool::CreateControls()
{
  if (ToolPanelModule) {
    // Icon only: the picture comes from its creator.
    ToolPanelModule->AddToolButton(QString(), -1, [this](QObject* Sender) { Select(Sender); }, this, &Button);
    TLxLocalContrastFrame* F = nullptr;
    ToolPanelModule->CreateToolFrame(F);
    Frame = F;
  }
  FDemoName = QStringLiteral("LocalContrast");
  if (!Frame)
    return;
  Frame->DiapasonLabel->setVisible(false);
  Frame->DiapasonRangeSlider->setVisible(false);
  Frame->LightenToTrackBar->setRange(-50, 50);
  Frame->LightenToTrackBar->setValue(0);
  Frame->LightenToTrackBar->setTickInterval(10);
  Frame->VolumeTntTrackBar->setRange(1, 7);
  Frame->VolumeTntTrackBar->setValue(4);
  Frame->VolumeTntTrackBar->setTickInterval(1);
}

void TLxLocalContrastTool::SetDefaults()
{
  SetVolume(4);
  SetLightenTo(15);
}

int TLxLocalContrastTool::ProgressMaximum(int Width, int Height) const
{
  return 3 * (Width + Height) + 2 * Width;
}

void TLxLocalContrastTool::Localize()
{
  FLabelTextId = 558;
  FActionTextId = 75;
  if (Frame)
    Frame->LightenTBXButton->setIcon(Frame->TBXImageList1->Icon(1));
  TLxB3Tool::Localize();
  const QString Title = GetLocalString(3030, QStringLiteral("Local Contrast"));
  if (Button)
    Button->setToolTip(Title);
  if (Frame) {
    Frame->TitleLabel->setText(Title);
    Frame->LightenTBXButton->setText(GetLocalString(75));
  }
}
