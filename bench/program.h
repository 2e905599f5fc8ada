// Another program that a benchmark starts, measures and ends.

#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// A running program, ended when this goes out of scope. Its standard output goes to /dev/null,
// and so does its standard error unless `keepErrors` is set.
class Program {
public:
    // argv[0] is looked for in PATH where it holds no '/'. Ends the benchmark when there is no
    // process to be had.
    explicit Program(const std::vector<std::string>& argv, bool keepErrors = false);
    ~Program() { stop(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_pid; }

    // Whether it has ended (and is no more to be measured).
    bool exited();

    // Asks it to end (SIGTERM) and waits; after 3 s it is killed.
    void stop();

private:
    pid_t m_pid = -1;
};

} // namespace bench
