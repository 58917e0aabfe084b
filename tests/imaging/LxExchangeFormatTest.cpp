// The program's side of the exchange file: reading it as an image, writing it back, and the
// graphics editor's plug-in mode around them.
#include "../exchange/SmallDisk.h"
#include "app/LxMainForm.h"
#include "exchange/PhotoshopDataInfo.h"
#include "foundation/LxForms.h"
#include "imaging/LxExchangeFormat.h"
#include "imaging/LxGraphicsEditor.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// An exchange file: Width x Height pixels of Planes bytes, red = 10x + y, green = 100 + x,
// blue = 200 - y, any further plane 77, padding bytes 0xEE; Extra bytes appended.
QByteArray MakeExchange(int Width, int Height, int RowBytes, int Planes, int Mode = 3, QByteArray Extra = {})
{
  QByteArray Data("PSPF");
  const int32_t Header[8] = {32, Mode, 4, 5, Width, Height, RowBytes, Planes};
  Data.append(reinterpret_cast<const char*>(Header), sizeof(Header));
  for (int y = 0; y < Height; ++y) {
    QByteArray Row(RowBytes, char(0xEE));
    for (int x = 0; x < Width; ++x) {
      Row[x * Planes] = char(10 * x + y);
      Row[x * Planes + 1] = char(100 + x);
      Row[x * Planes + 2] = char(200 - y);
      for (int p = 3; p < Planes; ++p)
        Row[x * Planes + p] = char(77);
    }
    Data += Row;
  }
  return Data + Extra;
}

class ExchangeFormatTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    LxInstallExchangeFileHandlers();
  }
  void TearDown() override
  {
    App.reset();
    LxSetExchangeFileHandlers(nullptr, nullptr);
  }

  QString Write(const QByteArray& Data, const QString& Name = "PSPF1234.tmp")
  {
    const QString Path = Dir.filePath(Name);
    QFile File(Path);
    EXPECT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(Data);
    return Path;
  }
  QByteArray Read(const QString& Path)
  {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }
  void StartEditor()
  {
    App = std::make_unique<TLxApplication>();
    App->SetTitle(QStringLiteral("Halvora"));
    App->CreateModule(Editor);
    MainForm->resize(800, 600);
    MainForm->show();
  }

  QTemporaryDir Dir;
  std::unique_ptr<TLxApplication> App;
  TLxGraphicsEditor* Editor = nullptr;
  QStringList Messages;
  TLxMessageBoxResponderScope Answers{[this](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    return IDOK;
  }};
};

TEST_F(ExchangeFormatTest, ReadsRedGreenBlueOfEveryPlaneCountAndWritesThreeBack)
{
  for (int Planes : {3, 4}) {
    SCOPED_TRACE(Planes);
    // Rows padded beyond their pixels.
    const QString Path = Write(MakeExchange(5, 3, 5 * Planes + 6, Planes));
    TLxGraphicsDocument Doc;
    ASSERT_TRUE(LxLoadExchangeFile(Path, &Doc));
    ASSERT_EQ(Doc.FImage->GetWidth(), 5);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const uint8_t* P = Doc.ImagePixels()->PixelPtr(x, y);
        ASSERT_EQ(P[0], 200 - y);  // blue first
        ASSERT_EQ(P[1], 100 + x);
        ASSERT_EQ(P[2], 10 * x + y);
        ASSERT_EQ(std::memcmp(Doc.OriginalPixels()->PixelPtr(x, y), P, 3), 0);
      }

    // Written back: Left and Top 0, the program's stride, 3 planes, nothing after the rows.
    ASSERT_TRUE(LxSaveExchangeFile(Path, &Doc));
    const int Stride = Doc.ImagePixels()->FStride;
    const QByteArray Back = Read(Path);
    ASSERT_EQ(Back.size(), 36 + Stride * 3);
    const QByteArray Expected = MakeExchange(5, 3, Stride, 3);
    EXPECT_EQ(Back.left(4), "PSPF");
    const int32_t Header[8] = {32, 3, 0, 0, 5, 3, Stride, 3};
    EXPECT_EQ(std::memcmp(Back.constData() + 4, Header, 32), 0);
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(Back.mid(36 + y * Stride, 15), Expected.mid(36 + y * Stride, 15)) << y;
  }
}

