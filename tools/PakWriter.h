#pragma once
// Writing pak files (the reader is Ogre::PakArchive in game/). Used by the
// yunlei-pak tool, the tests and the benchmarks.

#include <string>
#include <vector>

struct PakSource {
    std::string Name; // the entry's name in the pak
    std::string Path; // the file whose bytes become the entry's data
};

// Every regular file below dir, named by its path relative to dir with '/' between
// folders, sorted by name; files equivalent to a path in `skip` are left out.
std::vector<PakSource> CollectPakFolder(const std::string& dir, const std::vector<std::string>& skip = {});

// Writes the entries in order to a temporary file and renames it to out, so an old
// pak stays whole until the new one is complete. Throws std::runtime_error with a
// one-line message for an empty or over-long name (63 bytes at most), two names that
// differ only in letter case, an unreadable source or a pak of 2 GiB or more.
void WritePak(const std::string& out, const std::vector<PakSource>& sources);
