#include "run/errors.h"

namespace est {

int error_number(const base::Status& s) {
    using base::Code;
    switch (s.code()) {
        case Code::Ok:
            return 0;
        case Code::NotFound:
            return kErrMissingFile;
        case Code::Corruption:
            return kErrDamaged;
        case Code::Locked:
            return kErrRecordLock;
        case Code::Busy:
            return kErrFileInUse;
        case Code::PrinterNotReady:
            return kErrPrinterNotReady;
        case Code::DeviceNotReady:
            return kErrNoDisk;
        case Code::IOError:
            return (s.op() == "read" || s.op() == "stat") ? kErrRead : kErrWrite;
        case Code::ReadOnly:
            return kErrWrite;
        case Code::InvalidArgument:
        case Code::NotSupported:
            return kErrOther;
    }
    return kErrOther;
}

}  // namespace est
