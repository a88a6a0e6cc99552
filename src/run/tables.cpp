/*
 * Opens the working folder's tables with their indexes and finds records by key. open_table runs
 * the whole opening under Run::attempt, so its failures reach the error handler; the two seeks
 * return theirs to the caller instead. They need a controlling index that is an IndexFile, which
 * open_table provides when given index names.
 */
#include "run/tables.h"

#include "xbase/index_file.h"

namespace est {

xbase::TableOptions table_options(Run& r, OpenSpec spec) {
    xbase::TableOptions o;
    o.mode = spec.mode;
    o.retry_ms = r.retry_ms;
    o.hide_deleted = spec.hide_deleted;
    return o;
}

std::string index_path(const Run& r, const std::string& index_name) {
    return r.file(index_name + kIndexExt).string();
}

std::unique_ptr<xbase::Table> open_table(Run& r, const std::string& name,
                                         const std::vector<std::string>& indexes, OpenSpec spec) {
    std::unique_ptr<xbase::Table> t;
    std::string path = r.file(name).string();
    std::string op = "USE " + name;
    if (!indexes.empty()) {
        op += " INDEX ";
        // Names "A" and "B" give "USE <name> INDEX A, B", the text the error handler receives.
        for (size_t i = 0; i < indexes.size(); ++i) op += (i ? ", " : "") + indexes[i];
    }
    // Each retry starts again from the table itself. t is filled only after every index is
    // attached and the order set, so a failure part-way drops the half-opened table and Continue
    // returns nullptr.
    r.attempt(op, [&]() -> base::Status {
        auto res = xbase::Table::open(*r.env, path, table_options(r, spec));
        if (!res) return res.status();
        std::unique_ptr<xbase::Table> opened = std::move(res).value();
        xbase::IndexOptions io;
        if (spec.index_cache_pages > 0) io.cache_pages = spec.index_cache_pages;
        // Synced writes: every index commit reaches the disk with its record.
        io.sync = r.profile.gravacao_sincronizada;
        for (const std::string& idx : indexes) {
            auto ix = xbase::IndexFile::open(*r.env, index_path(r, idx), opened->fields(),
                                             r.functions, io);
            if (!ix) return ix.status();
            opened->attach_index(std::move(ix).value());
        }
        // Orders count from 1, so this selects the first index attached; a table opened without
        // indexes skips it.
        if (!indexes.empty())
            if (auto s = opened->set_order(1); !s) return s;
        t = std::move(opened);
        return base::Status::ok();
    });
    return t;
}

}  // namespace est

namespace est {

namespace {
const xbase::KeyExpr* controlling_expr(xbase::Table& t) {
    // The cast gives null when no index controls the table or it is of another class; the seeks
    // turn that into InvalidArgument.
    auto* ix = dynamic_cast<xbase::IndexFile*>(t.index(t.order()));
    return ix ? &ix->key_expr() : nullptr;
}
}  // namespace

base::Result<bool> seek_number(xbase::Table& t, const base::Decimal& value) {
    const xbase::KeyExpr* e = controlling_expr(t);
    if (!e)
        return base::Status::error(base::Code::InvalidArgument, "seek", t.path(), 0, "no index");
    // The index's own expression encodes the value, so the key matches the form its entries are
    // stored in.
    auto key = e->seek_key(value);
    if (!key) return key.status();
    return t.seek(*key);
}

base::Result<bool> seek_text(xbase::Table& t, std::string_view text) {
    const xbase::KeyExpr* e = controlling_expr(t);
    if (!e)
        return base::Status::error(base::Code::InvalidArgument, "seek", t.path(), 0, "no index");
    auto key = e->seek_key(text);
    if (!key) return key.status();
    return t.seek(*key);
}

}  // namespace est
