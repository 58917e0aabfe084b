#pragma once

// The filter that hands the host's pixels to the program: an exchange file in the temporary
// folder, the program started on it, the corrected pixels copied back when it ends with 0.

#include "plugin/PhotoshopFilter.h"

#include <string>

class TExternalPhotoshopFilter : public TPhotoshopFilter
{
public:
  TExternalPhotoshopFilter(const std::string& Path, const std::string& Text, const std::string& Caption);

  int16_t Start(LxHost::FilterRecord* Record) override;
  void SetApplicationPath(const std::string& Path);

  // The program's folder (its working directory when started) and its executable.
  std::string ApplicationDir;
  std::string ApplicationPath;

protected:
  // Captioned with the text "Error" of the user's language.
  void ShowError(LxHost::FilterRecord* Record, const std::string& Message) override;

private:
  // Text Number of the program's language files in the user's language.
  std::string Text(int Number, const char* English) const;
  // Starts the program on FileName and waits for it while serving the host; false with errno
  // in Error when it cannot be started, else ExitCode (-1 when it did not end normally).
  bool RunApplication(LxHost::FilterRecord* Record, const std::string& FileName, int& Error, int& ExitCode);
  // Copies the returned exchange file into the host's output buffer; the result code.
  int16_t CopyBack(LxHost::FilterRecord* Record, const std::string& FileName);
};
