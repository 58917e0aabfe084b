// LxGraphicsFormats: the image file formats.
//
// TLxGraphicsFormats moves images between files and documents: the four codec formats, the
// program's own LXI format and the hook into the plug-in exchange file. TLxGraphicsFileInfo
// and TLxGraphicsThumbnail describe a file for the open dialog.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/LxClasses.h"
#include "imaging/LxLxi.h"
#include "platform/ImageCodecs.h"

class TLxDocument;
class TLxGraphicsDocument;

// Keys of the format table; -1 marks a document that was read from the plug-in exchange file
// or from a format outside the table (see TLxGraphicsDocument::FFromExchange).
enum : int32_t
{
  LxGraphicsFormatJpeg = 0,
  LxGraphicsFormatTiff = 1,
  LxGraphicsFormatPng = 2,
  LxGraphicsFormatBmp = 3,
  LxGraphicsFormatLxi = 4,
  LxGraphicsFormatOther = -1,
};

// Resolution given to images whose file states none, so that printing has a size.
constexpr int32_t LxDefaultResolution = 96;

// LXI: LxIsPlainLxiHeader, LxUnscrambleLxiData, LxScrambleLxiData (imaging/LxLxi.h).

// The plug-in exchange reader and writer (installed by the exchange unit). Without them no
// file is an exchange file and exchange saves fail.
using TLxExchangeFileHandler = std::function<bool(const QString& FileName, TLxGraphicsDocument* Document)>;
void LxSetExchangeFileHandlers(TLxExchangeFileHandler Load, TLxExchangeFileHandler Save);

class TLxGraphicsFileInfo : public TLxFileInfo
{
public:
  // Opens the file as an image; the text stays empty when it is not one.
  explicit TLxGraphicsFileInfo(const QString& FileName);
  void GetDescription(QString& Text) override { Text = FInfoText; }

  // Format, size, date and camera of an opened image, lines joined by line feeds.
  static QString BuildInfoText(const TLxCodecImage& Image);

  QString FInfoText;
};

class TLxGraphicsThumbnail : public TLxThumbnail
{
public:
  // The picture fitted into Width x Height keeping its aspect ratio.
  TLxGraphicsThumbnail(const TLxCodecImage& Image, int Width, int Height);
  // Centred in Area (halves rounded down).
  void Draw(QPainter& Painter, const TLxRect& Area, TLxRect& Drawn) override;

  // Size of a Width x Height picture fitted into a BoxWidth x BoxHeight box (at least 1 x 1).
  static void FitSize(int Width, int Height, int BoxWidth, int BoxHeight, int& FitWidth, int& FitHeight);

  QImage FImage;
};

class TLxGraphicsFormats : public TLxDocumentFormats
{
public:
  TLxGraphicsFormats() = default;

  int Count() const override { return 5; }
  // The table record; a record with Id -1 and no text outside 0..4.
  TLxFileFormatInfo Items(int Index) const override;
  bool GetFileInfo(const QString& FileName, std::unique_ptr<TLxFileInfo>& Info) override;
  bool GetThumbnail(const QString& FileName, int Width, int Height,
                    std::unique_ptr<TLxThumbnail>& Thumbnail) override;
  // JPEG, TIFF, PNG, BMP.
  void GetSaveFormats(TLxFileFormatArray& Formats) override;
  bool Load(TLxDocument* Document, const QString& FileName, int32_t& FormatIndex) override;
  bool Save(TLxDocument* Document, const QString& FileName, int32_t FormatIndex) override;
  bool CanSave(int32_t /*FormatIndex*/) const { return true; }

  // The plug-in exchange reader and writer (the installed handlers).
  virtual bool LoadExchangeFile(const QString& FileName, TLxGraphicsDocument* Document);
  virtual bool SaveExchangeFile(const QString& FileName, TLxGraphicsDocument* Document);

  // MIME type of the encoder of a format key; empty for keys without one.
  static QString EncoderMimeType(int32_t FormatIndex);

  int32_t FJpegQuality = 80;

protected:
  // The host's quality question (LxQueryGraphicsJpegQuality).
  virtual bool QueryJpegQuality(TLxGraphicsDocument* Document, int& Quality);

private:
  bool LoadImage(TLxGraphicsDocument* Document, const QString& FileName, int32_t& FormatIndex);
  bool SaveLossless(TLxGraphicsDocument* Document, const QString& FileName, bool Lxi);
  bool SaveThroughCodecs(TLxGraphicsDocument* Document, const QString& FileName, int32_t FormatIndex,
                         int Quality);
};
