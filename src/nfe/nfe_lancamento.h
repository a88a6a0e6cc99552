// Booking an invoice's lines as entries, exactly once (the protocol is in
// nfe_tables.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "nfe/nfe_linhas.h"
#include "nfe/xml/nfe_reader.h"
#include "run/run.h"

namespace est {

// One item's entry: the invoice's lines of that item summed.
struct NfePlanItem {
    uint32_t recno = 0;
    base::Decimal codigo;
    base::Decimal qtde;       // the lines' rounded quantities summed
    base::Decimal prco;       // the new purchase price; 0: the item's is kept
    std::vector<int> linhas;  // the invoice lines (indexes) it books
};

struct NfePlan {
    std::vector<NfePlanItem> itens;
};

// The plan of the lines whose match books them and whose price has no
// problem; `precos` are the lines' prices (nfe_price), `custo` which price
// is the purchase price.
NfePlan make_plan(const std::vector<NfeMatch>& matches, const std::vector<NfePreco>& precos,
                  const NfeInvoice& inv, NfeCusto custo);

enum class NfeLancado {
    Feito,         // booked now
    Concluido,     // an interrupted booking of this invoice was completed instead
    JaRegistrada,  // booked before: quando, onde
    EmAndamento,   // another workstation is booking it now: onde
    Falhou,        // the error handler said continue; what was begun completes later
};

struct NfeLancamento {
    NfeLancado como = NfeLancado::Falhou;
    uint32_t nota = 0;
    base::DateTime quando;
    std::string onde;
};

// Books the plan: stock quantity and month-0 entries of each item, its
// purchase price and date (the invoice's issue date) and, outside the
// Receitas mode, its sale price by the profit rule from the new purchase
// price (dated today when it changes). Sets `haatualizacao`.
NfeLancamento book_nfe(Run& run, const NfeInvoice& inv, const NfePlan& plan);

// Completes every interrupted booking whose workstation is gone (run after
// the movement journal's recovery). Returns the invoices completed or
// voided. Failures go to the error handler.
int recover_invoices(Run& run);

// The invoice's booking as recorded: its NFENOTA row in "F"; false when the
// key was never booked.
struct NfeRegistro {
    uint32_t nota = 0;
    std::string situacao;
    base::DateTime quando;
    std::string onde;
};
bool find_booking(Run& run, const std::string& chave, NfeRegistro& out);

}  // namespace est
