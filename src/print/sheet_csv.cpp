// The .csv writer of spreadsheet jobs: fields as Brazilian spreadsheets
// read them (see sheet.h), written to the job's temporary through a buffer
// of its own, so a long report streams in constant memory.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/cp1252.h"
#include "print/job_file.h"
#include "print/sheet.h"

namespace print {

namespace {

// Bytes gathered before a write (65536). It is tested after a whole line, so the buffer can pass
// it by up to one line.
constexpr size_t kFlushAt = 1 << 16;

// Lines are built in buf_ and reach the job's descriptor only through flush(); finish() writes the
// rest and then publishes the job under its number.
class CsvJob : public SheetJob {
  public:
    CsvJob(JobFile job, const SheetSpec& spec) : job_(std::move(job)), spec_(spec) {
        buf_ = "\xEF\xBB\xBF";  // UTF-8 byte-order mark
        for (size_t c = 0; c < spec_.columns.size(); ++c) {
            if (c > 0) buf_ += ';';
            quoted(sheet_title(spec_.columns[c].title));
        }
        buf_ += "\r\n";
    }
    // Runs after finish() too, so discard_job must accept a job already published or discarded.
    ~CsvJob() override { discard_job(job_); }

    void row(const std::vector<SheetValue>& values) override {
        // A late item would land below the totals, outside the data region; it is dropped and not
        // counted.
        if (summary_started_) return;
        line(values.size(), [&](size_t c) -> const SheetValue* {
            return c < values.size() ? &values[c] : nullptr;
        });
        ++rows_;
    }

    void summary(const std::vector<SheetCell>& cells) override {
        if (!summary_started_) {
            summary_started_ = true;
            buf_ += "\r\n";
        }
        line(spec_.columns.size(), [&](size_t c) -> const SheetValue* {
            // The first cell naming the column wins. Its sum flag is not read, as the value itself
            // is written.
            for (const SheetCell& cell : cells)
                if (cell.column == c) return &cell.value;
            return nullptr;
        });
    }

    void footer(const std::vector<std::string>&) override {}
    uint64_t rows() const override { return rows_; }

    base::Status finish(std::string* path) override {
        flush();
        if (!error_) {
            discard_job(job_);
            return error_;
        }
        return publish_job(job_, ".csv", path);
    }

  private:
    // The spec's columns set the field count: with three columns, a one-value row ends in ";;" and
    // a fourth value is ignored.
    template <class Get>
    void line(size_t, Get get) {
        for (size_t c = 0; c < spec_.columns.size(); ++c) {
            if (c > 0) buf_ += ';';
            if (const SheetValue* v = get(c)) field(spec_.columns[c], *v);
        }
        buf_ += "\r\n";
        if (buf_.size() >= kFlushAt) flush();
    }

    void quoted(const std::string& utf8) {
        buf_ += '"';
        for (char ch : utf8) {
            if (ch == '"') buf_ += '"';
            buf_ += ch;
        }
        buf_ += '"';
    }

    // Blank values, empty text and empty dates write nothing, leaving the field empty between its
    // separators.
    void field(const SheetColumn& col, const SheetValue& v) {
        if (const auto* t = std::get_if<std::string>(&v)) {
            const std::string s = sheet_text(*t);
            if (!s.empty()) quoted(s);
        } else if (const auto* d = std::get_if<base::Decimal>(&v)) {
            // A number in a column of another kind gets two places: 1234.5 becomes 1234,50.
            buf_ += d->format(col.kind == SheetKind::Number ? col.decimals : 2, ',', '\0');
        } else if (const auto* date = std::get_if<base::Date>(&v)) {
            if (!date->empty()) buf_ += date->dmy();
        }
    }

    void flush() {
        size_t done = 0;
        // error_ tests true while all is well. A write may take only part of the buffer, so the
        // loop resumes at done.
        while (error_ && done < buf_.size()) {
            ssize_t w = ::write(job_.fd, buf_.data() + done, buf_.size() - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                error_ = base::Status::error(base::Code::IOError, "write print job",
                                             job_.tmp_shown(), errno, std::strerror(errno));
                break;
            }
            done += static_cast<size_t>(w);
        }
        // Cleared after a failure too, so later rows don't pile up in memory.
        buf_.clear();
    }

    JobFile job_;
    SheetSpec spec_;
    std::string buf_;
    uint64_t rows_ = 0;
    bool summary_started_ = false;
    // The first write failure stays here, stops further writes and is returned by finish().
    base::Status error_;
};

}  // namespace

// sheet.cpp declares this function itself, so a changed signature must be changed there as well.
std::unique_ptr<SheetJob> make_csv_job(JobFile job, const SheetSpec& spec) {
    return std::make_unique<CsvJob>(std::move(job), spec);
}

}  // namespace print
