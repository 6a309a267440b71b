/*
 * Runs the lock server script as a node child process and talks to it over two pipes, one line per
 * message. The constructor spawns it and takes the port from its first output line. After that,
 * command() writes one line and blocks for one reply line, and the destructor closes the pipes and
 * waits for the child to exit.
 */
#include "tests/support/lfs_lock_server.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace tw::test {

namespace {

// Reads one byte at a time so that nothing after the newline is taken from the next call. End of
// file or a read error also ends the line.
std::string read_line(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

}  // namespace

LfsLockServer::LfsLockServer(const std::string& user) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the server inherited the
    // write end of its own input, it would not see that input close, and the destructor's waitpid
    // would hang.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string script = TW_LFS_LOCK_SERVER;
    std::vector<char*> argv = {const_cast<char*>("node"), script.data(), const_cast<char*>("--user"),
                               const_cast<char*>(user.c_str()), nullptr};
    int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) {
        close(out[0]);
        pid_ = -1;
        throw std::runtime_error("could not start node for the LFS lock server");
    }
    stdout_fd_ = out[0];
    // The first line is "port N" once the server listens.
    std::string line = read_line(stdout_fd_);
    if (std::sscanf(line.c_str(), "port %d", &port_) != 1) {
        ADD_FAILURE() << "the LFS lock server did not start: " << line;
    }
}

std::string LfsLockServer::command(const std::string& line) {
    std::string text = line + "\n";
    if (write(stdin_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "<not sent>";
    return read_line(stdout_fd_);
}

LfsLockServer::~LfsLockServer() {
    // Closing its standard input ends the server.
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (stdout_fd_ >= 0) close(stdout_fd_);
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace tw::test
