#include "GAEffectManager.h"

#include <algorithm>

#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreLogManager.h>
#include <OgreMovableObject.h>
#include <OgreRenderTexture.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>
#include <tinyxml.h>

#include "GAEffectDecalBatch.h"
#include "GAEffectNode.h"
#include "GAEffectRead_Local.h"
#include "GALogManager.h"
#include "GAUnit.h"

template <> CGAEffectManager* Ogre::Singleton<CGAEffectManager>::msSingleton = nullptr;

CGAEffectManager& CGAEffectManager::getSingleton() { return *msSingleton; }
CGAEffectManager* CGAEffectManager::getSingletonPtr() { return msSingleton; }

namespace {
const char* const kRttName = "RttTex";
const char* const kSkillList = "skill.xml";
} // namespace

std::string DescribeScriptElement(const TiXmlElement* element)
{
    return "line " + std::to_string(element->Row()) + " <" + element->ValueStr() + ">";
}

void LogEffectError(const std::string& message)
{
    LogDataError("Effects: " + message);
}

CGAEffectManager::CGAEffectManager(Ogre::SceneManager* sceneManager, Ogre::SceneNode* rootNode, Ogre::Camera* camera)
    : m_SceneManager(sceneManager), m_RootNode(rootNode), m_Camera(camera)
{
    SetUnitEffectHook(this);
    if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr()) {
        units->AddUnitListener(this);
        m_ListeningToUnits = true;
    }
    // Made now, not on first use: a material that names "RttTex" in its script
    // must find the render texture when it loads, whether or not a part ever
    // called SetTexture with it. Without a render system (tools, headless tests)
    // there is nothing to render into.
    if (Ogre::Root::getSingletonPtr() && Ogre::Root::getSingleton().getRenderSystem())
        CreateRenderTexture();
}

CGAEffectManager::~CGAEffectManager()
{
    DestroyAllEffects();
    // Decals of nodes that others own are told that their batch is gone.
    m_DecalBatches.clear();
    if (GetUnitEffectHook() == this)
        SetUnitEffectHook(nullptr);
    if (CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr())
        if (terrain->GetSceneEffectHook() == this)
            terrain->SetSceneEffectHook(nullptr);
    if (m_ListeningToUnits) {
        if (CGAUnitManager* units = CGAUnitManager::getSingletonPtr())
            units->RemoveUnitListener(this);
    }
    if (m_RttTarget) {
        m_RttTarget->removeListener(this);
        Ogre::TextureManager::getSingleton().remove(kRttName, Ogre::RGN_DEFAULT);
    }
    m_Definitions.clear();
    m_Documents.clear();
}

void CGAEffectManager::LoadAllEffects(const std::string&)
{
    std::vector<std::string> files;
    try {
        Ogre::FileInfoListPtr list =
            Ogre::ResourceGroupManager::getSingleton().findResourceFileInfo("Main", "*.eff", false);
        for (const Ogre::FileInfo& info : *list)
            files.push_back(info.filename);
    } catch (const Ogre::Exception& e) {
        LogEffectError("effect scripts of group Main: " + e.getDescription());
        return;
    }
    // The resource system lists files in no fixed order; sorting makes the winner
    // between two definitions of one name the same on every machine.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        LoadEffectFile(file, "Main");
}

bool CGAEffectManager::LoadEffectFile(const std::string& file, const std::string&)
{
    auto doc = std::make_unique<TiXmlDocument>();
    std::string why;
    switch (ReadXmlResource(*doc, file, Ogre::RGN_AUTODETECT, &why)) {
    case DataFileStatus::kRead:
        break;
    case DataFileStatus::kNotFound:
        return false;
    case DataFileStatus::kUnreadable:
        LogEffectError(file + ": " + why);
        return false;
    case DataFileStatus::kNotXml:
        LogEffectError(file + " line " + std::to_string(doc->ErrorRow()) + ": " + doc->ErrorDesc() +
                       "; file skipped");
        return false;
    }
    TiXmlElement* root = doc->FirstChildElement();
    if (!root) {
        LogEffectError(file + " has no root element; file skipped");
        return false;
    }
    for (TiXmlElement* e = root->FirstChildElement("EffectSystem"); e; e = e->NextSiblingElement("EffectSystem")) {
        const char* name = e->Attribute("EffectName");
        if (!name) {
            LogEffectError(file + " " + DescribeScriptElement(e) + " has no EffectName; element skipped");
            continue;
        }
        e->SetUserData(nullptr);
        // Two definitions of one name are an author's slip: the later one wins, as
        // it always has, but both places are named.
        auto earlier = m_Definitions.find(name);
        if (earlier != m_Definitions.end()) {
            const TiXmlDocument* before = earlier->second->GetDocument();
            LogEffectError(file + " " + DescribeScriptElement(e) + ": the effect '" + name + "' is defined again; it " +
                           "replaces the one of " + (before ? before->ValueStr() : std::string("?")) + " " +
                           DescribeScriptElement(earlier->second));
        }
        m_Definitions[name] = e;
    }
    m_Documents.push_back(std::move(doc));
    return true;
}

