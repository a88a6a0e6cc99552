// The index file format: pure encode/decode functions over bytes.
//
// Nothing here does I/O, so the readers can be fed any bytes (fuzz target
// fuzz/xbase/index_page_fuzz.cpp). doc/index-format.md has the long story;
// the facts that may never change without a new version number:
//
// File: two header slots of 4096 bytes at offsets 0 and 4096, then pages of
// `page_size` bytes; page n (n >= 1) starts at 8192 + (n - 1) * page_size.
// Page number 0 means "none". All integers little-endian except the record
// numbers inside entries, which are big-endian so that an entry (key bytes
// then record number) sorts with memcmp.
//
// Header slot (the valid slot with the higher counter is the current one):
//   0   8  magic "ZZINDEX" 0x1A
//   8   2  format version (1, or 2 for a slot that carries its root page)
//  10   2  flags (0; version 2: 1)
//  12   4  CRC-32C of bytes 16 .. 16 + body length
//  16   4  body length (bytes after offset 16 the CRC covers)
//  20   4  page size (power of two, 4096 .. 65536)
//  24   2  key length (1 .. 512)
//  26   1  key type (0 text, 1 number, 2 date)
//  27   1  tree height (0 empty, 1 a single leaf ...)
//  28   8  change counter (the commit that wrote this slot; slot = counter % 2)
//  36   4  root page
//  40   4  CRC-32C of the root page
//  44   4  page count: pages 1 .. count - 1 exist
//  48   8  number of entries
//  56   4  number of free pages n
//  60   2  expression length L (1 .. 1024)
//  62   L  key expression text, then n x 4 free page numbers
// Version 2 only (a slot that carries its root page, flags bit 0 set):
//  after the free list, 4 bytes R (32 .. page size), then the first R
//  bytes of the root page; its other bytes are zero. The root page is then
//  nowhere else in the file: a commit writes its root with its header in
//  one write. Version 1 slots name a root page written at its place.
//
// Page:
//   0   4  CRC-32C of bytes 4 .. page size
//   4   1  kind: 1 leaf, 2 branch
//   5   1  level (0 for leaves; a branch is one above its children)
//   6   2  count: entries of a leaf (>= 1), separators of a branch (>= 0)
//   8   4  this page's number
//  12   8  counter of the commit that wrote it (never above the header's)
//  20   4  branch: child 0;  24 4 its CRC-32C;  28 4 zero
//  32  ... leaf: count x (key, recno BE)
//          branch: count x (key, recno BE, child page, child CRC-32C)
// Child i+1 of a branch holds the entries >= separator i; child 0 those
// below separator 0. Every parent (and the header for the root) holds the
// CRC of each child, so a lost or misplaced page write is detected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace xbase::ixf {

inline constexpr char kMagic[8] = {'Z', 'Z', 'I', 'N', 'D', 'E', 'X', '\x1a'};
inline constexpr uint16_t kVersion = 1;          // a slot whose root page is in the file
inline constexpr uint16_t kVersionRootInSlot = 2;  // a slot that carries its root page
inline constexpr uint16_t kFlagRootInSlot = 1;
inline constexpr uint32_t kSlotSize = 4096;
inline constexpr uint64_t kHeaderArea = 2 * kSlotSize;
inline constexpr uint32_t kMinPage = 4096, kMaxPage = 65536;
inline constexpr uint32_t kMaxKey = 512;
inline constexpr uint32_t kMaxExpr = 1024;
inline constexpr uint32_t kMaxHeight = 40;
inline constexpr uint32_t kPageHead = 32;
inline constexpr uint32_t kSlotFixed = 62;  // bytes before the expression; any change shows here
inline constexpr uint8_t kLeaf = 1, kBranch = 2;

uint32_t crc32c(const void* data, size_t n, uint32_t crc = 0);
// The same without the processor's CRC instruction (tests compare the two).
uint32_t crc32c_portable(const void* data, size_t n, uint32_t crc = 0);

inline uint64_t page_offset(uint32_t pgno, uint32_t page_size) {
    return kHeaderArea + static_cast<uint64_t>(pgno - 1) * page_size;
}

