/*
 * Turns an error number into a plan of texts and an outcome, then shows that plan in the error
 * window and hands the outcome back to the interrupted code. plan_error touches no screen; ERROS
 * calls it first and draws what it returns. The count of file-in-use errors lives in the run's
 * state and is passed by reference, so it carries over from one call to the next.
 */
#include "shell/erros.h"

#include "base/cp1252.h"

namespace est {

// A number without a case of its own falls to the default, which shows the caller's message and
// ends. damaged_index matters for kErrDamaged alone.
ErrorPlan plan_error(int number, const std::string& message, const std::string& operation,
                     int& contaerro, const SupportContacts& support,
                     const std::string& damaged_index) {
    static const std::string kNotify = "Anote e notifique o responsavel. Tecle <enter> ";
    static const std::string kFix = "Corrija e tecle <enter> ";
    ErrorPlan p;
    p.number_text = "  (" + std::to_string(number) + ")";
    switch (number) {
        case kErrPrinterNotReady:
            p.highlighted = "Impressora nao esta pronta";
            p.prompt = kFix;
            p.outcome = Outcome::Retry;
            break;
        case kErrMissingFile:
            p.highlighted = "Arquivo inexistente: " + operation;
            p.prompt = kNotify;
            p.outcome = Outcome::End;
            break;
        case kErrDamaged:
            p.highlighted = "Arquivo defeituoso: " + operation;
            p.prompt = kNotify;
            p.outcome = Outcome::End;
            // An index that does not match its table (changed by another
            // program, cut short, or a write that did not reach it) is
            // repaired by rebuilding the indexes.
            if (!damaged_index.empty())
                p.after = {"Indice " + damaged_index + base::W(" defeituoso ou desatualizado: "),
                           base::W("execute a Reindexação de Arquivos (menu principal).")};
            break;
        case kErrRead:
            p.highlighted = "Erro de leitura de arquivo";
            p.prompt = kNotify;
            p.outcome = Outcome::End;
            break;
        case kErrNoDisk:
            p.highlighted = "Nao foi encontrado disco no drive";
            p.prompt = kFix;
            p.outcome = Outcome::Retry;
            break;
        case kErrRecordLock:
            p.highlighted = "Registro esta sendo usado na rede";
            p.prompt = "Tente mais tarde. Tecle <enter> ";
            p.outcome = Outcome::Continue;
            break;
        case kErrFileInUse:
            // Starting from 0, the first error shows 9 attempts left, the ninth shows 1, and the
            // tenth resets the count to 0 and continues silently. Other error numbers leave the
            // count as it stands.
            ++contaerro;
            if (contaerro >= 10) {
                contaerro = 0;
                p.silent = true;
                p.outcome = Outcome::Continue;
                return p;
            }
            p.highlighted = "Arquivo aberto por outro processo, neste ou em outro computador.";
            p.prompt = "Aguarde alguns segundos e tecle <enter> para tentar novamente ";
            p.after = {
                "N. de tentativas restantes: " + std::to_string(10 - contaerro),
                "Se esta mensagem persistir, anote o que voce estava executando e a descricao do "
                "erro apresentado.",
                "Reporte a ocorrencia para o e-mail " + support.emailsuporte + " ou para o fax " +
                    support.faxsuporte,
            };
            p.outcome = Outcome::Retry;
            break;
        case kErrOverflow:
            // What was typed or computed does not fit: nothing of the
            // operation was written, and the user can go on with a smaller
            // value.
            p.command_line = "Comando causador do erro: " + operation;
            p.highlighted = message;
            p.prompt = kFix;
            p.outcome = Outcome::Continue;
            break;
        default:
            p.command_line = "Comando causador do erro: " + operation;
            p.highlighted = message;
            p.prompt = kNotify;
            p.outcome = Outcome::End;
            break;
    }
    return p;
}

}  // namespace est

#include "run/run.h"

namespace est {

Outcome ERROS(Run& run, const ErrorReport& e) {
    SupportContacts sup;
    sup.emailsuporte = run.support.emailsuporte;
    sup.faxsuporte = run.support.faxsuporte;
    ErrorPlan p =
        plan_error(e.number, e.message, e.operation, run.state.contaerro, sup, e.damaged_index);
    // Returning before the window is activated means there is nothing to deactivate.
    if (p.silent) return p.outcome;
    screen::Screen& t = run.tela();
    t.activate(run.janelas.mostraerro);
    t.clear();
    // At 80 columns width is 78. The highlighted text starts at column 7 and leaves room for the
    // number: with "  (1705)" it wraps at 78 - 6 - 8 = 64, so a full last line ends at column 70
    // and the number takes 71 to 78.
    const int width = t.cols() - 2;
    int row = 1;
    if (!p.command_line.empty()) {
        for (const std::string& line : screen::wrap_text(p.command_line, width))
            t.say(row++, 1, line);
        ++row;
    }
    // "Erro: " + highlighted text + "  (n)", wrapped when the operation is long.
    std::vector<std::string> lines =
        screen::wrap_text(p.highlighted, width - 6 - static_cast<int>(p.number_text.size()));
    // An empty message still needs one line, because the number is printed only beside the last
    // line of the loop below.
    if (lines.empty()) lines.emplace_back();
    t.say(row, 1, "Erro: ");
    for (size_t i = 0; i < lines.size(); ++i, ++row) {
        t.say(row, 7, lines[i], screen::Tone::Highlight);
        if (i + 1 == lines.size()) t.say(row, 7 + static_cast<int>(lines[i].size()), p.number_text);
    }
    ++row;
    // The prompt's row is reserved now but drawn last, so the lines below it are already on screen
    // during the pause. With prompt_row 4, row becomes 5 and the first of those lines lands on 6,
    // leaving one row blank.
    int prompt_row = row++;
    for (const std::string& line : p.after) t.say(++row, 1, line);
    t.pause(prompt_row, 1, p.prompt);
    t.deactivate(run.janelas.mostraerro);
    return p.outcome;
}

}  // namespace est
