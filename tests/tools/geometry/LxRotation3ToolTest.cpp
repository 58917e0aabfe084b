// The free-rotation tool in the editor: lines drawn with the mouse turn the preview, Finishing
// turns the full-size image with the Hermite filter (cut to the inner rectangle when asked) as
// one undo step, Cancel leaves no trace, bad lines and angles change nothing they must not,
// settings and demonstration items reach the tool.
#include "tests/tools/tone/ToolsFixture.h"

#include "foundation/LxClasses.h"
#include "foundation/LxHistoryStore.h"
#include "kernels/LxLTBitmap.h"
#include "kernels/LxRotation3Compute.h"
#include "tools/geometry/LxRotation3Tool.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <cmath>

namespace {

constexpr long double Pi = 3.1415926535897932385L;

class Rotation3ToolTest : public ToolsFixture
{
protected:
  void SetUp() override
  {
    ToolsFixture::SetUp();
    App->CreateModule(Rotation3Tool);
    Rotation3Tool->AfterConstruction();
    Rotation3Tool->Register();
    if (Rotation3Tool->Frame)
      Rotation3Tool->Frame->Register();
  }
  TLxRotation3Frame* Frame() const { return Rotation3Tool->Frame; }
  TLxGraphicsDocument* OpenPicture(int Width, int Height)
  {
    TLxGraphicsDocument* Doc = Open(MakeImage(QStringLiteral("photo.png"), Width, Height));
    Rotation3Tool->Select(nullptr);
    Idle();
    return Doc;
  }
  // What Pixels take as a block of the history's store.
  static int64_t StoredBytes(const TLxPixels& Pixels)
  {
    TLxHistoryStore Store;
    TLxStoredImage Image;
    EXPECT_TRUE(Image.Put(Store, Pixels));
    return Store.ResidentBytes() + Store.SpilledBytes();
  }
  // The kernel's rotation of Source by Angle with Filter, cut to the inner rectangle when asked.
  static void Expected(const TLxPixels& Source, long double Angle, int Filter, bool Crop, TLxPixelBuffer& Out)
  {
    TLxRotation3Compute K;
    ASSERT_TRUE(K.SetSource(Source));
    K.FAngle = Angle;
    int32_t W = 0, H = 0;
    K.OutputSize(W, H);
    TLxPixelBuffer Full;
    ASSERT_TRUE(Full.SetFormat(LxPixelFormat24, TRect(0, 0, W, H)));
    ASSERT_TRUE(K.Rotate(Filter, Full));
    TRect R = K.FCropRect;
    if (Crop)
      ASSERT_TRUE(K.CropToRect(Full));
    else
      R = TRect(0, 0, W, H);
    ASSERT_TRUE(Out.SetFormat(LxPixelFormat24, TRect(0, 0, R.Width(), R.Height())));
    Out.CopyRect(0, 0, TRect(0, 0, R.Width(), R.Height()), Full);
  }
};

TEST_F(Rotation3ToolTest, LinesTurnThePreviewAndTheirAnglesAddUp)
{
  TLxGraphicsDocument* Doc = OpenPicture(400, 300);
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  EXPECT_FALSE(Frame()->FinishingTBXButton->isEnabled());

  // A line rising by 10 over 100 pixels, drawn from left to right: a clockwise turn of
  // arctan(0.1) makes it horizontal.
  long double Step = 0;
  ASSERT_TRUE(LineAngle(0 - 100, 110 - 100, Step));
  Rotation3Tool->FAngleStep = Step;
  ASSERT_TRUE(Rotation3Tool->RotateBy(QPoint(0, 110), QPoint(100, 100)));
  EXPECT_NEAR(static_cast<double>(Rotation3Tool->Angle()), -std::atan(0.1), 1e-15);
  // A second, nearly vertical line adds its own angle.
  ASSERT_TRUE(LineAngle(3, -60, Step));
  Rotation3Tool->FAngleStep = Step;
  ASSERT_TRUE(Rotation3Tool->RotateBy(QPoint(50, 10), QPoint(47, 70)));
  const long double Total = -std::atan(0.1L) + std::atan(3.0L / 60.0L);
  EXPECT_NEAR(static_cast<double>(Rotation3Tool->Angle()), static_cast<double>(Total), 1e-15);

  // The preview is the nearest-pixel turn of the untouched copy, on a canvas grown to fit.
  TLxPixelBuffer Want;
  Expected(Before, Rotation3Tool->Angle(), LxRotationPreviewFilter, false, Want);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));
  EXPECT_TRUE(Rotation3Tool->Rotating());
  EXPECT_EQ(Doc->History()->Count(), 0);
  Idle();
  EXPECT_TRUE(Frame()->FinishingTBXButton->isEnabled());
  EXPECT_TRUE(Frame()->CancelTBXButton->isEnabled());
  // The editor stays with the tool until the rotation is finished or cancelled.
  EXPECT_FALSE(Editor->CanUseTool(Brightness3Tool));
  // The rotation works from its own copy of the picture: the document keeps none besides.
  EXPECT_FALSE(Doc->FWorkingCopy->FBits);

  // Cancel gives back the former size and pixels and leaves no undo step.
  Frame()->CancelTBXButton->click();
  EXPECT_FALSE(Rotation3Tool->Rotating());
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_FALSE(Doc->FWorkingCopy->FBits);
  EXPECT_EQ(Doc->History()->Count(), 0);
  EXPECT_EQ(Rotation3Tool->Angle(), 0);
  Idle();
  EXPECT_TRUE(Editor->CanUseTool(Brightness3Tool));
  EXPECT_FALSE(Frame()->FinishingTBXButton->isEnabled());
}

