#include "cli/LxBatchFiles.h"

#include "cli/LxBatchImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t gUmask = 022;
std::once_flag gUmaskOnce;

QString ErrnoText(int code)
{
  return QString::fromLocal8Bit(std::strerror(code));
}

// Moves Temp to Target; without Replace an existing Target is kept and the move fails.
bool MoveIntoPlace(const QByteArray& temp, const QByteArray& target, bool replace, int& error)
{
  if (replace) {
    if (::rename(temp.constData(), target.constData()) == 0) return true;
    error = errno;
    return false;
  }
  if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  error = errno;
  if (error != EINVAL && error != ENOSYS) return false;
  // File systems without the flag: a hard link fails just the same on an existing name.
  if (::link(temp.constData(), target.constData()) != 0) {
    error = errno;
    return false;
  }
  ::unlink(temp.constData());
  return true;
}

}  // namespace

mode_t LxProcessUmask()
{
  std::call_once(gUmaskOnce, [] {
    const mode_t old = ::umask(022);
    ::umask(old);
    gUmask = old;
  });
  return gUmask;
}

QString LxBatchOutputName(const TLxBatchOptions& Options, const QString& Input, const QString& Subfolder)
{
  const QFileInfo in(Input);
  if (Options.InPlace) {
    // Through a link the file it points to is replaced, not the link.
    const QString canonical = in.canonicalFilePath();
    return canonical.isEmpty() ? in.absoluteFilePath() : canonical;
  }
  const QString fileName = in.fileName();
  QString base = in.completeBaseName();
  QString extension = in.suffix().isEmpty() ? QString() : QLatin1Char('.') + in.suffix();
  if (base.isEmpty()) {  // ".hidden": the whole name is the base
    base = fileName;
    extension.clear();
  }
  if (Options.FormatIndex >= 0 && !LxFormatMatchesExtension(Options.FormatIndex, fileName))
    extension = LxFormatExtension(Options.FormatIndex);
  const QString folder = Subfolder.isEmpty() ? Options.OutputDir : Options.OutputDir + QLatin1Char('/') + Subfolder;
  if (!Options.NamePattern.isEmpty()) {
    QString name = Options.NamePattern;
    name.replace(QLatin1String("{stem}"), base);
    name.replace(QLatin1String("{ext}"), extension.mid(1));
    name.replace(QLatin1String("{name}"), fileName);
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
  }
  return QDir::cleanPath(folder + QLatin1Char('/') + base + Options.Suffix + extension);
}

void LxBatchExpandInputs(const QStringList& Inputs, bool Recursive, QStringList& Files, QStringList& Subfolders,
                         QStringList& Warnings)
{
  static const QStringList images = {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.jpe"),
                                     QStringLiteral("*.tif"), QStringLiteral("*.tiff"), QStringLiteral("*.png"),
                                     QStringLiteral("*.bmp"), QStringLiteral("*.lxi")};
  for (const QString& input : Inputs) {
    const QFileInfo info(input);
    if (!info.isDir()) {
      // Missing and unreadable files are reported when their turn comes.
      Files << input;
      Subfolders << QString();
      continue;
    }
    if (!info.isReadable() || !info.isExecutable()) {
      Warnings << QStringLiteral("%1: the folder cannot be read").arg(input);
      continue;
    }
    const QDir root(input);
    QStringList found;
    std::vector<QString> folders{root.path()};
    while (!folders.empty()) {
      const QDir dir(folders.back());
      folders.pop_back();
      const QFileInfoList entries =
          dir.entryInfoList(images, QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
      for (const QFileInfo& entry : entries) found << entry.filePath();
      const QFileInfoList unreadable =
          dir.entryInfoList(images, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
      for (const QFileInfo& entry : unreadable)
        if (!entry.isReadable()) Warnings << QStringLiteral("%1: cannot be read").arg(entry.filePath());
      if (!Recursive) continue;
      const QFileInfoList subfolders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
      // Links to folders are passed over: they may lead back up the tree.
      for (auto it = subfolders.crbegin(); it != subfolders.crend(); ++it)
        if (!it->isSymLink()) folders.push_back(it->filePath());
    }
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (found.isEmpty()) Warnings << QStringLiteral("%1: no images in this folder").arg(input);
    for (const QString& file : found) {
      Files << file;
      QString subfolder = QFileInfo(root.relativeFilePath(file)).path();
      if (subfolder == QLatin1String(".")) subfolder.clear();
      Subfolders << subfolder;
    }
  }
}

bool LxBatchCheckTarget(const TLxBatchOptions& Options, const QString& Output, TLxBatchTarget& Target,
                        QString& Error)
{
  Target = TLxBatchTarget();
  Target.Name = Output;
  const QByteArray target = QFile::encodeName(Output);
  struct stat st;
  Target.Exists = ::lstat(target.constData(), &st) == 0;
  Target.Replace = Options.InPlace || Options.Overwrite;
  if (Target.Exists && !Target.Replace) {
    Error = QStringLiteral("%1 already exists (--overwrite replaces it)").arg(Output);
    return false;
  }
  if (Target.Exists && S_ISDIR(st.st_mode)) {
    Error = QStringLiteral("%1 is a folder").arg(Output);
    return false;
  }
  if (Target.Exists) Target.Mode = st.st_mode & 07777;
  return true;
}

bool LxBatchWriteResult(TLxBatchImage& Image, const TLxBatchTarget& Target, int FormatIndex, int Quality,
                        QString& Error)
{
  const QString& output = Target.Name;
  const QByteArray target = QFile::encodeName(output);
  const QFileInfo out(output);
  QByteArray temp = QFile::encodeName(out.absolutePath() + QLatin1String("/.") + out.fileName() +
                                      QLatin1String(".halvora-XXXXXX"));
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    Error = QStringLiteral("cannot write in %1 (%2)").arg(out.absolutePath(), ErrnoText(errno));
    return false;
  }
  ::close(fd);
  QString saveError;
  if (!Image.Save(QFile::decodeName(temp), FormatIndex, Quality, saveError)) {
    ::unlink(temp.constData());
    Error = QStringLiteral("%1: %2").arg(output, saveError);
    return false;
  }
  const mode_t mode = Target.Exists ? Target.Mode : (0666 & ~LxProcessUmask());
  (void)::chmod(temp.constData(), mode);
  int code = 0;
  if (!MoveIntoPlace(temp, target, Target.Replace, code)) {
    ::unlink(temp.constData());
    if (code == EEXIST)
      Error = QStringLiteral("%1 already exists (--overwrite replaces it)").arg(output);
    else
      Error = QStringLiteral("cannot write %1 (%2)").arg(output, ErrnoText(code));
    return false;
  }
  return true;
}
