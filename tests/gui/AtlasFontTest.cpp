// The interface fonts' glyph atlas: one texture for text from many pages, CEGUI's
// own glyph metrics, rows and further atlases that keep glyphs apart, and the
// atlases released with the font.
#include "GuiWorld.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>

#include "GAGUIAtlasFont.h"
#include "common/ImageFields.h"
#include "common/RecordingGeometryBuffer.h"

namespace {

// Captions and messages of the screens: nearly every character from a page of its own.
const char* const kMixedText = "银币 黄金 进度 3/10 招募铲除菜单 需要更多银币 Abc";

std::vector<CEGUI::utf32> CodePoints(const char* utf8)
{
    const CEGUI::String text(reinterpret_cast<const CEGUI::utf8*>(utf8));
    return std::vector<CEGUI::utf32>(text.begin(), text.end());
}

// Big-endian fields of a font file.
struct FontBytes {
    std::string Data;
    FontBytes& U16(int v)
    {
        Data += static_cast<char>((v >> 8) & 0xff);
        Data += static_cast<char>(v & 0xff);
        return *this;
    }
    FontBytes& U32(uint32_t v) { return U16(static_cast<int>(v >> 16)).U16(static_cast<int>(v & 0xffff)); }
    FontBytes& Zeros(size_t n)
    {
        Data.append(n, '\0');
        return *this;
    }
};

// A TrueType font of 16 units to the em with two glyphs: "A" a square of side 10,
// "B" a square of side 30000 (about 50000 pixels at 20 points, more than FreeType
// draws).
std::string TwoSquareFont()
{
    const int sides[] = {0, 10, 30000}; // .notdef, A, B
    FontBytes glyf, loca;
    for (int side : sides) {
        loca.U32(static_cast<uint32_t>(glyf.Data.size()));
        if (side == 0)
            continue;
        glyf.U16(1).U16(0).U16(0).U16(side).U16(side); // one contour and its box
        glyf.U16(3).U16(0);                           // the last point, no instructions
        glyf.Data.append(4, '\x01');                  // four points on the curve, long coordinates
        glyf.U16(0).U16(0).U16(side).U16(0);          // x steps
        glyf.U16(0).U16(side).U16(0).U16(-side);      // y steps: clockwise
        glyf.Zeros((4 - glyf.Data.size() % 4) % 4);
    }
    loca.U32(static_cast<uint32_t>(glyf.Data.size()));
    FontBytes head, hhea, maxp, hmtx, cmap;
    head.U32(0x10000).U32(0x10000).U32(0).U32(0x5F0F3CF5).U16(0).U16(16).Zeros(16);
    head.U16(0).U16(0).U16(30000).U16(30000).U16(0).U16(8).U16(2).U16(1).U16(0); // long offsets
    hhea.U32(0x10000).U16(16).U16(-4).U16(0).U16(30000).U16(0).U16(0).U16(30000).U16(1).U16(0).U16(0).Zeros(8);
    hhea.U16(0).U16(3);
    maxp.U32(0x10000).U16(3).U16(4).U16(1).U16(0).U16(0).U16(2).Zeros(16);
    hmtx.U16(8).U16(0).U16(12).U16(0).U16(30000).U16(0);
    // One Unicode map, format 4: A and B to glyphs 1 and 2, and the closing segment.
    cmap.U16(0).U16(1).U16(3).U16(1).U32(12);
    cmap.U16(4).U16(32).U16(0).U16(4).U16(2).U16(0).U16(0);
    cmap.U16('B').U16(0xFFFF).U16(0).U16('A').U16(0xFFFF).U16(1 - 'A').U16(1).U16(0).U16(0);
    const std::pair<const char*, const std::string*> tables[] = {
        {"cmap", &cmap.Data}, {"glyf", &glyf.Data}, {"head", &head.Data}, {"hhea", &hhea.Data},
        {"hmtx", &hmtx.Data}, {"loca", &loca.Data}, {"maxp", &maxp.Data}};
    FontBytes file, body;
    file.U32(0x10000).U16(static_cast<int>(std::size(tables))).Zeros(6);
    const size_t start = 12 + 16 * std::size(tables);
    for (const auto& [tag, data] : tables) {
        file.Data += tag;
        file.U32(0).U32(static_cast<uint32_t>(start + body.Data.size())).U32(static_cast<uint32_t>(data->size()));
        body.Data += *data;
        body.Zeros((4 - body.Data.size() % 4) % 4);
    }
    return file.Data + body.Data;
}

class AtlasFont : public GuiWorld {
protected:
    static CEGUI::Font& Stock()
    {
        CEGUI::FontManager& fonts = CEGUI::FontManager::getSingleton();
        if (!fonts.isDefined("stock"))
            fonts.createFreeTypeFont("stock", 10, true, "wqy-microhei.ttc", "", CEGUI::ASM_Disabled,
                                     CEGUI::Sizef(800, 600));
        return fonts.get("stock");
    }
    static CGAGUIAtlasFont& Small(unsigned size)
    {
        auto* font = new CGAGUIAtlasFont("small", 10, true, "wqy-microhei.ttc", "", CEGUI::ASM_Disabled,
                                         CEGUI::Sizef(800, 600), 0.0f, size);
        return *font;
    }
};

} // namespace

