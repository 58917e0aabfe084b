/*
 * Picks the program's data folder by trying two candidate folders in order and taking the first
 * that contains a Languages subfolder. When neither does, it falls back to the program folder
 * itself.
 */
#include "foundation/LxDataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList LxDataFolderCandidates(const QString& ProgramFolder)
{
  const QDir Program(ProgramFolder);
  return {QDir::cleanPath(Program.absolutePath()),
          QDir::cleanPath(Program.absoluteFilePath(QStringLiteral("../share/halvora")))};
}

QString LxFindDataFolder(const QString& ProgramFolder)
{
  // Only Languages decides the match; Help and Demo are not checked.
  for (const QString& Folder : LxDataFolderCandidates(ProgramFolder))
    if (QFileInfo(Folder + QStringLiteral("/Languages")).isDir())
      return Folder;
  return {};
}

QString LxDataFolder()
{
  const QString Program = QCoreApplication::applicationDirPath();
  const QString Found = LxFindDataFolder(Program);
  return Found.isEmpty() ? Program : Found;
}
