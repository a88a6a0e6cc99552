// The .DBF file format: header, field descriptors and field encodings, as
// pure functions over bytes (no I/O), so damaged input can be fuzzed.
//
// Header (32 bytes, little-endian):
//   0      variant: 0x03 plain; 0x83 .DBT memo (III layout); 0x8B/0xCB .DBT
//          memo (IV layout); 0xF5/0xFB .FPT memo; 0x30/0x31/0x32 the later
//          variant (.FPT memo when byte 28 has 0x02); 0x04/0x05/0x43/0x63/0x7B
//          are read like 0x03
//   1-3    last update YY MM DD; YY > 99 is 1900 + YY, else 2000 + YY. We
//          write year - 1900.
//   4-7    record count, deleted included. Never trusted: the count is the
//          number of whole records that the file size holds.
//   8-9    header length = offset of record 1
//   10-11  record length, deletion byte included: the authority for the
//          record size
//   28     flags: 0x01 structural index, 0x02 memo, 0x04 database container
//   29     code page: 0x03 (and 0x57-0x59) Windows-1252; 0x00 unset. Text is
//          always kept as the bytes stored; the byte is only reported.
//   32..   32-byte field descriptors, then 0x0D; the 0x30-0x32 variants then
//          hold a 263-byte back-link. Some writers omit the 0x0D (header
//          length 64 for one field): descriptors end at 0x0D or where fewer
//          than 32 bytes remain before the header length.
// Descriptor: 0-10 name (NUL-padded), 11 type, 12-15 offset (0x30-0x32 only),
//   16 length, 17 decimals (for C fields the high byte of the length in some
//   writers: the reading whose lengths add up to the record length wins),
//   18 flags (0x30-0x32 only: 0x01 system, 0x02 nullable, 0x04 binary,
//   0x08 autoincrement; junk elsewhere).
// Record: deletion byte (0x2A '*' deleted; anything else live), then the
//   fields in order. Record n starts at header length + (n - 1) x record
//   length. One 0x1A follows the last record (often missing).
// Field encodings: see the decode_* functions below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "base/decimal.h"
#include "base/status.h"
#include "xbase/field.h"

namespace xbase {

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr size_t kBacklinkSize = 263;
constexpr char kDeletedMark = '*';
constexpr char kLiveMark = ' ';
constexpr char kHeaderTerminator = 0x0D;
constexpr char kEndOfFile = 0x1A;

enum class MemoKind { None, DbtIII, DbtIV, Fpt };

struct TableHeader {
    uint8_t version = 0x03;
    base::Date last_update;     // empty when the bytes are no date
    uint32_t header_count = 0;  // as stored; see record_count_for_size
    uint32_t header_length = 0;
    uint32_t record_length = 0;
    uint8_t flags = 0;
    uint8_t code_page = 0;
    bool has_terminator = true;      // a 0x0D ended the descriptors
    bool wide_char_lengths = false;  // C lengths took byte 17 as the high byte
    int null_flags_field = -1;       // index of the _NullFlags field, or -1
    Fields fields;
    // Per field: its bit in _NullFlags for "null" and for "varying length"
    // (V, Q), or -1. Bits go LSB first in field order, a V/Q field's length
    // bit before its null bit.
    std::vector<int> null_bit, length_bit;

    bool later_variant() const { return version >= 0x30 && version <= 0x32; }
    MemoKind memo_kind() const;
    bool has_memo_fields() const;
    // Whole records that a file of `file_size` bytes holds.
    uint32_t record_count_for_size(uint64_t file_size) const;
    uint64_t record_offset(uint32_t recno) const {
        return header_length + static_cast<uint64_t>(recno - 1) * record_length;
    }
};

// Parses the header of a table from its first bytes. `bytes` holds at least
// the header length (or the whole file when shorter); `file_size` is the size
// of the whole file. A file that is not a table is Code::Corruption with the
// path and the byte offset of the first fault in the detail.
base::Result<TableHeader> parse_header(std::string_view bytes, uint64_t file_size,
                                       const std::string& path);

// A record whose new size reached the disk before its bytes holds NUL bytes
// there (a power cut during an append): the first field of `rec` made of NUL
// bytes only where its type never holds them (N F D L), or -1. A torn
// record is reported, never read as values; NUL padding after a number's
// digits, as some writers leave it, is no tear.
int torn_field(const TableHeader& h, std::string_view rec);

// A disk writes a record's bytes sector by sector (512 bytes), so a write
// that a power cut interrupted leaves, in each sector, the old bytes or the
// new ones. True when `now` (a record's bytes at file offset `offset`) is
// such a mix of `old_bytes` and `new_bytes`: in every sector, where the two
// differ, all old or all new, and elsewhere the bytes of both.
bool sector_mix(std::string_view now, std::string_view old_bytes, std::string_view new_bytes,
                uint64_t offset);
inline constexpr uint64_t kDiskSector = 512;

// Encodes a header (and descriptors, terminator, back-link) for a new table,
// with `count` records and `date` as the last update.
std::string encode_header(const TableHeader& h);
// Bytes 1-7 of the header: the last-update date and the record count. The
// year byte is year - 1900, or year - 2000 in the 0x30-0x32 variants.
std::string encode_date_and_count(const base::Date& d, uint32_t count, uint8_t version = 0x03);

// Checks field specs for a new table and fills offsets, the version byte,
// lengths; names become capitals. Code::InvalidArgument names the bad field.
base::Result<TableHeader> make_header(const Fields& fields, const base::Date& today);

// Name of a code-page byte ("Windows-1252", "Windows-1251", ...).
std::string code_page_name(uint8_t cp);
std::string variant_name(uint8_t version);

// ---- Field encodings --------------------------------------------------
// N F: ASCII, right-aligned, '-' and '.'; blanks are empty. nullopt when
// the bytes are not a number (a writer's "*****" overflow, junk).
// Also read, as other readers do: a decimal comma ("12,5"), a leading '+'
// and an exponent ("1.5E+02").
std::optional<base::Decimal> decode_number(std::string_view bytes);
// A number field full of '*' (a writer's overflow, or an empty number
// written so by some tools): read as null.
bool is_overflow_number(std::string_view bytes);
bool is_blank(std::string_view bytes);
// D: YYYYMMDD; blanks, zeros and impossible dates read as the empty date.
base::Date decode_date(std::string_view bytes);
// T: int32 Julian Day Number, int32 milliseconds since midnight; zeros empty.
base::DateTime decode_datetime(std::string_view bytes);
std::string encode_datetime(const base::DateTime& dt);
// L: T t Y y true, F f N n false, anything else unset.
std::optional<bool> decode_logical(char c);
// I (int32), Y (int64 x 10^4), B in the later variants (IEEE double).
int32_t decode_int32(std::string_view bytes);
int64_t decode_int64(std::string_view bytes);
double decode_double(std::string_view bytes);
// M G P W (and B in dBASE tables): the memo block number, 0 when none.
// 0x30-0x32 store it as a 4-byte integer, the others as 10 ASCII digits.
uint32_t decode_memo_block(std::string_view bytes, bool later_variant);
// True when the field holds a memo pointer in this variant.
bool is_memo_type(char type, bool later_variant);

uint16_t le16(const char* p);
uint32_t le32(const char* p);
void put_le16(char* p, uint16_t v);
void put_le32(char* p, uint32_t v);

}  // namespace xbase
