#include "items/composcb.h"

#include "print/barras.h"

namespace est {

std::optional<std::string> COMPOSCB(const base::Decimal& yecodi) {
    // The code is shown in six places with no decimals, which rounds it.
    base::Decimal whole = yecodi.rounded(0);
    if (whole < base::Decimal::of(0) || whole > base::Decimal::of(999999)) return std::nullopt;
    std::string code = std::to_string(whole.whole());
    std::string body = "5000" + std::string(6 - code.size(), '0') + code + "00";
    body += static_cast<char>('0' + print::ean_check_digit(body));
    return body;
}

}  // namespace est
