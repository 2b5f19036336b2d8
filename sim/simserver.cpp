// SPDX-License-Identifier: GPL-3.0-or-later
#include "simserver.h"

#include "simmodel.h"
#include "simtaskqueue.h"

#include <httplib.h>

#include <QDateTime>
#include <QHash>

#include <chrono>
#include <cstdio>

namespace {

// Serves the simulated backend over HTTP or HTTPS. bind() sets up the cpp-httplib server and takes
// the port, then run() blocks while worker threads call handle(). That passes admin paths to the
// admin API and sends valid backend requests through answerWithFaults(), which either injects a
// fault or falls through to answerBackend() for the real checks and the model. Workers share the
// model, the faults and the counters; the request start time is kept per thread for log().
constexpr size_t maxBodyBytes = 1024 * 1024;
constexpr int maxLoggedPathLength = 200;

// Start of the request that the current worker thread is handling, for the log line.
thread_local std::chrono::steady_clock::time_point t_requestStart;
// False while no start time is pending, which log() shows as "-" instead of a duration.
thread_local bool t_requestStarted = false;

// Collects the differences of all bytes instead of stopping at the first, so for equal lengths the
// time does not tell where a secret or token differs. The length check also keeps b.at(i) in
// range.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

// A decoded path may hold anything, line breaks included; a log line must stay one line.
std::string printablePath(const std::string &path)
{
    std::string out;
    for (char c : path.substr(0, maxLoggedPathLength))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (path.size() > size_t(maxLoggedPathLength))
        out += "...";
    return out;
}

void setReply(httplib::Response &response, int status, const QByteArray &body, const QByteArray &contentType)
{
    response.status = status;
    response.set_content(body.toStdString(), contentType.toStdString());
}

} // namespace

// m_admin keeps pointers to m_faults and m_stats, so those two must stay declared before it in the
// class.
SimServer::SimServer(const Options &options, SimModel *model)
    : m_options(options)
    , m_model(model)
    , m_admin(model, &m_faults, &m_stats, options.group)
{
}

// Defined here because the header only forward-declares httplib::Server, and unique_ptr needs the
// complete type to delete it.
SimServer::~SimServer() = default;

