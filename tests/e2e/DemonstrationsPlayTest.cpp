// Every demonstration beside the program plays from its first line to its last on a real X
// display with the real pointer: no error, only the closing note, and the photograph it opened is
// still open. Every text it shows exists in English, German and Russian. A screenshot of each end
// is kept.
#include "ProgramFixture.h"

#include "demo/LxDemo.h"
#include "demo/LxDemoLanguage.h"
#include "imaging/LxGraphicsDocument.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

#include <string>
#include <vector>

namespace {

std::vector<std::string> DemoNames()
{
  std::vector<std::string> Names;
  const QStringList Files = QDir(e2e::SourceDir + QStringLiteral("/Demo"))
                                .entryList({QStringLiteral("*.dsc")}, QDir::Files, QDir::Name);
  for (const QString& File : Files)
    if (File != QLatin1String("Lighting.dsc"))  // played by its own test, with its own checks
      Names.push_back(QFileInfo(File).completeBaseName().toStdString());
  return Names;
}

class DemonstrationsPlay : public ::testing::TestWithParam<std::string>, protected e2e::ProgramFixture
{
protected:
  void SetUp() override
  {
    if (!StartProgram())
      GTEST_SKIP() << "needs an X display";
  }
  void TearDown() override { StopProgram(); }
};

TEST_P(DemonstrationsPlay, ToTheEndWithoutAnError)
{
  const QString Name = QString::fromStdString(GetParam());
  TLxDemoPlayback* Playback = DemonstrationModule->Playback();
  // Every message the script shows, and its title, has its text in each language.
  TLxDemoScript Script;
  ASSERT_TRUE(Script.LoadFromFile(e2e::SourceDir + QStringLiteral("/Demo/") + Name + QStringLiteral(".dsc")));
  QStringList Keys{QStringLiteral("Title")};
  for (const QString& Line : Script.ScriptLines())
    for (const QString& Word : Line.split(QRegularExpression(QStringLiteral("[ ,]")), Qt::SkipEmptyParts))
      if (Word.startsWith(QLatin1Char('%')))
        Keys << Word.mid(1);
  for (const char* Language : {"1033", "1031", "1049"}) {
    const int Section = Script.FindSection(QString::fromLatin1(Language));
    ASSERT_GE(Section, 0) << Name.toStdString() << " has no section " << Language;
    for (const QString& Key : Keys) {
      const QString Prefix = Key + QLatin1Char('=');
      const auto& Lines = Script.Sections(Section).Lines;
      EXPECT_TRUE(std::any_of(Lines.begin(), Lines.end(),
                              [&](const QString& L) { return L.startsWith(Prefix) && L.size() > Prefix.size(); }))
          << Name.toStdString() << " [" << Language << "] lacks " << Key.toStdString();
    }
  }

  ASSERT_TRUE(DemonstrationModule->RunDemoFile(Name));
  const bool Ended = e2e::RunUntil([&] { return !Playback->IsRunning(); }, 240000);
  e2e::Screenshot(QStringLiteral("demo-%1.png").arg(Name));
  ASSERT_TRUE(Ended);
  ASSERT_EQ(Messages.size(), 1) << Messages.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(Messages.front().contains(QStringLiteral("finished"))) << Messages.front().toStdString();
  auto* Doc = GraphicsEditor->Document();
  ASSERT_TRUE(Doc);
  EXPECT_FALSE(Doc->FEditing);
  // Every tool's demonstration ends with its correction applied, undone and redone.
  EXPECT_GE(Doc->History()->Count(), 1);
  EXPECT_EQ(Doc->History()->Position(), Doc->History()->Count());
}

INSTANTIATE_TEST_SUITE_P(Demo, DemonstrationsPlay, ::testing::ValuesIn(DemoNames()),
                         [](const auto& Info) { return Info.param; });

}  // namespace
