/*
 * Sets up the Lighting tool on the TLxB3Tool base. The constructor registers the global pointer
 * and hands the base its compute object. CreateControls builds the frame, hides the volume
 * controls and sets up the lighten-to and diapason controls from the parameter table. SetDefaults
 * resets both parameters, and Localize gives the base the label and action text ids before it
 * translates the frame.
 */
#include "tools/tone/LxBrightness3Tool.h"

#include "foundation/LxParameterControls.h"
#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "tools/tone/MkRangeSlider.h"

#include <QAction>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

// Set by the constructor, and cleared by the destructor only while it still points at that tool.
TLxBrightness3Tool* Brightness3Tool = nullptr;

TLxBrightness3Tool::TLxBrightness3Tool(QObject* Owner)
  : TLxB3Tool(Owner)
{
  setObjectName(QStringLiteral("Brightness3Tool"));
  Brightness3Tool = this;
  Construct(std::make_unique<TLxBrightness3Compute>());
}

TLxBrightness3Tool::~TLxBrightness3Tool()
{
  if (Brightness3Tool == this)
    Brightness3Tool = nullptr;
}

void TLxBrightness3Tool::CreateControls()
{
  Frame = CreateButtonAndFrame<TLxBrightness3Frame>(QStringLiteral("Lighting"), -1, 272);
  FDemoName = QStringLiteral("B3");
  if (!Frame)
    return;
  Frame->VolumeTBXLabel->setVisible(false);
  Frame->VolumeTntTrackBar->setVisible(false);
  LxSetupControl(Frame->LightenToTrackBar, Parameter(B3LightenTo));
  Frame->LightenToTrackBar->setTickInterval(16);
  LxSetupControl(Frame->DiapasonRangeSlider, Parameter(B3Diapason));
  Frame->DiapasonRangeSlider->SetFrequency(1);
}

void TLxBrightness3Tool::SetDefaults()
{
  TmkRangeSlider* Slider = Frame ? Frame->DiapasonRangeSlider : nullptr;
  // The slider's handler would copy the intermediate positions into the fields.
  TmkNotifyEvent Handler;
  // The handler is swapped out for the diapason reset and back in afterwards, so OnChange does not
  // fire during it; the lighten-to reset runs with the handler in place.
  if (Slider)
    std::swap(Handler, Slider->OnChange);
  ResetParameter(B3Diapason);
  if (Slider)
    std::swap(Handler, Slider->OnChange);
  ResetParameter(B3LightenTo);
}

void TLxBrightness3Tool::Localize()
{
  // Both ids are set before TLxB3Tool::Localize runs.
  FLabelTextId = Parameter(B3LightenTo).TextId;
  FActionTextId = TextLighten;
  TLxB3Tool::Localize();
  LocalizeFrame(GetLocalString(TextLighting, QStringLiteral("Lighting")));
  if (Frame)
    Frame->LightenTBXButton->setText(GetLocalString(TextLighten));
}
