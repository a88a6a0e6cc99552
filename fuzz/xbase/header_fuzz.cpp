// Fuzz target: a table header (and the records after it) as bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/check.h"
#include "xbase/dbf_format.h"
#include "xbase/memo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto h = xbase::parse_header(bytes, size, "fuzz.dbf");
    if (!h) return 0;
    // Whatever the header claims, decoding every field of every whole record
    // stays inside the bytes.
    uint32_t n = h->record_count_for_size(size);
    for (uint32_t r = 1; r <= n && r <= 64; ++r) {
        std::string_view rec = bytes.substr(h->record_offset(r), h->record_length);
        for (const xbase::Field& f : h->fields) {
            if (f.offset + f.length > rec.size()) __builtin_trap();
            std::string_view b = rec.substr(f.offset, f.length);
            (void)xbase::decode_number(b);
            (void)xbase::decode_date(b);
            (void)xbase::decode_logical(b[0]);
            if (b.size() >= 8) (void)xbase::decode_datetime(b);
            (void)xbase::decode_memo_block(b, h->later_variant());
        }
    }
    // Memo decoding of the same bytes in every layout.
    size_t need = 0;
    for (auto k : {xbase::MemoKind::DbtIII, xbase::MemoKind::DbtIV, xbase::MemoKind::Fpt})
        (void)xbase::decode_memo(k, bytes, 0, "fuzz.fpt", &need);
    return 0;
}