TEST_F(ExchangeFormatTest, RefusesFilesThatAreNotOrDoNotFitAndIgnoresAShortTrailer)
{
  struct TCase
  {
    const char* Name;
    QByteArray Data;
  };
  const QByteArray Good = MakeExchange(4, 2, 12, 3);
  const TCase Cases[] = {
    {"greyscale mode", MakeExchange(4, 2, 12, 3, 1)},
    {"another signature", "PSPG" + Good.mid(4)},
    {"shorter than its rows", Good.left(Good.size() - 1)},
    {"two planes", MakeExchange(4, 2, 12, 2)},
    {"no rows", MakeExchange(4, 0, 12, 3)},
  };
  for (const TCase& C : Cases) {
    TLxGraphicsDocument Doc;
    EXPECT_FALSE(LxLoadExchangeFile(Write(C.Data), &Doc)) << C.Name;
    EXPECT_EQ(Doc.FImage->GetWidth(), 0) << C.Name;
  }
  // A folder is no exchange file to the program.
  TLxGraphicsDocument Doc;
  EXPECT_FALSE(LxLoadExchangeFile(Dir.path(), &Doc));

  // A trailer tagged EXIF with fewer than 497 bytes to the end is ignored; one far enough from
  // the end gives the document its properties (here the camera maker, tag 0x010F).
  const QByteArray Tiff("II*\0\x08\0\0\0\x01\0\x0F\x01\x02\0\x04\0\0\0Cam\0\0\0\0\0", 26);
  QByteArray Trailer("EXIF");
  const int32_t Length = Tiff.size();
  Trailer.append(reinterpret_cast<const char*>(&Length), 4).append(Tiff);
  for (int Padding : {496 - 8 - 26, 497 - 8 - 26}) {
    TLxGraphicsDocument WithTrailer;
    ASSERT_TRUE(LxLoadExchangeFile(Write(Good + Trailer + QByteArray(Padding, '\0')), &WithTrailer));
    EXPECT_EQ(WithTrailer.FProperties->Count() > 0, Padding == 497 - 8 - 26) << Padding;
  }
}

TEST_F(ExchangeFormatTest, PluginModeWritesBackOnlyWhenTheFileIsWritten)
{
  const QByteArray Original = MakeExchange(6, 4, 18, 3);
  const QString Path = Write(Original);
  StartEditor();
  TLxDocument* Document = nullptr;
  ASSERT_TRUE(Editor->OpenDocument(Path, Document, true));
  ASSERT_TRUE(Editor->PluginMode());
  EXPECT_EQ(App->ExitCode, -1);
  EXPECT_EQ(App->Title(), "Halvora Plug-in");
  EXPECT_FALSE(Editor->RecentFiles().contains(Path));
  ASSERT_TRUE(Editor->OkButton && Editor->CancelButton);
  EXPECT_EQ(Editor->OkButton->text(), "OK");

  // The file cannot be written: the user is told, the program stays open and ends with -1.
  ASSERT_TRUE(QFile::remove(Path));
  ASSERT_TRUE(QDir(Dir.path()).mkdir("PSPF1234.tmp"));
  Editor->OkButton->trigger();
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_TRUE(Messages[0].contains("could not be handed back")) << Messages[0].toStdString();
  EXPECT_EQ(App->ExitCode, -1);
  EXPECT_TRUE(MainForm->isVisible());
  EXPECT_TRUE(Editor->CurrentDocument());
  // Closing with Yes fails the same way and keeps the window.
  Document->FUnchanged = false;
  Messages.clear();
  TLxMessageBoxResponderScope Yes{[this](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    return Messages.size() == 1 ? IDYES : IDOK;
  }};
  EXPECT_FALSE(Document->Close());
  EXPECT_EQ(Messages.size(), 2);
  EXPECT_EQ(App->ExitCode, -1);

  // Once the file can be written again OK writes it and ends with 0.
  ASSERT_TRUE(QDir(Dir.path()).rmdir("PSPF1234.tmp"));
  Editor->OkButton->trigger();
  EXPECT_EQ(App->ExitCode, 0);
  EXPECT_FALSE(MainForm->isVisible());
  const QByteArray Back = Read(Path);
  ASSERT_EQ(Back.size(), 36 + 20 * 4);
  EXPECT_EQ(Back.mid(36, 18), Original.mid(36, 18));
}

