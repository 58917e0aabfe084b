// LxGraphicsPrint: the Print command of the File menu, which shows the print dialog
// (LxGraphicsPrintForm) for the current image, and what a demonstration reaches of printing.
#pragma once

#include "foundation/LxModule.h"
#include "foundation/LxToolParameters.h"
#include "services/LxGraphicsPrintForm.h"

class QAction;

// What a demonstration reaches of printing, under the key "Print": the menu item and, while the
// dialog is open, its controls and its preview.
enum TLxPrintDemoTarget : int
{
  PrintDemoMenuItem,
  PrintDemoPrinter,
  PrintDemoPreview,
  PrintDemoPrint,
  PrintDemoCancel,
  PrintDemoCenter,
  PrintDemoScaleToFit,
  PrintDemoDestination,
  PrintDemoPreviewPage,
  PrintDemoPreviewClose,
  PrintDemoToPdf,
  PrintDemoTargetCount
};

inline constexpr TLxDemoTarget LxPrintDemoTargets[PrintDemoTargetCount] = {
    {.Name = "MenuItem", .Point = true, .Meaning = "File > Print..."},
    {.Name = "Printer", .Point = true, .Meaning = "the dialog's Printer button"},
    {.Name = "Preview", .Point = true, .Meaning = "the dialog's Preview button"},
    {.Name = "Print", .Point = true, .Meaning = "the dialog's Print button"},
    {.Name = "Cancel", .Point = true, .Command = true, .Meaning = "the dialog's Cancel button"},
    {.Name = "Center", .Point = true, .Meaning = "Center Image"},
    {.Name = "ScaleToFit", .Point = true, .Meaning = "Scale to Fit Media"},
    {.Name = "Destination", .Point = true, .Meaning = "where the output goes"},
    {.Name = "PreviewPage", .Point = true, .Meaning = "the sheet in the preview window"},
    {.Name = "PreviewClose", .Command = true, .Meaning = "closes the preview window"},
    {.Name = "ToPdf", .Command = true,
     .Meaning = "the open dialog prints into a PDF file named after the photograph in the temporary "
                "folder's Halvora folder (an older one there is removed)"},
};

class TLxGraphicsPrintModule : public TLxModuleWithControls
{
  Q_OBJECT

public:
  explicit TLxGraphicsPrintModule(QObject* Owner = nullptr);
  ~TLxGraphicsPrintModule() override;

  QAction* PrintMenuItem = nullptr;
  QAction* PrintMenuSeparator = nullptr;
  QAction* PrintToolButton = nullptr;

  void Localize() override;
  void UpdateControls() override;
  void PrintImage();
  // Registers LxPrintDemoTargets (once the demonstration module exists).
  void RegisterDemoItems();
  // The dialog while PrintImage shows it.
  TLxGraphicsPrintForm* Form() const { return FForm; }

private:
  TLxGraphicsPrintForm* FForm = nullptr;
  // The printer's destination before a demonstration chose a PDF file; put back afterwards.
  bool FDemoPdf = false;
};

extern TLxGraphicsPrintModule* GraphicsPrintModule;
