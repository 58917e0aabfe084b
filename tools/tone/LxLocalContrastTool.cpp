/*
 * Sets up the local contrast tool on the B3 tool base. The constructor publishes the instance
 * through LocalContrastTool and hands Construct a new TLxLocalContrastCompute; the destructor
 * clears that pointer only while it still refers to this instance. CreateControls builds the frame
 * and binds its two track bars to the B3LightenTo and B3Volume parameters, which SetDefaults
 * resets.
 */
#include "tools/tone/LxLocalContrastTool.h"

#include "foundation/LxParameterControls.h"
#include "foundation/LxTextIds.h"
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
  // Icon only: the picture comes from its creator.
  Frame = CreateButtonAndFrame<TLxLocalContrastFrame>(QString(), -1, 272);
  FDemoName = QStringLiteral("LocalContrast");
  // Without a frame there are no controls to set up.
  if (!Frame)
    return;
  Frame->DiapasonLabel->setVisible(false);
  Frame->DiapasonRangeSlider->setVisible(false);
  LxSetupControl(Frame->LightenToTrackBar, Parameter(B3LightenTo));
  Frame->LightenToTrackBar->setTickInterval(10);
  LxSetupControl(Frame->VolumeTntTrackBar, Parameter(B3Volume));
  Frame->VolumeTntTrackBar->setTickInterval(1);
}

void TLxLocalContrastTool::SetDefaults()
{
  ResetParameter(B3Volume);
  ResetParameter(B3LightenTo);
}

int TLxLocalContrastTool::ProgressMaximum(int Width, int Height) const
{
  // A 100 x 50 image gives 3 * 150 + 2 * 100 = 650 steps.
  return 3 * (Width + Height) + 2 * Width;
}

void TLxLocalContrastTool::Localize()
{
  FLabelTextId = Parameter(B3LightenTo).TextId;
  FActionTextId = TextStart;
  if (Frame)
    Frame->LightenTBXButton->setIcon(Frame->TBXImageList1->Icon(1));
  TLxB3Tool::Localize();
  LocalizeFrame(GetLocalString(TextLocalContrast, QStringLiteral("Local Contrast")));
  // The button text is set after the base Localize and LocalizeFrame have run.
  if (Frame)
    Frame->LightenTBXButton->setText(GetLocalString(TextStart));
}
