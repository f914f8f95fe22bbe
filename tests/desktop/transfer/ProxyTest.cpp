// Through which proxy a request goes, and that what a proxy says is no answer.
#include "desktop/transfer/ProxyLookup.h"
#include "support/LogLines.h"
#include "support/ScopedVariable.h"
#include "support/TransferSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QUrl kUrl = QUrl(u"https://crash.example.org/reports"_s);

/// Gives every request the same answer, hangs up, and keeps what it was asked.
class Proxy
{
public:
    explicit Proxy(QByteArray answer)
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, answer] {
            ++accepted;
            QTcpSocket *const socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, answer, socket] {
                asked += socket->readAll();
                if (asked.endsWith("\r\n\r\n")) {
                    socket->write(answer);
                    socket->disconnectFromHost();
                }
            });
        });
    }

    QByteArray address() const { return "http://127.0.0.1:" + QByteArray::number(server.serverPort()); }

    QByteArray asked;
    int accepted = 0;

private:
    QTcpServer server;
};

/// A proxy that makes tunnels, in TLS itself or not, and ends each in order when the host has ended it.
class TunnelingProxy
{
public:
    explicit TunnelingProxy(const QString &schemeOfAddress, const QString &certificate = u"localhost"_s)
        : scheme(schemeOfAddress)
    {
        plainServer.listen(QHostAddress::LocalHost);
        QObject::connect(&plainServer, &QTcpServer::newConnection, &plainServer,
                         [this] { serve(*plainServer.nextPendingConnection()); });
        tlsServer.setSslConfiguration(ThrowawayAuthority::shared().serverConfiguration(certificate));
        tlsServer.listen(QHostAddress::LocalHost);
        QObject::connect(&tlsServer, &QSslServer::pendingConnectionAvailable, &tlsServer,
                         [this] { serve(*tlsServer.nextPendingConnection()); });
    }

    QByteArray address() const
    {
        const quint16 port = scheme == "https"_L1 ? tlsServer.serverPort() : plainServer.serverPort();
        return scheme.toLatin1() + "://127.0.0.1:" + QByteArray::number(port);
    }

    int tunnels = 0;

private:
    void serve(QTcpSocket &client)
    {
        QObject::connect(&client, &QTcpSocket::readyRead, &client, [this, &client, asked = QByteArray()]() mutable {
            asked += client.readAll();
            if (asked.endsWith("\r\n\r\n")) {
                QObject::disconnect(&client, &QTcpSocket::readyRead, nullptr, nullptr);
                tunnel(client, QUrl::fromEncoded("https://" + asked.split(' ').value(1)));
            }
        });
    }

    void tunnel(QTcpSocket &client, const QUrl &address)
    {
        ++tunnels;
        auto *const host = new QTcpSocket(&client);
        const auto relay = [](QTcpSocket &from, QTcpSocket &to) { to.write(from.readAll()); };
        QObject::connect(host, &QTcpSocket::connected, &client, [&client] { client.write("HTTP/1.1 200 Go\r\n\r\n"); });
        QObject::connect(host, &QTcpSocket::readyRead, &client, [&client, host, relay] { relay(*host, client); });
        QObject::connect(&client, &QTcpSocket::readyRead, host, [&client, host, relay] { relay(client, *host); });
        QObject::connect(host, &QTcpSocket::disconnected, &client, [&client] { client.disconnectFromHost(); });
        host->connectToHost(address.host(), static_cast<quint16>(address.port()));
    }

    QString scheme;
    QTcpServer plainServer;
    QSslServer tlsServer;
};

const QByteArray kRefusal = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
                            "Content-Length: 0\r\n\r\n";

qsizetype openPipes()
{
    const QDir folder(u"/proc/self/fd"_s);
    const QStringList names = folder.entryList(QDir::NoDotAndDotDot | QDir::Files | QDir::System);
    return std::ranges::count_if(names, [&folder](const QString &name) {
        return QFile::symLinkTarget(folder.filePath(name)).contains("/pipe:"_L1);
    });
}

class ProxyTest : public UrlLoaderTest
{
protected:
    /// A command that a desktop may have in the place of libproxy's.
    QString aCommand(const QByteArray &script) const
    {
        QFile file(folder.filePath(u"proxy"_s));
        if (!file.open(QFile::WriteOnly)) {
            qFatal("No file: %s", qPrintable(file.errorString()));
        }
        file.write("#!/bin/sh\n" + script + '\n');
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file.fileName();
    }