TEST_F(Rotation3ToolTest, FinishingTurnsTheFullSizeImageAsOneUndoStep)
{
  struct TCase
  {
    const char* Name;
    int Width, Height;
    bool AutoCrop;
  };
  // 2400 x 1800 is previewed on a reduced copy; Finishing must still work at full size.
  const TCase Cases[] = {
      {"small, canvas grown", 400, 300, false},
      {"small, cut to the inner rectangle", 400, 300, true},
      {"reduced preview, cut", 2400, 1800, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TLxGraphicsDocument* Doc = OpenPicture(C.Width, C.Height);
    ASSERT_TRUE(Doc);
    Frame()->AutoCropTBXCheckBox->setChecked(C.AutoCrop);
    EXPECT_EQ(Rotation3Tool->AutoCrop(), C.AutoCrop);
    TLxPixelBuffer Before;
    CopyPixels(*Doc->ImagePixels(), Before);
    ASSERT_TRUE(Rotation3Tool->RotateByAngle(3.7L * Pi / 180));
    ASSERT_TRUE(Rotation3Tool->RotateByAngle(-1.2L * Pi / 180));
    const long double Angle = Rotation3Tool->Angle();
    if (C.Width > 1000) {
      EXPECT_LT(Doc->ImagePixels()->FWidth, C.Width);  // the preview runs on the reduced copy
    }
    Idle();
    Frame()->FinishingTBXButton->click();
    EXPECT_FALSE(Rotation3Tool->Rotating());
    EXPECT_FALSE(Doc->FEditing);
    EXPECT_FALSE(Doc->FUnchanged);
    EXPECT_EQ(Rotation3Tool->Angle(), 0);
    EXPECT_TRUE(Rotation3Tool->CropRect().IsEmpty());
    TLxPixelBuffer Want;
    Expected(Before, Angle, LxRotationFinishingFilter, C.AutoCrop, Want);
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));
    EXPECT_FALSE(Doc->FWorkingCopy->FBits);
    ASSERT_EQ(Doc->History()->Count(), 1);  // the reduction left no step behind
    EXPECT_EQ(Meter.LastMax, 0);            // the meter was reset afterwards
    // The step's before is the original's block: the history holds the original and the
    // result, and nothing of the rotation's work is left.
    const TLxHistoryStore& Store = Doc->History()->Store();
    EXPECT_EQ(Store.ResidentBytes() + Store.SpilledBytes(), StoredBytes(Before) + StoredBytes(Want));

    Editor->Undo();
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
    EXPECT_FALSE(Doc->FWorkingCopy->FBits);
    Editor->Redo();
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));
    Doc->FCloseWithoutPrompt = true;
    ASSERT_TRUE(Editor->CloseCurrentDocument());
  }
}

