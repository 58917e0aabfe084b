// The demonstration feature on a real X display: the dialog opens after start-up over a
// demonstration folder, Start is pressed with the real pointer, the script moves the pointer
// along a curve to a button registered with the module, clicks it, shows a balloon and finishes;
// the dialog then comes back with the next demonstration preselected.
#include "demo/LxDemonstration.h"
#include "demo/LxDemonstrationForm.h"

#include "app/LxMainForm.h"
#include "platform/InputSynth.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include <csignal>
#include <cstring>

namespace {

const QString Artifacts = QDir::cleanPath(QStringLiteral(HALVORA_BIN_DIR "/../e2e-artifacts"));

template <class F>
bool WaitFor(F Condition, int TimeoutMs = 30000)
{
  QDeadlineTimer Deadline(TimeoutMs);
  while (!Condition()) {
    if (Deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void WriteFile(const QString& Name, const QByteArray& Contents)
{
  QFile F(Name);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  F.write(Contents);
}

QPoint Centre(QWidget* W)
{
  return W->mapToGlobal(QPoint(W->width() / 2, W->height() / 2));
}

// A real left click at a screen point.
void RealClick(const QPoint& Point)
{
  LxSetCursorPos(Point);
  LxMouseButton(TLxMouseButton::Left, true);
  LxMouseButton(TLxMouseButton::Left, false);
}

bool Grab(const QString& Name)
{
  QDir().mkpath(Artifacts);
  return QGuiApplication::primaryScreen()->grabWindow(0).save(Artifacts + QLatin1Char('/') + Name);
}

class DemonstrationE2E : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs an X display (runs under xvfb-run)";
    ASSERT_TRUE(LxInputSynthIsNative()) << "XTest is not available on this display";
    ASSERT_TRUE(Folder.isValid());

    // Three demonstrations; two with pictures from the program's own sample photographs.
    const QString Photo = QStringLiteral(HALVORA_SOURCE_DIR "/Demo/sunset_by_Aitzol_Berasategi.jpg");
    const QString Photo2 = QStringLiteral(HALVORA_SOURCE_DIR "/Demo/seeding_by_Clements_Engelhardt.jpg");
    QFile::copy(Photo, Folder.filePath(QStringLiteral("sunset.jpg")));
    QFile::copy(Photo2, Folder.filePath(QStringLiteral("seeding.jpg")));
    WriteFile(Folder.filePath(QStringLiteral("apply.dsc")),
              "[Info]\r\nTitle=Apply a correction\r\nImage=sunset.jpg\r\n[Script]\r\n"
              "MouseSpeed 10\r\n"
              "MouseCurvedMove ApplyButton\r\n"
              "Pause 0.2\r\n"
              "MouseClick ApplyButton\r\n"
              "Mark\r\n"
              "Message \"The correction is applied.\", 1.5\r\n");
    WriteFile(Folder.filePath(QStringLiteral("brighten.dsc")),
              "[Info]\r\nTitle=Brighten the shadows\r\nImage=seeding.jpg\r\n[Script]\r\nPause 0\r\n");
    WriteFile(Folder.filePath(QStringLiteral("crop.dsc")),
              "[Info]\r\nTitle=Crop to a format\r\n[Script]\r\nPause 0\r\n");

    QCoreApplication::setApplicationName(QStringLiteral("Halvora"));
    App = std::make_unique<TLxApplication>();
    App->CreateForm(MainForm);
    MainForm->setWindowTitle(QStringLiteral("Halvora"));
    MainForm->setGeometry(60, 60, 760, 520);
    auto* Central = new QWidget(MainForm);
    ApplyButton = new QPushButton(QStringLiteral("Apply"), Central);
    ApplyButton->setGeometry(520, 330, 140, 44);
    MainForm->setCentralWidget(Central);

    App->CreateModule(DemonstrationModule);
    Module = DemonstrationModule;
    Module->FDemoFolder = Folder.path() + QLatin1Char('/');
    Module->FShowAtStartup = true;
    // The balloon is timed at the written pace, whatever HALVORA_DEMO_SPEED the suite runs with
    // (the scripts take a few seconds).
    Module->Playback()->SetSpeed(1);
    Module->RegisterComponent(QStringLiteral("ApplyButton"), ApplyButton);
    Module->RegisterCommand(QStringLiteral("Mark"), [this] { ++Marks; });
    QObject::connect(ApplyButton, &QPushButton::clicked, [this] { ++Clicks; });

    MainForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
    MainForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
    QCoreApplication::processEvents();
  }

  void TearDown() override
  {
    App.reset();
    EXPECT_EQ(DemonstrationModule, nullptr);
  }

  QTemporaryDir Folder;
  std::unique_ptr<TLxApplication> App;
  TLxDemonstrationModule* Module = nullptr;
  QPushButton* ApplyButton = nullptr;
  int Clicks = 0;
  int Marks = 0;
};

// The open demonstrations dialog, or none.
TLxDemonstrationForm* OpenForm()
{
  auto* Form = qobject_cast<TLxDemonstrationForm*>(QApplication::activeModalWidget());
  return Form && Form->isVisible() ? Form : nullptr;
}

TEST_F(DemonstrationE2E, TheDialogStartsADemonstrationThatDrivesTheRealPointer)
{
  QStringList Boxes;
  QPoint PointerAtEnd;
  TLxMessageBoxResponderScope Responder([&](const QString& Text, const QString&, unsigned) {
    Boxes << Text;
    PointerAtEnd = LxGetCursorPos();
    return IDOK;
  });

  // The dialog runs modally inside a posted call; the test acts from timers inside its loop.
  int Openings = 0;
  int Preselected = -1;
  QStringList Captions;
  bool DialogShot = false;
  QTimer Watcher;
  Watcher.setInterval(50);
  QObject::connect(&Watcher, &QTimer::timeout, [&] {
    TLxDemonstrationForm* Form = OpenForm();
    if (!Form || Form->property("seen").toBool())
      return;
    Form->setProperty("seen", true);
    ++Openings;
    Preselected = Form->DemoListView->currentRow();
    if (Openings == 1) {
      for (int I = 0; I < Form->ItemCount(); ++I)
        Captions << Form->ItemCaption(I);
      QTimer::singleShot(300, Form, [&, Form] {
        DialogShot = Grab(QStringLiteral("demonstrations-dialog.png"));
        RealClick(Centre(Form->StartButton));
      });
    } else {
      QTimer::singleShot(100, Form, [Form] { RealClick(Centre(Form->CloseButton)); });
    }
  });
  Watcher.start();

  // As after start-up: the settings are loaded and the dialog is posted.
  Module->SettingsLoaded();
  ASSERT_TRUE(WaitFor([&] { return Openings >= 1; }));
  EXPECT_EQ(Captions, (QStringList{QStringLiteral("Apply a correction"),
                                   QStringLiteral("Brighten the shadows"),
                                   QStringLiteral("Crop to a format")}));
  EXPECT_EQ(Preselected, 0);

  // Playback starts when the dialog closes with Start.
  ASSERT_TRUE(WaitFor([&] { return Module->Playback()->IsRunning(); }));
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora - Apply a correction"));
  const QPoint Target = Centre(ApplyButton);

  // Keep a picture of the screen while the balloon shows.
  bool BalloonShot = false;
  QPoint Tip;
  ASSERT_TRUE(WaitFor([&] {
    auto* Balloon = dynamic_cast<TLxDemoScriptBalloonAction*>(Module->Playback()->Action());
    if (Balloon && !BalloonShot && Balloon->Elapsed() >= 400 && Balloon->Balloon() &&
        Balloon->Balloon()->isVisible()) {
      Tip = Balloon->Balloon()->pos() + Balloon->Balloon()->CurrentLayout().Tip;
      BalloonShot = Grab(QStringLiteral("demonstration-balloon.png"));
    }
    return !Module->Playback()->IsRunning();
  }));
  EXPECT_TRUE(DialogShot);
  EXPECT_TRUE(BalloonShot);
  EXPECT_EQ(Tip, Target) << "the balloon points at the pointer";

  // The handler ran, the real pointer ended on the button's centre, the end was announced.
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(Marks, 1);
  EXPECT_EQ(PointerAtEnd, Target);
  EXPECT_EQ(Boxes, QStringList{QStringLiteral("The demonstration has finished.")});
  EXPECT_EQ(App->Title(), QStringLiteral("Halvora"));

  // Started from the dialog: the dialog comes back with the next demonstration preselected.
  ASSERT_TRUE(WaitFor([&] { return Openings >= 2; }));
  EXPECT_EQ(Preselected, 1);
  ASSERT_TRUE(WaitFor([&] { return !OpenForm() && App->PostedCallCount() == 0; }));
  EXPECT_FALSE(Module->Playback()->IsRunning());
}

// The real program: at the first start (no settings) the dialog opens over the main window once
// the event loop runs, listing the shipped demonstrations.
TEST(DemonstrationProgramE2E, TheDialogOpensAtTheFirstStart)
{
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X display (runs under xvfb-run)";
  const QString Program = QStringLiteral(HALVORA_BIN_DIR "/Halvora");
  if (!QFileInfo(Program).isExecutable())
    GTEST_SKIP() << "the program is not built";
  QTemporaryDir Config;
  QProcess Halvora;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Config.path());
  Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  Halvora.setProcessEnvironment(Env);
  Halvora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Halvora.start(Program, {});
  ASSERT_TRUE(Halvora.waitForStarted(10000));

  // The window list of the X server names the dialog by its caption.
  auto Windows = [] {
    QProcess List;
    List.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    List.waitForFinished(5000);
    return QString::fromLocal8Bit(List.readAllStandardOutput());
  };
  const bool Opened = WaitFor([&] {
    return Halvora.state() != QProcess::Running ||
           Windows().contains(QStringLiteral("\"Demonstrations\""));
  });
  EXPECT_TRUE(Opened && Halvora.state() == QProcess::Running) << "no demonstrations dialog appeared";

  // Once it is mapped and painted (not one colour), keep a picture of it.
  QRect Area;
  bool Painted = false;
  if (Opened) {
    Painted = WaitFor([&] {
      QProcess Info;
      Info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Demonstrations")});
      Info.waitForFinished(5000);
      const QString Text = QString::fromLocal8Bit(Info.readAllStandardOutput());
      if (!Text.contains(QStringLiteral("IsViewable")))
        return false;
      auto Field = [&](const char* Name) {
        const int At = Text.indexOf(QLatin1String(Name));
        return At < 0 ? -1 : Text.mid(At + int(strlen(Name))).section(u'\n', 0, 0).trimmed().toInt();
      };
      Area = QRect(Field("Absolute upper-left X:"), Field("Absolute upper-left Y:"),
                   Field("Width:"), Field("Height:"));
      if (Area.width() < 100 || Area.height() < 100)
        return false;
      const QImage Shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(Area);
      const QRgb First = Shot.pixel(Area.width() / 2, Area.height() / 2);
      for (int Y = 0; Y < Shot.height(); Y += 7)
        for (int X = 0; X < Shot.width(); X += 7)
          if (Shot.pixel(X, Y) != First)
            return true;
      return false;
    });
    EXPECT_TRUE(Painted);
    EXPECT_TRUE(Grab(QStringLiteral("startup-demonstrations.png")));
  }

  ::kill(static_cast<pid_t>(Halvora.processId()), SIGTERM);
  EXPECT_TRUE(Halvora.waitForFinished(30000));
  EXPECT_EQ(Halvora.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Halvora.exitCode(), 0);
}

} // namespace
