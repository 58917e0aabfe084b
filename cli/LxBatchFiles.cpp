/*
 * Turns the inputs of a halvora-cli batch run into a list of image files, splits that list into
 * shards, names the output of each file and writes it. Folder inputs and file lists are expanded
 * first. LxBatchKeepShard then keeps one shard by an FNV-1a hash of each cleaned path. For each
 * file LxBatchOutputName picks the target, LxBatchCheckTarget records what is there now, and
 * LxBatchWriteResult saves into a mkstemp file beside the target, sets its permissions, optionally
 * syncs it, and renames it into place. Temporaries left by killed writes are removed only after
 * /proc shows that no process holds them open.
 */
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

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds the umask once LxProcessUmask has read it under gUmaskOnce; the 022 here is replaced by
// the real value.
mode_t gUmask = 022;
std::once_flag gUmaskOnce;

QString ErrnoText(int code)
{
  return QString::fromLocal8Bit(std::strerror(code));
}

// Moves Temp to Target; without Replace an existing Target is kept and the move fails.
bool MoveIntoPlace(const QByteArray& temp, const QByteArray& target, bool replace, int& error)
{
  // rename replaces an existing target in one step, so the target is always either the old file or
  // the new one.
  if (replace) {
    if (::rename(temp.constData(), target.constData()) == 0) return true;
    error = errno;
    return false;
  }
  // With RENAME_NOREPLACE an existing target fails with EEXIST, which LxBatchWriteResult reports
  // as "already exists".
  if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  error = errno;
  // EINVAL or ENOSYS mean the file system or kernel lacks the flag; any other error is final.
  if (error != EINVAL && error != ENOSYS) return false;
  // File systems without the flag: a hard link fails just the same on an existing name.
  if (::link(temp.constData(), target.constData()) != 0) {
    error = errno;
    return false;
  }
  ::unlink(temp.constData());
  return true;
}