TEST_F(Rotation3ToolTest, BadLinesAndSpecialAngles)
{
  TLxGraphicsDocument* Doc = OpenPicture(40, 30);
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);

  // Through the mouse handler on the view: a press outside the image starts no line; a click
  // (a line of no length) and a purely horizontal drag end without a turn.
  ASSERT_EQ(Rotation3Tool->ControlCount(), 1);
  TLxGraphicsToolControl* Control = Rotation3Tool->Controls(0);
  TLxGraphicsView* View = Editor->View();
  const QPoint Outside = View->ImageToClient(QPoint(45, 35));
  EXPECT_FALSE(Control->MouseDown(Qt::LeftButton, Qt::NoModifier, Outside));
  EXPECT_FALSE(Control->MouseUp(Qt::LeftButton, Qt::NoModifier, Outside));
  const QPoint Inside = View->ImageToClient(QPoint(10, 10));
  for (const QPoint& End : {Inside, Inside + QPoint(30, 0), Inside + QPoint(0, 25)}) {
    EXPECT_TRUE(Control->MouseDown(Qt::LeftButton, Qt::NoModifier, Inside));
    EXPECT_TRUE(Control->MouseMove(Qt::NoModifier, End));
    EXPECT_TRUE(Control->MouseUp(Qt::LeftButton, Qt::NoModifier, End));
    EXPECT_FALSE(Rotation3Tool->Rotating());
  }
  // Lines that change nothing: shorter than 7 pixels, of no length.
  Rotation3Tool->FAngleStep = 0.3L;
  EXPECT_FALSE(Rotation3Tool->RotateBy(QPoint(10, 10), QPoint(14, 14)));
  EXPECT_FALSE(Rotation3Tool->RotateBy(QPoint(10, 10), QPoint(10, 10)));
  EXPECT_FALSE(Rotation3Tool->Rotating());
  // Purely horizontal or vertical lines have no angle.
  long double Step = 7;
  EXPECT_FALSE(LineAngle(-30, 0, Step));
  EXPECT_FALSE(LineAngle(0, 25, Step));
  EXPECT_EQ(Step, 7);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));

  // Finished turns: 0 and 1e-9 degrees give the image back; quarter and half turns are exact.
  TLxPixelBuffer Left, Right, Half;
  CopyPixels(Before, Left);
  CopyPixels(Before, Right);
  CopyPixels(Before, Half);
  {
    TLxLTBitmap B;
    ASSERT_TRUE(B.Assign(Before));
    ASSERT_TRUE(B.RotateLeft());
    ASSERT_TRUE(Left.SetFormat(LxPixelFormat24, B.GetBoundsRect()));
    Left.CopyFrom(*B.GetPixels());
    ASSERT_TRUE(B.RotateLeft());
    ASSERT_TRUE(Half.SetFormat(LxPixelFormat24, B.GetBoundsRect()));
    Half.CopyFrom(*B.GetPixels());
    ASSERT_TRUE(B.RotateLeft());
    ASSERT_TRUE(Right.SetFormat(LxPixelFormat24, B.GetBoundsRect()));
    Right.CopyFrom(*B.GetPixels());
  }
  struct TCase
  {
    double Degrees;
    const TLxPixels* Result;
  };
  // A positive angle turns the picture counter-clockwise on the screen.
  const TCase Cases[] = {{0, &Before}, {1e-9, &Before}, {90, &Left}, {-90, &Right}, {180, &Half}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Degrees);
    ASSERT_TRUE(Rotation3Tool->RotateByAngle(static_cast<long double>(C.Degrees) * Pi / 180));
    Rotation3Tool->Finishing();
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), *C.Result));
    Editor->Undo();
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  }
  // Not a number: nothing starts.
  EXPECT_FALSE(Rotation3Tool->RotateByAngle(std::nanl("")));
  EXPECT_FALSE(Rotation3Tool->Rotating());
}

TEST_F(Rotation3ToolTest, SavingDuringThePreviewFinishesIt)
{
  TLxGraphicsDocument* Doc = OpenPicture(2400, 1800);
  ASSERT_TRUE(Doc);
  ASSERT_TRUE(Rotation3Tool->RotateByAngle(0.05L));
  const QString Path = Dir.filePath(QStringLiteral("saved.png"));
  ASSERT_TRUE(Doc->SaveToFile(Path, LxGraphicsFormatPng));
  EXPECT_FALSE(Rotation3Tool->Rotating());
  const QImage Saved(Path);
  EXPECT_EQ(Saved.width(), Doc->ImagePixels()->FWidth);
  EXPECT_GT(Saved.width(), 2400);  // the full-size canvas, not the reduced copy
}

