/*
 * Replaces a file through a synced temporary beside it, and builds temporary names from the
 * process id and a random number.
 */
#include "run/files.h"

#include <unistd.h>

#include <cstdio>
#include <random>

namespace est {

std::string temporary_name(const std::string& target) {
    std::random_device rd;
    char tail[40];
    std::snprintf(tail, sizeof tail, ".%ld-%08x.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned>(rd()));
    return target + tail;
}

base::Status replace_file(xbase::Env& env, const std::string& target, std::string_view bytes) {
    auto tmp = xbase::create_beside(env, target);
    if (!tmp) return tmp.status();
    base::Status s = tmp->file->write_at(0, bytes.data(), bytes.size());
    if (s) s = tmp->file->sync();
    // The file is closed before its path is renamed or removed, on success and on failure alike.
    tmp->file.reset();
    if (s) s = env.rename(tmp->path, target);
    if (!s) (void)env.remove(tmp->path);
    return s;
}

}  // namespace est
