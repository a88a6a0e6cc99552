// The system's one error handler, ERROS: error numbers, what the handler
// shows and what it decides.
//
// Platform operations return a Status; `error_number` is the one place that
// maps a status to the system's error numbers. `plan_error` is the whole
// decision of the handler as data (lines, highlighted text, prompt, outcome),
// so the screen that shows it stays thin and the rules can be tested alone.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "shell/profile.h"

namespace est {

// Numbers the handler knows by name.
enum ErrorNumber : int {
    kErrMissingFile = 1,
    kErrDamaged = 15,
    kErrRecordLock = 109,
    kErrPrinterNotReady = 125,
    kErrNoDisk = 1002,
    kErrRead = 1104,
    kErrWrite = 1105,      // a write, sync or truncate failed (generic path)
    kErrFileInUse = 1705,
    kErrOther = 9999,      // anything else the platform reports (generic path)
};

int error_number(const base::Status& s);

enum class Outcome { Retry, Continue, End };

struct ErrorPlan {
    bool silent = false;              // the tenth file-in-use error: continue without a word
    std::string command_line;         // "Comando causador do erro: ..." or ""
    std::string highlighted;          // the text after "Erro: "
    std::string number_text;          // "  (1705)"
    std::string prompt;               // the pause text
    std::vector<std::string> after;   // lines below the prompt (file in use)
    Outcome outcome = Outcome::End;
};

// What ERROS shows and does for an error. `contaerro` is the run's count of
// file-in-use errors, raised (and reset at 10) here.
ErrorPlan plan_error(int number, const std::string& message, const std::string& operation,
                     int& contaerro, const SupportContacts& support);

}  // namespace est
