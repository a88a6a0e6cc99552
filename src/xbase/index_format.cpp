/*
 * Turns index headers and tree pages into bytes and back, each guarded by a CRC-32C over its
 * content. Writing has to run from the leaves up: encode_page seals a page with its checksum, the
 * parent stores that checksum beside the page number, and the header stores the root's. Reading
 * runs the other way: decode_header yields the root's number and checksum, and check_page holds a
 * page against the reference that led to it. Damage comes back as a Corruption status with a byte
 * offset. The only state kept between calls is a small per-thread table cache for the hardware
 * CRC.
 */
#include "xbase/index_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace xbase::ixf {

using base::Code;
using base::Result;
using base::Status;

namespace {

// CRC-32C (Castagnoli), reflected, slicing by 8.
using Tables = std::array<std::array<uint32_t, 256>, 8>;
// t[0][i] is the CRC step for the single byte i; t[s][i] is the same byte followed by s zero
// bytes, derived from t[s - 1] by feeding one more zero byte. That lets eight input bytes be
// looked up independently and XORed.
constexpr Tables make_tables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0x82F63B78u : 0);
        t[0][i] = c;
    }
    for (int s = 1; s < 8; ++s)
        for (uint32_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}
constexpr Tables kCrc = make_tables();

// The readers and writers below assemble integers byte by byte, least significant first, so
// neither the host's byte order nor the alignment of p matters.
uint16_t le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(u[0] | (u[1] << 8));
}
uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // The top byte is widened before the shift because u[3] would otherwise be a signed int, and a
    // value of 128 or more would be shifted into its sign bit.
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}
uint64_t le64(const char* p) {
    return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}
void put16(char* p, uint16_t v) {
    p[0] = static_cast<char>(v);
    p[1] = static_cast<char>(v >> 8);
}
void put32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
void put64(char* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// `at` is the position of the slot or page plus the offset of the field that failed, so the
// message leads to the bytes concerned.
Status bad(const std::string& path, uint64_t at, const std::string& what) {
    return Status::error(Code::Corruption, "read index", path, 0,
                         what + " (byte " + std::to_string(at) + ")");
}

bool power_of_two(uint32_t v) {
    // v & (v - 1) clears the lowest set bit, so only a single-bit value gives zero: 4096 & 4095 is
    // 0, 6 & 5 is 4. Zero needs its own test because it would pass this one.
    return v && !(v & (v - 1));
}

#if defined(__x86_64__)
// The SSE 4.2 instruction computes the same CRC-32C many times faster. It
// carries the raw CRC state (no inversions), which is linear in the state and
// in the data: the state after A then B is Z(state after A) ^ (B's CRC from a
// zero state), where Z is the state carried over |B| zero bytes, a linear
// map of the 32 state bits. A page is therefore cut into three equal runs
// whose CRCs are computed together (the instruction's latency hidden by the
// two others) and joined with Z tabulated for the run length.

// Z for one run length, as four tables of the state's bytes.
struct ZeroRun {
    // Zero marks an unused cache place; zero_run is asked for lengths of 1024 and more, so it
    // never matches one.
    size_t len = 0;
    uint32_t t[4][256];
    uint32_t apply(uint32_t c) const {
        return t[0][c & 0xFF] ^ t[1][(c >> 8) & 0xFF] ^ t[2][(c >> 16) & 0xFF] ^ t[3][c >> 24];
    }
};

// Pushes each of the 32 single-bit states through len zero bytes, then builds every table entry as
// the XOR of the images of its set bits: t[1][5] is basis[8] ^ basis[10]. len must be a multiple
// of 8, since the zeros are fed as whole words.
__attribute__((target("sse4.2"))) void make_zero_run(ZeroRun& z, size_t len) {
    uint32_t basis[32];
    for (int b = 0; b < 32; ++b) {
        uint64_t c = uint64_t{1} << b;
        for (size_t i = 0; i < len; i += 8) c = __builtin_ia32_crc32di(c, 0);
        basis[b] = static_cast<uint32_t>(c);
    }
    for (int k = 0; k < 4; ++k)
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t x = 0;
            for (int j = 0; j < 8; ++j)
                if (v & (1u << j)) x ^= basis[8 * k + j];
            z.t[k][v] = x;
        }
    z.len = len;
}

