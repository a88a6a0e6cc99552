// Child processes of a test: pipes whose ends close on every way out, and a
// fork whose child dies with the test process.
//
// A test that fails part way returns from its body at once (ASSERT_*). A
// child blocked reading a pipe then waits for ever unless every write end is
// closed: the parent's by the Pipe's destructor, the child's own copy by
// close_write() right after the fork. A child that is still running when the
// test ends is killed by its Child guard, and one whose test process dies
// (a crash, a ctest timeout) gets SIGKILL from the kernel.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zz_test {

class Pipe {
  public:
    Pipe() {
        if (::pipe(fd_) != 0) fd_[0] = fd_[1] = -1;
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool ok() const { return fd_[0] >= 0 && fd_[1] >= 0; }
    int read_end() const { return fd_[0]; }
    int write_end() const { return fd_[1]; }
    void close_read() { close_end(0); }
    void close_write() { close_end(1); }
    // One byte; false when it could not be written (the reader is gone).
    bool send(char c = 'x') const { return fd_[1] >= 0 && ::write(fd_[1], &c, 1) == 1; }
    // One byte; false at the end of the pipe (every writer closed or died).
    bool receive(char* c = nullptr) const {
        char b = 0;
        if (fd_[0] < 0 || ::read(fd_[0], &b, 1) != 1) return false;
        if (c) *c = b;
        return true;
    }

  private:
    void close_end(int i) {
        if (fd_[i] >= 0) ::close(fd_[i]);
        fd_[i] = -1;
    }
    int fd_[2];
};

// fork(): 0 in the child, the child's pid in the parent, -1 on failure. The
// child gets SIGKILL when the process that forked it ends.
inline pid_t fork_child() {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent ended before prctl
    }
    return pid;
}

// Exit status of a waited-for process: its exit code, or 128 + the signal.
inline int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The parent's hold on a child: wait() reaps it; a child not waited for is
// killed and reaped when the guard goes out of scope.
class Child {
  public:
    explicit Child(pid_t pid = -1) : pid_(pid) {}
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Waits for the end; exit_code() of it, or -1 when there was no child.
    int wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return exit_code(status);
    }
    // exit_code() when it has ended, -1 while it runs.
    int poll() {
        if (pid_ <= 0) return -1;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return -1;
        pid_ = -1;
        return exit_code(status);
    }

  private:
    pid_t pid_;
};

}  // namespace zz_test
