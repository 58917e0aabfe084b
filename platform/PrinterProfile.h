// The colour profile a printer's queue names: CUPS keeps it in the queue's PPD as
// *cupsICCProfile lines. libcups is looked up when it is first needed, so that a system
// without it (or without a reachable server) simply prints in sRGB.
#pragma once

#include <QByteArray>
#include <QString>

// The file of the first *cupsICCProfile line of PPD text, made absolute (relative names are
// under CUPS's profile folder, /usr/share/cups/profiles); empty when there is none.
QString LxPpdIccProfileFile(const QByteArray& PpdText);

// The bytes of the profile the printer's PPD names; empty when there is none, when CUPS is not
// there or not reachable, or when the file cannot be read.
QByteArray LxPrinterIccProfile(const QString& PrinterName);
