#pragma once
// The CPU time the test's finished children used: a bound on a tool's work that a busy machine
// does not stretch, as it stretches wall time.
#include <QtGlobal>
#include <sys/resource.h>

// User and system time of the children waited for so far, in milliseconds.
inline qint64 ChildrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval &t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}
