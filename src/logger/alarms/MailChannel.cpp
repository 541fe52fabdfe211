#include "logger/alarms/MailChannel.h"

#include "logger/alarms/AlarmPayload.h"
#include "logger/alarms/CurlTransfer.h"

#include <QUuid>

#include <cstring>

namespace {

struct Upload {
    QByteArray bytes;
    qsizetype sent = 0;
};

size_t ReadUpload(char *buffer, size_t size, size_t count, void *data) {
    auto *upload = static_cast<Upload *>(data);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(upload->bytes.size() - upload->sent);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, upload->bytes.constData() + upload->sent, n);
    upload->sent += static_cast<qsizetype>(n);
    return n;
}

QString MailAddress(const QString &text) {
    const qsizetype open = text.indexOf(QLatin1Char('<'));
    const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
    return open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : text.trimmed();
}

QString MailSender(const AlarmDeliverySettings &settings) {
    return settings.mailFrom.isEmpty() ? QStringLiteral("kalvora@") + settings.host
                                       : settings.mailFrom;
}

QByteArray MailMessage(const AlarmNotification &n, const AlarmDeliverySettings &settings,
                       const QString &from) {
    MailEnvelope envelope{from, settings.mailTo, settings.host,
                          n.time.isValid() ? n.time : QDateTime::currentDateTime(),
                          QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') +
                              settings.host};
    return AlarmMail(n, envelope);
}

// What libcurl is given for one mail, alive until the transfer ends.
struct MailTransfer {
    Upload upload;
    curl_slist *recipients = nullptr;
    QByteArray url;
    QByteArray sender;
    QByteArray user;
    QByteArray password;
    bool tlsRequired = false;
};

void SetMailOptions(CURL *curl, MailTransfer &mail) {
    curl_easy_setopt(curl, CURLOPT_URL, mail.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mail.sender.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, mail.recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &mail.upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // A password goes out only inside TLS, unless the lab said otherwise in so many words.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     static_cast<long>(mail.tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (!mail.user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, mail.user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, mail.password.constData());
    }
}

ChannelAttempt MailOutcome(CURLcode code, long response, const char *errorBuffer,
                           bool tlsRequired, const std::atomic<bool> *stop) {
    if (code == CURLE_OK)
        return {};
    if (code == CURLE_ABORTED_BY_CALLBACK || StopRequested(stop))
        return {CancelledReason()};
    if (code == CURLE_USE_SSL_FAILED && tlsRequired)
        return {QStringLiteral("the server offers no TLS, and the password is not sent "
                               "unencrypted (--smtp-auth-unencrypted allows it)")};
    QString reason = CurlReason(code, errorBuffer);
    if (response > 0 && !reason.contains(QString::number(response)))
        reason += QStringLiteral(" (server reply %1)").arg(response);
    return {reason};
}

} // namespace

bool MailPasswordNeedsTls(const AlarmDeliverySettings &settings) {
    return !settings.smtpUser.isEmpty() && !settings.smtpPasswordUnencrypted;
}

ChannelAttempt SendAlarmMail(const AlarmNotification &n, const AlarmDeliverySettings &settings,
                             const std::atomic<bool> *stop) {
    const QString from = MailSender(settings);
    MailTransfer mail;
    mail.upload.bytes = MailMessage(n, settings, from);
    CurlReady();
    CURL *curl = curl_easy_init();
    if (!curl)
        return {QStringLiteral("cannot start a mail transfer")};
    for (const QString &to : settings.mailTo)
        mail.recipients =
            curl_slist_append(mail.recipients, ('<' + MailAddress(to).toUtf8() + '>').constData());
    mail.url = settings.smtpUrl.toUtf8();
    mail.sender = '<' + MailAddress(from).toUtf8() + '>';
    mail.user = settings.smtpUser.toUtf8();
    mail.password = settings.smtpPassword.toUtf8();
    mail.tlsRequired = MailPasswordNeedsTls(settings);
    char error[CURL_ERROR_SIZE] = {};
    SetMailOptions(curl, mail);
    SetCommonCurlOptions(curl, settings, stop, error);
    const CURLcode code = curl_easy_perform(curl);
    long response = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    curl_slist_free_all(mail.recipients);
    curl_easy_cleanup(curl);
    return MailOutcome(code, response, error, mail.tlsRequired, stop);
}
