/*
 * Finds the colour profile named in a printer queue's PPD text. LxPrinterIccProfile gets a copy of
 * the PPD through libcups, which is loaded by name at run time, reads and deletes that copy, asks
 * LxPpdIccProfileFile for the first acceptable profile line, and returns the bytes of that file.
 */
#include "platform/PrinterProfile.h"

#include <QFile>
#include <QList>

#include <dlfcn.h>

QString LxPpdIccProfileFile(const QByteArray& PpdText)
{
  // *cupsICCProfile ColorModel.MediaType.Resolution/Description: "file"
  const QList<QByteArray> Lines = PpdText.split('\n');
  for (const QByteArray& Raw : Lines) {
    const QByteArray Line = Raw.trimmed();
    // The keyword is 15 characters and must be followed by a blank, so "*cupsICCProfileX" lines
    // are skipped.
    if (!Line.startsWith("*cupsICCProfile") || Line.size() <= 15 || (Line[15] != ' ' && Line[15] != '\t'))
      continue;
    const qsizetype Colon = Line.indexOf(':');
    if (Colon < 0)
      continue;
    const qsizetype Open = Line.indexOf('"', Colon);
    const qsizetype Close = Open < 0 ? -1 : Line.indexOf('"', Open + 1);
    // This rejects lines without a quote, without a closing quote, and with an empty name: when
    // there is no quote, Open and Close are -1 and -1 <= 0.
    if (Close <= Open + 1)
      continue;
    const QString File = QString::fromLocal8Bit(Line.mid(Open + 1, Close - Open - 1));
    if (File.contains(QLatin1String("..")))
      continue;  // a name that climbs out of the profile folder is not taken
    // For example, "rgb/plain.icc" becomes "/usr/share/cups/profiles/rgb/plain.icc".
    return File.startsWith(QLatin1Char('/')) ? File : QStringLiteral("/usr/share/cups/profiles/") + File;
  }
  return {};
}

QByteArray LxPrinterIccProfile(const QString& PrinterName)
{
  if (PrinterName.isEmpty())
    return {};
  using TGetPpd = const char* (*)(const char*);
  // The lookup runs once per process. Its handle is never closed, so the pointer stays valid, and
  // a failed lookup stays null for later calls.
  static const TGetPpd GetPpd = []() -> TGetPpd {
    void* Library = ::dlopen("libcups.so.2", RTLD_LAZY | RTLD_LOCAL);
    return Library ? reinterpret_cast<TGetPpd>(::dlsym(Library, "cupsGetPPD")) : nullptr;
  }();
  if (!GetPpd)
    return {};
  // A copy of the queue's PPD in a temporary file, ours to remove.
  const char* Path = GetPpd(PrinterName.toLocal8Bit().constData());
  if (!Path)
    return {};
  QByteArray Ppd;
  {
    QFile File(QString::fromLocal8Bit(Path));
    // A PPD of 16 MB or more is not read. It is still deleted below.
    if (File.open(QIODevice::ReadOnly) && File.size() < (16 << 20))
      Ppd = File.readAll();
  }
  QFile::remove(QString::fromLocal8Bit(Path));
  const QString ProfileFile = LxPpdIccProfileFile(Ppd);
  if (ProfileFile.isEmpty())
    return {};
  QFile Profile(ProfileFile);
  if (!Profile.open(QIODevice::ReadOnly) || Profile.size() > (64 << 20))
    return {};
  return Profile.readAll();
}
