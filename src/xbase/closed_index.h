// Stands in for an attached index file while its file is replaced: the
// table's own handle on the old file is closed first (an SMB share refuses
// to rename over a file that any open holds, ours included). It still
// gives the key of a record; every read and write fails cleanly.
#pragma once

#include <string>
#include <utility>

#include "xbase/expr.h"
#include "xbase/keyed_index.h"

namespace xbase {

class ClosedIndex final : public KeyedIndex {
  public:
    ClosedIndex(std::string path, KeyExpr expr) : path_(std::move(path)), expr_(std::move(expr)) {}
    const std::string& path() const override { return path_; }
    const std::string& expression() const override { return expr_.text(); }
    uint32_t key_length() const override { return expr_.length(); }
    std::string key_of(std::string_view record) const override { return expr_.key_of(record); }
    base::Status insert(std::string_view, uint32_t) override { return closed(); }
    base::Status erase(std::string_view, uint32_t) override { return closed(); }
    base::Status replace(std::string_view, std::string_view, uint32_t) override { return closed(); }
    base::Result<Entry> first() override { return closed(); }
    base::Result<Entry> last() override { return closed(); }
    base::Result<Entry> seek(std::string_view) override { return closed(); }
    base::Result<Entry> next(const Entry&) override { return closed(); }
    base::Result<Entry> prev(const Entry&) override { return closed(); }

  private:
    base::Status closed() const {
        return base::Status::error(base::Code::IOError, "index", path_, 0,
                                   "the index file was closed for its rebuild and could not be "
                                   "opened again");
    }
    std::string path_;
    KeyExpr expr_;
};

}  // namespace xbase
