#include "print/cups.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace print::cups {

namespace {

// cups_size_t and pwg sizes are in hundredths of a millimetre.
constexpr double kPtPerHmm = 72.0 / 2540.0;

base::Status not_ready(const std::string& name, const std::string& why) {
    return base::Status::error(base::Code::PrinterNotReady, "print", name, 0, why);
}

std::string last_error() {
    const char* s = cupsLastErrorString();
    return s ? s : "";
}

// Whether the scheduler answers at all. libcups says "no such printer" for a
// named destination whatever went wrong, so a missing queue and a print
// system that stopped are told apart by asking for a connection.
bool scheduler_answers() {
    http_t* h = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000,
                             nullptr);
    if (h == nullptr) return false;
    httpClose(h);
    return true;
}

constexpr const char* kUnreachable = "the print system cannot be reached";

// "printer-state" 5 is stopped; "printer-is-accepting-jobs" false refuses.
bool dest_ready(const cups_dest_t* d, std::string* why = nullptr) {
    // An option the spooler does not give comes back null and counts as no objection, so a queue
    // that tells nothing about its state is ready.
    const char* state = cupsGetOption("printer-state", d->num_options, d->options);
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", d->num_options, d->options);
    if (state != nullptr && std::strcmp(state, "5") == 0) {
        if (why) *why = "the printer is stopped";
        return false;
    }
    if (accepting != nullptr && std::strcmp(accepting, "false") == 0) {
        if (why) *why = "the printer is not accepting jobs";
        return false;
    }
    return true;
}

// The queue's default paper, and in `margins` the edges it leaves unprinted
// (the media's own margins). A queue that gives none (all four 0, as raw
// and pass-through queues do) keeps the standard margins: no office printer
// prints to the edge of a sheet.
Paper default_paper(cups_dest_t* d, cups_dinfo_t* info, Margins& margins) {
    cups_size_t size;
    if (info != nullptr && cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, d, info, 0, &size) &&
        size.width > 0 && size.length > 0) {
        if (size.left > 0 || size.top > 0 || size.right > 0 || size.bottom > 0)
            margins = {size.left * kPtPerHmm, size.top * kPtPerHmm, size.right * kPtPerHmm,
                       size.bottom * kPtPerHmm};
        return {size.media, size.width * kPtPerHmm, size.length * kPtPerHmm};
    }
    return letter();
}

// Frees what submit_pdf gets from libcups on each of its returns. Both pointers may be null, as
// when the queue is not found.
struct DestHolder {
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;
    ~DestHolder() {
        if (info) cupsFreeDestInfo(info);
        if (dest) cupsFreeDests(1, dest);
    }
};

enum class JobState { Waiting, Done, Aborted, Cancelled, Stopped, Unknown };

JobState job_state(const std::string& name, int job_id) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.c_str(), 0, CUPS_WHICHJOBS_ALL);
    JobState st = JobState::Unknown;
    for (int i = 0; i < n; ++i) {
        if (jobs[i].id != job_id) continue;
        switch (jobs[i].state) {
            case IPP_JSTATE_COMPLETED:
                st = JobState::Done;
                break;
            case IPP_JSTATE_CANCELED:
                st = JobState::Cancelled;
                break;
            case IPP_JSTATE_ABORTED:
                st = JobState::Aborted;
                break;
            case IPP_JSTATE_STOPPED:
                st = JobState::Stopped;
                break;
            default:
                st = JobState::Waiting;
                break;
        }
    }
    cupsFreeJobs(n, jobs);
    return st;
}

}  // namespace

// Rounding to whole hundredths of a millimetre undoes the drift of the conversion to points: 612
// by 792 points give 21590 by 27940, which is US Letter. The paper's own name serves when libcups
// has none for the size.
std::string media_name(const Paper& paper) {
    int w = static_cast<int>(std::lround(paper.width_pt / kPtPerHmm));
    int h = static_cast<int>(std::lround(paper.height_pt / kPtPerHmm));
    pwg_media_t* pwg = pwgMediaForSize(w, h);
    if (pwg != nullptr && pwg->pwg != nullptr) return pwg->pwg;
    return paper.name;
}

std::vector<PrinterInfo> destinations(bool* answered) {
    std::vector<PrinterInfo> out;
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    if (answered) *answered = n > 0 || scheduler_answers();
    for (int i = 0; i < n; ++i) {
        cups_dest_t* d = &dests[i];
        if (d->instance != nullptr) continue;  // lpoptions instances share their queue
        PrinterInfo p;
        p.name = d->name;
        p.kind = PrinterKind::Cups;
        p.is_default = d->is_default != 0;
        p.ready = dest_ready(d);
        cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d);
        p.paper = default_paper(d, info, p.margins);
        if (info) cupsFreeDestInfo(info);
        out.push_back(std::move(p));
    }
    cupsFreeDests(n, dests);
    return out;
}

