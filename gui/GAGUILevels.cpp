#include "GAGUILevels.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <OgreResourceGroupManager.h>
#include <tinyxml.h>

#include "GADataFile.h"

std::vector<CGALevelInfo> g_Levels;

namespace {

constexpr int kMaxLevelFiles = 9999;
// The unit grid spans 256 cells of 2 world units; the largest column or row on it.
constexpr int kBoardEdge = 511;
// A wave of random columns draws from 55 on.
constexpr int kRandomColumnBase = 55;

class LevelReader {
public:
    LevelReader(const std::string& file, int level) : m_File(file), m_Level(level) {}

    std::string Text(const TiXmlElement& e, const char* name)
    {
        const char* value = e.Attribute(name);
        if (!value) {
            Missing(e, name);
            return std::string();
        }
        return value;
    }
    int Int(const TiXmlElement& e, const char* name)
    {
        const char* value = e.Attribute(name);
        if (!value) {
            Missing(e, name);
            return 0;
        }
        return ParseInt10(value);
    }
    // An integer that must lie in [low, high]: one outside is logged with the
    // element's line and clamped. Absent reads 0 (logged as missing), then clamped.
    int Bounded(const TiXmlElement& e, const char* name, int low, int high, const char* why)
    {
        const int value = Int(e, name);
        const int kept = std::clamp(value, low, high);
        if (kept != value)
            Log("line " + std::to_string(e.Row()) + ": " + e.ValueStr() + " " + name + " " + std::to_string(value) +
                (low == INT_MIN ? " is above " + std::to_string(high)
                                : " is outside " + std::to_string(low) + ".." + std::to_string(high)) +
                " (" + why + "); it reads " + std::to_string(kept));
        return kept;
    }
    static int OptionalInt(const TiXmlElement& e, const char* name)
    {
        const char* value = e.Attribute(name);
        return value ? ParseInt10(value) : 0;
    }
    void Log(const std::string& what)
    {
        LogDataError("level table: " + m_File + " level " + std::to_string(m_Level) + ": " + what);
    }

private:
    void Missing(const TiXmlElement& e, const char* name)
    {
        Log("line " + std::to_string(e.Row()) + ": " + e.ValueStr() + " has no " + name);
    }
    const std::string& m_File;
    int m_Level;
};

// A count of one enemy entry that is no whole number above 0 sends nothing; one
// that is not even a number ("nan", "", "many") is a typing error worth a line.
int ReadCount(const TiXmlElement& enemy, LevelReader& reader, int wave)
{
    const char* text = enemy.Attribute("num");
    const int num = reader.Int(enemy, "num");
    if (!text)
        return 0;
    const std::string where = "line " + std::to_string(enemy.Row()) + ": wave " + std::to_string(wave) + " enemy " +
                              (enemy.Attribute("id") ? enemy.Attribute("id") : "") + " num \"" + text + "\"";
    char* end = nullptr;
    std::strtol(text, &end, 10);
    if (end == text) {
        reader.Log(where + " is no number; it sends none");
        return 0;
    }
    if (num < 0) {
        reader.Log(where + " is below 0; it sends none");
        return 0;
    }
    if (num > kMaxEnemiesPerEntry) {
        reader.Log(where + " is above " + std::to_string(kMaxEnemiesPerEntry) + "; it sends " +
                   std::to_string(kMaxEnemiesPerEntry));
        return kMaxEnemiesPerEntry;
    }
    return num;
}

CGAAssaultInfo ReadAssault(const TiXmlElement& e, LevelReader& reader, int64_t& clock, int wave)
{
    CGAAssaultInfo a;
    // A pause is seconds after the previous wave: one below 0 or of years would
    // leave the level waiting for a wave that never comes.
    clock += static_cast<int64_t>(reader.Bounded(e, "time", 0, kMaxWavePauseSeconds, "seconds after the wave before")) *
             1000;
    clock = std::min<int64_t>(INT_MAX, clock);
    a.time = static_cast<int>(clock);
    a.faction = LevelReader::OptionalInt(e, "faction");
    a.goto_ = LevelReader::OptionalInt(e, "goto");
    a.recruit = reader.Int(e, "recruit") != 0;
    a.stop = reader.Int(e, "stop") != 0;
    a.text = reader.Text(e, "text");
    a.sound = reader.Text(e, "sound");
    // Units spawn and walk on the unit grid; a column or goal beyond it puts the
    // wave where it can neither fight nor be fought, and the level never ends.
    a.x = reader.Bounded(e, "x", 0, kBoardEdge, "spawn column on the board");
    a.y = reader.Int(e, "y");
    a.width = reader.Bounded(e, "width", INT_MIN, kBoardEdge - kRandomColumnBase + 1, "random columns on the board");
    a.height = reader.Int(e, "height");
    // A goal column of 0 or below means no goal, as ever.
    a.t_x = reader.Bounded(e, "t_x", INT_MIN, kBoardEdge, "goal column on the board");
    a.t_y = reader.Bounded(e, "t_y", 0, kBoardEdge, "goal row on the board");
    // From the first `enemy` on, every following element counts, whatever its name:
    // level files are written that way.
    for (const TiXmlElement* enemy = e.FirstChildElement("enemy"); enemy; enemy = enemy->NextSiblingElement()) {
        CGAUnitCountInfo count;
        count.id = reader.Text(*enemy, "id");
        count.num = ReadCount(*enemy, reader, wave);
        a.enemies.push_back(count);
    }
    return a;
}

CGALevelInfo ReadLevel(const TiXmlElement& e, LevelReader& reader)
{
    CGALevelInfo level;
    level.id = reader.Text(e, "id");
    level.money = reader.Int(e, "money");
    level.food = reader.Int(e, "food");
    level.name = reader.Text(e, "name");
    level.music = reader.Text(e, "music");
    level.win = reader.Text(e, "win");
    level.defeat = reader.Text(e, "defeat");
    level.gold_rat = reader.Int(e, "gold_rat");
    level.silver_rat = reader.Int(e, "silver_rat");
    if (const TiXmlElement* des = e.FirstChildElement("des")) {
        if (const char* text = des->GetText())
            level.des = text;
    } else {
        reader.Log("no des element");
    }
    if (const TiXmlElement* units = e.FirstChildElement("units")) {
        for (const TiXmlElement* u = units->FirstChildElement("unit"); u; u = u->NextSiblingElement("unit")) {
            CGAUnitCountInfo count;
            count.id = reader.Text(*u, "id");
            count.add = reader.Int(*u, "add");
            level.units.push_back(count);
        }
    } else {
        reader.Log("no units element");
    }
    if (const TiXmlElement* assaults = e.FirstChildElement("assaults")) {
        int64_t clock = 0;
        for (const TiXmlElement* a = assaults->FirstChildElement("assault"); a; a = a->NextSiblingElement("assault"))
            level.assaults.push_back(ReadAssault(*a, reader, clock, static_cast<int>(level.assaults.size())));
    } else {
        reader.Log("no assaults element");
    }
    // Waves that bring no enemy at all would hand the player a win without a
    // fight: such a level is kept in the table (its number stays the player's)
    // but cannot be started.
    if (!level.assaults.empty() && !BringsAnEnemy(level)) {
        level.refused = "no wave brings an enemy";
        reader.Log("no wave brings an enemy; the level cannot be played");
    }
    // The level run jumps to a wave's `goto`: one beyond the list would run off it.
    for (size_t i = 0; i < level.assaults.size(); ++i) {
        CGAAssaultInfo& a = level.assaults[i];
        if (a.goto_ < 0 || static_cast<size_t>(a.goto_) >= level.assaults.size()) {
            reader.Log("wave " + std::to_string(i) + " goes to wave " + std::to_string(a.goto_) +
                       ", which does not exist; it goes on in order");
            a.goto_ = 0;
        }
    }
    return level;
}

} // namespace

