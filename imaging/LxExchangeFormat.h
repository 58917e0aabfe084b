#pragma once

// The program's reader and writer of the plug-in's exchange file (exchange/PhotoshopDataInfo.h):
// the image comes in as red, green, blue of Planes bytes per pixel and goes back as three bytes
// per pixel at the program's own row stride.

#include <QString>

class TLxGraphicsDocument;

// Fills the document's image and original from FileName, which is only read (never created).
// False when the file is missing, is not an exchange file of RGB colour, or its header
// describes pixels the file does not hold (the document is then left unchanged).
bool LxLoadExchangeFile(const QString& FileName, TLxGraphicsDocument* Document);
// Rewrites FileName with the document's image: "PSPF", the header (Left and Top 0, RowBytes the
// program's stride, Planes 3) and the rows, 36 + stride x height bytes in all. False when the
// disk has no room for them (the file's old bytes stay) or the file cannot be written.
bool LxSaveExchangeFile(const QString& FileName, TLxGraphicsDocument* Document);
// Makes the image formats try the exchange reader first and save exchange documents with it.
void LxInstallExchangeFileHandlers();
