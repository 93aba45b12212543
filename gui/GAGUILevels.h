#pragma once
// The level table: one CGALevelInfo per `level` element of the files "level_1.xml",
// "level_2.xml", ... of resource group "Main", read once by the GUI root at
// start-up and never changed afterwards. A level's index in g_Levels is its level
// number everywhere in the game. Texts (name, des, win, defeat, text) stay GBK.

#include <string>
#include <vector>

class TiXmlDocument;

// Bounds that keep one damaged number from stalling or spoiling a level: units of
// one enemy entry in one wave (each is built inside one frame), units of one
// wave sent at once (entries and a looping wave's extra enemies together), and
// the pause before a wave in seconds.
constexpr int kMaxEnemiesPerEntry = 100;
constexpr int kMaxUnitsPerWave = 300;
constexpr int kMaxWavePauseSeconds = 3600;

struct CGAUnitCountInfo {
    std::string id; // unit type name as in "unit.xml"
    int add = 0;    // only in a level's unit list
    int num = 0;    // only in a wave's enemies: how many units of that type
};

struct CGAAssaultInfo {
    int time = 0; // ms from the start of the level clock
    int faction = 0;
    bool recruit = false;
    bool stop = false;
    std::string text;
    std::string sound;
    int goto_ = 0; // 1 or more: the index of the wave that follows; 0 the next in order
    int x = 0;
    int y = 0;
    int t_x = 0;
    int t_y = 0;
    int width = 0;
    int height = 0;
    std::vector<CGAUnitCountInfo> enemies;
};

struct CGALevelInfo {
    std::string id; // the level's map file
    int money = 0;
    int food = 0;
    int gold_rat = 0;
    int silver_rat = 0;
    std::string name;
    std::string music;
    std::string des;
    std::string win;
    std::string defeat;
    std::vector<CGAUnitCountInfo> units;
    std::vector<CGAAssaultInfo> assaults;
    // Why the level cannot be played (its waves bring no enemy); empty when it can.
    std::string refused;
};

extern std::vector<CGALevelInfo> g_Levels;

// Appends every `level` child of the document's root to `levels`. Missing
// attributes read 0 or empty and are logged (with `file` for the log line); a
// `goto` beyond the level's waves is logged and read as 0; pauses, spawn and goal
// columns and enemy counts outside their bounds are logged and clamped; a level
// whose waves bring no enemy is logged and marked refused. False when the
// document has no root element.
bool ParseLevelDocument(const TiXmlDocument& doc, const std::string& file, std::vector<CGALevelInfo>& levels);
// Whether some wave of the level sends at least one unit of the attacking side.
bool BringsAnEnemy(const CGALevelInfo& level);
// Reads "level_N.xml" for N = 1, 2, ... while present in group "Main" (at most
// 9999) into `levels`; a file that does not parse is logged and adds no level.
// Answers the number of files found.
int ReadLevelTable(std::vector<CGALevelInfo>& levels);
