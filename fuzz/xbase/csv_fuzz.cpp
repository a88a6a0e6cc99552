// Fuzz target: a semicolon-separated text file.
#include <cstdint>
#include <string>
#include <vector>

#include "xbase/csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    xbase::CsvReader r(text);
    std::vector<std::string> fields;
    size_t bytes = 0;
    while (r.next(&fields))
        for (const auto& f : fields) bytes += f.size();
    // Fields never hold more bytes than the text.
    if (bytes > size) __builtin_trap();
    return 0;
}
