#pragma once
// The unit test world (map, unit manager, log) with the effect manager on top:
// effect scripts written into the world's folder before it starts, a root node
// "effect_root", and OGRE's random draws bound to the shared generator.

#include <map>

#include <OgreDataStream.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "GAEffectManager.h"
#include "GAEffectNode.h"
#include "GARandom.h"
#include "units/UnitWorld.h"

class EffectWorld : public UnitWorld {
protected:
    void TearDown() override
    {
        // Nodes tell the units that hold them when they go: effects first.
        m_Manager.reset();
        UnitWorld::TearDown();
    }

    // Writes the scripts (file name -> text), starts the world and the manager;
    // `extraTypes` and `extraRows` are more unit types and unit table rows.
    void StartEffects(const std::map<std::string, std::string>& files, const std::string& extraTypes = "",
                      const std::string& extraRows = "")
    {
        for (const auto& file : files)
            Write(m_Dir + "/" + file.first, file.second);
        std::string types, rows;
        for (const char* coin : {"gold", "goldA"}) {
            types += std::string("<Unit Name=\"") + coin + "\" Scale=\"1\"><Actions><Action Name=\"wait\" Level=\"0\" " +
                     "Probability=\"100\"/></Actions></Unit>";
            rows += std::string("<unit id=\"") + coin + "\" name=\"c\" icon=\"i\" type=\"6\" hp=\"1\" price=\"0\" "
                    "need=\"\" release_dis=\"1\" attack_time=\"1000\" attack_value=\"0\" ready=\"0\" radius=\"0.3\" "
                    "speed=\"0\" gold=\"0\"/>";
        }
        Start(types + extraTypes, rows + extraRows);
        BindOgreRandomToCrt();
        CrtSrand(11);
        Ogre::SceneNode* root = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("effect_root");
        m_Manager.reset(new CGAEffectManager(m_Ogre->scene(), root, nullptr));
        m_Manager->LoadAllEffects("Main");
    }

    // One definition in a file of its own.
    static std::string Def(const std::string& name, const std::string& body)
    {
        return "<Effects><EffectSystem EffectName=\"" + name + "\">" + body + "</EffectSystem></Effects>";
    }

    // Parses a material script held in memory into "Main".
    static void ParseMaterials(const std::string& name, const std::string& script)
    {
        Ogre::DataStreamPtr stream(new Ogre::MemoryDataStream(name, const_cast<char*>(script.data()), script.size()));
        Ogre::MaterialManager::getSingleton().parseScript(stream, "Main");
    }

    void EffectFrames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_Manager->Update();
    }

    bool Logged(const std::string& text) const { return m_Lines.Mentions(text); }

    // Spawn, filed in the unit grid at once (the unit update would file it next frame).
    CGAUnit* Place(const std::string& type, float x, float z, int faction)
    {
        CGAUnit* unit = Spawn(type, x, z, faction);
        m_Units->UpdateUnitCell(unit);
        return unit;
    }

    // A node made from the definition "blank" (the test writes it) on `source` aimed at `target` (either may be null) that sends one message.
    CGAEffectNode* Send(const std::string& type, const std::string& name, CGAUnit* source, CGAUnit* target,
                        const Ogre::Vector3& at = Ogre::Vector3::ZERO)
    {
        CGAEffectNode* node = m_Manager->CreateEffect("blank");
        node->SetPosition(at);
        node->AttachToUnit(source, true);
        node->AddTarget(target);
        node->AddMessage(0.0f, type, name);
        m_Manager->Update();
        return node;
    }

    std::unique_ptr<CGAEffectManager> m_Manager;
};
