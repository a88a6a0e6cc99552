/*
 * Turns values from the table store and the command-line tool into Portuguese text. Nothing here
 * prints or keeps state: each function returns a new string and leaves the output to its caller. A
 * failed status goes through falha, which joins a cause, a verb and a path using the three lookup
 * helpers at the top. Usage, error, info and rel_ texts end in a newline, while falha and the
 * finding texts below the rel_ group do not, so that they can be placed inside a rel_ line or a
 * longer sentence.
 */
#include "xbase/mensagens.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace xbase::msg {

namespace {

// Decimal digits without grouping or padding. The short name is easily hidden: in a function whose
// parameter is also called n, a call to n() no longer compiles, hence the parameter k in some
// definitions whose declaration says n.
std::string n(uint64_t v) {
    return std::to_string(v);
}

// Gives the cause only, with no verb or path, because falha adds those after it. Codes that mean
// the same to a user share one text, and a code without a text still shows its number, so the
// report stays traceable.
std::string errno_text(int e) {
    switch (e) {
        case ENOENT:
            return "Arquivo ou pasta inexistente";
        case EACCES:
        case EPERM:
            return "Acesso negado";
        case ENOSPC:
            return "Disco cheio";
        case EDQUOT:
            return "Cota de disco esgotada";
        case ENOTDIR:
            return "Parte do caminho não é uma pasta";
        case EISDIR:
            return "É uma pasta, não um arquivo";
        case EROFS:
            return "Disco somente para leitura";
        case EIO:
            return "Falha de entrada/saída no disco";
        case EEXIST:
            return "O arquivo já existe";
        case EMFILE:
        case ENFILE:
            return "Arquivos abertos demais";
        case ENAMETOOLONG:
            return "Nome de arquivo longo demais";
        case ELOOP:
            return "O arquivo é um atalho (link), que não é seguido";
        case ENOMEM:
            return "Memória insuficiente";
        default:
            return "Erro do sistema número " + std::to_string(e);
    }
}

// Used by falha when the status carries no system error number. There is no default case, so a
// compiler that warns about unhandled enumerators can point out a new Code; until it has a text it
// yields the plain "Erro" at the end.
std::string code_text(base::Code c) {
    using base::Code;
    switch (c) {
        case Code::NotFound:
            return "Arquivo inexistente";
        case Code::Corruption:
            return "Arquivo defeituoso (danificado ou de outro formato)";
        case Code::IOError:
            return "Falha de entrada/saída";
        case Code::Locked:
            return "Registro ou arquivo bloqueado por outro usuário";
        case Code::Busy:
            return "Arquivo em uso exclusivo por outro programa";
        case Code::InvalidArgument:
            return "Valor inválido";
        case Code::NotSupported:
            return "Recurso não suportado";
        case Code::DeviceNotReady:
            return "Dispositivo não está pronto";
        case Code::PrinterNotReady:
            return "Impressora não está pronta";
        case Code::ReadOnly:
            return "Arquivo aberto somente para leitura";
        case Code::Overflow:
            return "Valor grande demais";
        case Code::Ok:
            break;
    }
    return "Erro";
}

// The store's operation names; the first word decides ("lock record 7").
std::string operation_text(const std::string& op) {
    // Each Portuguese verb must read well between " ao " and a path, so some carry their own
    // preposition: "seek" gives "ao procurar em X.DBF". The words are compared whole, so "reindex"
    // is not taken for "index" and the order of the rows does not matter.
    static constexpr std::pair<std::string_view, std::string_view> kVerbs[] = {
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
        {"build", "construir o índice"},
        {"index", "indexar"},
        {"compile", "entender a expressão do índice de"},
        {"set", "gravar o campo em"},
        {"next", "ler o índice"},
        {"prev", "ler o índice"},
    };
    // With no space in op, find returns npos and substr takes the whole string, so a one-word
    // operation works too. From "lock record 7" only "lock" is kept and the record number does not
    // reach the text.
    const std::string first = op.substr(0, op.find(' '));
    for (const auto& [en, pt] : kVerbs)
        if (first == en) return std::string(pt);
    // An unknown or empty operation still leaves a complete sentence: "... ao trabalhar em X.DBF".
    return "trabalhar em";
}

}  // namespace

// A system error number wins over the Code because it is more exact: an IOError with ENOSPC reads
// "Disco cheio", not "Falha de entrada/saída". Code::Locked with no errno, op "lock record 7" and
// path A.DBF gives "Registro ou arquivo bloqueado por outro usuário ao bloquear A.DBF". An ok
// status gives an empty string, and an empty path is left out together with its space.
std::string falha(const base::Status& s) {
    if (s.is_ok()) return "";
    std::string what = s.sys_errno() != 0 ? errno_text(s.sys_errno()) : code_text(s.code());
    std::string text = what + " ao " + operation_text(s.op());
    if (!s.path().empty()) text += " " + s.path();
    return text;
}

