// SPDX-License-Identifier: GPL-3.0-or-later
// TestCertificates: a throw-away test CA and a server certificate signed by it, valid for
// 127.0.0.1 and localhost, made with the openssl command line in a temporary folder that
// lives as long as the object.
//
//     TestCertificates certificates;
//     QVERIFY2(certificates.create(), qPrintable(certificates.errorText()));
//     server.listenTls(certificates.serverCertificate(), certificates.serverKey());
//     qputenv("UBRA_CA_FILE", certificates.caFile().toLocal8Bit());
//
// create() waits for openssl (a fraction of a second): call it from test setup only.
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestCertificates
{
public:
    bool create();
    QString errorText() const;

    // PEM file of the CA certificate.
    QString caFile() const;
    QSslCertificate serverCertificate() const;
    QSslKey serverKey() const;

private:
    bool run(const QStringList &arguments);
    QString path(const QString &fileName) const;

    QTemporaryDir m_dir;
    QString m_errorText;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
};
