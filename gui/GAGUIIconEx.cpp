/*
 * Builds the square unit icons and the images they draw. GetUnitIcon turns a unit's icon text into
 * a CEGUI image, either a named "Set/Image" or a 64-pixel cell cut from a texture sheet and cached
 * under its own name. Each CGAGUIIconEx is a drag container holding a one-item list box, whose
 * CGAGUIIconItem draws picture, mask, cooldown sweep, hover layers and the outlined price. The
 * container's per-frame update event drives OnUpdate, which reads the unit template and the game's
 * globals and redraws only when something visible changed. A global hidden-window subscription
 * ends drags when the icon or an ancestor is hidden, and CGAGUIIconRegistry owns icons by number.
 */
#include "GAGUIIconEx.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include <CEGUI/BasicImage.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/widgets/Tooltip.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/widgets/DragContainer.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/Scrollbar.h>
#include <OgreStringConverter.h>

#include "GAAttribute.h"
#include "GAGUIAnim.h"
#include "GALogManager.h"
#include "GAGlobals.h"
#include "GAUnitTemplate.h"
#include "Gbk.h"

namespace {

// Side in pixels of one cell of an icon sheet; the cell for "x y z" starts at (64 y, 64 z), so "3
// 2 1" covers 64 x 64 pixels from (128, 64).
constexpr float kIconCell = 64.0f;
const char* const kMaskImage = "Mask/Mask_0";
const char* const kDefaultIcon = "DefaultIcon/DefaultIcon";

void LogIcon(const std::string& line) { CGALogManager::getSingleton().LogMessage("unit icon: " + line, 1); }

// printf into a string of any length: a long description is never cut short.
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The measuring pass runs on a copy because a va_list used by one vsnprintf cannot be used
    // again; n counts the characters without the terminating NUL.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative n (a formatting error) gives an empty string.
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

} // namespace

const CEGUI::Image* GetUnitIcon(const CEGUI::String& prefix, const std::string& icon)
{
    // Images named as CEGUI 0.8 names them: "Set/Image".
    if (icon.find('/') != std::string::npos) {
        // NamedImage reads the set's imageset at most once per CEGUI start, so a missing image is
        // logged here on every call but the file is tried only once.
        const CEGUI::Image* image = CGAGUICommon::NamedImage(CEGUI::String(icon.c_str()));
        if (!image)
            LogIcon("no image " + icon);
        return image;
    }
    const Ogre::Vector3 v = Ogre::StringConverter::parseVector3(icon);
    // Any negative number falls back to the default icon without logging.
    if (v.x < 0 || v.y < 0 || v.z < 0)
        return CGAGUICommon::NamedImage(kDefaultIcon);
    // Fractions are cut toward zero, so "2.9 1 0" addresses the same cell as "2 1 0".
    const int x = static_cast<int>(v.x), y = static_cast<int>(v.y), z = static_cast<int>(v.z);
    // With prefix "UIHEAD" and icon "3 2 1" the set is "UIHEAD3" and the image "UIHEAD3/2_1".
    const CEGUI::String set = prefix + CEGUI::PropertyHelper<int>::toString(x);
    const CEGUI::String name =
        set + "/" + CEGUI::PropertyHelper<int>::toString(y) + "_" + CEGUI::PropertyHelper<int>::toString(z);
    CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
    // An image made once stays in the image manager, so later calls for the same cell return it
    // without touching the renderer.
    if (images.isDefined(name))
        return &images.get(name);
    CEGUI::Renderer& renderer = *CEGUI::System::getSingleton().getRenderer();
    try {
        // One texture per set, shared by all its cells; it is read from set + ".tga" in the
        // default resource group (the empty group name).
        CEGUI::Texture& texture =
            renderer.isTextureDefined(set) ? renderer.getTexture(set) : renderer.createTexture(set, set + ".tga", "");
        auto& image = static_cast<CEGUI::BasicImage&>(images.create("BasicImage", name));
        image.setTexture(&texture);
        // The area is in texture pixels: y picks the column and z the row, each step 64 pixels.
        image.setArea(CEGUI::Rectf(CEGUI::Vector2f(kIconCell * y, kIconCell * z), CEGUI::Sizef(kIconCell, kIconCell)));
        image.setOffset(CEGUI::Vector2f(0.0f, 0.0f));
        // Without auto-scaling the image keeps its native 64-pixel size whatever the display
        // resolution.
        image.setAutoScaled(CEGUI::ASM_Disabled);
        return &image;
    } catch (const std::exception& e) {
        // A missing or broken sheet comes as OGRE's exception through the renderer.
        LogIcon(std::string("cannot read ") + (set + ".tga").c_str() + ": " + e.what());
        return nullptr;
    }
}

