// IndexFile::build: sort the entries (in memory, or in sorted runs merged
// from files beside the index when they pass BuildOptions::memory_limit),
// write full leaves left to right and the branch levels above them to a
// new file beside `path` (create_beside's name) and sync it; build renames
// it over `path`, build_beside leaves that to a swap of a whole set.
//
// Run files are `path` + ".run" + N: each a plain array of sorted entries
// (key, recno big-endian). They and the ".new" file are removed whatever
// happens; a crash may leave them behind, and the next build overwrites them.
#include <algorithm>
#include <cstring>
#include <queue>

#include "xbase/index_file.h"

namespace xbase {

using base::Code;
using base::Status;
using namespace ixf;

namespace {

constexpr size_t kWriteChunk = size_t{1} << 20;

uint64_t be64_prefix(const char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < n ? static_cast<unsigned char>(p[i]) : 0u);
    return v;
}

// Sorts n packed entries of `es` bytes in place.
void sort_entries(std::string& buf, size_t es) {
    const size_t n = buf.size() / es;
    struct Item {
        uint64_t prefix;
        uint32_t idx;
    };
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i)
        items[i] = {be64_prefix(buf.data() + i * es, es), static_cast<uint32_t>(i)};
    const char* base = buf.data();
    const size_t rest = es > 8 ? es - 8 : 0;
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return rest && std::memcmp(base + a.idx * es + 8, base + b.idx * es + 8, rest) < 0;
    });
    std::string out(buf.size(), '\0');
    for (size_t i = 0; i < n; ++i) std::memcpy(out.data() + i * es, base + items[i].idx * es, es);
    buf.swap(out);
}

// Writes the tree bottom-up as sorted entries arrive.
class TreeWriter {
  public:
    TreeWriter(File& f, uint32_t page_size, uint32_t key_length)
        : f_(f),
          P_(page_size),
          K_(key_length),
          E_(key_length + 4),
          leaf_cap_(leaf_capacity(page_size, key_length)),
          branch_cap_(branch_capacity(page_size, key_length)) {}

    Status add(std::string_view e) {
        if (!prev_.empty() && std::memcmp(prev_.data(), e.data(), E_) >= 0) {
            uint32_t recno = get_be32(e.data() + K_);
            return Status::error(Code::InvalidArgument, "build index", f_.path(), 0,
                                 "record " + std::to_string(recno) + " is given twice");
        }
        prev_.assign(e);
        leaf_.append(e);
        ++entries_;
        if (leaf_.size() == static_cast<size_t>(leaf_cap_) * E_) return flush_leaf();
        return Status::ok();
    }

    Status finish(Header& h) {
        if (!leaf_.empty())
            if (Status s = flush_leaf(); !s) return s;
        int level = 0;
        while (level_.size() > 1) {
            ++level;
            std::vector<std::pair<std::string, ChildRef>> up;
            const size_t per = branch_cap_ + 1;
            for (size_t i = 0; i < level_.size();) {
                size_t take = std::min(per, level_.size() - i);
                // never leave a last branch with a single child
                if (level_.size() - i - take == 1) take = (level_.size() - i) / 2;
                std::string seps;
                std::vector<ChildRef> kids;
                for (size_t j = 0; j < take; ++j) {
                    if (j > 0) seps += level_[i + j].first;
                    kids.push_back(level_[i + j].second);
                }
                ChildRef r = put(false, level, seps, kids);
                up.emplace_back(level_[i].first, r);
                i += take;
            }
            level_.swap(up);
        }
        if (Status s = flush(); !s) return s;
        h.page_size = P_;
        h.key_length = K_;
        h.height = static_cast<uint8_t>(level_.empty() ? 0 : level + 1);
        h.counter = 1;
        h.root = level_.empty() ? 0 : level_[0].second.pgno;
        h.root_crc = level_.empty() ? 0 : level_[0].second.crc;
        h.page_count = next_;
        h.entries = entries_;
        return Status::ok();
    }

