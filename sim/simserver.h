// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's HTTP(S) server: the backend's four endpoints with their checks (token, group,
// body, secret), the injected faults in front of them, the /sim/ admin API beside them, and one
// log line per request on stderr (never a body, so never the secret or the token).
//
// Lifetime: bind(), then run() on a thread of its own until stop() (from any thread). The model
// outlives the server.
#pragma once

#include "simadminapi.h"
#include "simfaults.h"
#include "simprotocol.h"
#include "simrequeststats.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace httplib {
class Server;
struct Request;
struct Response;
}

class SimModel;

class SimServer
{
public:
    struct Options
    {
        QString host = QStringLiteral("127.0.0.1");
        int port = 8080;                  // 0: any free port
        QString group;
        QString secret;
        QString token;                    // the whole Authorization header value
        QString tlsCert;                  // both set: HTTPS
        QString tlsKey;
        int keepAliveSeconds = 0;            // 0: a connection per request
        int maxConnections = 512;
    };

    SimServer(const Options &options, SimModel *model);
    ~SimServer();

    bool bind(QString *error);
    QString url() const;                  // "http://127.0.0.1:PORT" once bound
    bool run();                           // serves until stop()
    void stop();

private:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    void handle(const httplib::Request &request, httplib::Response &response);
    Reply answerBackend(const SimProtocol::Route &route, const httplib::Request &request);
    Reply answerWithFaults(const SimProtocol::Route &route, const httplib::Request &request);
    bool authorised(const httplib::Request &request) const;
    static void log(const httplib::Request &request, const httplib::Response &response);

    Options m_options;
    SimModel *m_model = nullptr;
    SimFaults m_faults;
    SimRequestStats m_stats;
    SimAdminApi m_admin;
    std::unique_ptr<httplib::Server> m_http;
    int m_port = 0;
};
