#include "imaging/LxFolderNavigation.h"

#include <QDir>

#include <algorithm>

bool LxIsFolderImageName(const QString& FileName)
{
  static const QString Extensions = QStringLiteral(
      ".LXI;.JPG;.JPEG;.TIF;.TIFF;.PNG;.BMP;.RLE;.DIB;.HEIC;.HEIF;.HIF;.AVIF;.JXL;.WEBP;"
      ".DNG;.CR2;.CR3;.CRW;.NEF;.NRW;.ARW;.SRF;.SR2;.RAF;.ORF;.RW2;.RWL;.PEF;.SRW;.X3F;.3FR;.FFF;.IIQ;.MOS;"
      ".MRW;.ERF;.KDC;.DCR;.MEF");
  const int Slash = FileName.lastIndexOf(QLatin1Char('/'));
  const int Dot = FileName.lastIndexOf(QLatin1Char('.'));
  if (Dot <= Slash)
    return false;
  const QString Ext = FileName.mid(Dot).toUpper();
  return Ext.size() >= 3 && Extensions.contains(Ext);
}

QStringList LxFolderImagePaths(const QString& Folder, const QStringList& Names)
{
  QStringList Images;
  for (const QString& Name : Names)
    if (LxIsFolderImageName(Name))
      Images << Name;
  // Sorted by name: the order a person browsing the folder expects, whatever the file system.
  // Names equal but for case keep a fixed order too.
  std::sort(Images.begin(), Images.end(), [](const QString& A, const QString& B) {
    const int Folded = A.toLower().compare(B.toLower());
    return Folded != 0 ? Folded < 0 : A.compare(B) < 0;
  });
  QString Prefix = Folder;
  if (!Prefix.endsWith(QLatin1Char('/')))
    Prefix += QLatin1Char('/');
  QStringList Files;
  for (const QString& Name : Images)
    Files << Prefix + Name;
  return Files;
}

int LxIndexOfFile(const QStringList& Files, const QString& FileName)
{
  for (int I = 0; I < Files.size(); ++I)
    if (Files[I].compare(FileName, Qt::CaseInsensitive) == 0)
      return I;
  return -1;
}

int LxFolderStep(int Count, int Index, int Direction)
{
  if (Direction > 0)
    return Index + 1 < Count ? Index + 1 : -1;
  return Count > 0 && Index > 0 ? Index - 1 : -1;
}

QStringList LxFolderImageFiles(const QString& Folder)
{
  // Hidden and system entries count as well; folders and the order are the pure part's.
  const QStringList Names = QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  return LxFolderImagePaths(Folder, Names);
}
