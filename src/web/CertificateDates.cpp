#include "web/CertificateDates.h"

#include <gnutls/x509.h>

#include <memory>

namespace {

QString UtcText(const QDateTime &moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

} // namespace

std::optional<QString> CertificateDateProblem(const QByteArray &certPem, const QDateTime &now) {
    gnutls_x509_crt_t cert = nullptr;
    if (gnutls_x509_crt_init(&cert) < 0)
        return std::nullopt;
    const std::unique_ptr<gnutls_x509_crt_int, void (*)(gnutls_x509_crt_t)> owned(
        cert, gnutls_x509_crt_deinit);
    gnutls_datum_t pem{reinterpret_cast<unsigned char *>(const_cast<char *>(certPem.constData())),
                       static_cast<unsigned>(certPem.size())};
    if (gnutls_x509_crt_import(cert, &pem, GNUTLS_X509_FMT_PEM) < 0)
        return std::nullopt;
    const time_t notBefore = gnutls_x509_crt_get_activation_time(cert);
    const time_t notAfter = gnutls_x509_crt_get_expiration_time(cert);
    if (notBefore == static_cast<time_t>(-1) || notAfter == static_cast<time_t>(-1))
        return std::nullopt;
    const qint64 at = now.toSecsSinceEpoch();
    if (at < notBefore)
        return QStringLiteral("is not valid before %1")
            .arg(UtcText(QDateTime::fromSecsSinceEpoch(notBefore, Qt::UTC)));
    if (at > notAfter)
        return QStringLiteral("expired on %1")
            .arg(UtcText(QDateTime::fromSecsSinceEpoch(notAfter, Qt::UTC)));
    return std::nullopt;
}
