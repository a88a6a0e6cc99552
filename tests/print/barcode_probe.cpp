/*
 * Brings our patterns and zint's output to one form, a string of '1' and '0' modules, so that
 * tests can compare them directly. Where absolute widths differ, element_widths and then
 * narrow_wide reduce that string to its narrow/wide structure. Outside programs go through run,
 * which reports failure in exit_code, and zint_modules turns a nonzero code into nullopt.
 */
#include "barcode_probe.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace probe {

std::optional<std::string> modules(const std::string& pattern) {
    // the letters of widths 1, 2, 3 and 4
    const std::string bars = "FMGS", spaces = "fmgs";
    std::string out;
    for (char c : pattern) {
        // The position in the table plus one is the width: "GfF" becomes "111", "0", "1", so
        // 11101.
        if (size_t b = bars.find(c); b != std::string::npos) {
            out.append(b + 1, '1');
        } else if (size_t s = spaces.find(c); s != std::string::npos) {
            out.append(s + 1, '0');
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::vector<int> element_widths(const std::string& m) {
    std::vector<int> widths;
    // The wanted module flips after each run, so "0110" gives 0, 1, 2, 1. The input must hold
    // nothing but '0' and '1': another character matches neither and the loop would not end.
    char want = '1';
    size_t i = 0;
    while (i < m.size()) {
        size_t j = i;
        while (j < m.size() && m[j] == want) ++j;
        widths.push_back(static_cast<int>(j - i));
        want = want == '1' ? '0' : '1';
        i = j;
    }
    return widths;
}

std::string narrow_wide(const std::vector<int>& widths) {
    // Zero means no width found yet. Widths of 0 are passed over, or an empty leading bar would
    // count as the narrowest. Both 1 2 1 and 1 3 1 give NWN.
    int narrow = 0;
    for (int w : widths)
        if (w > 0 && (narrow == 0 || w < narrow)) narrow = w;
    std::string out;
    for (int w : widths) out += w == narrow ? 'N' : 'W';
    return out;
}

std::string without_trailing_light(std::string s) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s;
}

Ran run(const std::vector<std::string>& argv) {
    Ran ran;
    int fds[2];
    if (::pipe(fds) != 0) return ran;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return ran;
    }
    if (pid == 0) {
        ::dup2(fds[1], 1);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execvp needs the closing null pointer. If it fails, the child leaves with 127, which the
        // caller sees as exit_code.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    // Read to the end before waiting: a child that fills the pipe would block, and waitpid with
    // it. End of file arrives because the parent has closed its own writing end.
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            ran.out.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) ran.exit_code = WEXITSTATUS(status);
    return ran;
}

std::optional<std::string> zint_modules(const std::string& type, const std::string& data) {
    Ran ran = run({"zint", "-b", type, "--dump", "-d", data});
    if (ran.exit_code != 0) return std::nullopt;
    // One row of hex digits, grouped in bytes by blanks; each digit is four
    // modules, the last one padded with light modules.
    std::string out;
    for (char c : ran.out) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else if (c == ' ') {
            continue;
        } else if (c == '\n') {
            break;
        } else {
            return std::nullopt;
        }
        // Highest bit first, so 'A' gives 1010.
        for (int bit = 3; bit >= 0; --bit) out += (v >> bit) & 1 ? '1' : '0';
    }
    return out;
}

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "zz_barras_XXXXXX").string();
    // mkdtemp writes the final name over the X's in templ, which is why path_ is set afterwards.
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace probe
