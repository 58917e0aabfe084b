// The hand and the original-image tool on a real view: space-drag scrolling clamped to the
// scroll range, the zoom keys, O held to see the original (and Shift for the before/after
// split), the previous tool returning on release, the toolbar button held down.
#include "foundation/LxForms.h"
#include "app/LxMainForm.h"
#include "imaging/LxGraphicsEditor.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxOriginalImageTool.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ViewToolsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    App = std::make_unique<TLxApplication>();
    App->CreateModule(Editor);
    App->CreateModule(OriginalImageTool);
    OriginalImageTool->AfterConstruction();
    Previous = App->CreateComponent<TLxGraphicsTool>();
    Editor->SetActiveTool(Previous);
    MainForm->resize(800, 600);
    MainForm->show();
  }
  void TearDown() override { App.reset(); }

  // A grey picture whose corrected image is made lighter than its original.
  TLxGraphicsDocument* OpenGrey(int Width, int Height)
  {
    QImage Image(Width, Height, QImage::Format_RGB888);
    Image.fill(QColor(100, 100, 100));
    const QString Path = Dir.filePath(QStringLiteral("grey.png"));
    EXPECT_TRUE(Image.save(Path, "PNG"));
    TLxDocument* Document = nullptr;
    EXPECT_TRUE(Editor->OpenDocument(Path, Document, false));
    auto* Doc = qobject_cast<TLxGraphicsDocument*>(Document);
    if (!Doc)
      return nullptr;
    // Corrected as a tool would: its edit keeps the picture as opened first.
    Doc->BeginEditing(nullptr);
    TLxPixels& P = *Doc->ImagePixels();
    for (int y = 0; y < P.FHeight; ++y)
      std::memset(P.PixelPtr(0, y), 200, size_t(P.FWidth) * 3);
    Doc->StopEditing();
    Doc->InvalidateImageRect(Doc->ImageRect());
    return Doc;
  }

  // The grey level the view shows at a client point.
  int Shown(const QPoint& Point)
  {
    TLxGraphicsView* View = Editor->View();
    return View ? qGray(View->grab().toImage().pixel(Point)) : -1;
  }

  QTemporaryDir Dir;
  std::unique_ptr<TLxApplication> App;
  TLxGraphicsEditor* Editor = nullptr;
  TLxGraphicsTool* Previous = nullptr;
  TLxMessageBoxResponderScope Answers{[](const QString&, const QString&, unsigned) { return IDNO; }};
};

TEST_F(ViewToolsTest, HoldingOShowsTheOriginalAndShiftSplitsTheView)
{
  ASSERT_TRUE(OpenGrey(200, 150));
  TLxGraphicsView* View = Editor->View();
  const QPoint Centre(View->width() / 2, View->height() / 2);
  EXPECT_EQ(Shown(Centre), 200);

  QTest::keyPress(View, Qt::Key_O);
  EXPECT_EQ(Editor->ActiveTool(), OriginalImageTool);
  EXPECT_EQ(Shown(Centre), 100);
  QTest::keyRelease(View, Qt::Key_O);
  EXPECT_EQ(Editor->ActiveTool(), Previous);
  EXPECT_EQ(Shown(Centre), 200);

  // With Shift: the original left of the divider, which follows the mouse.
  QTest::keyPress(View, Qt::Key_O, Qt::ShiftModifier);
  EXPECT_TRUE(OriginalImageTool->Split());
  View->DispatchMouseMove(Qt::ShiftModifier, Centre);
  EXPECT_EQ(Shown(Centre - QPoint(20, 0)), 100);
  EXPECT_EQ(Shown(Centre + QPoint(20, 0)), 200);
  View->DispatchMouseMove(Qt::ShiftModifier, Centre + QPoint(40, 0));
  EXPECT_EQ(Shown(Centre + QPoint(20, 0)), 100);
  QTest::keyRelease(View, Qt::Key_O, Qt::ShiftModifier);
  EXPECT_EQ(Editor->ActiveTool(), Previous);
  EXPECT_EQ(Shown(Centre - QPoint(20, 0)), 200);

  // The toolbar button held down does the same as the key.
  auto* Button = qobject_cast<QToolButton*>(
      Editor->StandardToolbar->widgetForAction(OriginalImageTool->OriginalImageToolButton));
  ASSERT_TRUE(Button);
  QTest::mousePress(Button, Qt::LeftButton);
  EXPECT_EQ(Editor->ActiveTool(), OriginalImageTool);
  EXPECT_EQ(Shown(Centre), 100);
  QTest::mouseRelease(Button, Qt::LeftButton);
  EXPECT_EQ(Editor->ActiveTool(), Previous);
}

