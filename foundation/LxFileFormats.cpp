/*
 * Builds file-dialog filters from format records, either through the "|"-separated form or
 * straight from the records, and finds formats by id. It also gives TLxFileFormats its default
 * lists. The open list adds two generic entries whose names come from an installable text lookup.
 */
#include "foundation/LxFileFormats.h"

#include "foundation/LxTextIds.h"

#include <QStringList>

namespace
{

// Null until LxSetLocalStringFunc installs a lookup; until then LxLocalString uses its built-in
// English texts.
TLxLocalStringFunc gLocalString = nullptr;

// " (*.jpg *.jpeg)" for "*.jpg;*.jpeg": the file dialog splits its patterns at blanks.
QString QtPatterns(const QString &mask)
{
  QStringList patterns;
  for (const QString &p : mask.split(QLatin1Char(';')))
    if (!p.trimmed().isEmpty())
      patterns << p.trimmed();
  // A mask made only of separators or blanks, such as ";", still yields " (*)", so the dialog
  // always gets a pattern.
  if (patterns.isEmpty())
    patterns << QStringLiteral("*");
  return QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

void LxSetLocalStringFunc(TLxLocalStringFunc func)
{
  gLocalString = func;
}

QString LxLocalString(int id)
{
  if (gLocalString)
    return gLocalString(id);
  switch (id)
  {
  case TextAllSupportedFormats:
    return QStringLiteral("All supported formats");
  case TextAllFiles:
    return QStringLiteral("All files");
  default:
    return QString();
  }
}

QString BuildFilter(const TLxFileFormatArray &formats)
{
  QStringList parts;
  for (const TLxFileFormatInfo &f : formats)
    parts << f.Description + QStringLiteral(" (") + f.Mask + QStringLiteral(")|") + f.Mask;
  return parts.join(QLatin1Char('|'));
}

QString FilterToQtFilter(const QString &filter)
{
  if (filter.isEmpty())
    return QString();
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Parts are read in pairs: even indexes are names, odd ones masks; a trailing name without a
  // mask gets an empty mask and so the pattern "*".
  for (qsizetype i = 0; i < parts.size(); i += 2)
  {
    QString name = parts.at(i);
    const QString mask = i + 1 < parts.size() ? parts.at(i + 1) : QString();
    // The dialog reads its patterns from the last parentheses, so the mask shown there goes.
    const QString suffix = QStringLiteral(" (") + mask + QLatin1Char(')');
    // A name without the exact " (mask)" ending is kept whole, and the patterns are still appended
    // after it.
    if (name.endsWith(suffix))
      name.chop(suffix.size());
    out << name + QtPatterns(mask);
  }
  return out.join(QStringLiteral(";;"));
}

QString BuildQtFilter(const TLxFileFormatArray &formats)
{
  QStringList out;
  for (const TLxFileFormatInfo &f : formats)
  {
    // The description is used as it stands, since it carries no mask suffix to remove.
    out << f.Description + QtPatterns(f.Mask);
  }
  return out.join(QStringLiteral(";;"));
}

int IndexOfFormat(const TLxFileFormatArray &formats, int32_t id)
{
  for (size_t i = 0; i < formats.size(); ++i)
    if (formats[i].Id == id)
      return static_cast<int>(i);
  return -1;
}

void MakeFormatInfo(int32_t id, const QString &description, const QString &mask,
                    TLxFileFormatInfo &info, const QString &defaultExt)
{
  info.Id = id;
  info.Description = description;
  info.Mask = mask;
  info.DefaultExt = defaultExt;
}

void TLxFileInfo::GetDescription(QString &text)
{
  text.clear();
}

bool TLxFileFormats::GetFileInfo(const QString &, std::unique_ptr<TLxFileInfo> &)
{
  // The base offers no file information or thumbnail; returning false leaves the out-parameter
  // untouched.
  return false;
}

bool TLxFileFormats::GetThumbnail(const QString &, int, int, std::unique_ptr<TLxThumbnail> &)
{
  return false;
}

void TLxFileFormats::GetSaveFormats(TLxFileFormatArray &formats)
{
  formats.clear();
  const int n = Count();
  formats.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    formats.push_back(Items(i));
}

void TLxFileFormats::GetOpenFormats(TLxFileFormatArray &formats)
{
  formats.clear();
  const int n = Count();
  // Two extra slots for the "all supported" and "all files" entries appended after the loop.
  formats.reserve(static_cast<size_t>(n) + 2);
  QStringList masks;
  for (int i = 0; i < n; ++i)
  {
    formats.push_back(Items(i));
    masks << formats.back().Mask;
  }
  TLxFileFormatInfo all;
  // The combined mask is every format's mask joined by ";", which QtPatterns later splits into one
  // pattern per extension; no default extension is set.
  MakeFormatInfo(0, LxLocalString(TextAllSupportedFormats), masks.join(QLatin1Char(';')), all);
  formats.push_back(all);
  TLxFileFormatInfo any;
  MakeFormatInfo(0, LxLocalString(TextAllFiles), QStringLiteral("*.*"), any);
  formats.push_back(any);
}

int TLxFileFormats::IndexOf(int32_t id) const
{
  const int n = Count();
  for (int i = 0; i < n; ++i)
    if (Items(i).Id == id)
      return i;
  return -1;
}
