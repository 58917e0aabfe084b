// LxDemoParameters: a tool parameter made reachable from demonstration scripts, from its
// description (foundation/LxToolParameters.h).
#pragma once

#include <QString>

#include "foundation/LxToolParameters.h"

class QObject;
class TLxDemonstrationModule;

// Registers, under Key + the parameter's name, its control when there is one and then its
// value: a script line sets it through Values, a line without a value sets the default.
// Nothing without a module or for a parameter not meant for demonstrations.
void LxRegisterDemoParameter(TLxDemonstrationModule* Module, const QString& Key, TLxParameterTable Table, int Index,
                             ILxParameterValues& Values, QObject* Control);