// ---- the xbase tool

std::string uso() {
    // Adjacent literals join into one string, so each line needs its own \n. Columns are aligned
    // with spaces by hand. The commands, options and exit codes are plain text here, so a change
    // to the tool's arguments must be repeated in this text.
    return "Uso: xbase info TABELA.DBF\n"
           "     xbase dump TABELA.DBF [--order INDICE] [--with-deleted] [--json]\n"
           "     xbase index TABELA.DBF INDICE EXPRESSAO\n"
           "     xbase seek TABELA.DBF INDICE CHAVE [--with-deleted] [--json]\n"
           "     xbase check TABELA.DBF [INDICE ...]\n"
           "     xbase --help | -h\n"
           "     xbase --version\n"
           "\n"
           "Comandos:\n"
           "  info    variante, página de código, contagens e campos da tabela\n"
           "  dump    lista os registros, um por linha (--json: um objeto JSON por registro)\n"
           "  index   constrói o arquivo de índice INDICE sobre EXPRESSAO (uso exclusivo)\n"
           "  seek    lista os registros cuja chave começa com CHAVE, na ordem do índice\n"
           "  check   confere a tabela e cada índice contra ela (uma pasta de trabalho\n"
           "          inteira, pela sua declaração: zoze1vod --conferir PASTA)\n"
           "\n"
           "Opções:\n"
           "  --order INDICE   dump na ordem do arquivo de índice INDICE\n"
           "  --with-deleted   mostra também os registros excluídos\n"
           "  --json           um objeto JSON por registro\n"
           "\n"
           "Situação de saída:\n"
           "  0    concluído\n"
           "  1    falha, tabela danificada (check) ou nenhum registro (seek)\n"
           "  2    uso errado\n"
           "\n"
           "Manual: man xbase\n";
}

std::string versao(const std::string& version) {
    return "xbase versão " + version + "\n";
}

std::string dica_ajuda() {
    return "Veja xbase --help.\n";
}

std::string comando_desconhecido(const std::string& cmd) {
    return "xbase: comando desconhecido '" + cmd + "'\n";
}

std::string argumento_desconhecido(const std::string& arg) {
    return "xbase: argumento desconhecido '" + arg + "'\n";
}

std::string argumentos_errados(const std::string& cmd) {
    return "xbase: número errado de argumentos para '" + cmd + "'\n";
}

std::string sem_registro(const std::string& chave) {
    return "xbase: nenhum registro com a chave '" + chave + "'\n";
}

// The message lists the accepted forms for number, date and text keys together, since this
// function is not told which type the index has.
std::string chave_invalida(const std::string& chave, const std::string& indice) {
    return "xbase: a chave '" + chave + "' não serve para o índice " + indice +
           " (um número; uma data como AAAAMMDD, AAAA-MM-DD ou dd/mm/aaaa; ou um texto)\n";
}

std::string expressao_invalida(const std::string& expressao) {
    return "xbase: a expressão '" + expressao +
           "' não se entende ou não serve para esta tabela (campos, + , STR(), funções "
           "conhecidas)\n";
}

std::string indice_construido(const std::string& indice, const std::string& expressao,
                              uint64_t registros) {
    return "índice: " + indice + " sobre " + expressao + ", " + n(registros) + " registros\n";
}

std::string info_tabela(const std::string& path) {
    return "tabela: " + path + "\n";
}

std::string info_variante(const std::string& hex, const std::string& nome) {
    return "variante: " + hex + " (" + nome + ")\n";
}

// The parentheses around the choice are needed: + binds tighter than ?:, so without them the
// joined string would become the condition.
std::string info_pagina(const std::string& hex, const std::string& nome, bool mostrada_1252) {
    return "página de código: " + hex + " " + nome +
           (mostrada_1252 ? " (o texto aparece como bytes Windows-1252)" : "") + "\n";
}

// An empty iso means that no date is known and prints "nenhuma". The parentheses matter here too:
// without them the literal plus the bool would be a pointer used as the condition, and the label
// would be lost.
std::string info_atualizacao(const std::string& iso) {
    return "última atualização: " + (iso.empty() ? std::string("nenhuma") : iso) + "\n";
}

