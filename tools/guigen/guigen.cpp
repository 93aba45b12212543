// Writes the interface's animation sheets into the folder given as argument:
// "icon_effect.tga", the unit icon's cooldown sweep: eight 48 x 48 cells in a row
// of four, two rows. Cell k darkens the part of the icon whose cooldown is still
// running: the whole disc at k = 0, opening clockwise from twelve o'clock until
// only a sliver is left at k = 7. Uncompressed 32-bit TGA, rows stored bottom up.
//
// Usage: guigen <folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kCell = 48;
constexpr int kColumns = 4;
constexpr int kRows = 2;
constexpr int kFrames = kColumns * kRows;
constexpr float kPi = 3.14159265358979f;

struct Sheet {
    int Width;
    int Height;
    std::vector<uint8_t> Bgra;
    void Set(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
    {
        uint8_t* p = &Bgra[(static_cast<size_t>(y) * Width + x) * 4];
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

bool WriteTga(const std::string& path, const Sheet& sheet)
{
    std::ofstream out(path, std::ios::binary);
    uint8_t header[18] = {};
    header[2] = 2; // uncompressed true colour
    header[12] = static_cast<uint8_t>(sheet.Width);
    header[13] = static_cast<uint8_t>(sheet.Width >> 8);
    header[14] = static_cast<uint8_t>(sheet.Height);
    header[15] = static_cast<uint8_t>(sheet.Height >> 8);
    header[16] = 32;
    header[17] = 8; // eight alpha bits, origin at the bottom left
    out.write(reinterpret_cast<const char*>(header), sizeof(header));
    const size_t row = static_cast<size_t>(sheet.Width) * 4;
    for (int y = sheet.Height - 1; y >= 0; --y)
        out.write(reinterpret_cast<const char*>(&sheet.Bgra[static_cast<size_t>(y) * row]),
                  static_cast<std::streamsize>(row));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: guigen <folder>\n");
        return 2;
    }
    Sheet sheet{kCell * kColumns, kCell * kRows, {}};
    sheet.Bgra.assign(static_cast<size_t>(sheet.Width) * sheet.Height * 4, 0);
    for (int k = 0; k < kFrames; ++k)
        DrawSweep(sheet, k);
    const std::string path = std::string(argv[1]) + "/icon_effect.tga";
    if (!WriteTga(path, sheet)) {
        std::fprintf(stderr, "guigen: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
