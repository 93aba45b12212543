/*
 * Lays out and draws a list box item's markup. CGARichLayout walks the text once, gathering plain
 * characters into runs and turning tags into style changes, pictures and links, and appends
 * positioned segments and link records to the item, whose members it reaches as a friend. Parse
 * runs that layout only while the item has no segments, so Clear must come before a new Parse.
 * draw hands each segment the item's target rectangle, and each segment records the screen
 * rectangle it was drawn at; OnMouseMove tests those rectangles to set the hovered link, which is
 * kept in the item's user data.
 */
#include "GAListBoxRichItem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <CEGUI/Font.h>
#include <CEGUI/FontGlyph.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/Image.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

#include "GAGUIAnim.h"

namespace {

// Opaque white: the select brush's colour and the colour of any picture that is not hovered.
const CEGUI::Colour kWhite(1.0f, 1.0f, 1.0f, 1.0f);
// Linked text draws in this colour, whatever colour tag is in force, while it is not hovered.
const CEGUI::Colour kLinkGreen(0.0f, 1.0f, 0.0f, 1.0f);
// Hovered linked text and hovered linked pictures both draw in this colour.
const CEGUI::Colour kHoverRed(1.0f, 0.0f, 0.0f, 1.0f);

// A copy of the colours with every corner's alpha replaced; each draw path passes the item's alpha
// through here.
CEGUI::ColourRect WithAlpha(CEGUI::ColourRect colours, float alpha)
{
    colours.setAlpha(alpha);
    return colours;
}

// A tag's tokens: "," separates them, but a comma where a token would start
// belongs to the token ("{a,,b}" reads a and ",b"). Tokens are not trimmed.
std::vector<CEGUI::String> Tokens(const CEGUI::String& body)
{
    std::vector<CEGUI::String> tokens;
    CEGUI::String token;
    for (size_t i = 0; i < body.length(); ++i) {
        const CEGUI::utf32 c = body[i];
        if (c == ',' && !token.empty()) {
            tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    // A trailing comma leaves the token empty, so "{offline,}" gives only the token "offline".
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

} // namespace

// Lays one item's markup out into segments.
class CGARichLayout {
public:
    CGARichLayout(CGAListBoxRichItem& item, const CEGUI::Font& font, float width)
        : m_Item(item), m_Font(font), m_Width(width)
    {
        // With a line spacing of 20 scaled to 26 and a font height of 20, the gap is round((26 -
        // 20) * 0.5) = 3; Draw puts each line's text top one gap below its offset.
        m_Height = font.getFontHeight();
        // Halves away from zero, as the line gap has always been rounded.
        m_Gap = std::round((font.getLineSpacing(1.3f) - m_Height) * 0.5f);
    }

    // Returns (widest line, total height). The total is the last line's top plus one text height,
    // one gap and that line's picture overhang: two plain lines of height 20 with gap 3 give 23 +
    // 20 + 3 = 46.
    CEGUI::Sizef Run(const CEGUI::String& text)
    {
        const size_t n = text.length();
        for (size_t i = 0; i < n; ++i) {
            const CEGUI::utf32 c = text[i];
            if (c == '\n') {
                Emit();
                NewLine();
            } else if (c == '{') {
                // The tag body ends at the first "}" after the "{", so a "{" inside a tag becomes
                // part of its body.
                const size_t close = text.find('}', i + 1);
                if (close == CEGUI::String::npos) {
                    Append(c);
                } else {
                    Tag(Tokens(text.substr(i + 1, close - i - 1)));
                    i = close;
                }
            } else if (c != '}') {
                Append(c);
            }
            // The pen only moves when a run is emitted, so the run in progress is counted here
            // only once Emit has placed it.
            m_Widest = std::max(m_Widest, m_PenX);
        }
        Emit();
        m_Widest = std::max(m_Widest, m_PenX);
        // The last line gets no NewLine, so its overhang is applied here.
        ShiftLine();
        return CEGUI::Sizef(m_Widest, m_PenY + m_Height + m_Gap + m_Extra);
    }

    float Height() const { return m_Height; }
    float Gap() const { return m_Gap; }

private:
    // A plain character (link text passes `link`). The run breaks before a
    // character that overflows the width; a character wider than the whole line
    // stays alone on its line rather than moving on for ever.
    void Append(CEGUI::utf32 c, const CGARichLink* link = nullptr)
    {
        // A change of link closes the current run, so one segment never mixes linked and unlinked
        // characters.
        if (m_Link != link) {
            Emit();
            m_Link = link;
        }
        m_Run += c;
        const bool alone = m_PenX == 0.0f && m_Run.length() == 1;
        // The whole run is measured from the pen: with width 100, pen 80 and the run "ab" 25 wide,
        // 105 overflows, so "a" is emitted at 80 and "b" starts the next line.
        if (m_Width < m_Font.getTextExtent(m_Run) + m_PenX && !alone) {
            m_Run.erase(m_Run.length() - 1);
            Emit();
            NewLine();
            // Emit cleared the link, so the moved character gets it back.
            m_Link = link;
            m_Run += c;
        }
    }

    void Tag(const std::vector<CEGUI::String>& tokens)
    {
        if (tokens.empty())
            return;
        const CEGUI::String& name = tokens[0];
        if (name == "colour" && tokens.size() >= 2) {
            // Each recognised tag emits the pending run first, so its effect starts exactly at the
            // tag.
            Emit();
            m_Colour = CEGUI::PropertyHelper<CEGUI::Colour>::fromString(tokens[1]);
        } else if (name == "online" && tokens.size() >= 2) {
            Emit();
            m_Outline = true;
            m_OutlineColour = CEGUI::PropertyHelper<CEGUI::Colour>::fromString(tokens[1]);
        } else if (name == "offline") {
            Emit();
            m_Outline = false;
        } else if (name == "image" && tokens.size() >= 2) {
            Emit();
            CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
            // An unknown image name draws nothing; the emit before it has already happened.
            if (!images.isDefined(tokens[1]))
                return;
            const CEGUI::Image& image = images.get(tokens[1]);
            Picture(&image, nullptr, image.getRenderedSize(), tokens);
        } else if (name == "anim" && tokens.size() >= 2) {
            Emit();
            CGAGUIAnimManager* anims = CGAGUIAnimManager::getSingletonPtr();
            CGAGUIAnimInfo* anim = anims ? anims->Find(tokens[1]) : nullptr;
            if (!anim)
                return;
            Picture(nullptr, anim, anim->Size, tokens);
        } else if (name == "hlink" && tokens.size() >= 3) {
            Emit();
            const CGARichLink* link = MakeLink(tokens[1], tokens[2]);
            for (size_t i = 0; i < tokens[2].length(); ++i)
                Append(tokens[2][i], link);
            Emit();
        }
    }

    void Picture(const CEGUI::Image* image, CGAGUIAnimInfo* anim, const CEGUI::Sizef& size,
                 const std::vector<CEGUI::String>& tokens)
    {
        if (size.d_width > CGAListBoxRichItem::kMaxPicture || size.d_height > CGAListBoxRichItem::kMaxPicture)
            return;
        // The picture wraps only when the line already holds something, so a picture wider than
        // the line sits alone on its own line.
        if (m_PenX > 0.0f && m_Width < m_PenX + size.d_width)
            NewLine();
        CGARichSegment& segment = NewSegment(size);
        segment.Image = image;
        segment.Anim = anim;
        // A picture becomes a link only when both KEY and TEXT follow its name.
        if (tokens.size() >= 4)
            segment.Link = MakeLink(tokens[2], tokens[3]);
        m_PenX += size.d_width;
        m_Extra = std::max(m_Extra, size.d_height - m_Height);
    }

    // A segment of `size` at the pen in the current style, appended to the item.
    CGARichSegment& NewSegment(const CEGUI::Sizef& size)
    {
        // Rect starts in layout coordinates; the segment's first Draw replaces it with the screen
        // rectangle.
        auto segment = std::make_unique<CGARichSegment>(&m_Item);
        segment->Offset = CEGUI::Vector2f(m_PenX, m_PenY);
        segment->Rect = CEGUI::Rectf(segment->Offset, size);
        segment->Colours = CEGUI::ColourRect(m_Colour);
        segment->Outline = m_Outline;
        segment->OutlineColours = CEGUI::ColourRect(m_OutlineColour);
        m_Item.m_Segments.push_back(std::move(segment));
        return *m_Item.m_Segments.back();
    }

    const CGARichLink* MakeLink(const CEGUI::String& key, const CEGUI::String& text)
    {
        // Each link record is held by its own pointer, so segments may keep the address while the
        // vector grows.
        m_Item.m_Links.push_back(std::make_unique<CGARichLink>(CGARichLink{key, text}));
        return m_Item.m_Links.back().get();
    }

    void Emit()
    {
        // An empty run still drops the link, so a link never outlives its text.
        if (m_Run.empty()) {
            m_Link = nullptr;
            return;
        }
        const float extent = m_Font.getTextExtent(m_Run);
        CGARichSegment& segment = NewSegment(CEGUI::Sizef(extent, m_Height));
        segment.Text = m_Run;
        segment.Link = m_Link;
        m_PenX += extent;
        m_Widest = std::max(m_Widest, m_PenX);
        m_Run.clear();
        m_Link = nullptr;
    }

    // Moves the finished line's segments down by the line's extra height.
    void ShiftLine()
    {
        // m_LineStart is the first segment of the line in progress; only that line's segments
        // move.
        for (size_t i = m_LineStart; i < m_Item.m_Segments.size(); ++i) {
            m_Item.m_Segments[i]->Offset.d_y += m_Extra;
            m_Item.m_Segments[i]->Rect.offset(CEGUI::Vector2f(0.0f, m_Extra));
        }
        m_LineStart = m_Item.m_Segments.size();
    }

    void NewLine()
    {
        ShiftLine();
        m_PenX = 0.0f;
        // The next line's top lies a text height, a gap and this line's overhang lower.
        m_PenY += m_Height + m_Gap + m_Extra;
        m_Extra = 0.0f;
    }

    CGAListBoxRichItem& m_Item;
    const CEGUI::Font& m_Font;
    float m_Width;
    float m_Height = 0.0f;
    float m_Gap = 0.0f;
    float m_PenX = 0.0f;
    float m_PenY = 0.0f;
    float m_Extra = 0.0f;
    float m_Widest = 0.0f;
    size_t m_LineStart = 0;
    CEGUI::String m_Run;
    const CGARichLink* m_Link = nullptr;
    CEGUI::Colour m_Colour{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_Outline = false;
    CEGUI::Colour m_OutlineColour{0.0f, 0.0f, 0.0f, 1.0f};
};

const CEGUI::Image* CGARichSegment::GetPicture() const
{
    if (Image)
        return Image;
    // An animation may have no current frame, in which case Draw draws nothing.
    if (Anim)
        return Anim->GetCurrentFrame();
    return nullptr;
}

void CGARichSegment::Draw(CEGUI::GeometryBuffer& buffer, const CEGUI::Rectf& target, float alpha,
                          const CEGUI::Rectf* clip, const CEGUI::Font& font, float gap) const
{
    // Hovering is pointer identity with the link held in the item's user data.
    const bool hovered = Link && Link == Item->GetHoveredLink();
    if (Image || Anim) {
        const CEGUI::Image* picture = GetPicture();
        if (!picture)
            return;
        const CEGUI::Sizef size = Image ? Image->getRenderedSize() : Anim->Size;
        // Pictures stand on the bottom of their line's text: with target top 100, gap 3, height
        // 20, offset y 12 and a 32-pixel picture, the bottom is 135 and the top 103.
        const float bottom = target.d_min.d_y + gap + font.getFontHeight() + Offset.d_y;
        Rect = CEGUI::Rectf(CEGUI::Vector2f(target.d_min.d_x + Offset.d_x, bottom - size.d_height), size);
        // Pictures keep their own colours: the text colour in force does not tint them.
        const CEGUI::ColourRect colours = WithAlpha(CEGUI::ColourRect(hovered ? kHoverRed : kWhite), alpha);
        picture->render(buffer, Rect, clip, colours);
        return;
    }
    const CEGUI::Vector2f at(target.d_min.d_x + Offset.d_x, target.d_min.d_y + gap + Offset.d_y);
    // The text rectangle is recorded here for OnMouseMove to test.
    Rect = CEGUI::Rectf(at, CEGUI::Sizef(font.getTextExtent(Text), font.getFontHeight()));
    CEGUI::ColourRect colours = WithAlpha(Colours, alpha);
    if (Link)
        colours = WithAlpha(CEGUI::ColourRect(hovered ? kHoverRed : kLinkGreen), alpha);
    // The outline is the same text drawn four times one pixel off diagonally, beneath the text
    // itself.
    if (Outline) {
        const CEGUI::ColourRect outline = WithAlpha(OutlineColours, alpha);
        static const float kOffsets[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (const auto& d : kOffsets)
            DrawText(buffer, at + CEGUI::Vector2f(d[0], d[1]), outline, clip, font);
    }
    DrawText(buffer, at, colours, clip, font);
}

void CGARichSegment::DrawText(CEGUI::GeometryBuffer& buffer, const CEGUI::Vector2f& at,
                              const CEGUI::ColourRect& colours, const CEGUI::Rectf* clip,
                              const CEGUI::Font& font) const
{
    // Placements come from the font of the first draw and are reused on every later draw; glyphs
    // without an image, such as spaces, only move the pen.
    if (!m_GlyphsPlaced) {
        // Placed as CEGUI places a font's glyphs at scale 1, once.
        CEGUI::Vector2f pen(0.0f, font.getBaseline());
        for (size_t i = 0; i < Text.length(); ++i) {
            const CEGUI::FontGlyph* glyph = font.getGlyphData(Text[i]);
            if (!glyph)
                continue;
            if (const CEGUI::Image* image = glyph->getImage())
                m_Glyphs.push_back(Glyph{pen, glyph->getSize(1.0f, 1.0f), image});
            pen.d_x += glyph->getAdvance(1.0f);
        }
        m_GlyphsPlaced = true;
    }
    for (const Glyph& glyph : m_Glyphs)
        glyph.Image->render(buffer, at + glyph.Position, glyph.Size, clip, colours);
}

CGAListBoxRichItem::CGAListBoxRichItem(const CEGUI::String& text, CEGUI::uint id, void* data, bool disabled,
                                       bool autoDelete)
    : CEGUI::ListboxItem(text, id, data, disabled, autoDelete)
{
}

CGAListBoxRichItem::~CGAListBoxRichItem() = default;

void CGAListBoxRichItem::SetFont(const CEGUI::String& name) { m_Font = &CEGUI::FontManager::getSingleton().get(name); }

const CEGUI::Font* CGAListBoxRichItem::GetFont() const
{
    if (m_Font)
        return m_Font;
    if (const CEGUI::Window* owner = getOwnerWindow())
        if (const CEGUI::Font* font = owner->getFont())
            return font;
    return CEGUI::System::getSingleton().getDefaultGUIContext().getDefaultFont();
}

void CGAListBoxRichItem::Clear()
{
    // The hovered link goes with the links.
    if (GetHoveredLink())
        setUserData(nullptr);
    m_Segments.clear();
    m_Links.clear();
}

CEGUI::Sizef CGAListBoxRichItem::Parse(float width)
{
    const CEGUI::Font* font = GetFont();
    // Parsing again needs a Clear first; a negative width or no font leaves the item untouched.
    if (!m_Segments.empty() || width < 0.0f || !font)
        return CEGUI::Sizef(0.0f, 0.0f);
    CGARichLayout layout(*this, *font, width);
    const CEGUI::Sizef size = layout.Run(getText());
    m_LineHeight = layout.Height();
    m_LineGap = layout.Gap();
    // The stored size takes the wrap width, while the returned size takes the widest line.
    m_Size = CEGUI::Sizef(width, size.d_height);
    return size;
}

void CGAListBoxRichItem::draw(CEGUI::GeometryBuffer& buffer, const CEGUI::Rectf& target, float alpha,
                              const CEGUI::Rectf* clip) const
{
    if (alpha < 0.1f)
        return;
    const CEGUI::Font* font = GetFont();
    if (d_selectBrush) {
        // The brush covers the whole target, but only when the last mouse point falls inside the
        // target narrowed to the stored width; the point starts at (-1, -1), so nothing is
        // highlighted before the first move.
        CEGUI::Rectf narrowed = target;
        narrowed.setWidth(m_Size.d_width);
        if (narrowed.isPointInRect(m_MousePoint))
            d_selectBrush->render(buffer, target, clip, WithAlpha(CEGUI::ColourRect(kWhite), alpha));
    }
    if (!font)
        return;
    for (const auto& segment : m_Segments)
        segment->Draw(buffer, target, alpha, clip, *font, m_LineGap);
}

void CGAListBoxRichItem::OnMouseMove(const CEGUI::Vector2f& screenPoint)
{
    // Segments remember where they were drawn on the screen, so the point is
    // compared as it stands.
    m_MousePoint = screenPoint;
    // When linked segments overlap, the last one in layout order wins.
    const CGARichLink* hovered = nullptr;
    for (const auto& segment : m_Segments)
        if (segment->Link && segment->Rect.isPointInRect(screenPoint))
            hovered = segment->Link;
    // An unchanged link neither rewrites the user data nor asks the owner to redraw.
    if (hovered == GetHoveredLink())
        return;
    setUserData(const_cast<CGARichLink*>(hovered));
    if (const CEGUI::Window* owner = getOwnerWindow())
        const_cast<CEGUI::Window*>(owner)->invalidate();
    if (hovered)
        std::printf("%s %s \n", hovered->Key.c_str(), hovered->Text.c_str());
}