TEST_F(AtlasFont, TextFromManyPagesIsOneTextureWithCeguisOwnGlyphs)
{
    auto* font = dynamic_cast<CGAGUIAtlasFont*>(&CEGUI::FontManager::getSingleton().get("simhei-10"));
    ASSERT_NE(font, nullptr) << "the interface font is loaded as an atlas font";
    CEGUI::Font& stock = Stock();
    std::map<const CEGUI::Texture*, int> stockTextures;
    for (CEGUI::utf32 c : CodePoints(kMixedText)) {
        const CEGUI::FontGlyph* glyph = font->getGlyphData(c);
        const CEGUI::FontGlyph* theirs = stock.getGlyphData(c);
        ASSERT_TRUE(glyph && glyph->getImage()) << c;
        ASSERT_TRUE(theirs && theirs->getImage()) << c;
        EXPECT_EQ(ImageFields::Texture(*glyph->getImage()), font->GetAtlas(0)) << c;
        ++stockTextures[ImageFields::Texture(*theirs->getImage())];
        // The same glyph as CEGUI's: its size, where it sits, how far it advances.
        EXPECT_EQ(glyph->getImage()->getRenderedSize(), theirs->getImage()->getRenderedSize()) << c;
        EXPECT_EQ(glyph->getImage()->getRenderedOffset(), theirs->getImage()->getRenderedOffset()) << c;
        EXPECT_EQ(glyph->getAdvance(), theirs->getAdvance()) << c;
    }
    EXPECT_EQ(font->GetAtlasCount(), 1u);
    // What the atlas is for: CEGUI's own font spreads the same text over textures.
    EXPECT_GT(stockTextures.size(), 5u);
    const CEGUI::String text(reinterpret_cast<const CEGUI::utf8*>(kMixedText));
    EXPECT_EQ(font->getTextExtent(text), stock.getTextExtent(text));
    EXPECT_EQ(font->getLineSpacing(), stock.getLineSpacing());
}

TEST_F(AtlasFont, AnAutoScaledFontKeepsCeguisScaledGlyphs)
{
    // As CEGUI's "DejaVuSans-10.font" is made: scaled from a 1280 x 720 design to the 800 x 600 display.
    CEGUI::Font& stock = CEGUI::FontManager::getSingleton().createFreeTypeFont(
        "stock-scaled", 10, true, "wqy-microhei.ttc", "", CEGUI::ASM_Vertical, CEGUI::Sizef(1280, 720));
    CGAGUIAtlasFont ours("scaled", 10, true, "wqy-microhei.ttc", "", CEGUI::ASM_Vertical, CEGUI::Sizef(1280, 720),
                         0.0f);
    for (CEGUI::utf32 c : CodePoints("Ag 3/10 银币")) {
        const CEGUI::FontGlyph* glyph = ours.getGlyphData(c);
        const CEGUI::FontGlyph* theirs = stock.getGlyphData(c);
        ASSERT_TRUE(glyph && glyph->getImage() && theirs && theirs->getImage()) << c;
        EXPECT_EQ(glyph->getImage()->getRenderedSize(), theirs->getImage()->getRenderedSize()) << c;
        EXPECT_EQ(glyph->getImage()->getRenderedOffset(), theirs->getImage()->getRenderedOffset()) << c;
        EXPECT_EQ(glyph->getAdvance(), theirs->getAdvance()) << c;
    }
    EXPECT_EQ(ours.getLineSpacing(), stock.getLineSpacing());
}

