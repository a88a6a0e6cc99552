// Fuzz target of the index file readers: header slots and pages.
//
// Input byte 0 picks the reader. The checksums are set right before the
// bytes are read, since random bytes would otherwise never pass the first
// check and the structural checks behind it would go untested.
//   even: bytes 1.. are a header slot
//   odd:  bytes 1-2 a key length, bytes 3.. a page of 4096 bytes (cut or
//         zero-padded), taken with the page number it claims
#include <cstdint>
#include <cstring>
#include <string>

#include "xbase/index_format.h"

using namespace xbase::ixf;

namespace {

uint32_t le32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void put32(char* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

void header(std::string s) {
    if (s.size() > kSlotSize) s.resize(kSlotSize);
    if (s.size() >= 20) {
        uint32_t body = le32(s.data() + 16);
        if (16 + static_cast<uint64_t>(body) <= s.size())
            put32(s.data() + 12, crc32c(s.data() + 16, body));
    }
    auto h = decode_header(s, "fuzz", 0);
    if (!h) return;
    // what a decoded header promises: it encodes back to a slot that decodes the same
    std::string again = encode_header(*h);
    auto h2 = decode_header(again, "fuzz", 0);
    if (!h2 || h2->root != h->root || h2->free != h->free || h2->expression != h->expression ||
        h2->root_bytes != h->root_bytes)
        __builtin_trap();
}

void page(std::string_view data) {
    if (data.size() < 2) return;
    uint32_t key_length =
        (static_cast<unsigned char>(data[0]) | (static_cast<unsigned char>(data[1]) << 8)) %
        (kMaxKey + 1);
    if (key_length == 0) key_length = 1;
    std::string p(data.substr(2, kMinPage));
    p.resize(kMinPage, '\0');
    put32(p.data(), crc32c(p.data() + 4, p.size() - 4));
    PageExpect e{kMinPage,       key_length, le32(p.data() + 8), 1u << 20, UINT64_MAX,
                 le32(p.data()), -1};
    if (e.pgno == 0) return;
    if (!check_page(p, e, "fuzz")) return;
    PageView v(p.data(), key_length);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < v.count(); ++i) sum += static_cast<unsigned char>(v.entry(i).back());
    if (!v.leaf())
        for (uint32_t i = 0; i <= v.count(); ++i) sum += v.child(i) + v.child_crc(i);
    if (sum == 0xFFFFFFFFFFFFull) __builtin_trap();  // keeps the reads
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        header(std::string(in));
    else
        page(in);
    return 0;
}
