/*
 * Publishes tool parameters and targets to the demonstration module under a name made of Key
 * followed by the entry's own name. Each parameter gets a setter by its kind, which writes into
 * the given ILxParameterValues together with its default. Each target can have a control to point
 * at, given directly or through a lookup, and a command. The setters capture the address of
 * Values, so Values must outlive these registrations.
 */
#include "demo/LxDemoParameters.h"

#include "demo/LxDemonstration.h"

void LxRegisterDemoParameter(TLxDemonstrationModule* Module, const QString& Key, TLxParameterTable Table, int Index,
                             ILxParameterValues& Values, QObject* Control)
{
  const TLxToolParameter& P = Table[static_cast<size_t>(Index)];
  // Parameters without the Demo flag get no demo name at all.
  if (!Module || !P.Demo)
    return;
  const QString Name = Key + QString::fromLatin1(P.Name);
  if (Control)
    Module->RegisterComponent(Name, Control);
  ILxParameterValues* V = &Values;
  switch (P.Kind) {
    case TLxParameterKind::Integer:
      // An integer is stored as one value, a boolean as 1 or 0, and a pair as two values.
      Module->RegisterInteger(Name, [V, Index](int A) { V->SetParameterValue(Index, {A}); }, P.Default.Value);
      break;
    case TLxParameterKind::Boolean:
      Module->RegisterBoolean(Name, [V, Index](bool A) { V->SetParameterValue(Index, {A ? 1 : 0}); },
                              P.Default.Value != 0);
      break;
    case TLxParameterKind::Pair:
      Module->RegisterPair(Name, [V, Index](int A, int B) { V->SetParameterValue(Index, {A, B}); },
                           P.Default.Value, P.Default.Value2);
      break;
  }
}

namespace {

void RegisterTargetCommand(TLxDemonstrationModule* Module, const QString& Name, const TLxDemoTarget& Target,
                           std::function<void()> Command)
{
  // A command is registered only when the target allows commands and a callable is given.
  if (Target.Command && Command)
    Module->RegisterCommand(Name, std::move(Command));
}

}  // namespace

void LxRegisterDemoTarget(TLxDemonstrationModule* Module, const QString& Key, const TLxDemoTarget& Target,
                          QObject* Control, std::function<void()> Command)
{
  if (!Module)
    return;
  const QString Name = Key + QString::fromLatin1(Target.Name);
  // A target that can be pointed at is registered with its control.
  if (Target.Point)
    Module->RegisterComponent(Name, Control);
  RegisterTargetCommand(Module, Name, Target, std::move(Command));
}

void LxRegisterDemoTarget(TLxDemonstrationModule* Module, const QString& Key, const TLxDemoTarget& Target,
                          std::function<QObject*()> Lookup, std::function<void()> Command)
{
  if (!Module)
    return;
  const QString Name = Key + QString::fromLatin1(Target.Name);
  // Here the lookup function is handed to the module in place of a control.
  if (Target.Point)
    Module->RegisterComponent(Name, std::move(Lookup));
  RegisterTargetCommand(Module, Name, Target, std::move(Command));
}
