/*
 * Turns values its callers already hold into finished Portuguese sentences; nothing here prints,
 * opens a file or remembers an earlier call, so no order of calls is needed. Small helpers carry
 * the shared work: one formats counts, one words a platform Status, and one wraps an errno in such
 * a Status first. Reports and progress lines bring their own final newline, while errors, prompts
 * and fragments do not, so the caller ends or continues those. The folder check is the part with
 * real logic, choosing its wording from each entry's finding.
 */
#include "run/mensagens.h"

#include <cstdio>

#include "base/cp1252.h"
#include "run/errors.h"
#include "run/folder.h"

namespace est::msg {

namespace {

// Takes only unsigned values, so callers holding an int64_t cast first. They must not pass a
// negative one: -1 would be printed as 18446744073709551615.
std::string n(uint64_t v) {
    return std::to_string(v);
}

}  // namespace

// The platform's text goes through to_utf8 before it is joined to the literals here, which are
// already UTF-8. Joining it unconverted would mix two encodings in one sentence.
std::string falha(const base::Status& s) {
    return base::to_utf8(error_message(s));
}

// Builds an IOError Status on the spot, so a bare errno gets the same wording as a failure that
// arrived as a Status. The caller hands over the errno value; it is not read here, where later
// library calls could already have changed it.
std::string falha_sistema(int err, const std::string& op, const std::string& path) {
    return falha(base::Status::error(base::Code::IOError, op, path, err));
}

// ---- options

std::string ajuda(const std::string& funcoes) {
    // The list of functions is spliced between two literals and must end in its own newline: "a\n"
    // followed by the "\n" here leaves one blank line before the exit statuses, and without it the
    // blank line is lost. The last three statuses follow the shell's habit of 128 plus the signal
    // number: 128 + 1 = 129, 128 + 2 = 130, 128 + 15 = 143. The options and numbers are plain
    // text, so a change in the parser has to be repeated here by hand.
    return "Uso: zoze1vod [opções]\n"
           "Controle de estoque para lojas, padarias, restaurantes e salões.\n"
           "\n"
           "Opções:\n"
           "  --dir PASTA             pasta de trabalho com as tabelas (padrão: a pasta atual)\n"
           "  --init PASTA            cria a pasta de trabalho PASTA e termina\n"
           "  --demo                  com --init: com os itens de uma loja de demonstração\n"
           "  --receitas              com --init: uma padaria que trabalha com receitas\n"
           "  --window                mostra as telas numa janela, não no terminal\n"
           "  --headless              usa uma tela em memória movida por --keys\n"
           "  --keys ARQUIVO          roteiro de teclas de --headless (veja o README)\n"
           "  --screens ARQUIVO       com --headless: grava a tela em ARQUIVO a cada espera\n"
           "  --today DATA[THH:MM]    fixa o relógio (AAAA-MM-DD), para testes e demonstrações\n"
           "  --run NOME              depois da entrada, vai direto à função NOME do menu\n"
           "  --set-password N        troca a senha padrão da entrada N (1 a 5)\n"
           "  --backup PASTA          grava uma cópia de segurança (.zip) da pasta PASTA\n"
           "  --to ARQUIVO            com --backup: o arquivo a gravar\n"
           "                          (padrão: estoque-AAAAMMDD-HHMMSS.zip na pasta atual)\n"
           "  --verify ARQUIVO        confere uma cópia de segurança\n"
           "  --restore ARQUIVO PASTA restaura uma cópia de segurança numa pasta nova ou vazia\n"
           "  --conferir PASTA        confere a pasta de trabalho PASTA: cada tabela com os seus\n"
           "                          índices, e o que mais houver nela\n"
           "  -h, --help              mostra este texto e termina\n"
           "  --version               mostra a versão e o commit da compilação e termina\n"
           "\n"
           "Uma opção com valor aceita as duas formas: --dir PASTA e --dir=PASTA.\n"
           "\n"
           "Funções de --run (o que cada uma abre):\n" +
           funcoes +
           "\n"
           "Situação de saída:\n"
           "  0    concluído\n"
           "  1    erro (a mensagem diz qual)\n"
           "  2    uso errado: opção, perfil ou pasta de trabalho inválidos\n"
           "  3    o programa já está em execução neste computador\n"
           "  4    --headless: o roteiro de teclas acabou\n"
           "  129  o terminal foi desligado (sinal 1)\n"
           "  130  interrompido com Ctrl+C (sinal 2)\n"
           "  143  terminado por outro programa (sinal 15)\n"
           "\n"
           "Manual: man zoze1vod\n";
}

std::string versao(const std::string& version, const std::string& commit) {
    return "zoze1vod versão " + version + " (commit " + commit + ")\n";
}

std::string dica_ajuda() {
    return "Veja zoze1vod --help.";
}

std::string opcao_desconhecida(const std::string& opcao) {
    return "opção desconhecida '" + opcao + "'";
}

// For an abbreviated option that fits several names; the abbreviation is quoted as it was typed.
std::string opcao_ambigua(const std::string& opcao) {
    return "opção ambígua '" + opcao + "' (mais de uma opção começa assim)";
}

std::string opcao_sem_valor(const std::string& opcao) {
    return "a opção " + opcao + " precisa de um valor";
}

std::string opcao_sem_valor_esperado(const std::string& opcao) {
    return "a opção " + opcao + " não leva valor";
}

std::string restore_sem_pasta() {
    return "a opção --restore precisa de ARQUIVO e PASTA";
}

std::string argumento_inesperado(const std::string& arg) {
    return "argumento inesperado '" + arg + "'";
}

std::string today_invalida(const std::string& valor) {
    return "--today quer AAAA-MM-DD ou AAAA-MM-DDTHH:MM, não '" + valor + "'";
}

std::string set_password_invalida(const std::string& valor) {
    // The range 1 to 5 is written out here, in the help text and in the table of senha_gerada; a
    // change in the number of entries touches all three.
    return "--set-password quer o número de uma entrada, de 1 a 5, não '" + valor + "'";
}

std::string demo_sem_init() {
    return "--demo e --receitas vão com --init PASTA";
}

std::string to_sem_backup() {
    return "--to vai com --backup PASTA";
}

std::string um_por_vez() {
    return "--backup, --verify, --restore e --conferir vão um de cada vez";
}

std::string keys_sem_headless() {
    return "--keys vai com --headless";
}

std::string headless_sem_keys() {
    return "--headless precisa de --keys ARQUIVO";
}

std::string janela_e_headless() {
    return "--window e --headless não vão juntas";
}

std::string run_desconhecida(const std::string& nome, const std::string& funcoes) {
    // Works on a copy because the argument is const, and strips the newlines at its end: "a\nb\n"
    // becomes "a\nb". The message then ends like the other option errors, without a line break.
    // The test for empty comes first since back() on an empty string is undefined, so a list of
    // newlines alone shrinks to nothing without harm.
    std::string lista = funcoes;
    while (!lista.empty() && lista.back() == '\n') lista.pop_back();
    return "--run não conhece a função '" + nome + "'; as funções são:\n" + lista;
}

// ---- start-up

std::string instancia_inutilizavel(const std::string& erro, const std::string& perfil) {
    // The reason lands in the middle of the sentence, before a semicolon, so it should come
    // without a final period or newline.
    return "a trava de execução única não pode ser usada: " + erro +
           "; indique uma pasta deste usuário em [sistema] pasta_instancia de " + perfil;
}

std::string screens_nao_gravavel(const std::string& path) {
    return path + ": não pode ser gravado";
}

std::string sem_janela() {
    return "esta compilação não tem a janela (o Qt 6 não foi encontrado); rode sem --window";
}

std::string terminal_indisponivel() {
    return "o terminal não pode ser usado: o programa precisa de um terminal UTF-8 de tipo "
           "conhecido (veja a variável TERM)";
}

std::string sem_terminal() {
    return "a entrada e a saída não são um terminal; rode o programa num terminal, ou com "
           "--window ou --headless";
}

std::string janela_indisponivel() {
    return "a janela não pode ser aberta: não há área de trabalho (nem DISPLAY nem "
           "WAYLAND_DISPLAY estão definidas)";
}

std::string roteiro_invalido(const std::string& path, const std::string& detalhe) {
    return "o roteiro de teclas " + path + " não se entende: " + detalhe;
}

// ---- the profile

std::string perfil_ilegivel(const std::string& path, int err) {
    // The path given to falha_sistema is empty because the sentence already opens with it; passing
    // it again would name the file twice.
    return path + ": o perfil da instalação não pode ser lido (" + falha_sistema(err, "read", "") +
           "); crie uma pasta de trabalho com zoze1vod --init PASTA";
}

std::string perfil_sintaxe(const std::string& path, int64_t linha, int64_t coluna) {
    // Line and column arrive signed and are cast for n(), so both must be zero or more.
    return path + ": linha " + n(static_cast<uint64_t>(linha)) + ", coluna " +
           n(static_cast<uint64_t>(coluna)) +
           ": não se entende (cada linha é [seção], chave = valor ou # comentário; textos entre "
           "aspas duplas)";
}

std::string perfil_chave(const std::string& path, const std::string& chave,
                         const std::string& problema) {
    // Sets the frame for the valor_ texts below, which are predicates without a subject. With
    // valor_vazio() as the problem, the result reads "<path>: chave '<key>': não pode ficar
    // vazio". A new valor_ text has to start in lower case and continue that sentence.
    return path + ": chave '" + chave + "': " + problema;
}

std::string perfil_chave_desconhecida(const std::string& path, const std::string& chave,
                                      int64_t linha, const std::string& sugestao) {
    std::string s =
        path + ": chave desconhecida '" + chave + "' na linha " + n(static_cast<uint64_t>(linha));
    // An empty suggestion means no similar key was found to offer, and the question is left out
    // altogether instead of quoting nothing.
    if (!sugestao.empty()) s += "; seria '" + sugestao + "'?";
    return s;
}

std::string perfil_nao_gravavel(const std::string& path, int err) {
    // As in perfil_ilegivel, the path is left out of the inner message because it already opens
    // this one.
    return path + ": não pode ser gravado (" + falha_sistema(err, "write", "") + ")";
}

std::string valor_texto_ausente() {
    return "falta (um texto entre aspas duplas)";
}

std::string valor_nao_texto() {
    return "deve ser um texto entre aspas duplas";
}

std::string valor_fora_1252() {
    return "tem um caractere que o Windows-1252 não guarda";
}

std::string valor_fora_da_lista(const std::string& valor, const std::string& lista) {
    // The value is quoted here but the list is inserted untouched, so the caller supplies its
    // separators and any quotes around the permitted values.
    return "é \"" + valor + "\"; permitidos: " + lista;
}

std::string valor_numero_ausente() {
    return "falta (um número como 10 ou \"10,50\")";
}

std::string valor_nao_numero() {
    return "deve ser um número inteiro ou um texto como \"10,50\"";
}

std::string valor_lista_impressoras() {
    return "deve ser uma lista de tabelas [[impressora]]";
}

std::string valor_tabela() {
    return "deve ser uma tabela";
}

std::string valor_vazio() {
    return "não pode ficar vazio";
}

std::string valor_nome_repetido(const std::string& nome) {
    return "é \"" + nome + "\" de novo; cada [[impressora]] precisa de um nome próprio";
}

std::string valor_pasta_fora() {
    return "deve ser uma pasta dentro da pasta de trabalho, como \"impressos\" "
           "(sem caminho absoluto, sem \"..\")";
}

std::string valor_pasta_leva_para_fora(const std::string& onde) {
    return "leva para fora da pasta de trabalho (" + onde + "); deve ser uma pasta dentro dela";
}

std::string valor_pasta_link(const std::string& onde) {
    return onde + " é um link; deve ser uma pasta de verdade dentro da pasta de trabalho";
}

std::string valor_papel(const std::string& papel) {
    // The paper names and the limits of 10 and 1500 mm are only words here; nothing in this
    // function checks them. If the accepted sizes change, this sentence must change with them.
    return "é \"" + papel +
           "\"; permitidos: \"A4\", \"Letter\", \"Legal\", \"Oficio\", \"Oficio2\" ou "
           "\"LxAmm\" com cada lado de 10 a 1500 mm";
}

std::string valor_sigla() {
    return "deve ter 3 letras maiúsculas";
}

std::string valor_percentual() {
    return "deve ser um percentual de 0 a 100";
}

std::string valor_senha_nao_hash() {
    return "deve ser um resumo de senha gravado por zoze1vod --set-password, não uma senha";
}

std::string valor_senha_custo(int max_kib, int max_passes) {
    // The two ceilings come in as arguments, so the text follows the limits the caller applies,
    // whereas p=1 is fixed in the sentence and would have to be edited by hand.
    return "pede mais do computador do que a conferência de uma senha pode (permitido: m até " +
           std::to_string(max_kib) + " KiB, t até " + std::to_string(max_passes) +
           ", p=1; zoze1vod --set-password grava um resumo assim)";
}

std::string valor_inteiro(int de, int ate) {
    // Both bounds are worded as inclusive: 1 and 9 read "de 1 a 9", so a caller with an exclusive
    // upper limit must pass one less.
    return "deve ser um número inteiro de " + std::to_string(de) + " a " + std::to_string(ate);
}

std::string valor_logico() {
    return "deve ser true ou false (sem aspas)";
}

std::string valor_meses(int de, int ate) {
    return "deve ser um número inteiro de meses de " + std::to_string(de) + " a " +
           std::to_string(ate);
}

// ---- --set-password

std::string pergunta_senha_nova() {
    // Ends in a space and no newline, which leaves the cursor on the same line for the answer.
    return "Nova senha padrão: ";
}

std::string pergunta_senha_de_novo() {
    return "Repita a senha: ";
}

std::string senhas_diferem() {
    return "as duas senhas diferem; nada foi mudado";
}

std::string forma_da_senha() {
    // States the whole pattern, letter, digit, letter, digit, letter, and the sample A1B2C
    // satisfies it. It also promises that nothing was changed, so it suits only a refusal made
    // before anything is written.
    return "uma senha padrão tem cinco caracteres: letras maiúsculas (nem K nem O) nas "
           "posições 1, 3 e 5 e algarismos nas posições 2 e 4 (por exemplo A1B2C); nada foi "
           "mudado";
}

std::string senha_trocada(int entrada) {
    return "Senha padrão da entrada " + std::to_string(entrada) + " trocada.\n";
}

// ---- --init

std::string pasta_ja_existe(const std::string& dir) {
    return dir + " já tem uma pasta de trabalho; nada foi mudado";
}

std::string hash_impossivel() {
    return "o resumo da senha não pôde ser calculado (falta memória?)";
}

std::string pasta_criada(const std::string& dir) {
    return "Pasta de trabalho criada: " + dir + "\n";
}

std::string senhas_geradas() {
    return "Senhas padrão (mostradas só agora; guarde-as bem e troque-as com "
           "--set-password):\n";
}

std::string senha_gerada(int entrada, const std::string& senha) {
    // Indexed by entrada - 1 with no test, so the caller must keep entrada within 1 to 5; 2 picks
    // "2 (ESTOQUE - DADOS CRITICOS)". The labels carry the number themselves, which is why it is
    // not formatted separately.
    static const char* const kNomes[] = {"1 (programa)", "2 (ESTOQUE - DADOS CRITICOS)", "3", "4",
                                         "5 (DEFINICAO DE SENHAS)"};
    // The first literal is wrapped in a std::string because two C strings cannot be joined with +.
    // The result holds the password in clear text, so it belongs on the user's terminal and not in
    // a log.
    return std::string("  entrada ") + kNomes[entrada - 1] + ": " + senha + "\n";
}

std::string preencha_empresa(const std::string& perfil) {
    return "Preencha os dados da empresa em " + perfil + "\n";
}

// ---- backup, check of an archive, restore

std::string backup_gravado(const std::string& arquivo, uint64_t arquivos, uint64_t bytes,
                           int64_t ms) {
    // The duration is signed and cast for n(); a caller that subtracts two times has to make sure
    // the difference is not negative.
    return "Cópia de segurança gravada: " + arquivo + " (" + n(arquivos) + " arquivos, " +
           n(bytes) + " bytes; tabelas presas por " + n(static_cast<uint64_t>(ms)) + " ms)\n";
}

std::string backup_falhou(const std::string& arquivo, const std::string& erro) {
    // Declares that nothing was written to the destination, so the caller may use it only when no
    // partial archive stays there.
    return "a cópia de segurança falhou, nada foi gravado em " + arquivo + ": " + erro;
}

std::string arquivo_integro(const std::string& arquivo, uint64_t arquivos, uint64_t bytes) {
    // Claims that every checksum agrees with the manifest, so it is fit only for the end of a
    // complete check, not for one that stopped early.
    return arquivo + ": íntegro (" + n(arquivos) + " arquivos, " + n(bytes) +
           " bytes, cada soma de verificação confere com o manifesto)\n";
}

std::string arquivo_nao_integro(const std::string& erro) {
    return "a cópia de segurança não está íntegra: " + erro;
}

std::string biblioteca_checksum() {
    return "a biblioteca das somas de verificação não pôde ser iniciada";
}

std::string nao_e_pasta(const std::string& dir) {
    return dir + ": não é uma pasta";
}

std::string pasta_temporaria(const std::string& path, int err) {
    // Here the path does go to falha_sistema, since nothing else in the sentence names the folder;
    // the suffix tells the user what that folder was for.
    return falha_sistema(err, "create", path) + " (pasta temporária da cópia)";
}

std::string tabelas_presas(const std::string& erro) {
    return "as tabelas não puderam ser todas bloqueadas (outras estações as usam): " + erro;
}

std::string progresso_bloqueando(size_t tabelas) {
    return "bloqueando " + n(tabelas) + " tabelas\n";
}

std::string progresso_danificada(const std::string& tabela) {
    return "tabela danificada, copiada como está: " + tabela + "\n";
}

std::string progresso_copiadas(const std::string& arquivo) {
    return "tabelas copiadas; gravando " + arquivo + "\n";
}

std::string progresso_gravados(uint64_t bytes) {
    // 32 bytes are enough for either form: the largest uint64_t has 20 digits, and " bytes" with
    // the terminator brings it to 27. The megabyte form is shorter, at most 20.
    char b[32];
    // The unit changes at 2^20 = 1048576: 1048575 prints as "1048575 bytes" and 1572864 as "1.5
    // MB". The decimal mark follows the C locale in force, as with any printf of a floating value.
    if (bytes >= (1u << 20))
        std::snprintf(b, sizeof b, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    else
        std::snprintf(b, sizeof b, "%llu bytes", static_cast<unsigned long long>(bytes));
    return std::string("gravados ") + b + "\n";
}

std::string fora_do_backup(const std::string& nome, bool nao_arquivo_comum) {
    // The chosen literal is made a std::string first, so the name can be appended to it.
    return std::string(nao_arquivo_comum ? "fora da cópia (não é um arquivo comum): "
                                         : "fora da cópia: ") +
           nome + "\n";
}

std::string zip_ilegivel(const std::string& arquivo) {
    return arquivo + ": o arquivo .zip está danificado ou não pode ser lido";
}

std::string zip_nao_gravavel(const std::string& item) {
    // With an empty item the parentheses vanish too, leaving a sentence about the archive as a
    // whole.
    return "o arquivo .zip não pôde ser gravado" +
           (item.empty() ? std::string() : " (" + item + ")");
}

std::string entrada_nao_comum(const std::string& arquivo, const std::string& entrada) {
    return arquivo + ": o item '" + entrada + "' não é um arquivo comum";
}

std::string entrada_nome_perigoso(const std::string& arquivo, const std::string& entrada) {
    return arquivo + ": o item '" + entrada + "' tem um nome que gravaria fora da pasta";
}

std::string entrada_repetida(const std::string& arquivo, const std::string& entrada) {
    return arquivo + ": o item '" + entrada + "' aparece duas vezes";
}

std::string mudou_durante_copia(const std::string& nome) {
    return nome + ": mudou enquanto era copiado";
}

std::string sem_manifesto(const std::string& arquivo, const std::string& manifesto) {
    return arquivo + ": não tem " + manifesto + " (não é uma cópia de segurança deste sistema)";
}

std::string manifesto_invalido(const std::string& manifesto) {
    return manifesto + " não é o manifesto de uma cópia de segurança";
}

std::string manifesto_linha(const std::string& manifesto, int linha) {
    return manifesto + ": a linha " + std::to_string(linha) + " está danificada";
}

std::string falta_no_zip(const std::string& arquivo, const std::string& nome) {
    return arquivo + ": " + nome + " consta do manifesto mas falta";
}

std::string difere_do_manifesto(const std::string& arquivo, const std::string& nome) {
    return arquivo + ": " + nome + " difere do manifesto (tamanho ou soma de verificação)";
}

std::string fora_do_manifesto(const std::string& arquivo, const std::string& nome) {
    return arquivo + ": " + nome + " não consta do manifesto";
}

std::string destino_link(const std::string& dir) {
    return dir + ": é um link; indique uma pasta de verdade, nova ou vazia";
}

std::string destino_nao_pasta(const std::string& dir) {
    return dir + ": existe e não é uma pasta";
}

std::string destino_nao_vazio(const std::string& dir) {
    return dir + ": não está vazia; restaure só numa pasta nova ou vazia";
}

std::string mudou_durante_restauracao(const std::string& arquivo, const std::string& nome) {
    // The space travels with the name, so an empty name gives "<archive>: mudou durante a
    // restauração" with no doubled space.
    return arquivo + ": " + (nome.empty() ? std::string() : nome + " ") +
           "mudou durante a restauração";
}

std::string tabela_restaurada(const std::string& tabela, bool ok, uint64_t registros,
                              size_t indices) {
    std::string s = tabela + ": " + (ok ? "ok" : "COM FALHAS") + " (" + n(registros) + " registros";
    // A table without indexes gets no index count at all: 12 records and 0 indexes read "ok (12
    // registros)", while 2 indexes add ", 2 índices".
    if (indices) s += ", " + n(indices) + " índices";
    return s + ")\n";
}

std::string restaurados(size_t arquivos, const std::string& dir) {
    return "restaurados " + n(arquivos) + " arquivos em " + dir + "\n";
}

std::string restaurado_com_falhas(const std::string& tabelas) {
    // No space follows the colon, so the caller's list must begin with its own separator, a space
    // or a line break.
    return "restaurado, mas estas tabelas não passam na conferência:" + tabelas;
}

// ---- --conferir

namespace {

// Splits the indexes into those walked and those of which only the key was checked, keeping their
// order within each group. A and B walked and C not gives "; índices A, B; só a chave de C, ...".
// With no indexes the result is empty, so conferencia can append it unconditionally, inside the
// parentheses of a sound table or straight after DANIFICADA.
std::string indices_conferidos(const folder::FolderEntry& e) {
    std::string walked, key_only;
    for (const folder::CheckedIndex& i : e.indexes) {
        // A reference, so the append below reaches the chosen list; a copy would lose the name at
        // the end of the pass. The comma goes in only when that list already has an entry.
        std::string& to = i.walked ? walked : key_only;
        to += (to.empty() ? "" : ", ") + i.file;
    }
    std::string s;
    if (!walked.empty()) s += "; índices " + walked;
    if (!key_only.empty())
        s += "; só a chave de " + key_only + ", que nenhuma gravação mantém em dia";
    return s;
}

}  // namespace

std::string conferencia(const folder::FolderEntry& e) {
    using folder::Finding;
    // There is no default branch, which lets a compiler that warns about unhandled enumerators
    // point here when a Finding is added. Each case returns text that ends in a newline.
    switch (e.finding) {
        case Finding::Sound:
            // Only exactly one record takes the singular; zero reads "0 registros".
            return e.name + ": ok (" + n(e.records) +
                   (e.records == 1 ? " registro" : " registros") + indices_conferidos(e) + ")\n";
        case Finding::Damaged: {
            std::string s = e.name + ": DANIFICADA" + indices_conferidos(e) + "\n";
            size_t at = 0;
            // Copies the report line by line with four spaces in front. For "a\nb" the first pass
            // takes "a" and moves to 2; the second finds no newline, takes "b" up to the size 3
            // and moves to 4, which ends the loop. A final newline adds no blank line, and an
            // empty report adds nothing.
            while (at < e.report.size()) {
                size_t end = e.report.find('\n', at);
                if (end == std::string::npos) end = e.report.size();
                s += "    " + e.report.substr(at, end - at) + "\n";
                at = end + 1;
            }
            return s;
        }
        case Finding::Missing:
            return e.name + ": FALTA (toda pasta de trabalho tem esta tabela)\n";
        case Finding::NotYetMade:
            return e.name + ": ainda não existe (é criada no primeiro uso)\n";
        case Finding::PerRun:
            // The two wordings differ because "fila" is feminine and "arquivo" masculine, which
            // changes the participle and the pronoun. The 10 minutes are only text: the age test
            // is already settled in e.stale, and its limit must agree with this number.
            if (e.label_queue)
                return e.name + ": fila de etiquetas de uma execução, não conferida" +
                       (e.stale ? "; de mais de 10 minutos: se nenhuma execução a usa, a "
                                  "próxima partida a remove"
                                : "") +
                       "\n";
            return e.name + ": arquivo de uma execução, não conferido" +
                   (e.stale ? "; de mais de 10 minutos: se nenhuma execução o usa, a próxima "
                              "partida o remove"
                            : "") +
                   "\n";
        case Finding::Staging:
            // The promise of removal is added only for a stale entry, and even then on condition
            // that no copy is using it.
            return e.name + ": preparo de uma cópia de segurança, não conferido" +
                   (e.stale ? "; a próxima cópia de segurança o remove se nenhuma o usa" : "") +
                   "\n";
        case Finding::Temporary:
            return e.name +
                   ": arquivo temporário das tabelas (uma troca ou construção de arquivos em "
                   "curso, ou deixada por uma execução interrompida), não conferido\n";
        case Finding::Derived:
            return e.name + ": marca de conferência do diário, refeita quando falta\n";
        case Finding::SystemFile:
            // Whatever is neither Profile nor Layout is described as a picture, so a new OtherFile
            // value needs its own branch here. The outer parentheses are required, since + binds
            // tighter than ?:.
            return e.name + (e.other == folder::OtherFile::Profile ? ": perfil da instalação\n"
                             : e.other == folder::OtherFile::Layout
                                 ? ": leiaute de etiqueta\n"
                                 : ": figura das telas e etiquetas\n");
        case Finding::Folder:
            return e.name + "/: pasta, não conferida\n";
        case Finding::Undeclared:
            return e.name +
                   ": NÃO DECLARADO: o sistema não o conhece (de outro programa?); a cópia de "
                   "segurança o leva, mas não é conferido\n";
    }
    // Reached only by a value outside the cases above; the entry is still listed by name instead
    // of disappearing from the report.
    return e.name + "\n";
}

std::string conferencia_resumo(const std::string& dir, const folder::FolderCheck& c) {
    // Each comparison adds 1 or 0. Only these five findings are counted, so the totals can come to
    // less than the number of entries: one sound table and one subfolder give "tabelas ok 1" and
    // zeros elsewhere.
    size_t ok = 0, bad = 0, missing = 0, per_run = 0, undeclared = 0;
    for (const folder::FolderEntry& e : c.entries) {
        ok += e.finding == folder::Finding::Sound;
        bad += e.finding == folder::Finding::Damaged;
        missing += e.finding == folder::Finding::Missing;
        per_run += e.finding == folder::Finding::PerRun;
        undeclared += e.finding == folder::Finding::Undeclared;
    }
    std::string s = "Pasta " + dir + ": tabelas ok " + n(ok) + ", danificadas " + n(bad) +
                    ", faltando " + n(missing) + "; arquivos de execuções " + n(per_run) +
                    ", não declarados " + n(undeclared) + ".\n";
    // The verdict comes from c.ok(), not from the counts above, so the rule for passing stays in
    // one place and this text cannot contradict it.
    s += c.ok() ? "A pasta de trabalho passa na conferência.\n"
                : "A pasta de trabalho NÃO passa na conferência.\n";
    return s;
}

std::string conferencia_falhou(const std::string& dir, const std::string& erro) {
    // For a check that could not be carried out, as opposed to one that ran and found faults,
    // which conferencia_resumo reports.
    return "a pasta " + dir + " não pode ser conferida: " + erro;
}

}  // namespace est::msg
