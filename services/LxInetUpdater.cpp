/*
 * Decides, from a small ini answer, whether a newer version exists, and downloads that answer in
 * the background. Start checks the address, resets the result fields and sends a GET that bypasses
 * caches. It also wires three handlers: a timer for the whole download, readyRead to gather the
 * answer under the size limit, and finished. Every path ends in Finish, which detaches the reply,
 * runs FindVersion only on success and hands the updater to the stored Done. FReply doubles as the
 * running flag, so one updater has at most one download in flight.
 */
#include "services/LxInetUpdater.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace LxUpdate {

bool IsVersion(const QString& Text)
{
  // Each part has at most nine digits, so it always fits in a long long. An empty text, a leading
  // dot or "1..2" fail the match.
  static const QRegularExpression Pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
  return Pattern.match(Text).hasMatch();
}

bool CompareVersions(const QString& A, const QString& B, int& Order)
{
  if (!IsVersion(A) || !IsVersion(B))
    return false;
  const QStringList PA = A.split(QLatin1Char('.'));
  const QStringList PB = B.split(QLatin1Char('.'));
  // Order is left untouched when either text fails. Missing parts count as 0, so "2.4" against
  // "2.4.0" ends with Order 0. "2.10.0" against "2.4.2" stops at the second part, where 10 > 4, so
  // Order is 1.
  Order = 0;
  for (qsizetype I = 0; I < std::max(PA.size(), PB.size()); ++I) {
    const long long X = I < PA.size() ? PA[I].toLongLong() : 0;
    const long long Y = I < PB.size() ? PB[I].toLongLong() : 0;
    if (X != Y) {
      Order = X < Y ? -1 : 1;
      break;
    }
  }
  return true;
}

QString FindVersion(const QByteArray& Ini, const QStringList& Sections)
{
  // Section (lower case) -> its Version value, first occurrence of each.
  QList<QPair<QString, QString>> Versions;
  QString Current;
  bool InSection = false;
  for (const QByteArray& RawLine : Ini.split('\n')) {
    const QString Line = QString::fromUtf8(RawLine).trimmed();
    if (Line.isEmpty() || Line.startsWith(QLatin1Char(';')) || Line.startsWith(QLatin1Char('#')))
      continue;
    // A repeated header switches back to that section, but the Seen check keeps the Version found
    // there first.
    if (Line.startsWith(QLatin1Char('[')) && Line.endsWith(QLatin1Char(']'))) {
      Current = Line.mid(1, Line.size() - 2).trimmed().toLower();
      InSection = true;
      continue;
    }
    const qsizetype Eq = Line.indexOf(QLatin1Char('='));
    // Key lines before the first header are ignored, as are lines without "=".
    if (!InSection || Eq < 0)
      continue;
    if (Line.left(Eq).trimmed().compare(QLatin1String("Version"), Qt::CaseInsensitive) != 0)
      continue;
    const bool Seen = std::any_of(Versions.begin(), Versions.end(), [&](const auto& P) { return P.first == Current; });
    if (!Seen)
      Versions.append({Current, Line.mid(Eq + 1).trimmed()});
  }
  // The order of Sections decides, not the order in the file, and a section whose Version is empty
  // is passed over.
  for (const QString& Section : Sections)
    for (const auto& P : Versions)
      if (P.first == Section.toLower() && !P.second.isEmpty())
        return P.second;
  return QString();
}

bool IsAllowedAddress(const QUrl& Url)
{
  if (!Url.isValid() || Url.host().isEmpty())
    return false;
  if (Url.scheme() == QLatin1String("https"))
    return true;
  return Url.scheme() == QLatin1String("http") && Url.host() == QLatin1String("127.0.0.1");
}

QStringList SectionNames(const QString& Product, const QString& Language, const QString& Edition)
{
  const QString Dash = QStringLiteral("-");
  // With an empty Language the first name becomes "P--E" and the third "P-".
  return {Product + Dash + Language + Dash + Edition, Product + Dash + Edition, Product + Dash + Language, Product};
}

TLxUpdateResult Judge(const QString& Running, const QString& Found)
{
  int Order = 0;
  if (!CompareVersions(Running, Found, Order))
    return TLxUpdateResult::Failed;
  // Order < 0 means the running version is older. An empty or malformed Found makes
  // CompareVersions fail, which gives Failed.
  return Order < 0 ? TLxUpdateResult::Newer : TLxUpdateResult::NotNewer;
}

}  // namespace LxUpdate

TLxInetUpdater::TLxInetUpdater(QObject* Parent)
  : QObject(Parent)
  , FManager(new QNetworkAccessManager(this))
{
}

TLxInetUpdater::~TLxInetUpdater()
{
  if (FReply) {
    // Disconnecting first keeps the finished signal caused by abort from reaching Finish, so Done
    // is never called from the destructor.
    FReply->disconnect(this);
    FReply->abort();
    FReply->deleteLater();
    FReply = nullptr;
  }
}

bool TLxInetUpdater::Start(const QUrl& Address, const QStringList& Sections, int TimeoutMs, TLxDone Done)
{
  // A refused start changes no state, so the previous result fields stay as they were.
  if (FReply || !LxUpdate::IsAllowedAddress(Address))
    return false;
  FNewestVersion.clear();
  FSucceeded = false;
  FAnswer.clear();
  FSections = Sections;
  FDone = std::move(Done);

  // The time stamp keeps caches from answering.
  QUrl Url = Address;
  // setQuery replaces any query that Address carried.
  Url.setQuery(QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyyhhmmss")));
  QNetworkRequest Request(Url);
  Request.setTransferTimeout(TimeoutMs);
  Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  Request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  FReply = FManager->get(Request);
  // The transfer timeout ends a silent connection; this ends a slow one as well.
  QTimer::singleShot(TimeoutMs, FReply, [this, Reply = FReply] {
    if (FReply == Reply)
      Finish(false);
  });
  connect(FReply, &QNetworkReply::readyRead, this, [this] {
    if (!FReply)
      return;
    // The limit is checked before reading, so FAnswer never grows past MaxAnswerSize.
    if (FAnswer.size() + FReply->bytesAvailable() > LxUpdate::MaxAnswerSize) {
      Finish(false);
      return;
    }
    FAnswer += FReply->readAll();
  });
  connect(FReply, &QNetworkReply::finished, this, [this] {
    if (!FReply)
      return;
    const bool Ok = FReply->error() == QNetworkReply::NoError;
    // Bytes that readyRead has not taken yet are read here. On a network error they are not read
    // and the check fails.
    if (Ok && FAnswer.size() + FReply->bytesAvailable() <= LxUpdate::MaxAnswerSize)
      FAnswer += FReply->readAll();
    else if (Ok) {
      Finish(false);
      return;
    }
    Finish(Ok);
  });
  return true;
}

void TLxInetUpdater::Finish(bool Succeeded)
{
  QNetworkReply* Reply = FReply;
  // FReply is cleared first so that the handlers' null checks and Running() already see the
  // download as over, and Done may call Start again.
  FReply = nullptr;
  if (Reply) {
    Reply->disconnect(this);
    if (Reply->isRunning())
      Reply->abort();
    Reply->deleteLater();
  }
  FSucceeded = Succeeded;
  FNewestVersion = Succeeded ? LxUpdate::FindVersion(FAnswer, FSections) : QString();
  FAnswer.clear();
  // Moving FDone out empties it, so Done runs at most once for each Start.
  if (TLxDone Done = std::move(FDone))
    Done(this);
}
