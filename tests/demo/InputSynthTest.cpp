// The in-process path of the input synthesis (offscreen platform): real widgets get the
// clicks, double clicks and drags a user would give them.
#include "platform/InputSynth.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TRecorder : public QWidget
{
public:
  using QWidget::QWidget;
  QStringList Events;

protected:
  void mousePressEvent(QMouseEvent* e) override { Record(QStringLiteral("press"), e); }
  void mouseReleaseEvent(QMouseEvent* e) override { Record(QStringLiteral("release"), e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Record(QStringLiteral("double"), e); }
  void mouseMoveEvent(QMouseEvent* e) override { Record(QStringLiteral("move"), e); }

private:
  void Record(const QString& What, QMouseEvent* e)
  {
    Events << QStringLiteral("%1 %2 %3,%4")
                  .arg(What)
                  .arg(e->button() == Qt::RightButton ? "R" : e->button() == Qt::LeftButton ? "L" : "-")
                  .arg(e->position().toPoint().x())
                  .arg(e->position().toPoint().y());
  }
};

} // namespace

TEST(InputSynthOffscreen, ClicksReachTheWidgetUnderThePointer)
{
  ASSERT_FALSE(LxInputSynthIsNative());
  EXPECT_FALSE(LxButtonsSwapped());
  QWidget window;
  window.setGeometry(100, 100, 300, 200);
  auto* button = new QPushButton(QStringLiteral("Apply"), &window);
  button->setGeometry(20, 20, 80, 30);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

  const QPoint centre = button->mapToGlobal(button->rect().center());
  LxSetCursorPos(centre);
  EXPECT_EQ(LxGetCursorPos(), centre);
  LxMouseButton(TLxMouseButton::Left, true);
  EXPECT_TRUE(button->isDown());
  LxMouseButton(TLxMouseButton::Left, false);
  EXPECT_EQ(clicks, 1);

  // A right click, and a left click that ends outside the button, do not click it.
  LxMouseButton(TLxMouseButton::Right, true);
  LxMouseButton(TLxMouseButton::Right, false);
  LxMouseButton(TLxMouseButton::Left, true);
  LxSetCursorPos(window.mapToGlobal(QPoint(250, 150)));
  LxMouseButton(TLxMouseButton::Left, false);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->isDown());
}

TEST(InputSynthOffscreen, DoubleClicksAndDragsAsTheToolkitReportsThem)
{
  QWidget window;
  window.setGeometry(100, 100, 300, 200);
  auto* area = new TRecorder(&window);
  area->setGeometry(10, 10, 200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  LxSetCursorPos(area->mapToGlobal(QPoint(5, 6)));
  LxMouseButton(TLxMouseButton::Left, true);
  LxMouseButton(TLxMouseButton::Left, false);
  LxMouseButton(TLxMouseButton::Left, true);
  LxMouseButton(TLxMouseButton::Left, false);
  EXPECT_EQ(area->Events, (QStringList{"press L 5,6", "release L 5,6", "double L 5,6",
                                       "release L 5,6"}));

  // A drag: moves go to the pressed widget even outside it, and so does the release.
  // The press after a double click starts afresh.
  area->Events.clear();
  LxMouseButton(TLxMouseButton::Left, true);
  LxSetCursorPos(area->mapToGlobal(QPoint(50, 60)));
  LxSetCursorPos(area->mapToGlobal(QPoint(250, 60)));
  LxMouseButton(TLxMouseButton::Left, false);
  EXPECT_EQ(area->Events, (QStringList{"press L 5,6", "move - 50,60", "move - 250,60",
                                       "release L 250,60"}));
}
