// The whole program on a real X display, built by its own creation sequence with the languages
// and demonstrations of the source tree, for end-to-end tests; message boxes are answered with
// OK and their texts collected. Screenshots go beside the test binary for people to look at.
#pragma once

#include "app/CommonData.h"
#include "app/LxMainForm.h"
#include "app/Model.h"
#include "demo/LxDemonstration.h"
#include "foundation/LxForms.h"
#include "foundation/LxLocalizer.h"
#include "imaging/LxGraphicsEditor.h"
#include "kernels/LxBitmap.h"
#include "platform/InputSynth.h"
#include "platform/MessageBox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace e2e {

inline const QString SourceDir = QStringLiteral(HALVORA_SOURCE_DIR);

inline QString ArtifactPath(const QString& Name)
{
  const QString Folder = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
  QDir().mkpath(Folder);
  return Folder + QLatin1Char('/') + Name;
}

// Runs the event loop (which blocks between events, so the idle handlers run as in the
// program) until Condition holds or Milliseconds have passed.
inline bool RunUntil(const std::function<bool()>& Condition, int Milliseconds)
{
  QDeadlineTimer Deadline(Milliseconds);
  while (!Condition()) {
    if (Deadline.hasExpired())
      return false;
    QEventLoop Loop;
    QTimer::singleShot(20, &Loop, &QEventLoop::quit);
    Loop.exec();
  }
  return true;
}

inline void Pause(int Milliseconds)
{
  RunUntil([] { return false; }, Milliseconds);
}

inline bool OnWayland()
{
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The whole screen as the X server shows it, once the window has painted its current state. On
// Wayland, where no client may read the screen, the main window as it paints itself.
inline void Screenshot(const QString& Name)
{
  if (MainForm)
    MainForm->repaint();
  QCoreApplication::processEvents();
  if (OnWayland()) {
    if (MainForm)
      MainForm->grab().save(ArtifactPath(Name));
    return;
  }
  QProcess Import;
  Import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), ArtifactPath(Name)});
  Import.waitForFinished(20000);
}

// The real pointer to a screen point, in a few steps as a hand moves it.
inline void MoveTo(const QPoint& Target)
{
  const QPoint From = LxGetCursorPos();
  for (int I = 1; I <= 8; ++I) {
    LxSetCursorPos(From + (Target - From) * I / 8);
    Pause(15);
  }
}

// At the widget's centre, or at Point of it (a check box reacts on its box and caption only).
inline void Click(QWidget* Widget, QPoint Point = QPoint(-1, -1))
{
  MoveTo(Widget->mapToGlobal(Point.x() < 0 ? Widget->rect().center() : Point));
  LxMouseButton(TLxMouseButton::Left, true);
  Pause(40);
  LxMouseButton(TLxMouseButton::Left, false);
  Pause(40);
}

inline bool SamePixels(const TLxPixels& A, const TLxPixels& B)
{
  if (A.FWidth != B.FWidth || A.FHeight != B.FHeight)
    return false;
  for (int Y = 0; Y < A.FHeight; ++Y)
    if (std::memcmp(A.PixelPtr(0, Y), B.PixelPtr(0, Y), static_cast<size_t>(A.FWidth) * 3) != 0)
      return false;
  return true;
}

inline void Copy(const TLxPixels& Source, TLxPixelBuffer& Out)
{
  ASSERT_TRUE(Out.SetFormat(LxPixelFormat24, Source.GetBounds()));
  Out.CopyFrom(Source);
}

// True once the window shows more than one colour: the X server has it mapped and it has painted.
inline bool Painted(QWidget* Window)
{
  const QImage Shot = OnWayland() ? Window->grab().toImage()
                                  : Window->screen()->grabWindow(Window->winId()).toImage();
  if (Shot.isNull())
    return false;
  const QRgb First = Shot.pixel(0, 0);
  for (int Y = 0; Y < Shot.height(); Y += 4)
    for (int X = 0; X < Shot.width(); X += 4)
      if (Shot.pixel(X, Y) != First)
        return true;
  return false;
}

class ProgramFixture
{
protected:
  // What a test asks of the program beyond its own creation sequence.
  struct TStart
  {
    int LanguageId = 1033;
    // The test drives the real pointer or keys, which needs XTest.
    bool NeedsXTest = false;
    // Keys go to the active window; without a window manager nobody else makes it so.
    bool Active = false;
    // Settings that must be in place before the main window shows.
    std::function<void()> BeforeShow;
  };

  // False (the test should skip) without an X display (or XTest where needed) or a Wayland
  // compositor. Shown says whether the main window came up painted.
  bool StartProgram(int LanguageId = 1033)
  {
    TStart Start;
    Start.LanguageId = LanguageId;
    return StartProgram(Start);
  }
  bool StartProgram(const TStart& Start)
  {
    const bool X11 = !qEnvironmentVariableIsEmpty("DISPLAY")
        && QGuiApplication::platformName() == QLatin1String("xcb");
    if (!X11 && !OnWayland())
      return false;
    if (Start.NeedsXTest && !LxInputSynthIsNative())
      return false;
    EXPECT_TRUE(Dir.isValid());
    LxSetLocalizer(new TLxLocalizer(SourceDir + QStringLiteral("/Languages"), Start.LanguageId));
    App = std::make_unique<TLxApplication>();
    App->SetTitle(QStringLiteral("Halvora"));
    App->SetProgramFileName(Dir.filePath(QStringLiteral("Halvora")));
    // The program's own creation sequence.
    App->CreateForm(CommonDataModule);
    App->CreateForm(Module);
    GraphicsEditor->FDemoFolder = SourceDir + QStringLiteral("/Demo/");
    DemonstrationModule->FDemoFolder = GraphicsEditor->FDemoFolder;
    DemonstrationModule->FShowAtStartup = false;
    if (Start.BeforeShow)
      Start.BeforeShow();
    MainForm->move(0, 0);
    MainForm->resize(1200, 860);
    MainForm->show();
    Shown = QTest::qWaitForWindowExposed(MainForm);
    EXPECT_TRUE(Shown);
    if (Shown && Start.Active) {
      MainForm->activateWindow();
      Shown = QTest::qWaitForWindowActive(MainForm);
      EXPECT_TRUE(Shown) << "the main window never became active";
    }
    // Registration (localisation and the idle handlers) as the settings cycle does it, without
    // reading whatever settings file the machine has.
    for (int I = 0; I < App->ComponentCount(); ++I)
      if (auto* Client = dynamic_cast<ILxApplicationClient*>(App->Components(I)))
        Client->Register();
    if (Shown) {
      Shown = RunUntil([] { return Painted(MainForm); }, 20000);
      EXPECT_TRUE(Shown) << "the main window never painted";
    }
    return true;
  }
  void StopProgram()
  {
    App.reset();
    LxFreeLocalizer();
  }

  QTemporaryDir Dir;
  std::unique_ptr<TLxApplication> App;
  bool Shown = false;
  QStringList Messages;
  // What every message box is answered with.
  int Answer = IDOK;
  TLxMessageBoxResponderScope Answers{[this](const QString& Text, const QString&, unsigned) {
    Messages << Text;
    return Answer;
  }};
};

}  // namespace e2e
