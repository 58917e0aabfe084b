#pragma once

// The filter object behind the entry point: one per loaded library (FilterInstance). The base
// answers every selector with success and does nothing; a subclass does its work in Start.

#include "exchange/PhotoshopDataInfo.h"
#include "plugin/HostInterface.h"

#include <string>

class TPhotoshopFilter
{
public:
  TPhotoshopFilter();
  virtual ~TPhotoshopFilter();
  TPhotoshopFilter(const TPhotoshopFilter&) = delete;
  TPhotoshopFilter& operator=(const TPhotoshopFilter&) = delete;

  virtual int16_t About(LxHost::AboutRecord* Record);
  virtual int16_t Parameters(LxHost::FilterRecord* Record);
  virtual int16_t Prepare(LxHost::FilterRecord* Record);
  virtual int16_t Start(LxHost::FilterRecord* Record);
  virtual int16_t Continue(LxHost::FilterRecord* Record);
  virtual int16_t Finish(LxHost::FilterRecord* Record);
  virtual void ShowAbout(intptr_t Owner);
  virtual void Initialize() {}

  std::string AboutCaption = "About";
  std::string AboutText;

protected:
  // Asks the host for the pixels of Rect (all planes); on success returns the host's input
  // pointer and fills Info from filterRect, inRowBytes and planes. Null when the host refuses.
  void* GetInData(const LxHost::Rect& Rect, LxHost::FilterRecord* Record, TPhotoshopDataInfo& Info);
  // The same for the output buffer (Info from outRect).
  void* GetOutData(const LxHost::Rect& Rect, LxHost::FilterRecord* Record, TPhotoshopDataInfo& Info);
  // Empty in, out and mask rectangles: the host asks for no further data.
  static void ClearRects(LxHost::FilterRecord* Record);
  // An error box owned by the host's window, captioned "Error".
  virtual void ShowError(LxHost::FilterRecord* Record, const std::string& Text);
};

// The library's one filter object; null before the library is initialised and after it ends.
extern TPhotoshopFilter* FilterInstance;

// A modal message with only an OK button. There is no window toolkit inside the host's
// process: the text goes to the host's standard error, where a host or a person sees it.
void LxPluginMessageBox(intptr_t Owner, const std::string& Text, const std::string& Caption);

extern "C" __attribute__((visibility("default"))) void ENTRYPOINT(int16_t Selector, void* Parameters,
                                                                  intptr_t* Data, int16_t* Result);
