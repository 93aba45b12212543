#pragma once
// A FreeType font whose glyphs share one large texture.
//
// CEGUI's own FreeType font rasterises glyphs a page of 256 code points at a time,
// each page into a texture of its own. Chinese text takes nearly every character
// from another page, so a two-character caption is drawn as two batches, and a
// window as one batch per character besides its frame. This font lays every page
// it is asked for into a shared atlas texture instead (a further atlas only when
// one is full), so a window's text is one batch. The glyphs themselves are CEGUI's:
// the same FreeType flags, the same pixels, the same image sizes and offsets.

#include <cstddef>
#include <memory>
#include <vector>

#include <CEGUI/FreeTypeFont.h>

namespace CEGUI {
class BasicImage;
class Texture;
} // namespace CEGUI

class CGAGUIAtlasFont : public CEGUI::FreeTypeFont {
public:
    // Side of an atlas texture in pixels (or the renderer's largest texture, when smaller).
    static const unsigned kDefaultAtlasSize = 2048;

    CGAGUIAtlasFont(const CEGUI::String& name, float pointSize, bool antiAliased, const CEGUI::String& fileName,
                    const CEGUI::String& resourceGroup, CEGUI::AutoScaledMode autoScaled,
                    const CEGUI::Sizef& nativeResolution, float lineSpacing, unsigned atlasSize = kDefaultAtlasSize);
    ~CGAGUIAtlasFont() override;

    // Loads a font definition file (".font") as CEGUI's font manager does; a FreeType
    // font is then replaced, under the same name, by an atlas font with the same
    // settings. Other fonts stay as CEGUI made them. Throws what CEGUI throws for a
    // file it cannot load. Windows keep the font they were given, so call this
    // before any window uses that name.
    static CEGUI::Font& CreateFromFile(const CEGUI::String& fileName, const CEGUI::String& resourceGroup = "");

    // The atlas textures made so far.
    std::size_t GetAtlasCount() const { return m_Atlases.size(); }
    const CEGUI::Texture* GetAtlas(std::size_t index) const { return m_Atlases[index].Texture; }

protected:
    void rasterise(CEGUI::utf32 startCodepoint, CEGUI::utf32 endCodepoint) const override;
    void updateFont() override;

private:
    struct Atlas {
        CEGUI::Texture* Texture = nullptr;
        // Where the next glyph goes: the current row starts at RowTop, and the next
        // row below RowBottom (the lowest glyph bottom so far).
        unsigned Size = 0;
        unsigned X = 0, RowTop = 0, RowBottom = 0;
    };

    // Drops every glyph image and atlas texture (the glyph map no longer names them).
    void ReleaseAtlases();
    Atlas& NewAtlas() const;
    // Gives the glyph an image of the newest atlas.
    void AddImage(CEGUI::FontGlyph& glyph, const CEGUI::String& name, const CEGUI::Rectf& area,
                  const CEGUI::Vector2f& offset) const;

    unsigned m_AtlasSize;
    mutable std::vector<Atlas> m_Atlases;
    mutable std::vector<std::unique_ptr<CEGUI::BasicImage>> m_Images;
};
