// Open and save dialogs: filters, the description label, and the preview thread (only the
// newest request reaches the screen; closing while a thumbnail is made ends cleanly).
#include "document/LxDialogs.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

namespace {

using namespace std::chrono_literals;

// Describes and previews "*.img" files. A thumbnail of a gated file is made only when the test
// opens the gate (or the dialog's thread is told to stop).
class TGatedFormats : public TLxFileFormats
{
public:
  int Count() const override { return 2; }
  TLxFileFormatInfo Items(int Index) const override
  {
    TLxFileFormatInfo Info;
    if (Index == 0)
      MakeFormatInfo(1, QStringLiteral("Image"), QStringLiteral("*.img"), Info, QStringLiteral(".img"));
    else
      MakeFormatInfo(2, QStringLiteral("Picture"), QStringLiteral("*.pic;*.pict"), Info, QStringLiteral(".pic"));
    return Info;
  }

  class TInfo : public TLxFileInfo
  {
  public:
    using TLxFileInfo::TLxFileInfo;
    void GetDescription(QString& Text) override { Text = "About " + FFileName.section('/', -1); }
  };

  class TThumb : public TLxThumbnail
  {
  public:
    TThumb(TGatedFormats* Owner, const QString& Name) : FOwner(Owner), FName(Name) { ++FOwner->Alive; }
    ~TThumb() override { --FOwner->Alive; }
    void Draw(QPainter& P, const TLxRect& Area, TLxRect& Drawn) override
    {
      FOwner->Drawn.push_back(FName);
      Drawn = Area;
      P.fillRect(Area.ToQRect(), QColor(80, 140, 200));
    }

  private:
    TGatedFormats* FOwner;
    QString FName;
  };

  bool GetFileInfo(const QString& FileName, std::unique_ptr<TLxFileInfo>& Info) override
  {
    if (!FileName.endsWith(QLatin1String(".img")))
      return false;
    Info = std::make_unique<TInfo>(FileName);
    return true;
  }

  bool GetThumbnail(const QString& FileName, int Width, int Height,
                    std::unique_ptr<TLxThumbnail>& Thumbnail) override
  {
    const QString Name = FileName.section('/', -1);
    std::unique_lock<std::mutex> Lock(FMutex);
    Requested.push_back(Name);
    LastSize = QSize(Width, Height);
    FChanged.notify_all();
    if (FGated.count(Name)) {
      // Looks at the stop flag now and then, as a decoder checking for cancellation would.
      while (!FOpened.count(Name) && !(StopFlag && StopFlag()))
        FChanged.wait_for(Lock, 5ms);
    }
    Thumbnail = std::make_unique<TThumb>(this, Name);
    ++Made;
    FChanged.notify_all();
    return true;
  }

  void Gate(const QString& Name)
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FGated.insert(Name);
  }
  void Open(const QString& Name)
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FOpened.insert(Name);
    FChanged.notify_all();
  }
  // Waits until the thumbnail of Name has been asked for; false after the timeout.
  bool WaitRequested(const QString& Name)
  {
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_for(Lock, 5s, [&] { return Requested.contains(Name); });
  }
  bool WaitMade(int Count)
  {
    std::unique_lock<std::mutex> Lock(FMutex);
    return FChanged.wait_for(Lock, 5s, [&] { return Made >= Count; });
  }
  QStringList RequestedNames()
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    return Requested;
  }

  std::function<bool()> StopFlag;
  std::atomic<int> Alive{0};
  QStringList Drawn;  // main thread only
  QSize LastSize;

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::set<QString> FGated, FOpened;
  QStringList Requested;
  int Made = 0;
};

class DialogsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    for (const char* Name : {"a.img", "b.img", "c.img", "notes.txt"}) {
      QFile F(Dir.filePath(QString::fromLatin1(Name)));
      ASSERT_TRUE(F.open(QIODevice::WriteOnly));
      F.write("x");
    }
  }

  QTemporaryDir Dir;
  TGatedFormats Formats;
};

} // namespace

TEST_F(DialogsTest, OpenDialogPreselectsAllSupportedFormats)
{
  TLxOpenDialog Dialog(nullptr, &Formats);
  EXPECT_TRUE(Dialog.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(Dialog.nameFilters(), (QStringList{"Image (*.img)", "Picture (*.pic *.pict)",
                                               "All supported formats (*.img *.pic *.pict)", "All files (*)"}));
  EXPECT_EQ(Dialog.FilterIndex(), 3);
  EXPECT_EQ(Dialog.selectedNameFilter(), "All supported formats (*.img *.pic *.pict)");

  TLxSaveDialog Save(nullptr, &Formats);
  EXPECT_EQ(Save.nameFilters(), (QStringList{"Image (*.img)", "Picture (*.pic *.pict)"}));
  EXPECT_EQ(Save.FilterIndex(), 0);
  EXPECT_EQ(Save.acceptMode(), QFileDialog::AcceptSave);
}

// The details view: no column is cut short while the view has room beside it, and the columns
// end at the view's edge instead of leaving an empty strip.
TEST_F(DialogsTest, DetailColumnsFillTheViewAndShowTheirText)
{
  const QString Long = QStringLiteral("a photograph with a rather long descriptive name.img");
  {
    QFile F(Dir.filePath(Long));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  }
  TLxOpenDialog Dialog(nullptr, &Formats);
  Dialog.setDirectory(Dir.path());
  Dialog.show();
  auto* Tree = Dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_TRUE(Tree);
  auto* Model = Dialog.findChild<QFileSystemModel*>();
  ASSERT_TRUE(Model);
  const QModelIndex Item = Model->index(Dir.filePath(Long));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Model->data(Item.siblingAtColumn(3)).toString().size() > 0; }, 5000));
  QCoreApplication::processEvents();
  QHeaderView* Header = Tree->header();
  int Sum = 0;
  for (int Column = 0; Column < Header->count(); ++Column)
    if (!Header->isSectionHidden(Column))
      Sum += Header->sectionSize(Column);
  EXPECT_EQ(Sum, Tree->viewport()->width());
  // Every column is at least as wide as its widest text.
  for (int Column = 1; Column < Header->count(); ++Column) {
    SCOPED_TRACE(Column);
    EXPECT_GE(Header->sectionSize(Column),
              Tree->fontMetrics().horizontalAdvance(Model->data(Item.siblingAtColumn(Column)).toString()));
  }
  EXPECT_GE(Header->sectionSize(0), Tree->fontMetrics().horizontalAdvance(Long));
}

