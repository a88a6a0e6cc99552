/*
 * Finds a table's memo file and reads single memos from it. MemoFile::open takes the block size
 * from the header, and MemoFile::read turns a block number into a byte offset with it. Reading and
 * decoding alternate: decode_memo does no I/O and reports through `need` how many bytes it lacks,
 * and read fetches a longer piece from the same offset until the memo is whole or the file ends.
 */
#include "xbase/memo.h"

#include <filesystem>

namespace xbase {

using base::Code;
using base::Result;
using base::Status;

namespace {

// Goes through unsigned char because plain char may be signed, and a byte from 0x80 up would then
// spoil the sum. Bytes 00 00 01 02 give 258.
uint32_t be32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}
uint16_t be16(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

std::string lower(std::string s) {
    // ASCII letters only: names that differ in the case of other letters do not match.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

Status damaged(const std::string& path, uint64_t off, const std::string& what) {
    return Status::error(Code::Corruption, "read memo", path, 0,
                         what + " (byte " + std::to_string(off) + ")");
}

}  // namespace

std::string find_memo_file(Env& env, const std::string& dbf_path, MemoKind kind) {
    if (kind == MemoKind::None) return {};
    std::filesystem::path p(dbf_path);
    std::string want = lower(p.stem().string() + (kind == MemoKind::Fpt ? ".fpt" : ".dbt"));
    std::string dir = p.parent_path().string();
    auto names = env.list_dir(dir.empty() ? "." : dir);
    // A directory that cannot be listed looks to the caller like a missing memo file.
    if (!names) return {};
    for (const std::string& n : *names)
        if (lower(n) == want) return dir.empty() ? n : (std::filesystem::path(dir) / n).string();
    return {};
}

// With *need at 0 the result is final, be it a memo or an error. Otherwise the empty string is
// only a placeholder, and the caller must come back with at least *need bytes, counted from the
// block start and not from the end of the last piece.
Result<std::string> decode_memo(MemoKind kind, std::string_view at, uint64_t offset,
                                const std::string& path, size_t* need) {
    *need = 0;
    switch (kind) {
        case MemoKind::DbtIII: {
            size_t end = at.find('\x1A');
            if (end == std::string_view::npos) {
                if (at.size() >= kMaxMemoBytes)
                    return damaged(path, offset, "memo has no end mark");
                *need = at.size() + 4096;
                return std::string();
            }
            return std::string(at.substr(0, end));
        }
        case MemoKind::DbtIV: {
            if (at.size() < 8) {
                *need = 8;
                return std::string();
            }
            if (static_cast<unsigned char>(at[0]) != 0xFF ||
                static_cast<unsigned char>(at[1]) != 0xFF || at[2] != 0x08 || at[3] != 0x00) {
                // Some writers store IV tables with III-style memos.
                size_t end = at.find('\x1A');
                if (end == std::string_view::npos) {
                    if (at.size() >= kMaxMemoBytes)
                        return damaged(path, offset, "memo block has no memo mark");
                    *need = at.size() + 4096;
                    return std::string();
                }
                return std::string(at.substr(0, end));
            }
            uint32_t len = le32(at.data() + 4);
            // This length counts its own 8 header bytes, so 13 means 5 bytes of data. Anything
            // below 8 has to be refused first, or len - 8 would wrap around to a huge number.
            if (len < 8 || len - 8 > kMaxMemoBytes)
                return damaged(path, offset + 4, "memo length " + std::to_string(len));
            if (at.size() < len) {
                *need = len;
                return std::string();
            }
            return std::string(at.substr(8, len - 8));
        }
        case MemoKind::Fpt: {
            if (at.size() < 8) {
                *need = 8;
                return std::string();
            }
            uint32_t len = be32(at.data() + 4);
            // Unlike the IV length, this one leaves out the 8 header bytes: a length of 5 needs 13
            // bytes in all.
            if (len > kMaxMemoBytes)
                return damaged(path, offset + 4, "memo length " + std::to_string(len));
            if (at.size() < 8ull + len) {
                *need = 8ull + len;
                return std::string();
            }
            return std::string(at.substr(8, len));
        }
        case MemoKind::None:
            break;
    }
    return std::string();
}

Result<std::unique_ptr<MemoFile>> MemoFile::open(Env& env, const std::string& path, MemoKind kind) {
    auto f = env.open(path, {});
    if (!f) return f.status();
    char head[32] = {};
    size_t got = 0;
    Status s = (*f)->read_at(0, head, sizeof head, &got);
    if (!s) return s;
    uint32_t bs = 512;
    if (kind == MemoKind::Fpt) {
        if (got < 8) return damaged(path, 0, "memo file shorter than its header");
        bs = be16(head + 6);
        // With block size 0 every block number would lead to offset 0, the file header.
        if (bs == 0) return damaged(path, 6, "memo block size 0");
    } else if (kind == MemoKind::DbtIV) {
        // The size field takes bytes 20 and 21; a file too short to hold it keeps the default of
        // 512.
        if (got >= 22) bs = le16(head + 20);
        if (bs == 0) bs = 512;
    }
    return std::unique_ptr<MemoFile>(new MemoFile(std::move(f).value(), path, kind, bs));
}

Result<std::string> MemoFile::read(uint32_t block) {
    if (block == 0) return std::string();
    // Widened before multiplying: block 8388608 of 512 bytes starts at 4 GiB, which would wrap to
    // 0 in 32 bits.
    uint64_t off = static_cast<uint64_t>(block) * block_size_;
    auto size = file_->size();
    if (!size) return size.status();
    if (off >= *size)
        return damaged(path_, off,
                       "memo block " + std::to_string(block) + " is past the end of the memo file");
    const uint64_t avail = *size - off;
    size_t want = static_cast<size_t>(std::min<uint64_t>(avail, 4096));
    for (;;) {
        std::string buf(want, '\0');
        size_t got = 0;
        Status s = file_->read_at(off, buf.data(), want, &got);
        if (!s) return s;
        buf.resize(got);
        size_t need = 0;
        auto r = decode_memo(kind_, buf, off, path_, &need);
        // Leaves on an error as well as on a complete memo; below this the decoder wants more
        // bytes.
        if (!r || need == 0) return r;
        if (got >= avail || got < want) {
            // The memo file ends before the memo does. A memo without its end
            // mark at the end of the file is tolerated; a declared length is not.
            bool marked = kind_ == MemoKind::Fpt || (kind_ == MemoKind::DbtIV && buf.size() >= 4 &&
                                                     static_cast<unsigned char>(buf[0]) == 0xFF &&
                                                     static_cast<unsigned char>(buf[1]) == 0xFF &&
                                                     buf[2] == 0x08 && buf[3] == 0x00);
            if (marked) return damaged(path_, off, "memo runs past the end of the memo file");
            return buf;
        }
        // At least doubling keeps the number of reads low for memos without a stated length: 4096,
        // 8192, 16384 and so on. A stated length is met in one step: an FPT memo of 10000 bytes
        // asks for 10008. Since got is below avail here, `want` grows each round and the loop
        // ends.
        want = static_cast<size_t>(std::min<uint64_t>(avail, std::max<uint64_t>(need, 2ull * got)));
    }
}

}  // namespace xbase
