// SPDX-License-Identifier: GPL-3.0-or-later
// What must hold for the group secret, the API token and the daemon's exposure, checked on the
// real daemon process with the real plugin file against the simulator.
#include "e2esystem.h"
#include "testcertificates.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Files under `path` (recursively) whose content holds `needle`.
QStringList filesContaining(const QString &path, const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            found.append(file.fileName() + QStringLiteral(" (unreadable)"));
        else if (file.readAll().contains(needle))
            found.append(file.fileName());
    }
    return found;
}

int fileCount(const QString &path)
{
    int count = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

mode_t permissionBits(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

// Socket inodes of a process, from /proc/<pid>/fd.
QSet<QByteArray> socketInodes(qint64 pid)
{
    QSet<QByteArray> inodes;
    QDirIterator it(QStringLiteral("/proc/%1/fd").arg(pid), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    static const QRegularExpression socketLink(QStringLiteral("^socket:\\[(\\d+)\\]$"));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = socketLink.match(QFileInfo(it.next()).symLinkTarget().section(QLatin1Char('/'), -1));
        if (match.hasMatch())
            inodes.insert(match.captured(1).toLatin1());
    }
    return inodes;
}

// "local address:port" (hex, as the kernel writes it) of the listening sockets among `inodes`.
QStringList listeningAddresses(const QSet<QByteArray> &inodes)
{
    QStringList addresses;
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode; state 0A is LISTEN.
            if (fields.size() > 9 && fields.at(3) == "0A" && inodes.contains(fields.at(9)))
                addresses.append(QString::fromLatin1(fields.at(1)));
        }
    }
    return addresses;
}

} // namespace

class TestSecurity : public QObject
{
    Q_OBJECT

private slots:
    void secretAndTokenStayOutOfFilesAndLog();
    void keyFileAndFolderArePrivate();
    void untrustedCertificateIsRefused();
    void rpcListensOnLoopbackByDefault();

private:
    // One system, discovered, added and polled with an action: shared by the first two tests.
    E2eSystem *m_system = nullptr;
    bool m_running = false;
    void runSystem();
};

void TestSecurity::runSystem()
{
    if (m_running)
        return;
    m_system = new E2eSystem(this);
    QVERIFY(m_system->isValid());
    QVERIFY(m_system->startSim(4));
    QVERIFY(m_system->startDaemon());
    const QString gateway = m_system->addGateway();
    QVERIFY(!gateway.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_system->sim()->requestCount(QStringLiteral("get_values")) >= 3, 30000);
    const QString wallbox = m_system->wallboxThingId(m_system->sim()->wallboxIds().first());
    QVERIFY(!wallbox.isEmpty());
    const QJsonObject action = m_system->executeAction(wallbox, QStringLiteral("maxChargingCurrent"), 10);
    QCOMPARE(action.value(QStringLiteral("params")).toObject().value(QStringLiteral("thingErrorCode")).toInt(-1), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_system->sim()->requestCount(QStringLiteral("set_limits")) >= 1, 30000);
    // A restart writes the things and their cached states out and reads the secret back.
    QVERIFY(m_system->restartDaemon());
    const int before = m_system->sim()->requestCount(QStringLiteral("get_values"));
    QTRY_VERIFY_WITH_TIMEOUT(m_system->sim()->requestCount(QStringLiteral("get_values")) > before + 1, 30000);
    QVERIFY(m_system->daemon()->stop());
    m_running = true;
}

void TestSecurity::secretAndTokenStayOutOfFilesAndLog()
{
    runSystem();
    QVERIFY(m_running);
    const QString data = m_system->tempPath(QStringLiteral("data"));
    const QString keyFolder = m_system->tempPath(QStringLiteral("key"));
    QVERIFY2(fileCount(data) >= 2, "the daemon wrote no things and no plugin storage");
    const QByteArray secret = m_system->sim()->secret().toUtf8();
    const QByteArray token = m_system->token();
    QVERIFY(secret.size() >= 8);
    for (const QString &folder : {data, keyFolder}) {
        QVERIFY2(filesContaining(folder, secret).isEmpty(), qPrintable(filesContaining(folder, secret).join(QLatin1Char(' '))));
        QVERIFY2(filesContaining(folder, token).isEmpty(), qPrintable(filesContaining(folder, token).join(QLatin1Char(' '))));
    }
    // The secret is kept, sealed: setting up after the restart needed it.
    QVERIFY(!filesContaining(data, "groupSecret").isEmpty());

    const QByteArray log = m_system->daemon()->log();
    QVERIFY2(log.contains("Get info EVSE values"), "the debug log of the Ubra category was not on");
    QVERIFY2(!log.contains(secret), "the group secret is in the daemon's log");
    QVERIFY2(!log.contains(token), "the API token is in the daemon's log");
}