// The few run lengths in use (one per page size), per thread.
const ZeroRun& zero_run(size_t len) {
    thread_local ZeroRun runs[4];
    thread_local unsigned next = 0;
    for (const ZeroRun& z : runs)
        if (z.len == len) return z;
    // Places are reused in turn, so a returned reference holds until four further misses on the
    // same thread. Being thread_local, the tables need no lock.
    ZeroRun& z = runs[next++ % 4];
    make_zero_run(z, len);
    return z;
}

__attribute__((target("sse4.2"))) uint32_t crc32c_hw(const unsigned char* p, size_t n,
                                                     uint32_t crc) {
    uint64_t c = static_cast<uint32_t>(~crc);
    // Shorter input goes straight to the word loop. For the 4092 checksummed bytes of a 4096-byte
    // page, len is 4092 / 24 * 8 = 1360; the three runs cover 4080 bytes and leave 12, one word
    // and four single bytes.
    if (n >= 3072) {
        const size_t len = n / 24 * 8;  // three runs of whole 8-byte words
        const ZeroRun& z = zero_run(len);
        // The second and third runs start from a zero state; the caller's state enters through the
        // first run only and is carried over the others when they are joined.
        uint64_t c1 = 0, c2 = 0;
        for (size_t i = 0; i < len; i += 8) {
            uint64_t a, b, d;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, p + len + i, 8);
            std::memcpy(&d, p + 2 * len + i, 8);
            c = __builtin_ia32_crc32di(c, a);
            c1 = __builtin_ia32_crc32di(c1, b);
            c2 = __builtin_ia32_crc32di(c2, d);
        }
        // The first line gives the state after runs one and two, the second carries that over run
        // three. Swapping them would give the checksum of other data.
        c = z.apply(static_cast<uint32_t>(c)) ^ static_cast<uint32_t>(c1);
        c = z.apply(static_cast<uint32_t>(c)) ^ static_cast<uint32_t>(c2);
        p += 3 * len;
        n -= 3 * len;
    }
    while (n >= 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        c = __builtin_ia32_crc32di(c, v);
        p += 8;
        n -= 8;
    }
    uint32_t c32 = static_cast<uint32_t>(c);
    while (n--) c32 = __builtin_ia32_crc32qi(c32, *p++);
    return ~c32;
}
#endif

}  // namespace

// Both paths return the same value for the same bytes, so a file written with one can be checked
// with the other. `crc` is the result for the bytes before these: the inversions on entry and exit
// cancel, so data can be summed in pieces.
uint32_t crc32c(const void* data, size_t n, uint32_t crc) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("sse4.2"))
        return crc32c_hw(static_cast<const unsigned char*>(data), n, crc);
#endif
    return crc32c_portable(data, n, crc);
}

uint32_t crc32c_portable(const void* data, size_t n, uint32_t crc) {
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    while (n >= 8) {
        // The running CRC is folded into the first four bytes only. The first byte has seven more
        // behind it in this step and so uses table 7; the eighth has none and uses table 0.
        uint32_t a = le32(reinterpret_cast<const char*>(p)) ^ crc;
        uint32_t b = le32(reinterpret_cast<const char*>(p + 4));
        crc = kCrc[7][a & 0xFF] ^ kCrc[6][(a >> 8) & 0xFF] ^ kCrc[5][(a >> 16) & 0xFF] ^
              kCrc[4][a >> 24] ^ kCrc[3][b & 0xFF] ^ kCrc[2][(b >> 8) & 0xFF] ^
              kCrc[1][(b >> 16) & 0xFF] ^ kCrc[0][b >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ kCrc[0][(crc ^ *p++) & 0xFF];
    return ~crc;
}

// Most significant byte first, so that memcmp on the bytes orders them as numbers: 255 is 00 00 00
// FF and sorts before 256, 00 00 01 00. Little-endian bytes would put 256 first.
void put_be32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (24 - 8 * i));
}
uint32_t get_be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (static_cast<uint32_t>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
}

// How many 4-byte page numbers fit in a slot behind the expression, with no root page carried. The
// expression must itself fit, as the unsigned subtraction would wrap.
size_t free_capacity(size_t expression_length) {
    return (kSlotSize - kSlotFixed - expression_length) / 4;
}

