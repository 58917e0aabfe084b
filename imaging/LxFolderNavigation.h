// LxFolderNavigation: which file of the open picture's folder Previous Image and Next Image open.
//
// The list is made once, when a picture opens: the folder's image files (by extension), sorted
// by name without regard to case, as full paths. Previous and Next step along that list and stop
// at its ends; they do not wrap. The list is not made again until another picture opens, so a
// file that vanished meanwhile is still tried (its open fails and the position moves past it),
// and a picture whose own file is missing from the list stands before the first file.
// Everything but LxFolderImageFiles works on names alone, without the file system.
#pragma once

#include <QString>
#include <QStringList>

// Whether a file name's extension (upper case, dot included, at least three characters) occurs
// in ".LXI;.JPG;.JPEG;.TIF;.TIFF;.PNG;.BMP;.RLE;.DIB", the HEIF, AVIF, JPEG XL and WebP
// extensions or those of camera RAW files (".DNG;.CR2;.NEF;..."), as the open dialog lists them.
bool LxIsFolderImageName(const QString& FileName);
// Of the names of a folder's files, the image files as full paths (Folder + "/" + name), sorted
// by name without regard to case.
QStringList LxFolderImagePaths(const QString& Folder, const QStringList& Names);
// Position of FileName in Files without regard to case, or -1.
int LxIndexOfFile(const QStringList& Files, const QString& FileName);
// The position one step from Index (Direction > 0: next, otherwise previous) in a list of Count
// files, or -1 at the list's end. Index -1 (the picture is not in the list) has only a next one.
int LxFolderStep(int Count, int Index, int Direction);

// The image files of Folder as full paths, sorted by name without regard to case (reads the
// folder).
QStringList LxFolderImageFiles(const QString& Folder);
