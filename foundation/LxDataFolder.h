#pragma once

// Where the program's data (Languages/, Help/, Demo/) lives, found from the program's own folder
// so that the build tree's bin/ and an installed tree (bin/ beside share/halvora/) both work
// without configuration.

#include <QString>
#include <QStringList>

// The folders that may hold the data, in the order they are tried: the program's folder
// itself (the build tree), then ../share/halvora from it (an installed tree).
QStringList LxDataFolderCandidates(const QString& ProgramFolder);
// The first candidate that holds a Languages/ folder; empty when none does.
QString LxFindDataFolder(const QString& ProgramFolder);
// The data folder of the running program (QCoreApplication::applicationDirPath()); when none
// is found, the program's folder, so that lookups fail with a path naming it.
QString LxDataFolder();
