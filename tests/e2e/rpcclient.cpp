// SPDX-License-Identifier: GPL-3.0-or-later
#include "rpcclient.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

namespace {
// Enough for what a test looks back on; a soak of 32 wallboxes would otherwise keep every one.
constexpr int keptNotifications = 5000;
}

// The user name is fixed and the password is made once per object from a random UUID. Both stay
// the same for every connectTo() of this client, so it can log in again as the user it created
// earlier; another RpcClient has a different password and could not log in as that user.
RpcClient::RpcClient(QObject *parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_username(QStringLiteral("e2e"))
    // The platform asks for 8 or more characters with a letter, a digit and a special character.
    , m_password(QStringLiteral("E2e-%1-7!").arg(QUuid::createUuid().toString(QUuid::Id128).left(12)))
{
    connect(m_socket, &QTcpSocket::readyRead, this, &RpcClient::readLines);
}

bool RpcClient::connectTo(quint16 port, int timeoutMs)
{
    // Only the connection and its unfinished input are reset. Half a line left from the old
    // connection would otherwise be glued to the first reply of the new one. The token, the
    // request counter and the collected notifications carry over.
    m_socket->abort();
    m_buffer.clear();
    m_errorText.clear();
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // A refused connection falls back to the unconnected state and ends the wait early;
    // isConnected() then tells the two outcomes apart.
    const bool connected = QTest::qWaitFor([this] { return m_socket->state() == QAbstractSocket::ConnectedState
                                                           || m_socket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs)
            && isConnected();
    if (!connected)
        return fail(QStringLiteral("cannot connect to 127.0.0.1:%1: %2").arg(port).arg(m_socket->errorString()));
    return handshake(timeoutMs);
}

// Has two ways through. With a kept token that the first Hello confirms, only the notifications
// need switching on. Otherwise it creates the user if asked to, authenticates, says Hello again
// with the new token and then enables the notifications. The order matters because call() adds
// m_token to requests as soon as it is set.
bool RpcClient::handshake(int timeoutMs)
{
    QJsonObject hello = call(QStringLiteral("JSONRPC.Hello"), QJsonObject(), timeoutMs);
    if (hello.value(QStringLiteral("status")).toString() != QLatin1String("success"))
        return fail(QStringLiteral("JSONRPC.Hello failed: %1").arg(QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Compact))));
    const QJsonObject handshake = hello.value(QStringLiteral("params")).toObject();
    // A token from before a restart of nymead (same data folder) is still valid.
    if (!m_token.isEmpty() && handshake.value(QStringLiteral("authenticated")).toBool())
        return call(QStringLiteral("JSONRPC.SetNotificationStatus"), {{QStringLiteral("namespaces"), QJsonArray{QStringLiteral("Integrations")}}})
                .value(QStringLiteral("status")).toString() == QLatin1String("success")
                || fail(QStringLiteral("JSONRPC.SetNotificationStatus failed"));
    // A token that was not accepted must go before the next calls, or call() would send it along
    // with CreateUser and Authenticate.
    m_token.clear();

    // False once a user exists, for example after a restart with the same data folder; the login
    // below then uses the existing user.
    if (handshake.value(QStringLiteral("initialSetupRequired")).toBool()) {
        const QJsonObject created = call(QStringLiteral("JSONRPC.CreateUser"),
                                         {{QStringLiteral("username"), m_username}, {QStringLiteral("password"), m_password}}, timeoutMs);
        const QString error = created.value(QStringLiteral("params")).toObject().value(QStringLiteral("error")).toString();
        // Also catches a missing reply: an empty object yields an empty error text, which is not
        // the success value.
        if (error != QLatin1String("UserErrorNoError"))
            return fail(QStringLiteral("JSONRPC.CreateUser failed: %1").arg(error));
    }
    const QJsonObject authenticated = call(QStringLiteral("JSONRPC.Authenticate"),
                                           {{QStringLiteral("username"), m_username}, {QStringLiteral("password"), m_password},
                                            {QStringLiteral("deviceName"), QStringLiteral("ubra e2e tests")}}, timeoutMs);
    const QJsonObject result = authenticated.value(QStringLiteral("params")).toObject();
    if (!result.value(QStringLiteral("success")).toBool() || result.value(QStringLiteral("token")).toString().isEmpty())
        return fail(QStringLiteral("JSONRPC.Authenticate failed"));
    m_token = result.value(QStringLiteral("token")).toString().toUtf8();

    // This Hello carries the new token, and its "authenticated" field confirms that nymead accepts
    // it on this connection.
    hello = call(QStringLiteral("JSONRPC.Hello"), QJsonObject(), timeoutMs);
    if (!hello.value(QStringLiteral("params")).toObject().value(QStringLiteral("authenticated")).toBool())
        return fail(QStringLiteral("JSONRPC.Hello with the token did not authenticate"));
    const QJsonObject notifications = call(QStringLiteral("JSONRPC.SetNotificationStatus"),
                                           {{QStringLiteral("namespaces"), QJsonArray{QStringLiteral("Integrations")}}}, timeoutMs);
    // Success is read from the namespaces the reply lists as enabled, so a reply that lacks the
    // list fails as well.
    if (!notifications.value(QStringLiteral("params")).toObject().value(QStringLiteral("namespaces")).toArray()
            .contains(QStringLiteral("Integrations")))
        return fail(QStringLiteral("JSONRPC.SetNotificationStatus did not enable the Integrations notifications"));
    return true;
}

