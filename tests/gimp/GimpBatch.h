// The image editor's console in batch mode with a private profile, registry, temporary and cache
// folders, the plug-in installed there by scripts/install-gimp-plugin. Nothing of the user's is
// read or written.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

namespace gimpbatch {

class TGimpBatch
{
public:
  // False when the folders or the installation fail.
  bool Prepare()
  {
    if (!Dir.isValid())
      return false;
    for (const char* Sub : {"profile", "config", "tmp", "cache", "data"})
      if (!QDir(Dir.path()).mkpath(Sub))
        return false;
    Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert("GIMP2_DIRECTORY", Path("profile"));
    Environment.insert("XDG_CONFIG_HOME", Path("config"));
    Environment.insert("XDG_CONFIG_DIRS", Path("no-such-folder"));
    Environment.insert("XDG_CACHE_HOME", Path("cache"));
    Environment.insert("XDG_DATA_HOME", Path("data"));
    Environment.insert("TMPDIR", Path("tmp"));
    Environment.insert("LANGUAGE", "en");
    return true;
  }

  // scripts/install-gimp-plugin into the private profile; its output in Output.
  bool Install()
  {
    QProcess Script;
    Script.setProcessEnvironment(Environment);
    Script.setProcessChannelMode(QProcess::MergedChannels);
    Script.start(HALVORA_SOURCE_DIR "/scripts/install-gimp-plugin", {HALVORA_BIN_DIR "/.."});
    const bool Done = Script.waitForFinished(60000);
    Output = QString::fromLocal8Bit(Script.readAll());
    return Done && Script.exitStatus() == QProcess::NormalExit && Script.exitCode() == 0;
  }

  // Runs Script, then quits; the console's output (standard and error) in Output.
  bool Run(const QString& Script, int Milliseconds = 60000) { return Start(Script) && Wait(Milliseconds); }

  bool Start(const QString& Script)
  {
    Console.setProcessEnvironment(Environment);
    Console.setWorkingDirectory(Dir.path());
    Console.setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own: a run that hangs is ended with its plug-in and program.
    Console.setChildProcessModifier([] { ::setpgid(0, 0); });
    Console.start(HALVORA_GIMP_CONSOLE, {"-i", "-d", "-f", "-b", Script, "-b", "(gimp-quit 0)"});
    return Console.waitForStarted(10000);
  }

  // False when the console did not end normally within Milliseconds (it is then killed).
  bool Wait(int Milliseconds)
  {
    const bool Done = Console.waitForFinished(Milliseconds);
    if (!Done)
      Stop();
    Output = QString::fromLocal8Bit(Console.readAll());
    return Done && Console.exitStatus() == QProcess::NormalExit;
  }

  bool Running() const { return Console.state() != QProcess::NotRunning; }

  ~TGimpBatch()
  {
    if (Running())
      Stop();
  }

  void Stop()
  {
    if (Console.processId() > 0)
      ::kill(-pid_t(Console.processId()), SIGKILL);
    Console.waitForFinished(10000);
  }

  QString Path(const QString& Name) const { return Dir.filePath(Name); }
  QStringList ExchangeFiles() const { return QDir(Path("tmp")).entryList({"PSPF*"}, QDir::Files); }

  QTemporaryDir Dir;
  QProcessEnvironment Environment;
  QString Output;
  QProcess Console;
};

// Script-Fu for one round trip: In loaded, Select applied to the image (a lambda), the filter run
// without interaction, the result saved as Out; says "Out:done" or "Out:failed" in a message.
inline QString RoundTrip(const QString& In, const QString& Out, const QString& Select = "(lambda (img) #t)")
{
  return QStringLiteral("(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE \"%1\" \"%1\")))"
                        "       (drw (car (gimp-image-get-active-drawable img))))"
                        "  (%3 img)"
                        "  (gimp-message (string-append \"%2\" (catch \":failed\" (plug-in-halvora RUN-NONINTERACTIVE img drw) \":done\")))"
                        "  (gimp-file-save RUN-NONINTERACTIVE img drw \"%2\" \"%2\")"
                        "  (gimp-image-delete img))")
      .arg(In, Out, Select);
}

// "" when A and B have the same size and the same red, green, blue and alpha in every pixel
// (the colour space that the editor writes into its files does not count); else the first
// difference.
inline std::string PixelDifference(const QImage& A, const QImage& B)
{
  if (A.size() != B.size())
    return "the sizes differ";
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      if (A.pixel(x, y) != B.pixel(x, y))
        return QStringLiteral("pixel %1,%2: %3 against %4")
            .arg(x)
            .arg(y)
            .arg(A.pixel(x, y), 8, 16, QLatin1Char('0'))
            .arg(B.pixel(x, y), 8, 16, QLatin1Char('0'))
            .toStdString();
  return {};
}

} // namespace gimpbatch
