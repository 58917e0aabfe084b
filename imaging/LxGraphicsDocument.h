// LxGraphicsDocument: the image document and the image file formats.
//
// TLxGraphicsDocument holds the picture being edited, the picture as opened (for comparison),
// the working copy tools compute from, the metadata and, when the lossless JPEG library is
// present, a JPEG object holding the file's compressed data. Whole-image operations keep all
// of them in step. TLxGraphicsFormats moves images between files and documents: the four
// codec formats, the program's own LXI format and the hook into the plug-in exchange file.
//
// The graphics editor supplies what a document needs from the window side (its view, the
// tools' document events, the refresh of extent and size panels) through
// ILxGraphicsDocumentHost; without a host those steps are skipped.
#pragma once

#include "imaging/LxLxi.h"
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/LxClasses.h"
#include "foundation/LxPropertyItems.h"
#include "document/LxEditor.h"
#include "kernels/LxBitmap.h"
#include "kernels/LxLTBitmap.h"
#include "platform/ImageCodecs.h"
#include "platform/LosslessJpeg.h"

class TLxGraphicsDocument;
class TLxGraphicsTool;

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

// Where the document meets the window side. The graphics editor installs one for the process.
class ILxGraphicsDocumentHost
{
public:
  virtual ~ILxGraphicsDocumentHost() = default;
  // A new view control for the document (owned by the document); null when none can be made.
  virtual QWidget* CreateDocumentView(TLxGraphicsDocument* Document) = 0;
  // Every tool's DocumentOpened, DocumentClosing or DocumentSaving.
  virtual void DocumentOpened(TLxGraphicsDocument* Document) = 0;
  virtual void DocumentClosing(TLxGraphicsDocument* Document) = 0;
  virtual void DocumentSaving(TLxGraphicsDocument* Document) = 0;
  // The editing tool's Finish (it commits its pending changes).
  virtual void FinishTool(TLxGraphicsDocument* Document, TLxGraphicsTool* Tool) = 0;
  // Pixels inside Rect (image coordinates) changed; called before the view is invalidated, so
  // that reduced copies of the image can be refreshed.
  virtual void ImageRectChanged(TLxGraphicsDocument* Document, const TRect& Rect) = 0;
  // After a geometric change or RestoreImages: the view's document object takes the image
  // bounds as its extent, the view recomputes its scroll range, the W and H panels show the
  // image size.
  virtual void ImageExtentChanged(TLxGraphicsDocument* Document) = 0;
  // ResizeCanvas replaced the image's pixel object: the active tool takes the new one.
  virtual void ImagePixelsReplaced(TLxGraphicsDocument* Document) = 0;
};

// Installs the process-wide host (null: none); returns the previous one.
ILxGraphicsDocumentHost* LxSetGraphicsDocumentHost(ILxGraphicsDocumentHost* Host);
ILxGraphicsDocumentHost* LxGraphicsDocumentHost();

// The plug-in exchange reader and writer (installed by the exchange unit). Without them no
// file is an exchange file and exchange saves fail.
using TLxExchangeFileHandler = std::function<bool(const QString& FileName, TLxGraphicsDocument* Document)>;
void LxSetExchangeFileHandlers(TLxExchangeFileHandler Load, TLxExchangeFileHandler Save);

// Metadata of an image as property items, with its resolution.
class TLxGraphicsDocumentProperties : public TLxCustomProperties
{
public:
  // Dots per inch; 0 until a file is loaded.
  int32_t FXResolution = 0;
  int32_t FYResolution = 0;

  // Clears the list, takes every item of the opened file and its resolution rounded to
  // integers (halves to even); a file without a usable resolution gets LxDefaultResolution.
  void LoadFromImage(const TLxCodecImage& Image);
  // Removes the items of the embedded thumbnail (0x5012..0x5019, 0x501B..0x503B).
  void RemoveThumbnailItems();
  TLxPropertyItems PropertyItems() const { return LxPropertyItemsFromBag(*this); }
};