// Returns false in every case, so that a failing step can record its reason and leave in one
// statement.
bool RpcClient::fail(const QString &text)
{
    m_errorText = text;
    qWarning("RpcClient: %s", qPrintable(text));
    return false;
}

void RpcClient::disconnectFromHost()
{
    m_socket->abort();
}

bool RpcClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

QString RpcClient::errorText() const
{
    return m_errorText;
}

// Looks synchronous but runs the event loop while waiting, so readLines() can file the reply under
// its id and collect notifications in the meantime. A lost connection ends the wait before the
// timeout.
QJsonObject RpcClient::call(const QString &method, const QJsonObject &params, int timeoutMs)
{
    if (!isConnected())
        return QJsonObject();
    // The counter is not reset on reconnecting, so a reply that comes after its call gave up
    // cannot be taken for the answer to a later one.
    const int id = m_nextId++;
    QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        request.insert(QStringLiteral("params"), params);
    // nymead holds one token per connection, set by Hello or Authenticate: every later request
    // must carry exactly that one.
    if (!m_token.isEmpty())
        request.insert(QStringLiteral("token"), QString::fromUtf8(m_token));
    m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    (void)QTest::qWaitFor([this, id] { return m_replies.contains(id) || !isConnected(); }, timeoutMs);
    return m_replies.take(id);
}

QList<QJsonObject> RpcClient::notifications() const
{
    return m_notifications;
}

void RpcClient::clearNotifications()
{
    // Cleared entries count as dropped, which keeps positions continuous: with 20 dropped and 30
    // held, the next notification is number 50 both before and after clearing.
    m_droppedNotifications += m_notifications.count();
    m_notifications.clear();
}

// Starts at the oldest notification still held, so one that arrived before the call can match. A
// match is not removed, and the same condition would find it again; clearNotifications()
// beforehand restricts the search to new ones.
bool RpcClient::waitForNotification(const std::function<bool(const QJsonObject &)> &matches, int timeoutMs)
{
    // Counted from the first notification ever received, so that dropping old ones does not
    // shift what was looked at already.
    qint64 next = m_droppedNotifications;
    return QTest::qWaitFor([&] {
        // The list may have been trimmed between two polls. If next was 10 and 2500 entries were
        // dropped since, it moves to 2500, which is index 0 of the list; without this the index
        // would be negative.
        next = qMax(next, m_droppedNotifications);
        for (; next < m_droppedNotifications + m_notifications.count(); ++next) {
            if (matches(m_notifications.at(int(next - m_droppedNotifications))))
                return true;
        }
        return false;
    }, timeoutMs);
}

// TCP may deliver part of a line or several at once. Complete lines are taken off the front, and a
// remainder without a newline stays in m_buffer for the next call. A line that is not a JSON
// object parses to an empty one and is ignored.
void RpcClient::readLines()
{
    m_buffer += m_socket->readAll();
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // A notification has an "id" of its own counter; only "notification" tells it apart.
        if (object.contains(QStringLiteral("notification"))) {
            m_notifications.append(object);
            // Entry 5001 triggers the trim: the oldest 2500 go and 2501 remain. Dropping half at a
            // time avoids shifting the list for each new notification.
            if (m_notifications.count() > keptNotifications) {
                m_notifications.erase(m_notifications.begin(), m_notifications.begin() + keptNotifications / 2);
                m_droppedNotifications += keptNotifications / 2;
            }
        } else if (object.contains(QStringLiteral("id"))) {
            m_replies.insert(object.value(QStringLiteral("id")).toInt(), object);
        }
    }
}
