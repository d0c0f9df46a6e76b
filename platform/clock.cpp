/*
 * Reads the monotonic clock in milliseconds and the local time, whose tm_gmtoff field gives the
 * UTC offset.
 */
#include "platform/clock.h"

#include <time.h>

int64_t mono_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

struct tm local_now() {
    time_t t = time(nullptr);
    struct tm r;
    localtime_r(&t, &r);
    return r;
}

long local_utc_offset() {
    return local_now().tm_gmtoff;
}
