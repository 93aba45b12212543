#pragma once
// Effect definitions and live effects.
//
// Ownership and lifetime: start-up creates the one instance on the scene manager,
// a scene node "effect_root" and the main camera, then calls LoadAllEffects("Main");
// it lives until the process ends. The manager owns the parsed ".eff" documents,
// the definition index, every top-level live node (in creation order), the
// render texture "RttTex" and the decal batches (one per source material and
// render queue group while it has members). Nodes made with the not-in-list
// flag, child nodes and preload nodes belong to whoever made them.
//
// Frame order: the tick calls Update once per frame after the unit update. A node
// whose life is over after its update is cleaned up and deleted in that same pass;
// nodes created during the pass are updated in it too; the decal batches are
// rebuilt at its end. DestroyAllEffects (a level reset) deletes every live node
// at once.
//
// Units reach effects through the CGAUnitEffectHook the manager registers; the
// manager also listens for unit deletion so that no node keeps a deleted unit as
// its holder, and tells a holder unit when one of its nodes goes.

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <OgreRenderTargetListener.h>
#include <OgreSingleton.h>

#include "GAEffectAnim.h"
#include "GAEffectParams.h"
#include "GAMessage.h"
#include "GATerrainManager.h"
#include "GAUnitHooks.h"
#include "GAUnitManager.h"

namespace Ogre {
class Camera;
class MovableObject;
class RenderTexture;
class SceneManager;
class SceneNode;
} // namespace Ogre
class TiXmlDocument;
class TiXmlElement;
class CGAEffectDecalBatch;
class CGAEffectNode;
class CGAEffectMaterial;
class CGAEffectObject;

// Shows a floating label (markup text, world position, life in seconds, font name).
// The label overlay registers one when it is created and clears it when destroyed;
// until then captures show no label.
using EffectLabelHandler = void (*)(const std::string& text, const Ogre::Vector3& position, float seconds,
                                    const std::string& font);
void SetEffectLabelHandler(EffectLabelHandler handler);
EffectLabelHandler GetEffectLabelHandler();

