// SPDX-License-Identifier: GPL-3.0-or-later
// The real ubra-sim as a child process on an OS-chosen loopback port, with the test's token (from
// a 0600 file) and the secret it generates itself, so that no secret is on a command line. Its
// clock is frozen (--speed 0) and its cars only come by admin calls unless a test asks otherwise;
// admin calls go to /sim/ on the same port.
#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QProcess>
#include <QStringList>

class SimBackend : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 0;
        QJsonObject body;
    };

    explicit SimBackend(QObject *parent = nullptr);
    ~SimBackend() override;

    bool start(const QString &tokenFile, int wallboxes, const QStringList &extraArguments = QStringList());
    void stop();

    QString url() const;
    quint16 port() const;
    QString group() const;
    QString secret() const;
    QStringList wallboxIds() const;

    Answer admin(const QByteArray &verb, const QString &path, const QJsonObject &body = QJsonObject());
    QJsonObject state();
    QJsonObject wallbox(const QString &id);
    // Requests the backend has answered on one endpoint ("get_values", "set_limits", ...).
    int requestCount(const QString &endpoint);
    // Moves the frozen model clock; seconds of model time.
    bool advance(double seconds);

private:
    QProcess *m_process = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QByteArray m_stdout;
    QString m_url;
    QString m_group;
    QString m_secret;
    QStringList m_wallboxIds;
};
