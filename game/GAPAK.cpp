/*
 * Reads a pak archive for OGRE's resource system. load walks the file as a chain of fixed-size
 * headers, each a name field followed by a little-endian offset and size, and builds an index
 * keyed by lowercased name. open, find and exists look names up in that index ignoring case, and
 * open hands back a PakDataStream that reads one entry's bytes through a file handle of its own,
 * never past the entry. The factory creates archives with its reporter, which receives the
 * messages about a damaged pak.
 */
#include "GAPAK.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <OgreException.h>
#include <OgreLogManager.h>

namespace Ogre {

namespace {

uint32 ReadU32(const unsigned char* p)
{
    // Little-endian whatever the machine's byte order: bytes 01 00 00 00 read as 1.
    return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

// The command-line tool and the fuzz target run without an OGRE log.
void LogPakMessage(const String& message, LogMessageLevel level)
{
    if (LogManager* logs = LogManager::getSingletonPtr())
        logs->logMessage(message, level);
}

String Quoted(const String& text) { return "'" + text + "'"; }

} // namespace

PakArchive::PakArchive(const String& name, const String& archType, PakReporter reporter)
    : Archive(name, archType), m_Reporter(std::move(reporter))
{
}

PakArchive::~PakArchive() { unload(); }

void PakArchive::load()
{
    m_Index.clear();
    // The file is closed again when load returns; each opened entry opens it anew.
    std::ifstream file(mName, std::ios::in | std::ios::binary);
    if (!file)
        OGRE_EXCEPT(Exception::ERR_FILE_NOT_FOUND, "Cannot open file: " + mName, "PakArchive::load");
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    if (end < 0)
        OGRE_EXCEPT(Exception::ERR_INTERNAL_ERROR, "Cannot read file: " + mName, "PakArchive::load");
    const uint64 fileSize = uint64(end);

    // Headers of small entries sit close together: read the file through one
    // window instead of seeking for every 72 bytes.
    std::vector<char> window(64 * 1024);
    uint64 windowStart = 0;
    uint64 windowLength = 0;

    uint64 pos = 0;
    // A tail shorter than one header after the last entry is ignored.
    while (pos + kPakHeaderSize <= fileSize) {
        // The window is refilled from pos whenever the next header does not lie wholly inside it.
        if (pos < windowStart || pos + kPakHeaderSize > windowStart + windowLength) {
            // A read that reached the end of the file leaves fail and end-of-file flags that would
            // make seekg fail.
            file.clear();
            file.seekg(std::streamoff(pos));
            file.read(window.data(), std::streamsize(window.size()));
            windowStart = pos;
            windowLength = uint64(file.gcount());
            // Fewer bytes than a header although the file size says they exist means the read
            // failed.
            if (windowLength < kPakHeaderSize)
                OGRE_EXCEPT(Exception::ERR_INTERNAL_ERROR,
                            "Pak archive " + Quoted(mName) + ": cannot read the header at offset " +
                                std::to_string(pos),
                            "PakArchive::load");
        }
        const char* header = window.data() + (pos - windowStart);
        const auto* numbers = reinterpret_cast<const unsigned char*>(header + kPakNameSize);

        Entry entry;
        // A name that fills all 64 bytes has no NUL: it ends with the field.
        entry.Name.assign(header, strnlen(header, kPakNameSize));
        entry.Offset = ReadU32(numbers);
        entry.Size = ReadU32(numbers + 4);

        // The sums are 64-bit, so an offset and size near 2^32 cannot wrap. The data starts a
        // header's size after the stored offset and the next header follows the data: offset 0 and
        // size 100 put the next header 100 bytes after the header size, whatever pos was.
        const uint64 dataStart = uint64(entry.Offset) + kPakHeaderSize;
        const uint64 next = dataStart + entry.Size;
        if (dataStart > fileSize)
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                        "Pak archive " + Quoted(mName) + ": the header at offset " + std::to_string(pos) +
                            " stores offset " + std::to_string(entry.Offset) + ", past the end of the file (" +
                            std::to_string(fileSize) + " bytes)",
                        "PakArchive::load");
        // The stored offset decides where the next header is; one that does not lie
        // further on would index the same bytes for ever.
        if (next <= pos)
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                        "Pak archive " + Quoted(mName) + ": the header at offset " + std::to_string(pos) +
                            " stores offset " + std::to_string(entry.Offset) + " and size " +
                            std::to_string(entry.Size) + ", so the next header would not come after it",
                        "PakArchive::load");
        // A cut-off last entry keeps what is there, and its stream ends where the file does.
        if (next > fileSize) {
            // Less than the stored size, so it fits the 32-bit field; 0 when the data would start
            // exactly at the end.
            const uint64 present = fileSize - dataStart;
            const String cut = "Pak archive " + Quoted(mName) + ": entry " + Quoted(entry.Name) + " at offset " +
                               std::to_string(pos) + " holds " + std::to_string(entry.Size) +
                               " bytes but the file ends after " + std::to_string(present) + "; reading " +
                               std::to_string(present) + ", and no entry stored after it can be found";
            if (m_Reporter)
                m_Reporter(cut);
            else
                LogPakMessage("WARNING: " + cut, LML_CRITICAL);
            entry.Size = uint32(present);
        }

