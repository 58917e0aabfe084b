// LxLocalContrastTool: stretches every colour channel around its own local mean.
#pragma once

#include "tools/tone/LxB3Tool.h"

inline const QUuid LxLocalContrastSettingsGuid{"{17F3BB52-6EFC-4101-A25B-FD5D7B4EEA75}"};

class TLxLocalContrastTool : public TLxB3Tool
{
  Q_OBJECT

public:
  explicit TLxLocalContrastTool(QObject* Owner = nullptr);
  ~TLxLocalContrastTool() override;

  void SetDefaults() override;
  void CreateControls() override;
  QUuid SettingsGuid() const override { return LxLocalContrastSettingsGuid; }
  TLxParameterTable Parameters() const override { return LxLocalContrastParameters; }
  void Localize() override;
  // Three engines, one averaging pass each.
  int ProgressMaximum(int Width, int Height) const override;

  TLxLocalContrastCompute* LocalContrast() const { return static_cast<TLxLocalContrastCompute*>(Compute()); }
};

// The process-wide Local contrast tool; null while none exists.
extern TLxLocalContrastTool* LocalContrastTool;
