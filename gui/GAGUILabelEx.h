#pragma once
// Floating labels over the 3D view: short marked-up texts ("{colour,FFFFFF00}+$30")
// placed at the screen position of a world point when they are made, rising 100
// pixels a second until their life runs out. Start-up creates the one instance
// after the GUI root and registers it as the label handler of units and effects;
// it lives until the process ends (its destruction, in tests, deletes every label
// and clears the handlers). Frame order: the tick's Update ages and removes labels
// after the GUI root's time pulse; the rise and the drawing happen when CEGUI
// draws its default surface (queue 0, below every window).

#include <memory>
#include <string>
#include <vector>

#include <CEGUI/Event.h>
#include <CEGUI/String.h>
#include <CEGUI/Size.h>
#include <CEGUI/Vector.h>
#include <OgreSingleton.h>
#include <OgreVector.h>

namespace CEGUI {
class EventArgs;
class GeometryBuffer;
class Renderer;
} // namespace CEGUI

class CGAListBoxRichItem;
class CGAUnit;
class CGAUnitManager;

class CGAGUILabelEx : public Ogre::Singleton<CGAGUILabelEx> {
public:
    // One label. Its text is laid out into its own geometry buffer once, at creation.
    struct Label {
        Label();
        ~Label();
        // Bound to a unit (BindLabel), a label neither rises nor ages and goes once
        // the unit's removal is due. The game binds none.
        CGAUnit* Unit = nullptr;
        std::unique_ptr<CGAListBoxRichItem> Item; // the parsed text
        CEGUI::GeometryBuffer* Buffer = nullptr;
        float Life = 1.0f;      // seconds left
        Ogre::Vector3 Position; // x, y in interface pixels once projected
    };

    CGAGUILabelEx();
    ~CGAGUILabelEx();

    // Shows `text` (markup; one character per byte, so ASCII) at the screen point of
    // `position` for `life` seconds in font `font` (empty: CEGUI's default font).
    // A point the camera cannot project is taken as pixels (x, y) as it stands.
    // Answers the label's item (owned by the label).
    CGAListBoxRichItem* AddLabel(const CEGUI::String& text, const Ogre::Vector3& position, float life, const CEGUI::String& font);
    // Ages the labels by g_FrameSeconds and removes those whose life fell below 0.
    void Update();
    // Removes the label of that item at once; an unknown item changes nothing.
    void RemoveLabel(CGAListBoxRichItem* item);
    // Binds the label of that item to `unit`: it then stays where it is, no longer
    // ages, and goes once the unit's removal is due or the unit is deleted. A null
    // unit lets it rise and age again. False when the item has no label.
    bool BindLabel(CGAListBoxRichItem* item, CGAUnit* unit);
    // The label of that item, or null.
    const Label* FindLabel(const CGAListBoxRichItem* item) const;
    // Queue 0 of the default surface: every label rises by 100 * g_FrameSeconds and is drawn.
    bool OnRenderQueueStarted(const CEGUI::EventArgs& args);

    const std::vector<std::unique_ptr<Label>>& GetLabels() const { return m_Labels; }

    static CGAGUILabelEx& getSingleton();
    static CGAGUILabelEx* getSingletonPtr();

private:
    class UnitWatch;

    void Destroy(Label& label);
    // Destroys and removes, in order, every label for which gone(label) is true.
    template <class Gone> void DropLabels(Gone gone);
    // Removes every label bound to the unit (it is about to be deleted).
    void ForgetUnit(CGAUnit* unit);

    CEGUI::Renderer* m_Renderer;
    CEGUI::Event::Connection m_RenderConnection;
    std::vector<std::unique_ptr<Label>> m_Labels;
    // Told of unit deletions once a label has been bound; the manager it is
    // registered with, so that it is unregistered only from that one.
    std::unique_ptr<UnitWatch> m_UnitWatch;
    CGAUnitManager* m_WatchedUnits = nullptr;
};
