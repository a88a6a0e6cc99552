/*
 * Converts between the raw bytes of a table file and typed values, in memory only and without
 * shared state. Reading goes through parse_header, which checks the header against its own
 * descriptors and gives each field the offset at which the decoders further down find its bytes.
 * Creating goes the other way: make_header validates the field list and computes the lengths, then
 * encode_header lays out the bytes. A bad header is an error with its byte position, while a bad
 * field value just decodes to an empty, null or zero value.
 */
#include "xbase/dbf_format.h"

#include <cstring>

namespace xbase {

using base::Code;
using base::Date;
using base::DateTime;
using base::Decimal;
using base::Result;
using base::Status;

uint16_t le16(const char* p) {
    // Bytes are read as unsigned because plain char may be signed: 0xFF would widen to -1 and its
    // sign bits would spoil the other byte. The caller guarantees that the bytes are there, here
    // and in the three functions below.
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
uint32_t le32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
void put_le16(char* p, uint16_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}
void put_le32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

namespace {

Status damaged(const std::string& path, uint64_t offset, const std::string& what) {
    // Each refusal in parse_header comes through here, so all of them are Corruption and name a
    // byte of the file.
    return Status::error(Code::Corruption, "open", path, 0,
                         what + " (byte " + std::to_string(offset) + ")");
}

bool known_version(uint8_t v) {
    switch (v) {
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x43:
        case 0x63:
        case 0x7B:
        case 0x83:
        case 0x8B:
        case 0xCB:
        case 0xF5:
        case 0xFB:
        case 0x30:
        case 0x31:
        case 0x32:
            return true;
        default:
            return false;
    }
}

bool known_type(char t) {
    // strchr also matches the string's closing NUL, so a type byte of 0 needs its own test.
    return std::strchr("CNFDLMGPTIYBVQW0@+O", t) != nullptr && t != '\0';
}

// Types whose decoders read a fixed number of bytes.
int fixed_length(char type, bool later) {
    switch (type) {
        case 'D':
            return 8;
        case 'T':
            return 8;
        case 'I':
            return 4;
        case 'Y':
            return 8;
        case 'B':
            // B is an 8-byte double in the later variants and a memo reference in the others,
            // whose length is not checked here. A result of 0 means no fixed length.
            return later ? 8 : 0;
        default:
            return 0;
    }
}

Date header_date(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    // Writers disagree on the year byte, and both forms are read: 124 gives 1900 + 124 = 2024, and
    // 24 gives 2000 + 24 = 2024. An impossible month or day gives the empty date and does not make
    // the table damaged.
    int y = b[0] > 99 ? 1900 + b[0] : 2000 + b[0];
    auto d = Date::ymd(y, b[1], b[2]);
    return d ? *d : Date();
}

}  // namespace

MemoKind TableHeader::memo_kind() const {
    switch (version) {
        case 0x83:
            return MemoKind::DbtIII;
        case 0x8B:
        case 0xCB:
            return MemoKind::DbtIV;
        case 0xF5:
        case 0xFB:
            return MemoKind::Fpt;
        case 0x30:
        case 0x31:
        case 0x32:
            // Some writers leave the memo flag 0 although the table has
            // memo fields: those fields decide.
            return (flags & 0x02) || has_memo_fields() ? MemoKind::Fpt : MemoKind::None;
        default:
            return MemoKind::None;
    }
}

bool TableHeader::has_memo_fields() const {
    for (const Field& f : fields)
        if (is_memo_type(f.type, later_variant())) return true;
    return false;
}

bool sector_mix(std::string_view now, std::string_view old_bytes, std::string_view new_bytes,
                uint64_t offset) {
    // True when `now` can be what a write of the new bytes over the old ones leaves if each disk
    // sector was either written whole or not at all. With old AB and new CD in one sector, AB and
    // CD pass but CB does not. `offset` is the file position of the first byte, since sector
    // borders are counted from the start of the file.
    if (now.size() != old_bytes.size() || now.size() != new_bytes.size()) return false;
    // No real sector has this number, so the first byte always opens a new one.
    uint64_t sector = UINT64_MAX;
    char side = 0;  // 'o' or 'n' in the current sector
    for (size_t i = 0; i < now.size(); ++i) {
        if ((offset + i) / kDiskSector != sector) {
            sector = (offset + i) / kDiskSector;
            side = 0;
        }
        // A byte that is the same in both versions says nothing about which side the sector is on,
        // but it must still be unchanged.
        if (old_bytes[i] == new_bytes[i]) {
            if (now[i] != old_bytes[i]) return false;
            continue;
        }
        const char s = now[i] == old_bytes[i] ? 'o' : now[i] == new_bytes[i] ? 'n' : 0;
        if (!s || (side && side != s)) return false;
        side = s;
    }
    return true;
}

int torn_field(const TableHeader& h, std::string_view rec) {
    for (size_t i = 0; i < h.fields.size(); ++i) {
        const Field& f = h.fields[i];
        if (f.type != 'N' && f.type != 'F' && f.type != 'D' && f.type != 'L') continue;
        if (rec.size() < f.offset + f.length || f.length == 0) continue;
        if (rec.substr(f.offset, f.length).find_first_not_of('\0') == std::string_view::npos)
            return static_cast<int>(i);
    }
    return -1;
}

uint32_t TableHeader::record_count_for_size(uint64_t file_size) const {
    // Counts whole records from the size alone, without the header's count. With a header of 65
    // bytes and records of 11, a file of 88 bytes gives 23 / 11 = 2, and the last byte is ignored.
    // The guard also keeps the subtraction from wrapping and the division from dividing by zero.
    if (file_size <= header_length || record_length == 0) return 0;
    uint64_t n = (file_size - header_length) / record_length;
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

Result<TableHeader> parse_header(std::string_view bytes, uint64_t file_size,
                                 const std::string& path) {
    // `bytes` must hold the complete header, not just its fixed part. The steps depend on their
    // order: lengths first, then the descriptor scan, then the choice of how C lengths are read,
    // and only then the fields with their offsets.
    if (bytes.size() < kHeaderSize || file_size < kHeaderSize)
        return damaged(
            path, 0,
            "file of " + std::to_string(file_size) + " bytes is shorter than a table header");
    const char* p = bytes.data();
    TableHeader h;
    h.version = static_cast<uint8_t>(p[0]);
    if (!known_version(h.version))
        return damaged(path, 0, "unknown table variant byte " + std::to_string(h.version));
    h.last_update = header_date(p + 1);
    h.header_count = le32(p + 4);
    h.header_length = le16(p + 8);
    h.record_length = le16(p + 10);
    h.flags = static_cast<uint8_t>(p[28]);
    h.code_page = static_cast<uint8_t>(p[29]);
    const bool later = h.later_variant();
    const uint32_t min_len = static_cast<uint32_t>(kHeaderSize + kDescriptorSize);
    if (h.header_length < min_len)
        return damaged(path, 8,
                       "header length " + std::to_string(h.header_length) +
                           " leaves no room for a field descriptor");
    // Everything read through `p` further down stays below header_length, so this test against
    // bytes.size() is what keeps those reads inside the buffer.
    if (h.header_length > file_size || h.header_length > bytes.size())
        return damaged(path, 8,
                       "header length " + std::to_string(h.header_length) +
                           " points past the end of the file (" + std::to_string(file_size) +
                           " bytes)");
    // The record length includes the deletion byte, so 2 is the least that leaves room for a
    // field.
    if (h.record_length < 2)
        return damaged(path, 10,
                       "record length " + std::to_string(h.record_length) + " is too small");

    // Descriptors end at 0x0D (or a NUL name) or where no whole one fits.
    uint32_t limit = h.header_length;
    // The back-link is not made of descriptors, and its bytes must not be scanned as if they were.
    // A header too short to contain one is scanned to its end.
    if (later && limit >= min_len + kBacklinkSize) limit -= static_cast<uint32_t>(kBacklinkSize);
    h.has_terminator = false;
    struct Raw {
        const char* d;
        uint32_t off;
    };
    std::vector<Raw> raw;
    uint32_t off = kHeaderSize;
    for (; off + kDescriptorSize <= limit; off += kDescriptorSize) {
        if (p[off] == kHeaderTerminator) {
            h.has_terminator = true;
            break;
        }
        if (p[off] == '\0') break;
        raw.push_back({p + off, off});
        if (raw.size() > 4096) return damaged(path, off, "too many field descriptors");
    }
    // The usual 0x0D is the header's last byte, where no whole descriptor fits, so the loop ends
    // before looking at it. With one field the header length is 65, the scan stops at 64, and the
    // terminator is found here.
    if (!h.has_terminator && off < h.header_length && p[off] == kHeaderTerminator)
        h.has_terminator = true;
    if (raw.empty()) return damaged(path, kHeaderSize, "no field descriptors");

    // Field lengths: the byte at 16, or for C fields 16 + 256 x 17 when only
    // that reading adds up to the record length.
    uint64_t plain = 1, wide = 1;
    // Both sums start at 1 for the deletion byte. A single C field of 300 bytes is stored as 44
    // and 1: the plain sum is 45, the wide one 1 + 44 + 256 = 301, and a record length of 301
    // selects the wide reading.
    for (const Raw& r : raw) {
        auto len = static_cast<uint8_t>(r.d[16]);
        auto dec = static_cast<uint8_t>(r.d[17]);
        plain += len;
        wide += r.d[11] == 'C' ? len + 256u * dec : len;
    }
    // The plain reading wins whenever it fits. A plain sum that is too small is not refused here;
    // the comparison after the field loop catches it.
    if (plain != h.record_length && wide == h.record_length) {
        h.wide_char_lengths = true;
    } else if (plain > h.record_length) {
        return damaged(path, 10,
                       "fields add up to " + std::to_string(plain) +
                           " bytes but the record length is " + std::to_string(h.record_length));
    }
    // The record length and the header length must be what the descriptors
    // make them: a table whose header says otherwise would have every record
    // read, and worse written, at the wrong offset (a record length of 0xFFFF
    // lands a write inside other records).
    // After the descriptors: the 0x0D (some writers omit it, some pad after
    // it, never by a whole descriptor) and, in the later variants, the
    // 263-byte back-link. Zero bytes of any length after the 0x0D are
    // padding in every variant (FoxPro 2 tables as python3-dbf writes them
    // carry 263): nothing is ever written there, and the records start at
    // the header length as for any table. Anything else after the
    // descriptors leaves the header length in doubt: damage.
    {
        // Each descriptor collected fitted whole before header_length, so `extra` cannot wrap
        // below zero. With one field `end` is 64: a header length of 65 leaves 1 byte, and 328
        // leaves 264, the terminator and the back-link.
        const uint64_t end = kHeaderSize + kDescriptorSize * raw.size();
        const uint64_t extra = h.header_length - end;
        const bool plain_end = extra < kDescriptorSize;
        const bool backlink_end =
            later && extra >= kBacklinkSize && extra - kBacklinkSize < kDescriptorSize;
        // has_terminator must be tested first: without a terminator the header may stop exactly at
        // `end`, and p[end] could lie past the buffer.
        bool zero_padding = h.has_terminator && p[end] == kHeaderTerminator;
        for (uint64_t i = end + 1; zero_padding && i < h.header_length; ++i)
            zero_padding = p[i] == '\0';
        if (!plain_end && !backlink_end && !zero_padding)
            return damaged(path, 8,
                           "header length " + std::to_string(h.header_length) + " does not fit " +
                               std::to_string(raw.size()) + " field descriptors");
    }

    // Field offsets count from the start of the record, where byte 0 is the deletion mark.
    uint32_t pos = 1;
    int bit = 0;
    for (const Raw& r : raw) {
        Field f;
        size_t n = 0;
        while (n < 11 && r.d[n] != '\0') ++n;
        f.name.assign(r.d, n);
        f.type = r.d[11];
        auto len = static_cast<uint8_t>(r.d[16]);
        auto dec = static_cast<uint8_t>(r.d[17]);
        if (f.type == 'C' && h.wide_char_lengths) {
            f.length = len + 256u * dec;
            f.decimals = 0;
        } else {
            f.length = len;
            f.decimals = f.type == 'C' ? 0 : dec;
        }
        f.flags = later ? static_cast<uint8_t>(r.d[18]) : 0;
        f.offset = pos;
        if (!known_type(f.type))
            return damaged(path, r.off + 11,
                           "field " + f.name + " has unknown type byte " +
                               std::to_string(static_cast<uint8_t>(f.type)));
        if (f.length == 0) return damaged(path, r.off + 16, "field " + f.name + " has length 0");
        int fixed = fixed_length(f.type, later);
        if (fixed && static_cast<int>(f.length) != fixed)
            return damaged(path, r.off + 16,
                           "field " + f.name + " of type " + std::string(1, f.type) +
                               " has length " + std::to_string(f.length));
        // The field is pushed further down, so the size is already its index.
        if (f.type == '0') h.null_flags_field = static_cast<int>(h.fields.size());
        int lb = -1, nb = -1;
        if (later && f.type != '0') {
            // Bits are handed out in field order, and the length bit comes before the null bit. A
            // nullable V field first in the table takes bits 0 and 1, and a nullable C field after
            // it takes bit 2. The bit array's own field takes none.
            if (f.type == 'V' || f.type == 'Q') lb = bit++;
            if (f.flags & 0x02) nb = bit++;
        }
        // length_bit and null_bit run parallel to `fields`, one entry per field with -1 for no
        // bit, so the three must grow together.
        h.length_bit.push_back(lb);
        h.null_bit.push_back(nb);
        pos += f.length;
        h.fields.push_back(std::move(f));
    }
    if (pos != h.record_length)
        return damaged(path, 10,
                       "fields add up to " + std::to_string(pos) +
                           " bytes but the record length is " + std::to_string(h.record_length));
    if (h.null_flags_field >= 0) {
        const Field& nf = h.fields[h.null_flags_field];
        // Nine bits need a field of 2 bytes; with 1 byte the last bit would be looked up in
        // whatever follows the field.
        if (static_cast<uint64_t>(bit) > nf.length * 8ull)
            return damaged(path, kHeaderSize + kDescriptorSize * h.null_flags_field + 16,
                           "_NullFlags is too short for its fields");
    } else {
        // No bit array: nothing can be null or of varying length.
        for (auto& b : h.null_bit) b = -1;
        for (auto& b : h.length_bit) b = -1;
    }
    return h;
}

std::string encode_date_and_count(const Date& d, uint32_t count, uint8_t version) {
    // Gives header bytes 1 to 7, the date in three and the count in four. For 2024 a 0x03 table
    // gets 124 and a 0x30 table gets 24, and header_date reads both back as 2024. An empty date
    // leaves its three bytes zero.
    std::string s(7, '\0');
    if (!d.empty()) {
        // The later variants' readers take the byte as year - 2000 (they
        // would see 2126 for 226); the others read 1900 + YY above 99.
        const bool later = version >= 0x30 && version <= 0x32;
        s[0] = static_cast<char>(later || d.year() - 1900 > 255 ? d.year() % 100 : d.year() - 1900);
        s[1] = static_cast<char>(d.month());
        s[2] = static_cast<char>(d.day());
    }
    put_le32(&s[3], count);
    return s;
}

std::string encode_header(const TableHeader& h) {
    // header_length must already cover the descriptors and the terminator, as make_header computes
    // it, because the writes below index straight into this string.
    std::string s(h.header_length, '\0');
    s[0] = static_cast<char>(h.version);
    std::string dc = encode_date_and_count(h.last_update, h.header_count, h.version);
    std::memcpy(&s[1], dc.data(), dc.size());
    put_le16(&s[8], static_cast<uint16_t>(h.header_length));
    put_le16(&s[10], static_cast<uint16_t>(h.record_length));
    s[28] = static_cast<char>(h.flags);
    s[29] = static_cast<char>(h.code_page);
    size_t off = kHeaderSize;
    for (const Field& f : h.fields) {
        // At most 10 of the 11 name bytes are filled, so the name always ends in a NUL.
        std::memcpy(&s[off], f.name.data(), std::min<size_t>(f.name.size(), 10));
        s[off + 11] = f.type;
        // The later variants store the field's offset in the record as well. parse_header does not
        // read it and adds up the lengths instead.
        if (h.later_variant()) put_le32(&s[off + 12], f.offset);
        // The reverse of the wide reading in parse_header: 300 becomes 44 and 1. make_header
        // refuses C fields this long, so they come from headers that were built elsewhere.
        if (f.type == 'C' && f.length > 255) {
            s[off + 16] = static_cast<char>(f.length & 0xFF);
            s[off + 17] = static_cast<char>(f.length >> 8);
        } else {
            s[off + 16] = static_cast<char>(f.length);
            s[off + 17] = static_cast<char>(f.decimals);
        }
        if (h.later_variant()) s[off + 18] = static_cast<char>(f.flags);
        off += kDescriptorSize;
    }
    s[off] = kHeaderTerminator;  // the back-link after it stays zero
    return s;
}

Result<TableHeader> make_header(const Fields& fields, const Date& today) {
    auto bad = [](const std::string& what) {
        return Status::error(Code::InvalidArgument, "create", "", 0, what);
    };
    if (fields.empty()) return bad("a table needs at least one field");
    if (fields.size() > 1000) return bad("too many fields");
    TableHeader h;
    // A single T, I, Y or B field turns the whole table into a later variant, which also lengthens
    // the header by the back-link.
    bool later = false;
    for (const Field& f : fields)
        if (f.type == 'T' || f.type == 'I' || f.type == 'Y' || f.type == 'B') later = true;
    h.version = later ? 0x30 : 0x03;
    h.code_page = 0x03;
    h.last_update = today;
    uint32_t pos = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Works on a copy: the caller's list keeps its own spelling, lengths and offsets, and only
        // the header returned has the normalized ones.
        Field f = fields[i];
        // Names are stored in capitals, as xBase programs write them.
        for (char& c : f.name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (f.name.empty() || f.name.size() > 10)
            return bad("field name '" + f.name + "' is not 1 to 10 characters");
        for (char c : f.name)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_'))
                return bad("field name '" + f.name +
                           "' has a character other than letters, digits and _");
        if (find_field(Fields(fields.begin(), fields.begin() + static_cast<long>(i)), f.name) >= 0)
            return bad("field name '" + f.name + "' occurs twice");
        switch (f.type) {
            case 'C':
                if (f.length < 1 || f.length > 254)
                    return bad("field " + f.name + ": C length must be 1 to 254");
                f.decimals = 0;
                break;
            case 'N':
            case 'F':
                if (f.length < 1 || f.length > 20)
                    return bad("field " + f.name + ": N length must be 1 to 20");
                // Decimals need room for the point and one digit before it: length 5 takes 3
                // decimals, as in 9.999, but not 4.
                if (f.decimals > 15 || (f.decimals > 0 && f.decimals + 2u > f.length))
                    return bad("field " + f.name + ": too many decimals for its length");
                break;
            case 'D':
                f.length = 8;
                f.decimals = 0;
                break;
            case 'L':
                f.length = 1;
                f.decimals = 0;
                break;
            case 'T':
                f.length = 8;
                f.decimals = 0;
                break;
            case 'I':
                f.length = 4;
                f.decimals = 0;
                break;
            case 'Y':
                f.length = 8;
                f.decimals = 4;
                break;
            case 'B':
                f.length = 8;
                if (f.decimals > 15) return bad("field " + f.name + ": too many decimals");
                break;
            default:
                return Status::error(
                    Code::NotSupported, "create", "", 0,
                    "field " + f.name + ": new tables take types C N F D L T I Y B");
        }
        f.flags = 0;
        f.offset = pos;
        pos += f.length;
        // The header stores this length in 16 bits. Testing after each field also keeps the sum
        // from overflowing.
        if (pos > 65535) return bad("record longer than 65535 bytes");
        h.fields.push_back(f);
        h.null_bit.push_back(-1);
        h.length_bit.push_back(-1);
    }
    h.record_length = pos;
    // The 1 is the terminator. Two fields give 32 + 64 + 1 = 97 bytes, or 360 with the back-link.
    h.header_length = static_cast<uint32_t>(kHeaderSize + kDescriptorSize * h.fields.size() + 1 +
                                            (later ? kBacklinkSize : 0));
    if (h.header_length > 65535) return bad("too many fields");
    return h;
}

std::string code_page_name(uint8_t cp) {
    // Names more code pages than CodePage translates, so a name here does not mean that the text
    // is converted.
    switch (cp) {
        case 0x00:
            return "não definida (lida como Windows-1252)";
        case 0x01:
            return "DOS 437";
        case 0x02:
            return "DOS 850";
        case 0x03:
        case 0x57:
        case 0x58:
        case 0x59:
            return "Windows-1252";
        case 0x64:
            return "DOS 852";
        case 0x65:
            return "DOS 866";
        case 0x66:
            return "DOS 865";
        case 0x67:
            return "DOS 861";
        case 0x69:
            return "Mazovia (DOS 620)";
        case 0x6A:
            return "DOS 737";
        case 0x6B:
            return "DOS 857";
        case 0x78:
            return "Windows-950";
        case 0x7A:
            return "Windows-936";
        case 0x7B:
            return "Windows-932";
        case 0xC8:
            return "Windows-1250";
        case 0xC9:
            return "Windows-1251";
        case 0xCA:
            return "Windows-1254";
        case 0xCB:
            return "Windows-1253";
        default:
            return "página de código " + std::to_string(cp);
    }
}

std::string variant_name(uint8_t v) {
    switch (v) {
        case 0x03:
            return "tabela simples, sem memo";
        case 0x83:
            return "tabela com memo .DBT (formato III)";
        case 0x8B:
        case 0xCB:
            return "tabela com memo .DBT (formato IV)";
        case 0xF5:
        case 0xFB:
            return "tabela com memo .FPT";
        case 0x30:
            return "variante posterior";
        case 0x31:
            return "variante posterior com autoincremento";
        case 0x32:
            return "variante posterior com varchar/varbinary";
        default:
            return "variante de tabela simples";
    }
}

bool is_blank(std::string_view b) {
    // Empty input counts as blank, but NUL padding does not.
    for (char c : b)
        if (c != ' ') return false;
    return true;
}

bool is_overflow_number(std::string_view b) {
    bool star = false;
    for (char c : b) {
        if (c == '*')
            star = true;
        else if (c != ' ')
            return false;
    }
    // At least one star is required, so an all-blank or empty field is not an overflow.
    return star;
}

namespace {

// "1.5E+02", "-2e-3": the value written out with its point moved, as
// plain digits (empty when it is no such number or too long).
std::string expand_exponent(std::string_view t, size_t e) {
    // Moves the point in the text, so no rounding through a double occurs. For 1.5E+02 the digits
    // are 15 with the point at 1; it moves to 3 and a zero is appended, giving 150. For -2e-3 the
    // point goes from 1 to -2, two zeros go in front, and the result is -0.002.
    std::string_view m = t.substr(0, e), x = t.substr(e + 1);
    bool neg = false;
    if (!m.empty() && (m[0] == '-' || m[0] == '+')) {
        neg = m[0] == '-';
        m.remove_prefix(1);
    }
    std::string digits;
    int point = -1;
    for (char c : m) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        } else if (c == '.' && point < 0) {
            point = static_cast<int>(digits.size());
        } else {
            return {};
        }
    }
    if (digits.empty()) return {};
    if (point < 0) point = static_cast<int>(digits.size());
    bool xneg = false;
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) {
        xneg = x[0] == '-';
        x.remove_prefix(1);
    }
    // Two exponent digits at most keep the zeros added below under a hundred.
    if (x.empty() || x.size() > 2) return {};
    int exp = 0;
    for (char c : x) {
        if (c < '0' || c > '9') return {};
        exp = exp * 10 + (c - '0');
    }
    point += xneg ? -exp : exp;
    if (point < 0) {
        digits.insert(0, static_cast<size_t>(-point), '0');
        point = 0;
    }
    if (point > static_cast<int>(digits.size())) digits.append(point - digits.size(), '0');
    std::string out = neg ? "-" : "";
    out += digits.substr(0, point).empty() ? "0" : digits.substr(0, point);
    if (point < static_cast<int>(digits.size())) out += "." + digits.substr(point);
    return out;
}

}  // namespace

