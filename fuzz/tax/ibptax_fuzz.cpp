// Fuzz target: the IBPT's tax-rate file as the import reads it.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "tax/ibptax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    est::IbptaxRead r = est::read_ibptax(text);
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (r.ok()) {
        // Every row is a line of the text, and only line 1 may be a heading.
        if (r.rows.size() > lines) __builtin_trap();
        for (size_t i = 0; i < r.rows.size(); ++i)
            if (r.rows[i].heading && i != 0) __builtin_trap();
    } else {
        // A stop names a line of the text and gives no rows.
        if (r.bad_line == 0 || r.bad_line > lines || !r.rows.empty() || r.reason.empty())
            __builtin_trap();
    }
    return 0;
}
