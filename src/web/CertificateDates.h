#pragma once
// Whether the server's certificate is within its dates. The TLS library serves one out of them
// all the same and every client refuses it, which looks like a network fault from outside; a
// warning at the start names the cause.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// "expired on 2025-12-08 08:19 UTC" or "is not valid before ..." for the first certificate of
// `certPem` at `now`; none when it is within its dates or cannot be read (the TLS library
// refuses such a file at the start).
std::optional<QString> CertificateDateProblem(const QByteArray &certPem, const QDateTime &now);
