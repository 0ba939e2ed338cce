/*
 * Keeps a record file with one line per entry, so a note is shown once. FirstSaying looks a key up
 * in the record and appends it when it is absent, and SaidRecordPath names the record in the
 * configuration folder.
 */
#include "SaidOnce.h"

#include <filesystem>
#include <fstream>

#include "Locations.h"

namespace kelvo {

bool FirstSaying(const std::string& recordPath, const std::string& key) {
    if (recordPath.empty()) return false;
    std::string line;
    line.reserve(key.size());
    // Line breaks become '?' so the key stays one line and can match a stored line.
    for (const char c : key) line += c == '\n' || c == '\r' ? '?' : c;
    {
        std::ifstream in(recordPath, std::ios::binary);
        for (std::string kept; in && std::getline(in, kept);)
            if (kept == line) return false;
    }
    std::error_code ignored;
    // Failures are ignored here; the append then fails quietly, and true is still returned.
    std::filesystem::create_directories(std::filesystem::path(recordPath).parent_path(), ignored);
    std::ofstream out(recordPath, std::ios::binary | std::ios::app);
    out << line << '\n';
    return true;
}

std::string SaidRecordPath() {
    const std::string folder = ConfigFolder();
    return folder.empty() ? std::string() : folder + "/said";
}

}  // namespace kelvo
