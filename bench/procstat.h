// What the bench programs read about another process and the clock they time it with.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace procstat {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0);

// A reply from xcb (or anything else allocated with malloc), freed when it goes out of scope.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Run time of all the process's threads, in seconds, from /proc/<pid>/task/*/schedstat
// (nanoseconds).
double runTime(pid_t pid);

// A line "Key:   value kB" of /proc/<pid>/status, in KiB; -1 if there is none.
long statusKiB(pid_t pid, const std::string& key);

} // namespace procstat
