#pragma once

// A throw-away certificate authority and a server certificate for 127.0.0.1 signed by it, made with
// the openssl command in a folder of the test's, so that a loopback stub can speak TLS and the
// code under test can check it as it checks any server.

#include "support/Tasks.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStandardPaths>

#include <optional>

namespace lnh::test {

struct TestCertificates {
    QSslCertificate authority;
    QSslConfiguration server; // for HTTPStub
};

// Nothing, with the reason, when openssl is missing or fails.
inline std::optional<TestCertificates> makeTestCertificates(const QString& folder, QString& reason)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        reason = QStringLiteral("openssl is not installed; the TLS stub needs it for its certificate");
        return std::nullopt;
    }
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(openssl, arguments);
        const bool ran = process.waitForFinished(kGenerousWaitMs) && process.exitCode() == 0;
        if (!ran)
            reason = QStringLiteral("openssl %1 failed: %2")
                         .arg(arguments.value(0), QString::fromUtf8(process.readAllStandardError()));
        return ran;
    };
    QFile extensions(folder + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) {
        reason = QStringLiteral("cannot write the certificate extensions");
        return std::nullopt;
    }
    extensions.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const bool made =
        run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key
            + QStringList{QStringLiteral("-keyout"), QStringLiteral("authority.key"), QStringLiteral("-out"),
                          QStringLiteral("authority.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=Lanternhall test authority"),
                          QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                          QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && run(QStringList{QStringLiteral("req")} + key
               + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                             QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")})
        && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                QStringLiteral("-CA"), QStringLiteral("authority.pem"), QStringLiteral("-CAkey"),
                QStringLiteral("authority.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                QStringLiteral("server.ext")});
    if (!made)
        return std::nullopt;

    const auto read = [&](const QString& name) {
        QFile file(folder + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    TestCertificates certificates;
    certificates.authority = QSslCertificate(read(QStringLiteral("authority.pem")));
    const QSslCertificate server(read(QStringLiteral("server.pem")));
    const QSslKey privateKey(read(QStringLiteral("server.key")), QSsl::Ec);
    if (certificates.authority.isNull() || server.isNull() || privateKey.isNull()) {
        reason = QStringLiteral("the TLS backend cannot read the test certificates");
        return std::nullopt;
    }
    certificates.server = QSslConfiguration::defaultConfiguration();
    certificates.server.setLocalCertificate(server);
    certificates.server.setPrivateKey(privateKey);
    certificates.server.setPeerVerifyMode(QSslSocket::VerifyNone);
    return certificates;
}

// Makes every TLS connection of this test program also trust `authority`.
inline void trustForThisProgram(const QSslCertificate& authority)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!configuration.caCertificates().contains(authority)) {
        configuration.addCaCertificate(authority);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
}

} // namespace lnh::test
