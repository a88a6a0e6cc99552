// Whole-table operations: zap, pack, copy, append from a table or a text file, scan.
//
// Zap empties the table in place (header, then truncation to it). Pack,
// copy and create write a complete new file beside the target under a name
// of their own (create_beside), sync it and rename it over the old one under
// exclusive use (replace_by_rename), so a crash leaves either the old table
// or the new one, never half of either.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/cp1252.h"
#include "xbase/csv.h"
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

// Copies a file through the Env to `to` (a file beside, renamed over it
// while `to` is held for exclusive use).
Status copy_file(Env& env, const std::string& from, const std::string& to, int64_t retry_ms) {
    std::string bytes;
    Status s = read_all(env, from, &bytes);
    if (!s) return s;
    auto held = claim_exclusive(env, to, retry_ms);
    if (!held) return held.status();
    auto tmp = create_beside(env, to);
    if (!tmp) return tmp.status();
    s = tmp->file->write_at(0, bytes.data(), bytes.size());
    if (s) s = tmp->file->sync();
    tmp->file.reset();
    if (s) s = replace_by_rename(env, tmp->path, to, &*held, nullptr, retry_ms);
    if (!s) (void)env.remove(tmp->path);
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

Status Table::replace_file(const std::vector<uint32_t>& keep, uint32_t* kept) {
    remove_leftovers_beside(env_, path_);  // exclusive use: nobody else writes one now
    auto tmp = create_beside(env_, path_);
    if (!tmp) return tmp.status();
    Status s = write_new_file(*file_, h_, &tmp->file, keep, today());
    // A file of our own name: nobody else can have it, so this lock is ours
    // at once and keeps everyone out of the new table from its first moment.
    if (s) s = locker_.lock_open_mode(*tmp->file, true);
    if (s) s = replace_by_rename(env_, tmp->path, path_, &file_, &tmp->file, locker_.retry_ms());
    if (!s) {
        tmp->file.reset();
        (void)env_.remove(tmp->path);
        if (!file_) {
            // Neither the old file nor the new one could be taken back for
            // exclusive use: another workstation has the table now.
            auto f = env_.open(path_, {});
            if (f) file_ = std::move(f).value();
            broken_ = true;
            if (!file_) return s;
        }
        return s;  // the table itself is untouched
    }
    file_ = std::move(tmp->file);
    *kept = static_cast<uint32_t>(keep.size());
    h_.header_count = *kept;
    h_.last_update = today();
    date_touched_ = true;
    count_ = *kept;
    window_records_ = 0;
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
    std::vector<std::vector<Entry>> old_entries(indexes_.size());
    for (size_t k = 0; k < indexes_.size(); ++k) {
        auto e = indexes_[k]->first();
        while (e && e->valid()) {
            old_entries[k].push_back(*e);
            e = indexes_[k]->next(old_entries[k].back());
        }
        if (!e) return e.status();
    }
    uint32_t kept = 0;
    s = keep_live ? replace_file(keep, &kept) : truncate_in_place();
    if (!s) return s;
    for (size_t k = 0; k < indexes_.size(); ++k) {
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

    if (h_.memo_kind() != MemoKind::None) {
        std::string memo = find_memo_file(env_, path_, h_.memo_kind());
        if (!memo.empty()) {
            std::filesystem::path d(dest);
            std::string ext = std::filesystem::path(memo).extension().string();
            s = copy_file(env_, memo, (d.parent_path() / d.stem()).string() + ext,
                          locker_.retry_ms());
            if (!s) return s;
        }
    }
    auto tmp = create_beside(env_, dest);
    if (!tmp) return tmp.status();
    s = write_new_file(*file_, h_, &tmp->file, keep, today());
    tmp->file.reset();
    if (s) s = replace_by_rename(env_, tmp->path, dest, &*held, nullptr, locker_.retry_ms());
    if (!s) (void)env_.remove(tmp->path);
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