// The six characters mkstemp and QTemporaryFile put in place of XXXXXX, at the end of Name.
bool EndsInRandomPart(const QByteArray& name)
{
  // A name shorter than six characters cannot end in the random part.
  if (name.size() < 6) return false;
  for (qsizetype i = name.size() - 6; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// ".NAME.halvora-XXXXXX" with a name of at least one character.
bool IsResultTemporary(const QByteArray& name)
{
  static const QByteArray kMark = ".halvora-";
  // The tail is ".halvora-" (9) plus 6 random characters, 15 in all. The minimum of 17 adds the
  // leading dot and one name character, so ".a.halvora-Ab3xYz" is the shortest match.
  const qsizetype tail = kMark.size() + 6;
  return name.size() >= 1 + 1 + tail && name[0] == '.' && name.mid(name.size() - tail, kMark.size()) == kMark &&
         EndsInRandomPart(name);
}

// Strictly earlier: a file whose time equals Before counts as recent and is kept.
bool Older(const timespec& t, const timespec& before)
{
  return t.tv_sec < before.tv_sec || (t.tv_sec == before.tv_sec && t.tv_nsec < before.tv_nsec);
}

// A file found in the scan, with its identity at that moment; Open is set by MarkOpenFiles.
struct TCandidate {
  QByteArray Name;
  dev_t Device = 0;
  ino_t Inode = 0;
  bool Open = false;
};

// Marks the candidates that some process holds open. False when that cannot be known: no
// /proc, or a process of this user whose descriptors cannot be read (processes of other
// users cannot have written files that are this user's).
bool MarkOpenFiles(std::vector<TCandidate>& candidates)
{
  // Without a readable /proc/self/fd the open files cannot be known, so the caller removes
  // nothing.
  if (::access("/proc/self/fd", R_OK | X_OK) != 0) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  const uid_t me = ::geteuid();
  bool known = true;
  while (const dirent* process = ::readdir(proc)) {
    const char* pid = process->d_name;
    // Only the numeric entries of /proc are processes.
    if (*pid < '0' || *pid > '9') continue;
    const QByteArray folder = QByteArray("/proc/") + pid + "/fd";
    DIR* fds = ::opendir(folder.constData());
    if (!fds) {
      struct stat owner;
      // ENOENT means the process ended meanwhile. Any other failure for a process of this user
      // leaves its descriptors unknown.
      if (errno != ENOENT && ::stat((QByteArray("/proc/") + pid).constData(), &owner) == 0 && owner.st_uid == me)
        known = false;
      continue;
    }
    while (const dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      struct stat st;
      // stat follows the descriptor's link to the open file; only regular files are matched, by
      // device and inode.
      if (::stat((folder + '/' + fd->d_name).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      for (TCandidate& c : candidates)
        if (c.Device == st.st_dev && c.Inode == st.st_ino) c.Open = true;
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return known;
}

}  // namespace

bool LxIsOwnTemporaryName(const QByteArray& Name)
{
  if (IsResultTemporary(Name)) return true;
  // The writer's own temporary file beside ours: "." + ours + ".XXXXXX".
  return Name.size() > 8 && Name.startsWith("..") && Name[Name.size() - 7] == '.' && EndsInRandomPart(Name) &&
         IsResultTemporary(Name.mid(1, Name.size() - 8));
}

void LxBatchRemoveStaleTemporaries(const QString& Folder, const timespec& Before, QStringList& Removed)
{
  // The folder's descriptor anchors fstatat and unlinkat to this folder even if its path changes.
  // fdopendir gets a duplicate because closedir closes the descriptor it was given.
  const int dirFd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(::dup(dirFd));
  std::vector<TCandidate> candidates;
  const uid_t me = ::geteuid();
  while (dir) {
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const QByteArray name(entry->d_name);
    if (!LxIsOwnTemporaryName(name)) continue;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW keeps links out: only regular files of this user, older than Before, are
    // kept as candidates.
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != me || !Older(st.st_mtim, Before))
      continue;
    candidates.push_back({name, st.st_dev, st.st_ino});
  }
  if (dir) ::closedir(dir);
  // Nothing is removed unless every process of this user could be checked.
  if (!candidates.empty() && MarkOpenFiles(candidates)) {
    for (const TCandidate& c : candidates) {
      struct stat st;
      // Still the very file looked at, and still untouched.
      if (c.Open || ::fstatat(dirFd, c.Name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_ino != c.Inode ||
          st.st_dev != c.Device || !Older(st.st_mtim, Before))
        continue;
      if (::unlinkat(dirFd, c.Name.constData(), 0) == 0) Removed << QFile::decodeName(c.Name);
    }
  }
  ::close(dirFd);
}

bool LxBatchMakeFolder(const QString& Folder, QString& Error)
{
  const QByteArray path = QFile::encodeName(QFileInfo(Folder).absoluteFilePath());
  // Stats each prefix ending before a '/' and then the whole path: "/a/b/c" gives "/a", "/a/b",
  // "/a/b/c".
  for (qsizetype end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    const QByteArray part = path.left(end);
    struct stat st;
    if (::stat(part.constData(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      Error = QStringLiteral("cannot create the folder %1 (%2 is not a folder)").arg(Folder, QFile::decodeName(part));
      return false;
    }
    // The umask trims 0777.
    if (::mkdir(part.constData(), 0777) == 0) continue;
    const int code = errno;
    // Another job may have made it a moment ago.
    if (code == EEXIST && ::stat(part.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    Error = QStringLiteral("cannot create the folder %1 (%2)").arg(Folder, ErrnoText(code));
    return false;
  }
  return true;
}

bool LxBatchFolderCreatable(const QString& Folder, QString& Error)
{
  QByteArray path = QFile::encodeName(QFileInfo(Folder).absoluteFilePath());
  struct stat st;
  if (::stat(path.constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    Error = QStringLiteral("%1 is not a folder").arg(Folder);
    return false;
  }
  // The nearest folder above that exists must let a folder be made in it.
  while (path.size() > 1) {
    const qsizetype slash = path.lastIndexOf('/');
    // Walks up one folder at a time: "/a/b/c" gives "/a/b", "/a", then "/" (slash at 0 truncates
    // to 1).
    path.truncate(slash > 0 ? slash : 1);
    // Folders that cannot be stat'ed are passed over until one that exists is found.
    if (::stat(path.constData(), &st) != 0) continue;
    int code = 0;
    if (!S_ISDIR(st.st_mode))
      code = ENOTDIR;
    else if (::access(path.constData(), W_OK | X_OK) != 0)
      code = errno;
    if (code == 0) return true;
    Error = QStringLiteral("cannot create the folder %1 (%2)").arg(Folder, ErrnoText(code));
    return false;
  }
  // Reached when no folder above could be stat'ed.
  return true;
}

mode_t LxProcessUmask()
{
  std::call_once(gUmaskOnce, [] {
    // The umask can be read only by setting it. It is set to 022 and restored, and files created
    // by other threads in between would get 022.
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
    // canonicalFilePath is empty for a missing file; the absolute path is used then.
    return canonical.isEmpty() ? in.absoluteFilePath() : canonical;
  }
  const QString fileName = in.fileName();
  QString base = in.completeBaseName();
  QString extension = in.suffix().isEmpty() ? QString() : QLatin1Char('.') + in.suffix();
  // For ".hidden" completeBaseName is empty and suffix is "hidden"; the whole name becomes the
  // base, with no extension.
  if (base.isEmpty()) {  // ".hidden": the whole name is the base
    base = fileName;
    extension.clear();
  }
  // The input's extension is kept when it already fits the asked format, so "a.jpeg" written as
  // JPEG stays ".jpeg".
  if (Options.FormatIndex >= 0 && !LxFormatMatchesExtension(Options.FormatIndex, fileName))
    extension = LxFormatExtension(Options.FormatIndex);
  // A camera RAW file is only read: its result is a JPEG unless a format is asked for.
  else if (Options.FormatIndex < 0 && LxFormatMatchesExtension(LxFormatRaw, fileName))
    extension = LxFormatExtension(LxFormatJpeg);
  const QString folder = Subfolder.isEmpty() ? Options.OutputDir : Options.OutputDir + QLatin1Char('/') + Subfolder;
  if (!Options.NamePattern.isEmpty()) {
    QString name = Options.NamePattern;
    name.replace(QLatin1String("{stem}"), base);
    // {ext} is the extension without its dot: ".JPG" gives "JPG".
    name.replace(QLatin1String("{ext}"), extension.mid(1));
    name.replace(QLatin1String("{name}"), fileName);
    return QDir::cleanPath(folder + QLatin1Char('/') + name);
  }
  // cleanPath removes the doubled slash when OutputDir ends in '/'.
  return QDir::cleanPath(folder + QLatin1Char('/') + base + Options.Suffix + extension);
}

void LxBatchExpandInputs(const QStringList& Inputs, bool Recursive, QStringList& Files, QStringList& Subfolders,
                         QStringList& Warnings)
{
  static const QStringList images = {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.jpe"),
                                     QStringLiteral("*.tif"), QStringLiteral("*.tiff"), QStringLiteral("*.png"),
                                     QStringLiteral("*.bmp"), QStringLiteral("*.lxi"), QStringLiteral("*.heic"),
                                     QStringLiteral("*.heif"), QStringLiteral("*.hif"), QStringLiteral("*.avif"),
                                     QStringLiteral("*.jxl"), QStringLiteral("*.webp"), QStringLiteral("*.dng"),
                                     QStringLiteral("*.cr2"), QStringLiteral("*.cr3"), QStringLiteral("*.crw"),
                                     QStringLiteral("*.nef"), QStringLiteral("*.nrw"), QStringLiteral("*.arw"),
                                     QStringLiteral("*.srf"), QStringLiteral("*.sr2"), QStringLiteral("*.raf"),
                                     QStringLiteral("*.orf"), QStringLiteral("*.rw2"), QStringLiteral("*.rwl"),
                                     QStringLiteral("*.pef"), QStringLiteral("*.srw"), QStringLiteral("*.x3f"),
                                     QStringLiteral("*.3fr"), QStringLiteral("*.fff"), QStringLiteral("*.iiq"),
                                     QStringLiteral("*.mos"), QStringLiteral("*.mrw"), QStringLiteral("*.erf"),
                                     QStringLiteral("*.kdc"), QStringLiteral("*.dcr"), QStringLiteral("*.mef")};
  for (const QString& input : Inputs) {
    const QFileInfo info(input);
    if (!info.isDir()) {
      // Missing and unreadable files are reported when their turn comes.
      Files << input;
      // An empty subfolder for each plain file keeps Files and Subfolders the same length.
      Subfolders << QString();
      continue;
    }
    if (!info.isReadable() || !info.isExecutable()) {
      Warnings << QStringLiteral("%1: the folder cannot be read").arg(input);
      continue;
    }
    const QDir root(input);
    QStringList found;
    // Folders wait on a stack; subfolders are pushed in reverse name order so the first by name
    // comes off first.
    std::vector<QString> folders{root.path()};
    while (!folders.empty()) {
      const QDir dir(folders.back());
      folders.pop_back();
      const QFileInfoList entries =
          dir.entryInfoList(images, QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
      for (const QFileInfo& entry : entries) found << entry.filePath();
      // Listed again without QDir::Readable so that the unreadable images can be warned about.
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
    // The files of all folders are sorted together by full path, ignoring case.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (found.isEmpty()) Warnings << QStringLiteral("%1: no images in this folder").arg(input);
    for (const QString& file : found) {
      Files << file;
      // The file's folder relative to the input folder: with root "pics", "pics/2020/a.jpg" gives
      // "2020", and "pics/a.jpg" gives "." and then empty.
      QString subfolder = QFileInfo(root.relativeFilePath(file)).path();
      if (subfolder == QLatin1String(".")) subfolder.clear();
      Subfolders << subfolder;
    }
  }
}

bool LxBatchReadFileList(const QString& List, bool Nul, QStringList& Files, QString& Error)
{
  const bool standardInput = List == QLatin1String("-");
  QFile file;
  bool opened = false;
  if (standardInput) {
    opened = file.open(stdin, QIODevice::ReadOnly);
  } else {
    // A folder opens on some systems and reads as nothing: refused as the mistake it is.
    struct stat st;
    if (::stat(QFile::encodeName(List).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
      Error = QStringLiteral("the file list %1 is a folder").arg(List);
      return false;
    }
    file.setFileName(List);
    opened = file.open(QIODevice::ReadOnly);
  }
  // A read error after a successful open is also reported.
  const QByteArray all = opened ? file.readAll() : QByteArray();
  if (!opened || file.error() != QFileDevice::NoError) {
    const QString what = standardInput ? QStringLiteral("the file list on standard input") : QStringLiteral("the file list %1").arg(List);
    Error = QStringLiteral("cannot read %1 (%2)").arg(what, file.errorString());
    return false;
  }
  const char separator = Nul ? '\0' : '\n';
  // Example: "a\r\n\nb" gives "a" and "b". The empty line is skipped, and a final separator ends
  // the loop with start at the size.
  for (qsizetype start = 0; start < all.size();) {
    qsizetype end = all.indexOf(separator, start);
    if (end < 0) end = all.size();
    qsizetype length = end - start;
    if (!Nul && length > 0 && all[start + length - 1] == '\r') --length;
    if (length > 0) Files << QFile::decodeName(all.mid(start, length));
    start = end + 1;
  }
  return true;
}

QByteArray LxBatchShardKey(const QString& Path)
{
  return QFile::encodeName(QDir::cleanPath(Path));
}

uint64_t LxFnv1a64(const QByteArray& Bytes)
{
  // The FNV-1a 64 offset basis and prime: each byte is XORed in, then the product wraps modulo
  // 2^64.
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : Bytes) {
    h ^= uint8_t(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

int32_t LxBatchShardOf(const QString& Path, int32_t Count)
{
  // A Count of 0 or 1 puts every file in shard 0.
  return Count > 1 ? int32_t(LxFnv1a64(LxBatchShardKey(Path)) % uint64_t(Count)) : 0;
}

void LxBatchKeepShard(int32_t Index, int32_t Count, QStringList& Files, QStringList& Subfolders)
{
  QStringList files, subfolders;
  for (qsizetype i = 0; i < Files.size(); ++i) {
    if (LxBatchShardOf(Files[i], Count) != Index) continue;
    files << Files[i];
    // Subfolders may be shorter than Files (a list read from a file has none); only existing
    // entries are carried along.
    if (i < Subfolders.size()) subfolders << Subfolders[i];
  }
  Files = std::move(files);
  Subfolders = std::move(subfolders);
}

bool LxBatchResultExists(const QString& Output)
{
  struct stat st;
  // lstat, so a link counts as a result even if it points nowhere.
  return ::lstat(QFile::encodeName(Output).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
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
  // --skip-existing makes the write sync its data before the rename.
  Target.Sync = Options.SkipExisting;
  if (Target.Exists && !Target.Replace) {
    Error = QStringLiteral("%1 already exists (--overwrite replaces it)").arg(Output);
    return false;
  }
  // Even with --overwrite a folder is never replaced.
  if (Target.Exists && S_ISDIR(st.st_mode)) {
    Error = QStringLiteral("%1 is a folder").arg(Output);
    return false;
  }
  if (Target.Exists) {
    Target.Mode = st.st_mode & 07777;
    Target.Device = st.st_dev;
    Target.Inode = st.st_ino;
  }
  return true;
}

bool LxBatchReplacesInput(const TLxBatchOptions& Options, const QString& Input, const TLxBatchTarget& Target)
{
  if (Options.InPlace) return true;
  struct stat st;
  // The output path names the input file itself, for example through a link or another spelling of
  // the path.
  return Target.Exists && ::stat(QFile::encodeName(Input).constData(), &st) == 0 && st.st_dev == Target.Device &&
         st.st_ino == Target.Inode;
}

bool LxBatchWriteResult(TLxBatchImage& Image, const TLxBatchTarget& Target, int FormatIndex, int Quality,
                        QString& Error, bool Lossless)
{
  const QString& output = Target.Name;
  const QByteArray target = QFile::encodeName(output);
  const QFileInfo out(output);
  // The output folders are made with the first result that goes into them.
  if (!LxBatchMakeFolder(out.absolutePath(), Error)) return false;
  // The temporary is made in the target's own folder so the final rename stays within one file
  // system.
  QByteArray temp = QFile::encodeName(out.absolutePath() + QLatin1String("/.") + out.fileName() +
                                      QLatin1String(".halvora-XXXXXX"));
  // mkstemp fills in the random part and creates the file with mode 0600; it is closed because
  // Save opens it by name.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    Error = QStringLiteral("cannot write in %1 (%2)").arg(out.absolutePath(), ErrnoText(errno));
    return false;
  }
  ::close(fd);
  QString saveError;
  if (!Image.Save(QFile::decodeName(temp), FormatIndex, Quality, saveError, Lossless)) {
    // A full disk, a quota, an input/output error: the system's reason, when it was the system's.
    const int code = LxLastWriteError();
    ::unlink(temp.constData());
    Error = code != 0 ? QStringLiteral("cannot write %1 (%2)").arg(output, ErrnoText(code))
                      : QStringLiteral("%1: %2").arg(output, saveError);
    return false;
  }
  // A new file gets 0666 minus the umask, so umask 022 gives 0644; a replaced file keeps its old
  // mode.
  const mode_t mode = Target.Exists ? Target.Mode : (0666 & ~LxProcessUmask());
  (void)::chmod(temp.constData(), mode);
  if (Target.Sync) {
    const int written = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
    // Reopened read-only because mkstemp's descriptor is already closed; a failed open or fsync
    // gives errno.
    const int code = written < 0 || ::fsync(written) != 0 ? errno : 0;
    if (written >= 0) ::close(written);
    if (code != 0) {
      ::unlink(temp.constData());
      Error = QStringLiteral("cannot write %1 (%2)").arg(output, ErrnoText(code));
      return false;
    }
  }
  int code = 0;
  // On failure the temporary is removed, so only the old target or nothing remains under the name.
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
