#pragma once
// Time: a monotonic millisecond clock for deadlines, local time and the zone offset.
#include <cstdint>
#include <ctime>

// Milliseconds from an arbitrary start (CLOCK_MONOTONIC); never goes back.
int64_t mono_ms();
// Local time of now (localtime_r).
struct tm local_now();
// Offset of local time from UTC in seconds (tm_gmtoff of now).
long local_utc_offset();
