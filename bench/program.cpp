/*
 * Starts a child with fork and exec and holds its pid until waitpid has collected it, after which
 * m_pid is -1 and stop() does nothing.
 */
#include "program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace bench {

Program::Program(const std::vector<std::string>& argv, bool keepErrors) {
    // Everything the child needs is made before the fork.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    m_pid = fork();
    if (m_pid < 0) {
        std::perror("bench: fork");
        std::exit(1);
    }
    if (m_pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            if (!keepErrors)
                dup2(devnull, STDERR_FILENO);
        }
        execvp(args[0], args.data());
        // Reached only when exec fails; _exit leaves the stdio buffers copied from the parent
        // unflushed.
        _exit(127);
    }
}

bool Program::exited() {
    int status = 0;
    // waitpid gives 0 while the child still runs, so m_pid stays.
    if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid <= 0;
}

void Program::stop() {
    // With -1, kill() would signal every process it may reach.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so this wait may block.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

} // namespace bench