TEST_F(ExchangeFormatTest, OpeningAMissingFileCreatesNothing)
{
  const QString Missing = Dir.filePath("gone.jpg");
  TLxGraphicsDocument Doc;
  EXPECT_FALSE(LxLoadExchangeFile(Missing, &Doc));
  EXPECT_FALSE(QFile::exists(Missing));
  // The editor's road, which tries the exchange reader before every other one.
  StartEditor();
  TLxDocument* Document = nullptr;
  EXPECT_FALSE(Editor->OpenDocument(Missing, Document, true));
  EXPECT_FALSE(QFile::exists(Missing));
}

TEST_F(ExchangeFormatTest, AReadOnlyExchangeFileLoads)
{
  // Root writes through file permissions, so a read-only disk shows it where one can be had.
  TSmallDisk Disk(64 * 1024);
  const QString Folder = Disk.Mounted() ? QString::fromStdString(Disk.Path()) : Dir.path();
  const QString Path = Folder + "/PSPF1.tmp";
  {
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(MakeExchange(3, 2, 9, 3));
  }
  if (Disk.Mounted())
    ASSERT_TRUE(Disk.MakeReadOnly());
  else
    ASSERT_TRUE(QFile::setPermissions(Path, QFile::ReadOwner));
  TLxGraphicsDocument Doc;
  ASSERT_TRUE(LxLoadExchangeFile(Path, &Doc));
  EXPECT_EQ(Doc.FImage->GetWidth(), 3);
  EXPECT_EQ(Doc.ImagePixels()->PixelPtr(2, 1)[2], 21);  // red = 10x + y
}

TEST_F(ExchangeFormatTest, AFullDiskKeepsTheProgramOpenWithTheFileAsItWas)
{
  TSmallDisk Disk(128 * 1024);
  if (!Disk.Mounted())
    GTEST_SKIP() << Disk.Why;
  // Rows of 15 bytes come back at the program's stride of 16, and one page more no longer fits
  // once the rest of the disk is taken.
  const QByteArray Original = MakeExchange(5, 4000, 15, 3);
  const QString Path = QString::fromStdString(Disk.Path()) + "/PSPF1.tmp";
  {
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    ASSERT_EQ(File.write(Original), Original.size());
  }
  {
    QFile Filler(QString::fromStdString(Disk.Path()) + "/filler");
    ASSERT_TRUE(Filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray Block(4096, 'x');
    while (Filler.write(Block) == Block.size()) {
    }
  }
  StartEditor();
  TLxDocument* Document = nullptr;
  ASSERT_TRUE(Editor->OpenDocument(Path, Document, true));
  ASSERT_TRUE(Editor->PluginMode());
  Editor->OkButton->trigger();
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_TRUE(Messages[0].contains("could not be handed back")) << Messages[0].toStdString();
  EXPECT_EQ(App->ExitCode, -1);
  EXPECT_TRUE(MainForm->isVisible());
  EXPECT_TRUE(Read(Path) == Original);
}

} // namespace