bool BringsAnEnemy(const CGALevelInfo& level)
{
    for (const CGAAssaultInfo& wave : level.assaults)
        if (wave.faction != 1)
            for (const CGAUnitCountInfo& enemy : wave.enemies)
                if (enemy.num > 0)
                    return true;
    return false;
}

bool ParseLevelDocument(const TiXmlDocument& doc, const std::string& file, std::vector<CGALevelInfo>& levels)
{
    const TiXmlElement* root = doc.RootElement();
    if (!root) {
        LogDataError("level table: " + file + " has no root element");
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("level"); e; e = e->NextSiblingElement("level")) {
        LevelReader reader(file, static_cast<int>(levels.size()));
        levels.push_back(ReadLevel(*e, reader));
    }
    return true;
}

int ReadLevelTable(std::vector<CGALevelInfo>& levels)
{
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    int found = 0;
    for (int n = 1; n <= kMaxLevelFiles; ++n) {
        const std::string file = "level_" + std::to_string(n) + ".xml";
        if (!groups.resourceGroupExists("Main") || !groups.resourceExists("Main", file))
            break;
        ++found;
        TiXmlDocument doc;
        std::string why;
        switch (ReadXmlResource(doc, file, Ogre::RGN_AUTODETECT, &why)) {
        case DataFileStatus::kRead:
            ParseLevelDocument(doc, file, levels);
            break;
        case DataFileStatus::kNotXml:
            LogDataError("level table: " + file + " line " + std::to_string(doc.ErrorRow()) + ": " +
                         doc.ErrorDesc() + "; its levels are left out");
            break;
        default:
            LogDataError("level table: cannot read " + file + (why.empty() ? std::string() : ": " + why));
            break;
        }
    }
    return found;
}