void TestSecurity::keyFileAndFolderArePrivate()
{
    runSystem();
    QVERIFY(m_running);
    const QString keyFile = m_system->tempPath(QStringLiteral("key/secret.key"));
    QVERIFY(QFile::exists(keyFile));
    QCOMPARE(QString::number(permissionBits(keyFile), 8), QStringLiteral("600"));
    QCOMPARE(QString::number(permissionBits(m_system->tempPath(QStringLiteral("key"))), 8), QStringLiteral("700"));
}

void TestSecurity::untrustedCertificateIsRefused()
{
    TestCertificates certificates;
    QVERIFY2(certificates.create(), qPrintable(certificates.errorText()));
    QTemporaryDir dir;
    QFile certificate(dir.filePath(QStringLiteral("server.pem")));
    QFile key(dir.filePath(QStringLiteral("server.key")));
    QVERIFY(certificate.open(QIODevice::WriteOnly) && key.open(QIODevice::WriteOnly));
    certificate.write(certificates.serverCertificate().toPem());
    key.write(certificates.serverKey().toPem());
    certificate.close();
    key.close();

    for (const bool trusted : {false, true}) {
        // The daemon inherits this process's environment; the CA is trusted only when named.
        if (trusted)
            qputenv("UBRA_CA_FILE", certificates.caFile().toUtf8());
        else
            qunsetenv("UBRA_CA_FILE");
        E2eSystem system;
        QVERIFY(system.isValid());
        QVERIFY(system.startSim(2, {QStringLiteral("--tls-cert"), certificate.fileName(),
                                    QStringLiteral("--tls-key"), key.fileName()}));
        QVERIFY2(system.backendUrl().startsWith(QLatin1String("https://127.0.0.1:")), qPrintable(system.backendUrl()));
        QVERIFY(system.startDaemon());
        const QJsonObject discovery = system.discover(system.backendUrl(), system.sim()->group(), system.sim()->secret());
        const int descriptors = discovery.value(QStringLiteral("thingDescriptors")).toArray().count();
        if (trusted) {
            // The same server is fine once its CA is trusted: the refusal is about trust only.
            QCOMPARE(descriptors, 1);
        } else {
            QCOMPARE(descriptors, 0);
            QVERIFY(discovery.value(QStringLiteral("thingErrorCode")).toInt(0) != 0);
            QVERIFY2(system.daemon()->log().contains("certificate"), "the failure does not name the certificate");
        }
        QVERIFY(system.daemon()->stop());
    }
    qunsetenv("UBRA_CA_FILE");
}

void TestSecurity::rpcListensOnLoopbackByDefault()
{
    QTemporaryDir dir;
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(QDir(qEnvironmentVariable("UBRA_BIN_DIR")).filePath(QStringLiteral("integration-host")),
                 {QStringLiteral("daemon"), QStringLiteral("--data"), dir.filePath(QStringLiteral("data")),
                  QStringLiteral("--plugins"), dir.filePath(QStringLiteral("no-plugins"))});
    QVERIFY(daemon.waitForStarted(10000));
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += daemon.readAll()).contains("Listening on") || daemon.state() == QProcess::NotRunning, 20000);
    QVERIFY2(output.contains("Listening on 127.0.0.1:2222"), output.constData());

    const QStringList addresses = listeningAddresses(socketInodes(daemon.processId()));
    // 0100007F is 127.0.0.1 and 08AE is 2222, in the kernel's byte order.
    QCOMPARE(addresses, QStringList{QStringLiteral("0100007F:08AE")});

    RpcClient client;
    QVERIFY(client.connectTo(2222));
    const QJsonObject hello = client.call(QStringLiteral("JSONRPC.Hello"));
    QCOMPARE(hello.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    client.disconnectFromHost();

    daemon.terminate();
    QVERIFY(daemon.waitForFinished(20000));
    QCOMPARE(daemon.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSecurity)
#include "tst_security.moc"
