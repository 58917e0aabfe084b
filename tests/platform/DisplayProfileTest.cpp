// The display's profile on a real X server: read from the root window at start, and again
// whenever another client sets, replaces or removes it.
#include "platform/DisplayProfile.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Another client of the same server, as a colour manager would be.
class TOtherClient
{
public:
  TOtherClient() : FDisplay(XOpenDisplay(nullptr)) {}
  ~TOtherClient()
  {
    if (FDisplay)
      XCloseDisplay(FDisplay);
  }
  bool Ok() const { return FDisplay != nullptr; }
  void Set(const QByteArray& Bytes)
  {
    XChangeProperty(FDisplay, DefaultRootWindow(FDisplay), IccAtom(), XA_CARDINAL, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(Bytes.constData()), int(Bytes.size()));
    XSync(FDisplay, False);
  }
  void Remove()
  {
    XDeleteProperty(FDisplay, DefaultRootWindow(FDisplay), IccAtom());
    XSync(FDisplay, False);
  }

private:
  ::Atom IccAtom() { return XInternAtom(FDisplay, "_ICC_PROFILE", False); }
  Display* FDisplay;
};

}  // namespace

TEST(DisplayProfile, ReadAtStartAndFollowedWhenItChanges)
{
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  TOtherClient Other;
  ASSERT_TRUE(Other.Ok());
  const QByteArray First(3000, '\x11'), Second(70000, '\x22');  // the second beyond one request
  Other.Set(First);

  TLxDisplayProfileWatcher Watcher;
  QSignalSpy Changed(&Watcher, &TLxDisplayProfileWatcher::Changed);
  Watcher.Start();
  EXPECT_EQ(Watcher.Profile(), First);

  Other.Set(Second);
  ASSERT_TRUE(Changed.wait(5000) || Changed.count() > 1);
  EXPECT_EQ(Watcher.Profile(), Second);
  EXPECT_EQ(Changed.last().at(0).toByteArray(), Second);

  Other.Remove();
  ASSERT_TRUE(Changed.wait(5000));
  EXPECT_TRUE(Watcher.Profile().isEmpty());
}