std::optional<Decimal> decode_number(std::string_view b) {
    // Some writers pad with NULs instead of blanks.
    size_t n = b.size();
    while (n > 0 && b[n - 1] == '\0') --n;
    b = b.substr(0, n);
    if (auto v = Decimal::parse_field(b)) return v;
    // What other readers accept too: a decimal comma, a leading '+', an
    // exponent.
    std::string_view t = b;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    if (t.empty()) return std::nullopt;
    std::string s(t);
    if (s[0] == '+') s.erase(0, 1);
    const size_t comma = s.find(',');
    // Only a lone comma with no point is taken as decimal: 1,5 becomes 1.5, while 1,234.5 stays as
    // it is and is refused.
    if (comma != std::string::npos && s.find(',', comma + 1) == std::string::npos &&
        s.find('.') == std::string::npos)
        s[comma] = '.';
    // Must follow the comma step, because expand_exponent accepts only a point: 1,5E2 becomes
    // 1.5E2 and then 150.
    const size_t e = s.find_first_of("eE");
    if (e != std::string::npos) s = expand_exponent(s, e);
    // Text that none of the repairs changed was already refused by the first parse.
    if (s.empty() || s == t) return std::nullopt;
    return Decimal::parse_field(s);
}

Date decode_date(std::string_view b) {
    // Text that does not parse gives the empty date without an error, so a caller that must report
    // it has to look at the bytes.
    auto d = Date::parse_dbf(b);
    return d ? *d : Date();
}