// The count from the file comes first and the header's second, the reverse of contagem_maior and
// contagem_menor. Both are uint64_t, so swapped arguments compile without a word.
std::string info_registros(uint64_t no_arquivo, uint64_t no_cabecalho) {
    return "registros: " + n(no_arquivo) + " (o cabeçalho diz " + n(no_cabecalho) + ")\n";
}

std::string info_tamanhos(uint64_t cabecalho, uint64_t registro) {
    return "tamanho do cabeçalho: " + n(cabecalho) + ", tamanho do registro: " + n(registro) + "\n";
}

// An empty name stands for a memo file that was not found and prints "falta".
std::string info_memo(const std::string& arquivo) {
    return "arquivo memo: " + (arquivo.empty() ? std::string("falta") : arquivo) + "\n";
}

std::string info_campos(size_t k) {
    return "campos: " + n(k) + "\n";
}

// One aligned row per field. The name is padded to 10 bytes, the length to 5 and the decimals to
// 2; a longer value pushes the rest of its row to the right. Type C, length 30, decimals 0 and
// position 1 print as "C    30  0 posição 1" after the name.
std::string info_campo(const std::string& nome, char tipo, unsigned tamanho, unsigned decimais,
                       unsigned posicao, unsigned flags) {
    char buf[96];
    // snprintf never writes past buf and always ends it with a zero byte; a row too long for the
    // buffer would be cut. A wider format needs a larger buffer, counting bytes: the ç and ã of
    // "posição" take two each in UTF-8.
    std::snprintf(buf, sizeof buf, "  %-10s %c %5u %2u posição %u", nome.c_str(), tipo, tamanho,
                  decimais, posicao);
    std::string s = buf;
    // Flags of zero add nothing to the row; 4 adds " marcas 0x04". The buffer can be used again
    // because s already holds a copy of the first part.
    if (flags) {
        std::snprintf(buf, sizeof buf, " marcas 0x%02X", flags);
        s += buf;
    }
    return s + "\n";
}

// ---- a check's findings

std::string rel_falha(const std::string& f) {
    return "falha: " + f + "\n";
}

// Stands in for the findings that are not listed one by one; k is the number left out, not the
// total.
std::string rel_mais(uint64_t k) {
    return "falha: ... e mais " + n(k) + "\n";
}

std::string rel_aviso(const std::string& a) {
    return "aviso: " + a + "\n";
}

std::string rel_nota(const std::string& k) {
    return "nota: " + k + "\n";
}

// The verdict comes from ok alone and is not worked out from falhas, so the caller must keep the
// two consistent. With true, 120, 0 and 2 the line is "ok: 120 registros, 0 falhas, 2 avisos"; the
// warnings part disappears when there are none.
std::string rel_resumo(bool ok, uint64_t registros, uint64_t falhas, size_t avisos) {
    std::string s =
        (ok ? "ok: " : "danificada: ") + n(registros) + " registros, " + n(falhas) + " falhas";
    if (avisos) s += ", " + n(avisos) + " avisos";
    return s + "\n";
}

// This and the similar short texts that follow are predicates without a subject. They fit the
// por_que argument of campo_invalido, which puts the record, the field and the quoted bytes before
// them, so they must start in lower case and have no full stop.
std::string nao_numero() {
    return "não é um número";
}

std::string bytes_nulos() {
    return "são bytes nulos, não um número (uma gravação que não chegou ao disco)";
}

std::string nao_data() {
    return "não é uma data";
}

std::string nao_logico() {
    return "não é um valor lógico";
}

std::string nao_data_hora() {
    return "não é uma data e hora";
}

std::string nao_bloco_memo() {
    return "não é o número de um bloco de memo";
}

std::string nao_tabela() {
    return "não é uma tabela (cabeçalho inválido)";
}

// In a DBF header the byte 0x0D closes the list of field descriptors.
std::string sem_0d() {
    return "falta o 0x0D depois dos descritores de campo";
}

// A character field longer than 255 does not fit its one length byte, so the decimals byte serves
// as the high one: length byte 44 with decimals byte 1 means 1 * 256 + 44 = 300.
std::string tamanhos_largos() {
    return "os tamanhos dos campos de caracteres usam o byte de decimais como byte alto";
}

// For a header that claims more records than the file holds. Byte 4 is where a DBF header stores
// its record count. The numbers are not compared here: the caller chooses between this text and
// contagem_menor.
std::string contagem_maior(uint64_t cabecalho, uint64_t arquivo) {
    return "o cabeçalho diz " + n(cabecalho) + " registros, o arquivo tem " + n(arquivo) +
           " (byte 4)";
}

std::string contagem_menor(uint64_t cabecalho, uint64_t arquivo) {
    return "o cabeçalho diz " + n(cabecalho) + " registros, o arquivo tem " + n(arquivo);
}