TiXmlElement* CGAEffectManager::FindDefinition(const std::string& name) const
{
    auto found = m_Definitions.find(name);
    return found == m_Definitions.end() ? nullptr : found->second;
}

bool CGAEffectManager::IsPreloaded(const std::string& effectName) const
{
    TiXmlElement* definition = FindDefinition(effectName);
    return definition && definition->GetUserData() != nullptr;
}

void CGAEffectManager::EnsurePreloaded(const std::string& name, TiXmlElement* definition)
{
    if (!definition->GetUserData())
        PreloadEffect(name);
}

CGAEffectNode* CGAEffectManager::CreateEffect(const std::string& effectName, const std::string& nodeName,
                                              bool notInList, CGAEffectNode* parent)
{
    CGAEffectParams params;
    params.Name = effectName;
    TiXmlElement* definition = FindDefinition(effectName);
    if (!definition) {
        // One attempt per file: the request that triggers the load still gets no
        // effect, and a file that does not define the name is not read again.
        std::string file = effectName + ".eff";
        if (m_TriedFiles.insert(file).second)
            LoadEffectFile(file, Ogre::RGN_AUTODETECT);
        return nullptr;
    }
    EnsurePreloaded(effectName, definition);
    auto* node = new CGAEffectNode;
    node->SetName(nodeName.empty() ? MakeEffectName() : nodeName);
    node->SetEffectName(effectName);
    ParseEffectElements(definition->FirstChildElement(), node, params, false);
    if (!notInList) {
        m_Effects.push_back(node);
        m_Live.insert(node);
    }
    if (parent)
        parent->AddChild(node);
    else
        m_RootNode->addChild(node->GetSceneNode());
    return node;
}

CGAEffectNode* CGAEffectManager::CreateEffectFromParams(CGAEffectParams params)
{
    TiXmlElement* definition = FindDefinition(params.Name);
    return definition ? CreateListedEffect(params, definition, definition) : nullptr;
}

CGAEffectNode* CGAEffectManager::CreateEffectFromElement(CGAEffectParams params, const TiXmlElement* element)
{
    TiXmlElement* definition = FindDefinition(params.Name);
    return definition && element ? CreateListedEffect(params, definition, element) : nullptr;
}

CGAEffectNode* CGAEffectManager::CreateListedEffect(const CGAEffectParams& params, TiXmlElement* definition,
                                                    const TiXmlElement* element)
{
    EnsurePreloaded(params.Name, definition);
    // Named and given its scene node before it hangs under the effect root, as
    // the record's creation does.
    auto* node = new CGAEffectNode;
    node->SetName(MakeEffectName());
    node->SetEffectName(params.Name);
    m_RootNode->addChild(node->GetSceneNode());
    ParseEffectElements(element->FirstChildElement(), node, params, false);
    m_Effects.push_back(node);
    m_Live.insert(node);
    return node;
}

void CGAEffectManager::PreloadEffect(const std::string& effectName)
{
    TiXmlElement* definition = FindDefinition(effectName);
    if (!definition)
        return;
    // A definition that names itself, directly or through others, would preload
    // without end; the walk already under way loads what it names.
    if (!m_Preloading.insert(effectName).second)
        return;
    definition->SetUserData(this);
    CGAEffectParams params;
    params.Name = effectName;
    CGAEffectNode node;
    node.SetName(MakeEffectName());
    ParseEffectElements(definition->FirstChildElement(), &node, params, true);
    node.Cleanup();
    m_Preloading.erase(effectName);
}

void CGAEffectManager::PreloadSkillList()
{
    TiXmlDocument doc;
    std::string why;
    switch (ReadXmlResource(doc, kSkillList, Ogre::RGN_AUTODETECT, &why)) {
    case DataFileStatus::kRead:
        break;
    case DataFileStatus::kNotFound:
        return;
    case DataFileStatus::kUnreadable:
        LogEffectError(std::string(kSkillList) + ": " + why);
        return;
    case DataFileStatus::kNotXml:
        LogEffectError(std::string(kSkillList) + " line " + std::to_string(doc.ErrorRow()) + ": " + doc.ErrorDesc() +
                       "; no skill effect preloaded");
        return;
    }
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root)
        return;
    for (const TiXmlElement* skill = root->FirstChildElement("skill"); skill;
         skill = skill->NextSiblingElement("skill"))
        if (const char* effect = skill->Attribute("effect"))
            PreloadEffect(effect);
}

