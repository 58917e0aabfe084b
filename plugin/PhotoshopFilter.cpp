/*
 * Holds the one filter object the entry point dispatches to, and the base behaviour subclasses
 * build on. The constructor registers each new object in FilterInstance, and ENTRYPOINT forwards
 * each selector to the matching virtual of that object, so the filter must exist before a host
 * calls in. GetInData and GetOutData ask the host for one buffer at a time through advanceState,
 * emptying the other rectangles; ClearRects ends the exchange. Messages go to standard error, not
 * to a window.
 */
#include "plugin/PhotoshopFilter.h"

#include <cstdio>

TPhotoshopFilter* FilterInstance = nullptr;

void LxPluginMessageBox(intptr_t, const std::string& Text, const std::string& Caption)
{
  std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
  std::fflush(stderr);
}

TPhotoshopFilter::TPhotoshopFilter()
{
  // A later object replaces an earlier one; the entry point only ever reaches the newest.
  FilterInstance = this;
}

TPhotoshopFilter::~TPhotoshopFilter()
{
  // Only the registered object clears the pointer, so deleting an older, replaced filter leaves
  // the newest in place.
  if (FilterInstance == this)
    FilterInstance = nullptr;
}

int16_t TPhotoshopFilter::About(LxHost::AboutRecord* Record)
{
  ShowAbout(Record && Record->platformData ? Record->platformData->hwnd : 0);
  return LxHost::NoErr;
}

int16_t TPhotoshopFilter::Parameters(LxHost::FilterRecord*) { return LxHost::NoErr; }
int16_t TPhotoshopFilter::Prepare(LxHost::FilterRecord*) { return LxHost::NoErr; }
int16_t TPhotoshopFilter::Start(LxHost::FilterRecord*) { return LxHost::NoErr; }
int16_t TPhotoshopFilter::Continue(LxHost::FilterRecord*) { return LxHost::NoErr; }
int16_t TPhotoshopFilter::Finish(LxHost::FilterRecord*) { return LxHost::NoErr; }

void TPhotoshopFilter::ShowAbout(intptr_t Owner)
{
  LxPluginMessageBox(Owner, AboutText, AboutCaption);
}

void TPhotoshopFilter::ShowError(LxHost::FilterRecord* Record, const std::string& Text)
{
  LxPluginMessageBox(Record && Record->platformData ? Record->platformData->hwnd : 0, Text, "Error");
}

void TPhotoshopFilter::ClearRects(LxHost::FilterRecord* Record)
{
  Record->maskRect = {};
  Record->inRect = {};
  Record->outRect = {};
}

namespace {

void FillInfo(const LxHost::Rect& Rect, int32_t RowBytes, const LxHost::FilterRecord* Record,
              TPhotoshopDataInfo& Info)
{
  // The 16-bit coordinates widen with their sign.
  Info.HeaderSize = LxExchangeHeaderSize;
  Info.ImageMode = Record->imageMode;
  Info.Left = Rect.left;
  Info.Top = Rect.top;
  // Example: left -2 and right 10 give Width 12; the subtraction is done in 32 bits, so ranges
  // near the 16-bit limits do not wrap.
  Info.Width = int32_t(Rect.right) - int32_t(Rect.left);
  Info.Height = int32_t(Rect.bottom) - int32_t(Rect.top);
  Info.RowBytes = RowBytes;
  Info.Planes = Record->planes;
}

} // namespace

void* TPhotoshopFilter::GetInData(const LxHost::Rect& Rect, LxHost::FilterRecord* Record, TPhotoshopDataInfo& Info)
{
  // Only the input is requested: the mask and output rectangles are emptied so the host fills no
  // other buffer.
  Record->maskRect = {};
  Record->outRect = {};
  Record->inRect = Rect;
  Record->inLoPlane = 0;
  // All planes are requested: with planes 3 the range is 0 to 2.
  Record->inHiPlane = int16_t(Record->planes - 1);
  // A host without advanceState, or one that refuses, yields null, and Info is left untouched.
  if (!Record->advanceState || Record->advanceState() != LxHost::NoErr)
    return nullptr;
  // Info describes filterRect and the host's inRowBytes, whatever Rect was asked for.
  FillInfo(Record->filterRect, Record->inRowBytes, Record, Info);
  return Record->inData;
}

void* TPhotoshopFilter::GetOutData(const LxHost::Rect& Rect, LxHost::FilterRecord* Record, TPhotoshopDataInfo& Info)
{
  Record->maskRect = {};
  Record->inRect = {};
  Record->outRect = Rect;
  Record->outLoPlane = 0;
  Record->outHiPlane = int16_t(Record->planes - 1);
  if (!Record->advanceState || Record->advanceState() != LxHost::NoErr)
    return nullptr;
  FillInfo(Record->outRect, Record->outRowBytes, Record, Info);
  return Record->outData;
}

extern "C" void ENTRYPOINT(int16_t Selector, void* Parameters, intptr_t*, int16_t* Result)
{
  if (!Result)
    return;
  *Result = LxHost::FilterBadParameters;
  TPhotoshopFilter* Filter = FilterInstance;
  if (!Filter)
    return;
  auto* Record = static_cast<LxHost::FilterRecord*>(Parameters);
  switch (Selector) {
  // For About the parameter block is an AboutRecord, not a FilterRecord, so it gets its own cast.
  case LxHost::SelectorAbout: *Result = Filter->About(static_cast<LxHost::AboutRecord*>(Parameters)); break;
  case LxHost::SelectorParameters: *Result = Filter->Parameters(Record); break;
  case LxHost::SelectorPrepare: *Result = Filter->Prepare(Record); break;
  case LxHost::SelectorStart: *Result = Filter->Start(Record); break;
  case LxHost::SelectorContinue: *Result = Filter->Continue(Record); break;
  case LxHost::SelectorFinish: *Result = Filter->Finish(Record); break;
  default: break;
  }
}