// Doubles from kMinPage until a branch holds at least 8 entries. At kMaxPage it stops regardless,
// so a long key may get fewer; decode_header still accepts 3.
uint32_t page_size_for(uint32_t key_length) {
    uint32_t p = kMinPage;
    while (p < kMaxPage && branch_capacity(p, key_length) < 8) p *= 2;
    return p;
}

size_t root_bytes_room(const Header& h) {
    // The last 4 bytes are the length word written in front of the root bytes. A longer free list
    // therefore shrinks the room for the root, down to 0.
    const size_t used = kSlotFixed + h.expression.size() + 4 * h.free.size() + 4;
    return used < kSlotSize ? kSlotSize - used : 0;
}

// Length of the page without its unused tail. encode_page leaves that tail zero, so cutting it
// loses nothing. The count is read from the page, hence the cap at the page's real size.
size_t root_bytes_used(std::string_view page, uint32_t key_length) {
    PageView v(page.data(), key_length);
    const size_t n = kPageHead + static_cast<size_t>(v.count()) * v.entry_size();
    return std::min(n, page.size());
}

// The size is not checked here: the caller keeps the free list within free_capacity, or the root
// bytes within root_bytes_room, or the result outgrows its slot. A non-empty root_bytes alone
// selects the version and flag that announce a carried root.
std::string encode_header(const Header& h) {
    const bool root = !h.root_bytes.empty();
    std::string s(kSlotFixed + h.expression.size() + 4 * h.free.size() +
                      (root ? 4 + h.root_bytes.size() : 0),
                  '\0');
    char* p = s.data();
    std::memcpy(p, kMagic, 8);
    put16(p + 8, root ? kVersionRootInSlot : kVersion);
    put16(p + 10, root ? kFlagRootInSlot : 0);
    put32(p + 16, static_cast<uint32_t>(s.size() - 16));
    put32(p + 20, h.page_size);
    put16(p + 24, static_cast<uint16_t>(h.key_length));
    p[26] = static_cast<char>(h.key_type);
    p[27] = static_cast<char>(h.height);
    put64(p + 28, h.counter);
    put32(p + 36, h.root);
    put32(p + 40, h.root_crc);
    put32(p + 44, h.page_count);
    put64(p + 48, h.entries);
    put32(p + 56, static_cast<uint32_t>(h.free.size()));
    put16(p + 60, static_cast<uint16_t>(h.expression.size()));
    std::memcpy(p + kSlotFixed, h.expression.data(), h.expression.size());
    char* f = p + kSlotFixed + h.expression.size();
    for (uint32_t pg : h.free) put32(f, pg), f += 4;
    if (root) {
        put32(f, static_cast<uint32_t>(h.root_bytes.size()));
        std::memcpy(f + 4, h.root_bytes.data(), h.root_bytes.size());
    }
    // Computed last, over everything from byte 16 on, so each field must be in place by now. The
    // 16 bytes before it are outside the sum; decode_header compares magic, version and flags with
    // fixed values instead.
    put32(p + 12, crc32c(p + 16, s.size() - 16));
    return s;
}

