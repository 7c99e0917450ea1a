// The media that can stand behind a drive, at the bottom of the installer:
// a folder of the host, a FAT disk image, or anything else a test hands in.
// The DOS services above resolve a DOS path to a Place once per access and
// hand it to the drive's medium. Every operation says how it ended as a
// value: what it made, or an Error with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dos {

// Why an operation failed: the file it was about (the DOS path, filled in by
// the DOS services), the system's error number and its text, or a reason of
// the medium's own ("Damaged disk: ..."). `missing` is set when the file, or
// a level above it, is not there.
struct Error {
    std::string file;
    int code = 0;
    std::string reason;
    bool missing = false;
};

// The error for a system error number, with the system's text for it.
Error system_error(int code);
// The same for errno as the failed call left it.
Error last_system_error();

// An operation's value, or why there is none.
template <typename T>
class Result {
public:
    Result(T value) : outcome_(std::move(value)) {}
    Result(Error error) : outcome_(std::move(error)) {}
    explicit operator bool() const { return outcome_.index() == 0; }
    T& operator*() { return std::get<0>(outcome_); }
    const T& operator*() const { return std::get<0>(outcome_); }
    T* operator->() { return &std::get<0>(outcome_); }
    const T* operator->() const { return &std::get<0>(outcome_); }
    Error& error() { return std::get<1>(outcome_); }
    const Error& error() const { return std::get<1>(outcome_); }

private:
    std::variant<T, Error> outcome_;
};

// The value of an operation that makes nothing but may fail.
struct Done {};
using Outcome = Result<Done>;

struct PathStatus {
    bool is_directory = false;
    std::uint64_t size = 0;  // of a file, in bytes
};

// A file's date and time stamp (function 57h), kept to the nanosecond.
struct FileStamp {
    timespec modified{};
};

// A DOS path on one drive, taken apart: the drive's host path and the names
// below its root, "." and ".." already applied. The first `trusted` names
// are the destination's own path as the user typed it, which may be reached
// through links; no link is followed below them, nor anywhere else below a
// drive's root.
struct Place {
    std::string root;
    std::vector<std::string> parts;
    std::size_t trusted = 0;
};

// One kind of medium. Open files are numbered by the medium that opened them.
struct Medium {
    virtual ~Medium() = default;
    virtual Result<PathStatus> status(const Place& place) = 0;
    // Makes the directory; a missing level above it is a `missing` error.
    virtual Outcome make_directory(const Place& place) = 0;
    virtual Result<std::string> read_whole(const Place& place) = 0;
    // Opens a file for reading; a file that is not there is `missing`.
    virtual Result<int> open_source(const Place& place) = 0;
    // Reads up to the buffer's size; 0 at the end.
    virtual Result<std::size_t> read(int id, std::span<char> buffer) = 0;
    virtual Result<FileStamp> get_stamp(int id) = 0;
    virtual void close(int id) = 0;
    // Starts a new file beside the target, to be put in its place once it is
    // complete. The target must not be the open file `source_id` of this
    // medium (-1 when the source lies on another one).
    virtual Result<int> create_replacement(const Place& target, int source_id) = 0;
    // Writes all of `bytes`, or fails; what was written goes from `bytes`.
    virtual Outcome write(int id, std::string_view& bytes) = 0;
    virtual Outcome set_stamp(int id, const FileStamp& stamp) = 0;
    // Puts the finished new file in the target's place (the new file is
    // removed when that fails), or removes it; either closes it.
    virtual Outcome commit(int id) = 0;
    virtual void discard(int id) = 0;
    // Creates (or empties) a file that is written line by line.
    virtual Result<int> create_log(const Place& place) = 0;
    // The volume label of the disk whose root the place names.
    virtual std::optional<std::string> label(const Place& root) = 0;
    // The disk in a drive may have changed: what was kept of it goes.
    virtual void forget_walked() {}
};

}  // namespace dos
