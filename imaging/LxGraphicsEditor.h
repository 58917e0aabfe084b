// LxGraphicsEditor: the editor module of the image program.
//
// TLxGraphicsEditor makes the editor's documents image documents, adds the zoom commands, the
// previous/next navigation through the folder of the open file, the coordinate, size and colour
// fields of the status bar, the active tool and the image editor's demonstration commands. It is
// the document's host on the window side (extent, repaint, tool events). Its view is
// TLxGraphicsView (LxGraphicsView.h); the choices of zoom and of the next file are plain
// functions (LxZoomPolicy.h, LxFolderNavigation.h).
//
// The class's parts live in files of their own:
//   LxGraphicsEditor.cpp             construction, settings, documents, undo and redo, tools
//   LxGraphicsEditorMenus.cpp        menu items, toolbar buttons, the status bar and its texts
//   LxGraphicsViewInput.cpp          keys and the wheel from the main window to the view
//   LxGraphicsEditorZoom.cpp         the zoom commands, the wheel zoom and the fit kept in force
//   LxGraphicsEditorNavigation.cpp   previous and next image in the folder
//   LxGraphicsEditorPluginMode.cpp   the image handed over by a plug-in: OK, Cancel, write-back
//   LxGraphicsEditorDemo.cpp         demonstration commands, points and recording
//   LxGraphicsDocumentHost.cpp       the document host: views, repaints, tool notifications
#pragma once

#include <QCursor>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <memory>

#include "document/LxEditor.h"
#include "imaging/LxGraphicsDocument.h"
#include "imaging/LxGraphicsTool.h"
#include "imaging/LxGraphicsView.h"
#include "imaging/LxViewControls.h"
#include "imaging/LxZoomPolicy.h"
#include "kernels/LxMath.h"

class ILxShell;
class QAction;
class QLabel;
class QMenu;
class QWheelEvent;
class TLxScanner;
class TLxDisplayProfileWatcher;

// ---------------------------------------------------------------------------------------------
// Status readout
// ---------------------------------------------------------------------------------------------

// The bytes 2, 1 and 0 (red, green, blue) of the pixel at an image point; 0, 0, 0 outside the
// pixels (or without any). True when the point is inside.
bool LxPixelReadout(const TLxPixels* Pixels, const QPoint& ImagePoint, int& Red, int& Green, int& Blue);

// ---------------------------------------------------------------------------------------------
// Editor
// ---------------------------------------------------------------------------------------------

inline const QUuid LxGraphicsEditorSettingsGuid{"{E1195915-FFAE-4A56-B331-F4567336FF25}"};

class TLxGraphicsEditor : public TLxEditor, public ILxGraphicsDocumentHost
{
  Q_OBJECT

public:
  explicit TLxGraphicsEditor(QObject* Owner = nullptr);
  ~TLxGraphicsEditor() override;

  // ---- items (owned by their menus, toolbars and the status bar) ----
  QAction* ZoomInMenuItem = nullptr;
  QAction* ZoomOutMenuItem = nullptr;
  QAction* ActualSizeMenuItem = nullptr;
  QAction* ScaleToBestFitMenuItem = nullptr;
  QAction* ZoomMenuSeparator = nullptr;
  QAction* ZoomToolbarSeparator = nullptr;
  QAction* ZoomInButton = nullptr;
  QAction* ZoomOutButton = nullptr;
  QAction* ActualSizeButton = nullptr;
  QAction* ScaleToBestFitButton = nullptr;
  QMenu* ImportSubmenu = nullptr;
  QAction* SelectTwainSourceMenuItem = nullptr;
  QAction* AcquireMenuItem = nullptr;
  QAction* CloseMenuSeperator = nullptr;
  QLabel* XStatusPanel = nullptr;
  QLabel* YStatusPanel = nullptr;
  QLabel* WStatusPanel = nullptr;
  QLabel* HStatusPanel = nullptr;
  QLabel* RStatusPanel = nullptr;
  QLabel* GStatusPanel = nullptr;
  QLabel* BStatusPanel = nullptr;
  QAction* PrevImageButton = nullptr;
  QAction* NextImageButton = nullptr;
  QAction* OkButton = nullptr;
  QAction* CancelButton = nullptr;
  QAction* ShowUprightMenuItem = nullptr;  // View menu, checked: photos open upright
  QAction* ColourManagedMenuItem = nullptr;  // View menu, checked: colours converted for the display

