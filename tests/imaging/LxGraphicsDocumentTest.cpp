// The image document and the image formats: loading and saving every format, LXI, the JPEG
// object kept in step with the bitmaps, the quality dialog, metadata, damaged files, the
// editing state and the file information of the open dialog.
#include "imaging/LxGraphicsDocument.h"

#include "foundation/LxLocalizer.h"
#include "imaging/LxGraphicsFormats.h"
#include "platform/Locale.h"
#include "services/LxJPEGOptions.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

// The folder of the damaged and foreign codec files, given by the build.
const QString kData = QStringLiteral(HALVORA_TEST_DATA);
const QString kSample = QStringLiteral(HALVORA_SOURCE_DIR "/Demo/maldives_background_Nevit_Dilmen.jpg");

// A photo-like picture: smooth gradients with a little texture, so JPEG errors stay small.
void MakePicture(TLxLTBitmap& Bitmap, int W, int H)
{
  // 24-bit pixels store three bytes in blue, green, red order, as the PPM and GIF checks below
  // read them.
  ASSERT_TRUE(Bitmap.SetSize(W, H, LxPixelFormat24));
  const TLxPixels& P = *Bitmap.GetPixels();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = P.PixelPtr(x, y);
      // A texture from -8 to 7 that changes from pixel to pixel. For example, x = 1, y = 1 gives
      // (7 + 13) % 16 - 8 = -4.
      const int texture = ((x * 7 + y * 13) % 16) - 8;
      // Blue runs from about 20 at the left to about 220 at the right. max(1, W - 1) keeps a
      // picture one pixel wide from dividing by zero, and the clamp keeps every sum within a byte.
      p[0] = uint8_t(std::clamp((x * 200) / std::max(1, W - 1) + 20 + texture, 0, 255));
      p[1] = uint8_t(std::clamp((y * 200) / std::max(1, H - 1) + 20 + texture, 0, 255));
      // Red stays flat at 128 plus the texture, so 120 to 135.
      p[2] = uint8_t(128 + texture);
    }
}

// Largest difference of two equally sized pictures; -1 for different sizes.
int MaxDifference(const TLxPixels& A, const TLxPixels& B, const TRect& RectA, int BX = 0, int BY = 0)
{
  // Compares only the first three bytes of each pixel of RectA in A with the same-sized area of B
  // that starts at (BX, BY). B must cover that area, because nothing here checks its bounds.
  int Worst = 0;
  for (int y = RectA.Top; y < RectA.Bottom; ++y)
    for (int x = RectA.Left; x < RectA.Right; ++x)
      for (int c = 0; c < 3; ++c)
        Worst = std::max(Worst, std::abs(int(A.PixelPtr(x, y)[c]) -
                                         int(B.PixelPtr(x - RectA.Left + BX, y - RectA.Top + BY)[c])));
  return Worst;
}

int MaxDifference(const TLxPixels& A, const TLxPixels& B)
{
  // A size mismatch gives -1, so a test that expects 0 fails on a wrong size as well as on wrong
  // pixels.
  if (A.FWidth != B.FWidth || A.FHeight != B.FHeight)
    return -1;
  return MaxDifference(A, B, A.GetBounds());
}

TLxPropertyItem Ascii(uint32_t id, const char* text)
{
  // An EXIF ASCII item (type 2). Its count and its value both include the terminating zero, so
  // "M1" has a count of 3.
  return {id, 2, uint32_t(std::strlen(text) + 1), QByteArray(text, int(std::strlen(text) + 1))};
}
TLxPropertyItem Rational(uint32_t id, uint32_t num, uint32_t den)
{
  // An EXIF RATIONAL item (type 5): the numerator, then the denominator, four bytes each in host
  // byte order, with a count of 1.
  QByteArray v(8, 0);
  std::memcpy(v.data(), &num, 4);
  std::memcpy(v.data() + 4, &den, 4);
  return {id, 5, 1, v};
}
TLxPropertyItem Short(uint32_t id, uint16_t value)
{
  // An EXIF SHORT item (type 3): two bytes in host byte order.
  return {id, 3, 1, QByteArray(reinterpret_cast<const char*>(&value), 2)};
}

const TLxPropertyItem* Find(const TLxPropertyItems& Items, uint32_t Id)
{
  // The first item with the Id, or nullptr if there is none.
  for (const auto& i : Items)
    if (i.Id == Id)
      return &i;
  return nullptr;
}

// The metadata written into the test files. Short(274, 6) is the orientation item that the
// upright-JPEG test reads back as 6 from a file written with these items.
const TLxPropertyItems kCameraItems = {
    Ascii(271, "Halvora Optics"), Ascii(272, "HX-100"), Ascii(306, "2024:05:17 10:11:12"),
    Short(274, 6),                Rational(33434, 1, 250), Rational(33437, 28, 10),
};

// Writes a picture file through the codecs.
void WriteImage(const QString& Path, const char* Mime, int W, int H, const TLxPropertyItems* Items = nullptr,
                double Dpi = 300, int Quality = 95)
{
  TLxLTBitmap B;
  MakePicture(B, W, H);
  TLxEncoderParams Params;
  Params.JpegQuality = Quality;
  Params.XResolution = Dpi;
  Params.YResolution = Dpi;
  // A null Items writes no metadata. Dpi sets both resolutions.
  Params.Properties = Items;
  const TLxPixels& P = *B.GetPixels();
  ASSERT_TRUE(LxSaveImageFile(Path, QString::fromLatin1(Mime), P.FBits, P.FStride, W, H, Params));
}

