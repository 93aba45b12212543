#include "GAGUIAtlasFont.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <CEGUI/BasicImage.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/Logger.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// CEGUI's own glyph layout: two pixels around every glyph, and FreeType's 26.6
// fixed point metrics.
const unsigned kGlyphPad = 2;
const float kPosCoef = 1.0f / 64.0f;

// The settings a loaded FreeType font keeps to itself.
struct FontFields : CEGUI::FreeTypeFont {
    static const CEGUI::String& ResourceGroup(const CEGUI::FreeTypeFont& font)
    {
        return font.*(&FontFields::d_resourceGroup);
    }
    static float LineSpacing(const CEGUI::FreeTypeFont& font) { return font.*(&FontFields::d_specificLineSpacing); }
};

// The font manager takes in only the fonts it made itself; this hands it another.
struct FontRegistry : CEGUI::FontManager {
    static CEGUI::Font& Add(CEGUI::FontManager& fonts, CEGUI::Font* font)
    {
        return (fonts.*(&FontRegistry::doExistingObjectAction))(font->getName(), font, CEGUI::XREA_THROW);
    }
};

} // namespace

CGAGUIAtlasFont::CGAGUIAtlasFont(const CEGUI::String& name, float pointSize, bool antiAliased,
                                 const CEGUI::String& fileName, const CEGUI::String& resourceGroup,
                                 CEGUI::AutoScaledMode autoScaled, const CEGUI::Sizef& nativeResolution,
                                 float lineSpacing, unsigned atlasSize)
    : CEGUI::FreeTypeFont(name, pointSize, antiAliased, fileName, resourceGroup, autoScaled, nativeResolution,
                          lineSpacing),
      m_AtlasSize(atlasSize)
{
}

CGAGUIAtlasFont::~CGAGUIAtlasFont() { ReleaseAtlases(); }

CEGUI::Font& CGAGUIAtlasFont::CreateFromFile(const CEGUI::String& fileName, const CEGUI::String& resourceGroup)
{
    CEGUI::FontManager& fonts = CEGUI::FontManager::getSingleton();
    CEGUI::Font& loaded = fonts.createFromFile(fileName, resourceGroup);
    auto* stock = dynamic_cast<CEGUI::FreeTypeFont*>(&loaded);
    if (!stock || dynamic_cast<CGAGUIAtlasFont*>(stock))
        return loaded;
    // CEGUI made its glyph map and nothing more: no glyph is rasterised before
    // text needs it, so the stock font costs only its file read.
    auto* atlas = new CGAGUIAtlasFont(stock->getName(), stock->getPointSize(), stock->isAntiAliased(),
                                      stock->getFileName(), FontFields::ResourceGroup(*stock),
                                      stock->getAutoScaled(), stock->getNativeResolution(),
                                      FontFields::LineSpacing(*stock));
    fonts.destroy(*stock);
    return FontRegistry::Add(fonts, atlas);
}

CGAGUIAtlasFont::Atlas& CGAGUIAtlasFont::NewAtlas() const
{
    CEGUI::Renderer* renderer = CEGUI::System::getSingleton().getRenderer();
    const unsigned size = std::min(m_AtlasSize, renderer->getMaxTextureSize());
    CEGUI::Texture& texture =
        renderer->createTexture(d_name + "_atlas_" + CEGUI::PropertyHelper<unsigned>::toString(m_Atlases.size()));
    // Glyphs are laid in band by band: everything else stays clear.
    const std::vector<CEGUI::argb_t> clear(static_cast<size_t>(size) * size, 0);
    texture.loadFromMemory(clear.data(), CEGUI::Sizef(static_cast<float>(size), static_cast<float>(size)),
                           CEGUI::Texture::PF_RGBA);
    Atlas atlas;
    atlas.Texture = &texture;
    atlas.Size = size;
    atlas.X = atlas.RowTop = atlas.RowBottom = kGlyphPad;
    m_Atlases.push_back(atlas);
    return m_Atlases.back();
}

