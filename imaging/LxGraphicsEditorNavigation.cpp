// Previous and next image: the folder of the picture opened last, as LxFolderNavigation lists
// and steps through it.
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxFolderNavigation.h"

#include <QFileInfo>

void TLxGraphicsEditor::UpdateFolderFiles(const QString& FileName)
{
  // The exchange file lies among other programs' temporary files: no folder to page through.
  if (FPluginMode) {
    FFolderFiles.clear();
    FFolderIndex = -1;
    return;
  }
  const QFileInfo Info(FileName);
  FFolderFiles = LxFolderImageFiles(Info.absolutePath());
  FFolderIndex = LxIndexOfFile(FFolderFiles, Info.absoluteFilePath());
}

void TLxGraphicsEditor::NextImage()
{
  const int Next = LxFolderStep(static_cast<int>(FFolderFiles.size()), FFolderIndex, 1);
  // Another file would close the handed-over image.
  if (FPluginMode || Next < 0)
    return;
  FFolderIndex = Next;
  TLxDocument* Doc = nullptr;
  OpenDocument(FFolderFiles[FFolderIndex], Doc, true);
}

void TLxGraphicsEditor::PrevImage()
{
  const int Previous = LxFolderStep(static_cast<int>(FFolderFiles.size()), FFolderIndex, -1);
  if (FPluginMode || Previous < 0)
    return;
  FFolderIndex = Previous;
  TLxDocument* Doc = nullptr;
  OpenDocument(FFolderFiles[FFolderIndex], Doc, true);
}
