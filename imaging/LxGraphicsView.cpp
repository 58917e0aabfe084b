/*
 * Ties an image document to a scrolling window: the view object paints the document's image and
 * gives its colour profile, and the window observes the document, recomputing its scroll range on
 * each change. The zoom lives in the map mode's extents, so client and image points convert
 * through its device-to-logical mapping.
 */
#include "imaging/LxGraphicsView.h"

#include "imaging/LxGraphicsEditor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QResizeEvent>

// ---------------------------------------------------------------------------------------------
// TLxGraphicDocumentView
// ---------------------------------------------------------------------------------------------

TLxGraphicDocumentView::TLxGraphicDocumentView(TLxGraphicsDocument* Document)
  : TLxBitmapViewObject(Document ? Document->FImage.get() : nullptr), FDocument(Document)
{
}

// Reads the image through the document each time, so a replaced image object is picked up; no
// document gives a null bitmap.
void TLxGraphicDocumentView::ImageChanged()
{
  // A geometric change may hand back memory of the same size at the same address: the reduced
  // copies start afresh in any case.
  SetBitmap(FDocument ? FDocument->FImage.get() : nullptr);
}

QByteArray TLxGraphicDocumentView::ColourProfile() const
{
  return FDocument ? FDocument->FPicture.FColorProfile : QByteArray();
}

// ---------------------------------------------------------------------------------------------
// TLxGraphicsView
// ---------------------------------------------------------------------------------------------

TLxGraphicsView::TLxGraphicsView(TLxGraphicsDocument* Document, QWidget* Parent)
  : TLxScrollViewControl(Parent), FDocument(Document)
{
  setObjectName(QStringLiteral("GraphicsView"));
  FDocumentView = new TLxGraphicDocumentView(Document);
  // The object list owns the view object from here; the destructor clears the list and only nulls
  // this pointer.
  Objects().Add(FDocumentView);
  FDocumentView->SetVisible(false);
  if (FDocument)
    FDocument->AddObserver(this);
}

TLxGraphicsView::~TLxGraphicsView()
{
  if (FDocument)
    FDocument->RemoveObserver(this);
  // The tools' controls go with the object list; nothing may dispatch to them meanwhile.
  FObjects->Clear();
  FDocumentView = nullptr;
}

void TLxGraphicsView::DocumentChanged(TLxDocument*)
{
  UpdateScrollRange();
}

void TLxGraphicsView::DocumentClosed(TLxDocument*) {}

TLxZoomRatio TLxGraphicsView::Zoom() const
{
  // MapMode() is only read here. Device extent 3 over logical extent 2 gives 3:2; the Y extents
  // are skipped because SetZoom keeps them equal to X.
  const TLxMapMode& M = const_cast<TLxGraphicsView*>(this)->MapMode();
  return TLxZoomRatio{M.FDevExtX, M.FLogExtX};
}

void TLxGraphicsView::SetZoom(const TLxZoomRatio& Ratio)
{
  if (Ratio.Numerator < 1 || Ratio.Denominator < 1)
    return;
  const TRect C = ClientRect();
  // Found under the old mapping, before the extents change, so CenterOn brings that image point
  // back to the client's middle.
  const QPoint Centre = MapMode().DeviceToLogical(QPoint(C.Width() / 2, C.Height() / 2));
  TLxMapMode& M = MapMode();
  M.FDevExtX = M.FDevExtY = Ratio.Numerator;
  M.FLogExtX = M.FLogExtY = Ratio.Denominator;
  CenterOn(Centre);
  // The status bar and the cursor follow the image under the mouse.
  if (underMouse()) {
    // A stationary pointer now lies over another image point; a synthetic move updates the tools
    // and the status bar.
    const QPoint P = mapFromGlobal(QCursor::pos());
    MouseMove(QGuiApplication::queryKeyboardModifiers(), P);
  }
  UpdateCursor();
  if (GraphicsEditor && GraphicsEditor->View() == this)
    GraphicsEditor->ShowZoom();
}

QPoint TLxGraphicsView::ClientToImage(const QPoint& Point)
{
  return MapMode().DeviceToLogical(Point);
}

QPoint TLxGraphicsView::ImageToClient(const QPoint& Point)
{
  return MapMode().LogicalToDevice(Point);
}

void TLxGraphicsView::resizeEvent(QResizeEvent* Event)
{
  TLxScrollViewControl::resizeEvent(Event);
  if (GraphicsEditor && GraphicsEditor->View() == this)
    GraphicsEditor->KeepFit();
}
