// LxSystemInfo: what a user needs when reporting a fault — the program and library versions,
// the operating system, the processor and the vector extensions the kernels use, memory and
// the display. The operating system's version is read once after the settings were loaded.
#pragma once

#include "foundation/LxModule.h"

#include <QList>
#include <QPair>
#include <QString>

// The operating system's version: from uname (release numbers) and os-release (its name).
struct TLxOSVersionInfo
{
  int MajorVersion = 0;
  int MinorVersion = 0;
  int BuildNumber = 0;
  QString Platform;   // the kernel's name, "Linux"
  QString Name;       // the distribution's name and version
};

// "6.1.0-18-amd64" -> 6, 1, 0; the numbers that are missing stay 0.
void LxParseRelease(const QString& Release, TLxOSVersionInfo& Info);
// PRETTY_NAME of an os-release file's contents, quotes removed; empty when absent.
QString LxOsReleaseName(const QByteArray& Contents);

class TLxSystemInfoModule : public TLxModule
{
  Q_OBJECT

public:
  explicit TLxSystemInfoModule(QObject* Owner = nullptr);
  ~TLxSystemInfoModule() override;

  void SettingsLoaded() override;
  // Fills FVersionInfo (done by SettingsLoaded).
  void ReadVersion();

  TLxOSVersionInfo FVersionInfo;
  bool FVersionRead = false;
};

extern TLxSystemInfoModule* SystemInfoModule;

// One line of the system information: its caption's text number (with the caption in the
// current language) and the value.
struct TLxSystemInfoLine
{
  int32_t TextId = 0;
  QString Caption;
  QString Value;
};
QList<TLxSystemInfoLine> LxSystemInformation();
// The program's version, "2.4.2".
QString LxProgramVersion();
// The same as plain text, one "caption: value" per line (for the clipboard).
QString LxSystemInformationText();
// The libraries with their versions, "name version" each.
QStringList LxLibraryVersions();
