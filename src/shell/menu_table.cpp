/*
 * Keeps the fixed list of the system's functions and serves it in two ways: whole, in the order
 * written, or one entry looked up by its function name. The list is constant data built at compile
 * time, so both calls hand out views or pointers into it, with nothing to free and no call needed
 * beforehand. The command-line parser uses the lookup to check the value of --run and the whole
 * list to print the names it accepts.
 */
#include "shell/menu_table.h"

#include "base/cp1252.h"

namespace est {

namespace {
constexpr const char* kFiles = "Manutenção de Arquivos";
constexpr const char* kCheck = "Verificação de dados";
constexpr const char* kReports = "Relatórios";

// The third field is the lookup key: two names that differ only in case would leave the later one
// out of reach of find_menu_entry. The last five entries have an empty group. The gate is 0 where
// no password is asked, 2 for the functions that change stock, 5 for "GRNOVASEN".
constexpr MenuEntry kEntries[] = {
    {"Cadastrar item de Estoque", kFiles, "cadasest", 0},
    {"Atualizar dados de Estoque", kFiles, "atualest", 2},
    {"Registrar Entrada /Saída de Estoque", kFiles, "ensaiest", 2},
    {"Registrar Entrada por NF-e (XML do fornecedor)", kFiles, "nfeest", 2},
    {"Excluir/Restaurar item de Estoque", kFiles, "excluest", 2},
    {"Registrar contagem de Estoque", kFiles, "contaest", 2},
    {"Rotina de remanejamento de entradas/saídas (mensal)", kFiles, "remanest", 2},
    {"Verificar item de Estoque", kCheck, "verifest", 0},
    {"Verificar Relação de Estoque na tela", kCheck, "veralest", 0},
    {"Imprimir Relatório de Estoque", kReports, "rel01est", 0},
    {"Imprimir Lista de Preços", kReports, "lisprest", 0},
    {"Imprimir Etiquetas de itens de Estoque", kReports, "etiquest", 0},
    {"Imprimir Formulario p/ Balanço de Estoque", kReports, "formuest", 0},
    {"Imprimir Formulario p/ Cadastramento de item", kReports, "formcest", 0},
    {"Imprimir Relatório de Entradas e Saídas", kReports, "relesest", 0},
    {"Imprimir Relação de Fornecedores no Estoque", kReports, "relfoest", 0},
    {"Imprimir Relação de Estoque mínimo", kReports, "relmiest", 0},
    {"Imprimir Relação de Qtdes. em Estoque", kReports, "relqtest", 0},
    {"Imprimir Relação de itens de Estoque excluídos", kReports, "relexest", 0},
    {"Configurações / Preferências", "", "confiest", 0},
    {"Definição de Senhas", "", "GRNOVASEN", 5},
    {"Reindexação de Arquivos", "", "indexest", 0},
    {"Importar tabela IBPTAX .CSV para este sistema", "", "importax", 0},
    {"Verificação / impressão de códigos NCM/NBS usados pelo sistema", "", "reltxest", 0},
};
}  // namespace

// The span covers the static array itself, so it stays valid for the whole run.
std::span<const MenuEntry> menu_entries() {
    return kEntries;
}

const MenuEntry* find_menu_entry(const std::string& name) {
    // Both sides are put in capitals, so "cadasest", "CADASEST" and "grnovasen" each find their
    // entry. Only the full name matches, not a beginning of it.
    std::string want = base::upper_ascii(name);
    for (const MenuEntry& e : kEntries)
        if (base::upper_ascii(e.function) == want) return &e;
    return nullptr;
}

}  // namespace est
