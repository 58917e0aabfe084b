// LxParameterControls: a control's range and starting position from a parameter's description
// (foundation/LxToolParameters.h). Tools with controls of their own add overloads beside them.
#pragma once

#include <QAbstractSlider>

#include "foundation/LxToolParameters.h"

// Track bars and other sliders: Min..Max, at the default.
inline void LxSetupControl(QAbstractSlider* Slider, const TLxToolParameter& Parameter)
{
  Slider->setRange(Parameter.Min, Parameter.Max);
  Slider->setValue(Parameter.Default.Value);
}
