// Plug-in mode: the program edits one image a plug-in handed over through the exchange file.
// The folder navigation, the File menu and the recent files rest; OK writes the image back to
// the exchange file and closes the program, Cancel closes it and leaves the file as it was.
#include "imaging/LxGraphicsEditor.h"

#include "foundation/LxForms.h"
#include "foundation/LxTextIds.h"
#include "foundation/LxLocalizer.h"
#include "foundation/LxShell.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

void TLxGraphicsEditor::ActivateDocument(TLxDocument* Document)
{
  // Only a document read from the exchange file switches plug-in mode on: other foreign
  // formats share its format number.
  auto* Graphics = qobject_cast<TLxGraphicsDocument*>(Document);
  if (Graphics && Graphics->FFormat == LxGraphicsFormatOther && Graphics->IsExchangeDocument())
    EnterPluginMode(true);
  TLxEditor::ActivateDocument(Document);
  ShowDocumentNote();
}

void TLxGraphicsEditor::UpdateCaption()
{
  if (FPluginMode && LxShell()) {
    LxShell()->SetCaption(Application ? Application->Title() : QCoreApplication::applicationName());
    return;
  }
  TLxEditor::UpdateCaption();
}

int TLxGraphicsEditor::AskSaveChanges(const QString& DocumentName)
{
  if (!FPluginMode)
    return TLxEditor::AskSaveChanges(DocumentName);
  return TLxEditor::AskSaveChanges(GetLocalString(TextHostImage, QStringLiteral("the image")));
}

bool TLxGraphicsEditor::SaveDocumentAs(TLxDocument* Document)
{
  if (!FPluginMode) {
    FFormats->FAskSourceQuality = true;
    const bool Saved = TLxEditor::SaveDocumentAs(Document);
    FFormats->FAskSourceQuality = false;
    return Saved;
  }
  // The handed-over image goes back to its exchange file. Success only when it is written:
  // the plug-in copies the file back on exit code 0, stale or half-written as it may be.
  return WriteBackExchangeFile(Document);
}

bool TLxGraphicsEditor::WriteBackExchangeFile(TLxDocument* Document)
{
  if (Document && Document->SaveToFile(Document->FFileName, LxGraphicsFormatOther)) {
    if (Application)
      Application->ExitCode = 0;
    return true;
  }
  ReportExchangeWriteFailed();
  return false;
}

void TLxGraphicsEditor::ReportExchangeWriteFailed()
{
  // The program stays open with exit code -1: nothing the user did is lost, and Cancel or a
  // second OK remain.
  const QString Text = GetLocalString(TextExchangeWriteFailed,
                                      QStringLiteral("The image could not be handed back to the other program. "
                                                     "It stays open here: try OK again or choose Cancel."));
  if (Application)
    Application->MessageBox(Text, MB_ICONSTOP | MB_OK);
  else
    LxMessageBox(nullptr, Text, QCoreApplication::applicationName(), MB_ICONSTOP | MB_OK);
}

void TLxGraphicsEditor::AddToRecentFiles(TLxDocument* Document)
{
  if (!FPluginMode)
    TLxEditor::AddToRecentFiles(Document);
}

void TLxGraphicsEditor::EnterPluginMode(bool On)
{
  if (FPluginMode)
    return;
  if (Application)
    Application->SetTitle(Application->Title() + QStringLiteral(" Plug-in"));
  PrevImageButton->setVisible(false);
  NextImageButton->setVisible(false);
  PrevImageButton->setEnabled(false);
  NextImageButton->setEnabled(false);
  FFolderFiles.clear();
  FFolderIndex = -1;
  ILxShell* Shell = LxShell();
  if (Shell && Shell->GetFileMenu())
    Shell->GetFileMenu()->menuAction()->setVisible(false);
  StandardToolbar->addSeparator();
  const QString OkText = GetLocalCaption(TextDialogOk, QStringLiteral("OK"));
  const QString CancelText = GetLocalCaption(TextDialogCancel, QStringLiteral("Cancel"));
  OkButton = Shell->AddToolButton(StandardToolbar, nullptr, nullptr, OkText, -1, [this](QObject*) { PluginOk(); }, this);
  OkButton->setObjectName(QStringLiteral("OkButton"));
  CancelButton = Shell->AddToolButton(StandardToolbar, nullptr, nullptr, CancelText, -1,
                                      [this](QObject*) { PluginCancel(); }, this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  for (QAction* Button : {OkButton, CancelButton})
    if (auto* Widget = qobject_cast<QToolButton*>(StandardToolbar->widgetForAction(Button)))
      Widget->setToolButtonStyle(Qt::ToolButtonTextOnly);
  TLxEditor::EnterPluginMode(On);
}

void TLxGraphicsEditor::EndToolInteraction()
{
  if (TLxGraphicsDocument* Doc = Document())
    Doc->StopEditing();
}

void TLxGraphicsEditor::PluginOk()
{
  EndToolInteraction();
  if (!WriteBackExchangeFile(Document()))
    return;
  if (ILxShell* Shell = LxShell())
    Shell->CloseWindow();
}

void TLxGraphicsEditor::PluginCancel()
{
  EndToolInteraction();
  if (TLxGraphicsDocument* Doc = Document())
    Doc->FUnchanged = true;
  if (ILxShell* Shell = LxShell())
    Shell->CloseWindow();
}