DateTime decode_datetime(std::string_view b) {
    DateTime dt;
    if (b.size() < 8) return dt;
    // The first four bytes are a Julian day number, the other four the milliseconds since
    // midnight. The signed casts turn values with the top bit set negative, so the range tests
    // refuse them.
    int64_t jdn = static_cast<int32_t>(le32(b.data()));
    int64_t ms = static_cast<int32_t>(le32(b.data() + 4));
    if (jdn <= 0) return dt;
    dt.date = Date::from_jdn(jdn);
    // A time outside the day's 86400000 milliseconds is dropped but the date is kept.
    if (dt.date.empty() || ms < 0 || ms >= 86400000) return DateTime{dt.date};
    // For example, 45296789 gives 12:34:56.789.
    dt.hour = static_cast<int>(ms / 3600000);
    dt.minute = static_cast<int>(ms / 60000 % 60);
    dt.second = static_cast<int>(ms / 1000 % 60);
    dt.millis = static_cast<int>(ms % 1000);
    return dt;
}

std::string encode_datetime(const DateTime& dt) {
    std::string s(8, '\0');
    // Eight zero bytes read back as empty, since decode_datetime takes day 0 as no date.
    if (dt.empty()) return s;
    put_le32(&s[0], static_cast<uint32_t>(dt.date.jdn()));
    put_le32(&s[4], static_cast<uint32_t>(dt.millis_of_day()));
    return s;
}

