// Writes the interface's animation sheets into the folder given as argument:
// "icon_effect.tga", the unit icon's cooldown sweep: eight 48 x 48 cells in a row
// of four, two rows. Cell k darkens the part of the icon whose cooldown is still
// running: the whole disc at k = 0, opening clockwise from twelve o'clock until
// only a sliver is left at k = 7. Uncompressed 32-bit TGA, rows stored bottom up.
//
// Given the unit table as well, it writes the unit icons as CEGUI imagesets:
// "UnitIcons.imageset" with "UnitIcons.tga", one 64 x 64 cell per icon the table
// names "UnitIcons/<id>" (a tile in a colour of its own with the id's initial);
// "Mask.imageset" (image "Mask_0", the shade over a type that cannot be bought)
// and "DefaultIcon.imageset" (image "DefaultIcon", a grey tile with a question
// mark) with their sheets.
//
// Usage: guigen <folder> [unit.xml]

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ToolFiles.h"

namespace {

constexpr int kCell = 48;
constexpr int kColumns = 4;
constexpr int kRows = 2;
constexpr int kFrames = kColumns * kRows;
constexpr float kPi = 3.14159265358979f;

// y counts from the top; rows are kept bottom row first, as the TGA stores them.
struct Sheet {
    int Width;
    int Height;
    std::vector<uint8_t> Bgra;
    void Set(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
    {
        uint8_t* p = &Bgra[(static_cast<size_t>(Height - 1 - y) * Width + x) * 4];
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = a;
    }
};

// Frame k: the shade covers the angles (clockwise from twelve o'clock) from
// k / kFrames of a turn to the full turn, over the whole square so that a square
// icon is covered to its corners.
void DrawSweep(Sheet& sheet, int frame)
{
    const int x0 = (frame % kColumns) * kCell;
    const int y0 = (frame / kColumns) * kCell;
    const float open = static_cast<float>(frame) / kFrames;
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const float dx = x + 0.5f - kCell * 0.5f;
            const float dy = y + 0.5f - kCell * 0.5f;
            float turn = std::atan2(dx, -dy) / (2 * kPi);
            if (turn < 0)
                turn += 1;
            const bool shaded = turn >= open;
            // A light edge where the sweep stands, so that its motion reads.
            const float edge = std::fabs(turn - open) * 2 * kPi * std::sqrt(dx * dx + dy * dy);
            if (frame > 0 && edge < 1.0f)
                sheet.Set(x0 + x, y0 + y, 200, 230, 255, 160);
            else if (shaded)
                sheet.Set(x0 + x, y0 + y, 0, 0, 0, 150);
            else
                sheet.Set(x0 + x, y0 + y, 0, 0, 0, 0);
        }
}

bool WriteSheet(const std::string& path, const Sheet& sheet)
{
    return WriteTga(path, sheet.Width, sheet.Height, 4, TgaOrigin::Bottom, sheet.Bgra);
}

constexpr int kIcon = 64;

// 5 x 7 capitals (and "?") for the icons' initials; bit 4 is the leftmost column.
const uint8_t* Letter(char c)
{
    static const uint8_t kLetters[26][7] = {
        {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
        {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
        {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
        {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
        {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
        {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
        {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
        {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
        {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31}};
    static const uint8_t kQuestion[7] = {14, 17, 1, 2, 4, 0, 4};
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? kLetters[c - 'A'] : kQuestion;
}

// A framed tile at (x0, y0) in the given colour with a white initial.
void DrawIcon(Sheet& sheet, int x0, int y0, uint8_t r, uint8_t g, uint8_t b, char initial)
{
    const uint8_t* glyph = Letter(initial);
    constexpr int kScale = 6;
    const int gx = (kIcon - 5 * kScale) / 2, gy = (kIcon - 7 * kScale) / 2;
    for (int y = 0; y < kIcon; ++y)
        for (int x = 0; x < kIcon; ++x) {
            const bool frame = x < 3 || y < 3 || x >= kIcon - 3 || y >= kIcon - 3;
            const int lx = (x - gx) / kScale, ly = (y - gy) / kScale;
            const bool ink = x >= gx && y >= gy && lx < 5 && ly < 7 && (glyph[ly] >> (4 - lx) & 1);
            // Lighter towards the top, so that the tile reads as raised.
            const float light = 1.15f - 0.4f * y / kIcon;
            auto shade = [light](uint8_t v) { return static_cast<uint8_t>(std::fmin(255.0f, v * light)); };
            if (frame)
                sheet.Set(x0 + x, y0 + y, 40, 40, 40, 255);
            else if (ink)
                sheet.Set(x0 + x, y0 + y, 255, 255, 255, 255);
            else
                sheet.Set(x0 + x, y0 + y, shade(b), shade(g), shade(r), 255);
        }
}

// The ids of every icon="UnitIcons/<id>" attribute of the unit table, in order.
std::vector<std::string> IconIds(const std::string& table)
{
    std::ifstream in(table, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> ids;
    const std::string key = "icon=\"UnitIcons/";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t begin = at + key.size();
        const size_t end = text.find('"', begin);
        if (end != std::string::npos && end > begin)
            ids.push_back(text.substr(begin, end - begin));
    }
    return ids;
}

bool WriteImageset(const std::string& folder, const std::string& name, const Sheet& sheet,
                   const std::vector<std::string>& images, int columns)
{
    if (!WriteSheet(folder + "/" + name + ".tga", sheet))
        return false;
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" ?>\n"
        << "<Imageset version=\"2\" name=\"" << name << "\" imagefile=\"" << name
        << ".tga\" nativeHorzRes=\"800\" nativeVertRes=\"600\" autoScaled=\"disabled\">\n";
    for (size_t i = 0; i < images.size(); ++i)
        xml << "  <Image name=\"" << images[i] << "\" xPos=\"" << (i % columns) * kIcon << "\" yPos=\""
            << (i / columns) * kIcon << "\" width=\"" << kIcon << "\" height=\"" << kIcon << "\" />\n";
    xml << "</Imageset>\n";
    return WriteFile(folder + "/" + name + ".imageset", xml.str());
}

bool WriteIcons(const std::string& folder, const std::string& table)
{
    const std::vector<std::string> ids = IconIds(table);
    if (ids.empty()) {
        std::fprintf(stderr, "guigen: no UnitIcons in %s\n", table.c_str());
        return false;
    }
    constexpr int kIconColumns = 8;
    const int rows = static_cast<int>((ids.size() + kIconColumns - 1) / kIconColumns);
    Sheet icons{kIcon * kIconColumns, kIcon * rows, {}};
    icons.Bgra.assign(static_cast<size_t>(icons.Width) * icons.Height * 4, 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        // A colour of its own from the id, never too dark for the initial.
        uint32_t h = 2166136261u;
        for (char c : ids[i])
            h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
        DrawIcon(icons, static_cast<int>(i % kIconColumns) * kIcon, static_cast<int>(i / kIconColumns) * kIcon,
                 static_cast<uint8_t>(60 + (h & 0x7f)), static_cast<uint8_t>(60 + (h >> 8 & 0x7f)),
                 static_cast<uint8_t>(60 + (h >> 16 & 0x7f)), ids[i][0]);
    }
    Sheet mask{kIcon, kIcon, {}};
    mask.Bgra.assign(static_cast<size_t>(kIcon) * kIcon * 4, 0);
    for (int y = 0; y < kIcon; ++y)
        for (int x = 0; x < kIcon; ++x)
            mask.Set(x, y, 0, 0, 40, 150);
    Sheet unknown{kIcon, kIcon, {}};
    unknown.Bgra.assign(static_cast<size_t>(kIcon) * kIcon * 4, 0);
    DrawIcon(unknown, 0, 0, 110, 110, 110, '?');
    return WriteImageset(folder, "UnitIcons", icons, ids, kIconColumns) &&
           WriteImageset(folder, "Mask", mask, {"Mask_0"}, 1) &&
           WriteImageset(folder, "DefaultIcon", unknown, {"DefaultIcon"}, 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: guigen <folder> [unit.xml]\n");
        return 2;
    }
    Sheet sheet{kCell * kColumns, kCell * kRows, {}};
    sheet.Bgra.assign(static_cast<size_t>(sheet.Width) * sheet.Height * 4, 0);
    for (int k = 0; k < kFrames; ++k)
        DrawSweep(sheet, k);
    if (!WriteSheet(std::string(argv[1]) + "/icon_effect.tga", sheet))
        return 1;
    if (argc == 3 && !WriteIcons(argv[1], argv[2]))
        return 1;
    return 0;
}