  // ---- editor overrides ----
  void Localize() override;
  void LoadSettings(TLxSDFReader& Reader) override;
  void SaveSettings(TLxSDFWriter& Writer) override;
  void UpdateControls() override;
  void ActivateDocument(TLxDocument* Document) override;
  void UpdateCaption() override;
  void RemoveDocument(TLxDocument* Document) override;
  TLxDocumentFormats* GetFormats() override { return FFormats.get(); }
  TLxDocument* CreateDocument() override;
  bool AttachView(TLxDocument* Document, QWidget*& View) override;
  bool OpenDocument(const QString& FileName, TLxDocument*& Document, bool AddToRecent) override;
  bool CanUndo() override;
  bool CanRedo() override;
  void Undo() override;
  void Redo() override;
  int AskSaveChanges(const QString& DocumentName) override;
  bool SaveDocumentAs(TLxDocument* Document) override;
  // Over the file the document was opened from: what an 8-bit RGB rewrite drops of it.
  QStringList RewriteLosses(TLxDocument* Document, const QString& FileName) override;
  void AddToRecentFiles(TLxDocument* Document) override;
  void EnterPluginMode(bool On) override;
  void ExecuteDemoCommand(TLxDemoPlayback* Playback, const QString& Command, bool& Handled,
                          TLxDemoScriptUserAction* Action, const TLxDemoScriptParams& Params) override;
  void GetDemoPoint(TLxDemoPlayback* Playback, const TLxDemoScriptParams& Params, bool& Handled,
                    QPoint& Point) override;

  // ---- new operations ----
  // The main window's wheel: over the view, the tool controls are asked; Handled when one took it.
  virtual void MouseWheel(Qt::KeyboardModifiers Shift, int Delta, const QPoint& MousePos, bool& Handled);
  virtual void NextImage();
  virtual void PrevImage();
  virtual void ZoomIn();
  virtual void ZoomOut();
  virtual void ActualSize();
  virtual void BestFit();
  virtual void PluginOk();
  virtual void PluginCancel();
  // Saves the exchange document to its file; exit code 0 on success, else a message and the
  // program stays open.
  bool WriteBackExchangeFile(TLxDocument* Document);
  // Text 3180: the image stays here, OK may be tried again.
  void ReportExchangeWriteFailed();

  TLxGraphicsDocument* Document() const;
  TLxGraphicsView* View() const;
  void SetActiveTool(TLxGraphicsTool* Tool);
  bool CanUseTool(TLxGraphicsTool* Tool) const;
  void LockTool() { FToolLocked = true; }
  void UnlockTool() { FToolLocked = false; }
  TLxGraphicsTool* ActiveTool() const { return FActiveTool; }
  void SetSizeText(int Width);
  void SetHeightText(int Height);
  // W and H show the picture's size again (the full size while a reduced preview stands in).
  void ShowImageSize();
  // The note panel says what the user should know about the current document's file.
  void ShowDocumentNote();
  void FitZoom();
  // Whether opened photos are turned upright from their EXIF orientation (kept in the settings).
  bool ShowUpright() const { return FShowUpright; }
  void SetShowUpright(bool Value);
  // Whether views convert images from their profiles into the display's (kept in the settings).
  bool ColourManaged() const { return FColourManaged; }
  void SetColourManaged(bool Value);
  // The display's profile changed (empty: sRGB): views repaint; a damaged one gets a note.
  void DisplayProfileChanged(const QByteArray& Profile);
  // A note in the status bar until the next one (or ten seconds).
  void ShowStatusNote(const QString& Text);
  void SetViewSize(int Width, int Height);
  // A scanned page: opened as a new untitled document, not added to the recent files.
  void OpenScannedFile(const QString& FileName);
  // The X, Y, R, G and B panels for a client point of the view.
  void ShowPointInfo(const QPoint& ClientPoint);
  // Cursor by number: 100 is the hand; others the arrow.
  QCursor Cursor(int Number) const;
  // A playback that records now (the attached one, else the demonstration module's), or none.
  TLxDemoPlayback* RecordingPlayback() const;
  void RecordEditorLine(const QString& Line);
  bool RecordsMessages() const;

