// LxDemonstrationForm: the demonstrations dialog of the demonstration module.
#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

#include "foundation/LxForms.h"
#include "demo/LxDemo.h"
#include "demo/LxDemonstration.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TLxImageList;

// The list of demonstrations: every "*.dsc" of the module's folder, titled by the script and
// pictured by the script's "Image", sorted by title; Start closes it with Accepted.
class TLxDemonstrationForm : public TLxForm
{
  Q_OBJECT

public:
  // Thumbnail cell of the list.
  static constexpr int CellWidth = 128;
  static constexpr int CellHeight = 96;

  explicit TLxDemonstrationForm(TLxDemonstrationModule* Module, QWidget* Parent = nullptr);
  ~TLxDemonstrationForm() override;

  QLabel* SelectLabel = nullptr;
  QLabel* EscTntLabel = nullptr;
  QListWidget* DemoListView = nullptr;
  TLxImageList* DemoImageList = nullptr;
  QCheckBox* ShowAtStartupCheckBox = nullptr;
  QPushButton* StartButton = nullptr;
  QPushButton* CloseButton = nullptr;

  // The script of the selected item, or none.
  const TLxDemoScript* SelectedScript() const { return FSelected; }
  int ItemCount() const;
  QString ItemCaption(int Index) const;
  int ItemImageIndex(int Index) const;

  // A picture scaled into a cell of the given size, centred and framed in grey 203.
  static QImage MakeThumbnail(const QImage& Picture, int Width, int Height);

  void Localize() override;

protected:
  void done(int Result) override;

private:
  void FillList();
  void DemoListViewSelectionChanged();
  void DemoListViewDoubleClicked(QListWidgetItem* Item);
  void ShowAtStartupCheckBoxClick(bool Checked);

  TLxDemonstrationModule* FModule;
  std::vector<std::unique_ptr<TLxDemoScript>> FScripts;
  const TLxDemoScript* FSelected = nullptr;
};