void CGAEffectManager::DeleteNode(CGAEffectNode* node)
{
    m_Live.erase(node);
    node->Cleanup();
    delete node;
}

void CGAEffectManager::Update()
{
    ++m_UpdatePass;
    // New nodes are appended while the list is walked; std::list keeps the
    // iterators of the others valid.
    for (auto it = m_Effects.begin(); it != m_Effects.end();) {
        CGAEffectNode* node = *it;
        // Effects made together are cold on their first update and at their end:
        // asking for the coming nodes' memory while this one runs overlaps the
        // waits. The node k places ahead gets step k, each step reading only what
        // the step after it asked for a round ago; read before the update, while
        // every listed node is alive.
        auto ahead = it;
        for (int k = 1; k <= 6 && ++ahead != m_Effects.end(); ++k) {
            if (k == 6) {
                __builtin_prefetch(&*ahead); // the list's own entry
                break;
            }
            const CGAEffectNode* coming = *ahead;
            switch (k) {
            case 1:
                coming->PrefetchPartObjects();
                break;
            case 2:
                coming->PrefetchPartFields();
                break;
            case 3:
                coming->PrefetchParts();
                break;
            case 4:
                coming->PrefetchReferenced();
                break;
            default:
                coming->PrefetchFields();
                break;
            }
        }
        node->Update();
        if (node->GetLifeTime() <= 0.0f) {
            it = m_Effects.erase(it);
            DeleteNode(node);
        } else {
            ++it;
        }
    }
    FlushDecalBatches();
    if (!m_Hidden.empty() && m_RttTarget) {
        m_RttTarget->update(true);
        ++m_RttRenders;
    }
}

CGAEffectDecalBatch* CGAEffectManager::FindDecalBatch(const std::string& material, Ogre::uint8 queue)
{
    std::unique_ptr<CGAEffectDecalBatch>& batch = m_DecalBatches[std::make_pair(material, queue)];
    if (!batch)
        batch.reset(new CGAEffectDecalBatch(material, queue));
    return batch->IsUsable() ? batch.get() : nullptr;
}

void CGAEffectManager::FlushDecalBatches()
{
    // A batch goes with its last member: effects leave OGRE as they found it.
    for (auto it = m_DecalBatches.begin(); it != m_DecalBatches.end();) {
        if (it->second->GetMembers().empty()) {
            it = m_DecalBatches.erase(it);
        } else {
            it->second->Flush();
            ++it;
        }
    }
}

void CGAEffectManager::DestroyEffect(const std::string& nodeName)
{
    for (auto it = m_Effects.begin(); it != m_Effects.end(); ++it) {
        if ((*it)->GetName() == nodeName) {
            CGAEffectNode* node = *it;
            m_Effects.erase(it);
            DeleteNode(node);
            FlushDecalBatches();
            return;
        }
    }
}

void CGAEffectManager::DestroyAllEffects()
{
    // A node's clean-up may touch other live nodes (its discharged ones), so each
    // node leaves the list before it is cleaned up.
    while (!m_Effects.empty()) {
        CGAEffectNode* node = m_Effects.front();
        m_Effects.pop_front();
        DeleteNode(node);
    }
    FlushDecalBatches();
}

void CGAEffectManager::DestroyAllEffects(const std::vector<std::string>& keepNames)
{
    const std::set<std::string> keep(keepNames.begin(), keepNames.end());
    std::list<CGAEffectNode*> kept;
    while (!m_Effects.empty()) {
        CGAEffectNode* node = m_Effects.front();
        m_Effects.pop_front();
        if (keep.count(node->GetName()))
            kept.push_back(node);
        else
            DeleteNode(node);
    }
    m_Effects.splice(m_Effects.end(), kept);
    FlushDecalBatches();
}

bool CGAEffectManager::HasEffect(const CGAEffectNode* node) const { return m_Live.count(node) != 0; }

std::string CGAEffectManager::MakeEffectName()
{
    ++m_Counter;
    return "Effect_" + std::to_string(m_Counter);
}

