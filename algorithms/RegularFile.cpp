/*
 * Opens a path read-only without waiting and keeps the descriptor only when fstat shows a regular
 * file, recording its size; otherwise it records the reason and whether nothing stood at the path.
 * Reads use pread at an offset or read from the present position, and both retry on EINTR.
 */
#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvo {

RegularFile::RegularFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    if (fd_ < 0) {
        missing_ = errno == ENOENT;
        why_ = std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        why_ = "not a regular file";
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = st.st_size;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool RegularFile::ReadAt(void* buffer, std::size_t size, off_t offset) const {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes before size is reached means the file ended early, so the whole read fails.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

long RegularFile::Read(void* buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

std::string PathIn(std::string_view directory, std::string_view name) {
    std::string path(directory);
    // An empty directory gives the bare name; "data" or "data/" with "x" both give "data/x".
    if (!path.empty() && path.back() != '/') path += '/';
    return path.append(name);
}

}  // namespace kelvo