    QByteArray written(const QString &name) const
    {
        QFile file(folder.filePath(name));
        return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList heardWithCommand(const QByteArray &script, const platform::UrlRequest &request,
                                 std::chrono::milliseconds limit = 60s)
    {
        TransferSettings settings = testSettings();
        settings.proxyCommand = aCommand(script);
        settings.proxyLimit = limit;
        CurlUrlLoader asking(operations, settings);
        asking.connectionWithRequestDelegate(request, delegate);
        eventually([this] { return delegate.hasEnded(); });
        return delegate.heard;
    }

    /// What the command's answer comes to; nothing within twenty seconds is "no answer".
    QByteArray proxyNamedBy(const QByteArray &script) const
    {
        ProxyLookup lookup(aCommand(script), kUrl, 60s);
        std::optional<QByteArray> named;
        QObject::connect(&lookup, &ProxyLookup::found, [&named](const QByteArray &proxy) { named = proxy; });
        eventually([&named] { return named.has_value(); });
        return named.value_or("no answer");
    }

    QTemporaryDir folder;
};

class Tunnel : public ProxyTest, public testing::WithParamInterface<const char *>
{
protected:
    QStringList heardThroughTunnel(const Answer &answer)
    {
        delegate.heard.clear();
        return heardAfterAnswer(answer);
    }

    TunnelingProxy proxy{QString::fromLatin1(GetParam())};
    ScopedVariable variable{"https_proxy", proxy.address()};
};

class ProxyAnswer : public ProxyTest, public testing::WithParamInterface<const char *>
{
};

} // namespace

TEST_P(ProxyAnswer, ThatIsNoConnectionIsAFailureAtOnce)
{
    const Proxy proxy(GetParam());
    const ScopedVariable variable("https_proxy", proxy.address());

    EXPECT_EQ(heardAfter(aPost(kUrl)), kFailed);
    EXPECT_TRUE(proxy.asked.startsWith("CONNECT crash.example.org:443 HTTP/1.1\r\n")) << proxy.asked.toStdString();
    EXPECT_FALSE(proxy.asked.contains("the report"));
    EXPECT_EQ(proxy.accepted, 1);
}

