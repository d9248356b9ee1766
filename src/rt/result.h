// The one result type of domain calls that can fail.  A call that only
// succeeds or fails returns Status; a call that also yields a value returns
// Result<T>.  Both must be looked at: a result dropped on purpose is cast to
// void with a comment saying why.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ctb {

enum class Fail {
    None,       // done
    Busy,       // a lock stayed taken (another station), or the wait was cancelled
    Taken,      // a code or number is already in use
    Changed,    // the record was changed by another station since it was read
    Gone,       // the record is not stored any more
    Invalid,    // the data was refused by a rule (unbalanced entry, missing field)
    Io,         // a file could not be read or written
    Failed,     // any other failure
    Refused     // the user answered No to the call's question: nothing done,
                // nothing more to tell (the message is empty)
};

struct [[nodiscard]] Status {
    Fail fail = Fail::None;
    std::string message;    // why, in Italian (the program's code page); empty when done

    static Status done() { return {}; }
    static Status failed(Fail f, std::string why) { return {f, std::move(why)}; }
    static Status refused() { return {Fail::Refused, {}}; }
    bool ok() const { return fail == Fail::None; }
    explicit operator bool() const { return ok(); }
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T v) : value_(std::move(v)) {}
    Result(Status s) : status_(std::move(s)) {}
    static Result failed(Fail f, std::string why) { return Result(Status::failed(f, std::move(why))); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Status& status() const { return status_; }
    Fail fail() const { return status_.fail; }
    const std::string& message() const { return status_.message; }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // The value, or `other` when the call failed.
    template <class U>
    T value_or(U&& other) const { return value_ ? *value_ : T(std::forward<U>(other)); }

private:
    std::optional<T> value_;
    Status status_;
};

// A message a domain call leaves for its window to show once the call is
// over, each in its own box and in order (domain code never shows a box).
struct Notice {
    enum class Kind { Info, Alert, Stop };
    Kind kind = Kind::Info;
    std::string text;      // Windows code page
    std::string caption;
};
using Notices = std::vector<Notice>;

// The outcome of a call that also leaves messages: the window shows the
// notices, then the failure's message (when there is one: a failure the
// notices already explain has none).
struct [[nodiscard]] Told {
    Status status;
    Notices notices;

    bool ok() const { return status.ok(); }
    explicit operator bool() const { return ok(); }
};

}  // namespace ctb
