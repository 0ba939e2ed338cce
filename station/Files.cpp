#include "Files.h"

namespace kelvo {

namespace {

constexpr int kCtrlZ = 26;

}  // namespace

std::string Describe(const Problem& p) {
    if (p.Line == 0) return p.File + ": " + p.Text;
    return p.File + " line " + std::to_string(p.Line) + ": " + p.Text;
}

int LineReader::Byte() {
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
    int n = 0;
    for (;;) {
        const int c = Next();
        if (c < 0) {
            done_ = true;  // the file has ended; this line is what was read
            pastEnd_ = n == 0;
            break;
        }
        if (c == '\n') break;
        if (n == TextBufferSize - 1) {
            done_ = true;  // over-long line: cut, and the file fails
            cut_ = true;
            break;
        }
        buffer[n++] = static_cast<char>(c);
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

}  // namespace kelvo