// The preview turns the image itself while that is quick, a reduced copy beyond; either way
// the shortest line that turns is 7 pixels of the image itself.
TEST_F(Rotation3ToolTest, PreviewsAtFullSizeWhereQuickAndMeasuresLinesInImagePixels)
{
  struct TLine
  {
    int Length;  // in pixels of the previewed image
    bool Turns;
  };
  const struct
  {
    const char* Name;
    int Width, Height;
    bool Reduced;
    TLine Lines[2];
  } Cases[] = {
      {"2 megapixels, at full size", 1600, 1200, false, {{6, false}, {7, true}}},
      // Reduced by 2.03: 3 pixels there are 6.1 of the image, 4 are 8.1.
      {"4 megapixels, on the reduced copy", 2400, 1800, true, {{3, false}, {4, true}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TLxGraphicsDocument* Doc = OpenPicture(C.Width, C.Height);
    ASSERT_TRUE(Doc);
    TLxPixelBuffer Before;
    CopyPixels(*Doc->ImagePixels(), Before);
    ASSERT_TRUE(Rotation3Tool->RotateByAngle(0.05L));
    if (C.Reduced) {
      EXPECT_LT(Doc->ImagePixels()->FWidth, C.Width);
    } else {
      TLxPixelBuffer Want;
      Expected(Before, 0.05L, LxRotationPreviewFilter, false, Want);
      EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));
    }
    for (const TLine& L : C.Lines) {
      const long double Angle = Rotation3Tool->Angle();
      Rotation3Tool->FAngleStep = 0.01L;
      EXPECT_EQ(Rotation3Tool->RotateBy(QPoint(100, 100), QPoint(100 + L.Length, 100)), L.Turns) << L.Length;
      EXPECT_EQ(Rotation3Tool->Angle(), L.Turns ? Angle + 0.01L : Angle) << L.Length;
    }
    Frame()->CancelTBXButton->click();
    EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
    Doc->FCloseWithoutPrompt = true;
    ASSERT_TRUE(Editor->CloseCurrentDocument());
  }
}

// The turned canvas is larger than the image: it is fitted into the view, whether the user had
// zoomed in or the preview runs on the reduced copy, and Cancel gives the zoom back. The frame
// shows the angle of the lines so far.
TEST_F(Rotation3ToolTest, TheTurnedCanvasFitsTheViewAndTheFrameShowsTheAngle)
{
  const struct
  {
    const char* Name;
    int Width, Height;
    bool ZoomIn;
  } Cases[] = {
      {"zoomed in until the image nearly fills the view", 400, 300, true},
      {"fitted, previewed on the reduced copy", 2400, 1800, false},
  };
  const auto Fits = [this](const TLxPixels* Image) {
    TLxGraphicsView* View = Editor->View();
    const TLxZoomRatio Z = View->Zoom();
    return int64_t(Image->FWidth) * Z.Numerator <= int64_t(View->width()) * Z.Denominator &&
           int64_t(Image->FHeight) * Z.Numerator <= int64_t(View->height()) * Z.Denominator;
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TLxGraphicsDocument* Doc = OpenPicture(C.Width, C.Height);
    ASSERT_TRUE(Doc);
    if (C.ZoomIn) {
      while (Fits(Doc->ImagePixels()))
        Editor->ZoomIn();
      Editor->ZoomOut();
    }
    ASSERT_TRUE(Fits(Doc->ImagePixels()));
    TLxGraphicsView* View = Editor->View();
    const TLxZoomRatio Before = View->Zoom();
    EXPECT_EQ(Frame()->AngleLabel->text(), QStringLiteral("Angle: 0.00\u00B0"));

    ASSERT_TRUE(Rotation3Tool->RotateByAngle(30 * Pi / 180));
    EXPECT_TRUE(Fits(Doc->ImagePixels()));
    ASSERT_TRUE(Rotation3Tool->RotateByAngle(-1.25L * Pi / 180));
    EXPECT_TRUE(Fits(Doc->ImagePixels()));
    Idle();
    EXPECT_EQ(Frame()->AngleLabel->text(), QStringLiteral("Angle: 28.75\u00B0"));

    Frame()->CancelTBXButton->click();
    EXPECT_EQ(View->Zoom(), Before);
    Idle();
    EXPECT_EQ(Frame()->AngleLabel->text(), QStringLiteral("Angle: 0.00\u00B0"));
    Doc->FCloseWithoutPrompt = true;
    ASSERT_TRUE(Editor->CloseCurrentDocument());
  }
}

