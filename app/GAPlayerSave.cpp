/*
 * Stores each player's record as a fixed 216-byte file of 54 little-endian 32-bit words under
 * save/. Saving encodes the record and writes it to a fresh temporary file beside the target. The
 * file is synced and closed, then renamed over save/<name>, and every failure removes the
 * temporary and logs through Fail. Loading resets the record, decodes whatever bytes the file
 * holds over those defaults, repairs out-of-range fields and then runs the caller's afterLoad
 * hook.
 */
#include "GAPlayerSave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GADataFile.h"
#include "GAGlobals.h"

const char* const kSaveFolder = "save";
// These are pointers rather than direct calls so a test can substitute a failing step; by default
// they are std::rename and ::close.
int (*g_PlayerSaveRename)(const char* from, const char* to) = &std::rename;
int (*g_PlayerSaveClose)(int fd) = &::close;

namespace {

// 216 / 4 = 54 words: four leading fields, then the unlock flags from word 4 on.
constexpr int kWordCount = int(kPlayerRecordBytes / 4);

// Logs the message, copies it to *error when given, and returns false so callers can return its
// result directly.
bool Fail(const std::string& message, std::string* error)
{
    LogDataError(message);
    if (error)
        *error = message;
    return false;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string ErrnoText(int code) { return std::strerror(code); }

// The record's 54 words in stored order.
void ToWords(const PlayerRecord& record, int32_t words[kWordCount])
{
    words[0] = record.Reserved0;
    words[1] = record.MaxLevel;
    words[2] = record.Reserved2;
    words[3] = record.Gold;
    for (int i = 0; i < kUnlockFlagCount; ++i)
        words[4 + i] = record.UnlockFlags[i];
}

void FromWords(const int32_t words[kWordCount], PlayerRecord& record)
{
    record.Reserved0 = words[0];
    record.MaxLevel = words[1];
    record.Reserved2 = words[2];
    record.Gold = words[3];
    for (int i = 0; i < kUnlockFlagCount; ++i)
        record.UnlockFlags[i] = words[4 + i];
}

bool WriteAll(int fd, const unsigned char* bytes, size_t count)
{
    while (count > 0) {
        // write may store fewer bytes than asked, so the loop resumes after the part written; it
        // retries when a signal interrupts the call.
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

} // namespace

bool IsValidPlayerName(const std::string& name)
{
    // The limit counts bytes, not characters, so a name of 16 double-byte GBK characters already
    // reaches 32.
    if (name.empty() || name.size() > kMaxPlayerNameBytes || name == "." || name == "..")
        return false;
    // GBK's trail bytes are 0x40 and above, so a byte test finds every '/' and
    // control character of a GBK name.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/')
            return false;
    return true;
}

std::string PlayerSavePath(const std::string& name)
{
    if (!IsValidPlayerName(name))
        return std::string();
    return std::string(kSaveFolder) + "/" + name;
}

void EncodePlayerRecord(const PlayerRecord& record, unsigned char bytes[kPlayerRecordBytes])
{
    int32_t words[kWordCount];
    ToWords(record, words);
    for (int i = 0; i < kWordCount; ++i) {
        // Converting through uint32_t keeps the shifts well defined for negative values: -1 is
        // stored as FF FF FF FF.
        const uint32_t word = uint32_t(words[i]);
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<unsigned char>((word >> (8 * b)) & 0xFF);
    }
}

void DecodePlayerRecord(const unsigned char* bytes, size_t count, PlayerRecord& record)
{
    unsigned char stored[kPlayerRecordBytes];
    // Encoding the current record first means bytes beyond count keep the record's present values;
    // a 100-byte file replaces words 0 through 24 only.
    EncodePlayerRecord(record, stored);
    std::memcpy(stored, bytes, std::min(count, kPlayerRecordBytes));
    int32_t words[kWordCount];
    for (int i = 0; i < kWordCount; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b)
            word |= uint32_t(stored[4 * i + b]) << (8 * b);
        words[i] = int32_t(word);
    }
    FromWords(words, record);
}

bool SetUnlockFlag(PlayerRecord& record, int index, int32_t value)
{
    if (index < 0 || index >= kUnlockFlagCount)
        return false;
    record.UnlockFlags[index] = value;
    return true;
}

int32_t GetUnlockFlag(const PlayerRecord& record, int index)
{
    if (index < 0 || index >= kUnlockFlagCount)
        return 0;
    return record.UnlockFlags[index];
}

bool SavePlayerRecord(const std::string& name, const PlayerRecord& record, std::string* error)
{
    const std::string path = PlayerSavePath(name);
    if (path.empty())
        return Fail("SavePlayer: refused player name " + Quoted(name), error);

    std::error_code folderError;
    std::filesystem::create_directories(kSaveFolder, folderError);
    if (folderError)
        return Fail("SavePlayer: cannot create the folder " + Quoted(kSaveFolder) + ": " + folderError.message(),
                    error);

    // A temporary name that no other player's record can have: mkstemp never opens
    // an existing file.
    std::string pattern = std::string(kSaveFolder) + "/." + name + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    // mkstemp rewrites the six X's in the buffer with the name it chose, so temp.data() is
    // afterwards the path to unlink or rename.
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return Fail("SavePlayer: cannot write " + Quoted(path) + ": " + ErrnoText(errno), error);

    unsigned char bytes[kPlayerRecordBytes];
    EncodePlayerRecord(record, bytes);
    // The record must be on disk before the rename makes it the player's, or a crash
    // could leave an empty file in place of both records.
    bool written = WriteAll(fd, bytes, sizeof(bytes)) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    int code = errno;
    // A close failure counts only when every earlier step succeeded; otherwise the first error's
    // code is kept for the message.
    if (g_PlayerSaveClose(fd) != 0 && written) {
        written = false;
        code = errno;
    }
    if (!written) {
        ::unlink(temp.data());
        return Fail("SavePlayer: cannot write " + Quoted(path) + ": " + ErrnoText(code), error);
    }
    // rename replaces an existing save/<name> in one step, so a reader finds either the old record
    // or the new one.
    if (g_PlayerSaveRename(temp.data(), path.c_str()) != 0) {
        code = errno;
        ::unlink(temp.data());
        return Fail("SavePlayer: cannot replace " + Quoted(path) + ": " + ErrnoText(code), error);
    }
    return true;
}

bool SaveRunningPlayer()
{
    // Having no chosen player counts as success, because there is nothing to keep.
    if (g_PlayerName.empty())
        return true;
    return SavePlayerRecord(g_PlayerName, g_PlayerRecord);
}

bool RepairPlayerRecord(PlayerRecord& record, const std::string& path)
{
    std::string repaired;
    // For example, a stored MaxLevel of 12000 is clamped to 9999 and adds "; MaxLevel 12000 read
    // as 9999".
    if (const int32_t level = std::clamp(record.MaxLevel, 0, kMaxPlayerLevel); level != record.MaxLevel) {
        repaired += "; MaxLevel " + std::to_string(record.MaxLevel) + " read as " + std::to_string(level);
        record.MaxLevel = level;
    }
    if (record.Gold < 0) {
        repaired += "; gold " + std::to_string(record.Gold) + " read as 0";
        record.Gold = 0;
    }
    int badFlags = 0;
    for (int32_t& flag : record.UnlockFlags)
        if (flag != 0 && flag != 1) {
            flag = 0;
            ++badFlags;
        }
    if (badFlags > 0)
        repaired += "; " + std::to_string(badFlags) + " unlock flags neither 0 nor 1 read as locked";
    if (repaired.empty())
        return false;
    // Each repair note starts with "; ", so substr(2) drops only the leading separator.
    LogDataError("LoadPlayer: " + Quoted(path) + " is damaged: " + repaired.substr(2));
    return true;
}

bool LoadPlayerRecord(const std::string& name, PlayerRecord& record, const std::function<void()>& afterLoad,
                      std::string* error)
{
    // A player never inherits what the previous one left in the record.
    record.Reset();
    bool loaded = true;
    const std::string path = PlayerSavePath(name);
    if (path.empty()) {
        loaded = Fail("LoadPlayer: refused player name " + Quoted(name), error);
    } else if (FILE* file = std::fopen(path.c_str(), "rb")) {
        // One byte more than a record tells a longer file from an exact one.
        unsigned char bytes[kPlayerRecordBytes + 1];
        // A count of 217 marks a file longer than a record, 216 an exact one, and anything less a
        // short file.
        const size_t count = std::fread(bytes, 1, sizeof(bytes), file);
        if (std::ferror(file)) {
            loaded = Fail("LoadPlayer: cannot read " + Quoted(path) + ": " + ErrnoText(errno), error);
        } else {
            DecodePlayerRecord(bytes, count, record);
            if (count < kPlayerRecordBytes)
                LogDataError("LoadPlayer: " + Quoted(path) + " holds " + std::to_string(count) + " of " +
                             std::to_string(kPlayerRecordBytes) + " bytes; the rest keeps a new player's values");
            else if (count > kPlayerRecordBytes)
                LogDataError("LoadPlayer: " + Quoted(path) + " is longer than " + std::to_string(kPlayerRecordBytes) +
                             " bytes; only the first are read");
            RepairPlayerRecord(record, path);
        }
        std::fclose(file);
    } else if (errno != ENOENT) {
        loaded = Fail("LoadPlayer: cannot read " + Quoted(path) + ": " + ErrnoText(errno), error);
    }
    // This runs even after a failure, so dependants see the reset record.
    if (afterLoad)
        afterLoad();
    return loaded;
}
