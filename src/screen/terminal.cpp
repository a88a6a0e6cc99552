#include "screen/terminal.h"

namespace screen {

namespace {
const char* reason_text(InputEnded::Reason r) {
    switch (r) {
        case InputEnded::Reason::ScriptUsedUp:
            return "the key script is used up";
        case InputEnded::Reason::HangUp:
            return "the terminal hung up";
        case InputEnded::Reason::Terminated:
            return "the program was asked to end";
    }
    return "input ended";
}
}  // namespace

InputEnded::InputEnded(Reason reason, int signal_number)
    : std::runtime_error(reason_text(reason)), reason_(reason), signal_(signal_number) {}

int InputEnded::exit_status() const {
    switch (reason_) {
        case Reason::ScriptUsedUp:
            return 4;
        case Reason::HangUp:
            return 128 + (signal_ ? signal_ : 1);
        case Reason::Terminated:
            return 128 + (signal_ ? signal_ : 15);
    }
    return 1;
}

}  // namespace screen
