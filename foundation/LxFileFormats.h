// LxFileFormats: file-format records and open/save filters, file information and thumbnails
// for the open dialog's preview, and the format lists of documents.
#pragma once

#include "foundation/LxRect.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class TLxDocument;

struct TLxFileFormatInfo
{
  int32_t Id = 0;
  QString Description;
  QString Mask;       // "*.jpg;*.jpeg"
  QString DefaultExt; // ".jpg"

  friend bool operator==(const TLxFileFormatInfo &, const TLxFileFormatInfo &) = default;
};
using TLxFileFormatArray = std::vector<TLxFileFormatInfo>;

// "Description (Mask)|Mask" per entry, joined by "|".
QString BuildFilter(const TLxFileFormatArray &formats);
// Turns a "|"-separated filter of BuildFilter into a file dialog's ";;"-separated one:
// "JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg" becomes "JPEG (*.jpg *.jpeg)". Entry order is kept.
QString FilterToQtFilter(const QString &filter);
// The same filter straight from the records.
QString BuildQtFilter(const TLxFileFormatArray &formats);
int IndexOfFormat(const TLxFileFormatArray &formats, int32_t id);
void MakeFormatInfo(int32_t id, const QString &description, const QString &mask,
                    TLxFileFormatInfo &info, const QString &defaultExt = QString());

// Numbered texts of the current language for the generic open filter (146 all supported
// formats, 147 all files). The localizer installs its lookup; without one English texts
// are used.
using TLxLocalStringFunc = QString (*)(int id);
void LxSetLocalStringFunc(TLxLocalStringFunc func);
QString LxLocalString(int id);

// Description of a file shown under the preview of the open dialog.
class TLxFileInfo
{
public:
  explicit TLxFileInfo(const QString &fileName) : FFileName(fileName) {}
  virtual ~TLxFileInfo() = default;
  const QString &FileName() const { return FFileName; }
  virtual void GetDescription(QString &text);

protected:
  QString FFileName;
};

// A small preview of a file.
class TLxThumbnail
{
public:
  virtual ~TLxThumbnail() = default;
  // Paints the preview inside `area` and returns the rectangle it covered.
  virtual void Draw(QPainter &painter, const TLxRect &area, TLxRect &drawn) = 0;
};

class TLxFileFormats
{
public:
  virtual ~TLxFileFormats() = default;
  virtual int Count() const = 0;
  virtual TLxFileFormatInfo Items(int index) const = 0;
  virtual bool GetFileInfo(const QString &fileName, std::unique_ptr<TLxFileInfo> &info);
  virtual bool GetThumbnail(const QString &fileName, int width, int height,
                            std::unique_ptr<TLxThumbnail> &thumbnail);
  virtual void GetSaveFormats(TLxFileFormatArray &formats);
  // Every format, then "all supported" (every mask) and "all files" (*.*), both with Id 0.
  virtual void GetOpenFormats(TLxFileFormatArray &formats);
  int IndexOf(int32_t id) const;
};

class TLxDocumentFormats : public TLxFileFormats
{
public:
  virtual bool Load(TLxDocument *document, const QString &fileName, int32_t &formatId) = 0;
  virtual bool Save(TLxDocument *document, const QString &fileName, int32_t formatId) = 0;
  // After a failed Load: why the file did not open, in the user's language ("" when unknown).
  virtual QString LoadFailureReason(const QString &fileName) { (void)fileName; return {}; }
  // After a failed Save: whether the user stopped it on the way (nothing to report), and
  // otherwise why it failed, in the user's language ("" when unknown).
  virtual bool SaveCancelled() const { return false; }
  virtual QString SaveFailureReason() const { return {}; }
};