TEST_F(Rotation3ToolTest, ARefusedCloseDuringTheReducedPreviewKeepsTheImage)
{
  TLxGraphicsDocument* Doc = OpenPicture(2400, 1800);
  ASSERT_TRUE(Doc);
  // An edit first, so that closing asks about saving.
  ASSERT_TRUE(Rotation3Tool->RotateByAngle(Pi / 2));
  Rotation3Tool->Finishing();
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  ASSERT_TRUE(Rotation3Tool->RotateByAngle(0.1L));
  EXPECT_LT(Doc->ImagePixels()->FHeight, 2400);  // the reduced copy
  Messages.clear();
  {
    TLxMessageBoxResponderScope Refuse([this](const QString& Text, const QString&, unsigned) {
      Messages << Text;
      return IDCANCEL;
    });
    EXPECT_FALSE(Editor->CloseCurrentDocument());
  }
  EXPECT_EQ(Messages.size(), 1);
  EXPECT_EQ(Editor->Document(), Doc);
  EXPECT_FALSE(Rotation3Tool->Rotating());
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  EXPECT_EQ(Doc->History()->Count(), 1);
  EXPECT_FALSE(Doc->FUnchanged);
  Doc->FCloseWithoutPrompt = true;
}

QByteArray Node(const std::vector<std::pair<int, int32_t>>& Items)
{
  QBuffer Stream;
  Stream.open(QIODevice::WriteOnly);
  TLxSDFWriter Writer(&Stream, false);
  Writer.BeginNode(1, LxRotation3SettingsGuid);
  for (const auto& [Id, Value] : Items)
    Writer.WriteInteger(static_cast<uint32_t>(Id), Value);
  Writer.EndNode();
  return Stream.data();
}

TEST_F(Rotation3ToolTest, SettingsAndDemonstrationItems)
{
  // Saved and loaded under the tool's GUID; a missing node changes nothing.
  Rotation3Tool->SetAutoCrop(true);
  QBuffer Stream;
  Stream.open(QIODevice::WriteOnly);
  {
    TLxSDFWriter Writer(&Stream, false);
    Rotation3Tool->SaveSettings(Writer);
  }
  EXPECT_EQ(Stream.data(), Node({{1, 1}}));
  Rotation3Tool->SetAutoCrop(false);
  {
    TLxSDFReader Reader(Stream.data());
    Rotation3Tool->LoadSettings(Reader);
  }
  EXPECT_TRUE(Rotation3Tool->AutoCrop());
  EXPECT_TRUE(Frame()->AutoCropTBXCheckBox->isChecked());
  {
    TLxSDFReader Reader(QByteArray{});
    Rotation3Tool->LoadSettings(Reader);
  }
  EXPECT_TRUE(Rotation3Tool->AutoCrop());

  TLxGraphicsDocument* Doc = OpenPicture(60, 40);
  ASSERT_TRUE(Doc);
  const auto Command = [](const QString& Name) -> const TLxDemoCommandInfo* {
    for (int I = 0; I < DemonstrationModule->CommandCount(); ++I)
      if (DemonstrationModule->Commands(I).Name == Name)
        return &DemonstrationModule->Commands(I);
    return nullptr;
  };
  const auto Component = [](const QString& Name) -> QObject* {
    for (int I = 0; I < DemonstrationModule->ComponentCount(); ++I)
      if (DemonstrationModule->Components(I).Name == Name)
        return DemonstrationModule->Components(I).Control.data();
    return nullptr;
  };
  EXPECT_EQ(Component("ROTATION3"), static_cast<QObject*>(Rotation3Tool->Button));
  EXPECT_EQ(Component("ROTATION3AUTOCROP"), static_cast<QObject*>(Frame()->AutoCropTBXCheckBox));
  EXPECT_EQ(Component("ROTATION3FINISHING"), static_cast<QObject*>(Frame()->FinishingTBXButton));
  EXPECT_EQ(Component("ROTATION3CANCEL"), static_cast<QObject*>(Frame()->CancelTBXButton));
  ASSERT_TRUE(Command("ROTATION3AUTOCROP") && Command("ROTATION3ANGLE") && Command("ROTATION3CANCEL") &&
              Command("ROTATION3FINISHING"));
  Command("ROTATION3AUTOCROP")->OnBoolean(false);
  EXPECT_FALSE(Rotation3Tool->AutoCrop());
  Command("ROTATION3ANGLE")->OnFloat(90);
  EXPECT_EQ(Doc->ImagePixels()->FWidth, 40);
  Command("ROTATION3CANCEL")->OnCommand();
  EXPECT_EQ(Doc->ImagePixels()->FWidth, 60);
  Command("ROTATION3ANGLE")->OnFloat(-90);
  Command("ROTATION3FINISHING")->OnCommand();
  EXPECT_EQ(Doc->ImagePixels()->FWidth, 40);
  EXPECT_EQ(Doc->History()->Count(), 1);

  // What the user does in the frame is recorded as script lines that play it back; a turn
  // by an angle is no user action and records nothing.
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  Playback->Script().LoadFromStrings({QStringLiteral("[Script]")});
  ASSERT_TRUE(Playback->StartRecording(0));
  Frame()->AutoCropTBXCheckBox->click();
  Rotation3Tool->RotateByAngle(Pi / 4);
  Idle();
  Frame()->FinishingTBXButton->click();
  Playback->StopRecording();
  EXPECT_EQ(Playback->Script().ScriptLines(),
            (QStringList{"MouseCurvedMove Rotation3AutoCrop", "Rotation3AutoCrop 1",
                         "MouseCurvedMove Rotation3Finishing", "Rotation3Finishing"}));
}

