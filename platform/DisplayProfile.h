// The display's colour profile as the desktop publishes it: on X11 the _ICC_PROFILE property
// of the first screen's root window, watched for changes (a colour manager sets it at login
// and again when the user picks another profile); elsewhere (Wayland, offscreen) none, which
// means sRGB.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

class TLxDisplayProfileWatcher : public QObject, public QAbstractNativeEventFilter
{
  Q_OBJECT

public:
  explicit TLxDisplayProfileWatcher(QObject* Parent = nullptr);
  ~TLxDisplayProfileWatcher() override;

  // Reads the profile and starts watching it (once; later calls do nothing).
  void Start();
  // The bytes of the property; empty when there is none.
  const QByteArray& Profile() const { return FProfile; }

  bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

signals:
  // The property was set, replaced or removed.
  void Changed(const QByteArray& Profile);

private:
  void Reread();

  void* FDisplay = nullptr;  // the toolkit's own connection, not ours to close
  unsigned long FRoot = 0;
  unsigned long FAtom = 0;
  bool FStarted = false;
  bool FPending = false;
  QByteArray FProfile;
};
