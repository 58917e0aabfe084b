// halvora-gimp in the image editor's batch mode, installed by scripts/install-gimp-plugin into a
// private profile, with the stand-in for the program named by the registry: RGB and RGBA layers
// come back inverted (alpha kept) or untouched, a selection limits the change through its mask,
// and no exchange file is left behind.
#include "../exchange/SmallDisk.h"
#include "GimpBatch.h"
#include "platform/Registry.h"

#include <QColor>
#include <QRect>

#include <functional>

namespace {

using gimpbatch::PixelDifference;
using gimpbatch::RoundTrip;

// A gradient with a different value in every byte that matters; alpha varies as well. Seven
// pixels wide, so that the stand-in's rows (rounded up to four bytes) differ from the layer's.
QImage MakeImage(QImage::Format Format)
{
  QImage Image(7, 5, Format);
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      Image.setPixelColor(x, y, QColor(x * 30 % 256, y * 50 % 256, (x + y) * 17 % 256, 90 + x * 20 + y * 3));
  return Image;
}

QImage Inverted(const QImage& Source, const std::function<bool(int, int)>& Inside)
{
  QImage Result = Source;
  for (int y = 0; y < Result.height(); ++y)
    for (int x = 0; x < Result.width(); ++x)
      if (Inside(x, y)) {
        const QColor C = Result.pixelColor(x, y);
        Result.setPixelColor(x, y, QColor(255 - C.red(), 255 - C.green(), 255 - C.blue(), C.alpha()));
      }
  return Result;
}

class GimpPluginTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Gimp.Prepare());
    ASSERT_TRUE(QDir(Gimp.Path("config")).mkpath("Halvora"));
    ASSERT_TRUE(LxWriteRegistryString(Gimp.Path("config/" + QString(LxRegistryFileName)).toStdString(),
                                      LxPluginRegistryKey, "", HALVORA_STANDIN));
    ASSERT_TRUE(Gimp.Install()) << Gimp.Output.toStdString();
    Rgb = MakeImage(QImage::Format_RGB888);
    Rgba = MakeImage(QImage::Format_RGBA8888);
    ASSERT_TRUE(Rgb.save(Gimp.Path("rgb.png")) && Rgba.save(Gimp.Path("rgba.png")));
  }

  // The stand-in's modes for the coming starts, one a line.
  void Sequence(const QStringList& Modes)
  {
    QFile File(Gimp.Path("sequence"));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write((Modes.join('\n') + '\n').toUtf8());
    Gimp.Environment.insert("HALVORA_STANDIN_SEQUENCE", File.fileName());
  }

  gimpbatch::TGimpBatch Gimp;
  QImage Rgb, Rgba;
};

