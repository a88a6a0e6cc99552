// What zoze1vod says on the command line, in one place: the help, option
// errors, the profile's errors, --init and its password list, the backup,
// its check and the restore, --set-password. UTF-8 (the terminal's), in
// Brazilian Portuguese; the screens' texts stay with their screens.
//
// Each text is a function of what it names, so a reviewer reads every
// sentence the program prints on the terminal in mensagens.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"

namespace est::folder {
struct FolderEntry;
struct FolderCheck;
}  // namespace est::folder

namespace est::msg {

// ---- the platform's failures, as the user is told them (UTF-8)
// "Arquivo ou pasta inexistente ao abrir /dados/ESTOQUE.DBF"
std::string falha(const base::Status& s);
// The same for a system call that set errno: `op` is the platform's verb
// ("open", "create", "list" ...).
std::string falha_sistema(int err, const std::string& op, const std::string& path);

// ---- options
// The whole --help text; `funcoes` the lines of the --run names.
std::string ajuda(const std::string& funcoes);
std::string versao(const std::string& version, const std::string& commit);
std::string dica_ajuda();  // the line after an option error
std::string opcao_desconhecida(const std::string& opcao);
std::string opcao_ambigua(const std::string& opcao);
std::string opcao_sem_valor(const std::string& opcao);
std::string opcao_sem_valor_esperado(const std::string& opcao);
std::string restore_sem_pasta();
std::string argumento_inesperado(const std::string& arg);
std::string today_invalida(const std::string& valor);
std::string set_password_invalida(const std::string& valor);
std::string demo_sem_init();
std::string to_sem_backup();
std::string um_por_vez();
std::string keys_sem_headless();
std::string headless_sem_keys();
std::string janela_e_headless();
std::string run_desconhecida(const std::string& nome, const std::string& funcoes);

// ---- start-up
std::string instancia_inutilizavel(const std::string& erro, const std::string& perfil);
std::string screens_nao_gravavel(const std::string& path);
std::string sem_janela();
std::string terminal_indisponivel();
std::string sem_terminal();
std::string janela_indisponivel();
std::string roteiro_invalido(const std::string& path, const std::string& detalhe);

// ---- the profile
std::string perfil_ilegivel(const std::string& path, int err);
std::string perfil_sintaxe(const std::string& path, int64_t linha, int64_t coluna);
std::string perfil_chave(const std::string& path, const std::string& chave,
                         const std::string& problema);
std::string perfil_chave_desconhecida(const std::string& path, const std::string& chave,
                                      int64_t linha, const std::string& sugestao);
std::string perfil_nao_gravavel(const std::string& path, int err);
// The problems of a key's value (perfil_chave's `problema`).
std::string valor_texto_ausente();
std::string valor_nao_texto();
std::string valor_fora_1252();
std::string valor_fora_da_lista(const std::string& valor, const std::string& lista);
std::string valor_numero_ausente();
std::string valor_nao_numero();
std::string valor_lista_impressoras();
std::string valor_tabela();
std::string valor_vazio();
std::string valor_nome_repetido(const std::string& nome);
std::string valor_pasta_fora();
std::string valor_pasta_leva_para_fora(const std::string& onde);
std::string valor_pasta_link(const std::string& onde);
std::string valor_papel(const std::string& papel);
std::string valor_sigla();
std::string valor_percentual();
std::string valor_senha_nao_hash();
std::string valor_senha_custo(int max_kib, int max_passes);
std::string valor_inteiro(int de, int ate);
std::string valor_logico();
std::string valor_meses(int de, int ate);

// ---- --set-password
std::string pergunta_senha_nova();
std::string pergunta_senha_de_novo();
std::string senhas_diferem();
std::string forma_da_senha();
std::string senha_trocada(int entrada);

// ---- --init
std::string pasta_ja_existe(const std::string& dir);
std::string hash_impossivel();
std::string pasta_criada(const std::string& dir);
std::string senhas_geradas();
std::string senha_gerada(int entrada, const std::string& senha);
std::string preencha_empresa(const std::string& perfil);

// ---- backup, check of an archive, restore
std::string backup_gravado(const std::string& arquivo, uint64_t arquivos, uint64_t bytes,
                           int64_t ms);
std::string backup_falhou(const std::string& arquivo, const std::string& erro);
std::string arquivo_integro(const std::string& arquivo, uint64_t arquivos, uint64_t bytes);
std::string arquivo_nao_integro(const std::string& erro);
std::string biblioteca_checksum();
std::string nao_e_pasta(const std::string& dir);
std::string pasta_temporaria(const std::string& path, int err);
std::string tabelas_presas(const std::string& erro);
std::string progresso_bloqueando(size_t tabelas);
std::string progresso_danificada(const std::string& tabela);
std::string progresso_copiadas(const std::string& arquivo);
std::string progresso_gravados(uint64_t bytes);
std::string fora_do_backup(const std::string& nome, bool nao_arquivo_comum);
std::string zip_ilegivel(const std::string& arquivo);
// `item`: the entry being written ("" for the archive as a whole).
std::string zip_nao_gravavel(const std::string& item);
std::string entrada_nao_comum(const std::string& arquivo, const std::string& entrada);
std::string entrada_nome_perigoso(const std::string& arquivo, const std::string& entrada);
std::string entrada_repetida(const std::string& arquivo, const std::string& entrada);
std::string mudou_durante_copia(const std::string& nome);
std::string sem_manifesto(const std::string& arquivo, const std::string& manifesto);
std::string manifesto_invalido(const std::string& manifesto);
std::string manifesto_linha(const std::string& manifesto, int linha);
std::string falta_no_zip(const std::string& arquivo, const std::string& nome);
std::string difere_do_manifesto(const std::string& arquivo, const std::string& nome);
std::string fora_do_manifesto(const std::string& arquivo, const std::string& nome);
std::string destino_link(const std::string& dir);
std::string destino_nao_pasta(const std::string& dir);
std::string destino_nao_vazio(const std::string& dir);
std::string mudou_durante_restauracao(const std::string& arquivo, const std::string& nome);
std::string tabela_restaurada(const std::string& tabela, bool ok, uint64_t registros,
                              size_t indices);
std::string restaurados(size_t arquivos, const std::string& dir);
std::string restaurado_com_falhas(const std::string& tabelas);

// ---- --conferir: the check of a working folder (folder.h)
// One line for a file or declared table (a damaged table's check report
// indented below it).
std::string conferencia(const folder::FolderEntry& entry);
// The counts and the verdict.
std::string conferencia_resumo(const std::string& dir, const folder::FolderCheck& check);
std::string conferencia_falhou(const std::string& dir, const std::string& erro);

}  // namespace est::msg
