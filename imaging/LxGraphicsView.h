// LxGraphicsView: the scrolling image window of the graphics editor.
//
// TLxGraphicsView shows an image document through a TLxGraphicDocumentView object, takes its zoom
// as the map mode's extents and hands mouse and keyboard input to the tools' controls
// (LxGraphicsTool), top-most first; what no control uses goes on to the editor or the main
// window. The input routing is in LxGraphicsViewInput.cpp.
#pragma once

#include <QCursor>
#include <QPoint>
#include <QString>

#include "document/LxDocument.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxViewControls.h"
#include "imaging/LxZoomPolicy.h"

class QEvent;
class QKeyEvent;
class QResizeEvent;
class QWheelEvent;

// The document's image as the view's opaque body; its pyramid keeps the reduced copies that
// zooms below 1:1 paint from.
class TLxGraphicDocumentView : public TLxBitmapViewObject
{
public:
  explicit TLxGraphicDocumentView(TLxGraphicsDocument* Document);
  // The extent follows the image's bounds; the reduced copies start afresh.
  void ImageChanged();
  // The document's profile: shown in the display's colours.
  QByteArray ColourProfile() const override;

  TLxGraphicsDocument* FDocument;
};

class TLxGraphicsView : public TLxScrollViewControl, public ILxDocumentObserver
{
  Q_OBJECT

public:
  explicit TLxGraphicsView(TLxGraphicsDocument* Document, QWidget* Parent = nullptr);
  ~TLxGraphicsView() override;

  void DocumentChanged(TLxDocument* Document) override;
  void DocumentClosed(TLxDocument* Document) override;

  TLxGraphicDocumentView* DocumentView() const { return FDocumentView; }
  TLxGraphicsDocument* Document() const { return FDocument; }
  bool MouseInside() const { return FMouseInside; }

  // The current zoom: the map mode's viewport extent over its window extent.
  TLxZoomRatio Zoom() const;
  // Keeps the image point at the centre of the client area where it is.
  void SetZoom(const TLxZoomRatio& Ratio);
  QPoint ClientToImage(const QPoint& Point);
  QPoint ImageToClient(const QPoint& Point);

  // Input dispatch to the tool controls, top-most first; true when one handled it.
  bool DispatchMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point);
  bool DispatchMouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point);
  bool DispatchMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point);
  bool DispatchMouseWheel(Qt::KeyboardModifiers Shift, int Delta, const QPoint& Point);
  bool DispatchKeyDown(int Key, Qt::KeyboardModifiers Shift);
  bool DispatchKeyUp(int Key, Qt::KeyboardModifiers Shift);
  // Every tool control's MouseEnter or MouseLeave (top-most first).
  void ControlsMouseEnter();
  void ControlsMouseLeave();
  // The cursor the tool controls ask for at a client point (the arrow when none does).
  QCursor CursorAt(Qt::KeyboardModifiers Shift, const QPoint& Point);
  // Sets the cursor for the current mouse position.
  void UpdateCursor();
  // Ends the mouse-inside state (the leave notification).
  void EndMouseInside();

  // The view's keys (tool controls first, then PageUp/PageDown); true when one was used.
  bool HandleKeyPress(QKeyEvent* Event);
  bool HandleKeyRelease(QKeyEvent* Event);

  // The last key event the view left unused, on its way up to the main window.
  QEvent* FPassedOn = nullptr;

  // The platform's virtual-key number of a key event (0 for keys without one).
  static int VirtualKey(int QtKey, Qt::KeyboardModifiers Modifiers);

protected:
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  void MouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point) override;
  void MouseEnter() override {}
  void MouseLeave() override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  // The wheel goes to the main window, whose handler asks the tool controls.
  void wheelEvent(QWheelEvent* Event) override;
  // A zoom to fit stays in force while the view changes size.
  void resizeEvent(QResizeEvent* Event) override;

private:
  void RecordPoint(const QString& Prefix, const QPoint& ImagePoint);

  // Dragging with the middle button moves the picture.
  bool FPanning = false;
  QPoint FPanLast;

  TLxGraphicDocumentView* FDocumentView = nullptr;  // owned by the object list
  bool FRecordButtonDown = false;
  QPoint FRecordPoint;
  bool FMouseInside = false;
  TLxGraphicsDocument* FDocument;
};
