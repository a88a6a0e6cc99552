// The system's one error handler, ERROS: error numbers, what the handler
// shows and what it decides.
//
// `plan_error` is the whole decision of the handler as data (lines,
// highlighted text, prompt, outcome), so the screen that shows it stays thin
// and the rules can be tested alone.
#pragma once

#include <string>
#include <vector>

#include "run/errors.h"
#include "shell/profile.h"

namespace est {

struct ErrorPlan {
    bool silent = false;             // the tenth file-in-use error: continue without a word
    std::string command_line;        // "Comando causador do erro: ..." or ""
    std::string highlighted;         // the text after "Erro: "
    std::string number_text;         // "  (1705)"
    std::string prompt;              // the pause text
    std::vector<std::string> after;  // lines below the prompt (file in use)
    Outcome outcome = Outcome::End;
};

// What ERROS shows and does for an error. `contaerro` is the run's count of
// file-in-use errors, raised (and reset at 10) here.
// `damaged_index` names an index file found damaged or stale: the plan
// then tells the user to rebuild the indexes.
ErrorPlan plan_error(int number, const std::string& message, const std::string& operation,
                     int& contaerro, const SupportContacts& support,
                     const std::string& damaged_index = {});

}  // namespace est

namespace est {
struct Run;
// ERROS: shows the error in the error window and returns what the
// interrupted code does next. Install it as run.erros.
Outcome ERROS(Run& run, const ErrorReport& error);
}  // namespace est
