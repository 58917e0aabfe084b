// LxInetUpdater: asks the web site which version is the newest.
//
// The answer is a small ini file; the first of the given sections (in order) whose Version is
// not empty names the newest version. The download runs in the background with a time limit,
// only over HTTPS (plain HTTP to 127.0.0.1 for tests), and an answer over 64 KB is refused.
// The answer is read as data only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

enum class TLxUpdateResult
{
  Newer,      // a newer version than the running one exists
  NotNewer,   // the answer names this version or an older one
  Failed,     // no usable answer: the check could not be completed
};

namespace LxUpdate {

inline constexpr qint64 MaxAnswerSize = 64 * 1024;

// Dot-separated whole numbers compared as numbers (2.10.0 > 2.4.2; 2.4 == 2.4.0). False
// when either is not such a version.
bool CompareVersions(const QString& A, const QString& B, int& Order);
bool IsVersion(const QString& Text);
// The first section (names compared without regard to case, in the order given) with a
// non-empty Version, blanks trimmed; empty when none has one.
QString FindVersion(const QByteArray& Ini, const QStringList& Sections);
// HTTPS anywhere, HTTP only to 127.0.0.1.
bool IsAllowedAddress(const QUrl& Url);
// The product's section names, most specific first: P-L-E, P-E, P-L, P.
QStringList SectionNames(const QString& Product, const QString& Language, const QString& Edition);
// Running against found.
TLxUpdateResult Judge(const QString& Running, const QString& Found);

}  // namespace LxUpdate

class TLxInetUpdater : public QObject
{
  Q_OBJECT

public:
  explicit TLxInetUpdater(QObject* Parent = nullptr);
  ~TLxInetUpdater() override;

  using TLxDone = std::function<void(TLxInetUpdater* Updater)>;
  // Starts the download of Address (with a time stamp against caches); Done runs once on the
  // calling thread when it ended. False (and Done not called) for an address that is not
  // allowed or while a check runs.
  bool Start(const QUrl& Address, const QStringList& Sections, int TimeoutMs, TLxDone Done);
  bool Running() const { return FReply != nullptr; }

  // The newest version found; empty when none was found.
  QString FNewestVersion;
  // The download succeeded and its answer was read.
  bool FSucceeded = false;

private:
  void Finish(bool Succeeded);

  QNetworkAccessManager* FManager = nullptr;
  QNetworkReply* FReply = nullptr;
  QByteArray FAnswer;
  QStringList FSections;
  TLxDone FDone;
};