void CGAGUIAtlasFont::rasterise(CEGUI::utf32 startCodepoint, CEGUI::utf32 endCodepoint) const
{
    auto glyph = d_cp_map.lower_bound(startCodepoint);
    const auto end = d_cp_map.upper_bound(endCodepoint);

    // The glyphs of one call are drawn into rows of memory as wide as the atlas,
    // from the top of the row the call starts in down to the lowest glyph, and go
    // to the texture in two blits: the rest of that row down to its bottom so far
    // (its left part holds glyphs of earlier calls), and the full rows below,
    // where no earlier glyph reaches.
    Atlas* atlas = m_Atlases.empty() ? nullptr : &m_Atlases.back();
    std::vector<CEGUI::argb_t> band;
    unsigned size = 0, bandTop = 0, firstX = 0, earlierBottom = 0;
    const auto begin = [&](Atlas& target) {
        atlas = &target;
        size = target.Size;
        bandTop = target.RowTop;
        firstX = target.X;
        earlierBottom = target.RowBottom;
        band.clear();
    };
    const auto flush = [&]() {
        if (band.empty())
            return;
        const unsigned bottom = bandTop + static_cast<unsigned>(band.size() / size);
        const unsigned split = std::min(earlierBottom, bottom);
        if (firstX < size && split > bandTop) {
            const unsigned width = size - firstX, height = split - bandTop;
            std::vector<CEGUI::argb_t> part(static_cast<size_t>(width) * height);
            for (unsigned row = 0; row < height; ++row)
                std::memcpy(&part[static_cast<size_t>(row) * width], &band[static_cast<size_t>(row) * size + firstX],
                            width * sizeof(CEGUI::argb_t));
            atlas->Texture->blitFromMemory(part.data(),
                                           CEGUI::Rectf(static_cast<float>(firstX), static_cast<float>(bandTop),
                                                        static_cast<float>(size), static_cast<float>(split)));
        }
        if (bottom > split)
            atlas->Texture->blitFromMemory(&band[static_cast<size_t>(split - bandTop) * size],
                                           CEGUI::Rectf(0.0f, static_cast<float>(split), static_cast<float>(size),
                                                        static_cast<float>(bottom)));
        band.clear();
    };
    if (atlas)
        begin(*atlas);

    for (; glyph != end; ++glyph) {
        if (glyph->second.getImage())
            continue;
        if (!atlas)
            begin(NewAtlas());
        const CEGUI::String name(CEGUI::PropertyHelper<unsigned>::toString(glyph->first));
        if (FT_Load_Char(d_fontFace, glyph->first,
                         FT_LOAD_RENDER | FT_LOAD_FORCE_AUTOHINT |
                             (d_antiAliased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO))) {
            CEGUI::Logger::getSingleton().logEvent("Font '" + d_name + "': no glyph for code point " + name +
                                                       "; it is drawn empty",
                                                   CEGUI::Errors);
            AddImage(glyph->second, name, CEGUI::Rectf(0, 0, 0, 0), CEGUI::Vector2f(0, 0));
            continue;
        }
        const FT_GlyphSlot slot = d_fontFace->glyph;
        const unsigned width = slot->bitmap.width + kGlyphPad, height = slot->bitmap.rows + kGlyphPad;
        if (width + kGlyphPad > atlas->Size || height + kGlyphPad > atlas->Size) {
            CEGUI::Logger::getSingleton().logEvent("Font '" + d_name + "': the glyph of code point " + name +
                                                       " is larger than a glyph texture; it is drawn empty",
                                                   CEGUI::Errors);
            AddImage(glyph->second, name, CEGUI::Rectf(0, 0, 0, 0), CEGUI::Vector2f(0, 0));
            continue;
        }
        // Left to right along a row, then the next row below the row's lowest
        // glyph; a full atlas leaves the glyph to a new one.
        unsigned x = atlas->X, top = atlas->RowTop;
        if (x + width > atlas->Size) {
            x = kGlyphPad;
            top = atlas->RowBottom;
        }
        if (top + height > atlas->Size) {
            flush();
            begin(NewAtlas());
            x = atlas->X;
            top = atlas->RowTop;
        }
        atlas->RowTop = top;
        const size_t rows = top + height - bandTop;
        if (band.size() < rows * size)
            band.resize(rows * size, 0);
        drawGlyphToBuffer(&band[static_cast<size_t>(top - bandTop) * size + x], size);

        const CEGUI::Rectf area(static_cast<float>(x), static_cast<float>(top), static_cast<float>(x + width - kGlyphPad),
                                static_cast<float>(top + height - kGlyphPad));
        const CEGUI::Vector2f offset(slot->metrics.horiBearingX * kPosCoef, -slot->metrics.horiBearingY * kPosCoef);
        AddImage(glyph->second, name, area, offset);

        atlas->X = x + width;
        atlas->RowBottom = std::max(atlas->RowBottom, top + height);
    }
    if (atlas)
        flush();
}

void CGAGUIAtlasFont::AddImage(CEGUI::FontGlyph& glyph, const CEGUI::String& name, const CEGUI::Rectf& area,
                               const CEGUI::Vector2f& offset) const
{
    m_Images.push_back(std::make_unique<CEGUI::BasicImage>(name, m_Atlases.back().Texture, area, offset,
                                                           CEGUI::ASM_Disabled, d_nativeResolution));
    glyph.setImage(m_Images.back().get());
}

void CGAGUIAtlasFont::updateFont()
{
    // CEGUI frees its glyph map and builds it anew, without images.
    CEGUI::FreeTypeFont::updateFont();
    ReleaseAtlases();
}

void CGAGUIAtlasFont::ReleaseAtlases()
{
    for (auto& entry : d_cp_map)
        entry.second.setImage(nullptr);
    m_Images.clear();
    if (!m_Atlases.empty())
        if (CEGUI::System* system = CEGUI::System::getSingletonPtr())
            for (const Atlas& atlas : m_Atlases)
                system->getRenderer()->destroyTexture(*atlas.Texture);
    m_Atlases.clear();
}
