/*
 * Wraps one high-resolution QPrinter that writes PDF when no printer is installed, and reads its
 * page layout in device pixels at the printer's resolution. PrinterMapMode rebuilds its stored map
 * mode from the current resolution and printable-area offset on every call, so it should be
 * fetched again after the printer or page changes. NamePdfFor seeds TLxPdfNaming with the
 * printer's current output name, lets Follow decide, then writes the result back.
 */
#include "services/LxPrinter.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

TLxPrinter::TLxPrinter()
  : FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
  if (!HasPrinters())
    FPrinter->setOutputFormat(QPrinter::PdfFormat);
}

TLxPrinter::~TLxPrinter() = default;

const TLxHiMetric& TLxPrinter::PrinterMapMode()
{
  // Exact in both directions: the extents are the resolution per inch and 2540 hundredths
  // of a millimetre, not the rounded millimetre size of the device.
  const int Dpi = FPrinter->resolution();
  const QPoint Offset = PhysicalOffset();
  FPrinterMapMode.FLogOrgX = FPrinterMapMode.FLogOrgY = 0;
  FPrinterMapMode.FLogExtX = FPrinterMapMode.FLogExtY = 2540;
  // A resolution of 0 would leave a zero device extent; 1 keeps the conversion defined.
  FPrinterMapMode.FDevExtX = FPrinterMapMode.FDevExtY = Dpi > 0 ? Dpi : 1;
  // Device pixel 0 is the printable area's corner, so the sheet corner (logical 0) lies Offset
  // pixels before it: an offset of 50 pixels puts it at device -50.
  FPrinterMapMode.FDevOrgX = -Offset.x();
  FPrinterMapMode.FDevOrgY = -Offset.y();
  return FPrinterMapMode;
}

int TLxPrinter::PhysicalWidth() const
{
  return FPrinter->pageLayout().fullRectPixels(FPrinter->resolution()).width();
}

int TLxPrinter::PhysicalHeight() const
{
  return FPrinter->pageLayout().fullRectPixels(FPrinter->resolution()).height();
}

QPoint TLxPrinter::PhysicalOffset() const
{
  return FPrinter->pageLayout().paintRectPixels(FPrinter->resolution()).topLeft();
}

int TLxPrinter::PageWidth() const
{
  return FPrinter->pageLayout().paintRectPixels(FPrinter->resolution()).width();
}

int TLxPrinter::PageHeight() const
{
  return FPrinter->pageLayout().paintRectPixels(FPrinter->resolution()).height();
}

bool TLxPrinter::HasPrinters()
{
  return !QPrinterInfo::availablePrinterNames().isEmpty();
}

bool TLxPrinter::PrintsToPdf() const
{
  return FPrinter->outputFormat() == QPrinter::PdfFormat;
}

void TLxPdfNaming::Follow(const QString& DocumentFile, const QString& DocumentName, const QString& Home)
{
  const QString Key = DocumentFile.isEmpty() ? DocumentName : DocumentFile;
  // Same document already has a file: keep it, whoever chose it.
  if (!File.isEmpty() && Key == Document)
    return;
  // Any file other than the one the program last set counts as the user's, including one set while
  // AutoFile is still empty.
  const bool UserChosen = !File.isEmpty() && File != AutoFile;
  const QFileInfo Source(DocumentFile.isEmpty() ? QDir(Home).filePath(DocumentName) : DocumentFile);
  const QDir Folder = UserChosen ? QFileInfo(File).dir() : Source.dir();
  // Source /pics/cat.jpg gives /pics/cat.pdf, or /out/cat.pdf when the user had chosen /out/x.pdf
  // for another photograph.
  File = AutoFile = Folder.filePath(Source.completeBaseName() + QStringLiteral(".pdf"));
  Document = Key;
}

void TLxPrinter::NamePdfFor(const QString& DocumentFile, const QString& DocumentName)
{
  if (!PrintsToPdf())
    return;
  // Taken from the printer each time, so a name set elsewhere, such as in a print dialog, counts
  // as the user's choice.
  FPdfNaming.File = FPrinter->outputFileName();
  FPdfNaming.Follow(DocumentFile, DocumentName, QDir::homePath());
  FPrinter->setOutputFileName(FPdfNaming.File);
}

void TLxPrinter::SetAutoPdfFile(const QString& File)
{
  FPrinter->setOutputFileName(File);
  FPdfNaming.File = FPdfNaming.AutoFile = File;
}

TLxPrinter* LxPrinter()
{
  static TLxPrinter* Printer = new TLxPrinter;  // lives to the end of the process
  return Printer;
}
