/*
 * Reads figures of another process from /proc; what cannot be opened adds no run time or gives -1.
 */
#include "procstat.h"

#include <dirent.h>

#include <fstream>

namespace procstat {

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double runTime(pid_t pid) {
    double s = 0.0;
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(taskDir.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream sched(taskDir + "/" + e->d_name + "/schedstat");
            unsigned long long ns = 0;
            // The first number is the time spent running; a thread gone since readdir fails here
            // and adds nothing.
            if (sched >> ns)
                s += static_cast<double>(ns) / 1e9;
        }
        closedir(dir);
    }
    return s;
}

long statusKiB(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon stops a key from matching a longer one, and atol ends at the unit.
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

} // namespace procstat
