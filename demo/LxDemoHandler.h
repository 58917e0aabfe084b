// LxDemoHandler: the interface through which editors and tools answer a demonstration's
// commands and targets of their own (the demonstration module asks every component of the
// application that implements it, in component order).
#pragma once

#include <QPoint>
#include <QString>
#include <QUuid>

class TLxDemoPlayback;
class TLxDemoScriptParams;
class TLxDemoScriptUserAction;

// Answered by the document editor, the graphics editor and every graphics tool.
class ILxDemoHandler
{
public:
  virtual ~ILxDemoHandler() = default;
  // A command word (upper case) that the registry does not know: run it and set Handled. A
  // handler may add sub-actions to Action, which then runs them one after another.
  virtual void ExecuteDemoCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                                  TLxDemoScriptUserAction* Action,
                                  const TLxDemoScriptParams& Params) = 0;
  // A target the registry does not know: set Point (screen coordinates) and Handled.
  virtual void GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params,
                            bool& Handled, QPoint& Point) = 0;
  // While a script is recorded the handler keeps the playback and appends lines to it.
  virtual void AttachPlayback(TLxDemoPlayback* Playback) = 0;
  virtual void DetachPlayback() = 0;
};

inline const QUuid IID_ILxDemoHandler{"{337C31B6-B4C2-4951-AE25-F7644D01E59E}"};
