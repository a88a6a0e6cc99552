/*
 * Builds the program-wide Run and routes failures: attempt runs an operation, report turns a
 * failed status into an ErrorReport for the installed handler, and the answer retries, continues
 * or ends the program by throwing ProgramEnd. Printing goes through that loop. The constructor
 * leaves screen and printers empty, so attach_terminal must precede tela(), and printers must be
 * set before print_document.
 */
#include "run/run.h"

#include <unistd.h>

#include <cctype>

#include "base/cp1252.h"
#include "run/tables.h"

namespace est {

// Members initialise in the order run.h declares them; files_env is built on *clock, so clock must
// stay declared before it.
Run::Run(std::filesystem::path working_folder, std::unique_ptr<base::Clock> clock_service)
    : dir(std::move(working_folder)),
      // A Run made only for its work variables (a new folder's first
      // records, tests) gets no clock of its own and runs on the system's.
      clock(clock_service ? std::move(clock_service) : base::make_system_clock()),
      files_env(xbase::make_posix_env(*clock)),
      env(files_env.get()) {
    ident.sistema = "SISTEMA VORAVORA DO RIDUDIV";
    ident.siglsis = "EST";
    passwords.defsen = {ident.sistema, "ESTOQUE - DADOS CRITICOS", " ", " ", "DEFINICAO DE SENHAS"};
    state.estacao = workstation_name();
}

std::string workstation_name() {
    // Zero-filled and offered one byte short, so the name stays terminated even when cut.
    char host[256] = {};
    return ::gethostname(host, sizeof host - 1) == 0 ? std::string(host) : std::string();
}

Run::~Run() = default;

void Run::attach_terminal(std::unique_ptr<screen::Terminal> t) {
    terminal = std::move(t);
    screen_ = std::make_unique<screen::Screen>(*terminal, *clock, kScreenRows, kScreenCols);
    janelas = define_system_windows(*screen_);
}

bool Run::print_document(const print::Document& doc, const std::string& printer, int copies,
                         const print::SheetData* sheet, const std::string& title,
                         std::string* job) {
    print::PrintOptions options;
    options.copies = copies;
    options.sheet = sheet;
    options.title = base::to_utf8(title);
    options.date = clock->today().iso();
    std::string where;
    const bool ok = attempt("IMPRIMIR " + base::from_utf8(printer),
                            [&] { return printers->print(printer, doc, options, &where); });
    // An abandoned print leaves the caller's job string untouched.
    if (ok && job) *job = base::from_utf8(where);
    return ok;
}

Outcome Run::report(const base::Status& s, std::string_view operation) {
    ErrorReport r;
    r.number = error_number(s);
    r.message = error_message(s);
    r.operation = std::string(operation);
    if (s.code() == base::Code::Corruption) {
        std::string name = std::filesystem::path(s.path()).filename().string();
        std::string ext = std::filesystem::path(name).extension().string();
        // Upper-casing lets "indecodi.zix" match kIndexExt; toupper needs the unsigned cast
        // because a char above 127 may be negative.
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (ext == kIndexExt) r.damaged_index = base::from_utf8(name);
    }
    // With no handler the outcome is End, so report returns only when a handler chose to go on.
    Outcome o = erros ? erros(r) : Outcome::End;
    if (o == Outcome::End) throw ProgramEnd{1};
    return o;
}

void CONFPONTUACAO(Run& r) {
    r.tela().set_entry_decimal(r.settings.separadeci == "." ? '.' : ',');
}

}  // namespace est
