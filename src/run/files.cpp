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
    xbase::OpenFlags flags;
    flags.write = flags.create = flags.exclusive = true;
    for (int tries = 0;; ++tries) {
        const std::string tmp = temporary_name(target);
        auto f = env.open(tmp, flags);
        if (!f) {
            // Busy: the name exists (planted or a rare clash); draw another.
            if (f.status().code() == base::Code::Busy && tries < 16) continue;
            return f.status();
        }
        base::Status s = (*f)->write_at(0, bytes.data(), bytes.size());
        if (s) s = (*f)->sync();
        f->reset();
        if (s) s = env.rename(tmp, target);
        if (!s) (void)env.remove(tmp);
        return s;
    }
}

}  // namespace est
