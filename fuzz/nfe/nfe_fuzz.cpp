// Fuzz target: a supplier's NF-e file as goods received read it, and the
// signature check over the same bytes.
#include <cstdint>
#include <string_view>

#include "nfe/xml/nfe_reader.h"
#include "nfe/xml/nfe_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    est::NfeOptions o;
    o.aceita_homologacao = size % 2 == 0;
    est::NfeRead r = est::read_nfe(bytes, o);
    // Either an invoice or a reason, never both or neither.
    if (r.ok() == !r.recusa.empty()) __builtin_trap();
    if (r.ok()) {
        const est::NfeInvoice& inv = *r.invoice;
        if (inv.chave.size() != 44 || inv.lines.empty() || inv.lines.size() > est::kNfeMaxLines)
            __builtin_trap();
        if (est::nfe_key_check_digit(std::string_view(inv.chave).substr(0, 43)) !=
            inv.chave[43] - '0')
            __builtin_trap();
        if (inv.tpamb == 2 && !o.aceita_homologacao) __builtin_trap();
    }
    est::NfeSignatureCheck s = est::check_nfe_signature(bytes);
    if (s.detalhe.empty()) __builtin_trap();
    return 0;
}