        // The entry keeps its stored name; a later entry with the same name in any case replaces
        // the earlier one.
        String key = entry.Name;
        StringUtil::toLowerCase(key);
        m_Index[key] = std::move(entry);
        // A cut entry puts pos past the end of the file, which ends the loop.
        pos = next;
    }
    // The game's resources.cfg names a pak for what it holds: an empty one has lost
    // all of it. (An empty pak is fine to the pak tool, which has no reporter.)
    if (m_Index.empty() && m_Reporter)
        m_Reporter("Pak archive " + Quoted(mName) + " holds no entry (" + std::to_string(fileSize) + " bytes)");
}

void PakArchive::unload() { m_Index.clear(); }

// An unknown name gives an empty pointer, not an exception; each stream owns its own file, so
// streams on one archive keep separate positions.
DataStreamPtr PakArchive::open(const String& name, bool /*readOnly*/) const
{
    const Entry* entry = Lookup(name);
    if (!entry)
        return DataStreamPtr();
    std::unique_ptr<std::ifstream> stream(new std::ifstream(mName, std::ios::in | std::ios::binary));
    if (!*stream)
        OGRE_EXCEPT(Exception::ERR_FILE_NOT_FOUND, "Cannot open file: " + name, "PakArchive::open");
    return std::make_shared<PakDataStream>(name, std::move(stream), uint64(entry->Offset) + kPakHeaderSize,
                                           entry->Size);
}

// The pattern "*" matches every name.
StringVectorPtr PakArchive::list(bool recursive, bool dirs) const { return find("*", recursive, dirs); }

// Names are flat, so basename equals filename and the path keeps its default; entries are stored
// uncompressed, so both sizes equal the entry's.
FileInfo PakArchive::MakeFileInfo(const Entry& entry) const
{
    FileInfo info;
    info.archive = this;
    info.filename = entry.Name;
    info.basename = entry.Name;
    info.compressedSize = entry.Size;
    info.uncompressedSize = entry.Size;
    return info;
}

FileInfoListPtr PakArchive::listFileInfo(bool recursive, bool dirs) const
{
    return findFileInfo("*", recursive, dirs);
}

// A pak has no directories, so asking for them gives an empty list and recursive changes nothing;
// matching ignores case and returns the stored names.
StringVectorPtr PakArchive::find(const String& pattern, bool /*recursive*/, bool dirs) const
{
    auto names = std::make_shared<StringVector>();
    if (dirs)
        return names;
    for (const auto& item : m_Index)
        if (StringUtil::match(item.second.Name, pattern, false))
            names->push_back(item.second.Name);
    return names;
}

FileInfoListPtr PakArchive::findFileInfo(const String& pattern, bool /*recursive*/, bool dirs) const
{
    auto infos = std::make_shared<FileInfoList>();
    if (dirs)
        return infos;
    for (const auto& item : m_Index)
        if (StringUtil::match(item.second.Name, pattern, false))
            infos->push_back(MakeFileInfo(item.second));
    return infos;
}

bool PakArchive::exists(const String& name) const { return Lookup(name) != nullptr; }

// Every entry reports 0: the pak keeps no times.
time_t PakArchive::getModifiedTime(const String& /*name*/) const { return 0; }

// The out parameter is written only when the name is found.
bool PakArchive::FindEntry(const String& name, Entry& entry) const
{
    const Entry* found = Lookup(name);
    if (found)
        entry = *found;
    return found != nullptr;
}

const PakArchive::Entry* PakArchive::Lookup(const String& name) const
{
    String key = name;
    StringUtil::toLowerCase(key);
    auto it = m_Index.find(key);
    return it == m_Index.end() ? nullptr : &it->second;
}

const String& PakArchiveFactory::getType() const
{
    static const String type = "Pak";
    return type;
}

