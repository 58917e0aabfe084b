// LxPrinter: the process-wide printer, a QPrinter with the map mode of hundredths of a
// millimetre from the corner of the physical sheet.
//
// Printing to a PDF file is always possible: without any installed printer the printer writes
// a PDF file, so the print command works on a machine without CUPS printers.
#pragma once

#include "foundation/LxClasses.h"

#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

class QPrinter;

// The PDF file printing goes into, following the document being printed: a name the program
// chose, or one the user chose for another photograph, gives way to the current photograph's
// name (in the user's folder when the user chose one, else beside the image); a file the user
// chose for this photograph stays.
struct TLxPdfNaming
{
  QString File;      // the printer's output file
  QString AutoFile;  // the name the program last gave it
  QString Document;  // the document File belongs to (its file, or its name when it has none)

  // DocumentFile is empty for an unnamed document, which goes into the home folder.
  void Follow(const QString& DocumentFile, const QString& DocumentName, const QString& Home);
};

class TLxPrinter
{
public:
  TLxPrinter();
  ~TLxPrinter();
  TLxPrinter(const TLxPrinter&) = delete;
  TLxPrinter& operator=(const TLxPrinter&) = delete;

  QPrinter* Printer() const { return FPrinter.get(); }

  // Set from the current printer each time: logical units are hundredths of a millimetre
  // from the sheet corner, device units printer pixels of the printable area.
  const TLxHiMetric& PrinterMapMode();
  // The physical sheet in device pixels.
  int PhysicalWidth() const;
  int PhysicalHeight() const;
  // The printable area's offset from the sheet corner in device pixels.
  QPoint PhysicalOffset() const;
  // The printable area in device pixels.
  int PageWidth() const;
  int PageHeight() const;
  // At least one installed printer.
  static bool HasPrinters();
  // The printer writes a PDF file rather than to a printer.
  bool PrintsToPdf() const;
  // Names the PDF file after the document about to be printed (TLxPdfNaming); nothing when the
  // printer prints on paper.
  void NamePdfFor(const QString& DocumentFile, const QString& DocumentName);
  // Sets the output file without taking it for the user's choice (a demonstration's file).
  void SetAutoPdfFile(const QString& File);
  TLxPdfNaming& PdfNaming() { return FPdfNaming; }

private:
  TLxPdfNaming FPdfNaming;
  std::unique_ptr<QPrinter> FPrinter;
  TLxHiMetric FPrinterMapMode;
};

// Created at first use (a printer needs the application object), lives to the end of the
// process.
TLxPrinter* LxPrinter();
