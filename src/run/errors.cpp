/*
 * Turns a failed status into what the error handler works with: a number to decide by and a
 * Portuguese message to show. The number follows from the status code, with the operation
 * consulted only for input/output errors. The message prefers the system's errno to the code, then
 * adds the operation and the path. The fixed texts carry no accents, so they read the same in
 * UTF-8 and Windows-1252; only paths are converted.
 */
#include "run/errors.h"

#include <cerrno>
#include <map>

#include "base/cp1252.h"

namespace est {

int error_number(const base::Status& s) {
    using base::Code;
    // Without a default label a compiler can warn when a new code is added but not mapped; the
    // return after the switch still covers a value outside the list.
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
            // The whole operation text is compared, not its first word: exactly "read" or "stat"
            // gives the read number, and everything else, "open" included, gives the write number.
            return (s.op() == "read" || s.op() == "stat") ? kErrRead : kErrWrite;
        case Code::ReadOnly:
            // A write refused because the file is open for reading only shares the number of a
            // write that failed.
            return kErrWrite;
        case Code::Overflow:
            return kErrOverflow;
        case Code::InvalidArgument:
        case Code::NotSupported:
            return kErrOther;
    }
    return kErrOther;
}

}  // namespace est

namespace est {

namespace {

// What the system error number means, as the user is told.
std::string errno_text(int e) {
    switch (e) {
        case ENOSPC:
            return "Disco cheio";
        case EDQUOT:
            return "Cota de disco esgotada";
        case EACCES:
        case EPERM:
            return "Acesso negado";
        case ENOENT:
            return "Arquivo ou pasta inexistente";
        case ENOTDIR:
            return "Parte do caminho nao e uma pasta";
        case EISDIR:
            return "E uma pasta, nao um arquivo";
        case EROFS:
            return "Disco somente para leitura";
        case EIO:
            return "Falha de entrada/saida no disco";
        case EEXIST:
            return "O arquivo ja existe";
        case EMFILE:
        case ENFILE:
            return "Arquivos abertos demais";
        case ENAMETOOLONG:
            return "Nome de arquivo longo demais";
        case ELOOP:
            return "O arquivo e um atalho (link), que nao e seguido";
        case EFBIG:
            return "Arquivo grande demais";
        case ENOMEM:
            return "Memoria insuficiente";
        // These five share one text, so the message does not tell a timeout from an unreachable
        // host.
        case ETIMEDOUT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
            return "A rede nao responde";
        default:
            // The number is kept so that an unlisted error can still be looked up: 22 gives "Erro
            // do sistema numero 22".
            return "Erro do sistema numero " + std::to_string(e);
    }
}

// The fallback wording for a status that carries no errno, and the wording of an overflow in every
// case.
std::string code_text(base::Code c) {
    using base::Code;
    switch (c) {
        case Code::NotFound:
            return "Arquivo inexistente";
        case Code::Corruption:
            return "Arquivo defeituoso";
        case Code::IOError:
            return "Falha de entrada/saida";
        case Code::Locked:
            return "Registro ou arquivo bloqueado por outro usuario";
        case Code::Busy:
            return "Arquivo em uso por outro processo";
        case Code::InvalidArgument:
            return "Valor invalido";
        case Code::NotSupported:
            return "Operacao nao suportada";
        case Code::DeviceNotReady:
            return "Dispositivo nao esta pronto";
        case Code::PrinterNotReady:
            return "Impressora nao esta pronta";
        case Code::ReadOnly:
            return "Arquivo aberto somente para leitura";
        case Code::Overflow:
            return "Valor grande demais";
        // error_message returns before asking for the text of Ok; the case is listed to keep the
        // switch complete.
        case Code::Ok:
            break;
    }
    return "Erro";
}

// The platform's operation names in Portuguese; the first word decides
// ("lock record 7" is a lock).
std::string operation_text(const std::string& op) {
    // Built on the first call and only looked up afterwards. Some entries end in a preposition
    // because the path is appended directly after them.
    static const std::map<std::string, std::string> kVerbs = {
        {"open", "abrir"},
        {"create", "criar"},
        {"read", "ler"},
        {"write", "gravar"},
        {"sync", "gravar no disco"},
        {"truncate", "encurtar"},
        {"rename", "renomear"},
        {"remove", "apagar"},
        {"stat", "consultar"},
        {"list", "listar a pasta"},
        {"lock", "bloquear"},
        {"unlock", "desbloquear"},
        {"seek", "procurar em"},
        {"append", "acrescentar a"},
        {"copy", "copiar"},
        {"reindex", "reindexar"},
        {"build", "construir o indice"},
        {"print", "imprimir em"},
    };
    // With no space in it, find returns npos and substr takes the whole text.
    std::string first = op.substr(0, op.find(' '));
    auto it = kVerbs.find(first);
    // An unknown operation is shown whole, not just its first word: "pack" gives "executar pack
    // em", ready for the path.
    return it != kVerbs.end() ? it->second : "executar " + op + " em";
}

}  // namespace

std::string error_message(const base::Status& s) {
    if (s.is_ok()) return "";
    // Overflow is handled first because its message names a field or a calculation instead of an
    // operation, and any errno is ignored.
    if (s.code() == base::Code::Overflow) {
        // "set field EQTDE" names the field; anything else was a calculation.
        constexpr std::string_view kSetField = "set field ";
        std::string text = code_text(s.code());
        if (s.op().starts_with(kSetField))
            text += " para o campo " + s.op().substr(kSetField.size());
        else
            text += " para o calculo";
        if (!s.path().empty()) text += " em " + base::from_utf8(s.path());
        return text;
    }
    // An errno says more than the code: a failed write with ENOSPC reads "Disco cheio", where its
    // code alone would give "Falha de entrada/saida". Without one, NotFound on "open" becomes
    // "Arquivo inexistente ao abrir" and the path.
    std::string what = s.sys_errno() != 0 ? errno_text(s.sys_errno()) : code_text(s.code());
    std::string text = what + " ao " + operation_text(s.op());
    if (!s.path().empty()) text += " " + base::from_utf8(s.path());
    return text;
}

}  // namespace est
