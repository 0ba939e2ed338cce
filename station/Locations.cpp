/*
 * Finds the program's files by checking ordered folder lists with stat: station files in
 * StationFolders, the terms and sample files in DataFolders. ProgramLocations builds both lists
 * with the working directory first. It appends the configuration folder and the installation's
 * share/kelvo only when InstalledDataFolder, working from /proc/self/exe, finds that share folder.
 * Each lookup takes the first folder that holds a regular file. StationFile and TermsFolder fall
 * back to the first folder, so a missing file still gets a path.
 */
#include "Locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "RegularFile.h"

namespace kelvo {

namespace {

// stat follows symbolic links, so a link to a regular file counts; any stat failure, such as a
// missing file or a denied search, reads as absent.
bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string FileLocations::StationFile(std::string_view name) const {
    for (const std::string& folder : StationFolders)
        if (IsFile(PathIn(folder, name))) return PathIn(folder, name);
    // With no station folders the name is joined to an empty folder string.
    return PathIn(StationFolders.empty() ? std::string() : StationFolders.front(), name);
}

bool FileLocations::HasStationFile(std::string_view name) const {
    for (const std::string& folder : StationFolders)
        if (IsFile(PathIn(folder, name))) return true;
    return false;
}

std::vector<std::string> FileLocations::StationFolderNames() const {
    std::vector<std::string> names;
    for (const std::string& folder : StationFolders) {
        if (!folder.empty()) {
            names.push_back(folder);
            continue;
        }
        // If getcwd fails, for example on a path longer than the buffer, the plain phrase is used
        // without a path.
        char here[4096];
        names.push_back(::getcwd(here, sizeof here) ? "the working directory (" +
                                                          std::string(here) + ")"
                                                    : std::string("the working directory"));
    }
    return names;
}

std::string FileLocations::TermsFolder() const {
    // Either file qualifies a folder, so a folder holding only the index or only the data is still
    // chosen.
    for (const std::string& folder : DataFolders)
        if (IsFile(PathIn(folder, "PLANETS.NDX")) || IsFile(PathIn(folder, "PLANETS.DAT")))
            return folder;
    return DataFolders.empty() ? std::string() : DataFolders.front();
}

std::string FileLocations::CatalogueFile() const {
    const std::string found = FoundFile("sources.cat");
    return found.empty() ? StationFile("sources.cat") : found;
}

std::string FileLocations::FoundFile(std::string_view name) const {
    // Station folders are searched before data folders, so a station's copy hides a file of the
    // same name in share/kelvo.
    for (const auto* folders : {&StationFolders, &DataFolders})
        for (const std::string& folder : *folders)
            if (IsFile(PathIn(folder, name))) return PathIn(folder, name);
    return {};
}

FileLocations InFolder(const std::string& folder) { return {{folder}, {folder}}; }

std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME is used; a relative or empty value falls through to HOME.
    if (xdg && *xdg == '/') return std::string(xdg) + "/kelvo";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/kelvo";
    return {};
}

std::string InstalledDataFolder() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    // readlink writes no terminating NUL, so the string is built from the returned length n.
    std::string exe(buffer, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    // PREFIX/bin/kelvo-ephem, or PREFIX/libexec/kelvo/kelvo-ephem-full.
    const std::string folder = exe.substr(0, slash);
    std::string prefix;
    constexpr std::string_view libexec = "/libexec/kelvo";
    // For example, /usr/local/bin gives the prefix /usr/local and /opt/k/libexec/kelvo gives
    // /opt/k; an executable anywhere else counts as not installed.
    if (folder.ends_with("/bin"))
        prefix = folder.substr(0, folder.size() - 4);
    else if (folder.ends_with(libexec))
        prefix = folder.substr(0, folder.size() - libexec.size());
    else
        return {};
    const std::string share = prefix + "/share/kelvo";
    return IsFolder(share) ? share : std::string();
}

FileLocations ProgramLocations() {
    FileLocations l{{""}, {""}};
    const std::string share = InstalledDataFolder();
    // With no share folder, neither the configuration folder nor any data folder is added.
    if (share.empty()) return l;  // not installed: the working directory only
    const std::string config = ConfigFolder();
    if (!config.empty()) l.StationFolders.push_back(config);
    l.DataFolders.push_back(share);
    return l;
}

}  // namespace kelvo
