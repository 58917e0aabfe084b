// Every demonstration beside the program plays from its first line to its last on a real X
// display with the real pointer, in English, German and Russian: no error, only the closing
// note, and the photograph it opened is still open with what it did on it (a file it printed or
// saved is there). Every text it shows exists in the three languages. A screenshot of one
// balloon and of the end of each play is kept.
#include "ProgramFixture.h"

#include "demo/LxDemo.h"
#include "demo/LxDemoLanguage.h"
#include "document/LxEditor.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "imaging/LxGraphicsDocument.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

// What a demonstration leaves behind besides its closing note: at least MinSteps steps in the
// history, all of them done, and a file it wrote into the temporary folder. The screenshot shows
// the balloon of that number (one inside a dialog where the script opens one).
struct TOutcome
{
  const char* Script;
  int MinSteps;
  const char* TempFile;
  int ShotBalloon;
};

constexpr TOutcome Outcomes[] = {
    {"Printing", 0, "maldives_background_Nevit_Dilmen.pdf", 4},
    {"Basics", 1, "Seeding corrected.jpg", 21},
};

TOutcome OutcomeOf(const std::string& Script)
{
  for (const TOutcome& O : Outcomes)
    if (Script == O.Script)
      return O;
  // A tool's demonstration ends with its correction applied, undone and redone.
  return {nullptr, 1, nullptr, 3};
}

struct TPlay
{
  std::string Script;
  int Language;
};

std::ostream& operator<<(std::ostream& Out, const TPlay& Play)
{
  return Out << Play.Script << " in " << Play.Language;
}

constexpr int Languages[] = {1033, 1031, 1049};

std::vector<TPlay> Plays()
{
  std::vector<TPlay> Result;
  const QStringList Files = QDir(e2e::SourceDir + QStringLiteral("/Demo"))
                                .entryList({QStringLiteral("*.dsc")}, QDir::Files, QDir::Name);
  for (const QString& File : Files)
    for (int Language : Languages)
      // Lighting in English is played by its own test, with its own checks.
      if (File != QLatin1String("Lighting.dsc") || Language != 1033)
        Result.push_back({QFileInfo(File).completeBaseName().toStdString(), Language});
  return Result;
}

// Basics, which goes through the most of the program (opening, several tools, saving), plays at
// the pace a user sees in every language; the others as fast as HALVORA_DEMO_SPEED asks, the
// translations, whose texts are all that differs, at least twice as fast. Their waits for
// windows and dialogs are events, so the speed changes no step.
constexpr const char* AtWrittenSpeed = "Basics";

double SpeedOf(const TPlay& Play)
{
  if (Play.Script == AtWrittenSpeed)
    return 1;
  const double Asked = LxDemoSpeedFromEnvironment();
  return Play.Language == 1033 ? Asked : std::max(2.0, Asked);
}

class DemonstrationsPlay : public ::testing::TestWithParam<TPlay>, protected e2e::ProgramFixture
{
protected:
  void SetUp() override
  {
    if (!StartProgram(GetParam().Language))
      GTEST_SKIP() << "needs an X display";
    // Plays side by side write their files into folders of their own.
    qputenv("TMPDIR", Dir.path().toLocal8Bit());
  }
  void TearDown() override { StopProgram(); }
};

TEST_P(DemonstrationsPlay, ToTheEndWithoutAnError)
{
  const QString Name = QString::fromStdString(GetParam().Script);
  const QString Language = QString::number(GetParam().Language);
  const TOutcome Outcome = OutcomeOf(GetParam().Script);
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  // Every message the script shows, and its title, has its text in the language.
  TLxDemoScript Script;
  ASSERT_TRUE(Script.LoadFromFile(e2e::SourceDir + QStringLiteral("/Demo/") + Name + QStringLiteral(".dsc")));
  QStringList Keys{QStringLiteral("Title")};
  for (const QString& Line : Script.ScriptLines())
    for (const QString& Word : Line.split(QRegularExpression(QStringLiteral("[ ,]")), Qt::SkipEmptyParts))
      if (Word.startsWith(QLatin1Char('%')))
        Keys << Word.mid(1);
  const int Section = Script.FindSection(Language);
  ASSERT_GE(Section, 0) << Name.toStdString() << " has no section " << Language.toStdString();
  const auto& Lines = Script.Sections(Section).Lines;
  for (const QString& Key : Keys) {
    const QString Prefix = Key + QLatin1Char('=');
    EXPECT_TRUE(std::any_of(Lines.begin(), Lines.end(),
                            [&](const QString& L) { return L.startsWith(Prefix) && L.size() > Prefix.size(); }))
        << Name.toStdString() << " [" << Language.toStdString() << "] lacks " << Key.toStdString();
  }
  const QString TempFile =
      Outcome.TempFile ? QDir(LxDemoTempFolder()).filePath(QString::fromLatin1(Outcome.TempFile)) : QString();
  Playback->SetSpeed(SpeedOf(GetParam()));
  ASSERT_TRUE(DemonstrationModule->RunDemoFile(Name));
  // One picture of a balloon, for people to read the texts in place. A timer looks, so that it
  // sees balloons over the dialogs a script opens too (they run their own event loops).
  const QString Shot = QStringLiteral("demo-%1-%2").arg(Name, Language);
  int Balloons = 0;
  bool Showing = false;
  QTimer Watch;
  QObject::connect(&Watch, &QTimer::timeout, [&] {
    auto* Balloon = dynamic_cast<TLxDemoScriptBalloonAction*>(Playback->Action());
    if (!Balloon) {
      Showing = false;
    } else if (!Showing && Balloon->Balloon() && Balloon->Balloon()->isVisible() &&
               Balloon->Elapsed() >= std::min<qint64>(300, Balloon->Duration() / 2)) {
      Showing = true;
      if (++Balloons == Outcome.ShotBalloon)
        e2e::Screenshot(Shot + QStringLiteral("-balloon.png"));
    }
  });
  Watch.start(50);
  const bool Ended = e2e::RunUntil([&] { return !Playback->IsRunning(); }, 240000);
  Watch.stop();
  e2e::Screenshot(Shot + QStringLiteral("-end.png"));
  ASSERT_TRUE(Ended);
  ASSERT_EQ(Messages.size(), 1) << Messages.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(Messages.front(), GetLocalString(TextDemoFinished)) << Messages.front().toStdString();
  auto* Doc = GraphicsEditor->Document();
  ASSERT_TRUE(Doc);
  EXPECT_FALSE(Doc->FEditing);
  EXPECT_GE(Doc->History()->Count(), Outcome.MinSteps);
  EXPECT_EQ(Doc->History()->Position(), Doc->History()->Count());
  if (!TempFile.isEmpty()) {
    EXPECT_GT(QFileInfo(TempFile).size(), 0) << TempFile.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Demo, DemonstrationsPlay, ::testing::ValuesIn(Plays()), [](const auto& Info) {
  return Info.param.Script + "_" + std::to_string(Info.param.Language);
});

}  // namespace
