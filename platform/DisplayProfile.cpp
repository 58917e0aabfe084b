#include "platform/DisplayProfile.h"

#include <QGuiApplication>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xproto.h>

TLxDisplayProfileWatcher::TLxDisplayProfileWatcher(QObject* Parent) : QObject(Parent) {}

TLxDisplayProfileWatcher::~TLxDisplayProfileWatcher()
{
  if (FStarted && QCoreApplication::instance())
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TLxDisplayProfileWatcher::Start()
{
  if (FStarted)
    return;
  FStarted = true;
  auto* App = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* X11 = App ? App->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* Dpy = X11 ? X11->display() : nullptr;
  if (!Dpy)
    return;  // not X11: sRGB
  FDisplay = Dpy;
  FRoot = RootWindow(Dpy, 0);
  FAtom = XInternAtom(Dpy, "_ICC_PROFILE", False);
  // Property changes of the root window come to the toolkit's connection, beside the events
  // it asked for itself.
  XWindowAttributes Attributes;
  if (XGetWindowAttributes(Dpy, FRoot, &Attributes))
    XSelectInput(Dpy, FRoot, Attributes.your_event_mask | PropertyChangeMask);
  XFlush(Dpy);
  QCoreApplication::instance()->installNativeEventFilter(this);
  Reread();
}

bool TLxDisplayProfileWatcher::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*)
{
  if (!FDisplay || EventType != "xcb_generic_event_t" || !Message)
    return false;
  const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
  if ((Event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
    return false;
  const auto* Notify = static_cast<const xcb_property_notify_event_t*>(Message);
  if (Notify->window == FRoot && Notify->atom == FAtom && !FPending) {
    // Read after the event is handled: no round trip inside the toolkit's event dispatch.
    FPending = true;
    QTimer::singleShot(0, this, [this] {
      FPending = false;
      Reread();
    });
  }
  return false;  // the toolkit sees the event as well
}

void TLxDisplayProfileWatcher::Reread()
{
  auto* Dpy = static_cast<Display*>(FDisplay);
  if (!Dpy)
    return;
  QByteArray Bytes;
  Atom Type = None;
  int Format = 0;
  unsigned long Items = 0, After = 0;
  unsigned char* Data = nullptr;
  // At most 64 MB (the length counts 32-bit units).
  if (XGetWindowProperty(Dpy, FRoot, FAtom, 0, (64L << 20) / 4, False, AnyPropertyType, &Type, &Format, &Items,
                         &After, &Data) == Success) {
    if (Data && Format == 8 && Items > 0)
      Bytes = QByteArray(reinterpret_cast<const char*>(Data), qsizetype(Items));
    if (Data)
      XFree(Data);
  }
  if (Bytes == FProfile)
    return;
  FProfile = Bytes;
  emit Changed(FProfile);
}