  private:
    Status flush_leaf() {
        std::string first = leaf_.substr(0, E_);
        ChildRef r = put(true, 0, leaf_, {});
        level_.emplace_back(std::move(first), r);
        leaf_.clear();
        if (out_.size() >= kWriteChunk) return flush();
        return Status::ok();
    }
    ChildRef put(bool leaf, int level, std::string_view ents, const std::vector<ChildRef>& kids) {
        uint32_t pg = next_++;
        std::string page = encode_page(P_, K_, leaf, level, pg, 1, ents, kids);
        if (out_.empty()) out_first_ = pg;
        out_ += page;
        return {pg, PageView(page.data(), K_).crc()};
    }
    Status flush() {
        if (out_.empty()) return Status::ok();
        Status s = f_.write_at(page_offset(out_first_, P_), out_.data(), out_.size());
        out_.clear();
        return s;
    }

    File& f_;
    const uint32_t P_, K_, E_, leaf_cap_, branch_cap_;
    std::string prev_, leaf_, out_;
    uint32_t next_ = 1, out_first_ = 1;
    uint64_t entries_ = 0;
    std::vector<std::pair<std::string, ChildRef>> level_;  // first entry and page of each node
};

// Collects entries; spills sorted runs to files when the buffer is full.
class Sorter {
  public:
    Sorter(Env& env, std::string base, size_t es, size_t limit)
        : env_(env), base_(std::move(base)), es_(es), limit_(std::max(limit, es * 16)) {}
    ~Sorter() {
        for (auto& r : runs_) (void)env_.remove(r);
    }

    Status add(std::string_view key, uint32_t recno) {
        size_t at = buf_.size();
        buf_.append(key);
        buf_.resize(at + es_);
        put_be32(buf_.data() + at + key.size(), recno);
        if (buf_.size() >= limit_) return spill();
        return Status::ok();
    }

    // Hands every entry, in order, to `w`.
    Status drain(TreeWriter& w) {
        if (runs_.empty()) {
            sort_entries(buf_, es_);
            for (size_t i = 0; i < buf_.size(); i += es_)
                if (Status s = w.add(std::string_view(buf_).substr(i, es_)); !s) return s;
            return Status::ok();
        }
        if (!buf_.empty())
            if (Status s = spill(); !s) return s;
        return merge(w);
    }

  private:
    struct Run {
        std::unique_ptr<File> f;
        uint64_t off = 0, size = 0;
        std::string buf;
        size_t pos = 0;
    };

    Status spill() {
        sort_entries(buf_, es_);
        std::string name = base_ + ".run" + std::to_string(runs_.size());
        runs_.push_back(name);
        auto f = env_.open(name, {.write = true, .create = true, .truncate = true});
        if (!f) return f.status();
        for (size_t i = 0; i < buf_.size(); i += kWriteChunk)
            if (Status s =
                    (*f)->write_at(i, buf_.data() + i, std::min(kWriteChunk, buf_.size() - i));
                !s)
                return s;
        buf_.clear();
        return Status::ok();
    }