namespace {

// Hands the job's bytes to `write` in pieces; false when a piece failed.
using SendBytes = std::function<bool(const std::function<bool(const char*, size_t)>& write)>;

base::Status submit(const std::string& name, const SendBytes& send, const Paper& paper,
                    const PrintOptions& options, int* job_id_out) {
    DestHolder h;
    h.dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (h.dest == nullptr) {
        // The print system stopped since the printer was chosen: the
        // printer is not ready, and printing again once it runs works.
        if (!scheduler_answers()) return not_ready(name, kUnreachable);
        return base::Status::error(base::Code::NotFound, "print", name, 0,
                                   "no such printer: " + last_error());
    }
    std::string why;
    if (!dest_ready(h.dest, &why)) return not_ready(name, why);
    h.info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, h.dest);
    if (h.info == nullptr) return not_ready(name, "no answer from the printer: " + last_error());

    std::string media = media_name(paper);
    cups_option_t* opts = nullptr;
    int nopts = cupsAddOption("media", media.c_str(), 0, &opts);
    if (options.copies > 1) {
        const std::string copies = std::to_string(options.copies);
        nopts = cupsAddOption("copies", copies.c_str(), nopts, &opts);
    }
    int job_id = 0;
    const std::string title = options.title.empty() ? "zoze1vod" : options.title;
    ipp_status_t st =
        cupsCreateDestJob(CUPS_HTTP_DEFAULT, h.dest, h.info, &job_id, title.c_str(), nopts, opts);
    if (st > IPP_STATUS_OK_EVENTS_COMPLETE) {
        cupsFreeOptions(nopts, opts);
        if (st == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS ||
            st == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || !scheduler_answers())
            return not_ready(name, last_error());
        return base::Status::error(base::Code::IOError, "print", name, 0,
                                   "job refused: " + last_error());
    }
    if (job_id_out) *job_id_out = job_id;
    http_status_t hs = cupsStartDestDocument(CUPS_HTTP_DEFAULT, h.dest, h.info, job_id,
                                             title.c_str(), CUPS_FORMAT_PDF, nopts, opts, 1);
    cupsFreeOptions(nopts, opts);
    bool sent = hs == HTTP_STATUS_CONTINUE && send([](const char* data, size_t n) {
                    return cupsWriteRequestData(CUPS_HTTP_DEFAULT, data, n) == HTTP_STATUS_CONTINUE;
                });
    st = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, h.dest, h.info);
    if (!sent || st > IPP_STATUS_OK_EVENTS_COMPLETE) {
        std::string err = last_error();
        cupsCancelDestJob(CUPS_HTTP_DEFAULT, h.dest, job_id);
        if (!scheduler_answers()) return not_ready(name, kUnreachable + (": " + err));
        return base::Status::error(base::Code::IOError, "print", name, 0,
                                   "sending the job failed: " + err);
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.wait_ms);
    for (int round = 0;; ++round) {
        JobState js = job_state(name, job_id);
        if (js == JobState::Done) return base::Status::ok();
        // A queue set to abort failed jobs aborts the job of a printer that
        // is off, where the default policy stops the printer: both are a
        // printer not ready, and the job is gone, so printing again once it
        // is on prints once.
        if (js == JobState::Aborted) return not_ready(name, "the printer could not print the job");
        if (js == JobState::Cancelled)
            return base::Status::error(base::Code::IOError, "print", name, 0,
                                       "the job was cancelled");
        bool stopped = js == JobState::Stopped;
        if (!stopped && round % 10 == 9) {
            // A job waiting on a stopped printer never moves: say so, and take
            // the job back so that printing again does not print twice.
            cups_dest_t* now = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
            if (now != nullptr) {
                stopped = !dest_ready(now, &why);
                cupsFreeDests(1, now);
            }
        }
        if (stopped) {
            cupsCancelDestJob(CUPS_HTTP_DEFAULT, h.dest, job_id);
            return not_ready(name, "the printer stopped");
        }
        if (std::chrono::steady_clock::now() >= deadline) return base::Status::ok();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

base::Status submit_pdf(const std::string& name, const std::string& pdf, const Paper& paper,
                        const PrintOptions& options, int* job_id) {
    return submit(
        name, [&](const auto& write) { return write(pdf.data(), pdf.size()); }, paper, options,
        job_id);
}

base::Status submit_pdf_file(const std::string& name, int fd, const Paper& paper,
                             const PrintOptions& options, int* job_id) {
    return submit(
        name,
        [fd](const auto& write) {
            std::vector<char> buf(256 * 1024);
            for (off_t at = 0;;) {
                ssize_t got = ::pread(fd, buf.data(), buf.size(), at);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return false;
                if (got == 0) return true;
                if (!write(buf.data(), static_cast<size_t>(got))) return false;
                at += got;
            }
        },
        paper, options, job_id);
}

}  // namespace print::cups
