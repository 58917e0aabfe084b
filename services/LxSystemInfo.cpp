/*
 * Gathers the lines of the system information report. A TLxSystemInfoModule reads the operating
 * system's version from uname and os-release once settings are loaded and publishes itself through
 * the global SystemInfoModule. LxSystemInformation uses that reading when it is done, otherwise
 * reads into a temporary module, then adds program and library versions, processor, vector
 * extensions and path, memory and display, each captioned through GetLocalString.
 * LxSystemInformationText joins the same lines as plain text.
 */
#include "services/LxSystemInfo.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "kernels/LxCpuFeatures.h"

#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>

#include <exiv2/version.hpp>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <sys/utsname.h>
#include <unistd.h>

TLxSystemInfoModule* SystemInfoModule = nullptr;

#define LX_STRINGIFY2(X) #X
#define LX_STRINGIFY(X) LX_STRINGIFY2(X)

void LxParseRelease(const QString& Release, TLxOSVersionInfo& Info)
{
  // Anchored at the start, minor and build optional: "6" gives 6, 0, 0 because an absent capture
  // converts to 0; a release not starting with a digit gives all zeros.
  static const QRegularExpression Numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
  const QRegularExpressionMatch M = Numbers.match(Release);
  Info.MajorVersion = M.hasMatch() ? M.captured(1).toInt() : 0;
  Info.MinorVersion = M.hasMatch() ? M.captured(2).toInt() : 0;
  Info.BuildNumber = M.hasMatch() ? M.captured(3).toInt() : 0;
}

QString LxOsReleaseName(const QByteArray& Contents)
{
  for (const QByteArray& Line : Contents.split('\n')) {
    if (!Line.startsWith("PRETTY_NAME="))
      continue;
    // 12 is the length of "PRETTY_NAME=".
    QString Value = QString::fromUtf8(Line.mid(12)).trimmed();
    // Quotes go only when both ends hold the same quote character; a value with one quote keeps
    // it.
    if (Value.size() >= 2 && (Value.front() == QLatin1Char('"') || Value.front() == QLatin1Char('\'')) &&
        Value.back() == Value.front())
      Value = Value.mid(1, Value.size() - 2);
    // The first PRETTY_NAME line wins.
    return Value;
  }
  return QString();
}

TLxSystemInfoModule::TLxSystemInfoModule(QObject* Owner)
  : TLxModule(Owner)
{
  setObjectName(QStringLiteral("SystemInfoModule"));
  // The most recently constructed module becomes the published one.
  SystemInfoModule = this;
}

TLxSystemInfoModule::~TLxSystemInfoModule()
{
  // Cleared only if still published, so destroying an older module leaves a newer one's
  // registration alone.
  if (SystemInfoModule == this)
    SystemInfoModule = nullptr;
}

void TLxSystemInfoModule::SettingsLoaded()
{
  ReadVersion();
}

void TLxSystemInfoModule::ReadVersion()
{
  utsname Name{};
  // On failure Platform and the numbers keep their previous values.
  if (uname(&Name) == 0) {
    FVersionInfo.Platform = QString::fromLocal8Bit(Name.sysname);
    LxParseRelease(QString::fromLocal8Bit(Name.release), FVersionInfo);
  }
  // The first file that opens is used even without PRETTY_NAME; the empty name then falls back
  // below. At most 64 KiB is read.
  for (const char* Path : {"/etc/os-release", "/usr/lib/os-release"}) {
    QFile File(QString::fromLatin1(Path));
    if (File.open(QIODevice::ReadOnly)) {
      FVersionInfo.Name = LxOsReleaseName(File.read(64 * 1024));
      break;
    }
  }
  if (FVersionInfo.Name.isEmpty())
    FVersionInfo.Name = QSysInfo::prettyProductName();
  // Marked read even if uname failed, so the cached result is used from then on.
  FVersionRead = true;
}

QString LxProgramVersion()
{
  return QStringLiteral(HALVORA_VERSION);
}

QStringList LxLibraryVersions()
{
  // Only the first line of the library's version text, with its prefix removed.
  QString Tiff = QString::fromLatin1(TIFFGetVersion()).section(QLatin1Char('\n'), 0, 0);
  Tiff.remove(QRegularExpression(QStringLiteral("^LIBTIFF, Version ")));
  return {QStringLiteral("Qt ") + QString::fromLatin1(qVersion()),
          QStringLiteral("libjpeg-turbo ") + QStringLiteral(LX_STRINGIFY(LIBJPEG_TURBO_VERSION)),
          QStringLiteral("libpng ") + QString::fromLatin1(png_get_libpng_ver(nullptr)),
          QStringLiteral("libtiff ") + Tiff,
          QStringLiteral("Exiv2 ") + QString::fromStdString(Exiv2::versionString())};
}