Archive* PakArchiveFactory::createInstance(const String& name, bool /*readOnly*/)
{
    return new PakArchive(name, getType(), m_Reporter);
}

void PakArchiveFactory::destroyInstance(Archive* archive) { delete archive; }

PakDataStream::PakDataStream(const String& name, std::unique_ptr<std::ifstream> stream, uint64 dataStart,
                             size_t size)
    : DataStream(name), m_Stream(std::move(stream)), m_DataStart(dataStart)
{
    mSize = size;
    // Moves the stream's file to the entry's first byte, so the first read starts there.
    seek(0);
}

PakDataStream::~PakDataStream() { close(); }

size_t PakDataStream::read(void* buf, size_t count)
{
    if (!m_Stream)
        return 0;
    // Never reads past the entry: with size 100 at position 90, a request for 50 reads 10.
    const size_t wanted = std::min(count, mSize - m_Pos);
    if (wanted == 0)
        return 0;
    // A short count means the file ended inside the entry; the truncated mark then makes eof
    // report true.
    const std::streamsize got = m_Stream->rdbuf()->sgetn(static_cast<char*>(buf), std::streamsize(wanted));
    const size_t delivered = got > 0 ? size_t(got) : 0;
    m_Pos += delivered;
    if (delivered < wanted)
        m_Truncated = true;
    return delivered;
}

size_t PakDataStream::readLine(char* buf, size_t maxCount, const String& delim)
{
    if (delim.empty())
        OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS, "No delimiter provided", "PakDataStream::readLine");
    if (delim.size() > 1)
        LogPakMessage("WARNING: PakDataStream::readLine - using only first delimeter", LML_NORMAL);
    // Through unsigned char so it compares equal to the non-negative values sbumpc returns for
    // bytes.
    const int delimiter = static_cast<unsigned char>(delim[0]);

    // buf must hold maxCount + 1 bytes: up to maxCount characters and the terminating NUL.
    size_t stored = 0;
    if (m_Stream) {
        std::streambuf* file = m_Stream->rdbuf();
        // Characters come one by one from the stream's buffer so that the line ends
        // exactly at the delimiter, without reading ahead and seeking back.
        while (m_Pos < mSize) {
            // Once the buffer is full the next character is only peeked, so it stays for the next
            // call unless it is the delimiter.
            const int c = stored < maxCount ? file->sbumpc() : file->sgetc();
            // The file ends before the entry does, so the pak is shorter than its index says.
            if (c == std::char_traits<char>::eof()) {
                m_Truncated = true;
                buf[stored] = '\0';
                OGRE_EXCEPT(Exception::ERR_INTERNAL_ERROR, "Streaming error occurred", "PakDataStream::readLine");
            }
            if (stored == maxCount) {
                // A full buffer still takes the delimiter right after it, as
                // std::istream::getline does; any other character waits for the next call.
                if (c == delimiter) {
                    file->sbumpc();
                    ++m_Pos;
                }
                break;
            }
            // The delimiter is consumed and counted but not stored; reaching the entry's end ends
            // the line without one.
            ++m_Pos;
            if (c == delimiter)
                break;
            buf[stored++] = char(c);
        }
    }
    // With "ab\r\ncd" the first call returns "ab" and 2, and the position moves past the newline
    // to 4.
    if (delimiter == '\n' && stored > 0 && buf[stored - 1] == '\r')
        --stored;
    buf[stored] = '\0';
    return stored;
}

void PakDataStream::skip(long count)
{
    // In long long, so a negative count cannot wrap; below 0 clamps to 0, and seek clamps past the
    // end to the entry size.
    const long long target = static_cast<long long>(m_Pos) + count;
    seek(target < 0 ? 0 : size_t(target));
}

void PakDataStream::seek(size_t pos)
{
    // A seek clears the truncated mark and moves the file to the absolute offset m_DataStart +
    // m_Pos; a failed seek sets the mark again.
    m_Pos = std::min(pos, mSize);
    m_Truncated = false;
    if (m_Stream && m_Stream->rdbuf()->pubseekpos(std::streamoff(m_DataStart + m_Pos), std::ios::in) < 0)
        m_Truncated = true;
}

size_t PakDataStream::tell() const { return m_Pos; }

// After close, a short read or a failed seek the stream reports end of entry.
bool PakDataStream::eof() const { return !m_Stream || m_Truncated || m_Pos >= mSize; }

// Afterwards read returns 0 and readLine an empty line.
void PakDataStream::close() { m_Stream.reset(); }

} // namespace Ogre
