// The update check: versions compared as numbers, the ini answer read in section order, and
// the download against a small HTTP server on 127.0.0.1 — answers, failures, slowness and
// oversized replies — with what the user is told for each.
#include "services/LxHelp.h"
#include "services/LxInetUpdater.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(InetUpdater, VersionsCompareAsNumbers)
{
  // Each row gives the running version, the version the answer names and the expected verdict. The
  // rows pin numeric, part by part comparison: as text "2.10.0" would sort below "2.4.2", but 10 >
  // 4 makes it newer. Missing trailing parts count as zero. Empty text, words after the number and
  // an empty part between dots give Failed rather than a verdict.
  struct { const char* Running; const char* Found; TLxUpdateResult Result; } Cases[] = {
    {"2.4.2", "2.10.0", TLxUpdateResult::Newer},     // not as strings
    {"2.4.2", "2.5", TLxUpdateResult::Newer},
    {"2.4.2", "2.4.2", TLxUpdateResult::NotNewer},
    {"2.4.2", "2.4", TLxUpdateResult::NotNewer},     // 2.4 == 2.4.0 < 2.4.2
    {"2.4.2", "2.4.2.1", TLxUpdateResult::Newer},
    {"2.4.2", "10", TLxUpdateResult::Newer},
    {"2.4.2", "1.99.99", TLxUpdateResult::NotNewer},
    {"2.4.2", "", TLxUpdateResult::Failed},          // no usable version
    {"2.4.2", "2.5 beta", TLxUpdateResult::Failed},
    {"2.4.2", "2..5", TLxUpdateResult::Failed},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(LxUpdate::Judge(QString::fromLatin1(C.Running), QString::fromLatin1(C.Found)), C.Result)
        << C.Running << " vs " << C.Found;
}

TEST(InetUpdater, FirstNonEmptyVersionInSectionOrder)
{
  // The search order is product-language-edition, product-edition, product-language, then product
  // alone. So with the same version in several sections, the most specific section wins.
  const QStringList Sections = LxUpdate::SectionNames(QStringLiteral("Halvora"), QStringLiteral("English"),
                                                      QStringLiteral("Standard"));
  EXPECT_EQ(Sections, QStringList({QStringLiteral("Halvora-English-Standard"), QStringLiteral("Halvora-Standard"),
                                   QStringLiteral("Halvora-English"), QStringLiteral("Halvora")}));
  // Each row is an ini answer and the version expected from it. An empty expectation means no
  // section in the search order held a version.
  struct { const char* Ini; const char* Version; } Cases[] = {
    // P-E before P, blanks trimmed.
    {"[Halvora]\nVersion=9.9\n[Halvora-Standard]\nVersion=2.5.0 \n", "2.5.0"},
    // An empty Version does not stop the search.
    {"[Halvora-English-Standard]\nVersion=\n[Halvora-English]\nVersion = 3.1\r\n", "3.1"},
    // Names and keys without regard to case; comments and other keys ignored.
    {"; note\n[HALVORA]\nurl=x\nversion=2.6\n", "2.6"},
    {"[Other]\nVersion=5\n", ""},
    {"Version=5\n", ""},  // outside any section
  };
  for (const auto& C : Cases)
    EXPECT_EQ(LxUpdate::FindVersion(QByteArray(C.Ini), Sections), QString::fromLatin1(C.Version)) << C.Ini;
}

TEST(InetUpdater, OnlySecureAddressesOrTheLocalMachine)
{
  // Only https passes, or plain http to the numeric loopback address. The rows show that the name
  // localhost, other schemes, file URLs and relative paths are all refused.
  struct { const char* Url; bool Allowed; } Cases[] = {
    {"https://example.org/update.ini", true},
    {"http://127.0.0.1:8080/update.ini", true},
    {"http://example.org/update.ini", false},
    {"http://localhost/update.ini", false},
    {"ftp://127.0.0.1/update.ini", false},
    {"file:///tmp/update.ini", false},
    {"update.ini", false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(LxUpdate::IsAllowedAddress(QUrl(QString::fromLatin1(C.Url))), C.Allowed) << C.Url;
}

// One answer per connection: status line, body, and optionally a pause before answering.
class TinyServer : public QObject
{
public:
  // Status, Body, DelayMs and DripMs are read when each answer is built, so a test sets them after
  // construction and before the first request.
  QByteArray Status = "200 OK";
  QByteArray Body;
  // Pause in milliseconds between receiving the complete request and sending the answer; zero
  // answers on the next event loop pass.
  int DelayMs = 0;
  // When above zero, the header is sent at once and the body follows one byte per tick of this
  // interval.
  int DripMs = 0;
  // Collects every byte received on any connection and is never cleared, so each check in these
  // tests uses its own server.
  QByteArray LastRequest;
  QTcpServer Server;

  TinyServer()
  {
    // Port 0 lets the system pick a free port; Url() reads the chosen one back through
    // serverPort().
    Server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    connect(&Server, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* Socket = Server.nextPendingConnection();
      connect(Socket, &QTcpSocket::readyRead, Socket, [this, Socket] {
        LastRequest += Socket->readAll();
        // Requests may arrive in several pieces; only the blank line that ends the headers
        // triggers an answer. No request body is expected.
        if (!LastRequest.contains("\r\n\r\n"))
          return;
        // The socket is the timer's context, so the answer is dropped if the socket is gone before
        // the delay ends.
        QTimer::singleShot(DelayMs, Socket, [this, Socket] {
          // Content-Length is the full body size even in drip mode, so the client keeps waiting
          // for bytes that arrive slowly.
          const QByteArray Head = "HTTP/1.1 " + Status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n";
          if (DripMs <= 0) {
            Socket->write(Head + Body);
            // Closing after the write ends the response; the connection is closed once the written
            // data has gone out.
            Socket->disconnectFromHost();
            return;
          }
          // One byte at a time: never silent, never done in time.
          Socket->write(Head);
          // Parented to the socket, so the timer is destroyed with the connection.
          auto* Drip = new QTimer(Socket);
          // Sent is a counter kept inside this lambda and advanced one byte per tick. Once the
          // body is out, the ticks do nothing more.
          connect(Drip, &QTimer::timeout, Socket, [this, Socket, Sent = qsizetype(0)]() mutable {
            if (Sent < Body.size())
              Socket->write(Body.mid(Sent++, 1));
          });
          Drip->start(DripMs);
        });
      });
    });
  }
  QUrl Url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/update.ini").arg(Server.serverPort())); }
};

// Done is set only by the finish callback; a refused start or the 20 s cutoff leaves it false with
// the other fields at their defaults.
struct TOutcome
{
  bool Done = false;
  bool Succeeded = false;
  QString Version;
};

// Runs one update check against the server, or against Url when one is given. Section names are
// fixed to product, English and Standard. The call blocks in a local event loop until the updater
// reports.
TOutcome Check(TinyServer& Server, int TimeoutMs = 5000, QUrl Url = QUrl())
{
  TLxInetUpdater Updater;
  TOutcome Out;
  const QStringList Sections = LxUpdate::SectionNames(QStringLiteral("Halvora"), QStringLiteral("English"),
                                                      QStringLiteral("Standard"));
  QEventLoop Loop;
  // The callback copies the updater's result fields before quitting the loop, because the updater
  // is destroyed when Check returns.
  const bool Started = Updater.Start(Url.isEmpty() ? Server.Url() : Url, Sections, TimeoutMs, [&](TLxInetUpdater* U) {
    Out.Done = true;
    Out.Succeeded = U->FSucceeded;
    Out.Version = U->FNewestVersion;
    Loop.quit();
  });
  // A refused address is reported here by Start returning false, and no callback is expected.
  if (!Started)
    return Out;
  // Guards against a callback that never arrives, so a broken check fails the test instead of
  // hanging it.
  QTimer::singleShot(20000, &Loop, &QEventLoop::quit);
  Loop.exec();
  return Out;
}

TEST(InetUpdater, DownloadsFromTheLocalServer)
{
  TinyServer Server;
  ASSERT_TRUE(Server.Server.isListening());
  // Halvora-Standard comes before plain Halvora in the search order. So 2.10.0 is chosen, not 9,
  // even though 9 is numerically larger.
  Server.Body = "[Halvora-Standard]\r\nVersion=2.10.0\r\n[Halvora]\r\nVersion=9\r\n";
  const TOutcome Out = Check(Server);
  ASSERT_TRUE(Out.Done);
  EXPECT_TRUE(Out.Succeeded);
  EXPECT_EQ(Out.Version, QStringLiteral("2.10.0"));
  // The request carries a time stamp against caches: ?ddMMyyyyhhmmss.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^GET /update\\.ini\\?\\d{14} HTTP"))
                  .match(QString::fromLatin1(Server.LastRequest)).hasMatch())
      << Server.LastRequest.left(60).toStdString();

  // An answer of exactly 64 KB is still read.
  TinyServer Full;
  const QByteArray Ini = "[Halvora]\nVersion=2.7\n;";
  // The ini text plus padding totals exactly MaxAnswerSize bytes. The padding continues the line
  // begun by ';', so the parser treats it all as one comment line.
  Full.Body = Ini + QByteArray(LxUpdate::MaxAnswerSize - Ini.size(), ';');
  const TOutcome AtLimit = Check(Full);
  EXPECT_TRUE(AtLimit.Succeeded);
  EXPECT_EQ(AtLimit.Version, QStringLiteral("2.7"));
}

TEST(InetUpdater, FailuresAreNotAnswers)
{
  // Each row gives the status, the body, the server's delay and the check's time limit. The slow
  // row waits 1500 ms against a limit of 300 ms. The large row is one byte over MaxAnswerSize.
  struct { QByteArray Status; QByteArray Body; int DelayMs; int TimeoutMs; } Cases[] = {
    {"404 Not Found", "[Halvora]\nVersion=3.0\n", 0, 5000},  // an error page is no answer
    {"200 OK", "[Halvora]\nVersion=3.0\n", 1500, 300},      // too slow
    {"200 OK", QByteArray(LxUpdate::MaxAnswerSize + 1, ';'), 0, 5000},  // too large
  };
  for (const auto& C : Cases) {
    TinyServer Server;
    Server.Status = C.Status;
    Server.Body = C.Body;
    Server.DelayMs = C.DelayMs;
    const TOutcome Out = Check(Server, C.TimeoutMs);
    ASSERT_TRUE(Out.Done) << C.Status.toStdString();
    EXPECT_FALSE(Out.Succeeded) << C.Status.toStdString() << " " << C.Body.size();
    EXPECT_TRUE(Out.Version.isEmpty());
  }
  // A server that answers a byte every 50 ms is cut off at the time limit.
  {
    TinyServer Slow;
    Slow.Body = "[Halvora]\nVersion=3.0\n";
    Slow.DripMs = 50;
    // The 22-byte body at 50 ms per byte needs about 1100 ms, well past the 400 ms limit, even
    // though bytes keep arriving.
    const TOutcome Out = Check(Slow, 400);
    ASSERT_TRUE(Out.Done);
    EXPECT_FALSE(Out.Succeeded);
  }
  // A refused address never starts.
  TinyServer Server;
  // Plain http to a named host is refused by IsAllowedAddress, so Start fails and no callback
  // runs.
  EXPECT_FALSE(Check(Server, 5000, QUrl(QStringLiteral("http://example.org/update.ini"))).Done);
}

TEST(InetUpdater, WhatTheUserIsTold)
{
  LxSetLocalizer(new TLxLocalizer(QStringLiteral(HALVORA_SOURCE_DIR "/Languages"), 1033));
  QStringList Texts;
  // Every message box goes to this responder, which records its text and answers IDCANCEL.
  TLxMessageBoxResponderScope Answers{[&Texts](const QString& Text, const QString&, unsigned) {
    Texts << Text;
    return IDCANCEL;
  }};
  TLxHelp Help;
  Help.FVersion = QStringLiteral("2.4.2");
  Help.FLanguage = QStringLiteral("English");
  Help.FEdition = QStringLiteral("Standard");

  // No address configured.
  Help.CheckForUpdates();
  ASSERT_EQ(Texts.size(), 1);
  EXPECT_EQ(Texts.takeFirst(), GetLocalString(TextUpdateNoAddress));

  // Each row pairs a server answer with the exact text the user sees. A newer version puts the
  // found number in brackets between two localized pieces. An empty Version or an error status
  // both give the generic failure text.
  struct { QByteArray Status; QByteArray Body; QString Told; } Cases[] = {
    {"200 OK", "[Halvora]\nVersion=2.10.0\n", GetLocalString(TextNewerVersionBefore) + QStringLiteral(" (2.10.0) ") +
                                                  GetLocalString(TextNewerVersionAfter)},
    {"200 OK", "[Halvora]\nVersion=2.4.2\n", GetLocalString(TextNoNewerVersion)},
    {"200 OK", "[Halvora]\nVersion=\n", GetLocalString(TextUpdateFailed)},
    {"500 Internal Server Error", "", GetLocalString(TextUpdateFailed)},
  };
  for (const auto& C : Cases) {
    TinyServer Server;
    Server.Status = C.Status;
    Server.Body = C.Body;
    Help.FUpdateAddress = Server.Url().toString();
    Help.CheckForUpdates();
    // The download is asynchronous. Events are pumped, waiting at most 50 ms per pass, until a
    // message arrives or 10 s pass.
    QDeadlineTimer Deadline(10000);
    while (Texts.isEmpty() && !Deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Exactly one message per check; a second one would stay in Texts and break the next row's
    // comparison.
    ASSERT_EQ(Texts.size(), 1) << C.Body.toStdString();
    EXPECT_EQ(Texts.takeFirst(), C.Told);
  }
  LxFreeLocalizer();
}

}  // namespace