class CGAEffectManager : public Ogre::Singleton<CGAEffectManager>,
                         public Ogre::RenderTargetListener,
                         public CGAUnitEffectHook,
                         public CGAUnitListener,
                         public CGASceneEffectHook {
public:
    // Registers the instance, the unit effect hook and (when the unit manager
    // exists, as start-up makes it first) the unit deletion listener, and makes the
    // render texture "RttTex" when OGRE has a render system.
    CGAEffectManager(Ogre::SceneManager* sceneManager, Ogre::SceneNode* rootNode, Ogre::Camera* camera);
    // Deletes every live node, the documents and "RttTex"; clears the unit hook
    // and, when registered there, the terrain's scene-effect hook.
    ~CGAEffectManager() override;
    CGAEffectManager(const CGAEffectManager&) = delete;
    CGAEffectManager& operator=(const CGAEffectManager&) = delete;

    // Indexes every "*.eff" of group "Main" in file name order (the later of two
    // definitions of one name wins). `group` is kept for the callers' sake.
    void LoadAllEffects(const std::string& group);
    // Parses one file (any resource group) and indexes its EffectSystem elements;
    // false (logged) when it cannot be opened or does not parse.
    bool LoadEffectFile(const std::string& file, const std::string& group);

    // A node of the definition, named `nodeName` or a generated name; listed unless
    // `notInList`; under `parent` or the effect root. A name missing from the index
    // is looked up once as "<name>.eff" in any group and null is returned.
    CGAEffectNode* CreateEffect(const std::string& effectName, const std::string& nodeName = "",
                                bool notInList = false, CGAEffectNode* parent = nullptr);
    // A listed node of the definition the record names, under the effect root; null
    // for an unknown name (nothing is loaded).
    CGAEffectNode* CreateEffectFromParams(CGAEffectParams params);
    // A listed node named by the counter, under the effect root, built from
    // `element`'s children (an EffectSystem element of any document) with the
    // record's values; null when the record names no indexed definition or there
    // is no element. Nothing is loaded.
    CGAEffectNode* CreateEffectFromElement(CGAEffectParams params, const TiXmlElement* element);
    // Builds and discards one instance so that the definition's resources load,
    // and marks the definition as preloaded. Unknown names do nothing; a
    // definition already being preloaded (one that names itself) is not entered again.
    void PreloadEffect(const std::string& effectName);
    // Whether the definition has been preloaded.
    bool IsPreloaded(const std::string& effectName) const;
    // Preloads the effect of every "skill" element under the root of "skill.xml"
    // (its "effect" attribute), in file order. A missing file does nothing and
    // says nothing; a file that does not parse is logged and preloads nothing.
    // Start-up does not call it.
    void PreloadSkillList();

    // Updates every live node once; deletes those whose life is over.
    void Update();
    // Counts the calls of Update: nodes made during an update carry its number,
    // nodes made between updates the number of the last one.
    unsigned GetUpdatePass() const { return m_UpdatePass; }
    // Cleans up and deletes the first live node of that name; none: nothing.
    void DestroyEffect(const std::string& nodeName);
    // Cleans up and deletes every live node.
    void DestroyAllEffects();
    // The same, but the live nodes of those names stay (a map's scene effects
    // through a level reset), in their order.
    void DestroyAllEffects(const std::vector<std::string>& keepNames);
    // Whether the node is in the live list.
    bool HasEffect(const CGAEffectNode* node) const;
    size_t GetEffectCount() const { return m_Effects.size(); }
    const std::list<CGAEffectNode*>& GetEffects() const { return m_Effects; }

    // The batch of decals of that source material and render queue group, made on
    // first use; null when the material does not exist (the decal draws alone).
    // The batches are owned here (GAEffectDecalBatch.h).
    CGAEffectDecalBatch* FindDecalBatch(const std::string& material, Ogre::uint8 queue);
    // Rebuilds the batches whose members changed and drops those left empty.
    // Update and the Destroy calls do it themselves; a caller that deletes nodes
    // it owns calls it after.
    void FlushDecalBatches();
    const std::map<std::pair<std::string, Ogre::uint8>, std::unique_ptr<CGAEffectDecalBatch>>& GetDecalBatches() const
    {
        return m_DecalBatches;
    }

    // "Effect_" and the next counter value (the first is "Effect_1").
    std::string MakeEffectName();

    // Objects hidden while "RttTex" renders (not owned; the same object may be
    // listed more than once).
    void AddRttHiddenObject(Ogre::MovableObject* object);
    // Removes every entry of the object.
    void RemoveRttHiddenObject(Ogre::MovableObject* object);
    size_t GetRttHiddenCount() const { return m_Hidden.size(); }
    // How often "RttTex" has been rendered.
    unsigned GetRttRenderCount() const { return m_RttRenders; }

    Ogre::SceneManager* GetSceneManager() const { return m_SceneManager; }
    Ogre::SceneNode* GetRootNode() const { return m_RootNode; }
    const std::map<std::string, TiXmlElement*>& GetDefinitions() const { return m_Definitions; }
    // Parsed documents kept (one per file read successfully).
    size_t GetDocumentCount() const { return m_Documents.size(); }

    // Reads the first element and its following siblings into `node` (script
    // rules in GAEffectParser.cpp). Problems are logged once per definition and text.
    void ParseEffectElements(const TiXmlElement* first, CGAEffectNode* node, CGAEffectParams params, bool preload);
    // Key lists: the first key element and its following siblings, each with a
    // `Value` of 2, 3 (x y t), or 4 numbers. False (logged) when a key lacks
    // `Value` or holds fewer numbers than its form, or when there is no key.
    bool ReadKeys2(const TiXmlElement* first, std::vector<CGAEffectKey2>& keys, const std::string& where);
    bool ReadKeys3(const TiXmlElement* first, std::vector<CGAEffectKey3>& keys, const std::string& where);
    bool ReadKeys4(const TiXmlElement* first, std::vector<CGAEffectKey4>& keys, const std::string& where);
    // Keys with a `Value` of 4 numbers and a `Time` of their own; false (logged)
    // as above, or when a key lacks `Time`.
    bool ReadTimedKeys4(const TiXmlElement* first, std::vector<CGAEffectTimedKey4>& keys, const std::string& where);
    // SetTexture and SetMaterialAnim on a part's material; any other element is
    // left alone. True.
    bool ParseMaterialCommands(CGAEffectMaterial* material, const TiXmlElement* element, const std::string& where);

    // " in file.eff" for a known definition, else "".
    std::string DescribeDefinition(const std::string& effectName) const;
    // Logs a script problem once per text.
    void ReportScriptError(const std::string& text);
    // Deepest nesting of EffectNode elements a definition may have.
    static constexpr int kMaxNodeDepth = 32;

    void preRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
    void postRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;

    // CGAUnitEffectHook
    CGAEffectNode* CreateUnitEffect(const std::string& name, const Ogre::Vector3& position,
                                    const std::string& linkName, CGAUnit* attachTo, CGAUnit* aimAt) override;
    bool IsEndless(CGAEffectNode* node) override;
    bool HasEffect(const std::string& name) override;
    // Listed nodes only; holds while the node follows a unit (ImposeLifeTime).
    void SetLifeTime(CGAEffectNode* node, float seconds) override;
    // A listed node tells the unit when it goes; false for any other.
    bool HoldEffect(CGAEffectNode* node, CGAUnit* unit) override;
    void SetEffectVisible(CGAEffectNode* node, bool visible) override;
    // CGAUnitListener: nodes held by the unit forget it.
    void OnUnitDeleted(CGAUnit* unit) override;
    // CGASceneEffectHook (start-up registers the manager with the terrain): a
    // listed node of the definition, placed; its generated name is never reused,
    // so the terrain finds it by name as long as it lives.
    std::string CreateSceneEffect(const std::string& name, const Ogre::Vector3& position, const Ogre::Vector3& scale,
                                  const Ogre::Quaternion& orientation) override;
    // Gives the live node of that name lifetime 0; a node already gone (a level
    // reset) is not touched.
    void EndSceneEffect(const std::string& nodeName) override;

    static CGAEffectManager& getSingleton();
    static CGAEffectManager* getSingletonPtr();

private:
    TiXmlElement* FindDefinition(const std::string& name) const;
    void EnsurePreloaded(const std::string& name, TiXmlElement* definition);
    void DeleteNode(CGAEffectNode* node);
    // Builds the part of a part element; null (logged) when it cannot be made.
    CGAEffectObject* CreatePart(const TiXmlElement* element, CGAEffectNode* node, const std::string& where);
    // The work of CreateEffectFromParams / CreateEffectFromElement once the
    // record's definition is found.
    CGAEffectNode* CreateListedEffect(const CGAEffectParams& params, TiXmlElement* definition,
                                      const TiXmlElement* element);
    void CreateRenderTexture();
    // The messages of a Message element of one of the loaded scripts, read once
    // and shared by every node made from it; null for an element of any other
    // document, which may not outlive the node.
    std::shared_ptr<const CGAMessage::Timeline> SharedMessages(const TiXmlElement* element) const;
    // Reports the unusable numbers read since the last report (they read as 0).
    void ReportBadNumbers(const std::string& where);

    std::map<std::string, TiXmlElement*> m_Definitions;
    std::list<CGAEffectNode*> m_Effects;
    std::unordered_set<const CGAEffectNode*> m_Live;
    Ogre::SceneManager* m_SceneManager;
    Ogre::SceneNode* m_RootNode;
    Ogre::Camera* m_Camera;
    int m_Counter = 0;
    unsigned m_UpdatePass = 0;
    std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::set<std::string> m_TriedFiles; // on-demand files already read once
    std::set<std::string> m_Preloading; // definitions being preloaded now
    std::set<std::string> m_Reported;
    Ogre::RenderTexture* m_RttTarget = nullptr;
    std::vector<Ogre::MovableObject*> m_Hidden;
    unsigned m_RttRenders = 0;
    bool m_ListeningToUnits = false;
    int m_ParseDepth = 0; // EffectNode levels of the definition being read
    // Message elements of the loaded scripts, read (the documents live as long as the manager).
    std::unordered_map<const TiXmlElement*, std::shared_ptr<const CGAMessage::Timeline>> m_SharedMessages;
    std::map<std::pair<std::string, Ogre::uint8>, std::unique_ptr<CGAEffectDecalBatch>> m_DecalBatches;
};