// Must succeed before run() or stop(), which use m_http unchecked. On failure *error holds the
// reason.
bool SimServer::bind(QString *error)
{
    if (!m_options.tlsCert.isEmpty()) {
        const QByteArray cert = m_options.tlsCert.toLocal8Bit();
        const QByteArray key = m_options.tlsKey.toLocal8Bit();
        auto server = std::make_unique<httplib::SSLServer>(cert.constData(), key.constData());
        if (!server->is_valid()) {
            *error = QStringLiteral("cannot use the TLS certificate %1 with the key %2").arg(m_options.tlsCert, m_options.tlsKey);
            return false;
        }
        m_http = std::move(server);
    } else {
        m_http = std::make_unique<httplib::Server>();
    }

    const size_t maxConnections = size_t(m_options.maxConnections);
    // cpp-httplib calls this when it starts to serve and owns the queue it gets. The limit is
    // captured by value because bind() has returned by then.
    m_http->new_task_queue = [maxConnections] { return new SimTaskQueue(maxConnections); };
    // Headers and body go out in separate writes; without this, Nagle's algorithm and the peer's
    // delayed ACK add 40 ms to every reply.
    m_http->set_tcp_nodelay(true);
    // With keep-alive 0 every answer says "Connection: close". The keep-alive timeout is also how
    // long a new connection may take to send its first request, so it stays at cpp-httplib's 5 s.
    m_http->set_keep_alive_max_count(m_options.keepAliveSeconds > 0 ? 1000 : 1);
    m_http->set_keep_alive_timeout(m_options.keepAliveSeconds > 0 ? m_options.keepAliveSeconds : 5);
    // cpp-httplib refuses larger bodies itself, before handle() sees them.
    m_http->set_payload_max_length(maxBodyBytes);
    // Unhandled lets the normal routing go on; the hook only notes the start time.
    m_http->set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        t_requestStart = std::chrono::steady_clock::now();
        t_requestStarted = true;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response);
    };
    // One catch-all handler for these methods lets handle() choose between 404 and 405 and answer
    // both in the backend's JSON form.
    m_http->Get(".*", handler);
    m_http->Post(".*", handler);
    m_http->Put(".*", handler);
    m_http->Patch(".*", handler);
    m_http->Delete(".*", handler);
    m_http->set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
        setReply(response, 500, SimProtocol::errorReply(QStringLiteral("internal error")), "application/json");
    });
    m_http->set_logger(&SimServer::log);
    // cpp-httplib's default also sets SO_REUSEPORT, which would let a second simulator share the
    // port and take half of the requests; a busy port must be an error instead.
    m_http->set_socket_options([](socket_t sock) {
        // Allows a restart on the same port while old connections are still in TIME_WAIT.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    const std::string host = m_options.host.toStdString();
    if (m_options.port == 0) {
        // Returns the port the system picked, or a negative number on failure; url() needs the
        // real one.
        m_port = m_http->bind_to_any_port(host);
        if (m_port <= 0) {
            *error = QStringLiteral("cannot listen on %1 (any port)").arg(m_options.host);
            return false;
        }
    } else {
        if (!m_http->bind_to_port(host, m_options.port)) {
            *error = QStringLiteral("cannot listen on %1:%2").arg(m_options.host).arg(m_options.port);
            return false;
        }
        m_port = m_options.port;
    }
    return true;
}

QString SimServer::url() const
{
    const QString scheme = m_options.tlsCert.isEmpty() ? QStringLiteral("http") : QStringLiteral("https");
    const QString host = m_options.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(m_options.host)
                                                                   : m_options.host;
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(m_port);
}

bool SimServer::run()
{
    return m_http->listen_after_bind();
}

// The faults are stopped first so that held requests return. The HTTP server joins its workers
// when it ends, and a worker still held would keep run() from returning.
void SimServer::stop()
{
    m_faults.stop();
    m_http->stop();
}

// Admin requests return early, so they meet no faults and are not counted. A known path with a
// wrong method gets 405 without using up a fault.
void SimServer::handle(const httplib::Request &request, httplib::Response &response)
{
    const QString path = QString::fromStdString(request.path);
    if (SimAdminApi::isAdminPath(path)) {
        QHash<QString, QString> query;
        // A repeated parameter keeps one value, since QHash::insert() replaces the earlier one.
        for (const auto &param : request.params)
            query.insert(QString::fromStdString(param.first), QString::fromStdString(param.second));
        const SimAdminApi::Answer answer = m_admin.handle(QString::fromStdString(request.method), path, query,
                                                          QByteArray::fromStdString(request.body));
        setReply(response, answer.status, answer.body, "application/json");
        return;
    }

    const SimProtocol::Route route = SimProtocol::route(path);
    Reply reply;
    if (route.endpoint == SimProtocol::Endpoint::None) {
        reply = {404, SimProtocol::errorReply(QStringLiteral("no such endpoint"))};
    } else if (request.method != "POST") {
        reply = {405, SimProtocol::errorReply(QStringLiteral("use POST"))};
        response.set_header("Allow", "POST");
    } else {
        reply = answerWithFaults(route, request);
    }
    // Counts the status really sent, injected ones included. Unknown paths are counted as "other".
    m_stats.record(SimProtocol::endpointName(route.endpoint), reply.status);
    setReply(response, reply.status, reply.body, reply.contentType);
}

// Faults come before all checks, so they also hit requests with a wrong token or group. A fault
// that never answers takes precedence over its delay, and a released request drops the fault's
// status and body too.
SimServer::Reply SimServer::answerWithFaults(const SimProtocol::Route &route, const httplib::Request &request)
{
    const QString endpoint = SimProtocol::endpointName(route.endpoint);
    const std::optional<SimFaults::Fault> fault = m_faults.take(endpoint);
    if (!fault)
        return answerBackend(route, request);

    // Held requests that are released because their fault was cleared get the normal answer; the
    // client may still be waiting. Those released by the simulator stopping get 503.
    const Reply stopping{503, SimProtocol::errorReply(QStringLiteral("the simulator is stopping"))};
    if (fault->never) {
        if (m_faults.hold(endpoint, -1) == SimFaults::HoldEnd::Stopping)
            return stopping;
        return answerBackend(route, request);
    }
    if (fault->delayMs > 0) {
        switch (m_faults.hold(endpoint, fault->delayMs)) {
        case SimFaults::HoldEnd::Stopping: return stopping;
        case SimFaults::HoldEnd::Released: return answerBackend(route, request);
        case SimFaults::HoldEnd::Elapsed: break;
        }
    }
    // A fault with only a delay ends in the normal answer. With only a body the status is 200;
    // with only a status the body is the "injected fault" error.
    if (!fault->status && !fault->body)
        return answerBackend(route, request);
    return {fault->status.value_or(200), fault->body.value_or(SimProtocol::errorReply(QStringLiteral("injected fault"))),
            fault->contentType};
}

SimServer::Reply SimServer::answerBackend(const SimProtocol::Route &route, const httplib::Request &request)
{
    using SimProtocol::Endpoint;
    // Order of the checks: token (401), group (404), body (400), secret (403).
    if (!authorised(request))
        return {401, SimProtocol::errorReply(QStringLiteral("unauthorized"))};
    // The is_online path carries no group, so there is nothing to compare.
    if (route.endpoint != Endpoint::IsOnline && route.group != m_options.group)
        return {404, SimProtocol::errorReply(QStringLiteral("unknown group"))};

    SimProtocol::Request parsed;
    QString error;
    if (!SimProtocol::parseRequest(route.endpoint, QByteArray::fromStdString(request.body), &parsed, &error))
        return {400, SimProtocol::errorReply(error)};
    if (!constantTimeEquals(parsed.secret.toUtf8(), m_options.secret.toUtf8()))
        return {403, SimProtocol::errorReply(QStringLiteral("wrong secret"))};

    switch (route.endpoint) {
    case Endpoint::IsOnline:
        return {200, SimProtocol::successReply()};
    case Endpoint::GroupInfo:
        return {200, SimProtocol::groupInfoReply(m_model->groupInfo())};
    case Endpoint::Values:
        return {200, SimProtocol::valuesReply(m_model->values(parsed.evseIds))};
    case Endpoint::Limits:
        // Limits for wallboxes the group does not have are ignored, like values for them.
        m_model->setLimits(parsed.limits);
        return {200, SimProtocol::successReply()};
    // handle() has already answered this case; it is listed to keep the switch complete.
    case Endpoint::None:
        break;
    }
    return {404, SimProtocol::errorReply(QStringLiteral("no such endpoint"))};
}

// Exactly one header is required, so two Authorization headers are refused even if one matches.
// The whole value is compared, scheme word included.
bool SimServer::authorised(const httplib::Request &request) const
{
    if (request.get_header_value_count("Authorization") != 1)
        return false;
    return constantTimeEquals(QByteArray::fromStdString(request.get_header_value("Authorization")),
                              m_options.token.toUtf8());
}

void SimServer::log(const httplib::Request &request, const httplib::Response &response)
{
    char duration[32] = "-";
    if (t_requestStarted) {
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - t_requestStart;
        std::snprintf(duration, sizeof duration, "%.1f", elapsed.count());
        // Cleared because the thread is reused: a later request that fails before the pre-routing
        // hook must not be timed from this one's start.
        t_requestStarted = false;
    }
    const QByteArray time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    // One call, so that lines of concurrent requests do not mix.
    std::fprintf(stderr, "%s %s %s %d %s ms\n", time.constData(), printablePath(request.method).c_str(),
                 printablePath(request.path).c_str(), response.status, duration);
}
