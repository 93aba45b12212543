#pragma once
// The player save record on disk: one file per player, "save/" followed by the
// player's name, holding the 216 bytes of PlayerRecord as 54 little-endian words.
// CYourView::SavePlayer and CYourView::LoadPlayer are thin wrappers over these
// functions with g_PlayerRecord; the start screen checks new names with
// IsValidPlayerName before it makes a player. Game thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "PlayerRecord.h"

constexpr size_t kPlayerRecordBytes = 216;
constexpr size_t kMaxPlayerNameBytes = 32;
extern const char* const kSaveFolder; // "save"

// Whether a name may become a player: 1 to 32 bytes, no control characters, no '/',
// and neither "." nor "..", so that its record stays a file inside save/.
bool IsValidPlayerName(const std::string& name);

// "save/" followed by the name when the name is valid; empty otherwise.
std::string PlayerSavePath(const std::string& name);

// Writes the record as save/<name>, creating save/ when missing. The bytes go to a
// temporary file that is renamed over the old record, so a save cut short keeps the
// previous one. False when the record was not written: the reason goes to the
// game's log (when there is one) and to *error (when given).
bool SavePlayerRecord(const std::string& name, const PlayerRecord& record, std::string* error = nullptr);
// Writes g_PlayerRecord as the record of g_PlayerName; nothing without a chosen player
// (true). False when the record was not written (the reason is logged): what the
// caller changed is then not kept on disk.
bool SaveRunningPlayer();

// The highest MaxLevel a record keeps: level files are numbered up to 9999, so
// this allows every level and leaves room for wins without overflow.
constexpr int32_t kMaxPlayerLevel = 9999;
// Brings the fields the game relies on into range: MaxLevel 0..kMaxPlayerLevel, gold
// not negative, unlock flags 0 or 1 (others read as locked). True, with one log line
// naming `path` and every change, when anything was repaired.
bool RepairPlayerRecord(PlayerRecord& record, const std::string& path);

// Makes record a new player's (0, 0, 0, 500, no unlocks), then reads save/<name> over
// it: a missing file is a new player, a short file replaces only the leading bytes it
// holds, a longer one gives its first 216 (both logged), and fields out of range
// are repaired (RepairPlayerRecord). afterLoad runs in every case, so that what
// follows the record (the unit table's unlocked marks) sees the record now running.
// False when the name is refused or the file exists but cannot be read; the record
// then keeps the new player's values and the reason is logged and put in *error.
bool LoadPlayerRecord(const std::string& name, PlayerRecord& record, const std::function<void()>& afterLoad = {},
                      std::string* error = nullptr);

// Sets unlock flag `index`; false, changing nothing, when index is not one of the 50.
bool SetUnlockFlag(PlayerRecord& record, int index, int32_t value);
// Unlock flag `index`; 0 (locked) when index is not one of the 50.
int32_t GetUnlockFlag(const PlayerRecord& record, int index);

// The record's stored form.
void EncodePlayerRecord(const PlayerRecord& record, unsigned char bytes[kPlayerRecordBytes]);
// Replaces the record's leading `count` stored bytes (at most 216) with `bytes`.
void DecodePlayerRecord(const unsigned char* bytes, size_t count, PlayerRecord& record);

// The call that moves the finished temporary file over the record (std::rename)
// and the one that closes the temporary file (::close, which can report a write the
// disk refused late); tests replace them to make those steps of a save fail.
extern int (*g_PlayerSaveRename)(const char* from, const char* to);
extern int (*g_PlayerSaveClose)(int fd);