namespace {

QString ProcessorName()
{
  QFile File(QStringLiteral("/proc/cpuinfo"));
  // The first "model name" line with a colon; without one, the architecture name stands in.
  if (File.open(QIODevice::ReadOnly))
    for (const QByteArray& Line : File.read(256 * 1024).split('\n'))
      if (Line.startsWith("model name")) {
        const qsizetype Colon = Line.indexOf(':');
        if (Colon >= 0)
          return QString::fromUtf8(Line.mid(Colon + 1)).simplified();
      }
  return QSysInfo::currentCpuArchitecture();
}

QString VectorExtensions()
{
  const TLxCpuFeatures& F = LxCpuFeatures();
  QStringList Used;
  // Each else-if names only the widest level present within its family; SSSE3 is listed on its
  // own, and "-" is shown when nothing applies.
  if (F.HasAvx512VbmiFma())
    Used << QStringLiteral("AVX-512 (F, BW, DQ, VL, VBMI)");
  else if (F.HasAvx512BWDQVL())
    Used << QStringLiteral("AVX-512 (F, BW, DQ, VL)");
  if (F.HasAvx2Fma())
    Used << QStringLiteral("AVX2, FMA");
  else if (F.HasAvx2())
    Used << QStringLiteral("AVX2");
  if (F.HasSsse3())
    Used << QStringLiteral("SSSE3");
  return Used.isEmpty() ? QStringLiteral("-") : Used.join(QStringLiteral(", "));
}

// The path the kernels take, and what narrowed it when it is not the widest the processor has.
QString VectorPath()
{
  QString Text = QString::fromLatin1(LxCpuPathName());
  // When the path from the features in use differs from the one the full processor would give, the
  // HALVORA_CPU value is shown as what narrowed it.
  if (LxCpuPathOf(LxCpuFeatures()) != LxCpuPathOf(LxProcessorFeatures()))
    Text += QStringLiteral(" (HALVORA_CPU=%1)").arg(qEnvironmentVariable("HALVORA_CPU"));
  return Text;
}

QString MemoryText()
{
  const long Pages = sysconf(_SC_PHYS_PAGES);
  const long PageSize = sysconf(_SC_PAGESIZE);
  if (Pages <= 0 || PageSize <= 0)
    return QStringLiteral("-");
  // Total physical memory, multiplied in 64 bits so a large page count cannot overflow a 32-bit
  // long; shown with one decimal in 1024-based units.
  return QLocale().formattedDataSize(static_cast<qint64>(Pages) * PageSize, 1, QLocale::DataSizeTraditionalFormat);
}

QString DisplayText()
{
  const QScreen* Screen = QGuiApplication::primaryScreen();
  if (!Screen)
    return QStringLiteral("-");
  // Physical pixels: a 1920 x 1080 logical screen at ratio 2 shows as 3840 x 2160, and the scale
  // as 200 %.
  const QSize Size = Screen->size() * Screen->devicePixelRatio();
  return QStringLiteral("%1 x %2, %3 dpi, %4 %5")
      .arg(Size.width())
      .arg(Size.height())
      .arg(qRound(Screen->logicalDotsPerInch()))
      .arg(QLocale().toString(Screen->devicePixelRatio() * 100, 'f', 0))
      .arg(QLatin1Char('%'));
}

}  // namespace

QList<TLxSystemInfoLine> LxSystemInformation()
{
  TLxOSVersionInfo OS;
  // Reuses the module's reading when it has one; otherwise a temporary module reads the version
  // just for this report.
  if (SystemInfoModule && SystemInfoModule->FVersionRead)
    OS = SystemInfoModule->FVersionInfo;
  else {
    TLxSystemInfoModule Probe;
    Probe.ReadVersion();
    OS = Probe.FVersionInfo;
  }
  // Name and Platform are filled in one call, then the numbers and the architecture, e.g. "name
  // (Linux 6.1.0, x86_64)".
  const QString System = QStringLiteral("%1 (%2 %3.%4.%5, %6)")
                             .arg(OS.Name, OS.Platform)
                             .arg(OS.MajorVersion)
                             .arg(OS.MinorVersion)
                             .arg(OS.BuildNumber)
                             .arg(QSysInfo::currentCpuArchitecture());
  return {
      {TextSysProgramVersion, GetLocalString(TextSysProgramVersion, QStringLiteral("Program version")),
       LxProgramVersion()},
      {TextSysOperatingSystem, GetLocalString(TextSysOperatingSystem, QStringLiteral("Operating system")), System},
      {TextSysLibraries, GetLocalString(TextSysLibraries, QStringLiteral("Libraries")), LxLibraryVersions().join(QStringLiteral(", "))},
      {TextSysProcessor, GetLocalString(TextSysProcessor, QStringLiteral("Processor")),
       ProcessorName()},
      {TextSysVectorExtensions, GetLocalString(TextSysVectorExtensions, QStringLiteral("Vector extensions in use")), VectorExtensions()},
      {TextSysVectorPath, GetLocalString(TextSysVectorPath, QStringLiteral("Vector path")), VectorPath()},
      {TextSysMemory, GetLocalString(TextSysMemory, QStringLiteral("Memory")), MemoryText()},
      {TextSysDisplay, GetLocalString(TextSysDisplay, QStringLiteral("Display")), DisplayText()},
  };
}

QString LxSystemInformationText()
{
  QStringList Lines;
  // Lines keep the order LxSystemInformation gives them.
  for (const TLxSystemInfoLine& Line : LxSystemInformation())
    Lines << Line.Caption + QStringLiteral(": ") + Line.Value;
  return Lines.join(QLatin1Char('\n'));
}