TEST_F(DialogsTest, ExecuteGoesThroughTheResponder)
{
  QStringList Titles;
  TLxFileDialogResponderScope Scope([&](TLxOpenDialog& Dialog) {
    Titles << Dialog.windowTitle();
    Dialog.SetFileName(Dir.filePath("b.img"));
    Dialog.SetFilterIndex(1);
    return true;
  });
  TLxOpenDialog Open(nullptr, &Formats);
  EXPECT_TRUE(Open.Execute());
  EXPECT_EQ(Open.FileName(), Dir.filePath("b.img"));
  TLxSaveDialog Save(nullptr, &Formats);
  EXPECT_TRUE(Save.Execute());
  EXPECT_EQ(Titles, (QStringList{"Open", "Save"}));
}

TEST_F(DialogsTest, FolderOrUndescribedFileEmptiesLabelAndPreview)
{
  TLxOpenDialog Dialog(nullptr, &Formats);
  Dialog.show();
  QSignalSpy Shown(&Dialog, &TLxOpenDialog::ThumbnailShown);
  Dialog.SelectionChanged(Dir.filePath("a.img"));
  EXPECT_EQ(Dialog.InfoLabel()->text(), "\nAbout a.img");
  ASSERT_TRUE(Shown.wait(5000));
  EXPECT_TRUE(Dialog.HasThumbnail());
  EXPECT_EQ(Formats.LastSize, Dialog.PreviewBox()->size() - QSize(2, 2));

  for (const QString& Path : {Dir.path(), Dir.filePath("notes.txt")}) {
    SCOPED_TRACE(Path.toStdString());
    Dialog.SelectionChanged(Path);
    EXPECT_TRUE(Dialog.InfoLabel()->text().isEmpty());
    EXPECT_FALSE(Dialog.HasThumbnail());
  }
}

TEST_F(DialogsTest, QuickSelectionsShowOnlyTheLastThumbnail)
{
  TLxOpenDialog Dialog(nullptr, &Formats);
  Dialog.show();
  QSignalSpy Shown(&Dialog, &TLxOpenDialog::ThumbnailShown);
  Formats.Gate("a.img");

  Dialog.SelectionChanged(Dir.filePath("a.img"));
  ASSERT_TRUE(Formats.WaitRequested("a.img"));
  // While a's thumbnail is being made, b and then c are selected.
  Dialog.SelectionChanged(Dir.filePath("b.img"));
  Dialog.SelectionChanged(Dir.filePath("c.img"));
  Formats.Open("a.img");

  ASSERT_TRUE(Shown.wait(5000));
  EXPECT_EQ(Dialog.InfoLabel()->text(), "\nAbout c.img");
  Formats.Drawn.removeDuplicates();  // repainted any number of times, but only c
  EXPECT_EQ(Formats.Drawn, QStringList{"c.img"});
  EXPECT_EQ(Formats.RequestedNames(), (QStringList{"a.img", "c.img"}));  // b was overtaken while waiting
  EXPECT_EQ(Dialog.ThumbnailsShown(), 1);
  EXPECT_EQ(Formats.Alive, 1);  // a's late thumbnail is already gone
}

TEST_F(DialogsTest, ClosingWhileAThumbnailIsMadeDiscardsIt)
{
  QSignalSpy* Shown = nullptr;
  {
    auto* Dialog = new TLxOpenDialog(nullptr, &Formats);
    Dialog->show();
    Shown = new QSignalSpy(Dialog, &TLxOpenDialog::ThumbnailShown);
    Formats.Gate("a.img");
    Dialog->SelectionChanged(Dir.filePath("a.img"));
    ASSERT_TRUE(Formats.WaitRequested("a.img"));
    Dialog->reject();  // the dialog closes; the thread is told to stop
    Formats.Open("a.img");
    ASSERT_TRUE(Formats.WaitMade(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Formats.Drawn.isEmpty());
    EXPECT_FALSE(Dialog->HasThumbnail());
    delete Dialog;
  }
  EXPECT_EQ(Shown->count(), 0);
  delete Shown;
  EXPECT_EQ(Formats.Alive, 0);
}

TEST_F(DialogsTest, DestroyingWhileAThumbnailIsMadeWaitsForTheThread)
{
  auto* Dialog = new TLxOpenDialog(nullptr, &Formats);
  Dialog->show();
  Formats.StopFlag = [Dialog] { return Dialog->PreviewThread()->Stopping(); };
  Formats.Gate("b.img");
  Dialog->SelectionChanged(Dir.filePath("b.img"));
  ASSERT_TRUE(Formats.WaitRequested("b.img"));
  delete Dialog;  // stops the thread, which finishes b's thumbnail and drops it
  Formats.StopFlag = nullptr;
  QCoreApplication::processEvents();
  EXPECT_TRUE(Formats.Drawn.isEmpty());
  EXPECT_EQ(Formats.Alive, 0);
}
