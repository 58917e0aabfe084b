// Previous and next image: which files of a folder count, their order, and where a step from
// the open picture lands (no wrap at the ends; a picture missing from the list stands before the
// first file).
#include "imaging/LxFolderNavigation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Failures show the texts themselves.
void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

namespace {

// Creates an empty file at Path. Opening it for writing is enough, and the QFile closes it when it
// goes out of scope. The ASSERT_TRUE only returns from this helper, so the calling test goes on
// after a failure here.
void Touch(const QString& Path)
{
  QFile F(Path);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
}

TEST(LxFolderImages, KeepsNamesWhoseExtensionIsInTheList)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // Of these only ".png", "a.jpg", "c.TIFF", "d.jp" and "h.dib" are expected back. Matching
  // ignores case, and a name that is nothing but an extension still counts, while "b.gif", "e",
  // "f.JPEGX" and "g.p" are left out.
  for (const char* Name : {"a.jpg", "b.gif", "c.TIFF", "d.jp", "e", "f.JPEGX", "g.p", "h.dib", ".png"})
    Touch(Dir.filePath(QString::fromLatin1(Name)));
  // A directory whose name ends in an image extension must still be left out: only files are
  // listed.
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("folder.jpg")));
  const QString P = Dir.path() + QLatin1Char('/');
  const QStringList Files = LxFolderImageFiles(Dir.path());
  // ".png" sorts before "a.jpg". Each entry is the folder path and the name joined by one slash.
  EXPECT_EQ(Files, (QStringList{P + ".png", P + "a.jpg", P + "c.TIFF", P + "d.jp", P + "h.dib"}));
  // Looking up a path that differs only in case still finds "c.TIFF" at index 2.
  EXPECT_EQ(LxIndexOfFile(Files, P + "C.tiff"), 2);
  // "b.gif" is on disk but was filtered out, so its index is -1.
  EXPECT_EQ(LxIndexOfFile(Files, P + "b.gif"), -1);
}

// LxFolderImagePaths works from a given list of names without reading the disk, so the folders
// "/f" and "/" need not exist.
TEST(LxFolderImages, NamesFilteredAndSortedWithoutRegardToCase)
{
  struct TCase
  {
    const char* What;
    QString Folder;
    QStringList Names, Files;
  };
  // Names that are equal but for case sort with the upper-case one first ("A.jpg" before "a.jpg").
  // A trailing slash on the folder, or the root "/", never gives a doubled slash.
  const TCase Cases[] = {
    {"empty folder", "/f", {}, {}},
    {"no image among them", "/f", {"notes.txt", "a.gif", "README"}, {}},
    {"single file", "/f", {"a.jpg"}, {"/f/a.jpg"}},
    {"case ignored", "/f", {"b.JPG", "C.tif", "a.png", "Z.lxi"}, {"/f/a.png", "/f/b.JPG", "/f/C.tif", "/f/Z.lxi"}},
    // Folded to lower case, '_' comes before the letters (it would follow them in upper case).
    {"punctuation", "/f", {"b.bmp", "_x.bmp", "B2.rle"}, {"/f/_x.bmp", "/f/b.bmp", "/f/B2.rle"}},
    {"equal but for case", "/f", {"a.jpg", "A.jpg"}, {"/f/A.jpg", "/f/a.jpg"}},
    {"every extension", "/f", {"1.lxi", "2.jpeg", "3.tiff", "4.rle", "5.dib", "6.bmp", "7.tif", "8.png"},
     {"/f/1.lxi", "/f/2.jpeg", "/f/3.tiff", "/f/4.rle", "/f/5.dib", "/f/6.bmp", "/f/7.tif", "/f/8.png"}},
    {"today's formats and camera RAW", "/f", {"1.heic", "2.HEIF", "3.avif", "4.jxl", "5.webp", "6.dng", "7.CR3", "8.nef", "9.gif"},
     {"/f/1.heic", "/f/2.HEIF", "/f/3.avif", "/f/4.jxl", "/f/5.webp", "/f/6.dng", "/f/7.CR3", "/f/8.nef"}},
    {"folder ends in a slash", "/f/", {"a.jpg"}, {"/f/a.jpg"}},
    {"the root", "/", {"a.jpg"}, {"/a.jpg"}},
  };
  // The whole list is compared, so each case checks both the filtering and the order.
  for (const TCase& C : Cases)
    EXPECT_EQ(LxFolderImagePaths(C.Folder, C.Names), C.Files) << C.What;
}

TEST(LxFolderImages, StepStopsAtTheEnds)
{
  struct TCase
  {
    const char* What;
    int Count, Index, Previous, Next;
  };
  // LxFolderStep(Count, Index, Step) gives -1 whenever the step would leave 0..Count-1. An Index
  // of -1, for a picture not in the list, steps forward to 0 and back to -1.
  const TCase Cases[] = {
    {"empty folder", 0, -1, -1, -1},
    {"single file", 1, 0, -1, -1},
    {"first file", 3, 0, -1, 1},
    {"middle file", 3, 1, 0, 2},
    {"last file", 3, 2, 1, -1},
    {"picture not in the list", 3, -1, -1, 0},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(LxFolderStep(C.Count, C.Index, -1), C.Previous) << C.What;
    EXPECT_EQ(LxFolderStep(C.Count, C.Index, 1), C.Next) << C.What;
  }
}

// From a folder's names and the open picture to the files Previous and Next open ("" for none).
TEST(LxFolderImages, PreviousAndNextOfThePicture)
{
  struct TCase
  {
    const char* What;
    QStringList Names;
    QString Current, Previous, Next;
  };
  // The names are given unsorted, so the expected neighbours rely on the sorting: a.jpg, b.jpg,
  // c.jpg.
  const QStringList Three{"c.jpg", "a.jpg", "b.jpg"};
  const TCase Cases[] = {
    {"middle", Three, "/f/b.jpg", "/f/a.jpg", "/f/c.jpg"},
    {"first", Three, "/f/a.jpg", "", "/f/b.jpg"},
    {"last", Three, "/f/c.jpg", "/f/b.jpg", ""},
    {"named in another case", Three, "/f/B.JPG", "/f/a.jpg", "/f/c.jpg"},
    {"single file", {"a.jpg"}, "/f/a.jpg", "", ""},
    {"no image file beside a foreign one", {"a.gif"}, "/f/a.gif", "", ""},
    {"foreign picture among images", {"a.jpg", "b.gif", "c.jpg"}, "/f/b.gif", "", "/f/a.jpg"},
    {"picture deleted before the listing", {"a.jpg", "c.jpg"}, "/f/b.jpg", "", "/f/a.jpg"},
  };
  for (const TCase& C : Cases) {
    // The same path as the program takes: the folder's list, the current picture's index in it (-1
    // if absent), then one step each way.
    const QStringList Files = LxFolderImagePaths(QStringLiteral("/f"), C.Names);
    const int Index = LxIndexOfFile(Files, C.Current);
    const int Previous = LxFolderStep(Files.size(), Index, -1);
    const int Next = LxFolderStep(Files.size(), Index, 1);
    // A step of -1 stands for no file and is shown as an empty text. For example, "foreign picture
    // among images" has b.gif at index -1, so Next gives index 0, which is a.jpg.
    EXPECT_EQ(Previous < 0 ? QString() : Files[Previous], C.Previous) << C.What;
    EXPECT_EQ(Next < 0 ? QString() : Files[Next], C.Next) << C.What;
  }
}

} // namespace
