// The one way the program opens a file for reading. Only a regular file is
// opened: anything else in its place (a named pipe, a device, a folder)
// counts as not opened, and opening never waits. Closed when it goes out of
// scope.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo {

class RegularFile {
public:
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    explicit operator bool() const { return fd_ >= 0; }
    // Why the file could not be opened: the system's words ("No such file
    // or directory") or "not a regular file".
    const std::string& Why() const { return why_; }
    // Whether nothing at all stands at the path.
    bool Missing() const { return missing_; }
    // Size in bytes when opened.
    off_t Size() const { return size_; }

    // Reads exactly size bytes at offset; false when the file holds fewer or
    // on a read error.
    bool ReadAt(void* buffer, std::size_t size, off_t offset) const;
    // Reads up to size bytes from the present position: the count read, 0
    // at the end of the file, -1 on a read error.
    long Read(void* buffer, std::size_t size);

private:
    int fd_ = -1;
    off_t size_ = 0;
    bool missing_ = false;
    std::string why_;
};

// The path of file name in directory (empty: the working directory).
std::string PathIn(std::string_view directory, std::string_view name);

}  // namespace kelvo
