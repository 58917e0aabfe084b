// The open dialog in the language of the localizer: the filter names and the description of a
// photograph take their texts from the language files, as in the program.
#include "document/LxDialogs.h"
#include "foundation/LxLocalizer.h"
#include "imaging/LxGraphicsDocument.h"
#include "platform/ImageCodecs.h"

#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TLxPropertyItem Ascii(uint32_t Id, const char* Text)
{
  const uint32_t Length = static_cast<uint32_t>(std::strlen(Text) + 1);
  return {Id, 2, Length, QByteArray(Text, static_cast<int>(Length))};
}

} // namespace

TEST(OpenDialogLanguage, GermanFilterNamesAndPhotoDescription)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Photo = Dir.filePath(QStringLiteral("photo.jpg"));
  const TLxPropertyItems Items = {Ascii(271, "Maker"), Ascii(272, "M1"), Ascii(306, "2024:05:17 10:11:12")};
  std::vector<uint8_t> Pixels(12 * 3 * 8, 128);
  TLxEncoderParams Params;
  Params.Properties = &Items;
  ASSERT_TRUE(LxSaveImageFile(Photo, QStringLiteral("image/jpeg"), Pixels.data(), 12 * 3, 12, 8, Params));

  LxSetLocalizer(new TLxLocalizer(QStringLiteral(HALVORA_SOURCE_DIR "/Languages"), 1031));
  ASSERT_EQ(CurrentLanguage(), 1031);
  TLxGraphicsFormats Formats;
  {
    TLxOpenDialog Dialog(nullptr, &Formats);
    const QStringList Filters = Dialog.nameFilters();
    ASSERT_GE(Filters.size(), 2);
    EXPECT_TRUE(Filters[Filters.size() - 2].startsWith(QStringLiteral("Alle unterstützten Formate (")))
        << qPrintable(Filters.join(QLatin1Char('|')));
    EXPECT_EQ(Filters.last(), QStringLiteral("Alle Dateien (*)"));

    Dialog.SelectionChanged(Photo);
    const QString Text = Dialog.InfoLabel()->text();
    for (const char* Line : {"Format: JPEG", "Abmessungen: 12 x 8", "Aufnahmedatum: 17.05.24 10:11",
                             "Kamera: Maker M1"})
      EXPECT_TRUE(Text.contains(QString::fromUtf8(Line))) << Line << " in " << qPrintable(Text);
  }
  LxFreeLocalizer();
  // Without a localizer the format list speaks English again.
  TLxOpenDialog English(nullptr, &Formats);
  EXPECT_EQ(English.nameFilters().last(), QStringLiteral("All files (*)"));
}

// Every text of the file dialog in the program's language; the toolkit's translations leave
// the type of a folder in English.
TEST(OpenDialogLanguage, FoldersAreNamedInTheProgramsLanguage)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("Urlaub")));
  TLxGraphicsFormats Formats;
  const struct
  {
    uint16_t LangId;
    const char* Folder;
  } Cases[] = {{1049, "Папка"}, {1031, "Ordner"}, {1033, "Folder"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.LangId);
    LxSetLocalizer(new TLxLocalizer(QStringLiteral(HALVORA_SOURCE_DIR "/Languages"), C.LangId));
    ASSERT_EQ(CurrentLanguage(), C.LangId);
    {
      TLxOpenDialog Dialog(nullptr, &Formats);
      Dialog.setDirectory(Dir.path());
      auto* Model = Dialog.findChild<QFileSystemModel*>();
      ASSERT_TRUE(Model);
      const QModelIndex Folder = Model->index(Dir.filePath(QStringLiteral("Urlaub")));
      ASSERT_TRUE(Folder.isValid());
      // The model learns the type on its own thread.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !Model->type(Folder).isEmpty(); }, 5000));
      EXPECT_EQ(Model->type(Folder), QString::fromUtf8(C.Folder));
    }
    LxFreeLocalizer();
  }
}
