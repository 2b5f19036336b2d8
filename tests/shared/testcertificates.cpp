// SPDX-License-Identifier: GPL-3.0-or-later
#include "testcertificates.h"

#include <QFile>
#include <QProcess>

// Runs openssl three times, each run building on files of earlier ones: a self-signed CA, a server
// key with its signing request, then that request signed by the CA. The first failure ends the
// chain, and run() has then set the error text.
bool TestCertificates::create()
{
    if (!m_dir.isValid()) {
        m_errorText = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    QFile extensions(path(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)) {
        m_errorText = extensions.errorString();
        return false;
    }
    // TLS clients compare the host with subjectAltName, and an address needs an IP entry there, so
    // the address and the name are listed separately.
    extensions.write("basicConstraints = critical, CA:FALSE\n"
                     "keyUsage = critical, digitalSignature, keyEncipherment\n"
                     "extendedKeyUsage = serverAuth\n"
                     "subjectAltName = IP:127.0.0.1, DNS:localhost\n");
    // Closing flushes the text to disk; the third openssl run reads it through -extfile.
    extensions.close();

    // With -nodes the keys are written unencrypted, so openssl asks for no passphrase and QSslKey
    // can load the server key without one.
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // CA:TRUE and keyCertSign are what let verifiers accept the first certificate as an issuer.
    // The server's extensions are given at signing, since x509 -req does not take them from the
    // request by default.
    if (!run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
             + QStringList{QStringLiteral("-keyout"), path(QStringLiteral("ca.key")), QStringLiteral("-out"),
                           caFile(), QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=Ubra Test CA"), QStringLiteral("-addext"),
                           QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                           QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        || !run(QStringList{QStringLiteral("req")} + ecKey
                + QStringList{QStringLiteral("-keyout"), path(QStringLiteral("server.key")), QStringLiteral("-out"),
                              path(QStringLiteral("server.csr")), QStringLiteral("-subj"),
                              QStringLiteral("/CN=127.0.0.1")})
        || !run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path(QStringLiteral("server.csr")),
                 QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                 QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("3650"),
                 QStringLiteral("-extfile"), path(QStringLiteral("server.ext")), QStringLiteral("-out"),
                 path(QStringLiteral("server.pem"))})) {
        return false;
    }

    // fromPath() reports a missing or malformed file only through an empty list, hence the
    // isEmpty() check below.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path(QStringLiteral("server.pem")));
    QFile keyFile(path(QStringLiteral("server.key")));
    if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        m_errorText = QStringLiteral("cannot read the server certificate or key");
        return false;
    }
    m_serverCertificate = certificates.first();
    // The algorithm has to match the EC key requested above; with another one the key would load
    // as null.
    m_serverKey = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    if (m_serverKey.isNull()) {
        m_errorText = QStringLiteral("cannot load the server key");
        return false;
    }
    return true;
}

QString TestCertificates::errorText() const
{
    return m_errorText;
}

QString TestCertificates::caFile() const
{
    return path(QStringLiteral("ca.pem"));
}

QSslCertificate TestCertificates::serverCertificate() const
{
    return m_serverCertificate;
}

QSslKey TestCertificates::serverKey() const
{
    return m_serverKey;
}

bool TestCertificates::run(const QStringList &arguments)
{
    QProcess openssl;
    // openssl writes its complaints to stderr; merging the channels lets readAll() pick them up
    // for the error text.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // A false waitForFinished() covers both an openssl that could not be started and one still
    // running after 30 s. The other two checks catch a crash and an ordinary error exit.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_errorText = QStringLiteral("openssl %1 failed: %2 %3")
                          .arg(arguments.first(), openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

QString TestCertificates::path(const QString &fileName) const
{
    return m_dir.filePath(fileName);
}
