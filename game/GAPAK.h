#pragma once
// Pak archives: flat files of entries that OGRE reads like folders.
//
// A pak file is a run of entries, each a 72-byte header followed by its data:
//   bytes 0..63   the entry's name, NUL-terminated unless it fills all 64 bytes
//   bytes 64..67  u32 little-endian: the file offset of this header itself
//   bytes 68..71  u32 little-endian: the number of data bytes after the header
// The next header starts at stored offset + 72 + size; the archive ends where no
// full header is left. Names match without regard to case; a later entry wins.
//
// Start-up registers one PakArchiveFactory with OGRE's ArchiveManager; OGRE then
// creates, loads and destroys one PakArchive per "Pak" location of resources.cfg.
// The index is built once by load() and only read afterwards, so open() may run on
// OGRE's background thread while the game thread opens other entries.

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include <OgreArchive.h>
#include <OgreArchiveFactory.h>
#include <OgreDataStream.h>

namespace Ogre {

constexpr size_t kPakHeaderSize = 72;
constexpr size_t kPakNameSize = 64;

// Where a pak archive tells what it had to leave out or cut; the game passes its
// error line, so that a damaged pak is named where players and authors look.
using PakReporter = std::function<void(const String&)>;

class PakArchive : public Archive {
public:
    struct Entry {
        String Name;     // as stored, with its letter case
        uint32 Offset;   // the stored file offset of the entry's header
        uint32 Size;     // data bytes, cut to what the file really holds
    };

    PakArchive(const String& name, const String& archType, PakReporter reporter = PakReporter());
    // Unloads first.
    ~PakArchive() override;

    // False: names are matched lower-cased.
    bool isCaseSensitive() const override { return false; }
    // Builds the index from the pak file. A missing file throws FileNotFoundException;
    // a header whose next header would not lie further on, or whose offset lies past
    // the end, throws InvalidParametersException naming the archive and the offset.
    // An entry running past the end is cut to the file's end and told to the reporter
    // (to OGRE's log without one); a pak without any entry is told to the reporter.
    void load() override;
    // Empties the index.
    void unload() override;
    // A new stream over the entry, positioned at its first byte, with a file handle of
    // its own; null for a name not in the index; FileNotFoundException when the pak
    // file cannot be opened.
    DataStreamPtr open(const String& name, bool readOnly = true) const override;
    // Every entry's stored name in lower-cased name order; empty when dirs is set.
    StringVectorPtr list(bool recursive = true, bool dirs = false) const override;
    // As list, with sizes.
    FileInfoListPtr listFileInfo(bool recursive = true, bool dirs = false) const override;
    // As list, for stored names matching the pattern without regard to case.
    StringVectorPtr find(const String& pattern, bool recursive = true, bool dirs = false) const override;
    // As listFileInfo, for stored names matching the pattern without regard to case.
    FileInfoListPtr findFileInfo(const String& pattern, bool recursive = true, bool dirs = false) const override;
    // Whether the index holds the name in any letter case.
    bool exists(const String& name) const override;
    // 0 for every name, so OGRE never sees an entry as changed.
    time_t getModifiedTime(const String& name) const override;

    // Looks the name up in any letter case; copies the entry out when found.
    bool FindEntry(const String& name, Entry& entry) const;
    // The index in lower-cased name order.
    const std::map<String, Entry>& GetEntries() const { return m_Index; }

private:
    FileInfo MakeFileInfo(const Entry& entry) const;
    // The index's entry for the name in any letter case; null when there is none.
    const Entry* Lookup(const String& name) const;

    std::map<String, Entry> m_Index;
    PakReporter m_Reporter;
};

class PakArchiveFactory : public ArchiveFactory {
public:
    using ArchiveFactory::createInstance;

    // Every archive it makes reports to `reporter` (see PakArchive::load).
    explicit PakArchiveFactory(PakReporter reporter = PakReporter()) : m_Reporter(std::move(reporter)) {}

    // "Pak".
    const String& getType() const override;
    // A new, unloaded archive over the pak file `name`; pak archives are read-only.
    Archive* createInstance(const String& name, bool readOnly) override;
    // Deletes an archive made by createInstance.
    void destroyInstance(Archive* archive) override;

private:
    PakReporter m_Reporter;
};

// One entry's data read through its own file stream on the pak file. Positions are
// relative to the entry's first byte and never leave [0, size].
class PakDataStream : public DataStream {
public:
    // Takes the open stream; dataStart is the file offset of the entry's first byte.
    PakDataStream(const String& name, std::unique_ptr<std::ifstream> stream, uint64 dataStart, size_t size);
    // Closes first.
    ~PakDataStream() override;

    // Up to count bytes from the position, never past the entry's end; 0 at the end.
    size_t read(void* buf, size_t count) override;
    // OGRE's line reading: at most maxCount characters stored and NUL-terminated (buf
    // holds maxCount + 1), the delimiter consumed and not stored, a '\r' before '\n'
    // dropped. Throws InvalidParametersException for an empty delimiter and
    // InternalErrorException when the file ends before the entry does.
    size_t readLine(char* buf, size_t maxCount, const String& delim = "\n") override;
    // Moves by count bytes, stopping at the entry's start or end.
    void skip(long count) override;
    // Moves to pos, stopping at the entry's end.
    void seek(size_t pos) override;
    // The position within the entry.
    size_t tell() const override;
    // True at the entry's end, when the file gave out early, or once closed.
    bool eof() const override;
    // Releases the file stream; later reads deliver nothing.
    void close() override;

private:
    std::unique_ptr<std::ifstream> m_Stream;
    uint64 m_DataStart;
    size_t m_Pos = 0;
    bool m_Truncated = false; // the file ended before the entry did
};

} // namespace Ogre
