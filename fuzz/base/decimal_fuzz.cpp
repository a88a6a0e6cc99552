// Number text as typed or as stored in a field: parsing never crashes, and a
// parsed value formats and parses back to itself.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "base/decimal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (char sep : {',', '.'}) {
            auto d = base::Decimal::parse(text, sep);
            if (!d) continue;
            auto back = base::Decimal::parse(d->format(d->scale(), sep, 0), sep);
            if (!back || *back != *d) std::abort();
        }
        if (auto f = base::Decimal::parse_field(text)) {
            auto back = base::Decimal::parse_field(f->str());
            if (!back || *back != *f) std::abort();
        }
    } catch (const std::overflow_error&) {
        // Thirty-nine digits and more do not fit; refusing them is right.
    }
    return 0;
}
