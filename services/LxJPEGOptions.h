// LxJPEGOptions: the JPEG quality dialog shown before an image is written as JPEG, and the
// lossless JPEG binding (CreateJpegObject and the library's start-up, declared with the object
// interface in platform/LosslessJpeg.h).
//
// Quality can be typed, picked from five presets or set with the slider; the three follow each
// other. OK accepts only a whole number from 0 to 100; anything else is reported and replaced
// by the nearest valid value.
#pragma once

#include <QString>

#include <functional>

#include "foundation/LxForms.h"
#include "foundation/LxToolParameters.h"
#include "platform/LosslessJpeg.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class TLxJPEGOptionsForm : public TLxForm
{
  Q_OBJECT

public:
  // Created without owner: registers itself, which localises it.
  explicit TLxJPEGOptionsForm(QWidget* Parent = nullptr);
  ~TLxJPEGOptionsForm() override;

  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QCheckBox* DisplayCheckbox = nullptr;  // captioned, never shown or read
  QGroupBox* QualityGroupBox = nullptr;
  QLabel* QualityLabel = nullptr;
  QLineEdit* QualityEdit = nullptr;
  QComboBox* QualityComboBox = nullptr;
  QSlider* QualityTrackBar = nullptr;
  QLabel* SmallFileLabel = nullptr;
  QLabel* LargeFileLabel = nullptr;
  QCheckBox* LosslessCheckbox = nullptr;  // shown for formats that offer it

  // The dialog asks for another lossy format than JPEG: its name goes into the title, and
  // OffersLossless shows the lossless choice (which disables the quality while checked).
  void SetFormat(const QString& Name, bool OffersLossless);
  void SetLossless(bool Lossless);
  bool GetLossless() const;

  // Moves the slider; the edit and the list follow.
  void SetQuality(int Quality);
  int GetQuality() const;

  void Localize() override;

  // One of the three controls changed: the other two follow.
  void QualityChange(QObject* Sender);
  // Closes with OK when the edit holds a valid quality; otherwise reports and corrects it.
  void OkButtonClick(QObject* Sender);

  // Runs the dialog modally (or lets the installed responder answer): 1 for OK, 2 for Cancel.
  int ShowModal();

  static constexpr int PresetCount = 5;
  static constexpr int PresetQuality[PresetCount] = {10, 30, 60, 80, 100};
  // The largest preset whose quality is at most Quality; 0 below the first.
  static int PresetIndex(int Quality);
  // A trimmed whole number in 0..100; false for anything else (empty included).
  static bool ReadQuality(const QString& Text, int& Quality);
  // The number the text holds, clamped to 0..100; 0 when it holds none.
  static int ClampedQuality(const QString& Text);

private:
  void LosslessChange();

  bool FUpdating = false;
  QString FFormatName;  // empty: JPEG
};

// Answers the dialog instead of a person: may change the quality; returns 1 (OK) or 2.
using TLxJPEGOptionsResponder = std::function<int(TLxJPEGOptionsForm& Form)>;
// Installs a responder (an empty one restores the real dialog); returns the previous one.
TLxJPEGOptionsResponder LxSetJPEGOptionsResponder(TLxJPEGOptionsResponder Responder);

class TLxJPEGOptionsResponderScope
{
public:
  explicit TLxJPEGOptionsResponderScope(TLxJPEGOptionsResponder Responder)
    : FPrevious(LxSetJPEGOptionsResponder(std::move(Responder))) {}
  ~TLxJPEGOptionsResponderScope() { LxSetJPEGOptionsResponder(std::move(FPrevious)); }
  TLxJPEGOptionsResponderScope(const TLxJPEGOptionsResponderScope&) = delete;
  TLxJPEGOptionsResponderScope& operator=(const TLxJPEGOptionsResponderScope&) = delete;

private:
  TLxJPEGOptionsResponder FPrevious;
};

// Asks for the quality the way the image formats do before a JPEG save: a dialog without
// owner set to Quality; on OK Quality takes the chosen value. Returns whether OK was pressed.
bool LxAskJPEGQuality(int& Quality);
// The same for HEIC, AVIF, JPEG XL or WebP (Format names it in the title); Lossless is offered
// when OffersLossless.
bool LxAskImageQuality(const QString& Format, bool OffersLossless, int& Quality, bool& Lossless);

// What a demonstration reaches of the dialog while it is shown, under the key "JPEG".
enum TLxJPEGOptionsDemoTarget : int
{
  JPEGDemoQuality,
  JPEGDemoPresets,
  JPEGDemoOk,
  JPEGDemoCancel,
  JPEGDemoTargetCount
};

inline constexpr TLxDemoTarget LxJPEGOptionsDemoTargets[JPEGDemoTargetCount] = {
    {.Name = "Quality", .Point = true, .Command = true,
     .Meaning = "the quality slider; \"JPEGQuality N\" sets the quality (0..100) as the slider does"},
    {.Name = "Presets", .Point = true, .Meaning = "the list of five qualities"},
    {.Name = "Ok", .Point = true, .Meaning = "OK"},
    {.Name = "Cancel", .Point = true, .Meaning = "Cancel"},
};

// Registers LxJPEGOptionsDemoTargets (once the demonstration module exists).
void LxRegisterJPEGOptionsDemoItems();
