// An invoice's lines against the stock table: which item each line is, and
// the quantity and purchase price it books.
//
// Matching, for each line in this order: its GTIN (cEAN, then cEANTrib)
// against the items' bar codes; then what this supplier's product code was
// paired with on an earlier invoice (NFEPROD); otherwise nothing, and the
// user chooses. A deleted item is never matched: the line says so and waits
// for a choice.
//
// Quantity: the line's quantity times the pairing's factor (units of the
// item in one supplier unit; 1 for a GTIN match), rounded half away from
// zero to the quantity decimals of the entries (`qtcasasdec`). When cEAN is
// a GTIN-14 of a box and cEANTrib another GTIN (the unit's), the line is
// matched and booked in its tributable unit: qTrib and vUnTrib.
//
// Purchase price: the line's cost of acquisition per item unit, 2 decimals:
// (vProd - vDesc + vFrete + vSeg + vOutro + vIPI + vICMSST) / quantity, the
// quantity unrounded; or, with the profile's `[nfe] custo = "unitario"`, the
// plain vProd / quantity. A price of 0,00 or less keeps the item's own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "nfe/xml/nfe_reader.h"
#include "run/run.h"
#include "xbase/table.h"

namespace est {

enum class NfeCusto { Aquisicao, Unitario };

struct NfePreco {
    bool usa_trib = false;     // booked in the tributable unit (the box case)
    base::Decimal qtde;        // the quantity booked, rounded
    base::Decimal qtde_exata;  // the line's quantity times the factor
    base::Decimal total;       // the line's cost (what the price divides)
    base::Decimal custo;       // cost of acquisition per item unit, 2 decimals
    base::Decimal unitario;    // plain unit price per item unit, 2 decimals
    std::string problema;      // Windows-1252; set when the line cannot be booked
};

// Whether the line is the box case (GTIN-14 cEAN, another GTIN in cEANTrib).
bool nfe_box_case(const NfeLine& line);
NfePreco nfe_price(const NfeLine& line, const base::Decimal& fator, int decimals);

enum class NfeComo { Nenhum, Gtin, Par, Escolha, Novo, Ignorar };

struct NfeMatch {
    NfeComo como = NfeComo::Nenhum;
    uint32_t recno = 0;
    base::Decimal codigo;
    std::string nome, unid;
    base::Decimal fator = base::Decimal::of(1);
    base::Decimal qtde_atual, prco_atual, pclu;
    std::string problema;   // why there is no match (a deleted item...)
    bool remember = false;  // a choice made on this invoice, to be kept in NFEPROD
    bool booked() const {
        return recno != 0 && (como == NfeComo::Gtin || como == NfeComo::Par ||
                              como == NfeComo::Escolha || como == NfeComo::Novo);
    }
};

// This supplier's remembered pairings, by product code.
struct NfePar {
    base::Decimal codigo, fator;
};
using NfePares = std::map<std::string, NfePar>;
// Reads NFEPROD's rows of `emitente`; false when the handler said continue.
bool load_pairings(Run& run, const std::string& emitente, NfePares& out);
// Writes the pairings of the lines chosen on this invoice (remember set).
bool save_pairings(Run& run, const NfeInvoice& inv, const std::vector<NfeMatch>& matches);

// The item of code `codigo` (the table on INDECODI first, deleted items
// shown) into `m`; false when there is none (or it is deleted: problema set).
bool fill_item(xbase::Table& estoque, const base::Decimal& codigo, NfeMatch& m);

// Every line's match. `estoque` is open on INDECODI, INDECODB, ... with
// deleted items shown.
std::vector<NfeMatch> match_lines(Run& run, xbase::Table& estoque, const NfeInvoice& inv,
                                  const NfePares& pares);

}  // namespace est
