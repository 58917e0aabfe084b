#pragma once

// Where halvora-cli's results go: the output names, the rules for files that exist already
// (--overwrite, --in-place) and the write beside the target that is renamed over it.

#include "cli/LxBatchArguments.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>

#include <sys/types.h>

class TLxBatchImage;

// Where a file goes: the input itself for --in-place, otherwise the output folder (and the
// Subfolder below it where a folder input held the file) with the suffix before the extension,
// or the --name pattern, the extension following --format when it changes the format.
QString LxBatchOutputName(const TLxBatchOptions& Options, const QString& Input, const QString& Subfolder = {});

// The image files of the inputs: files as given, folders replaced by the images in them (by
// extension, in name order; with Recursive their subfolders too, without following links to
// folders, so a loop of links is never walked). Subfolders gets, per file, the folder below
// its input folder. Problems go to Warnings, one line each; the other inputs go on.
void LxBatchExpandInputs(const QStringList& Inputs, bool Recursive, QStringList& Files, QStringList& Subfolders,
                         QStringList& Warnings);

// The paths listed in List ("-": standard input), appended to Files: one a line (a line may
// end in \r\n), or with Nul separated by NUL characters; empty entries are skipped. Relative
// paths stay relative to the current folder. False, with Error naming the list and the
// system's reason, when it cannot be read.
bool LxBatchReadFileList(const QString& List, bool Nul, QStringList& Files, QString& Error);

// The shard key of an input: its path as given, cleaned of "." parts, doubled and trailing
// slashes and "name/.." (QDir::cleanPath), as UTF-8 bytes. The same path typed either way
// lands in the same shard.
QByteArray LxBatchShardKey(const QString& Path);
uint64_t LxFnv1a64(const QByteArray& Bytes);
// The shard, 0..Count-1, an input belongs to: FNV-1a 64 of its key modulo Count.
int32_t LxBatchShardOf(const QString& Path, int32_t Count);
// Keeps of Files (and the Subfolders beside them, when given) those of shard Index of Count.
void LxBatchKeepShard(int32_t Index, int32_t Count, QStringList& Files, QStringList& Subfolders);

// A result is there already (--skip-existing): any file or link of that name, not a folder.
bool LxBatchResultExists(const QString& Output);

// The file a result will replace or create, as found before the input is read.
struct TLxBatchTarget
{
  QString Name;          // as given by LxBatchOutputName
  bool Exists = false;
  bool Replace = false;  // --in-place or --overwrite
  mode_t Mode = 0;       // permissions of the existing file
  dev_t Device = 0;      // and what it is, to know whether it is the input itself
  ino_t Inode = 0;
  // The result reaches the disk before it gets its name: a run resumed after a crash of the
  // machine trusts every result it finds (--skip-existing).
  bool Sync = false;
};

// The result replaces Input itself: --in-place, or an existing target that is the input file.
bool LxBatchReplacesInput(const TLxBatchOptions& Options, const QString& Input, const TLxBatchTarget& Target);

// Looks at Output: an existing file is refused without --in-place or --overwrite, a folder
// always.
bool LxBatchCheckTarget(const TLxBatchOptions& Options, const QString& Output, TLxBatchTarget& Target,
                        QString& Error);

// Writes Image beside the target under a private name and renames it over the target: the
// target is either the old file or the complete new one, whatever happens in between. An
// existing file keeps its permissions, a new one gets those the umask leaves.
bool LxBatchWriteResult(TLxBatchImage& Image, const TLxBatchTarget& Target, int FormatIndex, int Quality,
                        QString& Error, bool Lossless = false);

// Creates Folder and the folders above it that are missing; Error names the folder that
// cannot be made and why.
bool LxBatchMakeFolder(const QString& Folder, QString& Error);
// Whether Folder exists or could be created, judged by the nearest folder above it that
// exists, without creating anything: the reason in Error when not.
bool LxBatchFolderCreatable(const QString& Folder, QString& Error);

// A name of the temporary files a write of ours leaves when it is killed: ".NAME.halvora-XXXXXX"
// beside a result, and the writer's ".TEMP.XXXXXX" beside that.
bool LxIsOwnTemporaryName(const QByteArray& Name);
// Removes from Folder the temporary files of ours that are stale: regular files of this user
// not written to since Before and open in no process. Nothing is removed when the open files of
// this user's processes cannot be looked at. Removed gets their names.
void LxBatchRemoveStaleTemporaries(const QString& Folder, const timespec& Before, QStringList& Removed);

// The umask of the process, read once: first called while the process is single-threaded.
mode_t LxProcessUmask();
