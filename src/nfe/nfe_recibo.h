// The printed receipt of a booked invoice: what each line booked (or why
// not), the totals, when and where it was booked.
#pragma once

#include <vector>

#include "nfe/nfe_lancamento.h"
#include "nfe/nfe_linhas.h"
#include "print/page.h"
#include "run/run.h"

namespace est {

// The receipt as a document on `paper`.
print::Document nfe_receipt(const Run& run, const print::Paper& paper, const NfeInvoice& inv,
                            const std::vector<NfeMatch>& matches,
                            const std::vector<NfePreco>& prices, const NfePlan& plan,
                            const NfeLancamento& booking);

// Through the printer choice (Esc prints nothing).
void print_nfe_receipt(Run& run, const NfeInvoice& inv, const std::vector<NfeMatch>& matches,
                       const std::vector<NfePreco>& prices, const NfePlan& plan,
                       const NfeLancamento& booking);

}  // namespace est