std::optional<bool> decode_logical(char c) {
    switch (c) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
            return true;
        case 'F':
        case 'f':
        case 'N':
        case 'n':
            return false;
        default:
            // Blank, ? and invalid bytes all end here, so null does not prove that the byte was
            // valid.
            return std::nullopt;
    }
}

int32_t decode_int32(std::string_view b) {
    return b.size() < 4 ? 0 : static_cast<int32_t>(le32(b.data()));
}

int64_t decode_int64(std::string_view b) {
    if (b.size() < 8) return 0;
    uint64_t lo = le32(b.data()), hi = le32(b.data() + 4);
    return static_cast<int64_t>(lo | (hi << 32));
}

double decode_double(std::string_view b) {
    if (b.size() < 8) return 0;
    uint64_t lo = le32(b.data()), hi = le32(b.data() + 4);
    // The bits are put together from little-endian bytes by value, so the result does not depend
    // on the host's byte order.
    uint64_t bits = lo | (hi << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool is_memo_type(char type, bool later) {
    // B has to agree with fixed_length, which treats it as a double in the later variants.
    return type == 'M' || type == 'G' || type == 'P' || type == 'W' || (type == 'B' && !later);
}

uint32_t decode_memo_block(std::string_view b, bool later) {
    // Later variants may store the block number as 4 binary bytes; any other field is read as
    // decimal digits with blank or NUL padding. A result of 0 stands for blank, malformed and too
    // large alike.
    if (later && b.size() == 4) return le32(b.data());
    uint64_t v = 0;
    for (char c : b) {
        if (c >= '0' && c <= '9') {
            v = v * 10 + static_cast<uint64_t>(c - '0');
            // Testing after each digit keeps v far below the 64-bit limit, however long the field
            // is.
            if (v > 0xFFFFFFFFull) return 0;
        } else if (c != ' ' && c != '\0') {
            return 0;
        }
    }
    return static_cast<uint32_t>(v);
}

}  // namespace xbase