TEST_F(AtlasFont, GlyphsFillRowsThenFurtherAtlasesAndStayApart)
{
    // A 64-pixel atlas holds a few rows of a few glyphs: three pages of text fill several.
    CGAGUIAtlasFont& font = Small(64);
    const std::vector<CEGUI::utf32> text = CodePoints(kMixedText);
    std::set<CEGUI::utf32> points(text.begin(), text.end());
    for (CEGUI::utf32 c = 0x4E00; c < 0x4E00 + 300; c += 7)
        points.insert(c);
    std::map<const CEGUI::Texture*, std::vector<CEGUI::Rectf>> placed;
    for (CEGUI::utf32 c : points) {
        const CEGUI::FontGlyph* glyph = font.getGlyphData(c);
        ASSERT_TRUE(glyph && glyph->getImage()) << c;
        const CEGUI::Rectf& area = ImageFields::Area(*glyph->getImage());
        placed[ImageFields::Texture(*glyph->getImage())].push_back(area);
    }
    // The pages rasterised hold every glyph of them, not only those asked for.
    EXPECT_GT(font.GetAtlasCount(), 20u);
    ASSERT_EQ(placed.size() <= font.GetAtlasCount(), true);
    for (const auto& [texture, areas] : placed) {
        for (size_t i = 0; i < areas.size(); ++i) {
            const CEGUI::Rectf& a = areas[i];
            // Inside the atlas, clear of its edge by the two-pixel gap.
            EXPECT_GE(a.left(), 2.0f);
            EXPECT_GE(a.top(), 2.0f);
            EXPECT_LE(a.right(), 62.0f);
            EXPECT_LE(a.bottom(), 62.0f);
            for (size_t j = 0; j < i; ++j) {
                const CEGUI::Rectf& b = areas[j];
                // Two pixels apart at least, on one side or another.
                const bool apart = a.left() >= b.right() + 2 || b.left() >= a.right() + 2 || a.top() >= b.bottom() + 2 ||
                                   b.top() >= a.bottom() + 2;
                EXPECT_TRUE(apart) << i << " " << j;
            }
        }
    }
    delete &font;
}

TEST_F(AtlasFont, AtlasesGoWithTheFontAndWithANewSize)
{
    CGAGUIAtlasFont& font = Small(128);
    const std::vector<CEGUI::utf32> points = CodePoints(kMixedText);
    for (CEGUI::utf32 c : points)
        font.getGlyphData(c);
    ASSERT_GT(font.GetAtlasCount(), 2u);
    const size_t before = font.GetAtlasCount();
    const float width = font.getGlyphData(points[0])->getImage()->getRenderedSize().d_width;
    for (size_t i = 0; i < before; ++i)
        EXPECT_TRUE(m_Renderer->isTextureDefined("small_atlas_" + CEGUI::PropertyHelper<unsigned>::toString(i)));

    // A new size draws the glyphs again, into new atlases.
    font.setPointSize(14);
    EXPECT_EQ(font.GetAtlasCount(), 0u);
    for (size_t i = 0; i < before; ++i)
        EXPECT_FALSE(m_Renderer->isTextureDefined("small_atlas_" + CEGUI::PropertyHelper<unsigned>::toString(i)));
    const CEGUI::FontGlyph* glyph = font.getGlyphData(points[0]);
    ASSERT_TRUE(glyph && glyph->getImage());
    EXPECT_GT(glyph->getImage()->getRenderedSize().d_width, width);
    EXPECT_GT(font.GetAtlasCount(), 0u);

    delete &font;
    EXPECT_FALSE(m_Renderer->isTextureDefined("small_atlas_0"));
}

TEST_F(AtlasFont, LoadingTheFileAgainKeepsTheFont)
{
    CEGUI::Font& font = CEGUI::FontManager::getSingleton().get("simhei-10");
    EXPECT_EQ(&CGAGUIAtlasFont::CreateFromFile("simhei-10.font"), &font);
    EXPECT_EQ(&CEGUI::FontManager::getSingleton().get("simhei-10"), &font);
    // A file CEGUI cannot read fails as CEGUI fails it.
    Write("fonts/broken.font", "<Font version=\"3\" name=\"broken\" type=\"FreeType\"");
    EXPECT_ANY_THROW(CGAGUIAtlasFont::CreateFromFile("broken.font"));
    EXPECT_FALSE(CEGUI::FontManager::getSingleton().isDefined("broken"));
}

// A glyph that FreeType cannot draw gets an empty image, so text holding it
// still draws, without that glyph; the other glyphs of the font are as usual.
TEST_F(AtlasFont, AGlyphFreeTypeCannotDrawIsDrawnEmpty)
{
    Write("fonts/squares.ttf", TwoSquareFont());
    CGAGUIAtlasFont font("squares", 20, true, "squares.ttf", "", CEGUI::ASM_Disabled, CEGUI::Sizef(800, 600), 0.0f);
    const CEGUI::FontGlyph* a = font.getGlyphData('A');
    const CEGUI::FontGlyph* b = font.getGlyphData('B');
    ASSERT_TRUE(a && a->getImage());
    EXPECT_GT(a->getImage()->getRenderedSize().d_width, 10.0f);
    ASSERT_TRUE(b && b->getImage());
    EXPECT_EQ(b->getImage()->getRenderedSize(), CEGUI::Sizef(0, 0));
    EXPECT_GT(b->getAdvance(), a->getAdvance()); // its place on the line is kept

    // Drawn as CEGUI draws a font's text, which takes every glyph's image.
    RecordingGeometryBuffer buffer;
    font.drawText(buffer, "ABA", CEGUI::Vector2f(0, 0), nullptr, CEGUI::ColourRect(CEGUI::Colour(1, 1, 1, 1)));
    EXPECT_GE(buffer.getVertexCount(), 12u); // the two A
}