    Status fill(Run& r) {
        size_t chunk = std::max<size_t>(es_, (size_t{64} << 10) / es_ * es_);
        size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, r.size - r.off));
        r.buf.resize(want);
        r.pos = 0;
        size_t got = 0;
        if (Status s = r.f->read_at(r.off, r.buf.data(), want, &got); !s) return s;
        if (got != want)
            return Status::error(Code::IOError, "read", r.f->path(), 0, "sort run cut short");
        r.off += want;
        return Status::ok();
    }

    Status merge(TreeWriter& w) {
        std::vector<Run> runs(runs_.size());
        for (size_t i = 0; i < runs_.size(); ++i) {
            auto f = env_.open(runs_[i], {});
            if (!f) return f.status();
            runs[i].f = std::move(f).value();
            auto size = runs[i].f->size();
            if (!size) return size.status();
            runs[i].size = *size;
            if (Status s = fill(runs[i]); !s) return s;
        }
        auto cur = [&](size_t i) { return std::string_view(runs[i].buf).substr(runs[i].pos, es_); };
        auto later = [&](size_t a, size_t b) {
            return std::memcmp(cur(a).data(), cur(b).data(), es_) > 0;
        };
        std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
        for (size_t i = 0; i < runs.size(); ++i)
            if (!runs[i].buf.empty()) heap.push(i);
        while (!heap.empty()) {
            size_t i = heap.top();
            heap.pop();
            if (Status s = w.add(cur(i)); !s) return s;
            Run& r = runs[i];
            r.pos += es_;
            if (r.pos == r.buf.size()) {
                if (r.off == r.size) continue;
                if (Status s = fill(r); !s) return s;
            }
            heap.push(i);
        }
        return Status::ok();
    }

    Env& env_;
    std::string base_;
    size_t es_, limit_;
    std::string buf_;
    std::vector<std::string> runs_;
};

}  // namespace

Result<std::string> IndexFile::build_beside(Env& env, const std::string& path, const KeyExpr& expr,
                                            const Feed& feed, const BuildOptions& options) {
    const uint32_t K = expr.length();
    if (K < 1 || K > kMaxKey || expr.text().empty() || expr.text().size() > kMaxExpr)
        return Status::error(Code::InvalidArgument, "build index", path, 0,
                             "the key expression is empty or too long");
    Status st;
    std::string tmp;
    {
        // Another workstation may be building the same index at this moment
        // (each under exclusive use of its own table, or of one table in
        // turn): every temporary file gets a name of its own.
        auto made = create_beside(env, path);
        if (!made) return made.status();
        tmp = made->path;
        Sorter sorter(env, tmp, K + 4, options.memory_limit);
        st = feed([&](std::string_view key, uint32_t recno) -> Status {
            if (key.size() != K || recno == 0)
                return Status::error(Code::InvalidArgument, "build index", path, 0,
                                     "a key of " + std::to_string(key.size()) +
                                         " bytes for record " + std::to_string(recno) +
                                         "; the index wants " + std::to_string(K));
            return sorter.add(key, recno);
        });
        if (!st) {
            made->file.reset();
            (void)env.remove(tmp);
            return st;
        }
        auto* f = &made->file;
        File& file = **f;
        Header h;
        TreeWriter w(file, page_size_for(K), K);
        st = sorter.drain(w);
        if (st) st = w.finish(h);
        if (st) {
            h.key_type = static_cast<uint8_t>(expr.type());
            h.expression = expr.text();
            // Both slots hold the new tree: slot 1 with counter 1, slot 0 with 2.
            std::string s1 = encode_header(h);
            h.counter = 2;
            std::string s0 = encode_header(h);
            s0.resize(kSlotSize, '\0');
            s1.resize(kSlotSize, '\0');
            st = file.write_at(0, (s0 + s1).data(), kHeaderArea);
        }
        if (st) st = file.sync();
        f->reset();
    }
    if (!st) {
        (void)env.remove(tmp);
        return st;
    }
    return tmp;
}

Status IndexFile::build(Env& env, const std::string& path, const KeyExpr& expr, const Feed& feed,
                        const BuildOptions& options) {
    auto tmp = build_beside(env, path, expr, feed, options);
    if (!tmp) return tmp.status();
    // Nobody keeps an index open without its table, and the rebuild has
    // the table for exclusive use, its own handle on the old index
    // closed: the rename is retried only for a network client that has
    // not let go yet.
    std::unique_ptr<File> none;
    Status st = replace_by_rename(env, *tmp, path, &none, nullptr, 0);
    if (!st) (void)env.remove(*tmp);
    return st;
}

Status IndexFile::create(Env& env, const std::string& path, const KeyExpr& expr) {
    return build(env, path, expr, [](const Emit&) { return Status::ok(); });
}

}  // namespace xbase