CEGUI::Window* CreateIconSlot(CEGUI::Window* parent, float x, float y)
{
    CEGUI::Window* slot = CEGUI::WindowManager::getSingleton().createWindow("WindowsLook/StaticImage");
    slot->setProperty("FrameEnabled", "False");
    slot->setProperty("BackgroundEnabled", "False");
    // Only the absolute parts are set, so the slot sits at fixed pixels of the parent whatever the
    // parent's size.
    slot->setPosition(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, y)));
    slot->setSize(CEGUI::USize(CEGUI::UDim(0, 64.0f), CEGUI::UDim(0, 64.0f)));
    parent->addChild(slot);
    return slot;
}

CGAGUIIconItem::CGAGUIIconItem(const CEGUI::String& text, CEGUI::uint id, void* data, bool disabled, bool autoDelete)
    : CEGUI::ListboxItem(text, id, data, disabled, autoDelete)
{
}

CEGUI::Sizef CGAGUIIconItem::getPixelSize() const
{
    const CEGUI::Window* owner = getOwnerWindow();
    if (!owner)
        return CEGUI::Sizef(0.0f, 0.0f);
    // The list's item area lies inside its frame: an item of the window's outer
    // size would overflow it and call up scroll bars over the picture.
    if (const auto* list = dynamic_cast<const CEGUI::Listbox*>(owner))
        return list->getListRenderArea().getSize();
    // Any owner that is not a list box is filled to its full outer rectangle.
    return owner->getUnclippedOuterRect().get().getSize();
}

int CGAGUIIconItem::GetCooldownFrame() const
{
    // Written as !(Progress < 1) so a NaN progress also counts as ready; an absent or empty
    // animation shows no sweep.
    if (!CooldownAnim || CooldownAnim->Frames.empty() || !(Progress < 1.0f))
        return -1;
    const int n = static_cast<int>(CooldownAnim->Frames.size());
    // With 10 frames, Progress 0.5 gives 9 * 0.5 = 4.5, so frame 4; Progress 0.05 gives 0.45, so
    // frame 0, then lifted to 1 below.
    int frame = static_cast<int>((n - 1) * Progress);
    // Frame 0 is the full shade of the very moment of placing; the sweep runs
    // through the frames after it.
    if (frame == 0 && Progress > 0.0f)
        frame = 1;
    // The clamp keeps a negative progress on frame 0, so draw can index Frames without further
    // checks.
    return std::clamp(frame, 0, n - 1);
}

void CGAGUIIconItem::draw(CEGUI::GeometryBuffer& buffer, const CEGUI::Rectf& target, float alpha,
                          const CEGUI::Rectf* clip) const
{
    // Every layer after the picture and mask follows the list's alpha; the picture and mask are
    // always drawn opaque.
    const CEGUI::ColourRect faded(CEGUI::Colour(1.0f, 1.0f, 1.0f, alpha));
    if (IconImage) {
        // Disabled halves red, green and blue but keeps full opacity.
        const float light = Disabled ? 0.5f : 1.0f;
        IconImage->render(buffer, target, clip, CEGUI::ColourRect(CEGUI::Colour(light, light, light, 1.0f)));
    }
    if (MaskImage)
        MaskImage->render(buffer, target, clip, CEGUI::ColourRect(CEGUI::Colour(1.0f, 1.0f, 1.0f, 1.0f)));
    const int frame = GetCooldownFrame();
    if (frame >= 0)
        CooldownAnim->Frames[static_cast<size_t>(frame)]->render(buffer, target, clip, faded);
    if (HoverAnim)
        if (const CEGUI::Image* image = HoverAnim->GetCurrentFrame())
            image->render(buffer, target, clip, faded);
    if (isSelected() && d_selectBrush)
        d_selectBrush->render(buffer, target, clip, faded);
    if (Hover && HoverImage)
        HoverImage->render(buffer, target, clip, faded);
    const CEGUI::Window* owner = getOwnerWindow();
    const CEGUI::Font* font = owner ? owner->getFont() : nullptr;
    if (getText().empty() || !font)
        return;
    // The text's right edge meets the target's right edge and its top sits one font height above
    // the bottom edge.
    const CEGUI::Vector2f at(target.d_min.d_x + target.getWidth() - font->getTextExtent(getText()),
                             target.d_min.d_y + target.getHeight() - font->getFontHeight());
    const CEGUI::ColourRect black(CEGUI::Colour(0.0f, 0.0f, 0.0f, alpha));
    // Four black copies shifted one pixel diagonally form an outline; the coloured text drawn last
    // sits on top of them.
    static const float kOffsets[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& d : kOffsets)
        font->drawText(buffer, getText(), at + CEGUI::Vector2f(d[0], d[1]), clip, black);
    font->drawText(buffer, getText(), at, clip, faded);
}