std::string sem_1a() {
    return "falta o 0x1A depois do último registro";
}

// The first number is how many bytes are left over, the second where they are in the file.
std::string bytes_sobrando(uint64_t bytes, uint64_t posicao) {
    return n(bytes) + " bytes depois do último registro inteiro (byte " + n(posicao) + ")";
}

std::string memo_ausente() {
    return "falta o arquivo memo";
}

std::string memo_ilegivel(const std::string& memo, const std::string& erro) {
    return "o arquivo memo " + memo + " não pode ser lido: " + erro;
}

std::string memo_do_registro(uint64_t registro, const std::string& campo, uint64_t posicao,
                             uint64_t bloco, const std::string& memo) {
    return "registro " + n(registro) + " campo " + campo + " (byte " + n(posicao) +
           "): o memo do bloco " + n(bloco) + " não pode ser lido em " + memo +
           " (além do fim do arquivo ou danificado)";
}

// With record 7, field VALOR, bytes **** and position 300: "registro 7 campo VALOR: '****' é uma
// marca de estouro, lida como nula (byte 300)". The quotes make leading and trailing blanks
// visible.
std::string campo_estouro(uint64_t registro, const std::string& campo, const std::string& bytes,
                          uint64_t posicao) {
    return "registro " + n(registro) + " campo " + campo + ": '" + bytes +
           "' é uma marca de estouro, lida como nula (byte " + n(posicao) + ")";
}

std::string campo_invalido(uint64_t registro, const std::string& campo, const std::string& bytes,
                           const std::string& por_que, uint64_t posicao) {
    return "registro " + n(registro) + " campo " + campo + ": '" + bytes + "' " + por_que +
           " (byte " + n(posicao) + ")";
}

// One line with a count for the whole table, rather than one per record. In a DBF record the first
// byte is a blank when it is active and '*' when it is deleted.
std::string marcas_estranhas(uint64_t registros) {
    return n(registros) +
           " registros têm um byte de exclusão diferente de ' ' e '*' (lidos "
           "como ativos)";
}

// Index findings, from here on, begin with the index name and a colon, so that lines about several
// indexes in one check can be told apart.
std::string indice_danificado(const std::string& indice, const std::string& erro) {
    return indice + ": danificado: " + erro;
}

// Such pages waste space without making a lookup wrong. A rebuild gets rid of them because it
// writes a complete new file.
std::string paginas_perdidas(const std::string& indice, uint64_t paginas) {
    return indice + ": " + n(paginas) +
           " páginas nem em uso nem livres (a reconstrução do índice as recupera)";
}

std::string fora_de_ordem(const std::string& indice, uint64_t registro) {
    return indice + ": a entrada do registro " + n(registro) + " está fora de ordem";
}

// registro is the number found in the entry and registros the size of the table; with 130 and 120
// the entry points past the last record.
std::string alem_da_tabela(const std::string& indice, uint64_t registro, uint64_t registros) {
    return indice + ": uma entrada aponta para o registro " + n(registro) + ", além dos " +
           n(registros) + " da tabela";
}

// An index holds one entry per record, so a second one for the same record is an error even when
// both keys agree.
std::string duas_entradas(const std::string& indice, uint64_t registro) {
    return indice + ": o registro " + n(registro) + " tem duas entradas";
}

// The key stored in the index comes first and the one computed from the record second; both are
// quoted so that a difference in blanks shows.
std::string chave_diferente(const std::string& indice, uint64_t registro,
                            const std::string& no_indice, const std::string& no_registro) {
    return indice + ": a entrada do registro " + n(registro) + " tem a chave '" + no_indice +
           "', o registro tem '" + no_registro + "'";
}

// Applies to deleted records as well, since they keep their entries in the index.
std::string fora_do_indice(const std::string& indice, uint64_t registro) {
    return indice + ": o registro " + n(registro) + " não está no índice";
}

std::string indice_ilegivel(const std::string& indice, const std::string& erro) {
    return indice + ": " + erro;
}

// The key found comes first, then the one expected.
std::string chave_nao_declarada(const std::string& indice, const std::string& chave,
                                const std::string& declarada) {
    return indice + ": a chave é '" + chave + "', e deveria ser '" + declarada + "'";
}

// Unlike the findings above, this is a message of the tool itself, so it carries the "xbase: "
// prefix and its own newline.
std::string pasta_nao_tabela(const std::string& path) {
    return "xbase: " + path +
           " é uma pasta; uma pasta de trabalho se confere com zoze1vod --conferir PASTA\n";
}

}  // namespace xbase::msg
