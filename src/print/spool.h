// A page spool: the pages of a document kept in a nameless temporary file
// as they come, read back one at a time, so a preview of a document of any
// length holds the page it shows. Pictures are kept in memory, once each
// (a document has a few, shared by its pages).
//
// The file is this program's own and lives only as long as the spool: each
// page is its elements one after another, numbers as they lie in memory.
#pragma once

#include <memory>
#include <vector>

#include "base/status.h"
#include "print/page.h"

namespace print {

// What a preview shows: the document's paper and kind, and its pages by
// number.
class PageSource {
  public:
    virtual ~PageSource() = default;
    // Paper, margins and kind; no pages.
    virtual const Document& header() const = 0;
    virtual size_t page_count() const = 0;
    virtual base::Result<Page> page(size_t index) const = 0;
};

// A document held whole as a page source.
class DocumentPages final : public PageSource {
  public:
    explicit DocumentPages(const Document& doc);
    const Document& header() const override { return header_; }
    size_t page_count() const override { return doc_.pages.size(); }
    base::Result<Page> page(size_t index) const override;

  private:
    const Document& doc_;
    Document header_;
};

class PageSpool final : public PageSink, public PageSource {
  public:
    // A spool for pages of `header`'s paper and kind, in the temporary folder.
    static base::Result<std::unique_ptr<PageSpool>> open(const Document& header);
    ~PageSpool() override;
    PageSpool(const PageSpool&) = delete;
    PageSpool& operator=(const PageSpool&) = delete;

    // The next page; a fault is kept (status()) and the page dropped.
    void page(Page page) override;
    base::Status status() const { return status_; }

    const Document& header() const override { return header_; }
    // The paper, margins and kind of the pages (when they are known only
    // once the pages begin).
    void set_header(const Document& header);
    size_t page_count() const override { return offsets_.size(); }
    // Page `index` (from 0) read back; InvalidArgument for one it does not have.
    base::Result<Page> page(size_t index) const override;

  private:
    PageSpool(const Document& header, int fd);

    Document header_;
    int fd_;
    uint64_t end_ = 0;
    std::vector<uint64_t> offsets_;  // where each page starts; page i ends where i+1 starts
    std::vector<std::shared_ptr<const Jpeg>> pictures_;
    base::Status status_;
};

}  // namespace print