// A playback clock that the test moves on.
class TStepClock : public TLxDemoClock
{
public:
  qint64 TickCount() override { return Now; }
  qint64 Now = 0;
};

// A line drawn while recording is recorded once, as the view's mouse lines; played back, it
// turns the picture once, by the angle it had.
TEST_F(Rotation3ToolTest, ARecordedDragReplaysAsOneTurn)
{
  TLxGraphicsDocument* Doc = OpenPicture(400, 300);
  ASSERT_TRUE(Doc);
  TLxPixelBuffer Before;
  CopyPixels(*Doc->ImagePixels(), Before);
  TLxGraphicsView* View = Editor->View();
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  Playback->Script().LoadFromStrings({QStringLiteral("[Script]")});
  Playback->SetRecordMessages(false);
  ASSERT_TRUE(Playback->StartRecording(0));
  Editor->AttachPlayback(Playback);
  Rotation3Tool->AttachPlayback(Playback);

  // A line rising by 20 over 200 image pixels, pressed, dragged and released on the view.
  const QPoint From = View->ImageToClient(QPoint(100, 160)), To = View->ImageToClient(QPoint(300, 140));
  const auto Send = [View](QEvent::Type Type, const QPoint& At, Qt::MouseButton Button, Qt::MouseButtons Held) {
    QMouseEvent Event(Type, At, View->mapToGlobal(At), Button, Held, Qt::NoModifier);
    QCoreApplication::sendEvent(View, &Event);
  };
  Send(QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Qt::LeftButton);
  Send(QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton);
  const long double Drawn = Rotation3Tool->Angle();
  ASSERT_TRUE(Rotation3Tool->Rotating());
  EXPECT_NEAR(static_cast<double>(Drawn), -std::atan(0.1), 0.01);
  Playback->StopRecording();
  Editor->DetachPlayback();
  Rotation3Tool->DetachPlayback();
  const QStringList Lines = Playback->Script().ScriptLines();
  EXPECT_TRUE(Lines.contains(QStringLiteral("MouseDown Image, 100, 160"))) << Lines.join(u'|').toStdString();
  EXPECT_TRUE(Lines.contains(QStringLiteral("MouseUp Image, 300, 140"))) << Lines.join(u'|').toStdString();
  for (const QString& Line : Lines)
    EXPECT_FALSE(Line.contains(QStringLiteral("Rotation3"), Qt::CaseInsensitive)) << Line.toStdString();

  // Back to the untouched picture, then the script plays the drag on the view again.
  Frame()->CancelTBXButton->click();
  ASSERT_TRUE(SamePixels(*Doc->ImagePixels(), Before));
  TStepClock Clock;
  Playback->SetClock(&Clock);
  Playback->SetThreaded(false);
  ASSERT_TRUE(Playback->Start(0));
  for (int Step = 0; Step < 100000 && Playback->Step(); ++Step)
    Clock.Now += 10;
  Playback->SetClock(nullptr);
  EXPECT_FALSE(Playback->IsRunning());
  ASSERT_TRUE(Rotation3Tool->Rotating());
  EXPECT_EQ(Rotation3Tool->Angle(), Drawn);
  TLxPixelBuffer Want;
  Expected(Before, Drawn, LxRotationPreviewFilter, false, Want);
  EXPECT_TRUE(SamePixels(*Doc->ImagePixels(), Want));
}

}  // namespace
