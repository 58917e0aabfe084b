// LxBrightness3Tool: Lighting, the program's characteristic tool and the editor's default one.
// It brightens dark regions by the ratio of the target to the combined local brightness.
#pragma once

#include "tools/tone/LxB3Tool.h"

inline const QUuid LxBrightness3SettingsGuid{"{A8E5ACD7-36AB-4243-936A-200C1C986897}"};

class TLxBrightness3Tool : public TLxB3Tool
{
  Q_OBJECT

public:
  explicit TLxBrightness3Tool(QObject* Owner = nullptr);
  ~TLxBrightness3Tool() override;

  void SetDefaults() override;
  void CreateControls() override;
  QUuid SettingsGuid() const override { return LxBrightness3SettingsGuid; }
  TLxParameterTable Parameters() const override { return LxLightingParameters; }
  void Localize() override;

  // The arithmetic (its engine is FAverage).
  TLxBrightness3Compute* Lighting() const { return static_cast<TLxBrightness3Compute*>(Compute()); }
};

// The process-wide Lighting tool; null while none exists.
extern TLxBrightness3Tool* Brightness3Tool;
