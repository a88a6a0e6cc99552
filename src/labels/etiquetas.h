// The label queue and label printing.
//
// A function that produces price labels (item registration, stock entries,
// stock counts, labels on demand) keeps one label queue for its run:
//
//   auto fila = LabelQueue::create(run);        // arquivo17 names it
//   ... for each item, with the item in the work variables:
//   if (fila) fila->append(run, labels_for(run.item.yeqtde), LabelBars::Ean13);
//   ... at the end:
//   print_queued_labels(run, fila.get());       // prints what it holds, then removes it
//
// The queue is a table with the structure of the template TEMPETIQ, created
// in the working folder under a name of its own (see label_tables.h for the
// fields). The name is reserved with an exclusive create that follows no
// link: two workstations never share a queue, and a link planted under a
// guessed name is never written through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/decimal.h"
#include "run/run.h"
#include "xbase/table.h"

namespace est {

// Labels for a quantity: one for each whole unit, none for 0 or less
// (2,5 units give 2 labels).
int64_t labels_for(const base::Decimal& quantity);

// What goes into the bar pattern field of a row.
enum class LabelBars {
    Ean13,  // the EAN-13 pattern of the item's bar code (blank when it has none)
    None,   // left blank (rows of the stock count)
};

class LabelQueue {
  public:
    // Creates the queue from TEMPETIQ and opens it; run.labels.arquivo17 gets its
    // name (without ".DBF"). nullptr when the error handler said continue
    // (a missing template, a folder that cannot be written): the function
    // then goes on without labels.
    static std::unique_ptr<LabelQueue> create(Run& run);
    // Closes the queue and deletes its file, if remove() has not. The queue
    // keeps a reference to its run and must not outlive it.
    ~LabelQueue();
    LabelQueue(const LabelQueue&) = delete;
    LabelQueue& operator=(const LabelQueue&) = delete;

    // Appends `rows` identical rows for the item in the work variables:
    // xcodig the code right-aligned in six, xnomep yenome, xunida yeunid,
    // xprecv the sale price yeprve (the purchase price yeprco in the
    // Receitas mode), xcodbr yecodb, wwbarras as `bars` says. Returns the
    // rows appended: fewer when a write failed and the handler said continue.
    int64_t append(Run& run, int64_t rows, LabelBars bars = LabelBars::Ean13);

    // Rows appended so far.
    int64_t count() const { return count_; }
    // The table's name without extension ("ET3F9A2C") and its file.
    const std::string& name() const { return name_; }
    std::string file() const { return name_ + ".DBF"; }

    // Closes the queue and deletes its file through the error handler;
    // run.labels.arquivo17 is cleared. Safe to call twice.
    void remove(Run& run);

  private:
    LabelQueue(Run& run, std::string name, std::unique_ptr<xbase::Table> table)
        : run_(run), name_(std::move(name)), table_(std::move(table)) {}

    Run& run_;
    std::string name_;
    std::unique_ptr<xbase::Table> table_;
    int64_t count_ = 0;
    bool removed_ = false;
};

// Reserves a queue file in `dir` and writes the empty table with `fields`
// into it: names come from `next_name` (without ".DBF") until one can be
// created exclusively; a name held by a file or a link is passed over and
// left alone. `name_out` gets the name taken. (LabelQueue::create uses it
// with random names; tests give their own.)
base::Status make_queue_file(xbase::Env& env, const std::filesystem::path& dir,
                             const xbase::Fields& fields, const base::Date& today,
                             const std::function<std::string()>& next_name, std::string& name_out);

// ETIQUETAS: prints the queue named by run.labels.arquivo17 (it must exist and hold
// at least one row). Asks the label type (opcetiq4) and, on sheet stocks,
// the first position; fills TEMPETCB with the blank rows for the used
// positions and the queue's rows; asks whether to print the price unless
// the setting opprveneti answers it; runs the stock's layout into a preview
// from which the user prints. Leaves qualetiq, etiqext, querbarras and
// imprprven set. The caller closes and deletes its queue afterwards.
void ETIQUETAS(Run& run);

// The end of a function that queued labels: when `print` and the queue
// holds rows, prints them (ETIQUETAS, any label type, no extra text); then
// removes the queue. Nothing to do without a queue.
void print_queued_labels(Run& run, LabelQueue* fila, bool print = true);

}  // namespace est
