/*
 * Builds the readable text of a Status from its code name, operation, path, detail and errno.
 */
#include "base/status.h"

#include <cstring>

namespace base {

const char* code_name(Code c) {
    // There is no default case, so compilers that check enum switches can point out a code added
    // without a name here.
    switch (c) {
        case Code::Ok:
            return "OK";
        case Code::NotFound:
            return "NotFound";
        case Code::Corruption:
            return "Corruption";
        case Code::IOError:
            return "IOError";
        case Code::Locked:
            return "Locked";
        case Code::Busy:
            return "Busy";
        case Code::InvalidArgument:
            return "InvalidArgument";
        case Code::NotSupported:
            return "NotSupported";
        case Code::DeviceNotReady:
            return "DeviceNotReady";
        case Code::PrinterNotReady:
            return "PrinterNotReady";
        case Code::ReadOnly:
            return "ReadOnly";
        case Code::Overflow:
            return "Overflow";
    }
    // Reached only by a value outside the enumerators.
    return "Unknown";
}

std::string Status::to_string() const {
    if (is_ok()) return "OK";
    std::string s = code_name(code_);
    s += ": ";
    s += op();
    // Empty parts and a zero errno are left out together with their punctuation.
    if (!path().empty()) s += " " + path();
    if (!detail().empty()) s += ": " + detail();
    if (errno_ != 0) s += std::string(" (") + std::strerror(errno_) + ")";
    return s;
}

}  // namespace base
