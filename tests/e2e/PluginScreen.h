// The program in plug-in mode as a user sees it on the X display, for the plug-ins' end-to-end
// tests: its window found by title, screenshots, controls found by their colours and the words
// on the toolbar, and the settings that place its window and keep the demonstrations away.
#pragma once

#include "ProgramSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// Real left clicks and pointer moves through XTest (PluginPointer.cpp).
bool LxTestClickAt(int X, int Y);
bool LxTestPointerTo(int X, int Y);

namespace pluginscreen {

using e2e::Placement;
using e2e::WindowRect;
using e2e::WriteProgramSettings;

inline const QString Artifacts = QStringLiteral(HALVORA_BIN_DIR "/../e2e-artifacts");

inline QImage Screen(const QString& Name)
{
  QDir().mkpath(Artifacts);
  const QString Path = Artifacts + QLatin1Char('/') + Name;
  QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), Path});
  return QImage(Path).convertToFormat(QImage::Format_RGB888);
}

// The centre of the pixels in Area that Match accepts, keeping only those within Band rows of
// the lowest one when Lowest is set. Null when there is none.
template <typename F>
inline QPoint CentreOf(const QImage& Image, const QRect& Area, F&& Match, bool Lowest = false, int Band = 12)
{
  std::vector<QPoint> Found;
  for (int y = Area.top(); y <= Area.bottom(); ++y)
    for (int x = Area.left(); x <= Area.right(); ++x)
      if (Match(Image.pixelColor(x, y)))
        Found.push_back(QPoint(x, y));
  if (Found.empty())
    return QPoint();
  const int Bottom = Found.back().y();
  QPoint Sum;
  int Count = 0;
  for (const QPoint& P : Found)
    if (!Lowest || P.y() > Bottom - Band) {
      Sum += P;
      ++Count;
    }
  return Sum / Count;
}

// The words on the toolbar, left to right, as runs of dark grey columns in the toolbar's band
// just above the view (whose background is 64, 64, 64).
inline std::vector<QRect> ToolbarWords(const QImage& Image, const QRect& Window)
{
  int ViewTop = -1;
  for (int y = Window.top(); y < Window.bottom() && ViewTop < 0; ++y)
    if (Image.pixelColor(Window.left() + 10, y) == QColor(64, 64, 64))
      ViewTop = y;
  std::vector<QRect> Words;
  if (ViewTop < 0)
    return Words;
  const int Top = ViewTop - 32, Bottom = ViewTop - 6;
  int Start = -1, LastDark = -100;
  for (int x = Window.left(); x <= Window.right() + 1; ++x) {
    bool Dark = false;
    for (int y = Top; y <= Bottom && x <= Window.right(); ++y) {
      const QColor C = Image.pixelColor(x, y);
      const int Max = std::max({C.red(), C.green(), C.blue()}), Min = std::min({C.red(), C.green(), C.blue()});
      Dark = Dark || (Max < 100 && Max - Min < 30);
    }
    if (Dark) {
      if (x - LastDark > 6) {
        if (Start >= 0)
          Words.push_back(QRect(QPoint(Start, Top), QPoint(LastDark, Bottom)));
        Start = x;
      }
      LastDark = x;
    }
  }
  if (Start >= 0)
    Words.push_back(QRect(QPoint(Start, Top), QPoint(LastDark, Bottom)));
  return Words;
}

// The tool panel: the right third of the window's upper half.
inline QRect ToolPanel(const QRect& Window)
{
  return QRect(Window.left() + Window.width() * 2 / 3, Window.top(), Window.width() / 3, Window.height() / 2);
}

// The Lighting tool's suns (Lighten is the lowest) and the green tick of its frame's OK.
inline bool Sun(const QColor& C)
{
  return C.red() > 200 && C.green() > 150 && C.blue() < 110;
}
inline bool Tick(const QColor& C)
{
  return C.green() > 130 && C.green() - C.red() > 60 && C.green() - C.blue() > 60;
}

// Until the window shows what the tests look for, the words on its toolbar and the suns in the
// tool panel: a loaded machine paints late, so screenshots decide, not a fixed time.
inline bool WaitUntilPainted(const QRect& Window, int Milliseconds = 30000)
{
  QDeadlineTimer Deadline(Milliseconds);
  for (;;) {
    const QImage Shot = Screen("painting.png");
    if (ToolbarWords(Shot, Window).size() >= 2 && !CentreOf(Shot, ToolPanel(Window), Sun, true).isNull())
      return true;
    if (Deadline.hasExpired())
      return false;
    QThread::msleep(100);
  }
}

// In the program's plug-in-mode window: Lighten in the tool panel, the frame's OK once it is
// enabled, then OK at the end of the toolbar, which closes the program with the result. The
// screenshots are kept as Shots-*.png.
inline void LightenAndPressOk(const QRect& Window, const QString& Shots)
{
  const QRect Panel = ToolPanel(Window);

  // Lighten: the lowest sun in the tool panel (above it, the Lighting tool's own picture).
  const QPoint Lighten = CentreOf(Screen(Shots + ".png"), Panel, Sun, true);
  ASSERT_FALSE(Lighten.isNull()) << "no Lighten button in the tool panel";
  ASSERT_TRUE(LxTestClickAt(Lighten.x(), Lighten.y()));

  // The frame's OK turns into a green tick once the image is lightened.
  QPoint Ok;
  QDeadlineTimer Deadline(30000);
  while (Ok.isNull() && !Deadline.hasExpired()) {
    LxTestPointerTo(Window.left() + 20, Window.bottom() - 40);
    QThread::msleep(300);
    Ok = CentreOf(Screen(Shots + "-lightened.png"), Panel, Tick);
  }
  ASSERT_FALSE(Ok.isNull()) << "the frame's OK never became enabled";
  ASSERT_TRUE(LxTestClickAt(Ok.x(), Ok.y()));

  QThread::msleep(1500);

  // The toolbar ends with the words OK and Cancel.
  LxTestPointerTo(Window.left() + 20, Window.bottom() - 40);
  QThread::msleep(300);
  const std::vector<QRect> Words = ToolbarWords(Screen(Shots + "-finished.png"), Window);
  ASSERT_GE(Words.size(), 2u);
  const QPoint OkItem = Words[Words.size() - 2].center();
  ASSERT_TRUE(LxTestClickAt(OkItem.x(), OkItem.y()));
}

} // namespace pluginscreen
