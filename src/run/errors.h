// The thin layer between the modules and the platform: a failed status
// becomes a call of the run's installed error handler, which answers retry,
// continue or end.
//
// `error_number` is the one place that maps a platform status to the
// system's error numbers. "End" unwinds the whole program through
// ProgramEnd, the one exception type that crosses module boundaries; only
// main catches it, so destructors close every table on the way out.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace est {

enum ErrorNumber : int {
    kErrMissingFile = 1,
    kErrDamaged = 15,
    kErrRecordLock = 109,
    kErrPrinterNotReady = 125,
    kErrNoDisk = 1002,
    kErrRead = 1104,
    kErrWrite = 1105,  // a write, sync or truncate failed (generic path)
    kErrFileInUse = 1705,
    // A number too large for its table field or for exact arithmetic: the
    // operation is abandoned and the program goes on.
    kErrOverflow = 9998,
    kErrOther = 9999,  // anything else the platform reports (generic path)
};

int error_number(const base::Status& s);

enum class Outcome { Retry, Continue, End };

struct ErrorReport {
    int number = 0;
    std::string message;    // Windows-1252: what went wrong
    std::string operation;  // Windows-1252: the failing operation, e.g. "USE ESTOQUE.DBF"
    // An index file found damaged or stale (not matching its table): its
    // file name, for the advice to rebuild the indexes; empty otherwise.
    std::string damaged_index;
};

using ErrorHandler = std::function<Outcome(const ErrorReport&)>;

// The message the error handler shows for a failed status, in Portuguese
// (Windows-1252): what went wrong, the operation and the file, e.g.
// "Disco cheio ao gravar /dados/ESTOQUE.DBF". The platform's own texts are
// English and stay out of the user's sight.
std::string error_message(const base::Status& s);

// Thrown when the error handler ends the program, and by the functions that
// end it themselves (a refused program password); caught only in main.
struct ProgramEnd {
    int status = 1;
};

}  // namespace est