class TLxGraphicsDocument : public TLxDocument
{
  Q_OBJECT

public:
  // Editor null means the process-wide editor. Asks the lossless library for a JPEG object.
  explicit TLxGraphicsDocument(TLxEditor* Editor = nullptr);
  ~TLxGraphicsDocument() override;

  void CreateView(QWidget*& View) override;
  void BeforeClose() override;
  void BeforeSave() override;
  void Opened() override;

  TLxLTPixels* ImagePixels() const { return FImage->GetPixels(); }
  TLxLTPixels* OriginalPixels() const { return FOriginal->GetPixels(); }
  // The image's bounds (0, 0, width, height).
  TRect ImageRect() const { return FImage->GetBoundsRect(); }

  // ---- editing state shared with the tools ----
  void BeginEditing(TLxGraphicsTool* Tool);
  void EndEditing(bool FinishTool);
  void StopEditing();
  void AddChangedRect(const TRect& Rect, bool Replace);
  // Repaints Rect (image coordinates) of the view, one device pixel larger on every side.
  void InvalidateImageRect(const TRect& Rect);
  // The working copy takes the image's format, bounds and pixels. False when memory was refused.
  bool ResetWorkingCopy();

  // ---- whole-image operations: image, original, working copy and JPEG object in step ----
  // False (and nothing changed) when memory is refused.
  bool RotateLeft();
  bool RotateRight();
  bool MirrorHorizontal();
  bool FlipVertical();
  // Rect ∩ image bounds; false when that is empty. The JPEG object's crop moves left and up
  // onto its block grid.
  bool Crop(const TRect& Rect);
  // With WithOriginal the original is resized in proportion (at least 1 x 1).
  bool Resize(int Width, int Height, bool WithOriginal,
              TLxResampling Resampling = TLxResampling::Lanczos);
  bool ResizeCanvas(int Width, int Height, bool WithOriginal);

  // Snapshots for the undo states of geometric tools. OriginalBuffer may be null.
  bool SaveImages(TLxPixelBuffer* ImageBuffer, TLxPixelBuffer* OriginalBuffer) const;
  bool RestoreImages(const TLxPixels* ImageBuffer, const TLxPixels* OriginalBuffer);

  // The image reduced (Lanczos) to fit a MaxSize x MaxSize square; null on failure.
  std::unique_ptr<TLxLTBitmap> CreateThumbnail(int MaxSize) const;

  // Extent, scroll range and size panels through the host.
  void Refresh();

  // The JPEG object holds the compressed data of the opened file.
  bool HasLosslessImage() const { return FLosslessJpeg && FLosslessJpeg->HasImage() != 0; }
  // Read from the plug-in exchange file (format -1 then means the exchange format; a
  // document of another foreign format also has -1 but is never an exchange document).
  bool IsExchangeDocument() const { return FFromExchange; }

  IBJPEGRef FLosslessJpeg;
  TRect FChangedRect;
  bool FEditing = false;
  TLxGraphicsTool* FEditingTool = nullptr;
  std::unique_ptr<TLxLTBitmap> FImage;
  std::unique_ptr<TLxLTBitmap> FOriginal;
  std::unique_ptr<TLxPixelBuffer> FWorkingCopy;
  std::unique_ptr<TLxGraphicsDocumentProperties> FProperties;
  bool FFromExchange = false;

private:
  // Applies a bitmap operation to image and original; a failure on the original undoes the
  // image's change with Undo (when given).
  template <typename Op, typename UndoOp>
  bool BothBitmaps(Op&& Operation, UndoOp&& Undo);
  // Working copy, then the refresh.
  void AfterGeometry();
};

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
  // The JPEG options dialog (LxAskJPEGQuality; tests answer it through its responder).
  virtual bool QueryJpegQuality(int& Quality);

private:
  bool LoadImage(TLxGraphicsDocument* Document, const QString& FileName, int32_t& FormatIndex);
  bool SaveLossless(TLxGraphicsDocument* Document, const QString& FileName, bool Lxi);
  bool SaveThroughCodecs(TLxGraphicsDocument* Document, const QString& FileName, int32_t FormatIndex,
                         int Quality);
};
