// Whole-table operations: zap, pack, copy, append from a table or a text file, scan.
//
// Zap empties the table in place (header, then truncation to it). Pack and
// copy write every file they replace complete beside it under a name of its
// own (create_beside), sync it and put the set in place under exclusive use
// as one swap led by the table (swap.h): a pack's table with its index
// files, a copy's table with its memo file. A crash leaves the old set or
// the new one, never half of either, nor a table with another generation's
// index or memo.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/cp1252.h"
#include "xbase/closed_index.h"
#include "xbase/csv.h"
#include "xbase/index_file.h"
#include "xbase/reindex.h"
#include "xbase/swap.h"
#include "xbase/table.h"

namespace xbase {

using base::Result;

namespace {

constexpr size_t kBatchBytes = 1 << 20;

Status read_all(Env& env, const std::string& path, std::string* out) {
    auto f = env.open(path, {});
    if (!f) return f.status();
    auto size = (*f)->size();
    if (!size) return size.status();
    out->assign(*size, '\0');
    size_t got = 0;
    Status s = (*f)->read_at(0, out->data(), out->size(), &got);
    out->resize(got);
    return s;
}

// Copies a file through the Env to a new file beside `to` (create_beside's
// name, in *built), synced: one file of a set that a swap puts in place.
Status copy_beside(Env& env, const std::string& from, const std::string& to, std::string* built) {
    std::string bytes;
    Status s = read_all(env, from, &bytes);
    if (!s) return s;
    auto tmp = create_beside(env, to);
    if (!tmp) return tmp.status();
    s = tmp->file->write_at(0, bytes.data(), bytes.size());
    if (s) s = tmp->file->sync();
    tmp->file.reset();
    if (!s) {
        (void)env.remove(tmp->path);
        return s;
    }
    *built = tmp->path;
    return s;
}

}  // namespace

// Writes the header of this table (its own bytes: variant, flags, code page,
// back-link kept) with `count` records, then the records `keep` in order,
// then 0x1A, into `tmp`, and syncs it.
static Status write_new_file(File& src, const TableHeader& h, std::unique_ptr<File>* f,
                             const std::vector<uint32_t>& keep, const base::Date& today) {
    std::string head(h.header_length, '\0');
    size_t got = 0;
    Status s = src.read_at(0, head.data(), head.size(), &got);
    if (!s) return s;
    std::string dc = encode_date_and_count(today, static_cast<uint32_t>(keep.size()), h.version);
    std::memcpy(&head[1], dc.data(), dc.size());
    s = (*f)->write_at(0, head.data(), head.size());
    if (!s) return s;
    const uint32_t rl = h.record_length;
    uint64_t out_off = h.header_length;
    std::string batch;
    std::string rec(rl, '\0');
    for (size_t k = 0; k < keep.size();) {
        // Runs of consecutive records are read in one call.
        size_t run = 1;
        while (k + run < keep.size() && keep[k + run] == keep[k] + run &&
               (run + 1) * rl <= kBatchBytes)
            ++run;
        batch.resize(run * rl);
        s = src.read_at(h.record_offset(keep[k]), batch.data(), batch.size(), &got);
        if (!s) return s;
        if (got < batch.size())
            return Status::error(Code::Corruption, "read", src.path(), 0,
                                 "record " + std::to_string(keep[k]) + " is cut short");
        s = (*f)->write_at(out_off, batch.data(), batch.size());
        if (!s) return s;
        out_off += batch.size();
        k += run;
    }
    const char eof = kEndOfFile;
    s = (*f)->write_at(out_off, &eof, 1);
    if (s) s = (*f)->sync();
    return s;
}

// The table and its index files replaced as one set (swap.h): the kept
// records written to a new table beside, a new file of every attached index
// file built from their keys (under the new table's record numbers) and
// checked, then all swapped in, the table first. Whoever opens the table
// next finds the old table with the old indexes or the new with the new,
// never an index that points at the other generation's records. Indexes
// that are not files are brought up to date by the caller.
Status Table::replace_file(const std::vector<uint32_t>& keep,
                           const std::vector<std::vector<std::string>>& new_keys, uint32_t* kept) {
    remove_leftovers_beside(env_, path_);  // exclusive use: nobody else writes one now
    struct Rebuilt {
        size_t k;
        std::string path;
        KeyExpr expr;
        IndexOptions options;
    };
    std::vector<Rebuilt> rebuilt;
    std::vector<Replacement> set;
    auto discard = [&] {
        for (const Replacement& r : set) (void)env_.remove(r.built);
    };
    for (size_t k = 0; k < indexes_.size(); ++k) {
        auto* ix = dynamic_cast<IndexFile*>(indexes_[k].get());
        if (!ix) continue;
        remove_leftovers_beside(env_, ix->path());
        const std::vector<std::string>& keys = new_keys[k];
        auto built = IndexFile::build_beside(
            env_, ix->path(), ix->key_expr(), [&](const IndexFile::Emit& emit) -> Status {
                for (size_t n = 0; n < keys.size(); ++n)
                    if (Status e = emit(keys[n], static_cast<uint32_t>(n + 1)); !e) return e;
                return Status::ok();
            });
        if (!built) {
            discard();
            return built.status();
        }
        set.push_back({*built, ix->path()});
        if (Status c = check_built_index(env_, *built, ix->key_expr(), keys.size()); !c) {
            discard();
            return c;
        }
        rebuilt.push_back({k, ix->path(), ix->key_expr(), ix->options()});
    }
    auto tmp = create_beside(env_, path_);
    if (!tmp) {
        discard();
        return tmp.status();
    }
    set.push_back({tmp->path, path_});
    Status s = write_new_file(*file_, h_, &tmp->file, keep, today());
    // A file of our own name: nobody else can have it, so this lock is ours
    // at once and keeps everyone out of the new table from its first moment.
    if (s) s = locker_.lock_open_mode(*tmp->file, true);
    if (!s) {
        tmp->file.reset();
        discard();
        return s;
    }
    // Our own handles on the old index files go before their files are
    // renamed over; the old table stays held until its own rename.
    for (const Rebuilt& r : rebuilt) indexes_[r.k] = std::make_unique<ClosedIndex>(r.path, r.expr);
    // The table goes first: where a share refuses its rename (another
    // workstation opened the old table in the moment it was let go), no
    // index was renamed yet and the swap is undone at once.
    std::rotate(set.begin(), set.end() - 1, set.end());
    bool placed = false;
    s = swap_set(env_, path_, set, &tmp->file, locker_.retry_ms(), &placed, &file_);
    if (!placed) {
        // Nothing was renamed: the old set stands, its indexes opened again.
        tmp->file.reset();
        discard();
        if (!file_) {
            // Neither the old file nor the new one could be taken back for
            // exclusive use: another workstation has the table now.
            auto f = env_.open(path_, {});
            if (f) file_ = std::move(f).value();
            broken_ = true;
            if (!file_) return s;
        }
        for (const Rebuilt& r : rebuilt) {
            auto again = IndexFile::open_as(env_, r.path, r.expr, r.options);
            if (!again) return fail(again.status());
            indexes_[r.k] = std::move(again).value();
        }
        return s;  // the table itself is untouched
    }
    if (!s) {
        // Part way: the marker stands and the next open of the table
        // finishes the swap. This open no longer knows which file it holds.
        if (!file_) file_ = std::move(tmp->file);
        if (!file_) {
            auto f = env_.open(path_, {});
            if (f) file_ = std::move(f).value();
        }
        broken_ = true;
        return s;
    }
    file_ = std::move(tmp->file);
    *kept = static_cast<uint32_t>(keep.size());
    h_.header_count = *kept;
    h_.last_update = today();
    date_touched_ = true;
    count_ = *kept;
    window_records_ = 0;
    for (const Rebuilt& r : rebuilt) {
        auto fresh = IndexFile::open_as(env_, r.path, r.expr, r.options);
        if (!fresh) return fail(fresh.status());
        indexes_[r.k] = std::move(fresh).value();
    }
    return Status::ok();
}

// Empties the table where it lies, under exclusive use (nobody else has it
// open, so nobody reads a half-emptied file): the header's count and date
// first, then the file cut to the header and the end-of-file byte. The
// record count always comes from the file size, so a crash between the
// steps leaves the old records (header count 0: a note of check) or no
// records (without the 0x1A, which readers tolerate), never a torn table.
Status Table::truncate_in_place() {
    const base::Date d = today();
    std::string dc = encode_date_and_count(d, 0);
    Status s = file_->write_at(1, dc.data(), dc.size());
    if (s) s = file_->truncate(h_.header_length);
    const char eof = kEndOfFile;
    if (s) s = file_->write_at(h_.header_length, &eof, 1);
    if (s) s = file_->sync();
    if (!s) return fail(s);
    h_.header_count = 0;
    h_.last_update = d;
    date_touched_ = true;
    count_ = 0;
    window_records_ = 0;
    return Status::ok();
}

Status Table::rewrite(bool keep_live) {
    Status s = check_writable(keep_live ? "pack" : "zap");
    if (!s) return s;
    if (mode_ != OpenMode::Exclusive)
        return Status::error(Code::InvalidArgument, keep_live ? "pack" : "zap", path_, 0,
                             "the table must be open for exclusive use");
    s = refresh_count();
    if (!s) return s;
    // Every entry of every attached index, and for pack the records kept.
    std::vector<uint32_t> keep;
    std::vector<std::vector<std::string>> new_keys(indexes_.size());
    if (keep_live) {
        for (uint32_t n = 1; n <= count_; ++n) {
            s = load(n, true);
            if (!s) return s;
            if (deleted()) continue;
            keep.push_back(n);
            for (size_t k = 0; k < indexes_.size(); ++k)
                new_keys[k].push_back(indexes_[k]->key_of(cur()));
        }
    }
    // Index files are rebuilt with a pack's new table (replace_file); the
    // others, and every index of a zap, lose their entries one by one.
    auto in_place = [&](size_t k) {
        return !keep_live || !dynamic_cast<IndexFile*>(indexes_[k].get());
    };
    std::vector<std::vector<Entry>> old_entries(indexes_.size());
    for (size_t k = 0; k < indexes_.size(); ++k) {
        if (!in_place(k)) continue;
        auto e = indexes_[k]->first();
        while (e && e->valid()) {
            old_entries[k].push_back(*e);
            e = indexes_[k]->next(old_entries[k].back());
        }
        if (!e) return e.status();
    }
    uint32_t kept = 0;
    std::vector<bool> rebuilt(indexes_.size());
    for (size_t k = 0; k < indexes_.size(); ++k) rebuilt[k] = !in_place(k);
    s = keep_live ? replace_file(keep, new_keys, &kept) : truncate_in_place();
    if (!s) return s;
    for (size_t k = 0; k < indexes_.size(); ++k) {
        if (rebuilt[k]) continue;
        for (const Entry& e : old_entries[k]) {
            s = indexes_[k]->erase(e.key, e.recno);
            if (!s) return fail(s);
        }
        for (uint32_t n = 0; n < kept; ++n) {
            s = indexes_[k]->insert(new_keys[k][n], n + 1);
            if (!s) return fail(s);
        }
    }
    set_eof();
    return Status::ok();
}

Status Table::share() {
    if (mode_ != OpenMode::Exclusive) return Status::ok();
    // A read lock over this open's own write lock replaces it at once; no
    // other open can hold any lock on the byte while we are exclusive.
    Status s = locker_.lock_open_mode(*file_, false);
    if (!s) return s;
    mode_ = OpenMode::Shared;
    return refresh_count();
}

Status Table::zap() {
    return rewrite(false);
}
Status Table::pack() {
    return rewrite(true);
}

Status Table::copy_to(const std::string& dest, const std::function<bool(const Table&)>& pred) {
    if (dest == path_)
        return Status::error(Code::InvalidArgument, "copy", dest, 0, "copy onto itself");
    Status s = refresh_count();
    if (!s) return s;
    auto held = claim_exclusive(env_, dest, locker_.retry_ms());
    if (!held) return held.status();
    // Pick the records, then put the cursor back where it was.
    const std::string saved_rec(cur());
    const uint32_t saved_recno = recno_;
    const bool saved_eof = eof_, saved_bof = bof_, saved_new = pending_new_;
    const Entry saved_cursor = cursor_;
    std::vector<uint32_t> keep;
    for (uint32_t n = 1; n <= count_ && s; ++n) {
        s = load(n, true);
        if (s && !deleted() && (!pred || pred(*this))) keep.push_back(n);
    }
    view_ = nullptr;
    rec_ = saved_rec;
    recno_ = saved_recno;
    eof_ = saved_eof;
    bof_ = saved_bof;
    pending_new_ = saved_new;
    cursor_ = saved_cursor;
    if (!s) return s;

    // The new table, and its memo file when the table has one, built beside
    // and swapped in as one set led by the table (swap.h), so that the
    // table is never read with another generation's memo file.
    std::vector<Replacement> set;
    auto discard = [&] {
        for (const Replacement& r : set) (void)env_.remove(r.built);
    };
    if (h_.memo_kind() != MemoKind::None) {
        std::string memo = find_memo_file(env_, path_, h_.memo_kind());
        if (!memo.empty()) {
            std::filesystem::path d(dest);
            std::string ext = std::filesystem::path(memo).extension().string();
            const std::string memo_dest = (d.parent_path() / d.stem()).string() + ext;
            std::string built;
            s = copy_beside(env_, memo, memo_dest, &built);
            if (!s) return s;
            set.push_back({built, memo_dest});
        }
    }
    auto tmp = create_beside(env_, dest);
    if (!tmp) {
        discard();
        return tmp.status();
    }
    set.push_back({tmp->path, dest});
    s = write_new_file(*file_, h_, &tmp->file, keep, today());
    tmp->file.reset();
    bool placed = false;
    if (s) s = swap_set(env_, dest, set, nullptr, locker_.retry_ms(), &placed, &*held);
    if (!placed) discard();
    return s;
}

Status Table::append_from(Table& src) {
    if (&src == this)
        return Status::error(Code::InvalidArgument, "append", path_, 0, "append from itself");
    Status s = check_writable("append");
    if (!s) return s;
    s = src.refresh_count();
    if (!s) return s;
    // For each of our fields: the source field of that name and how to copy it.
    struct Map {
        int to, from;
        bool raw;
    };
    std::vector<Map> map;
    auto numeric = [](char t) { return t == 'N' || t == 'F' || t == 'I' || t == 'Y' || t == 'B'; };
    for (int i = 0; i < field_count(); ++i) {
        const Field& to = h_.fields[i];
        if (to.type == '0') continue;
        int j = src.field_index(to.name);
        if (j < 0) continue;
        const Field& from = src.fields()[j];
        if (is_memo_type(to.type, h_.later_variant()) ||
            is_memo_type(from.type, src.h_.later_variant()))
            continue;  // memo pointers mean nothing in another table's memo file
        bool raw = from.type == to.type && from.length == to.length &&
                   from.decimals == to.decimals && to.type != 'V' && to.type != 'Q';
        map.push_back({i, j, raw});
    }
    const uint32_t total = src.count_;
    for (uint32_t n = 1; n <= total; ++n) {
        s = src.load(n, true);
        if (!s) return s;
        if (src.hide_deleted_ && src.deleted()) continue;
        new_record();
        if (src.deleted()) rec_[0] = kDeletedMark;
        for (const Map& m : map) {
            const Field& to = h_.fields[m.to];
            const Field& from = src.fields()[m.from];
            if (m.raw) {
                std::memcpy(&rec_[to.offset], src.cur().data() + from.offset, to.length);
            } else if (numeric(to.type) && numeric(from.type)) {
                s = set_decimal(m.to, src.get_decimal(m.from));
            } else if (to.type == 'C' || to.type == 'V') {
                std::string t = src.get_text(m.from);
                if (from.type != 'C') t = std::string(base::alltrim(t));
                s = set_text(m.to, t);
            } else {
                s = set_field_text(m.to, src.get_text(m.from), 0);
            }
            if (!s) return s;
        }
        s = write();
        if (!s) return s;
    }
    src.set_eof();
    return Status::ok();
}

Status Table::append_csv(const std::string& csv_path, uint32_t* rows) {
    std::string text;
    Status s = read_all(env_, csv_path, &text);
    if (!s) return s;
    return append_csv_text(text, rows);
}

Status Table::append_csv_text(std::string_view text, uint32_t* rows) {
    if (rows) *rows = 0;
    Status s = check_writable("append");
    if (!s) return s;
    std::vector<int> targets;
    for (int i = 0; i < field_count(); ++i)
        if (h_.fields[i].type != '0') targets.push_back(i);
    CsvReader reader(text);
    std::vector<std::string> values;
    while (reader.next(&values)) {
        new_record();
        size_t n = std::min(values.size(), targets.size());
        for (size_t k = 0; k < n; ++k) {
            s = set_field_text(targets[k], values[k], reader.line());
            if (!s) return s;
        }
        s = write();
        if (!s) return s;
        if (rows) ++*rows;
    }
    return Status::ok();
}

Status Table::scan(const std::function<bool(const Table&)>& cond,
                   const std::function<Status(Table&)>& body) {
    Status s = go_top();
    while (s && !eof_) {
        if (!cond || cond(*this)) {
            s = body(*this);
            if (!s) return s;
        }
        s = skip(1);
    }
    return s;
}

}  // namespace xbase
