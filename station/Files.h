// Reading the station's files: the problem every reader reports, the line
// rule of the site files, and small files read whole. Every file is opened
// through RegularFile (a named pipe, a device or a folder in a file's place
// is never waited for).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ObservationState.h"
#include "RegularFile.h"

namespace kelvo {

// Something wrong in a file: the file, the line (1-based; 0 for the file as
// a whole) and what was read and what is used instead. Every reader reports
// this way; the window lists them beside it, kelvo-ephem on standard error
// and in its "warnings".
struct Problem {
    std::string File;
    int Line = 0;
    std::string Text;
    bool operator==(const Problem&) const = default;
};

// A problem of no file: a refusal and its reason (an order the rotator may
// not take, a setting out of range).
inline Problem Refusal(std::string text) { return Problem{{}, 0, std::move(text)}; }

// "kelvo.cfg line 3: ..." (or "kelvo.cfg: ..." for the whole file; the
// text alone for a refusal), UTF-8.
std::string Describe(const Problem& problem);

// Reads one file line by line: lines end with LF (a CR before the LF is
// dropped), Ctrl-Z ends the data, a line of 40 or more characters
// (CharacterCount) is cut to 39 and no later line of that file is read.
class LineReader {
public:
    // file: null or not opened reads as an empty file.
    explicit LineReader(RegularFile* file) : file_(file), done_(!file || !*file) {}

    // Stores the next line (at most 39 characters) into buffer and returns
    // true; returns false and leaves buffer as it is once the file has ended
    // or failed.
    bool ReadLine(char (&buffer)[TextBufferSize]);
    // Whether the last line read was cut at 39 characters (no later line is
    // read then).
    bool Cut() const { return cut_; }
    // Whether reading stopped on a read error rather than the end of the file.
    bool Failed() const { return failed_; }
    // Whether the last line read was no line of the file: the file ended
    // before any character of it (the line then reads as empty).
    bool PastEnd() const { return pastEnd_; }

private:
    int Byte();  // the next byte of the file; -1 at its end or on an error
    int Next();  // next character, CR LF as LF, Ctrl-Z as end; -1 at the end
    RegularFile* file_;
    bool done_;
    bool cut_ = false;
    bool failed_ = false;
    bool pastEnd_ = false;
    bool ended_ = false;  // the file has no more bytes
    unsigned char buffer_[512];
    std::size_t have_ = 0, next_ = 0;
    int pushedBack_ = -1;
};

// The text of a small file, read whole.
struct SmallFile {
    std::string Text;
    bool Missing = false;           // nothing stands at the path
    std::vector<Problem> Problems;  // why it was not read (a missing file too)
};

// Reads the regular file at path whole, when it holds at most limit bytes;
// fileName names it in the problems.
SmallFile ReadSmallFile(const std::string& path, const std::string& fileName,
                        std::size_t limit);

// Writes bytes as the file at path: into a new file beside it, every write
// and the close checked, then renamed over the name, so that a failure (a
// full disk, a folder that cannot be written) leaves no partial file and an
// old file as it was. A name taken by anything but a regular file (a device,
// a pipe, a socket, a folder; through a symbolic link too) is refused and
// left alone. The reason when it cannot be written, errno's own words
// ("No space left on device"); none when written.
std::optional<Problem> WriteFileReplacing(const std::string& path, std::string_view bytes);

}  // namespace kelvo