struct Header {
    uint32_t page_size = 4096;
    uint32_t key_length = 0;
    uint8_t key_type = 0;
    uint8_t height = 0;
    uint64_t counter = 0;
    uint32_t root = 0;
    uint32_t root_crc = 0;
    uint32_t page_count = 1;
    uint64_t entries = 0;
    std::string expression;
    std::vector<uint32_t> free;
    // Version 2: the root page's bytes up to its last nonzero one (the rest
    // are zero); empty when the root page is in the file.
    std::string root_bytes;
};

// The bytes of a root page a slot can carry (after the fixed part, the
// expression, the free list and the length), or 0 when it cannot: the page
// must end in zeros after them.
size_t root_bytes_room(const Header& h);
// How much of `page` a slot must carry: up to its last used byte.
size_t root_bytes_used(std::string_view page, uint32_t key_length);

// How many free page numbers a header slot can list for this expression.
size_t free_capacity(size_t expression_length);
// The page size for a key length: the smallest that gives branches room
// for at least 8 separators.
uint32_t page_size_for(uint32_t key_length);
inline uint32_t leaf_capacity(uint32_t page_size, uint32_t key_length) {
    return (page_size - kPageHead) / (key_length + 4);
}
inline uint32_t branch_capacity(uint32_t page_size, uint32_t key_length) {
    return (page_size - kPageHead) / (key_length + 12);
}

// A header slot's bytes (at most kSlotSize; free pages beyond the capacity
// must have been dropped by the caller).
std::string encode_header(const Header& h);
// Decodes and checks one slot. `slot_offset` only serves the messages
// ("byte N" is an offset in the file). Corruption on any inconsistency.
base::Result<Header> decode_header(std::string_view slot, const std::string& path,
                                   uint64_t slot_offset);

// What the reader of a page knows before reading it.
struct PageExpect {
    uint32_t page_size = 0;
    uint32_t key_length = 0;
    uint32_t pgno = 0;
    uint32_t page_count = 0;  // child page numbers must be below it
    uint64_t max_counter = 0;
    uint32_t crc = 0;  // as its parent (or the header) records it
    int level = -1;    // expected level, -1 when unknown
};

// Read-only view of a page that passed check_page.
class PageView {
  public:
    PageView() = default;
    PageView(const char* p, uint32_t key_length) : p_(p), k_(key_length) {}
    bool leaf() const { return static_cast<uint8_t>(p_[4]) == kLeaf; }
    int level() const { return static_cast<uint8_t>(p_[5]); }
    uint32_t count() const;
    uint32_t crc() const;
    uint32_t pgno() const;
    uint32_t entry_size() const { return leaf() ? k_ + 4 : k_ + 12; }
    // Entry i of a leaf or separator i of a branch: key + BE recno (k + 4 bytes).
    std::string_view entry(uint32_t i) const {
        return {p_ + kPageHead + static_cast<size_t>(i) * entry_size(), k_ + 4};
    }
    // Branch only: child i (0 .. count) and its CRC.
    uint32_t child(uint32_t i) const;
    uint32_t child_crc(uint32_t i) const;
    const char* data() const { return p_; }

  private:
    const char* p_ = nullptr;
    uint32_t k_ = 0;
};

// Checks everything a page can tell about itself and against its parent:
// size, checksum, kind and level, count within capacity, number, counter,
// child numbers in range, entries strictly ascending.
base::Status check_page(std::string_view page, const PageExpect& e, const std::string& path);

// Builds a page: `ents` holds the packed entries (leaf: n x (k+4) bytes;
// branch: n x (k+4) separators) and, for a branch, `kids` its n + 1 children
// as (page, crc) pairs. Returns the page bytes with their CRC set.
struct ChildRef {
    uint32_t pgno = 0;
    uint32_t crc = 0;
};
std::string encode_page(uint32_t page_size, uint32_t key_length, bool leaf, int level,
                        uint32_t pgno, uint64_t counter, std::string_view ents,
                        const std::vector<ChildRef>& kids);

void put_be32(char* p, uint32_t v);
uint32_t get_be32(const char* p);

}  // namespace xbase::ixf
