/*
 * Turns the first image of a Windows icon or cursor file into top-down RGBA pixels, and writes an
 * RGBA image back as a one-image 32-bit cursor file. DecodeCursorFile checks the directory, then
 * the bitmap header, then works out where the palette, colour rows and AND mask rows lie. It
 * rejects the file if they run past the entry's stated size, so the pixel loops read only checked
 * bytes. ReadCursorFile loads a whole file for the decoder, and EncodeCursorFile writes the layout
 * the decoder reads.
 */
#include "CursorFile.h"

#include <fstream>
#include <iterator>

namespace {

// The directory header is three 16-bit words (reserved, type, count), and the first entry follows
// it.
constexpr size_t kDirSize = 6;
constexpr size_t kEntrySize = 16;
// Size of the bitmap info header; a bitmap image begins with this value, which tells it apart from
// PNG data.
constexpr size_t kInfoHeaderSize = 40;
constexpr int kMaxSide = 256;

uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFFu);
    Put16(b, v >> 16);
}

// Rows are padded to whole 32-bit words: 33 pixels at 24 bits is 792 bits, rounded up to 800, so
// 100 bytes.
size_t RowBytes(int width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

} // namespace

std::optional<CursorImage> DecodeCursorFile(const std::vector<uint8_t>& b)
{
    if (b.size() < kDirSize + kEntrySize)
        return std::nullopt;
    uint16_t type = U16(b, 2);
    if (U16(b, 0) != 0 || (type != 1 && type != 2) || U16(b, 4) == 0)
        return std::nullopt;
    const size_t entry = kDirSize;
    uint32_t size = U32(b, entry + 8);
    uint32_t offset = U32(b, entry + 12);
    // Written as size > b.size() - offset after offset <= b.size(), so no sum can wrap; with size
    // >= 40, every header read below stays in bounds.
    if (offset > b.size() || size > b.size() - offset || size < kInfoHeaderSize)
        return std::nullopt;
    // Images stored as PNG (large Vista icons) are not read.
    if (U32(b, offset) != kInfoHeaderSize)
        return std::nullopt;
    int32_t width = static_cast<int32_t>(U32(b, offset + 4));
    // The height field counts colour rows and mask rows together, hence twice the image height; a
    // negative (top-down) value is rejected below.
    int32_t doubledHeight = static_cast<int32_t>(U32(b, offset + 8));
    uint16_t bits = U16(b, offset + 14);
    uint32_t compression = U32(b, offset + 16);
    uint32_t colorsUsed = U32(b, offset + 32);
    if (compression != 0 || width <= 0 || width > kMaxSide || doubledHeight <= 0 || doubledHeight > 2 * kMaxSide ||
        doubledHeight % 2 != 0)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return std::nullopt;
    const int height = doubledHeight / 2;

    size_t paletteCount = 0;
    if (bits <= 8) {
        // A colour count of 0 means the full palette: 4 bits gives 16 entries of 4 bytes (blue,
        // green, red, unused).
        paletteCount = colorsUsed != 0 ? colorsUsed : (1u << bits);
        if (paletteCount > (1u << bits))
            return std::nullopt;
    }
    const size_t paletteAt = offset + kInfoHeaderSize;
    const size_t xorAt = paletteAt + paletteCount * 4;
    const size_t xorRow = RowBytes(width, bits);
    // For a 32x32 4-bit image with 16 colours: 64 palette bytes, 512 colour bytes and 128 mask
    // bytes, so end is offset + 744.
    const size_t andAt = xorAt + xorRow * height;
    const size_t andRow = RowBytes(width, 1);
    const size_t end = andAt + andRow * height;
    // Sides and palette are at most 256, so these sums cannot overflow; every pixel read below
    // lies before end.
    if (end > offset + size)
        return std::nullopt;

    CursorImage image;
    image.Width = width;
    image.Height = height;
    // Only cursors keep a hotspot in entry bytes 4 and 6; it is clamped into the image.
    if (type == 2) {
        image.HotspotX = U16(b, entry + 4);
        image.HotspotY = U16(b, entry + 6);
        if (image.HotspotX >= width)
            image.HotspotX = width - 1;
        if (image.HotspotY >= height)
            image.HotspotY = height - 1;
    }
    image.Rgba.resize(static_cast<size_t>(width) * height * 4);

    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Bitmaps are stored bottom row first.
        const size_t row = xorAt + xorRow * static_cast<size_t>(height - 1 - y);
        const size_t maskRow = andAt + andRow * static_cast<size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint8_t* out = &image.Rgba[(static_cast<size_t>(y) * width + x) * 4];
            // Mask bits run from the high bit down: x = 10 reads byte 1, bit 5.
            const bool masked = (b[maskRow + x / 8] >> (7 - x % 8)) & 1;
            uint8_t r = 0, g = 0, bl = 0, a = 0;
            if (bits == 32 || bits == 24) {
                const size_t p = row + static_cast<size_t>(x) * (bits / 8);
                bl = b[p];
                g = b[p + 1];
                r = b[p + 2];
                // 24-bit pixels take their transparency from the AND mask.
                a = bits == 32 ? b[p + 3] : (masked ? 0 : 255);
                anyAlpha = anyAlpha || (bits == 32 && a != 0);
            } else {
                const size_t bitIndex = static_cast<size_t>(x) * bits;
                // Pixels are packed high bits first: at 4 bits, x = 3 starts at bit 12, so byte 1
                // with shift 0, its low nibble.
                const unsigned shift = 8 - bits - static_cast<unsigned>(bitIndex % 8);
                const unsigned index = (b[row + bitIndex / 8] >> shift) & ((1u << bits) - 1);
                if (index < paletteCount) {
                    const size_t p = paletteAt + index * 4;
                    bl = b[p];
                    g = b[p + 1];
                    r = b[p + 2];
                }
                // A masked pixel with a non-zero colour inverts the screen on Windows;
                // drawn here as opaque black so that an I-beam outline stays visible.
                if (masked && index != 0) {
                    r = g = bl = 0;
                    a = 255;
                } else {
                    a = masked ? 0 : 255;
                }
            }
            out[0] = r;
            out[1] = g;
            out[2] = bl;
            out[3] = a;
        }
    }
    // Old 32-bit cursors carry no alpha: their transparency is the AND mask.
    if (bits == 32 && !anyAlpha) {
        for (int y = 0; y < height; ++y) {
            const size_t maskRow = andAt + andRow * static_cast<size_t>(height - 1 - y);
            for (int x = 0; x < width; ++x) {
                const bool masked = (b[maskRow + x / 8] >> (7 - x % 8)) & 1;
                image.Rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] = masked ? 0 : 255;
            }
        }
    }
    return image;
}

