// SPDX-License-Identifier: GPL-3.0-or-later
// What must hold for the group secret, the API token and nymead's exposure, checked on the real
// nymead with the real plugin file against the simulator, in a loopback-only network namespace.
#include "e2esystem.h"
#include "testcertificates.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>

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

// Files under `path` (recursively) whose name matches a wildcard pattern.
QStringList filesNamed(const QString &path, const QString &pattern)
{
    QStringList found;
    QDirIterator it(path, {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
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

struct Listener
{
    QString address;    // "127.0.0.1:2222", "[::1]:80"
    QByteArray inode;
    bool loopback = false;
};

// The listening TCP sockets of this network namespace, from /proc/net/tcp and tcp6.
QList<Listener> listeners()
{
    QList<Listener> found;
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode; state 0A is LISTEN.
            if (fields.size() <= 9 || fields.at(3) != "0A")
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            const quint16 port = quint16(local.value(1).toUInt(nullptr, 16));
            const QByteArray hex = local.value(0);
            Listener listener;
            listener.inode = fields.at(9);
            // The kernel prints the address as 32-bit words in host order: their bytes in memory
            // are the address in network order.
            if (hex.size() == 8) {
                const quint32 word = hex.toUInt(nullptr, 16);
                const QHostAddress address(qFromBigEndian(word));
                listener.address = address.toString() + QLatin1Char(':') + QString::number(port);
                listener.loopback = address.isLoopback();
            } else {
                Q_IPV6ADDR bytes;
                for (int word = 0; word < 4; ++word) {
                    const quint32 value = hex.mid(word * 8, 8).toUInt(nullptr, 16);
                    std::memcpy(&bytes[word * 4], &value, sizeof value);
                }
                const QHostAddress address(bytes);
                bool mapped = false;
                const QHostAddress v4(address.toIPv4Address(&mapped));
                listener.address = QLatin1Char('[') + address.toString() + QStringLiteral("]:") + QString::number(port);
                listener.loopback = address.isLoopback() || (mapped && v4.isLoopback());
            }
            found.append(listener);
        }
    }
    return found;
}

} // namespace

class TestSecurity : public QObject
{
    Q_OBJECT

private slots:
    void secretAndTokenStayOutOfFilesAndLog();
    void keyFileAndFolderArePrivate();
    void untrustedCertificateIsRefused();
    void nymeadListensOnLoopbackOnly();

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
    QCOMPARE(E2eSystem::thingError(action), QStringLiteral("ThingErrorNoError"));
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
    // What nymead keeps of the things and the plugin: things.conf, the plugin's storage and the
    // cached states; all of it is searched below.
    QVERIFY2(!filesNamed(data, QStringLiteral("things.conf")).isEmpty(), qPrintable(filesNamed(data, QStringLiteral("*")).join(QLatin1Char(' '))));
    QVERIFY2(!filesNamed(data, QStringLiteral("*.cache")).isEmpty(), "nymead cached no states");
    const QByteArray secret = m_system->sim()->secret().toUtf8();
    const QByteArray token = m_system->token();
    QVERIFY(secret.size() >= 8);
    for (const QString &folder : {data, keyFolder}) {
        QVERIFY2(filesContaining(folder, secret).isEmpty(), qPrintable(filesContaining(folder, secret).join(QLatin1Char(' '))));
        QVERIFY2(filesContaining(folder, token).isEmpty(), qPrintable(filesContaining(folder, token).join(QLatin1Char(' '))));
    }
    // The secret is kept, sealed: setting up after the restart needed it.
    QVERIFY(!filesContaining(data, "groupSecret").isEmpty());

    // Both runs of nymead, with the Ubra debug lines on.
    const QByteArray log = m_system->daemon()->fullLog();
    QVERIFY2(log.contains("Get info EVSE values"), "the debug log of the Ubra category was not on");
    QVERIFY2(!log.contains(secret), "the group secret is in nymead's log");
    QVERIFY2(!log.contains(token), "the API token is in nymead's log");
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
        // nymead inherits this process's environment; the CA is trusted only when named.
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
            QCOMPARE(discovery.value(QStringLiteral("thingError")).toString(), QStringLiteral("ThingErrorSetupFailed"));
            QVERIFY2(discovery.value(QStringLiteral("displayMessage")).toString().contains(QLatin1String("certificate")),
                     qPrintable(discovery.value(QStringLiteral("displayMessage")).toString()));
            QVERIFY2(system.daemon()->log().contains("certificate"), "the failure does not name the certificate");
        }
        QVERIFY(system.daemon()->stop());
    }
    qunsetenv("UBRA_CA_FILE");
}

void TestSecurity::nymeadListensOnLoopbackOnly()
{
    E2eSystem system;
    QVERIFY(system.isValid());
    QVERIFY(system.startSim(1));
    QVERIFY(system.startDaemon());
    QVERIFY(!system.addGateway().isEmpty());

    // The launcher's nymead.conf, as nymead has it after its start: JSON-RPC over TCP on
    // 127.0.0.1 with authentication, every other server off.
    QSettings conf(system.tempPath(QStringLiteral("data/nymead.conf")), QSettings::IniFormat);
    QCOMPARE(conf.value(QStringLiteral("TcpServer/local/address")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(conf.value(QStringLiteral("TcpServer/local/port")).toInt(), int(system.daemon()->port()));
    QCOMPARE(conf.value(QStringLiteral("TcpServer/local/authenticationEnabled")).toBool(), true);
    for (const QString &server : {QStringLiteral("WebSocketServer"), QStringLiteral("WebServer"), QStringLiteral("MqttServer")})
        QVERIFY2(conf.value(server + QStringLiteral("/disabled")).toBool(), qPrintable(server));
    QCOMPARE(conf.value(QStringLiteral("BluetoothServer/enabled"), true).toBool(), false);
    for (const QString &key : conf.allKeys()) {
        if (key.endsWith(QLatin1String("/address")))
            QVERIFY2(QHostAddress(conf.value(key).toString()).isLoopback(), qPrintable(key + QLatin1Char('=') + conf.value(key).toString()));
    }

    // What listens in this namespace: nymead on its one port, the simulator, all on loopback.
    const QList<Listener> listening = listeners();
    const QSet<QByteArray> nymeadSockets = socketInodes(system.daemon()->processId());
    QStringList nymeadAddresses;
    for (const Listener &listener : listening) {
        QVERIFY2(listener.loopback, qPrintable(listener.address));
        if (nymeadSockets.contains(listener.inode))
            nymeadAddresses.append(listener.address);
    }
    QCOMPARE(nymeadAddresses, QStringList{QStringLiteral("127.0.0.1:%1").arg(system.daemon()->port())});
    QVERIFY(system.daemon()->stop());
}

QTEST_GUILESS_MAIN(TestSecurity)
#include "tst_security.moc"
