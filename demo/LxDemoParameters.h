// LxDemoParameters: a tool parameter made reachable from demonstration scripts, from its
// description (foundation/LxToolParameters.h).
#pragma once

#include <QString>

#include <functional>

#include "foundation/LxToolParameters.h"

class QObject;
class TLxDemonstrationModule;

// Registers, under Key + the parameter's name, its control when there is one and then its
// value: a script line sets it through Values, a line without a value sets the default.
// Nothing without a module or for a parameter not meant for demonstrations.
void LxRegisterDemoParameter(TLxDemonstrationModule* Module, const QString& Key, TLxParameterTable Table, int Index,
                             ILxParameterValues& Values, QObject* Control);

// Registers a demonstration-only target of a tool's table under Key + its name: Control as the
// point when the entry is one, Command as the line when the entry runs. Nothing without a
// module.
void LxRegisterDemoTarget(TLxDemonstrationModule* Module, const QString& Key, const TLxDemoTarget& Target,
                          QObject* Control, std::function<void()> Command = {});
// The same for a control that exists only while its dialog is open: looked up each time.
void LxRegisterDemoTarget(TLxDemonstrationModule* Module, const QString& Key, const TLxDemoTarget& Target,
                          std::function<QObject*()> Lookup, std::function<void()> Command = {});
