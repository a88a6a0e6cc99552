// Memo files: the text (or bytes) that M, G, P, W fields point to.
//
// .DBT, III layout (0x83): uint32 LE next free block at 0; 512-byte blocks;
//   a memo runs from its block to 0x1A 0x1A (or a single 0x1A).
// .DBT, IV layout (0x8B, 0xCB): uint32 LE next free block at 0, uint16 LE
//   block size at 20 (0 means 512); a memo starts FF FF 08 00, then uint32 LE
//   length counting these 8 bytes, then the data.
// .FPT (0xF5, 0xFB, 0x30-0x32): uint32 BE next free block at 0, uint16 BE
//   block size at 6; a memo starts with uint32 BE type (1 text, 0 picture)
//   and uint32 BE length, then the data.
// The memo file has the table's base name; its name case may differ from the
// table's (calls.dbf with calls.FPT), so it is looked up case-insensitively.
#pragma once

#include <memory>
#include <string>

#include "xbase/dbf_format.h"
#include "xbase/io.h"

namespace xbase {

// The memo file that belongs to table `dbf_path` in `kind`, found whatever the
// case of its name; empty when there is none.
std::string find_memo_file(Env& env, const std::string& dbf_path, MemoKind kind);

// Memos longer than this are refused as damaged rather than read into memory.
constexpr uint32_t kMaxMemoBytes = 64u << 20;

// Pure decoding of one memo from the bytes at its block (for tests and fuzzing):
// `at` holds the bytes from the block start (as many as are available).
// Sets *need when more bytes are needed (returns an empty string then).
base::Result<std::string> decode_memo(MemoKind kind, std::string_view at, uint64_t offset,
                                      const std::string& path, size_t* need);

class MemoFile {
  public:
    static base::Result<std::unique_ptr<MemoFile>> open(Env& env, const std::string& path,
                                                        MemoKind kind);
    // The memo in block `block` (0: none, the empty text).
    base::Result<std::string> read(uint32_t block);
    uint32_t block_size() const { return block_size_; }
    const std::string& path() const { return path_; }

  private:
    MemoFile(std::unique_ptr<File> f, std::string path, MemoKind kind, uint32_t bs)
        : file_(std::move(f)), path_(std::move(path)), kind_(kind), block_size_(bs) {}
    std::unique_ptr<File> file_;
    std::string path_;
    MemoKind kind_;
    uint32_t block_size_;
};

}  // namespace xbase
