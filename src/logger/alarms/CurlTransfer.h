#pragma once
// What the webhook and mail share of libcurl: one global start, the same time limits, the
// lab's certificate authority, and an end within a fraction of a second once *stop is set.
#include "logger/alarms/AlarmDeliverySettings.h"

#include <QString>
#include <atomic>

#include <curl/curl.h>

bool StopRequested(const std::atomic<bool> *stop);

// The reason of an attempt that the logger's stop cut off.
QString CancelledReason();

// curl_global_init, once per process, before the first transfer.
void CurlReady();

// Time limits, no signals (a threaded program), progress watched for *stop, and the lab's
// certificate authority when named. errorBuffer: CURL_ERROR_SIZE bytes, alive to the end.
void SetCommonCurlOptions(CURL *curl, const AlarmDeliverySettings &settings,
                          const std::atomic<bool> *stop, char *errorBuffer);

// libcurl's own words for the failure: the error buffer's, else the code's.
QString CurlReason(CURLcode code, const char *errorBuffer);
