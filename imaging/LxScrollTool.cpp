#include "imaging/LxScrollTool.h"

#include "imaging/LxGraphicsEditor.h"

namespace {

constexpr int KeySpace = 32;
constexpr int KeyPlus = 187;
constexpr int KeyMinus = 189;
constexpr int HandCursor = 100;

}  // namespace

TLxScrollTool::TLxScrollTool(QObject* Owner)
  : TLxGraphicsTool(Owner)
{
  setObjectName(QStringLiteral("ScrollTool"));
  SetControlClass<TLxScrollToolControl>();
  FPluginAvailable = true;  // it only shows the image
}

bool TLxScrollToolControl::GetCursor(Qt::KeyboardModifiers, const QPoint&, QCursor& Cursor)
{
  if (!FActive || !GraphicsEditor)
    return false;
  Cursor = GraphicsEditor->Cursor(HandCursor);
  return true;
}

bool TLxScrollToolControl::KeyDown(int Key, Qt::KeyboardModifiers)
{
  if (!GraphicsEditor)
    return false;
  if (Key == KeySpace && !FActive) {
    FPreviousTool = GraphicsEditor->ActiveTool();
    GraphicsEditor->SetActiveTool(FTool);
    return true;
  }
  // The zoom keys work under every tool and leave the key to whoever else wants it.
  if (Key == KeyPlus)
    GraphicsEditor->ZoomIn();
  else if (Key == KeyMinus)
    GraphicsEditor->ZoomOut();
  return false;
}

bool TLxScrollToolControl::KeyUp(int Key, Qt::KeyboardModifiers)
{
  if (!FActive || Key != KeySpace || !GraphicsEditor)
    return false;
  // The previous tool may have gone meanwhile (a tool is never destroyed while the program runs,
  // but a test may do so): only a tool the editor still knows returns.
  TLxGraphicsTool* Previous = FPreviousTool;
  bool Known = false;
  LxForEachTool([&](TLxGraphicsTool* Tool) { Known = Known || Tool == Previous; });
  FPreviousTool = nullptr;
  GraphicsEditor->SetActiveTool(Known ? Previous : nullptr);
  return true;
}

bool TLxScrollToolControl::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint& Point)
{
  if (!FActive || Button != Qt::LeftButton)
    return false;
  FDragging = true;
  FLastPoint = Point;
  return true;
}

bool TLxScrollToolControl::MouseMove(Qt::KeyboardModifiers, const QPoint& Point)
{
  if (!FActive || !FDragging || !FView)
    return false;
  // The content follows the mouse, but never leaves the scroll range.
  int DX = Point.x() - FLastPoint.x();
  int DY = Point.y() - FLastPoint.y();
  FView->ClampScroll(DX, DY);
  FView->ScrollBy(DX, DY);
  FLastPoint += QPoint(DX, DY);
  return true;
}

bool TLxScrollToolControl::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint&)
{
  if (!FActive || Button != Qt::LeftButton || !FDragging)
    return false;
  FDragging = false;
  return true;
}

void TLxScrollToolControl::Deactivate()
{
  FDragging = false;
  TLxGraphicsToolControl::Deactivate();
}
