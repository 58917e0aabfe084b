// LxScrollTool: the hand. While the space bar is held over the image, dragging with the left
// button scrolls the view; the plus and minus keys zoom whatever tool is active. It never
// attaches to the document, so a pending preview of the interrupted tool survives.
#pragma once

#include <QPoint>

#include "imaging/LxGraphicsTool.h"

class TLxScrollTool : public TLxGraphicsTool
{
  Q_OBJECT

public:
  explicit TLxScrollTool(QObject* Owner = nullptr);
};

class TLxScrollToolControl : public TLxGraphicsToolControl
{
public:
  using TLxGraphicsToolControl::TLxGraphicsToolControl;

  bool GetCursor(Qt::KeyboardModifiers Shift, const QPoint& Point, QCursor& Cursor) override;
  bool KeyDown(int Key, Qt::KeyboardModifiers Shift) override;
  bool KeyUp(int Key, Qt::KeyboardModifiers Shift) override;
  bool MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  bool MouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  bool MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  void Deactivate() override;

  bool FDragging = false;
  QPoint FLastPoint;
  TLxGraphicsTool* FPreviousTool = nullptr;
};