// The default answer marks every left click as handled.
bool CGAGUIIconEx::Listener::OnIconClick(const CEGUI::EventArgs&, CGAGUIIconEx*) { return true; }

CGAGUIIconEx::CGAGUIIconEx(int number) : m_Number(number)
{
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    m_Listbox = static_cast<CEGUI::Listbox*>(windows.createWindow("WindowsLook/Listbox"));
    // The item is left to auto-delete, so the list box deletes it when the list box is destroyed.
    m_Item = new CGAGUIIconItem("");
    m_Listbox->addItem(m_Item);
    m_Listbox->setSize(CEGUI::USize(CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
    // Mouse input passes through the list box to the drag container, whose click, hover and drag
    // events this icon listens to.
    m_Listbox->setMousePassThroughEnabled(true);
    // The price's font; without it the list box keeps the default font.
    if (CEGUI::FontManager::getSingleton().isDefined("DejaVuSans-10"))
        m_Listbox->setFont("DejaVuSans-10");
    else
        LogIcon("no font DejaVuSans-10");

    m_Drag = static_cast<CEGUI::DragContainer*>(windows.createWindow("DragContainer"));
    m_Drag->addChild(m_Listbox);
    m_Drag->setSize(CEGUI::USize(CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
    // The user data points back to this icon; the destructor clears it so the pointer never
    // outlives the icon.
    m_Drag->setUserData(this);
    m_Drag->setUserString("GUIIconEx", "");
    // Dragging stays off until AttachTo turns it on.
    m_Drag->setDraggingEnabled(false);

    m_Drag->subscribeEvent(CEGUI::Window::EventMouseClick, CEGUI::Event::Subscriber(&CGAGUIIconEx::OnClick, this));
    m_Drag->subscribeEvent(CEGUI::Window::EventUpdated, CEGUI::Event::Subscriber(&CGAGUIIconEx::OnUpdate, this));
    m_Drag->subscribeEvent(CEGUI::Window::EventMouseEntersSurface,
                           CEGUI::Event::Subscriber(&CGAGUIIconEx::OnMouseEnters, this));
    m_Drag->subscribeEvent(CEGUI::Window::EventMouseLeavesSurface,
                           CEGUI::Event::Subscriber(&CGAGUIIconEx::OnMouseLeaves, this));
    // A drag must end when the icon stops being shown, which a parent's hiding
    // does too; only the global event set hears of every window.
    m_HiddenConnection = CEGUI::GlobalEventSet::getSingleton().subscribeEvent(
        CEGUI::Window::EventNamespace + "/" + CEGUI::Window::EventHidden,
        CEGUI::Event::Subscriber(&CGAGUIIconEx::OnAnyHidden, this));

    // Without the animation manager or the named animation the item keeps a null CooldownAnim and
    // draws no sweep.
    if (CGAGUIAnimManager* anims = CGAGUIAnimManager::getSingletonPtr())
        m_Item->CooldownAnim = anims->Find("icon_effect_1");
}

CGAGUIIconEx::~CGAGUIIconEx()
{
    // Disconnecting first stops the global hidden event from reaching this icon while its windows
    // are torn down.
    m_HiddenConnection->disconnect();
    CancelDrag();
    // The windows wait in CEGUI's dead pool a little: nothing may call back into
    // this icon meanwhile.
    m_Drag->removeAllEvents();
    m_Drag->setUserData(nullptr);
    // The container leaves its slot here so the slot no longer lists a window that is being
    // destroyed.
    if (CEGUI::Window* parent = m_Drag->getParent())
        parent->removeChild(m_Drag);
    CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
    // Destroying the list box also deletes the auto-deleting item, so m_Item must not be used
    // after this.
    windows.destroyWindow(m_Listbox);
    windows.destroyWindow(m_Drag);
}

void CGAGUIIconEx::AttachTo(CEGUI::Window* slot, bool keepDragOff)
{
    // Attaching to the recorded slot again, null included, changes nothing and cancels no drag.
    if (slot == m_Slot)
        return;
    CancelDrag();
    // Removed only when the container still hangs under the recorded slot, so a container moved
    // elsewhere meanwhile is left there.
    if (m_Slot && m_Drag->getParent() == m_Slot)
        m_Slot->removeChild(m_Drag);
    // A null slot leaves the container parentless but m_Slot unchanged.
    if (!slot)
        return;
    slot->addChild(m_Drag);
    m_Slot = slot;
    // keepDragOff only leaves the flag as it is: once dragging was enabled, a later attach with
    // keepDragOff does not turn it off.
    if (!keepDragOff)
        m_Drag->setDraggingEnabled(true);
    m_Listbox->setShowVertScrollbar(false);
    m_Listbox->setShowHorzScrollbar(false);
}

void CGAGUIIconEx::SetUnit(CGAUnitTemplate* unit)
{
    m_Unit = unit;
    // A null unit only clears the record; picture and tooltip keep their last values.
    if (!unit)
        return;
    if (!unit->Icon.empty())
        m_Item->IconImage = GetUnitIcon("UIHEAD", unit->Icon);
    // Vision defaults to 1 when the template lists none; with several entries the last one wins.
    int view = 1;
    for (const auto& pair : unit->ExtraAttributes)
        if (pair.first == CGAAttributeSlot::kVision)
            view = pair.second;
    // |INT_MIN| does not fit an int: the largest value stands for it.
    const int attack = unit->AttackValue == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max()
                                                                           : std::abs(unit->AttackValue);
    // AttackTime is in milliseconds: 1500 is shown as 1.5 seconds.
    const double seconds = unit->AttackTime * 0.001;
    std::string text;
    // Type 1 shows a range from 70% of the attack to the attack, so 100 reads "70 - 100"; the
    // others show the attack alone, with type 3 using a different label. The UTF-8 formats are
    // turned into GBK so the GBK name and text join them before one conversion.
    if (unit->Type == 1)
        text = Format(Utf8ToGbk("     %s \n体质：%d \n产出：%d - %d \n速度：%.1f 秒\n距离：%d \n视野：%d \n费用：%d \n %s").c_str(),
                      unit->Name.c_str(), unit->Hp, static_cast<int>(attack * 0.7), attack, seconds, unit->Range, view,
                      unit->Price, unit->Text.c_str());
    else
        text = Format(Utf8ToGbk(unit->Type == 3 ? "     %s \n体质：%d \n治疗：%d \n速度：%.1f 秒\n距离：%d \n视野：%d \n费用：%d \n %s"
                                                : "     %s \n体质：%d \n攻击：%d \n速度：%.1f 秒\n距离：%d \n视野：%d \n费用：%d \n %s")
                          .c_str(),
                      unit->Name.c_str(), unit->Hp, attack, seconds, unit->Range, view, unit->Price, unit->Text.c_str());
    m_Drag->setTooltipText(AnsiToGuiString(text.c_str()));
    // Hovering an icon in play shows this text at once.
    PrepareGlyphs(m_Drag->getTooltip(), m_Drag->getTooltipText());
    Redraw();
}

void CGAGUIIconEx::SetDisabled(bool disabled)
{
    m_Item->Disabled = disabled;
    Redraw();
}

void CGAGUIIconEx::Redraw() { m_Listbox->handleUpdatedItemData(); }

bool CGAGUIIconEx::OnUpdate(const CEGUI::EventArgs&)
{
    // A hidden icon neither ticks its unit's cooldown down nor changes its look, and the event is
    // left unhandled.
    if (!m_Drag->isEffectiveVisible() || !m_Unit)
        return false;
    const CGAUnitTemplate& unit = *m_Unit;
    const CEGUI::Image* mask = m_Item->MaskImage;
    // The price text is only filled when empty, so a text once shown stays until the unlocked
    // branch clears it.
    CEGUI::String text = m_Item->getText();
    // The sweep shows the progress as one of its frames: the list is drawn
    // anew when that frame changes, not on every step of the counter.
    const int sweep = m_Item->GetCooldownFrame();
    if (g_GameOver == 2) {
        if (unit.Unlocked) {
            text.clear();
            mask = nullptr;
        } else {
            mask = CGAGUICommon::NamedImage(kMaskImage);
            if (text.empty())
                text = CEGUI::PropertyHelper<int>::toString(unit.UnlockPrice);
        }
    } else {
        // The mask covers a type whose price exceeds the silver held.
        mask = unit.Price > g_Silver ? CGAGUICommon::NamedImage(kMaskImage) : nullptr;
        if (text.empty())
            text = CEGUI::PropertyHelper<int>::toString(unit.Price);
        // While paused neither the counter nor the progress moves.
        if (!g_Paused) {
            if (m_Unit->Cooldown > 0)
                m_Unit->Cooldown = std::max(0, m_Unit->Cooldown - static_cast<int>(g_FrameMilliseconds));
            // The progress follows the counter even when another icon of the type
            // counted it down to 0; a type without a cooldown is ready at once.
            m_Item->Progress = unit.Ready > 0 && m_Unit->Cooldown > 0
                                   ? std::max(0.0f, 1.0f - static_cast<float>(m_Unit->Cooldown) / unit.Ready)
                                   : 1.0f;
        }
    }
    // Only a change in mask, text or sweep frame redraws, not every frame.
    if (mask != m_Item->MaskImage || text != m_Item->getText() || sweep != m_Item->GetCooldownFrame()) {
        m_Item->MaskImage = mask;
        m_Item->setText(text);
        Redraw();
    }
    return true;
}

bool CGAGUIIconEx::OnClick(const CEGUI::EventArgs& args)
{
    // Other buttons leave the event unhandled and the mask untouched.
    if (static_cast<const CEGUI::MouseEventArgs&>(args).button != CEGUI::LeftButton)
        return false;
    // The mask is dropped at once; the next OnUpdate puts it back when the type still cannot be
    // bought.
    m_Item->MaskImage = nullptr;
    Redraw();
    return m_Listener ? m_Listener->OnIconClick(args, this) : false;
}

bool CGAGUIIconEx::OnMouseEnters(const CEGUI::EventArgs& args)
{
    // Hover starts only when the pointer lies inside the container's clipped rectangle, so a part
    // cut off by the slot does not light it.
    if (m_Drag->getOuterRectClipper().isPointInRect(static_cast<const CEGUI::MouseEventArgs&>(args).position)) {
        m_Item->Hover = true;
        Redraw();
    }
    return true;
}

bool CGAGUIIconEx::OnMouseLeaves(const CEGUI::EventArgs& args)
{
    // Hover is cleared only when the pointer really lies outside that rectangle.
    if (!m_Drag->getOuterRectClipper().isPointInRect(static_cast<const CEGUI::MouseEventArgs&>(args).position)) {
        m_Item->Hover = false;
        Redraw();
    }
    return true;
}

bool CGAGUIIconEx::OnAnyHidden(const CEGUI::EventArgs& args)
{
    const CEGUI::Window* hidden = static_cast<const CEGUI::WindowEventArgs&>(args).window;
    // The hidden window counts when it is the container itself or any window above it; other
    // windows are ignored.
    if (hidden != m_Drag && !m_Drag->isAncestor(hidden))
        return false;
    CancelDrag();
    m_Item->Hover = false;
    // The event is never marked handled, so every other icon still hears of the same hidden
    // window.
    return false;
}

void CGAGUIIconEx::CancelDrag()
{
    // Losing the mouse capture ends a drag where it began, without a drop.
    if (m_Drag->isBeingDragged() || m_Drag->isCapturedByThis())
        m_Drag->releaseInput();
}

CGAGUIIconRegistry::~CGAGUIIconRegistry()
{
    // The registry owns its icons: each listed icon is deleted with it.
    for (CGAGUIIconEx* icon : m_Icons)
        delete icon;
}

void CGAGUIIconRegistry::Add(CGAGUIIconEx* icon)
{
    // Null and already listed icons are ignored, so no icon is deleted twice.
    if (icon && std::find(m_Icons.begin(), m_Icons.end(), icon) == m_Icons.end())
        m_Icons.push_back(icon);
}

bool CGAGUIIconRegistry::Remove(CGAGUIIconEx* icon)
{
    auto it = std::find(m_Icons.begin(), m_Icons.end(), icon);
    if (it == m_Icons.end())
        return false;
    m_Icons.erase(it);
    // Only a listed icon is deleted; an unlisted one is left to its caller.
    delete icon;
    return true;
}

CGAGUIIconEx* CGAGUIIconRegistry::Find(int number) const
{
    // A linear search returning the first match, so a later icon with the same number is never
    // found.
    for (CGAGUIIconEx* icon : m_Icons)
        if (icon->GetNumber() == number)
            return icon;
    return nullptr;
}
