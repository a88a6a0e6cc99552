#include "shell/erros.h"

namespace est {

ErrorPlan plan_error(int number, const std::string& message, const std::string& operation,
                     int& contaerro, const SupportContacts& support) {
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