Result<Header> decode_header(std::string_view s, const std::string& path, uint64_t at) {
    if (s.size() < kSlotFixed) return bad(path, at, "index header is cut short");
    const char* p = s.data();
    if (std::memcmp(p, kMagic, 8) != 0) return bad(path, at, "not an index file of this program");
    uint16_t version = le16(p + 8);
    if (version != kVersion && version != kVersionRootInSlot)
        return bad(path, at + 8,
                   "index format version " + std::to_string(version) + " is not version " +
                       std::to_string(kVersion) + " or " + std::to_string(kVersionRootInSlot));
    const bool root_in_slot = version == kVersionRootInSlot;
    if (le16(p + 10) != (root_in_slot ? kFlagRootInSlot : 0))
        return bad(path, at + 10, "index header flags " + std::to_string(le16(p + 10)));
    uint32_t body = le32(p + 16);
    // The lower bound puts all fixed fields inside the checksummed part; the upper ones keep the
    // checksum from reading past the slot or the buffer. body is capped before 16 is added, so the
    // sum cannot wrap.
    if (body < kSlotFixed - 16 || body > kSlotSize - 16 || 16 + body > s.size())
        return bad(path, at + 16, "index header length " + std::to_string(body) + " is wrong");
    if (crc32c(p + 16, body) != le32(p + 12)) return bad(path, at + 12, "index header checksum");
    Header h;
    h.page_size = le32(p + 20);
    h.key_length = le16(p + 24);
    h.key_type = static_cast<uint8_t>(p[26]);
    h.height = static_cast<uint8_t>(p[27]);
    h.counter = le64(p + 28);
    h.root = le32(p + 36);
    h.root_crc = le32(p + 40);
    h.page_count = le32(p + 44);
    h.entries = le64(p + 48);
    uint32_t nfree = le32(p + 56);
    uint32_t elen = le16(p + 60);
    if (!power_of_two(h.page_size) || h.page_size < kMinPage || h.page_size > kMaxPage)
        return bad(path, at + 20, "page size " + std::to_string(h.page_size));
    if (h.key_length < 1 || h.key_length > kMaxKey ||
        branch_capacity(h.page_size, h.key_length) < 3)
        return bad(path, at + 24, "key length " + std::to_string(h.key_length));
    if (h.key_type > 2) return bad(path, at + 26, "key type " + std::to_string(h.key_type));
    // An empty tree has height, root and entry count all zero; any mixture is refused.
    if (h.height > kMaxHeight || (h.height == 0) != (h.root == 0) ||
        (h.root == 0) != (h.entries == 0))
        return bad(path, at + 27, "tree height, root and entry count disagree");
    if (h.page_count < 1 || h.root >= h.page_count)
        return bad(path, at + 36,
                   "root page " + std::to_string(h.root) + " of " + std::to_string(h.page_count));
    // Summed in 64 bits: a free count of 0x40000000 times 4 would be 0 in 32 bits and pass.
    // Checking it here also bounds the reserve and the loop below. Without a carried root the
    // parts must fill the body exactly.
    const uint64_t listed = kSlotFixed + elen + 4ull * nfree;
    if (elen < 1 || elen > kMaxExpr || 16 + body < listed ||
        (!root_in_slot && 16 + body != listed))
        return bad(path, at + 56, "expression and free list do not fill the header");
    h.expression.assign(p + kSlotFixed, elen);
    const char* f = p + kSlotFixed + elen;
    h.free.reserve(nfree);
    for (uint32_t i = 0; i < nfree; ++i, f += 4) {
        uint32_t pg = le32(f);
        if (pg == 0 || pg >= h.page_count)
            return bad(path, at + (f - p), "free page " + std::to_string(pg) + " out of range");
        h.free.push_back(pg);
    }
    if (root_in_slot) {
        // What remains must be a length word and exactly that many bytes: 504 left over requires a
        // length of 500. The word is read only if 4 bytes remain, and an empty tree cannot carry a
        // root.
        const uint64_t rest = 16 + body - listed;
        const uint32_t rlen = rest >= 4 ? le32(f) : 0;
        if (rest < 4 || rlen < kPageHead || rlen > h.page_size || rest != 4ull + rlen ||
            h.root == 0)
            return bad(path, at + (f - p), "the root page the header carries does not fit it");
        h.root_bytes.assign(f + 4, rlen);
    }
    return h;
}

uint32_t PageView::count() const {
    return le16(p_ + 6);
}
uint32_t PageView::crc() const {
    return le32(p_);
}
uint32_t PageView::pgno() const {
    return le32(p_ + 8);
}
uint32_t PageView::child(uint32_t i) const {
    // A branch with n entries has n + 1 children. Child 0 stands in the page head; child i follows
    // the key and record number of entry i - 1. With 10-byte keys entries are 22 bytes apart, so
    // child 3 is at kPageHead + 44 + 14.
    return i == 0 ? le32(p_ + 20) : le32(p_ + kPageHead + (i - 1) * entry_size() + k_ + 4);
}
uint32_t PageView::child_crc(uint32_t i) const {
    return i == 0 ? le32(p_ + 24) : le32(p_ + kPageHead + (i - 1) * entry_size() + k_ + 8);
}

