/*
 * Serves the station's file handling: it turns a Problem into a message, reads a file line by
 * line, reads a small file whole under a size limit, and replaces a file by writing a temporary
 * beside it, syncing it and renaming it over the target. LineReader::ReadLine draws characters
 * from Next, which draws bytes from Byte's buffer; pushedBack_ holds the one byte peeked after a
 * lone CR.
 */
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Text.h"

namespace kelvo {

namespace {

// Ctrl-Z ends the text: Next turns it into -1, so ReadLine treats it as the end of the file.
constexpr int kCtrlZ = 26;

}  // namespace

std::string Describe(const Problem& p) {
    if (p.File.empty() && p.Line == 0) return p.Text;
    if (p.Line == 0) return p.File + ": " + p.Text;
    return p.File + " line " + std::to_string(p.Line) + ": " + p.Text;
}

int LineReader::Byte() {
    // Refills only when every buffered byte is used; once ended_ is set no further read is tried,
    // and a negative read also marks the file as failed.
    if (next_ == have_) {
        if (ended_) return -1;
        const long n = file_->Read(buffer_, sizeof buffer_);
        if (n <= 0) {
            ended_ = true;
            failed_ = n < 0;
            return -1;
        }
        have_ = static_cast<std::size_t>(n);
        next_ = 0;
    }
    return buffer_[next_++];
}

int LineReader::Next() {
    int c = pushedBack_ >= 0 ? pushedBack_ : Byte();
    pushedBack_ = -1;
    // CR LF becomes a single '\n'; a lone CR is returned as itself, and the byte after it is kept
    // for the next call.
    if (c == '\r') {
        const int d = Byte();
        if (d == '\n') return '\n';
        pushedBack_ = d;
    }
    if (c == kCtrlZ) c = -1;
    return c;
}

bool LineReader::ReadLine(char (&buffer)[TextBufferSize]) {
    if (done_) return false;
    pastEnd_ = false;
    int n = 0, characters = 0;
    for (;;) {
        const int c = Next();
        // A last line with no newline still counts; pastEnd_ is true only when the call found no
        // bytes at all.
        if (c < 0) {
            done_ = true;  // the file has ended; this line is what was read
            pastEnd_ = n == 0;
            break;
        }
        if (c == '\n') break;
        // Characters as CharacterCount counts them; the buffer's end cuts too.
        const bool begins = BeginsCharacter(static_cast<char>(c));
        // Cuts when a new character would go past TextCharacters, or when only the terminator's
        // byte is left, so buffer[n] below is always in range.
        if ((begins && characters == TextCharacters) || n == TextBufferSize - 1) {
            done_ = true;  // over-long line: cut, and the file fails
            cut_ = true;
            break;
        }
        buffer[n++] = static_cast<char>(c);
        characters += begins;
    }
    buffer[n] = '\0';
    return true;
}

SmallFile ReadSmallFile(const std::string& path, const std::string& fileName,
                        std::size_t limit) {
    SmallFile out;
    RegularFile file(path);
    if (!file) {
        out.Missing = file.Missing();
        out.Problems.push_back({fileName, 0, "cannot be read (" + file.Why() + ")"});
        return out;
    }
    char buffer[65536];
    for (;;) {
        const long n = file.Read(buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            out.Problems.push_back({fileName, 0, "a read error ended the file early"});
            break;
        }
        // Checked before appending, and the text is cleared, so an over-long file yields no
        // partial text.
        if (out.Text.size() + static_cast<std::size_t>(n) > limit) {
            out.Text.clear();
            out.Problems.push_back({fileName, 0, "longer than " + std::to_string(limit) +
                                                     " bytes: not read"});
            break;
        }
        out.Text.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<Problem> WriteFileReplacing(const std::string& path, std::string_view bytes) {
    const auto failed = [](const char* what) {
        return Refusal(std::string(what) + ": " + std::strerror(errno));
    };
    // What the name stands for, a link followed: only a regular file is
    // replaced.
    struct stat target {};
    // stat follows links; a missing path (ENOENT) is allowed, and target stays zeroed, so st_mode
    // 0 below means a new file.
    if (::stat(path.c_str(), &target) == 0) {
        if (!S_ISREG(target.st_mode))
            return Refusal("not a regular file (a device, a pipe, a socket or a folder): "
                           "left as it is");
    } else if (errno != ENOENT) {
        return failed("cannot look at it");
    }
    // Through a link to a regular file, the file itself is replaced.
    std::string real = path;
    // realpath resolves a link so that the rename replaces the file it points to, not the link; if
    // realpath fails, path itself is used.
    if (target.st_mode != 0)
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            real = resolved;
            std::free(resolved);
        }
    // mkstemp replaces the X's, and the temporary lies in the target's folder, so rename stays
    // within one file system.
    std::string temporary = real + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return failed("cannot create a file there");
    // failed reads errno before close and unlink can change it.
    const auto give_up = [&](const char* what) {
        const Problem why = failed(what);
        ::close(fd);
        ::unlink(temporary.c_str());
        return why;
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried; a write of 0 bytes counts as failure, so the
        // loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return give_up("cannot write");
        done += static_cast<std::size_t>(n);
    }
    // Syncing before the rename means the new name never points at unwritten data.
    if (::fsync(fd) != 0) return give_up("cannot write");
    // The permissions a new file gets (mkstemp gives 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, target.st_mode && S_ISREG(target.st_mode) ? (target.st_mode & 07777) : (0666 & ~mask));
    if (::close(fd) != 0) {
        const Problem why = failed("cannot write");
        ::unlink(temporary.c_str());
        return why;
    }
    // On failure the temporary is removed, and the original stays as it was.
    if (::rename(temporary.c_str(), real.c_str()) != 0) {
        const Problem why = failed("cannot put it in place");
        ::unlink(temporary.c_str());
        return why;
    }
    return std::nullopt;
}

}  // namespace kelvo