QByteArray ReadFile(const QString& Path)
{
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

void WriteFile(const QString& Path, const QByteArray& Data)
{
  QFile F(Path);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(F.write(Data), Data.size());
}

QByteArray Inverted16(QByteArray Data)
{
  // XORs at most the first 16 bytes with 0xFF, so applying it twice gives the data back. Data
  // shorter than 16 bytes is flipped entirely.
  for (int i = 0; i < 16 && i < Data.size(); ++i)
    Data[i] = char(uint8_t(Data[i]) ^ 0xFF);
  return Data;
}

// Records what the document asks of the window side.
struct TRecordingHost : ILxGraphicsDocumentHost
{
  QStringList Events;
  TLxGraphicsTool* Finished = nullptr;
  // Installs itself as the document host and keeps the previous one, which the destructor puts
  // back. Hosts created in nested scopes therefore restore each other in order.
  TRecordingHost() { FPrevious = LxSetGraphicsDocumentHost(this); }
  ~TRecordingHost() override { LxSetGraphicsDocumentHost(FPrevious); }
  // Returns no widget, so a document in these tests never creates a view.
  QWidget* CreateDocumentView(TLxGraphicsDocument*) override { return nullptr; }
  void DocumentOpened(TLxGraphicsDocument*) override { Events << "opened"; }
  void DocumentClosing(TLxGraphicsDocument*) override { Events << "closing"; }
  void DocumentSaving(TLxGraphicsDocument*) override { Events << "saving"; }
  void FinishTool(TLxGraphicsDocument*, TLxGraphicsTool* Tool) override
  {
    Events << "finish";
    Finished = Tool;
  }
  void ImageRectChanged(TLxGraphicsDocument*, const TRect& R) override
  {
    // Records the rectangle as left, top, right, bottom, so the tests can check exactly what was
    // reported.
    Events << QString::asprintf("changed %d,%d,%d,%d", R.Left, R.Top, R.Right, R.Bottom);
  }
  void ImageExtentChanged(TLxGraphicsDocument* D) override
  {
    Events << QString::asprintf("extent %dx%d", D->FImage->GetWidth(), D->FImage->GetHeight());
  }
  void ImagePixelsReplaced(TLxGraphicsDocument*) override { Events << "pixels"; }

private:
  ILxGraphicsDocumentHost* FPrevious;
};

// Answers the JPEG options dialog, counting how often it was asked and what it showed. The
// dialog is the documents' quality question meanwhile, as the program installs it.
struct TQualityAnswer
{
  // For the lifetime of this object, documents ask their JPEG quality through the real options
  // dialog. Previous is declared before Scope, so it is set before the responder is installed.
  TQualityAnswer() : Previous(LxSetJpegQualityQuestion(LxAskJPEGQuality)) {}
  ~TQualityAnswer() { LxSetJpegQualityQuestion(Previous); }
  TLxJpegQualityQuestion Previous;
  int Calls = 0;
  int Shown = -1;
  int Answer = 90;
  bool Ok = true;
  // Answers each dialog in place of the user. It counts the call, keeps the quality the form
  // showed, sets Answer, and returns 1 for OK or 2 for cancel.
  TLxJPEGOptionsResponderScope Scope{[this](TLxJPEGOptionsForm& Form) {
    ++Calls;
    Shown = Form.GetQuality();
    Form.SetQuality(Answer);
    return Ok ? 1 : 2;
  }};
};

class GraphicsDocumentTest : public ::testing::Test
{
protected:
  // A temporary folder that could not be created would make every Path() meaningless, so the test
  // stops here.
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString Path(const QString& Name) const { return FDir.filePath(Name); }

  // Loads into Doc; the format index on success.
  bool Load(TLxGraphicsDocument& Doc, const QString& File, int32_t& Format)
  {
    // An impossible format index, so a failed load can be shown to leave Format untouched.
    Format = 12345;
    return FFormats.Load(&Doc, File, Format);
  }

  QTemporaryDir FDir;
  // Shared by every load and save of one test, so FJpegQuality and FApplyOrientation carry over
  // from one save to the next.
  TLxGraphicsFormats FFormats;
};

// The lossless library off for the lifetime of a scope.
struct TWithoutLosslessLibrary
{
  // Initialising with a library name that cannot be found leaves lossless JPEG unavailable. The
  // default call in the destructor loads the usual library again.
  TWithoutLosslessLibrary() { LosslessJpegInitialize("libhalvora-absent.so.0"); }
  ~TWithoutLosslessLibrary() { LosslessJpegInitialize(); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The format table and the LXI test

TEST(GraphicsFormats, TableAndSaveFormats)
{
  TLxGraphicsFormats F;
  // Ten entries: ids 0 to 8 are checked below, and 9 is camera RAW.
  EXPECT_EQ(F.Count(), 10);
  // The starting JPEG quality, which is also what the dialog shows the first time it is asked.
  EXPECT_EQ(F.FJpegQuality, 80);
  const struct
  {
    const char* Name;
    const char* Mask;
    const char* Ext;
  } Want[] = {{"JPEG", "*.jpg;*.jpeg", ".jpg"}, {"TIFF", "*.tif;*.tiff", ".tif"}, {"PNG", "*.png", ".png"},
              {"BMP", "*.bmp;*.rle;*.dib", ".bmp"}, {"LXI", "*.lxi", ".lxi"}, {"HEIC", "*.heic;*.heif;*.hif", ".heic"},
              {"AVIF", "*.avif", ".avif"}, {"JPEG XL", "*.jxl", ".jxl"}, {"WebP", "*.webp", ".webp"}};
  for (int i = 0; i < 9; ++i) {
    const TLxFileFormatInfo Info = F.Items(i);
    EXPECT_EQ(Info.Id, i);
    EXPECT_EQ(Info.Description, QLatin1String(Want[i].Name));
    EXPECT_EQ(Info.Mask, QLatin1String(Want[i].Mask));
    EXPECT_EQ(Info.DefaultExt, QLatin1String(Want[i].Ext));
  }
  EXPECT_EQ(F.Items(9).Description, QStringLiteral("Camera RAW"));
  EXPECT_TRUE(F.Items(9).Mask.contains(QStringLiteral("*.dng;*.cr2;*.cr3")));
  // Indices outside the table give an entry with Id -1, on either side.
  EXPECT_EQ(F.Items(10).Id, -1);
  EXPECT_EQ(F.Items(-1).Id, -1);
  TLxFileFormatArray Save;
  F.GetSaveFormats(Save);
  // Every format but LXI and camera RAW (which is only read).
  ASSERT_EQ(Save.size(), 8u);
  // Id 4 (LXI) and id 9 (camera RAW) are the two absent from the save list.
  const int SaveIds[] = {0, 1, 2, 3, 5, 6, 7, 8};
  for (size_t i = 0; i < Save.size(); ++i)
    EXPECT_EQ(Save[i].Id, SaveIds[i]);
  TLxFileFormatArray Open;
  F.GetOpenFormats(Open);
  // The open list has two entries more than the table's ten.
  EXPECT_EQ(Open.size(), 12u);
}

TEST(GraphicsFormats, LxiHeaderTest)
{
  const QByteArray Jfif("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01", 18);
  // The APP1 case is tried with the marker text "Exif" and with "EXIF", and both count as an LXI
  // head once inverted.
  const QByteArray Exif("\xFF\xD8\xFF\xE1\x12\x34" "Exif\x00\x00II*\x00\x08\x00", 18);
  const QByteArray Png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01", 20);
  struct
  {
    QByteArray Stored;
    bool Lxi;
  } Cases[] = {
      {Inverted16(Jfif), true},
      {Inverted16(QByteArray(Exif).replace(6, 4, "Exif")), true},
      {Inverted16(QByteArray(Exif).replace(6, 4, "EXIF")), true},
      {Jfif, false},                      // a plain JPEG is not LXI, whatever its name
      {Inverted16(Png), false},
      {Inverted16(Jfif.left(16)), false}, // 16 bytes are not enough
  };
  for (const auto& C : Cases) {
    QByteArray Data = C.Stored;
    // Unscrambling inverts the head in place and returns true only for LXI data. Anything else is
    // returned false and left byte for byte as it was.
    EXPECT_EQ(LxUnscrambleLxiData(Data), C.Lxi);
    EXPECT_EQ(Data, C.Lxi ? Inverted16(C.Stored) : C.Stored);
  }
  QByteArray Plain = Jfif;
  // Scrambling plain JPEG data inverts its first 16 bytes.
  ASSERT_TRUE(LxScrambleLxiData(Plain));
  EXPECT_EQ(Plain, Inverted16(Jfif));
  // Data whose head is already inverted is refused and left unchanged, so scrambling twice cannot
  // undo itself.
  EXPECT_FALSE(LxScrambleLxiData(Plain));  // already scrambled
}

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(GraphicsDocumentTest, SampleOpensWithCameraMetadata)
{
  ASSERT_TRUE(QFileInfo::exists(kSample));
  TLxGraphicsDocument Doc;
  int32_t Format;
  ASSERT_TRUE(Load(Doc, kSample, Format));
  EXPECT_EQ(Format, LxGraphicsFormatJpeg);
  EXPECT_EQ(Doc.FImage->GetWidth(), 2592);
  EXPECT_EQ(Doc.FImage->GetHeight(), 1754);
  EXPECT_EQ(Doc.FProperties->FXResolution, 96);
  EXPECT_EQ(Doc.FProperties->FYResolution, 96);
  EXPECT_EQ(Doc.HasLosslessImage(), LosslessJpegAvailable());
  // Straight after loading, the original is an exact copy of the image.
  EXPECT_EQ(MaxDifference(*Doc.ImagePixels(), *Doc.OriginalPixels()), 0);
  // No tool edits: no working copy.
  EXPECT_FALSE(Doc.FWorkingCopy->FBits);

  const TLxPropertyItems Items = Doc.FProperties->PropertyItems();
  const struct
  {
    uint32_t Id;
    QByteArray Text;
  } Strings[] = {{271, "Samsung Techwin"}, {306, "2012:01:26 19:07:28"}};
  for (const auto& S : Strings) {
    const TLxPropertyItem* I = Find(Items, S.Id);
    ASSERT_NE(I, nullptr) << S.Id;
    // Building a QByteArray from constData() stops at the first zero byte, which drops the
    // terminator the stored value carries.
    EXPECT_EQ(QByteArray(I->Value.constData()), S.Text) << S.Id;
  }
  const TLxPropertyItem* Model = Find(Items, 272);
  ASSERT_NE(Model, nullptr);
  // contains(), so any text around the model name in the stored value does not matter.
  EXPECT_TRUE(QByteArray(Model->Value.constData()).contains("Digimax U-CA 5"));
  const TLxPropertyItem* Exposure = Find(Items, 33434);
  ASSERT_NE(Exposure, nullptr);
  // The value is compared byte for byte with what Rational builds, here 1/1000.
  EXPECT_EQ(Exposure->Value, Rational(33434, 1, 1000).Value);
  const TLxPropertyItem* FNumber = Find(Items, 33437);
  ASSERT_NE(FNumber, nullptr);
  EXPECT_EQ(FNumber->Value, Rational(33437, 58, 10).Value);

  // The sample's camera data survives a save through the codecs.
  TLxGraphicsDocument Copy;
  ASSERT_TRUE(Load(Copy, kSample, Format));
  // PNG goes through the codecs, so this checks that the codec path writes the camera items it was
  // given.
  ASSERT_TRUE(FFormats.Save(&Copy, Path("sample.png"), LxGraphicsFormatPng));
  TLxGraphicsDocument Back;
  ASSERT_TRUE(Load(Back, Path("sample.png"), Format));
  const TLxPropertyItems Again = Back.FProperties->PropertyItems();
  for (uint32_t Id : {271u, 272u, 306u, 33434u, 33437u}) {
    ASSERT_NE(Find(Again, Id), nullptr) << Id;
    EXPECT_EQ(Find(Again, Id)->Value, Find(Items, Id)->Value) << Id;
  }
}

// Opening a JPEG fills image and original with the decoded rows, also when the image takes the
// memory a closed picture of the same size left behind: the rows are those of the new file and
// the padding after each row is clear again. With and without the library.
TEST_F(GraphicsDocumentTest, JpegOpensIntoEqualImageAndOriginalAlsoInReusedMemory)
{
  // Large enough for released memory to be kept; 1699 pixels leave 3 bytes of padding a row.
  const int W = 1699, H = 1700;
  TLxLTBitmap Picture;
  MakePicture(Picture, W, H);
  const TLxPixels& P = *Picture.GetPixels();
  TLxEncoderParams Params;
  Params.JpegQuality = 90;
  ASSERT_TRUE(LxSaveImageFile(Path("first.jpg"), "image/jpeg", P.FBits, P.FStride, W, H, Params));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W * 3; ++x)
      P.FBits[ptrdiff_t(y) * P.FStride + x] ^= 0xFF;
  // With every colour byte inverted, the second file differs from the first almost everywhere, so
  // a row left over from the first picture cannot pass for the second.
  ASSERT_TRUE(LxSaveImageFile(Path("second.jpg"), "image/jpeg", P.FBits, P.FStride, W, H, Params));

  TLxCodecImage Codec;
  ASSERT_TRUE(Codec.OpenFile(Path("second.jpg")));
  TLxPixelBuffer Expected;
  ASSERT_TRUE(Expected.SetFormat(LxPixelFormat24, TRect(0, 0, W, H)));
  // The reference rows are decoded straight by the codec, independently of the document.
  ASSERT_TRUE(Codec.Decode(Expected.FBits, Expected.FStride));

  // 1699 × 3 = 5097 bytes of pixels. The stride asserted below is 5100, leaving 3 bytes of padding
  // per row.
  const size_t Used = size_t(W) * 3;
  // Returns whether every padding byte was zero. When Set is given, it also overwrites each
  // padding byte with *Set after reading it.
  auto Padding = [&](const TLxPixels& Q, uint8_t* Set) {
    bool Clear = true;
    for (int y = 0; y < H; ++y)
      for (size_t i = Used; i < size_t(Q.FStride); ++i) {
        uint8_t& b = Q.FBits[ptrdiff_t(y) * Q.FStride + ptrdiff_t(i)];
        Clear = Clear && b == 0;
        if (Set)
          b = *Set;
      }
    return Clear;
  };
  for (const bool Library : {true, false}) {
    SCOPED_TRACE(Library ? "with the library" : "without the library");
    // When engaged, the guard keeps the library off for this iteration only. It is destroyed at
    // the end of the loop body.
    std::optional<TWithoutLosslessLibrary> Off;
    if (!Library)
      Off.emplace();
    int32_t Format;
    {
      TLxGraphicsDocument First;
      ASSERT_TRUE(Load(First, Path("first.jpg"), Format));
      // The first document's padding is filled with 0xEE before it is destroyed, so memory that
      // the second document reuses would carry the dirt if nothing cleared it.
      uint8_t Dirt = 0xEE;
      for (const TLxPixels* Q : {static_cast<const TLxPixels*>(First.ImagePixels()),
                                 static_cast<const TLxPixels*>(First.OriginalPixels())}) {
        ASSERT_EQ(Q->FStride, int32_t(Used + 3));
        EXPECT_TRUE(Padding(*Q, &Dirt));
      }
    }
    TLxGraphicsDocument Second;
    ASSERT_TRUE(Load(Second, Path("second.jpg"), Format));
    EXPECT_EQ(Format, LxGraphicsFormatJpeg);
    // The JPEG object is present only when the library is on and available.
    EXPECT_EQ(Second.HasLosslessImage(), Library && LosslessJpegAvailable());
    for (const TLxPixels* Q : {static_cast<const TLxPixels*>(Second.ImagePixels()),
                               static_cast<const TLxPixels*>(Second.OriginalPixels())}) {
      ASSERT_NE(Q->FBits, nullptr);
      ASSERT_EQ(Q->FWidth, W);
      ASSERT_EQ(Q->FHeight, H);
      int Differing = 0;
      for (int y = 0; y < H; ++y)
        Differing += std::memcmp(Q->FBits + ptrdiff_t(y) * Q->FStride, Expected.FBits + ptrdiff_t(y) * Expected.FStride,
                                 Used) != 0;
      EXPECT_EQ(Differing, 0);
      // The new document's padding must be zero again, not the 0xEE left by the first one.
      EXPECT_TRUE(Padding(*Q, nullptr));
    }
  }
}

TEST_F(GraphicsDocumentTest, LxiIsRecognisedByContentAndTheFileStaysAsItWas)
{
  WriteImage(Path("plain.jpg"), "image/jpeg", 48, 32, &kCameraItems);
  const QByteArray Plain = ReadFile(Path("plain.jpg"));
  // The file name and the content disagree in both of these cases, so only the content can decide
  // the format.
  WriteFile(Path("scrambled.jpg"), Inverted16(Plain));  // LXI content under a JPEG name
  WriteFile(Path("plain.lxi"), Plain);                  // JPEG content under an LXI name
  WriteFile(Path("readonly.lxi"), Inverted16(Plain));
  // Read-only permission: loading an LXI file must not need to write it.
  ASSERT_EQ(::chmod(QFile::encodeName(Path("readonly.lxi")).constData(), 0444), 0);

  const struct
  {
    const char* File;
    int32_t Format;
  } Cases[] = {{"scrambled.jpg", LxGraphicsFormatLxi}, {"plain.lxi", LxGraphicsFormatJpeg},
               {"readonly.lxi", LxGraphicsFormatLxi}};
  TLxGraphicsDocument Reference;
  int32_t Format;
  ASSERT_TRUE(Load(Reference, Path("plain.jpg"), Format));
  for (const auto& C : Cases) {
    for (bool Library : {true, false}) {
      std::unique_ptr<TWithoutLosslessLibrary> Off;
      if (!Library)
        Off = std::make_unique<TWithoutLosslessLibrary>();
      // The bytes and the modification time before the load show that unscrambling happens in
      // memory only.
      const QByteArray Before = ReadFile(Path(C.File));
      const QFileInfo InfoBefore(Path(C.File));
      TLxGraphicsDocument Doc;
      ASSERT_TRUE(Load(Doc, Path(C.File), Format)) << C.File;
      EXPECT_EQ(Format, C.Format) << C.File;
      // Every case must decode to the very pixels of the plain JPEG, with and without the library.
      EXPECT_EQ(MaxDifference(*Doc.ImagePixels(), *Reference.ImagePixels()), 0) << C.File;
      ASSERT_NE(Doc.FProperties->IndexOf(271), -1) << C.File;
      EXPECT_EQ(ReadFile(Path(C.File)), Before) << C.File;
      EXPECT_EQ(QFileInfo(Path(C.File)).lastModified(), InfoBefore.lastModified()) << C.File;
      EXPECT_EQ(Doc.HasLosslessImage(), Library && LosslessJpegAvailable()) << C.File;
    }
  }
}

TEST_F(GraphicsDocumentTest, DamagedAndForeignFilesFailWithoutChangingTheDocument)
{
  // A truncated LXI file: the JPEG inside ends in the middle of its scan.
  const QByteArray Truncated = ReadFile(kData + "/codec_truncated_scan.jpg");
  ASSERT_GT(Truncated.size(), 16);
  QByteArray Lxi = Truncated;
  // Scrambling is refused if the truncated data does not begin with a plain head. In that case no
  // LXI file is written and the case is skipped below.
  if (LxScrambleLxiData(Lxi))
    WriteFile(Path("truncated.lxi"), Lxi);
  WriteFile(Path("empty.jpg"), QByteArray());
  WriteFile(Path("text.jpg"), QByteArray("not an image at all, only some words of text"));
  WriteFile(Path("header_only.jpg"), QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
  // 17 bytes, so the LXI head check has enough data to pass, yet no picture follows.
  WriteFile(Path("lxi_header_only.lxi"), Inverted16(QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00", 17)));
  QDir(FDir.path()).mkdir("folder.jpg");

  QStringList Files = {Path("empty.jpg"), Path("text.jpg"), Path("header_only.jpg"),
                       Path("lxi_header_only.lxi"), Path("folder.jpg"), Path("missing.png")};
  if (QFileInfo::exists(Path("truncated.lxi")))
    Files << Path("truncated.lxi");
  for (const char* F : {"codec_truncated_scan.jpg", "codec_huge_header.jpg", "codec_bad_crc.png",
                        "codec_truncated.png", "codec_bad_strip_offsets.tif", "codec_huge_size.bmp",
                        "codec_truncated.bmp"})
    Files << kData + "/" + F;

  WriteImage(Path("good.png"), "image/png", 9, 7);
  for (bool Library : {true, false}) {
    std::unique_ptr<TWithoutLosslessLibrary> Off;
    if (!Library)
      Off = std::make_unique<TWithoutLosslessLibrary>();
    for (const QString& File : Files) {
      TLxGraphicsDocument Doc;
      int32_t Format;
      // The good picture is loaded afresh for each damaged file, so each failure is judged against
      // a known 9 × 7 document.
      ASSERT_TRUE(Load(Doc, Path("good.png"), Format));
      const QByteArray Before = ReadFile(File);
      EXPECT_FALSE(Load(Doc, File, Format)) << qPrintable(File);
      // A failed load leaves the caller's format untouched.
      EXPECT_EQ(Format, 12345) << qPrintable(File);
      // The document still holds the picture it had.
      EXPECT_EQ(Doc.FImage->GetWidth(), 9) << qPrintable(File);
      // The original is kept as well as the image, not just the visible picture.
      EXPECT_EQ(Doc.OriginalRect().Width(), 9) << qPrintable(File);
      EXPECT_EQ(ReadFile(File), Before) << qPrintable(File);
    }
  }
}

TEST_F(GraphicsDocumentTest, ForeignFormatReadsAsMinusOneAndIsSavedOnlyInTableFormats)
{
  QImage Picture(6, 4, QImage::Format_RGB888);
  Picture.fill(QColor(10, 200, 30));
  // PPM is not in the format table, so it can only be read through the all-files path.
  ASSERT_TRUE(Picture.save(Path("picture.ppm"), "PPM"));
  TLxGraphicsDocument Doc;
  int32_t Format;
  ASSERT_TRUE(Load(Doc, Path("picture.ppm"), Format));
  EXPECT_EQ(Format, LxGraphicsFormatOther);
  EXPECT_FALSE(Doc.IsExchangeDocument());
  EXPECT_FALSE(Doc.HasLosslessImage());
  EXPECT_EQ(Doc.FProperties->FXResolution, LxDefaultResolution);
  const uint8_t* P = Doc.ImagePixels()->PixelPtr(5, 3);
  EXPECT_EQ(P[0], 30);
  EXPECT_EQ(P[1], 200);
  EXPECT_EQ(P[2], 10);
  // Never written back as an exchange file, but Save As in a table format works.
  const QByteArray Before = ReadFile(Path("picture.ppm"));
  // A document that is not an exchange document cannot be saved with LxGraphicsFormatOther, and
  // the file is not touched.
  EXPECT_FALSE(FFormats.Save(&Doc, Path("picture.ppm"), LxGraphicsFormatOther));
  EXPECT_EQ(ReadFile(Path("picture.ppm")), Before);
  EXPECT_TRUE(FFormats.Save(&Doc, Path("picture.png"), LxGraphicsFormatPng));

  // A GIF (4 x 2, colour 0A14C8 with one C81E0A pixel at (3, 1)) through the all-files filter.
  TLxGraphicsDocument Gif;
  ASSERT_TRUE(Load(Gif, kData + "/doc_other_format.gif", Format));
  EXPECT_EQ(Format, LxGraphicsFormatOther);
  EXPECT_FALSE(Gif.IsExchangeDocument());
  ASSERT_EQ(Gif.ImageRect(), TRect(0, 0, 4, 2));
  // The bytes are blue, green, red, so 0A14C8 is stored as C8 14 0A.
  const uint8_t Plain[3] = {0xC8, 0x14, 0x0A}, Spot[3] = {0x0A, 0x1E, 0xC8};
  EXPECT_EQ(std::memcmp(Gif.ImagePixels()->PixelPtr(0, 0), Plain, 3), 0);
  EXPECT_EQ(std::memcmp(Gif.ImagePixels()->PixelPtr(3, 1), Spot, 3), 0);
}

TEST_F(GraphicsDocumentTest, ExchangeHandlersComeFirstAndReceiveTheSave)
{
  WriteImage(Path("exchange.png"), "image/png", 5, 5);
  QStringList Calls;
  LxSetExchangeFileHandlers(
      [&](const QString& File, TLxGraphicsDocument* Doc) {
        Calls << "load " + QFileInfo(File).fileName();
        // Reading shows the hourglass.
        if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
          Calls << "hourglass";
        // The load handler replaces the picture with a 3 × 2 one, which is how the test can tell
        // that it ran instead of the PNG reader.
        return Doc->FImage->SetSize(3, 2) && Doc->SetOriginal(*Doc->ImagePixels());
      },
      [&](const QString& File, TLxGraphicsDocument*) {
        Calls << "save " + QFileInfo(File).fileName();
        return true;
      });
  TLxGraphicsDocument Doc;
  int32_t Format;
  const bool Loaded = Load(Doc, Path("exchange.png"), Format);
  // The document was loaded by the exchange handler, so this save goes to the exchange save
  // handler, not to a codec.
  const bool Saved = FFormats.Save(&Doc, Path("exchange.png"), LxGraphicsFormatOther);
  // The handlers are removed before any assertion can end the test, so no later test finds them
  // installed.
  LxSetExchangeFileHandlers(nullptr, nullptr);
  ASSERT_TRUE(Loaded);
  EXPECT_EQ(Format, LxGraphicsFormatOther);
  EXPECT_TRUE(Doc.IsExchangeDocument());
  EXPECT_EQ(Doc.FImage->GetWidth(), 3);
  // The working copy follows the exchange reader's image too, and printing gets a size.
  EXPECT_FALSE(Doc.FWorkingCopy->FBits);
  EXPECT_EQ(Doc.FProperties->FXResolution, LxDefaultResolution);
  EXPECT_TRUE(Saved);
  EXPECT_EQ(Calls, QStringList({"load exchange.png", "hourglass", "save exchange.png"}));
  // The wait cursor shown during the load is taken away again afterwards.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Saving

struct TRoundTripCase
{
  int32_t Format;
  const char* Name;
  // The largest channel difference allowed after the round trip.
  int MaxError;  // 0: lossless
  // False for formats that carry no metadata, whose items are not checked.
  bool KeepsExif;
};

class GraphicsDocumentRoundTrip : public GraphicsDocumentTest, public ::testing::WithParamInterface<TRoundTripCase>
{
};

TEST_P(GraphicsDocumentRoundTrip, KeepsPixelsResolutionAndMetadata)
{
  const TRoundTripCase& C = GetParam();
  // The source is a PNG, so JPEG and LXI go through the codecs, not the JPEG object.
  WriteImage(Path("source.png"), "image/png", 37, 23, &kCameraItems, 300);
  TLxGraphicsDocument Doc;
  int32_t Format;
  ASSERT_TRUE(Load(Doc, Path("source.png"), Format));
  ASSERT_EQ(Format, LxGraphicsFormatPng);
  // An embedded thumbnail as a camera file has it (offset, length and format of its data).
  Doc.FProperties->SetValue(0x501B, 1, 4, "\xFF\xD8\xFF\xD9");
  Doc.FProperties->SetValue(0x5029, 3, 2, "\x01\x00");
  Doc.FProperties->SetValue(0x501A, 3, 2, "\x01\x00");

  TQualityAnswer Answer;
  Answer.Answer = 95;
  const QString Target = Path(QString("out.") + C.Name);
  ASSERT_TRUE(FFormats.Save(&Doc, Target, C.Format));
  // Only plain JPEG asks for a quality. LXI does not ask.
  EXPECT_EQ(Answer.Calls, C.Format == LxGraphicsFormatJpeg ? 1 : 0);
  // The embedded thumbnail group is dropped from the document's own list; 0x501A stays.
  EXPECT_EQ(Doc.FProperties->IndexOf(0x501B), -1);
  EXPECT_EQ(Doc.FProperties->IndexOf(0x5029), -1);
  EXPECT_NE(Doc.FProperties->IndexOf(0x501A), -1);

  TLxGraphicsDocument Back;
  ASSERT_TRUE(Load(Back, Target, Format));
  EXPECT_EQ(Format, C.Format);
  EXPECT_EQ(Back.FProperties->FXResolution, 300);
  EXPECT_EQ(Back.FProperties->FYResolution, 300);
  // -1 would mean a size mismatch, which the Worst >= 0 check rejects.
  const int Worst = MaxDifference(*Back.ImagePixels(), *Doc.ImagePixels());
  if (C.MaxError == 0)
    EXPECT_EQ(Worst, 0);
  else
    EXPECT_TRUE(Worst >= 0 && Worst <= C.MaxError) << Worst;
  const TLxPropertyItems Got = Back.FProperties->PropertyItems();
  EXPECT_EQ(Find(Got, 0x501B), nullptr);
  // BMP ends here, after the thumbnail check, because it has no camera items to compare.
  if (!C.KeepsExif)
    return;
  for (const TLxPropertyItem& Want : kCameraItems) {
    const TLxPropertyItem* Have = Find(Got, Want.Id);
    ASSERT_NE(Have, nullptr) << Want.Id;
    EXPECT_EQ(Have->Type, Want.Type) << Want.Id;
    EXPECT_EQ(Have->Value, Want.Value) << Want.Id;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, GraphicsDocumentRoundTrip,
                         ::testing::Values(TRoundTripCase{LxGraphicsFormatJpeg, "jpg", 24, true},
                                           TRoundTripCase{LxGraphicsFormatTiff, "tif", 0, true},
                                           TRoundTripCase{LxGraphicsFormatPng, "png", 0, true},
                                           // BMP files carry no metadata.
                                           TRoundTripCase{LxGraphicsFormatBmp, "bmp", 0, false},
                                           TRoundTripCase{LxGraphicsFormatLxi, "lxi", 6, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(GraphicsDocumentTest, LxiThroughTheCodecsIsAQuality100JpegWithItsHeadInverted)
{
  WriteImage(Path("source.png"), "image/png", 40, 24, &kCameraItems);
  TLxGraphicsDocument Doc;
  int32_t Format;
  ASSERT_TRUE(Load(Doc, Path("source.png"), Format));
  // Set low on purpose: an LXI save written at this quality would show in the save hint below.
  FFormats.FJpegQuality = 10;  // not used for LXI
  TQualityAnswer Answer;
  ASSERT_TRUE(FFormats.Save(&Doc, Path("out.lxi"), LxGraphicsFormatLxi));
  EXPECT_EQ(Answer.Calls, 0);
  EXPECT_EQ(FFormats.FJpegQuality, 10);

  const QByteArray Stored = ReadFile(Path("out.lxi"));
  const QByteArray Plain = Inverted16(Stored);
  ASSERT_TRUE(LxIsPlainLxiHeader(reinterpret_cast<const uint8_t*>(Plain.constData())));
  // Past the first 16 bytes, the LXI file is the plain JPEG unchanged.
  EXPECT_EQ(Stored.mid(16), Plain.mid(16));
  WriteFile(Path("plain.jpg"), Plain);
  IBJPEGRef Jpeg;
  // The hint is checked only when a JPEG object can be created at all.
  if (CreateJpegObject(Jpeg) == kBJPEG_S_OK && Jpeg) {
    ASSERT_NE(Jpeg->Load(Path("plain.jpg"), 0), 0);
    uint16_t Hint[2] = {0, 0};
    Jpeg->GetSaveHint(Hint);
    // The first value of the save hint is expected to be 100, the quality in this test's name.
    EXPECT_EQ(Hint[0], 100);
  }
  TLxGraphicsDocument Back;
  ASSERT_TRUE(Load(Back, Path("plain.jpg"), Format));
  EXPECT_LE(MaxDifference(*Back.ImagePixels(), *Doc.ImagePixels()), 8);
}

TEST_F(GraphicsDocumentTest, QualityDialogWhenTheLibraryIsAbsent)
{
  TWithoutLosslessLibrary Off;
  WriteImage(Path("photo.jpg"), "image/jpeg", 32, 32, &kCameraItems);
  TLxGraphicsDocument Doc;
  int32_t Format;
  ASSERT_TRUE(Load(Doc, Path("photo.jpg"), Format));
  ASSERT_FALSE(Doc.HasLosslessImage());
  // A rotated document has to be encoded again, and without the library that means a quality must
  // be asked for.
  ASSERT_TRUE(Doc.RotateLeft());

  TQualityAnswer Answer;
  Answer.Answer = 70;
  ASSERT_TRUE(FFormats.Save(&Doc, Path("first.jpg"), LxGraphicsFormatJpeg));
  EXPECT_EQ(Answer.Calls, 1);
  // The first dialog shows the table's starting quality of 80.
  EXPECT_EQ(Answer.Shown, 80);  // the first time
  // The answer becomes the quality for the next save.
  EXPECT_EQ(FFormats.FJpegQuality, 70);
  ASSERT_TRUE(FFormats.Save(&Doc, Path("second.jpg"), LxGraphicsFormatJpeg));
  EXPECT_EQ(Answer.Shown, 70);  // the last quality

  // Cancel: no file, an existing one untouched, the quality kept.
  Answer.Ok = false;
  Answer.Answer = 20;
  const QByteArray Before = ReadFile(Path("second.jpg"));
  EXPECT_FALSE(FFormats.Save(&Doc, Path("second.jpg"), LxGraphicsFormatJpeg));
  EXPECT_FALSE(FFormats.Save(&Doc, Path("third.jpg"), LxGraphicsFormatJpeg));
  EXPECT_EQ(ReadFile(Path("second.jpg")), Before);
  EXPECT_FALSE(QFileInfo::exists(Path("third.jpg")));
  EXPECT_EQ(FFormats.FJpegQuality, 70);
}

TEST_F(GraphicsDocumentTest, RotateThenSaveGoesThroughTheJpegObjectWithoutTheDialog)
{
  if (!LosslessJpegAvailable())
    GTEST_SKIP() << "lossless JPEG library not available";
  WriteImage(Path("photo.jpg"), "image/jpeg", 64, 48, &kCameraItems, 300, 85);
  for (int32_t Target : {LxGraphicsFormatJpeg, LxGraphicsFormatLxi}) {
    TLxGraphicsDocument Doc;
    int32_t Format;
    ASSERT_TRUE(Load(Doc, Path("photo.jpg"), Format));
    ASSERT_TRUE(Doc.HasLosslessImage());
    ASSERT_TRUE(Doc.RotateLeft());
    TQualityAnswer Answer;
    const QString Out = Path(Target == LxGraphicsFormatLxi ? "turned.lxi" : "turned.jpg");
    ASSERT_TRUE(FFormats.Save(&Doc, Out, Target));
    EXPECT_EQ(Answer.Calls, 0);

    TLxGraphicsDocument Back;
    ASSERT_TRUE(Load(Back, Out, Format));
    EXPECT_EQ(Format, Target);
    EXPECT_EQ(Back.FImage->GetWidth(), 48);
    EXPECT_EQ(Back.FImage->GetHeight(), 64);
    // The compressed data was turned, not decoded and encoded again: the quantisation stays.
    uint16_t Hint[2], BackHint[2];
    IBJPEGRef Source;
    ASSERT_EQ(CreateJpegObject(Source), kBJPEG_S_OK);
    ASSERT_NE(Source->Load(Path("photo.jpg"), 0), 0);
    Source->GetSaveHint(Hint);
    Back.FLosslessJpeg->GetSaveHint(BackHint);
    EXPECT_EQ(Hint[0], BackHint[0]);
    EXPECT_EQ(Hint[1], BackHint[1]);
    EXPECT_LE(MaxDifference(*Back.ImagePixels(), *Doc.ImagePixels()), 8);
    ASSERT_NE(Back.FProperties->IndexOf(271), -1);
  }
}

TEST_F(GraphicsDocumentTest, SavingOverAFileReplacesItOnlyWhenTheNewOneIsComplete)
{
  WriteImage(Path("source.png"), "image/png", 16, 16, &kCameraItems);
  TLxGraphicsDocument Doc;
  int32_t Format;
  ASSERT_TRUE(Load(Doc, Path("source.png"), Format));
  const QByteArray Old("an older file that another name still refers to");
  for (int32_t Target : {LxGraphicsFormatJpeg, LxGraphicsFormatTiff, LxGraphicsFormatPng, LxGraphicsFormatBmp,
                         LxGraphicsFormatLxi}) {
    // One file name per format, so each iteration starts from its own old file.
    const QString File = Path(QString::asprintf("target%d", Target));
    const QString Link = File + ".link";
    WriteFile(File, Old);
    // link() fails if the name already exists, so a leftover link is removed first.
    QFile::remove(Link);
    // The hard link shares the file's data. Had the save written into the existing file, the link
    // would show the new content.
    ASSERT_EQ(::link(QFile::encodeName(File).constData(), QFile::encodeName(Link).constData()), 0);
    TQualityAnswer Answer;
    ASSERT_TRUE(FFormats.Save(&Doc, File, Target)) << Target;
    // A new file took the name; the old one was never opened for writing.
    EXPECT_EQ(ReadFile(Link), Old) << Target;
    EXPECT_NE(ReadFile(File), Old) << Target;
  }
  // No temporary files are left behind.
  const QStringList Left = QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden);
  // Any hidden dot-file still in the folder fails the check.
  for (const QString& Name : Left)
    EXPECT_FALSE(Name.startsWith('.')) << qPrintable(Name);
}

TEST_F(GraphicsDocumentTest, LosslessLxiSaveReplacesAtomicallyToo)
{
  if (!LosslessJpegAvailable())
    GTEST_SKIP() << "lossless JPEG library not available";
  WriteImage(Path("photo.jpg"), "image/jpeg", 32, 32);
  TLxGraphicsDocument Doc;
  int32_t Format;
  ASSERT_TRUE(Load(Doc, Path("photo.jpg"), Format));
  const QByteArray Old("an older file");
  WriteFile(Path("out.lxi"), Old);
  ASSERT_EQ(::link(QFile::encodeName(Path("out.lxi")).constData(), QFile::encodeName(Path("old.lxi")).constData()), 0);
  ASSERT_TRUE(FFormats.Save(&Doc, Path("out.lxi"), LxGraphicsFormatLxi));
  EXPECT_EQ(ReadFile(Path("old.lxi")), Old);
  // An unchanged JPEG saved as LXI through the JPEG object is the source file byte for byte, with
  // only its head inverted.
  EXPECT_EQ(Inverted16(ReadFile(Path("out.lxi"))), ReadFile(Path("photo.jpg")));
  for (const QString& Name : QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden))
    EXPECT_FALSE(Name.startsWith('.')) << qPrintable(Name);
}

// ---------------------------------------------------------------------------------------------
// Geometric operations

using TDocumentOperation = bool (TLxGraphicsDocument::*)();

TEST_F(GraphicsDocumentTest, TurnsKeepImageOriginalWorkingCopyAndJpegObjectInStep)
{
  WriteImage(Path("photo.jpg"), "image/jpeg", 40, 24);
  const struct
  {
    const char* Name;
    TDocumentOperation Op;
    int W, H;
  } Cases[] = {{"RotateLeft", &TLxGraphicsDocument::RotateLeft, 24, 40},
               {"RotateRight", &TLxGraphicsDocument::RotateRight, 24, 40},
               {"MirrorHorizontal", &TLxGraphicsDocument::MirrorHorizontal, 40, 24},
               {"FlipVertical", &TLxGraphicsDocument::FlipVertical, 40, 24}};
  for (const auto& C : Cases) {
    TRecordingHost Host;
    TLxGraphicsDocument Doc;
    int32_t Format;
    ASSERT_TRUE(Load(Doc, Path("photo.jpg"), Format));
    TLxLTBitmap Before;
    // A copy of the pixels before the operation, for the corner check.
    ASSERT_TRUE(Before.Assign(*Doc.ImagePixels()));
    ASSERT_TRUE((Doc.*C.Op)()) << C.Name;
    ASSERT_EQ(Doc.FImage->GetWidth(), C.W) << C.Name;
    ASSERT_EQ(Doc.FImage->GetHeight(), C.H) << C.Name;
    EXPECT_EQ(MaxDifference(*Doc.ImagePixels(), *Doc.OriginalPixels()), 0) << C.Name;
    EXPECT_FALSE(Doc.FWorkingCopy->FBits) << C.Name;
    // A geometric change is reported once, as a change of extent, and as nothing else.
    EXPECT_EQ(Host.Events, QStringList(QString::asprintf("extent %dx%d", C.W, C.H))) << C.Name;
    // A hand-checked corner: the pixel that was at the top-left.
    const uint8_t* Was = Before.GetPixels()->PixelPtr(0, 0);
    // Where the former top-left pixel lands. RotateRight and MirrorHorizontal move it to the right
    // edge, and RotateLeft and FlipVertical move it to the bottom edge.
    const int X = (C.Op == &TLxGraphicsDocument::RotateRight || C.Op == &TLxGraphicsDocument::MirrorHorizontal) ? C.W - 1 : 0;
    const int Y = (C.Op == &TLxGraphicsDocument::RotateLeft || C.Op == &TLxGraphicsDocument::FlipVertical) ? C.H - 1 : 0;
    EXPECT_EQ(std::memcmp(Doc.ImagePixels()->PixelPtr(X, Y), Was, 3), 0) << C.Name;
    // When the JPEG object exists, it must decode to exactly the turned image.
    if (Doc.HasLosslessImage()) {
      ASSERT_EQ(Doc.FLosslessJpeg->Width(), C.W);
      ASSERT_EQ(Doc.FLosslessJpeg->Height(), C.H);
      TLxLTBitmap Decoded;
      ASSERT_TRUE(Decoded.SetSize(C.W, C.H));
      ASSERT_NE(Doc.FLosslessJpeg->Decode(Decoded.GetPixels()->FBits, Decoded.GetPixels()->FStride, 0), 0);
      EXPECT_EQ(MaxDifference(*Decoded.GetPixels(), *Doc.ImagePixels()), 0) << C.Name;
    }
  }
}

TEST_F(GraphicsDocumentTest, CropMovesTheJpegObjectOntoItsBlockGrid)
{
  if (!LosslessJpegAvailable())
    GTEST_SKIP() << "lossless JPEG library not available";
  // 4:2:0 sampling: 16 x 16 blocks.
  WriteImage(Path("photo.jpg"), "image/jpeg", 160, 96);
  TLxGraphicsDocument Doc;
  int32_t Format;
  ASSERT_TRUE(Load(Doc, Path("photo.jpg"), Format));
  ASSERT_TRUE(Doc.HasLosslessImage());
  ASSERT_EQ(Doc.FLosslessJpeg->BlockWidth(), 16);
  ASSERT_EQ(Doc.FLosslessJpeg->BlockHeight(), 16);
  TLxLTBitmap Before;
  ASSERT_TRUE(Before.Assign(*Doc.ImagePixels()));

  // The image gets exactly the rectangle asked for. The JPEG object's crop instead starts at the
  // block grid: 13 and 7 round down to 0 on a 16-pixel grid.
  ASSERT_TRUE(Doc.Crop(TRect(13, 7, 113, 57)));
  ASSERT_EQ(Doc.ImageRect(), TRect(0, 0, 100, 50));
  ASSERT_EQ(Doc.OriginalRect(), TRect(0, 0, 100, 50));
  EXPECT_EQ(MaxDifference(*Before.GetPixels(), *Doc.ImagePixels(), TRect(13, 7, 113, 57)), 0);
  EXPECT_EQ(MaxDifference(*Doc.ImagePixels(), *Doc.OriginalPixels()), 0);
  EXPECT_FALSE(Doc.FWorkingCopy->FBits);
  // The JPEG object holds (0, 0, 100, 50) of the picture.
  ASSERT_EQ(Doc.FLosslessJpeg->Width(), 100);
  ASSERT_EQ(Doc.FLosslessJpeg->Height(), 50);
  TLxLTBitmap Decoded;
  ASSERT_TRUE(Decoded.SetSize(100, 50));
  ASSERT_NE(Doc.FLosslessJpeg->Decode(Decoded.GetPixels()->FBits, Decoded.GetPixels()->FStride, 0), 0);
  // The JPEG object decodes to the top-left 100 × 50 of the old picture, not to the cropped area.
  EXPECT_EQ(MaxDifference(*Before.GetPixels(), *Decoded.GetPixels(), TRect(0, 0, 100, 50)), 0);

  // Outside the image nothing happens; a partial overlap is clipped.
  EXPECT_FALSE(Doc.Crop(TRect(200, 200, 300, 300)));
  EXPECT_EQ(Doc.ImageRect(), TRect(0, 0, 100, 50));
  // (-5, 40, 10, 90) clipped to the 100 × 50 image becomes (0, 40, 10, 50), which is 10 × 10.
  ASSERT_TRUE(Doc.Crop(TRect(-5, 40, 10, 90)));
  EXPECT_EQ(Doc.ImageRect(), TRect(0, 0, 10, 10));
}

TEST_F(GraphicsDocumentTest, ResizeOfTheOriginalRoundsHalvesToEvenWithAMinimumOfOne)
{
  // The original is scaled by the same factor as the image: for example, 500 / 1000 turns 2000 ×
  // 1600 into 1000 × 800.
  const struct
  {
    int OW, OH;      // original
    int W, H;        // new image size (image is 1000 x 800)
    bool WithOriginal;
    int WantOW, WantOH;
  } Cases[] = {
      {2000, 1600, 500, 400, true, 1000, 800},
      {1000, 800, 500, 400, true, 500, 400},  // the image's size: exactly the new size
      {3, 3, 100, 80, true, 1, 1},            // 0.3 would be 0
      {25, 35, 100, 80, true, 2, 4},          // 2.5 -> 2, 3.5 -> 4
      {2000, 1600, 500, 400, false, 2000, 1600},
  };
  for (const auto& C : Cases) {
    TRecordingHost Host;
    TLxGraphicsDocument Doc;
    ASSERT_TRUE(Doc.FImage->SetSize(1000, 800));
    TLxLTBitmap Original;
    ASSERT_TRUE(Original.SetSize(C.OW, C.OH));
    ASSERT_TRUE(Doc.SetOriginal(*Original.GetPixels()));
    // With WithOriginal false, the original keeps its size whatever the image becomes.
    ASSERT_TRUE(Doc.Resize(C.W, C.H, C.WithOriginal));
    EXPECT_EQ(Doc.ImageRect(), TRect(0, 0, C.W, C.H));
    EXPECT_EQ(Doc.OriginalRect().Width(), C.WantOW) << C.OW;
    EXPECT_EQ(Doc.OriginalRect().Height(), C.WantOH) << C.OH;
    EXPECT_FALSE(Doc.FWorkingCopy->FBits);
    EXPECT_EQ(Host.Events, QStringList(QString::asprintf("extent %dx%d", C.W, C.H)));
  }
}

TEST_F(GraphicsDocumentTest, ResizeCanvasHandsTheToolTheNewPixels)
{
  TRecordingHost Host;
  TLxGraphicsDocument Doc;
  MakePicture(*Doc.FImage, 10, 6);
  ASSERT_TRUE(Doc.SetOriginal(*Doc.ImagePixels()));
  TLxLTBitmap Before;
  ASSERT_TRUE(Before.Assign(*Doc.ImagePixels()));
  // 10 × 6 becomes 14 × 4: the top 10 × 4 is kept, and the new area is filled with black.
  ASSERT_TRUE(Doc.ResizeCanvas(14, 4, true));
  EXPECT_EQ(Doc.ImageRect(), TRect(0, 0, 14, 4));
  EXPECT_EQ(Doc.OriginalRect(), TRect(0, 0, 14, 4));
  EXPECT_EQ(MaxDifference(*Before.GetPixels(), *Doc.ImagePixels(), TRect(0, 0, 10, 4)), 0);
  const uint8_t Black[3] = {0, 0, 0};
  EXPECT_EQ(std::memcmp(Doc.ImagePixels()->PixelPtr(13, 3), Black, 3), 0);
  // The tool is first told of new pixels, then of the new extent.
  EXPECT_EQ(Host.Events, QStringList({"pixels", "extent 14x4"}));
}

TEST_F(GraphicsDocumentTest, SaveAndRestoreImagesForUndo)
{
  TRecordingHost Host;
  TLxGraphicsDocument Doc;
  MakePicture(*Doc.FImage, 12, 8);
  TLxLTBitmap Opened;
  MakePicture(Opened, 24, 16);
  ASSERT_TRUE(Doc.SetOriginal(*Opened.GetPixels()));
  ASSERT_TRUE(Doc.ResetWorkingCopy());
  TLxPixelBuffer Image, Original;
  // Copies of the image and the original, taken before the crop that RestoreImages will undo.
  ASSERT_TRUE(Doc.SaveImages(&Image, &Original));
  ASSERT_TRUE(Doc.Crop(TRect(2, 2, 6, 6)));
  // Restoring also releases the working copy and reports the restored extent.
  ASSERT_TRUE(Doc.RestoreImages(&Image, &Original));
  EXPECT_EQ(Doc.ImageRect(), TRect(0, 0, 12, 8));
  EXPECT_EQ(Doc.OriginalRect(), TRect(0, 0, 24, 16));
  EXPECT_EQ(MaxDifference(*Doc.ImagePixels(), Image), 0);
  EXPECT_EQ(MaxDifference(*Doc.OriginalPixels(), Original), 0);
  EXPECT_FALSE(Doc.FWorkingCopy->FBits);
  EXPECT_EQ(Host.Events.last(), "extent 12x8");
  // Without an original buffer the original stays.
  ASSERT_TRUE(Doc.RotateLeft());
  TLxPixelBuffer Turned;
  ASSERT_TRUE(Doc.SaveImages(&Turned, nullptr));
  // Given no original buffer, RestoreImages leaves the original alone, so it stays turned from 24
  // × 16 to 16 × 24.
  ASSERT_TRUE(Doc.RestoreImages(&Image, nullptr));
  EXPECT_EQ(Doc.OriginalRect(), TRect(0, 0, 16, 24));
}

TEST_F(GraphicsDocumentTest, TheOriginalWaitsInTheTemporaryFileAndFollowsEveryGeometricChange)
{
  TRecordingHost Host;
  TLxGraphicsDocument Doc;
  MakePicture(*Doc.FImage, 12, 8);
  ASSERT_TRUE(Doc.SetOriginal(*Doc.ImagePixels()));
  ASSERT_TRUE(Doc.ResetWorkingCopy());
  // Nothing of it stays in memory until it is shown.
  const TLxHistoryStore& Store = Doc.History()->Store();
  // Straight after ResetWorkingCopy, the original is held only in the history store's file and not
  // in memory.
  EXPECT_EQ(Store.ResidentBytes(), 0);
  EXPECT_GT(Store.SpilledBytes(), 0);

  TLxLTBitmap Expected;
  ASSERT_TRUE(Expected.Assign(*Doc.ImagePixels()));
  ASSERT_TRUE(Doc.RotateRight());
  ASSERT_TRUE(Expected.RotateRight());
  // After RotateRight the image is 8 × 12, so the crop is clipped to (1, 2, 8, 7), the same
  // rectangle the reference uses.
  ASSERT_TRUE(Doc.Crop(TRect(1, 2, 30, 7)));
  ASSERT_TRUE(Expected.Crop(TRect(1, 2, 8, 7)));
  ASSERT_TRUE(Doc.Resize(5, 4, true));
  auto Resized = Expected.ResizedCopy(5, 4);
  ASSERT_TRUE(Resized);
  ASSERT_TRUE(Doc.ResizeCanvas(7, 6, true));
  ASSERT_TRUE(Resized->ResizeCanvas(7, 6));
  ASSERT_EQ(Doc.OriginalRect(), TRect(0, 0, 7, 6));
  ASSERT_TRUE(Doc.OriginalPixels());
  // Rotation, crop, resize and canvas change were all carried over to the spilled original, step
  // for step.
  EXPECT_EQ(MaxDifference(*Doc.OriginalPixels(), *Resized->GetPixels()), 0);
  // A crop that misses the original changes neither picture.
  EXPECT_FALSE(Doc.Crop(TRect(50, 50, 60, 60)));
  EXPECT_EQ(Doc.OriginalRect(), TRect(0, 0, 7, 6));
  // Once released, the original is read back from the store on the next request.
  Doc.ReleaseOriginal();
  ASSERT_TRUE(Doc.OriginalPixels());
  EXPECT_EQ(MaxDifference(*Doc.OriginalPixels(), *Resized->GetPixels()), 0);
}

TEST_F(GraphicsDocumentTest, ThumbnailOfTheImageFitsTheSquare)
{
  TLxGraphicsDocument Doc;
  ASSERT_TRUE(Doc.FImage->SetSize(200, 100));
  const TLxPixels& P = *Doc.ImagePixels();
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      uint8_t* p = P.PixelPtr(x, y);
      p[0] = 40, p[1] = 120, p[2] = 220;
    }
  std::unique_ptr<TLxLTBitmap> Thumb = Doc.CreateThumbnail(50);
  ASSERT_TRUE(Thumb);
  // 200 × 100 fitted into a 50-pixel square gives 50 × 25.
  EXPECT_EQ(Thumb->GetBoundsRect(), TRect(0, 0, 50, 25));
  // A flat picture stays flat under Lanczos.
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 50; ++x) {
      const uint8_t* p = Thumb->GetPixels()->PixelPtr(x, y);
      ASSERT_TRUE(p[0] == 40 && p[1] == 120 && p[2] == 220) << x << "," << y;
    }
  TLxGraphicsDocument Empty;
  // An empty document has no thumbnail.
  EXPECT_FALSE(Empty.CreateThumbnail(50));
}

// ---------------------------------------------------------------------------------------------
// Editing state and document events

TEST_F(GraphicsDocumentTest, EditingStateFollowsTheTools)
{
  TRecordingHost Host;
  TLxGraphicsDocument Doc;
  auto* ToolA = reinterpret_cast<TLxGraphicsTool*>(0x1000);
  auto* ToolB = reinterpret_cast<TLxGraphicsTool*>(0x2000);
  Doc.BeginEditing(ToolA);
  EXPECT_TRUE(Doc.FEditing);
  EXPECT_EQ(Doc.FEditingTool, ToolA);
  // Changed rectangles are united, so (1, 1, 4, 4) and (10, 0, 12, 2) give (1, 0, 12, 4). Each one
  // is also reported to the host as given.
  Doc.AddChangedRect(TRect(1, 1, 4, 4), false);
  Doc.AddChangedRect(TRect(10, 0, 12, 2), false);
  EXPECT_EQ(Doc.FChangedRect, TRect(1, 0, 12, 4));
  // With true, the new rectangle replaces the collected one instead of joining it.
  Doc.AddChangedRect(TRect(5, 5, 6, 6), true);
  EXPECT_EQ(Doc.FChangedRect, TRect(5, 5, 6, 6));
  // A second tool finishes the first one's editing.
  Doc.BeginEditing(ToolB);
  EXPECT_EQ(Host.Finished, ToolA);
  EXPECT_TRUE(Doc.FChangedRect.IsEmpty());
  EXPECT_EQ(Doc.FEditingTool, ToolB);
  // EndEditing clears only the editing flag, while StopEditing also forgets the tool.
  Doc.EndEditing(false);
  EXPECT_FALSE(Doc.FEditing);
  EXPECT_EQ(Doc.FEditingTool, ToolB);  // stays set
  Doc.StopEditing();
  EXPECT_EQ(Doc.FEditingTool, nullptr);
  EXPECT_EQ(Host.Events, QStringList({"changed 1,1,4,4", "changed 10,0,12,2", "changed 5,5,6,6", "finish"}));

  Host.Events.clear();
  Doc.Opened();
  Doc.BeforeSave();
  Doc.BeforeClose();
  EXPECT_EQ(Host.Events, QStringList({"opened", "saving", "closing"}));
  // Saving announces itself to the tools before writing.
  MakePicture(*Doc.FImage, 4, 4);
  Host.Events.clear();
  ASSERT_TRUE(FFormats.Save(&Doc, Path("events.png"), LxGraphicsFormatPng));
  EXPECT_EQ(Host.Events, QStringList("saving"));
}

// ---------------------------------------------------------------------------------------------
// File information and thumbnails for the dialogs

namespace {
QString TestText(int Id)
{
  // Every localised text becomes "T" followed by its id, so the expected descriptions do not
  // depend on the language.
  return QStringLiteral("T%1").arg(Id);
}
}  // namespace

TEST_F(GraphicsDocumentTest, InformationTextWithAndWithoutCameraData)
{
  LxSetLocalStringFunc(&TestText);
  // The date as the program's language writes it (the formatting has tests of its own).
  const QString Name = LxLocaleNameFromLangId(CurrentLanguage());
  // The date is formatted exactly as the description formats it, under the program's language or
  // else the default locale.
  const QString Taken = LxExifDateText(QStringLiteral("2024:05:17 10:11:12"), Name.isEmpty() ? QLocale() : QLocale(Name));
  const auto WithDate = [&](const char* Want) {
    return QString::fromLatin1(Want).replace(QStringLiteral("{date}"), Taken);
  };
  const struct
  {
    const char* File;
    const char* Mime;
    TLxPropertyItems Items;
    const char* Want;
  } Cases[] = {
      {"none.png", "image/png", {}, "T215: PNG\nT504: 7 x 5"},
      {"all.jpg", "image/jpeg", {Ascii(306, "2024:05:17 10:11:12"), Ascii(271, "Maker"), Ascii(272, "M1")},
       "T215: JPEG\nT504: 7 x 5\nT519: {date}\nT518: Maker M1"},
      {"model.tif", "image/tiff", {Ascii(272, "M1")}, "T215: TIFF\nT504: 7 x 5\nT518: M1"},
      {"make.png", "image/png", {Ascii(271, "Maker")}, "T215: PNG\nT504: 7 x 5\nT518: Maker"},
      {"plain.bmp", "image/bmp", {}, "T215: BMP\nT504: 7 x 5"},
  };
  for (const auto& C : Cases) {
    WriteImage(Path(C.File), C.Mime, 7, 5, &C.Items);
    std::unique_ptr<TLxFileInfo> Info;
    ASSERT_TRUE(FFormats.GetFileInfo(Path(C.File), Info)) << C.File;
    QString Text;
    Info->GetDescription(Text);
    EXPECT_EQ(Text, WithDate(C.Want)) << C.File;
  }
  // A foreign format has no format line; an LXI file describes the JPEG inside.
  QImage Picture(3, 2, QImage::Format_RGB888);
  Picture.fill(Qt::red);
  ASSERT_TRUE(Picture.save(Path("picture.ppm"), "PPM"));
  WriteFile(Path("scrambled.lxi"), Inverted16(ReadFile(Path("all.jpg"))));
  const struct
  {
    QString File;
    QString Want;
  } More[] = {{Path("picture.ppm"), "\nT504: 3 x 2"},
              {Path("scrambled.lxi"), WithDate("T215: JPEG\nT504: 7 x 5\nT519: {date}\nT518: Maker M1")}};
  for (const auto& M : More) {
    std::unique_ptr<TLxFileInfo> Info;
    ASSERT_TRUE(FFormats.GetFileInfo(M.File, Info));
    QString Text;
    Info->GetDescription(Text);
    EXPECT_EQ(Text, M.Want) << qPrintable(M.File);
  }
  std::unique_ptr<TLxFileInfo> None;
  EXPECT_FALSE(FFormats.GetFileInfo(Path("missing.png"), None));
  // A folder gives no file information, like a missing file.
  EXPECT_FALSE(FFormats.GetFileInfo(FDir.path(), None));
  LxSetLocalStringFunc(nullptr);
}

TEST(GraphicsThumbnail, FitsTheBoxAndDrawsCentred)
{
  const struct
  {
    int W, H, BoxW, BoxH, WantW, WantH;
  } Fits[] = {{400, 300, 100, 100, 100, 75}, {300, 400, 100, 100, 75, 100}, {10, 10, 100, 50, 50, 50},
              {1000, 1, 100, 100, 100, 1}, {333, 100, 100, 100, 100, 30}};
  for (const auto& F : Fits) {
    int W = 0, H = 0;
    TLxGraphicsThumbnail::FitSize(F.W, F.H, F.BoxW, F.BoxH, W, H);
    EXPECT_EQ(W, F.WantW) << F.W << "x" << F.H;
    EXPECT_EQ(H, F.WantH) << F.W << "x" << F.H;
  }

  QTemporaryDir Dir;
  TLxLTBitmap B;
  MakePicture(B, 40, 30);
  const TLxPixels& P = *B.GetPixels();
  ASSERT_TRUE(LxSaveImageFile(Dir.filePath("t.png"), "image/png", P.FBits, P.FStride, 40, 30, {}));
  TLxGraphicsFormats Formats;
  std::unique_ptr<TLxThumbnail> Thumb;
  ASSERT_TRUE(Formats.GetThumbnail(Dir.filePath("t.png"), 100, 100, Thumb));
  auto* G = dynamic_cast<TLxGraphicsThumbnail*>(Thumb.get());
  ASSERT_NE(G, nullptr);
  EXPECT_EQ(G->FImage.size(), QSize(100, 75));
  QImage Canvas(120, 101, QImage::Format_RGB32);
  Canvas.fill(Qt::white);
  QPainter Painter(&Canvas);
  TLxRect Drawn;
  Thumb->Draw(Painter, TLxRect{10, 0, 120, 101}, Drawn);
  Painter.end();
  // The box is 110 × 101, so the 100 × 75 picture starts 5 and 13 pixels in.
  EXPECT_EQ(Drawn, (TLxRect{15, 13, 115, 88}));  // (110 - 100) / 2 and (101 - 75) / 2 rounded down
  EXPECT_NE(Canvas.pixel(15, 13), QColor(Qt::white).rgb());
  EXPECT_EQ(Canvas.pixel(14, 13), QColor(Qt::white).rgb());

  // A box smaller than the picture: centred with halves toward minus infinity.
  TLxRect Small;
  QImage Tiny(10, 10, QImage::Format_RGB32);
  QPainter TinyPainter(&Tiny);
  // The box is one pixel smaller each way than the 100 × 75 picture, so (99 - 100) / 2 = -0.5
  // rounds to -1 on both axes.
  Thumb->Draw(TinyPainter, TLxRect{0, 0, 99, 74}, Small);
  TinyPainter.end();
  EXPECT_EQ(Small, (TLxRect{-1, -1, 99, 74}));

  // A damaged PNG gives no thumbnail, just as a missing file does.
  EXPECT_FALSE(Formats.GetThumbnail(QStringLiteral(HALVORA_TEST_DATA "/codec_truncated.png"), 100, 100, Thumb));
  EXPECT_FALSE(Formats.GetThumbnail(Dir.filePath("missing.png"), 100, 100, Thumb));
}

// ---------------------------------------------------------------------------------------------
// EXIF orientation

namespace {

// A 3 x 2 picture whose every pixel is different, with an orientation item of Type and Value.
void MakeOrientedDocument(TLxGraphicsDocument& Doc, int Type, uint16_t Value)
{
  ASSERT_TRUE(Doc.FImage->SetSize(3, 2, LxPixelFormat24));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = Doc.ImagePixels()->PixelPtr(x, y);
      // Each of the six pixels has its own bytes, so any misplaced pixel shows.
      p[0] = uint8_t(10 * x + y);
      p[1] = uint8_t(100 + x);
      p[2] = uint8_t(200 + y);
    }
  ASSERT_TRUE(Doc.SetOriginal(*Doc.ImagePixels()));
  ASSERT_TRUE(Doc.ResetWorkingCopy());
  // The value in little-endian order, padded to four bytes for a LONG item.
  const uint8_t Bytes[4] = {uint8_t(Value & 0xFF), uint8_t(Value >> 8), 0, 0};
  // The third argument is the byte length: 4 for type 4, 2 otherwise.
  Doc.FProperties->SetValue(0x0112, Type, Type == 4 ? 4 : 2, Bytes);
}

}  // namespace

TEST_F(GraphicsDocumentTest, EveryOrientationTurnsUprightAndTheItemBecomesOne)
{
  // Where the upright pixel (x, y) of a W' x H' picture is found in the stored W x H one, as
  // the EXIF definition of each value says (W = 3, H = 2).
  const int W = 3, H = 2;
  const struct
  {
    int Value;
    int UW, UH;
    // Maps an upright position to the stored one. For value 6, upright (0, 0) is stored at (0, H -
    // 1) = (0, 1).
    std::function<QPoint(int x, int y)> Stored;
  } Cases[] = {
      {1, 3, 2, [](int x, int y) { return QPoint(x, y); }},
      {2, 3, 2, [](int x, int y) { return QPoint(W - 1 - x, y); }},
      {3, 3, 2, [](int x, int y) { return QPoint(W - 1 - x, H - 1 - y); }},
      {4, 3, 2, [](int x, int y) { return QPoint(x, H - 1 - y); }},
      {5, 2, 3, [](int x, int y) { return QPoint(y, x); }},
      {6, 2, 3, [](int x, int y) { return QPoint(y, H - 1 - x); }},
      {7, 2, 3, [](int x, int y) { return QPoint(W - 1 - y, H - 1 - x); }},
      {8, 2, 3, [](int x, int y) { return QPoint(W - 1 - y, x); }},
  };
  for (const auto& C : Cases) {
    TLxGraphicsDocument Doc;
    MakeOrientedDocument(Doc, 3, uint16_t(C.Value));
    TLxLTBitmap Stored;
    ASSERT_TRUE(Stored.Assign(*Doc.ImagePixels()));
    EXPECT_EQ(Doc.Orientation(), C.Value);
    // ApplyOrientation reports true only when it turned the picture, so value 1 gives false.
    EXPECT_EQ(Doc.ApplyOrientation(), C.Value != 1) << C.Value;
    ASSERT_EQ(Doc.FImage->GetWidth(), C.UW) << C.Value;
    ASSERT_EQ(Doc.FImage->GetHeight(), C.UH) << C.Value;
    for (int y = 0; y < C.UH; ++y)
      for (int x = 0; x < C.UW; ++x) {
        const QPoint S = C.Stored(x, y);
        EXPECT_EQ(std::memcmp(Doc.ImagePixels()->PixelPtr(x, y), Stored.GetPixels()->PixelPtr(S.x(), S.y()), 3), 0)
            << "orientation " << C.Value << " at " << x << "," << y;
      }
    EXPECT_EQ(MaxDifference(*Doc.ImagePixels(), *Doc.OriginalPixels()), 0) << C.Value;
    // Turning releases the working copy and turns the original with the image.
    EXPECT_FALSE(Doc.FWorkingCopy->FBits) << C.Value;
    EXPECT_EQ(Doc.Orientation(), 1);
  }

  // Values outside 1..8 and damaged items count as upright: nothing turns.
  const struct
  {
    int Type;
    uint16_t Value;
  } Damaged[] = {{3, 0}, {3, 9}, {3, 0xFFFF}, {4, 6}, {7, 6}};
  for (const auto& D : Damaged) {
    TLxGraphicsDocument Doc;
    MakeOrientedDocument(Doc, D.Type, D.Value);
    EXPECT_EQ(Doc.Orientation(), 1) << D.Type << " " << D.Value;
    EXPECT_FALSE(Doc.ApplyOrientation());
    EXPECT_EQ(Doc.FImage->GetWidth(), 3);
  }
}

TEST_F(GraphicsDocumentTest, UprightJpegIsSavedLosslesslyWithOrientationOne)
{
  if (!LosslessJpegAvailable())
    GTEST_SKIP() << "lossless JPEG library not available";
  // 64 x 48 fits the blocks both ways; 60 x 44 does not, and is encoded again.
  for (const QSize Size : {QSize(64, 48), QSize(60, 44)}) {
    WriteImage(Path("phone.jpg"), "image/jpeg", Size.width(), Size.height(), &kCameraItems, 300, 85);
    TLxGraphicsDocument Raw;
    int32_t Format;
    ASSERT_TRUE(Load(Raw, Path("phone.jpg"), Format));
    // kCameraItems carries orientation 6. A plain load keeps the stored pixels, and RotateRight
    // gives the upright reference.
    EXPECT_EQ(Raw.Orientation(), 6);
    ASSERT_TRUE(Raw.RotateRight());

    // With this on, Load turns the picture upright itself.
    FFormats.FApplyOrientation = true;
    TLxGraphicsDocument Doc;
    ASSERT_TRUE(Load(Doc, Path("phone.jpg"), Format));
    ASSERT_EQ(Doc.FImage->GetWidth(), Size.height());
    EXPECT_EQ(MaxDifference(*Doc.ImagePixels(), *Raw.ImagePixels()), 0);
    EXPECT_EQ(Doc.Orientation(), 1);
    // Turning on load does not count as an edit of the document.
    EXPECT_TRUE(Doc.FUnchanged);
    TQualityAnswer Answer;
    ASSERT_TRUE(FFormats.Save(&Doc, Path("upright.jpg"), LxGraphicsFormatJpeg));
    // No quality was asked for: the save goes through the JPEG object.
    EXPECT_EQ(Answer.Calls, 0);

    // Read again as stored: upright pixels, and an item that no viewer turns again.
    for (const bool Apply : {false, true}) {
      FFormats.FApplyOrientation = Apply;
      TLxGraphicsDocument Back;
      ASSERT_TRUE(Load(Back, Path("upright.jpg"), Format));
      EXPECT_EQ(Back.Orientation(), 1);
      ASSERT_EQ(Back.FImage->GetWidth(), Size.height());
      // A size not on the 16-pixel grid (60 % 16 = 12) has to be encoded again, so it is allowed
      // an error of 24. A size on the grid is allowed 8.
      EXPECT_LE(MaxDifference(*Back.ImagePixels(), *Doc.ImagePixels()), Size.width() % 16 ? 24 : 8);
      ASSERT_NE(Back.FProperties->IndexOf(271), -1);
    }
    // Switched off again, so the next size's Raw load keeps the stored orientation.
    FFormats.FApplyOrientation = false;
  }
}