  const QStringList& FolderFiles() const { return FFolderFiles; }
  int FolderIndex() const { return FFolderIndex; }
  // Rebuilds the folder list for an opened file.
  void UpdateFolderFiles(const QString& FileName);

  // ---- document host ----
  QWidget* CreateDocumentView(TLxGraphicsDocument* Document) override;
  void DocumentOpened(TLxGraphicsDocument* Document) override;
  void DocumentClosing(TLxGraphicsDocument* Document) override;
  void DocumentSaving(TLxGraphicsDocument* Document) override;
  void FinishTool(TLxGraphicsDocument* Document, TLxGraphicsTool* Tool) override;
  void ImageRectChanged(TLxGraphicsDocument* Document, const TRect& Rect) override;
  // The default's second thread, with the status bar's progress bar moving meanwhile.
  bool RunSlowWork(const std::function<bool()>& Work) override;
  void ImageExtentChanged(TLxGraphicsDocument* Document) override;
  void ImagePixelsReplaced(TLxGraphicsDocument* Document) override;

  // ---- fields ----
  TLxScanner* FScanner = nullptr;  // owned (Qt child)
  bool FScanAvailable = true;
  bool FToolLocked = false;
  std::unique_ptr<TLxGraphicsFormats> FFormats;
  TLxGraphicsTool* FActiveTool = nullptr;
  QString FDemoFolder;  // ends with "/"
  bool FStoredFlag = false;  // kept in the settings, used nowhere else
  QStringList FFolderFiles;
  int FFolderIndex = -1;

protected:
  // Keys that no control of the main window used reach the view, wherever the focus is.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // Construction's parts: the main window's wheel and keys, the menu items and buttons, the
  // status bar and the hint shown without a picture (in this order).
  void ConnectInput(ILxShell* Form);
  void CreateMenus(ILxShell* Form);
  void CreateStatusBar(ILxShell* Form);
  void RecordCommand(const QString& Name, const QString& Message);
  void ApplyZoom(const TLxZoomRatio& Ratio);
  // One tool's end of its interaction as an outside caller: the document's editing state is
  // cleared without calling the tool.
  void EndToolInteraction();

  TLxGraphicsTool* FScrollTool = nullptr;
  bool FShowUpright = true;
  bool FColourManaged = true;
  TLxDisplayProfileWatcher* FDisplayProfile = nullptr;  // owned (Qt child)
  // Repaints every graphics view (after a change of the display's colours).
  void RepaintViews();

public:
  // ---- what every viewer does: wheel, zoom about the pointer, fit kept, zoom shown ----
  QLabel* ZoomStatusPanel = nullptr;
  // Notes on the open file (only the first of several images is open).
  QLabel* NoteStatusPanel = nullptr;
  // Shown in the main window's client area while no picture is open: how to open one.
  QLabel* NoPictureHint = nullptr;
  // Every caption and value of the status bar: shown only while a picture is open.
  QList<QLabel*> FStatusPanels;
  // One step along the zoom table (Direction > 0: in) keeping the image point under the client
  // point where it is.
  void ZoomAt(int Direction, const QPoint& ClientPoint);
  // The zoom panel's text: the zoom in per cent of the full-size image.
  void ShowZoom();
  // X, Y, R, G and B empty: the pointer is not over the picture.
  void ClearPointInfo();
  // The panels again for where the pointer is now, once the image changed under it.
  void RefreshPointInfo();
  // The size of the full image a reduced preview stands for; an empty size ends the preview.
  // Coordinates and sizes are shown at full size meanwhile, and a fit is not re-applied.
  void SetPreviewFullSize(const QSize& Size);
  // Applies the fit in force again (after the view or the image changed size).
  void KeepFit();
  enum TLxFitMode { FitNone, FitOpened, FitBest };
  TLxFitMode FFitMode = FitNone;  // FitNone once the user chose another zoom
  QSize FPreviewFullSize;
};

// The process-wide graphics editor; null while none exists.
extern TLxGraphicsEditor* GraphicsEditor;