// The order of the checks matters: the size comes before any read, and the entry count is bounded
// before the loops that rely on it to stay inside the page.
Status check_page(std::string_view page, const PageExpect& e, const std::string& path) {
    const uint64_t at = page_offset(e.pgno, e.page_size);
    const std::string which = "index page " + std::to_string(e.pgno);
    if (page.size() != e.page_size) return bad(path, at, which + " lies past the end of the file");
    const char* p = page.data();
    // Compared with the parent's copy as well as recomputed below: an older page left in this
    // place can have a valid checksum of its own, and only the parent's value tells it apart.
    if (le32(p) != e.crc) return bad(path, at, which + " is not the page its parent wrote");
    if (crc32c(p + 4, e.page_size - 4) != le32(p)) return bad(path, at, which + " checksum");
    uint8_t kind = static_cast<uint8_t>(p[4]);
    int level = static_cast<uint8_t>(p[5]);
    if (kind != kLeaf && kind != kBranch) return bad(path, at + 4, which + " has no page kind");
    // Level 0 and leaf imply each other. A negative e.level means the caller does not know the
    // level and accepts any.
    if ((kind == kLeaf) != (level == 0) || (e.level >= 0 && level != e.level))
        return bad(path, at + 5, which + " sits at the wrong level");
    if (le32(p + 8) != e.pgno) return bad(path, at + 8, which + " carries another page number");
    if (le64(p + 12) > e.max_counter)
        return bad(path, at + 12, which + " is newer than the header");
    PageView v(p, e.key_length);
    uint32_t n = v.count();
    uint32_t cap = kind == kLeaf ? leaf_capacity(e.page_size, e.key_length)
                                 : branch_capacity(e.page_size, e.key_length);
    // A leaf without entries is refused, while a branch may have none, since it still has child 0.
    if (n > cap || (kind == kLeaf && n == 0))
        return bad(path, at + 6, which + " holds " + std::to_string(n) + " entries");
    const size_t es = e.key_length + 4;
    // Compares key and record number together and demands a strict rise: equal keys are fine with
    // rising record numbers, an exact duplicate is not.
    for (uint32_t i = 1; i < n; ++i)
        if (std::memcmp(v.entry(i - 1).data(), v.entry(i).data(), es) >= 0)
            return bad(path, at + kPageHead + i * v.entry_size(), which + " entries out of order");
    if (kind == kBranch)
        for (uint32_t i = 0; i <= n; ++i) {
            uint32_t c = v.child(i);
            if (c == 0 || c >= e.page_count || c == e.pgno)
                return bad(path, at, which + " points to page " + std::to_string(c));
        }
    return Status::ok();
}

// `ents` is a sorted run of key plus 4-byte record number that must fit the page. A branch also
// needs one more child than entries: 42 bytes with 10-byte keys are 3 entries and take 4 kids.
// Leaves ignore `kids`.
std::string encode_page(uint32_t page_size, uint32_t key_length, bool leaf, int level,
                        uint32_t pgno, uint64_t counter, std::string_view ents,
                        const std::vector<ChildRef>& kids) {
    std::string s(page_size, '\0');
    char* p = s.data();
    const size_t es = key_length + 4;
    const uint32_t n = static_cast<uint32_t>(ents.size() / es);
    p[4] = static_cast<char>(leaf ? kLeaf : kBranch);
    p[5] = static_cast<char>(level);
    put16(p + 6, static_cast<uint16_t>(n));
    put32(p + 8, pgno);
    put64(p + 12, counter);
    if (leaf) {
        std::memcpy(p + kPageHead, ents.data(), ents.size());
    } else {
        put32(p + 20, kids[0].pgno);
        put32(p + 24, kids[0].crc);
        char* q = p + kPageHead;
        for (uint32_t i = 0; i < n; ++i, q += es + 8) {
            std::memcpy(q, ents.data() + i * es, es);
            put32(q + es, kids[i + 1].pgno);
            put32(q + es + 4, kids[i + 1].crc);
        }
    }
    // Last, because it covers all bytes after itself. The parent must store this value in its
    // ChildRef, so a page can be encoded only once its children are.
    put32(p, crc32c(p + 4, page_size - 4));
    return s;
}

}  // namespace xbase::ixf
