// Loaded ahead of the C library (LD_PRELOAD), this stands for a system
// whose clock moves in steps coarser than the time between two readings:
// every reading of the real-time clock gives the same instant. The other
// clocks go on as the kernel keeps them.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern "C" int clock_gettime(clockid_t clock, timespec* now) {
    if (clock != CLOCK_REALTIME) return static_cast<int>(syscall(SYS_clock_gettime, clock, now));
    now->tv_sec = 1700000000;
    now->tv_nsec = 0;
    return 0;
}