TEST_F(GimpPluginTest, LayersComeBackInvertedInsideTheSelectionOrUntouched)
{
  const auto All = [](int, int) { return true; };
  // Two rectangles: their bounding box holds pixels that the selection leaves out.
  const QString LShape = "(lambda (img) (gimp-image-select-rectangle img CHANNEL-OP-REPLACE 1 1 5 2)"
                         " (gimp-image-select-rectangle img CHANNEL-OP-ADD 1 1 2 3))";
  const auto InLShape = [](int x, int y) { return QRect(1, 1, 5, 2).contains(x, y) || QRect(1, 1, 2, 3).contains(x, y); };
  struct TCase
  {
    const char* Mode;  // what the stand-in does
    const char* In;
    QString Select;
    const char* Status;  // what the filter reports to the script
    std::function<bool(int, int)> Changed;
  } Cases[] = {
      {"invert", "rgb.png", "(lambda (img) #t)", "done", All},
      {"invert", "rgba.png", "(lambda (img) #t)", "done", All},
      {"invert", "rgb.png", LShape, "done", InLShape},
      {"invert", "rgba.png", LShape, "done", InLShape},
      // The program's Cancel and a crash leave the layer as it was.
      {"cancel", "rgba.png", "(lambda (img) #t)", "done", nullptr},
      {"crash", "rgb.png", "(lambda (img) #t)", "done", nullptr},
      // A file cut short by the program is not copied; the filter fails with the message.
      {"truncate", "rgb.png", "(lambda (img) #t)", "failed", nullptr},
  };
  QStringList Modes;
  // Where the editor lists the filter, and for which layers.
  QString Script = "(begin (let ((q (gimp-plugins-query \"Halvora\")))"
                   " (gimp-message (string-append (caadr q) \" for \" (car (list-ref q 7)) \" as \" (car (list-ref q 11)))))";
  for (size_t I = 0; I < std::size(Cases); ++I) {
    Modes << Cases[I].Mode;
    Script += RoundTrip(Cases[I].In, QString("out%1.png").arg(I), Cases[I].Select);
  }
  Script += ")";
  Sequence(Modes);
  ASSERT_TRUE(Gimp.Run(Script)) << Gimp.Output.toStdString();

  EXPECT_TRUE(Gimp.Output.contains("<Image>/Filters/Light and Shadow/Halvora... for RGB* as plug-in-halvora"))
      << Gimp.Output.toStdString();
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const TCase& C = Cases[I];
    SCOPED_TRACE(std::string(C.Mode) + " " + C.In + " " + C.Select.toStdString());
    const QString Out = QString("out%1.png").arg(I);
    EXPECT_TRUE(Gimp.Output.contains(Out + ":" + C.Status)) << Gimp.Output.toStdString();
    const QImage& Source = QString(C.In) == "rgb.png" ? Rgb : Rgba;
    const QImage Expected = C.Changed ? Inverted(Source, C.Changed) : Source;
    EXPECT_EQ(PixelDifference(QImage(Gimp.Path(Out)), Expected), "");
  }
  // Every case started the program, and every exchange file is gone.
  QFile Left(Gimp.Path("sequence"));
  ASSERT_TRUE(Left.open(QIODevice::ReadOnly));
  EXPECT_TRUE(Left.readAll().trimmed().isEmpty());
  EXPECT_TRUE(Gimp.ExchangeFiles().isEmpty()) << Gimp.ExchangeFiles().join(' ').toStdString();
  EXPECT_TRUE(Gimp.Output.contains("The returned image is damaged")) << Gimp.Output.toStdString();
}

TEST_F(GimpPluginTest, AMissingProgramIsNamedAndTheLayerStaysAsItWas)
{
  const QString Missing = Gimp.Path("no such folder/Halvora");
  ASSERT_TRUE(LxWriteRegistryString(Gimp.Path("config/" + QString(LxRegistryFileName)).toStdString(),
                                    LxPluginRegistryKey, "", Missing.toStdString()));
  ASSERT_TRUE(Gimp.Run(RoundTrip("rgba.png", "out.png"))) << Gimp.Output.toStdString();
  EXPECT_TRUE(Gimp.Output.contains("out.png:failed")) << Gimp.Output.toStdString();
  EXPECT_TRUE(Gimp.Output.contains("Execute application \"" + Missing + "\" error: 2 (No such file or directory)"))
      << Gimp.Output.toStdString();
  EXPECT_EQ(PixelDifference(QImage(Gimp.Path("out.png")), Rgba), "");
  EXPECT_TRUE(Gimp.ExchangeFiles().isEmpty());
}

TEST_F(GimpPluginTest, AFullDiskFailsTheFilterAndTheLayerStaysAsItWas)
{
  TSmallDisk Disk(64 * 1024);
  if (!Disk.Mounted())
    GTEST_SKIP() << Disk.Why;
  Gimp.Environment.insert("TMPDIR", QString::fromStdString(Disk.Path()));
  // 200 x 120 pixels of three bytes do not fit 64 KiB.
  QImage Large = MakeImage(QImage::Format_RGB888).scaled(200, 120);
  ASSERT_TRUE(Large.save(Gimp.Path("large.png")));
  ASSERT_TRUE(Gimp.Run(RoundTrip("large.png", "out.png"))) << Gimp.Output.toStdString();
  EXPECT_TRUE(Gimp.Output.contains("out.png:failed")) << Gimp.Output.toStdString();
  EXPECT_TRUE(Gimp.Output.contains("Create temp file error.")) << Gimp.Output.toStdString();
  EXPECT_EQ(PixelDifference(QImage(Gimp.Path("out.png")), Large), "");
  EXPECT_TRUE(QDir(QString::fromStdString(Disk.Path())).entryList(QDir::Files).isEmpty());
}

} // namespace
