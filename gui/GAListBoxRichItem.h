#pragma once
// A list box item whose text is markup: colour changes, outlined text, inline
// images and frame animations up to 48 pixels, links and line breaks, laid out at
// a given width with lines broken between any two characters. Parse turns the
// markup into positioned segments once; draw only draws the segments, each text
// segment caching its glyph placements on its first draw.
//
// Markup (case-sensitive): "\n" ends a line; "{name,token,...}" is a tag when a
// "}" follows; {colour,AARRGGBB}, {online,AARRGGBB}, {offline}, {image,SET/IMAGE
// [,KEY,TEXT]}, {anim,ID[,KEY,TEXT]}, {hlink,KEY,TEXT}; other tags are skipped, a
// "{" without a "}" after it is plain text and a stray "}" is dropped.

#include <memory>
#include <vector>

#include <CEGUI/ColourRect.h>
#include <CEGUI/Rect.h>
#include <CEGUI/Size.h>
#include <CEGUI/String.h>
#include <CEGUI/Vector.h>
#include <CEGUI/widgets/ListboxItem.h>

namespace CEGUI {
class Font;
class GeometryBuffer;
class Image;
} // namespace CEGUI

class CGAGUIAnimInfo;
class CGAListBoxRichItem;

// A link of the rich text: what a hovered or clicked piece stands for.
struct CGARichLink {
    CEGUI::String Key;
    CEGUI::String Text;
};

// One piece of a laid-out line: a run of text in one style, or one picture.
class CGARichSegment {
public:
    explicit CGARichSegment(CGAListBoxRichItem* item) : Item(item) {}

    // Draws the piece at its offset inside `target` (a line's text top at
    // target top + gap + offset y) and remembers where.
    void Draw(CEGUI::GeometryBuffer& buffer, const CEGUI::Rectf& target, float alpha, const CEGUI::Rectf* clip,
              const CEGUI::Font& font, float gap) const;
    // Pictures: the image, or the animation's current frame; null for text.
    const CEGUI::Image* GetPicture() const;

    const CEGUI::Image* Image = nullptr;
    CGAGUIAnimInfo* Anim = nullptr;
    CEGUI::String Text;
    CEGUI::Vector2f Offset{0.0f, 0.0f};
    mutable CEGUI::Rectf Rect{0.0f, 0.0f, 0.0f, 0.0f}; // where it was last drawn (screen)
    CGAListBoxRichItem* Item;
    CEGUI::ColourRect Colours{CEGUI::Colour(1.0f, 1.0f, 1.0f, 1.0f)};
    CEGUI::ColourRect OutlineColours{CEGUI::Colour(1.0f, 0.0f, 0.0f, 1.0f)};
    bool Outline = true;
    const CGARichLink* Link = nullptr;

private:
    struct Glyph {
        CEGUI::Vector2f Position;
        CEGUI::Sizef Size;
        const CEGUI::Image* Image;
    };
    void DrawText(CEGUI::GeometryBuffer& buffer, const CEGUI::Vector2f& at, const CEGUI::ColourRect& colours,
                  const CEGUI::Rectf* clip, const CEGUI::Font& font) const;
    mutable std::vector<Glyph> m_Glyphs;
    mutable bool m_GlyphsPlaced = false;
};

class CGAListBoxRichItem : public CEGUI::ListboxItem {
public:
    // Pictures larger than this in either direction are left out.
    static constexpr float kMaxPicture = 48.0f;

    explicit CGAListBoxRichItem(const CEGUI::String& text, CEGUI::uint id = 0, void* data = nullptr,
                                bool disabled = false, bool autoDelete = true);
    ~CGAListBoxRichItem() override;

    // The item draws in the CEGUI font of that name (an unknown name is CEGUI's error).
    void SetFont(const CEGUI::String& name);
    // The item's font, else the owner window's, else the default GUI context's; null when none.
    const CEGUI::Font* GetFont() const;
    // Deletes every link and segment; a new Parse may follow.
    void Clear();
    // Lays the markup out for wrap width `width`; answers (widest line, height) and
    // stores (width, height) as the item's size. (0, 0) and no change when already
    // parsed, `width` below 0 or no font.
    CEGUI::Sizef Parse(float width);
    void SetSize(const CEGUI::Sizef& size) { m_Size = size; }
    CEGUI::Sizef getPixelSize() const override { return m_Size; }
    // Draws the segments into `target` (nothing below alpha 0.1).
    void draw(CEGUI::GeometryBuffer& buffer, const CEGUI::Rectf& target, float alpha,
              const CEGUI::Rectf* clip) const override;
    // Link hovering: the last drawn linked segment under the screen point becomes
    // the hovered link (the item's user data); the owner redraws on a change.
    void OnMouseMove(const CEGUI::Vector2f& screenPoint);
    // The hovered link (the item's user data), or null.
    const CGARichLink* GetHoveredLink() const { return static_cast<const CGARichLink*>(getUserData()); }

    const std::vector<std::unique_ptr<CGARichSegment>>& GetSegments() const { return m_Segments; }
    const std::vector<std::unique_ptr<CGARichLink>>& GetLinks() const { return m_Links; }
    // Font height and line gap of the last Parse (0 before).
    float GetLineHeight() const { return m_LineHeight; }
    float GetLineGap() const { return m_LineGap; }

private:
    friend class CGARichLayout;
    std::vector<std::unique_ptr<CGARichLink>> m_Links;
    std::vector<std::unique_ptr<CGARichSegment>> m_Segments;
    const CEGUI::Font* m_Font = nullptr;
    CEGUI::Sizef m_Size{0.0f, 0.0f};
    CEGUI::Vector2f m_MousePoint{-1.0f, -1.0f};
    float m_LineHeight = 0.0f;
    float m_LineGap = 0.0f;
};