TEST_F(ViewToolsTest, HoldingOWorksAfterAClickInAToolPanel)
{
  // A panel beside the view, like a tool's settings, whose button took the focus.
  auto* Panel = new QDockWidget(MainForm);
  auto* Button = new QPushButton(QStringLiteral("Lighten"), Panel);
  Panel->setWidget(Button);
  MainForm->addDockWidget(Qt::RightDockWidgetArea, Panel);
  ASSERT_TRUE(OpenGrey(200, 150));
  MainForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
  Button->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), Button);

  TLxGraphicsView* View = Editor->View();
  const QPoint Centre(View->width() / 2, View->height() / 2);
  QTest::keyPress(Button, Qt::Key_O);
  EXPECT_EQ(Editor->ActiveTool(), OriginalImageTool);
  EXPECT_EQ(Shown(Centre), 100);
  QTest::keyRelease(Button, Qt::Key_O);
  EXPECT_EQ(Editor->ActiveTool(), Previous);
  EXPECT_EQ(Shown(Centre), 200);

  // A text field keeps its letters.
  auto* Edit = new QLineEdit(Panel);
  Panel->setWidget(Edit);
  Edit->setFocus();
  QTest::keyPress(Edit, Qt::Key_O);
  EXPECT_EQ(Editor->ActiveTool(), Previous);
  QTest::keyRelease(Edit, Qt::Key_O);
  EXPECT_EQ(Edit->text(), "o");
}

TEST_F(ViewToolsTest, SpaceDragScrollsWithinTheRangeAndThePlusKeyZooms)
{
  ASSERT_TRUE(OpenGrey(3000, 2000));
  TLxGraphicsView* View = Editor->View();
  Editor->ActualSize();
  const TLxMapMode& M = View->MapMode();
  const QPoint Start(M.FDevOrgX, M.FDevOrgY);

  // Without space the left button does nothing to the scroll position.
  View->DispatchMouseDown(Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  View->DispatchMouseMove(Qt::NoModifier, QPoint(60, 70));
  View->DispatchMouseUp(Qt::LeftButton, Qt::NoModifier, QPoint(60, 70));
  EXPECT_EQ(QPoint(M.FDevOrgX, M.FDevOrgY), Start);

  QTest::keyPress(View, Qt::Key_Space);
  TLxGraphicsTool* Hand = Editor->ActiveTool();
  ASSERT_NE(Hand, Previous);
  EXPECT_EQ(Hand->objectName(), "ScrollTool");
  EXPECT_EQ(View->CursorAt(Qt::NoModifier, QPoint(10, 10)).shape(), Qt::OpenHandCursor);
  View->DispatchMouseDown(Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  View->DispatchMouseMove(Qt::NoModifier, QPoint(60, 70));
  EXPECT_EQ(QPoint(M.FDevOrgX, M.FDevOrgY), Start + QPoint(-40, -30));
  // Far to the right and down: the content stops at the start of the range, and further
  // moves that way change nothing.
  View->DispatchMouseMove(Qt::NoModifier, QPoint(60 + 20000, 70 + 20000));
  EXPECT_EQ(QPoint(M.FDevOrgX, M.FDevOrgY), QPoint(0, 0));
  View->DispatchMouseMove(Qt::NoModifier, QPoint(60 + 20050, 70 + 20000));
  EXPECT_EQ(QPoint(M.FDevOrgX, M.FDevOrgY), QPoint(0, 0));
  // Space released while dragging: the drag ends and the previous tool returns.
  QTest::keyRelease(View, Qt::Key_Space);
  EXPECT_EQ(Editor->ActiveTool(), Previous);
  View->DispatchMouseMove(Qt::NoModifier, QPoint(0, 0));
  EXPECT_EQ(QPoint(M.FDevOrgX, M.FDevOrgY), QPoint(0, 0));

  const TLxZoomRatio Before = View->Zoom();
  QTest::keyClick(View, Qt::Key_Plus);
  EXPECT_EQ(LxZoomValue(View->Zoom()), LxZoomValue(LxZoomIn(Before)));
  QTest::keyClick(View, Qt::Key_Minus);
  EXPECT_EQ(View->Zoom(), Before);
}

}  // namespace
