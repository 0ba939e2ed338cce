/*
 * Replaces the running process with kelvo-ephem-full, passing argv unchanged. It looks first
 * beside this executable and then in ../libexec/kelvo relative to it. It returns only when neither
 * execv succeeds, reporting an error through Fail.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Modes.h"
#include "Output.h"

namespace kelvo::cli {

int HandOver(char** argv) {
    // This program's own folder, from the kernel (never the search path).
    char self[4096];
    // One byte is held back for the terminator, because readlink does not write one.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return Fail(std::string("cannot find this program's folder: ") + std::strerror(errno));
    self[n] = '\0';
    std::string folder(self);
    // The trailing slash is kept, so the program names can be appended directly.
    folder.erase(folder.rfind('/') + 1);
    int error = ENOENT;
    for (const std::string& path :
         {folder + "kelvo-ephem-full", folder + "../libexec/kelvo/kelvo-ephem-full"}) {
        execv(path.c_str(), argv);
        // An error other than "not found" (a permission error, for example) replaces ENOENT. The
        // message then names the real reason; if both paths fail that way, the second one's error
        // wins.
        if (errno != ENOENT) error = errno;
    }
    return Fail(std::string("cannot start kelvo-ephem-full (the charts, the rotator, sessions "
                            "and the server are its): ") +
                std::strerror(error));
}

}  // namespace kelvo::cli
