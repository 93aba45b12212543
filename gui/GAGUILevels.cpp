#include "GAGUILevels.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <OgreResourceGroupManager.h>
#include <tinyxml.h>

#include "GADataFile.h"

std::vector<CGALevelInfo> g_Levels;

namespace {

constexpr int kMaxLevelFiles = 9999;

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

CGAAssaultInfo ReadAssault(const TiXmlElement& e, LevelReader& reader, int64_t& clock)
{
    CGAAssaultInfo a;
    // Saturates: a typing error in one pause must not wrap the clock backwards.
    clock += static_cast<int64_t>(reader.Int(e, "time")) * 1000;
    clock = std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, clock));
    a.time = static_cast<int>(clock);
    a.faction = LevelReader::OptionalInt(e, "faction");
    a.goto_ = LevelReader::OptionalInt(e, "goto");
    a.recruit = reader.Int(e, "recruit") != 0;
    a.stop = reader.Int(e, "stop") != 0;
    a.text = reader.Text(e, "text");
    a.sound = reader.Text(e, "sound");
    a.x = reader.Int(e, "x");
    a.y = reader.Int(e, "y");
    a.width = reader.Int(e, "width");
    a.height = reader.Int(e, "height");
    a.t_x = reader.Int(e, "t_x");
    a.t_y = reader.Int(e, "t_y");
    // From the first `enemy` on, every following element counts, whatever its name:
    // level files are written that way.
    for (const TiXmlElement* enemy = e.FirstChildElement("enemy"); enemy; enemy = enemy->NextSiblingElement()) {
        CGAUnitCountInfo count;
        count.id = reader.Text(*enemy, "id");
        count.num = reader.Int(*enemy, "num");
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
            level.assaults.push_back(ReadAssault(*a, reader, clock));
    } else {
        reader.Log("no assaults element");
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