void CGAEffectManager::CreateRenderTexture()
{
    if (m_RttTarget || !m_Camera)
        return;
    try {
        Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
            kRttName, Ogre::RGN_DEFAULT, Ogre::TEX_TYPE_2D, 512, 512, 0, Ogre::PF_R8G8B8, Ogre::TU_RENDERTARGET);
        Ogre::RenderTexture* target = texture->getBuffer()->getRenderTarget();
        target->setAutoUpdated(false);
        target->addListener(this);
        Ogre::Viewport* viewport = target->addViewport(m_Camera, 0, 0.0f, 0.0f, 1.0f, 1.0f);
        viewport->setClearEveryFrame(true);
        viewport->setBackgroundColour(Ogre::ColourValue::Black);
        viewport->setOverlaysEnabled(false);
        m_RttTarget = target;
    } catch (const Ogre::Exception& e) {
        // Without a render system there is nothing to render into; the hide list
        // still works, the texture is simply never drawn.
        LogEffectError(std::string("render texture ") + kRttName + ": " + e.getDescription());
        if (Ogre::TextureManager::getSingleton().resourceExists(kRttName, Ogre::RGN_DEFAULT))
            Ogre::TextureManager::getSingleton().remove(kRttName, Ogre::RGN_DEFAULT);
    }
}

void CGAEffectManager::AddRttHiddenObject(Ogre::MovableObject* object)
{
    CreateRenderTexture();
    m_Hidden.push_back(object);
}

void CGAEffectManager::RemoveRttHiddenObject(Ogre::MovableObject* object)
{
    m_Hidden.erase(std::remove(m_Hidden.begin(), m_Hidden.end(), object), m_Hidden.end());
}

void CGAEffectManager::preRenderTargetUpdate(const Ogre::RenderTargetEvent&)
{
    for (Ogre::MovableObject* object : m_Hidden)
        object->setVisible(false);
}

void CGAEffectManager::postRenderTargetUpdate(const Ogre::RenderTargetEvent&)
{
    for (Ogre::MovableObject* object : m_Hidden)
        object->setVisible(true);
}

std::string CGAEffectManager::DescribeDefinition(const std::string& effectName) const
{
    const TiXmlElement* definition = FindDefinition(effectName);
    const TiXmlDocument* doc = definition ? definition->GetDocument() : nullptr;
    return doc ? " in " + doc->ValueStr() : std::string();
}

void CGAEffectManager::ReportScriptError(const std::string& text)
{
    if (m_Reported.insert(text).second)
        LogEffectError(text);
}

std::string CGAEffectManager::CreateSceneEffect(const std::string& name, const Ogre::Vector3& position,
                                                const Ogre::Vector3& scale, const Ogre::Quaternion& orientation)
{
    CGAEffectNode* node = CreateEffect(name);
    if (!node)
        return std::string();
    node->SetPosition(position);
    node->SetScale(scale);
    node->SetOrientation(orientation);
    return node->GetName();
}

void CGAEffectManager::EndSceneEffect(const std::string& nodeName)
{
    for (CGAEffectNode* node : m_Effects) {
        if (node->GetName() == nodeName) {
            node->SetLifeTime(0.0f);
            return;
        }
    }
}

bool CGAEffectManager::HasEffect(const std::string& name) { return FindDefinition(name) != nullptr; }

CGAEffectNode* CGAEffectManager::CreateUnitEffect(const std::string& name, const Ogre::Vector3& position,
                                                  const std::string& linkName, CGAUnit* attachTo, CGAUnit* aimAt)
{
    CGAEffectNode* node = CreateEffect(name);
    if (!node)
        return nullptr;
    node->SetPosition(position);
    if (!linkName.empty())
        node->SetLinkName(linkName);
    if (attachTo)
        node->AttachToUnit(attachTo, true);
    if (aimAt) {
        node->AddTarget(aimAt);
        node->SetTargetPosition(aimAt->GetPosition());
    }
    // The unit may keep the node (an action's effect, a model part); it is told
    // when the node goes.
    node->AddHolderUnit(attachTo);
    return node;
}

bool CGAEffectManager::IsEndless(CGAEffectNode* node) { return HasEffect(node) && node->IsEndless(); }

void CGAEffectManager::SetLifeTime(CGAEffectNode* node, float seconds)
{
    // Units end the nodes they keep (an action's effects, a part's effect) while
    // the nodes follow them: the node's own rule would ignore the call then.
    if (HasEffect(node))
        node->ImposeLifeTime(seconds);
}

bool CGAEffectManager::HoldEffect(CGAEffectNode* node, CGAUnit* unit)
{
    if (!unit || !HasEffect(node))
        return false;
    node->AddHolderUnit(unit);
    return true;
}

void CGAEffectManager::SetEffectVisible(CGAEffectNode* node, bool visible)
{
    if (HasEffect(node))
        node->SetVisible(visible);
}

void CGAEffectManager::OnUnitDeleted(CGAUnit* unit)
{
    for (CGAEffectNode* node : m_Effects)
        node->RemoveHolderUnit(unit);
}
