// Status: the result of a platform operation (LevelDB style).
//
// A failed status carries a code, the errno seen (0 when none), the operation
// that failed and the path it worked on, so the system's error handler can
// show the failing operation and map the code to the system's error numbers.
// A lock held elsewhere (Locked, Busy) is never confused with an I/O failure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace base {

enum class Code {
    Ok,
    NotFound,    // the file to be opened does not exist
    Corruption,  // not a valid table or index (damaged)
    IOError,     // read or write failed
    Locked,      // a record, table or append lock is held elsewhere
    Busy,  // the file is held open exclusively elsewhere (or we want it so and others have it)
    InvalidArgument,  // the caller asked for something impossible (value too wide, bad field ...)
    NotSupported,     // a variant or feature this build does not handle
    DeviceNotReady,   // no disk / device not ready
    PrinterNotReady,  // printer stopped or rejecting jobs
    ReadOnly,         // the handle refuses writes after a failed write, or was opened read-only
    Overflow,         // a number too large for its field, or for exact arithmetic
};

const char* code_name(Code c);

class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(const Status& o) : code_(o.code_), errno_(o.errno_) {
        if (o.info_) info_ = std::make_unique<Info>(*o.info_);
    }
    Status& operator=(const Status& o) {
        if (this != &o) {
            code_ = o.code_;
            errno_ = o.errno_;
            info_ = o.info_ ? std::make_unique<Info>(*o.info_) : nullptr;
        }
        return *this;
    }
    Status(Status&&) noexcept = default;
    Status& operator=(Status&&) noexcept = default;
    static Status ok() { return Status(); }
    static Status error(Code code, std::string op, std::string path = {}, int err = 0,
                        std::string detail = {}) {
        Status s;
        s.code_ = code;
        s.errno_ = err;
        s.info_ = std::make_unique<Info>(Info{std::move(op), std::move(path), std::move(detail)});
        return s;
    }

    bool is_ok() const { return code_ == Code::Ok; }
    explicit operator bool() const { return is_ok(); }
    Code code() const { return code_; }
    int sys_errno() const { return errno_; }
    const std::string& op() const { return info_ ? info_->op : none(); }
    const std::string& path() const { return info_ ? info_->path : none(); }
    const std::string& detail() const { return info_ ? info_->detail : none(); }

    // "Corruption: open T.DBF: header length 9 is below 33 (byte 8)"
    std::string to_string() const;

  private:
    // The texts of a failure, apart: an ok status (what nearly every call
    // returns) is two numbers and a null pointer to make, move and drop.
    struct Info {
        std::string op, path, detail;
    };
    static const std::string& none() {
        static const std::string empty;
        return empty;
    }
    Code code_ = Code::Ok;
    int errno_ = 0;
    std::unique_ptr<Info> info_;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status status) : status_(std::move(status)) {}
    bool is_ok() const { return value_.has_value(); }
    explicit operator bool() const { return is_ok(); }
    const Status& status() const { return status_; }
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }

  private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace base
