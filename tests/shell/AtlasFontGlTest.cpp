// The glyph atlas on the real renderer: every glyph's pixels, read back from the
// textures, are those CEGUI's own font draws, also when an atlas fills and when a
// page's glyphs continue a row that an earlier page began.
#include "ShellGlFixture.h"

#include <map>
#include <vector>

#include <CEGUI/CEGUI.h>

#include "GAGUIAtlasFont.h"
#include "GAMain.h"
#include "common/ImageFields.h"

namespace {

// The pixels of a texture, read back once.
class Readback {
public:
    const std::vector<CEGUI::argb_t>& Of(CEGUI::Texture* texture)
    {
        auto [entry, fresh] = m_Pixels.try_emplace(texture);
        if (fresh) {
            const CEGUI::Sizef size = texture->getSize();
            entry->second.assign(static_cast<size_t>(size.d_width * size.d_height), 0x12345678u);
            texture->blitToMemory(entry->second.data());
        }
        return entry->second;
    }

private:
    std::map<CEGUI::Texture*, std::vector<CEGUI::argb_t>> m_Pixels;
};

} // namespace

TEST_F(ShellGl, AtlasGlyphsHaveCeguisOwnPixels)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    CEGUI::Font& stock = CEGUI::FontManager::getSingleton().createFreeTypeFont(
        "stock", 10, true, "wqy-microhei.ttc", "", CEGUI::ASM_Disabled, CEGUI::Sizef(800, 600));
    // A 256-pixel atlas takes a few hundred glyphs: the pages below fill several,
    // and every page after the first starts in the row the one before it ended in.
    CGAGUIAtlasFont atlas("small", 10, true, "wqy-microhei.ttc", "", CEGUI::ASM_Disabled, CEGUI::Sizef(800, 600), 0.0f,
                          256);
    const CEGUI::String text(reinterpret_cast<const CEGUI::utf8*>("银币黄金进度 3/10 招募铲除菜单 Wg"));
    std::vector<CEGUI::utf32> points(text.begin(), text.end());
    for (CEGUI::utf32 c = 0x4E00; c < 0x4E00 + 256 * 3; c += 37)
        points.push_back(c);
    for (CEGUI::utf32 c : points) {
        ASSERT_TRUE(stock.getGlyphData(c) && stock.getGlyphData(c)->getImage()) << c;
        ASSERT_TRUE(atlas.getGlyphData(c) && atlas.getGlyphData(c)->getImage()) << c;
    }
    ASSERT_GT(atlas.GetAtlasCount(), 3u);

    Readback pixels;
    int inked = 0;
    for (CEGUI::utf32 c : points) {
        const CEGUI::Image& theirs = *stock.getGlyphData(c)->getImage();
        const CEGUI::Image& ours = *atlas.getGlyphData(c)->getImage();
        const CEGUI::Rectf a = ImageFields::Area(theirs), b = ImageFields::Area(ours);
        ASSERT_EQ(a.getSize(), b.getSize()) << c;
        const std::vector<CEGUI::argb_t>& from = pixels.Of(ImageFields::Texture(theirs));
        const std::vector<CEGUI::argb_t>& to = pixels.Of(ImageFields::Texture(ours));
        const int fromWidth = static_cast<int>(ImageFields::Texture(theirs)->getSize().d_width);
        const int toWidth = static_cast<int>(ImageFields::Texture(ours)->getSize().d_width);
        // The glyph and the gap of clear pixels on its right and below.
        int differ = 0;
        for (int y = 0; y < static_cast<int>(a.getHeight()) + 2; ++y)
            for (int x = 0; x < static_cast<int>(a.getWidth()) + 2; ++x) {
                const CEGUI::argb_t p = from[(static_cast<int>(a.top()) + y) * fromWidth + static_cast<int>(a.left()) + x];
                const CEGUI::argb_t q = to[(static_cast<int>(b.top()) + y) * toWidth + static_cast<int>(b.left()) + x];
                differ += p != q;
                inked += (q >> 24) != 0;
            }
        EXPECT_EQ(differ, 0) << "code point " << c;
    }
    EXPECT_GT(inked, 1000);
}
