// Layout files are data in the working folder that anyone may edit: the
// parser must reject every fault without crashing, and what it accepts must
// write back to a text that reads as the same layout and that the engine can
// run over a row.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "print/label_engine.h"
#include "print/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto layout = print::parse_layout(text);
    if (!layout) return 0;
    auto again = print::parse_layout(print::format_layout(layout.value()));
    if (!again || !(again.value() == layout.value())) std::abort();
    print::LabelValues values;
    values.encoders["code128"] = [](std::string_view) { return std::string("FfMmGgSs"); };
    auto row = print::LabelRow::of("   123", "NOME", "UN", "   12.50", "5000000123001", "FfF");
    auto doc = print::run_layout(layout.value(), {row, print::LabelRow::of("", "", "", "", "", "")},
                                 values);
    if (doc && doc->pages.empty()) std::abort();
    return 0;
}
