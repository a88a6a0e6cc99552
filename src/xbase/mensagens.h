// What the table store tells a person, in one place: the `xbase` tool's
// help, errors and listings, the findings of a table check, and a failed
// status as a sentence. UTF-8, Brazilian Portuguese. A Status's own detail
// stays English: it is for the developer's log, not for these texts.
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"

namespace xbase::msg {

// "Arquivo ou pasta inexistente ao abrir NONE.DBF"
std::string falha(const base::Status& s);

// ---- the xbase tool
std::string uso();  // the --help text
std::string versao(const std::string& version);
std::string dica_ajuda();
std::string comando_desconhecido(const std::string& cmd);
std::string argumento_desconhecido(const std::string& arg);
std::string argumentos_errados(const std::string& cmd);
std::string sem_registro(const std::string& chave);
std::string chave_invalida(const std::string& chave, const std::string& indice);
std::string expressao_invalida(const std::string& expressao);
std::string indice_construido(const std::string& indice, const std::string& expressao,
                              uint64_t registros);
// `xbase info`, a line each.
std::string info_tabela(const std::string& path);
std::string info_variante(const std::string& hex, const std::string& nome);
std::string info_pagina(const std::string& hex, const std::string& nome, bool mostrada_1252);
std::string info_atualizacao(const std::string& iso);
std::string info_registros(uint64_t no_arquivo, uint64_t no_cabecalho);
std::string info_tamanhos(uint64_t cabecalho, uint64_t registro);
std::string info_memo(const std::string& arquivo);
std::string info_campos(size_t n);
std::string info_campo(const std::string& nome, char tipo, unsigned tamanho, unsigned decimais,
                       unsigned posicao, unsigned flags);

// ---- a check's findings (check.h)
std::string rel_falha(const std::string& f);
std::string rel_mais(uint64_t n);
std::string rel_aviso(const std::string& a);
std::string rel_nota(const std::string& n);
std::string rel_resumo(bool ok, uint64_t registros, uint64_t falhas, size_t avisos);
std::string nao_numero();
std::string bytes_nulos();  // a number field of NUL bytes
std::string nao_data();
std::string nao_logico();
std::string nao_data_hora();
std::string nao_bloco_memo();
std::string nao_tabela();
std::string sem_0d();
std::string tamanhos_largos();
std::string contagem_maior(uint64_t cabecalho, uint64_t arquivo);
std::string contagem_menor(uint64_t cabecalho, uint64_t arquivo);
std::string sem_1a();
std::string bytes_sobrando(uint64_t bytes, uint64_t posicao);
std::string memo_ausente();
std::string memo_ilegivel(const std::string& memo, const std::string& erro);
// A record's memo that cannot be read (its block past the memo file's end, or damaged).
std::string memo_do_registro(uint64_t registro, const std::string& campo, uint64_t posicao,
                             uint64_t bloco, const std::string& memo);
std::string campo_estouro(uint64_t registro, const std::string& campo, const std::string& bytes,
                          uint64_t posicao);
std::string campo_invalido(uint64_t registro, const std::string& campo, const std::string& bytes,
                           const std::string& por_que, uint64_t posicao);
std::string marcas_estranhas(uint64_t registros);
std::string indice_danificado(const std::string& indice, const std::string& erro);
std::string paginas_perdidas(const std::string& indice, uint64_t paginas);
std::string fora_de_ordem(const std::string& indice, uint64_t registro);
std::string alem_da_tabela(const std::string& indice, uint64_t registro, uint64_t registros);
std::string duas_entradas(const std::string& indice, uint64_t registro);
std::string chave_diferente(const std::string& indice, uint64_t registro,
                            const std::string& no_indice, const std::string& no_registro);
std::string fora_do_indice(const std::string& indice, uint64_t registro);
std::string indice_ilegivel(const std::string& indice, const std::string& erro);
// An index built on another key than the one it must have.
std::string chave_nao_declarada(const std::string& indice, const std::string& chave,
                                const std::string& declarada);
// `xbase check` given a folder: the working folder is the program's to check.
std::string pasta_nao_tabela(const std::string& path);

}  // namespace xbase::msg
