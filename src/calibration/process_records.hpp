// What the processes of a calibration hand one another: records of bytes
// (whole numbers, texts and lists of doubles, each with its size), read back
// with a check of every size; how a process ended; and a console sent to a
// file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zavro {

void put_bytes(std::string& out, const void* data, std::size_t size);
void put_int(std::string& out, std::int64_t value);
void put_text(std::string& out, const std::string& text);
void put_doubles(std::string& out, const std::vector<double>& values);

// Reads a record back; every read checks what is left, and a size that does
// not fit fails the read. The record must outlive the reader.
class record_reader {
public:
    explicit record_reader(const std::string& bytes) : bytes_(bytes) {}
    bool take(void* data, std::size_t size);
    bool integer(std::int64_t& value) { return take(&value, sizeof value); }
    bool text(std::string& value);
    bool doubles(std::vector<double>& values);
    bool at_end() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

// "signal SIGSEGV", "exit status 3": a process's end as waitpid gave it.
std::string how_it_ended(int status);

// Copies the whole of the file `from` onto the end of the stream `to` and
// flushes it. False when a read or a write failed; true when there is no
// file `from` (nothing to copy).
bool copy_onto(const std::string& from, std::FILE* to);

// Copies the whole of the file `from` into the file `to`, opened with `mode`
// ("wb" anew, "ab" appended to). False when `from` cannot be opened or a
// read, a write or the close failed.
bool copy_whole_file(const std::string& from, const std::string& to, const char* mode);

// The whole of the file `name`; empty when it cannot be opened.
std::string whole_file(const std::string& name);

// Sends descriptor `descriptor` (1 or 2) to the file `name`, made afresh.
// 0, or the reason (errno) when it cannot be made: the descriptor is then
// left as it was.
int send_descriptor_to_file(const std::string& name, int descriptor);

}  // namespace zavro
