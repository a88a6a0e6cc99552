// CUPS destinations through libcups. The spooler is the one libcups finds
// (CUPS_SERVER, client.conf, the local socket).
#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "print/printer.h"

namespace print::cups {

// The destinations with their default media (the queue's "media" default,
// Letter when it has none) and state. Empty when the spooler does not
// answer; `answered` (when given) tells that case from a spooler without
// queues.
std::vector<PrinterInfo> destinations(bool* answered = nullptr);

// Submits `pdf` to the destination `name` as one job with a `media=` option
// of `paper` (and `copies=` for options.copies above 1), then waits up to options.wait_ms for the
// job to complete. A print system that cannot be reached, a stopped or
// rejecting queue and a job the queue aborted are PrinterNotReady. `job_id`
// receives the job's number once it was created.
base::Status submit_pdf(const std::string& name, const std::string& pdf, const Paper& paper,
                        const PrintOptions& options, int* job_id = nullptr);
// The same with the PDF read from the file `fd` from its start (a job
// spooled page by page), sent as it is read.
base::Status submit_pdf_file(const std::string& name, int fd, const Paper& paper,
                             const PrintOptions& options, int* job_id = nullptr);

// The media name CUPS knows for a paper size ("na_letter_8.5x11in",
// "custom_104x25mm_104x25mm").
std::string media_name(const Paper& paper);

}  // namespace print::cups