INSTANTIATE_TEST_SUITE_P(
    , ProxyAnswer,
    testing::Values("", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
                    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
                    "Content-Length: 0\r\n\r\n",
                    "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1/\r\nContent-Length: 0\r\n\r\n",
                    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 2\r\n\r\nno", "HTTP/1.1 200 OK\r\n\r\n", "garbage"));

TEST_P(Tunnel, LeadsToTheHostWhoseAnswerAloneIsJudged)
{
    EXPECT_EQ(heardThroughTunnel(answered("200 OK")), kFinished);
    EXPECT_EQ(heardThroughTunnel(answered("200 OK", "no")), (QStringList{u"data no"_s, u"finished"_s}));
    EXPECT_EQ(heardThroughTunnel(answered("302 Found", "", "Location: /other\r\n")), kFailed);
    EXPECT_EQ(proxy.tunnels, 3);
    EXPECT_EQ(server.posts(), 3);
}

TEST_P(Tunnel, IsNotTheEndOfAnAnswerThatWasCut)
{
    EXPECT_EQ(heardThroughTunnel({"HTTP/1.1 200 OK\r\n\r\n", Answer::Then::Cut}), kFailed);
}

INSTANTIATE_TEST_SUITE_P(, Tunnel, testing::Values("http", "https"),
                         [](const auto &one) { return std::string(one.param); });

TEST_F(ProxyTest, InPlainTextLeavesTheEndOfAnAnswerToTheHost)
{
    const TunnelingProxy proxy(u"http"_s);
    const ScopedVariable variable("https_proxy", proxy.address());

    EXPECT_EQ(heardAfterAnswer({"HTTP/1.1 200 OK\r\n\r\n"}), kFinished);
}

TEST_F(ProxyTest, InTlsSaysTheEndOfAnAnswerLikeTheHostAndIsNotBelieved)
{
    const TunnelingProxy proxy(u"https"_s);
    const ScopedVariable variable("https_proxy", proxy.address());

    EXPECT_EQ(heardAfterAnswer({"HTTP/1.1 200 OK\r\n\r\n"}), kFailed);
    EXPECT_EQ(server.posts(), 1);
}

TEST_P(Tunnel, IsTrustedByTheFolderOfAuthoritiesAlone)
{
    const QByteArray file = CurlLibrary::load(u"curl"_s, 4)->versionInfo(CURLVERSION_NOW)->cainfo;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (::inotify_add_watch(watch, file.constData(), IN_OPEN) < 0) {
        ::close(watch);
        GTEST_SKIP() << "there is no " << file.constData() << " here that could be opened";
    }

    EXPECT_EQ(heardThroughTunnel(answered("200 OK")), kFinished);

    inotify_event opened = {};
    EXPECT_LT(::read(watch, &opened, sizeof opened), 0);
    EXPECT_EQ(errno, EAGAIN);
    ::close(watch);
}

TEST_F(ProxyTest, ThatCannotBeTrustedMakesNoTunnel)
{
    for (const char *certificate : {"expired", "otherhost", "stranger"}) {
        const TunnelingProxy proxy(u"https"_s, QString::fromLatin1(certificate));
        const ScopedVariable variable("https_proxy", proxy.address());

        delegate.heard.clear();
        EXPECT_EQ(heardAfter(aPost(server.url())), kFailed) << certificate;
        EXPECT_EQ(proxy.tunnels, 0) << certificate;
    }
}

TEST_F(ProxyTest, IsToldTheServersNameAndNothingElse)
{
    const Proxy proxy(kRefusal);
    const ScopedVariable variable("https_proxy", proxy.address());

    EXPECT_EQ(heardAfter(aPost(kUrl)), kFailed);

    EXPECT_EQ(proxy.asked.toStdString(),
              "CONNECT crash.example.org:443 HTTP/1.1\r\nHost: crash.example.org:443\r\n\r\n");
}

TEST_F(ProxyTest, AHostThatTheEnvironmentExceptsIsReachedDirectly)
{
    const Proxy proxy(kRefusal);
    const ScopedVariable variable("https_proxy", proxy.address());
    const ScopedVariable exception("no_proxy", "127.0.0.1");

    EXPECT_EQ(heardAfter(aPost(server.url())), kFinished);
    EXPECT_EQ(proxy.accepted, 0);
}

TEST_F(ProxyTest, OfTheDesktopIsAskedForByTheAddressWithoutItsPath)
{
    const Proxy proxy(kRefusal);

    EXPECT_EQ(heardWithCommand("echo \"$@\" >" + folder.path().toUtf8() + "/arguments; echo " + proxy.address()
                                   + " direct://",
                               aPost(kUrl)),
              kFailed);

    EXPECT_EQ(written(u"arguments"_s), "https://crash.example.org\n");
    EXPECT_TRUE(proxy.asked.startsWith("CONNECT crash.example.org:443 HTTP/1.1\r\n")) << proxy.asked.toStdString();
}

TEST_F(ProxyTest, OfTheEnvironmentGoesBeforeThatOfTheDesktop)
{
    const Proxy proxy(kRefusal);
    const ScopedVariable variable("https_proxy", proxy.address());

    EXPECT_EQ(heardWithCommand("touch " + folder.path().toUtf8() + "/asked; echo direct://", aPost(kUrl)), kFailed);

    EXPECT_EQ(proxy.accepted, 1);
    EXPECT_FALSE(QFile::exists(folder.filePath(u"asked"_s)));
}

TEST_F(ProxyTest, IsNoneWhereTheDesktopNamesNone)
{
    for (const char *script : {"echo direct://", "true", "echo garbage", "echo http://127.0.0.1:1; exit 1",
                               "echo http://127.0.0.1:1; kill $$"}) {
        delegate.heard.clear();
        EXPECT_EQ(heardWithCommand(script, aPost(server.url())), kFinished) << script;
    }
}

TEST_F(ProxyTest, OfTheDesktopIsNamedAsLibcurlTakesIt)
{
    const std::vector<std::pair<QByteArray, QByteArray>> answers = {
        {"http://proxy.example.org:3128 direct://", "http://proxy.example.org:3128"},
        {"http://jo:secret@[::1]:3128", "http://jo:secret@[::1]:3128"},
        {"http://proxy.example.org", "http://proxy.example.org:80"},
        {"https://proxy.example.org", "https://proxy.example.org:443"},
        {"proxy.example.org:3128", "http://proxy.example.org:3128"},
        {"socks://proxy.example.org", "socks5h://proxy.example.org:1080"},
        {"socks5://127.0.0.1:9050", "socks5h://127.0.0.1:9050"},
        {"socks5h://127.0.0.1:9050", "socks5h://127.0.0.1:9050"},
        {"socks4://127.0.0.1:9050", "socks4a://127.0.0.1:9050"},
        {"socks4a://127.0.0.1:9050", "socks4a://127.0.0.1:9050"},
        {"socks5://proxy.example.org", "socks5h://proxy.example.org:1080"},
        {"socks5h://proxy.example.org", "socks5h://proxy.example.org:1080"},
        {"socks4://proxy.example.org", "socks4a://proxy.example.org:1080"},
        {"socks4a://proxy.example.org", "socks4a://proxy.example.org:1080"},
        {"HTTP://proxy.example.org/", "http://proxy.example.org:80"},
        {"http://proxy.example.org:/path", "http://proxy.example.org:80"},
        {"http://[fe80::1%eth0]", "http://[fe80::1%eth0]:80"},
        // What is no address by the letter is libcurl's to judge, as is a kind of proxy that it may come to know.
        {"http://OFFICE\\jo:p%w@proxy.example.org:3128", "http://OFFICE\\jo:p%w@proxy.example.org:3128"},
        {"http://jo:a@b^c@proxy.example.org", "http://jo:a@b^c@proxy.example.org:80"},
        {"jo:secret@proxy.example.org:3128", "http://jo:secret@proxy.example.org:3128"},
        {"ftp://proxy.example.org", "ftp://proxy.example.org"},
        {"wpad://", ""},
        {"http://:3128", ""},
        {"http://jo@/", ""},
        {"proxy.example.org", ""},
        {"jo:secret@proxy.example.org", ""},
    };
    for (const auto &[answer, proxy] : answers) {
        EXPECT_EQ(proxyNamedBy("echo '" + answer + '\''), proxy) << answer.toStdString();
    }
}

TEST_F(ProxyTest, ThatCannotBeSpokenToIsNoReasonToSendPastIt)
{
    for (const char *answer :
         {"http://127.0.0.1:1", "ftp://127.0.0.1:1", "http://jo:a^b@127.0.0.1:1", "http://a^b:1"}) {
        delegate.heard.clear();
        EXPECT_EQ(heardWithCommand("echo '"_ba + answer + '\'', aPost(server.url())), kFailed) << answer;
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(ProxyTest, IsNoneAtOnceWhereTheDesktopsCommandAnswersWithoutEnd)
{
    EXPECT_EQ(proxyNamedBy("yes http://127.0.0.1:1"), "");
    EXPECT_EQ(proxyNamedBy("echo http://127.0.0.1:1; head -c 65000 /dev/zero"), "http://127.0.0.1:1");
}

TEST_F(ProxyTest, IsNoneAtOnceWhereTheDesktopsCommandCannotBeStarted)
{
    TransferSettings settings = testSettings();
    settings.proxyCommand = aCommand("");
    settings.proxyLimit = 60s;
    QFile command(settings.proxyCommand);
    ASSERT_TRUE(command.open(QFile::WriteOnly | QFile::Truncate));
    command.write("#!/nonexistent/interpreter\n");
    command.close();
    CurlUrlLoader asking(operations, settings);

    asking.connectionWithRequestDelegate(aPost(server.url()), delegate);

    EXPECT_TRUE(eventually([this] { return delegate.hasEnded(); }));
    EXPECT_EQ(delegate.heard, kFinished);
}

TEST_F(ProxyTest, OfTheDesktopIsAskedForWithNothingToReadAndAnswersOnce)
{
    const Proxy proxy(kRefusal);

    EXPECT_EQ(heardWithCommand("cat; echo http://127.0.0.1:1 >&2; echo " + proxy.address(), aPost(kUrl)), kFailed);

    EXPECT_EQ(proxy.accepted, 1);
}

TEST_F(ProxyTest, IsNotAskedForAgainWhileTheTransferRuns)
{
    TransferSettings settings = testSettings();
    settings.proxyCommand = aCommand("echo direct://");
    settings.proxyLimit = 100ms;
    settings.idleLimit = 300ms;
    CurlUrlLoader asking(operations, settings);
    server.willAnswer({{"", Answer::Then::StayConnected}});

    asking.connectionWithRequestDelegate(aPost(server.url()), delegate);

    EXPECT_TRUE(eventually([this] { return delegate.hasEnded(); }));
    EXPECT_EQ(delegate.heard, kFailed);
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(ProxyTest, IsNoneAndLeavesNothingOpenWhereTheDesktopHasNoCommandForIt)
{
    EXPECT_EQ(heardAfter(aPost(server.url())), kFinished);
    const qsizetype before = openPipes();

    delegate.heard.clear();
    EXPECT_EQ(heardAfter(aPost(server.url())), kFinished);

    EXPECT_EQ(openPipes(), before);
}

TEST_F(ProxyTest, IsNoneWhereTheDesktopTakesTooLong)
{
    TransferSettings settings = testSettings();
    settings.proxyCommand =
        aCommand("echo $$ >" + folder.path().toUtf8() + "/started; echo http://127.0.0.1:1; exec sleep 60");
    settings.proxyLimit = 300ms;
    CurlUrlLoader asking(operations, settings);
    server.willAnswer({{"", Answer::Then::StayConnected}});

    const auto transfer = asking.connectionWithRequestDelegate(aPost(server.url()), delegate);

    EXPECT_TRUE(eventually([this] { return server.posts() == 1; }));
    const QByteArray process = written(u"started"_s).trimmed();
    ASSERT_FALSE(process.isEmpty());
    EXPECT_TRUE(eventually([&] { return !QFile::exists(u"/proc/"_s + QString::fromLatin1(process)); }))
        << "the command outlives its time";
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(ProxyTest, IsTheDesktopsWhenItHasAnsweredWhileTheProcessRested)
{
    TransferSettings settings = testSettings();
    settings.proxyCommand =
        aCommand("echo >" + folder.path().toUtf8() + "/started; sleep 0.1; echo http://127.0.0.1:1");
    settings.proxyLimit = 300ms;
    CurlUrlLoader asking(operations, settings);
    const auto transfer = asking.connectionWithRequestDelegate(aPost(server.url()), delegate);
    ASSERT_TRUE(eventually([this] { return written(u"started"_s).endsWith('\n'); }));
    // The limit passes, and the command ends.
    std::this_thread::sleep_for(600ms);

    EXPECT_TRUE(eventually([this] { return delegate.hasEnded(); }));
    EXPECT_EQ(delegate.heard, kFailed) << "nothing listens there";
    EXPECT_EQ(server.posts(), 0) << "past the proxy";
}

TEST_F(ProxyTest, IsNoneOnceWhereTheCommandIsKilled)
{
    const LogLines log(u"korvale.transfer=true"_s);

    EXPECT_EQ(heardWithCommand("kill $$", aPost(server.url())), kFinished);

    EXPECT_EQ(LogLines::all().count(u"korvale.transfer: connecting"_s), 1) << LogLines::text().toStdString();
}

TEST_F(ProxyTest, CancelEndsTheQuestionForIt)
{
    TransferSettings settings = testSettings();
    settings.proxyCommand = aCommand("echo $$ >" + folder.path().toUtf8() + "/started; exec sleep 60");
    CurlUrlLoader asking(operations, settings);
    const auto transfer = asking.connectionWithRequestDelegate(aPost(server.url()), delegate);
    ASSERT_TRUE(eventually([this] { return written(u"started"_s).endsWith('\n'); }));
    const QByteArray process = written(u"started"_s).trimmed();
    const LogLines log({});
    QElapsedTimer clock;
    clock.start();

    transfer->cancel();

    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(QFile::exists(u"/proc/"_s + QString::fromLatin1(process)));
    EXPECT_EQ(delegate.heard, QStringList{});
    EXPECT_EQ(server.connections(), 0);
    EXPECT_EQ(LogLines::text(), QString()) << "the toolkit has nothing to warn of";
}
