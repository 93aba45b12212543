#pragma once
// The square unit icon of the recruit bar, the recruit panel and the unlock
// panel: a unit type's picture, its price (or unlock price) in the lower right
// corner, a mask while the type cannot be bought, the cooldown sweep after a unit
// of the type was placed, half brightness when disabled, and a tooltip with the
// type's values. Screens create icons with new, attach them to a slot window and
// delete them themselves; an icon's look follows the game state every frame
// through the drag container's window-updated event (CGAGUIManager::InjectTimePulse).
// A left click reaches the owning screen through CGAGUIIconEx::Listener.

#include <string>
#include <vector>

#include <CEGUI/Event.h>
#include <CEGUI/Size.h>
#include <CEGUI/String.h>
#include <CEGUI/widgets/ListboxItem.h>

#include "GAGUICommon.h"

namespace CEGUI {
class DragContainer;
class EventArgs;
class Image;
class Listbox;
class Window;
} // namespace CEGUI

class CGAGUIAnimInfo;
struct CGAUnitTemplate;

// The icon's picture: fills its one-item list box. The item's text is the price
// drawn in the corner.
class CGAGUIIconItem : public CEGUI::ListboxItem {
public:
    explicit CGAGUIIconItem(const CEGUI::String& text, CEGUI::uint id = 0, void* data = nullptr,
                            bool disabled = false, bool autoDelete = true);

    // The owner list box's item area (0, 0 without an owner): the item fills it.
    CEGUI::Sizef getPixelSize() const override;
    // Picture, mask, cooldown sweep, hover animation, selection, hover image, price.
    void draw(CEGUI::GeometryBuffer& buffer, const CEGUI::Rectf& target, float alpha,
              const CEGUI::Rectf* clip) const override;
    // The cooldown sweep's frame that draw shows now; -1 for none.
    int GetCooldownFrame() const;

    const CEGUI::Image* IconImage = nullptr;
    const CEGUI::Image* MaskImage = nullptr;
    const CEGUI::Image* HoverImage = nullptr;
    CGAGUIAnimInfo* HoverAnim = nullptr;
    CGAGUIAnimInfo* CooldownAnim = nullptr;
    float Progress = 1.0f; // cooldown: 0 just after placing, 1 ready
    bool Hover = false;
    bool Disabled = false;
};

class CGAGUIIconEx : public CGAGUICommon {
public:
    // Told of left clicks on an icon.
    class Listener {
    public:
        virtual ~Listener() = default;
        // A left click on `icon`; the answer is the event's handled flag.
        virtual bool OnIconClick(const CEGUI::EventArgs& args, CGAGUIIconEx* icon);
    };

    // Builds the drag container with its list box and item; `number` is the
    // icon's number for an icon registry (the game gives 0).
    explicit CGAGUIIconEx(int number);
    // Destroys the drag container and the list box with the item.
    ~CGAGUIIconEx() override;

    // Moves the icon into `slot` (a null slot only detaches it and keeps the slot
    // recorded); dragging stays off when `keepDragOff`. A drag in progress is
    // cancelled first.
    void AttachTo(CEGUI::Window* slot, bool keepDragOff);
    // Picture (from the template's icon text) and tooltip of a unit type; records it.
    void SetUnit(CGAUnitTemplate* unit);
    CGAUnitTemplate* GetUnit() const { return m_Unit; }
    void SetListener(Listener* listener) { m_Listener = listener; }
    // Half brightness for the picture.
    void SetDisabled(bool disabled);

    int GetNumber() const { return m_Number; }
    CEGUI::Window* GetSlot() const { return m_Slot; }
    CEGUI::DragContainer* GetWindow() const { return m_Drag; }
    CEGUI::Listbox* GetListbox() const { return m_Listbox; }
    CGAGUIIconItem* GetItem() const { return m_Item; }

    // Drag container events.
    bool OnClick(const CEGUI::EventArgs& args);
    bool OnUpdate(const CEGUI::EventArgs& args);
    bool OnMouseEnters(const CEGUI::EventArgs& args);
    bool OnMouseLeaves(const CEGUI::EventArgs& args);

private:
    // A drag in progress ends where it started.
    void CancelDrag();
    // Any window hidden: the icon's own container or one of its ancestors ends a drag.
    bool OnAnyHidden(const CEGUI::EventArgs& args);
    void Redraw();

    CEGUI::DragContainer* m_Drag = nullptr;
    CEGUI::Window* m_Slot = nullptr;
    CEGUI::Listbox* m_Listbox = nullptr;
    CGAGUIIconItem* m_Item = nullptr;
    int m_Number;
    Listener* m_Listener = nullptr;
    CGAUnitTemplate* m_Unit = nullptr;
    CEGUI::Event::Connection m_HiddenConnection;
};

// A list of icons owned by it, looked up by number. The game creates none.
class CGAGUIIconRegistry {
public:
    ~CGAGUIIconRegistry();
    // Takes ownership.
    void Add(CGAGUIIconEx* icon);
    // Deletes the icon; false when it is not listed.
    bool Remove(CGAGUIIconEx* icon);
    // The first icon of that number, or null.
    CGAGUIIconEx* Find(int number) const;

private:
    std::vector<CGAGUIIconEx*> m_Icons;
};

// A new empty slot window for an icon: 64 x 64 pixels at pixel (x, y) of
// `parent`, without frame or background. The parent owns it.
CEGUI::Window* CreateIconSlot(CEGUI::Window* parent, float x, float y);

// The icon image of a unit type. `icon` is either a CEGUI image name "Set/Image"
// (the set's "Set.imageset" is loaded when the set is not defined yet) or three
// numbers "x y z": image "y_z" of the set prefix + x, a 64 x 64 cell at pixel
// (64 y, 64 z) of the file prefix + x + ".tga". A negative number gives
// "DefaultIcon/DefaultIcon". Null (logged) when the image cannot be had.
const CEGUI::Image* GetUnitIcon(const CEGUI::String& prefix, const std::string& icon);