std::optional<CursorImage> ReadCursorFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeCursorFile(bytes);
}

std::vector<uint8_t> EncodeCursorFile(const CursorImage& image)
{
    const int w = image.Width;
    const int h = image.Height;
    const size_t andRow = RowBytes(w, 1);
    // 32-bit rows need no padding, so for 32x32 this is 40 + 4096 + 128 = 4264 bytes.
    const uint32_t imageSize = static_cast<uint32_t>(kInfoHeaderSize + static_cast<size_t>(w) * h * 4 + andRow * h);
    std::vector<uint8_t> b;
    Put16(b, 0);
    Put16(b, 2);
    Put16(b, 1);
    // Sides of 256 or more are written as 0 in these single bytes; the info header carries the
    // true width.
    b.push_back(static_cast<uint8_t>(w >= kMaxSide ? 0 : w));
    b.push_back(static_cast<uint8_t>(h >= kMaxSide ? 0 : h));
    b.push_back(0);
    b.push_back(0);
    Put16(b, static_cast<uint32_t>(image.HotspotX));
    Put16(b, static_cast<uint32_t>(image.HotspotY));
    Put32(b, imageSize);
    // Image data starts right after the one entry, at byte 22.
    Put32(b, static_cast<uint32_t>(kDirSize + kEntrySize));
    Put32(b, kInfoHeaderSize);
    Put32(b, static_cast<uint32_t>(w));
    // Doubled height covers colour plus mask rows; then come planes 1, 32 bits, and six zero
    // words.
    Put32(b, static_cast<uint32_t>(h * 2));
    Put16(b, 1);
    Put16(b, 32);
    for (int i = 0; i < 6; ++i)
        Put32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &image.Rgba[(static_cast<size_t>(y) * w + x) * 4];
            b.push_back(p[2]);
            b.push_back(p[1]);
            b.push_back(p[0]);
            b.push_back(p[3]);
        }
    }
    // The AND mask marks each pixel whose alpha is 0, so readers that use the mask see the same
    // transparency; rows are padded to 4 bytes.
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(andRow, 0);
        for (int x = 0; x < w; ++x)
            if (image.Rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] == 0)
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}
