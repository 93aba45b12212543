// The effect manager and the script parser: definitions, names, on-demand loading,
// preloading, the live list and the value readers.

#include <OgreAnimation.h>
#include <OgreEntity.h>
#include <OgreMath.h>
#include <tinyxml.h>

#include <sys/stat.h>

#include "EffectWorld.h"

TEST_F(EffectWorld, NamesCountUpAndCreationListsTheNode)
{
    // One definition is enough: the counter and the live list are what is checked, not the
    // effect's content.
    StartEffects({{"a.eff", Def("plain", "<SetLifeTime Time=\"1\"/>")}});
    // The first creation also preloads: it draws a name for the throw-away node.
    CGAEffectNode* first = m_Manager->CreateEffect("plain");
    ASSERT_NE(first, nullptr);
    // The preload's throw-away node draws Effect_1, so the first listed node is Effect_2.
    EXPECT_EQ(first->GetName(), "Effect_2");
    EXPECT_TRUE(m_Manager->IsPreloaded("plain"));
    CGAEffectNode* second = m_Manager->CreateEffect("plain");
    EXPECT_EQ(second->GetName(), "Effect_3") << "the preload runs once";
    // A given name is used as it stands and does not draw from the counter.
    EXPECT_EQ(m_Manager->CreateEffect("plain", "mine")->GetName(), "mine");
    EXPECT_EQ(m_Manager->GetEffectCount(), 3u);
    // Listed nodes hang under the manager's effect_root scene node, not the scene's own root.
    EXPECT_EQ(first->GetSceneNode()->getParent()->getName(), "effect_root");
    // The third argument keeps the node off the live list, so the manager never destroys it and
    // the test must delete it itself.
    CGAEffectNode* unlisted = m_Manager->CreateEffect("plain", "", true);
    EXPECT_FALSE(m_Manager->HasEffect(unlisted));
    delete unlisted;
    // Destroying by name takes "mine" off the list: 3 live nodes become 2.
    m_Manager->DestroyEffect("mine");
    EXPECT_EQ(m_Manager->GetEffectCount(), 2u);
    m_Manager->DestroyAllEffects();
    EXPECT_FALSE(m_Manager->HasEffect(first));
    EXPECT_EQ(m_Manager->GetEffectCount(), 0u);
    // A second DestroyAllEffects runs on an empty list and must do nothing.
    m_Manager->DestroyAllEffects();
}

// An instance of a known definition's name built from another element: named by
// the counter, listed, under the root, with the element's settings and the
// record's values; an unknown name or no element builds nothing.
TEST_F(EffectWorld, EffectsBuiltFromAnotherElement)
{
    StartEffects({{"a.eff", Def("plain", "<SetLifeTime Time=\"1\"/>")}});
    TiXmlDocument doc;
    // The element's own name "other" does not matter: the instance takes its effect name from
    // params.Name and its settings from this element, not from the "plain" definition.
    doc.Parse(R"(<EffectSystem EffectName="other"><SetLifeTime Time="4"/><SetPosition Position="position_at"/>
      </EffectSystem>)");
    ASSERT_FALSE(doc.Error());
    CGAEffectParams params;
    params.Name = "plain";
    // The Position attribute holds the key position_at, which the parser looks up in params.Values
    // and reads as "1 2 3".
    params.Values["position_at"] = "1 2 3";
    CGAEffectNode* node = m_Manager->CreateEffectFromElement(params, doc.FirstChildElement());
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(m_Manager->HasEffect(node));
    EXPECT_EQ(node->GetName(), "Effect_2") << "after the preload's name";
    EXPECT_EQ(node->GetEffectName(), "plain");
    // 4 comes from the element; the plain definition itself would give 1.
    EXPECT_FLOAT_EQ(node->GetLifeTime(), 4.0f);
    EXPECT_EQ(node->GetPosition(), Ogre::Vector3(1, 2, 3));
    EXPECT_EQ(node->GetSceneNode()->getParent(), m_Manager->GetRootNode());
    // An unknown name and a null element both yield nullptr and leave the live count as it was.
    params.Name = "unknown";
    const size_t live = m_Manager->GetEffectCount();
    EXPECT_EQ(m_Manager->CreateEffectFromElement(params, doc.FirstChildElement()), nullptr);
    params.Name = "plain";
    EXPECT_EQ(m_Manager->CreateEffectFromElement(params, nullptr), nullptr);
    EXPECT_EQ(m_Manager->GetEffectCount(), live);
    m_Manager->DestroyAllEffects();
}

TEST_F(EffectWorld, LoadingFilesOnDemandAndTheirFaults)
{
    // mkdtemp replaces the six X's in place with a unique suffix and creates the folder, so other
    // then holds the real path.
    char other[] = "effotherXXXXXX";
    ASSERT_NE(mkdtemp(other), nullptr);
    Write(std::string(other) + "/late.eff", Def("late", ""));
    // stray.eff defines not_stray, so a request for "stray" finds the file but never its name.
    Write(std::string(other) + "/stray.eff", Def("not_stray", ""));
    // a.eff and b.eff both define "twice"; broken.eff closes Effects before its EffectSystem, so
    // it cannot parse; nameless.eff holds an EffectSystem with no EffectName.
    StartEffects({{"a.eff", Def("twice", "<SetLifeTime Time=\"1\"/>")},
                  {"b.eff", Def("twice", "<SetLifeTime Time=\"2\"/>")},
                  {"broken.eff", "<Effects><EffectSystem EffectName=\"x\"></Effects>"},
                  {"nameless.eff", "<Effects><EffectSystem/></Effects>"}});
    // The Other folder is added after the start, so late.eff is not indexed until something asks
    // for it.
    m_Ogre->AddFolder(other, "Other");
    EXPECT_TRUE(Logged("broken.eff")) << "a document that does not parse is reported";
    EXPECT_FALSE(m_Manager->LoadEffectFile("broken.eff", "Main"));
    EXPECT_FALSE(m_Manager->LoadEffectFile("nowhere.eff", "Main")) << "a file that cannot be opened";
    EXPECT_TRUE(Logged("has no EffectName"));
    // Files are read in order, so b.eff's lifetime 2 replaces a.eff's 1.
    EXPECT_EQ(m_Manager->CreateEffect("twice")->GetLifeTime(), 2.0f) << "the later file wins";
    // Reading a.eff again replaces the definition once more, so the lifetime goes back to 1.
    EXPECT_TRUE(m_Manager->LoadEffectFile("a.eff", "Main"));
    EXPECT_EQ(m_Manager->CreateEffect("twice")->GetLifeTime(), 1.0f) << "read again, the first file wins now";

    // A definition outside "Main": none for the request that loads it, then a node.
    EXPECT_EQ(m_Manager->CreateEffect("late"), nullptr);
    // The first request loaded late.eff but returned nothing; the second finds the indexed
    // definition.
    EXPECT_NE(m_Manager->CreateEffect("late"), nullptr);

    // A file that does not define its name is read once, not on every request.
    const size_t documents = m_Manager->GetDocumentCount();
    // Only the first request for "stray" reads its file: three requests add one document, and that
    // read indexes not_stray.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_Manager->CreateEffect("stray"), nullptr);
    EXPECT_EQ(m_Manager->GetDocumentCount(), documents + 1);
    EXPECT_EQ(m_Manager->GetDefinitions().count("not_stray"), 1u);
    // A name with no file anywhere returns nullptr each time, and so does creation from params.
    EXPECT_EQ(m_Manager->CreateEffect("nowhere"), nullptr);
    EXPECT_EQ(m_Manager->CreateEffect("nowhere"), nullptr);
    EXPECT_EQ(m_Manager->CreateEffectFromParams({"nowhere", {}}), nullptr);
    // The live nodes are the two "twice" creations and the second "late" one; the failed requests
    // added none.
    EXPECT_EQ(m_Manager->GetEffectCount(), 3u);
    // The folder sits outside the fixture's own folder, so the test removes it itself.
    std::system((std::string("rm -rf ") + other).c_str());
}

// The reader stops nesting where its error line says: 32 levels are built, a
// 33rd is refused by name.
TEST_F(EffectWorld, NodesNestThirtyTwoLevelsDeepAndNoDeeper)
{
    // Wraps one SetLifeTime in the given number of EffectNode levels.
    auto nested = [](int levels) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            open += "<EffectNode>";
            close += "</EffectNode>";
        }
        return open + "<SetLifeTime Time=\"1\"/>" + close;
    };
    StartEffects({{"a.eff", Def("deep32", nested(32))}, {"b.eff", Def("deep33", nested(33))}});
    // Follows the first child down and counts the steps, so a chain of 32 nested nodes under the
    // root gives 32.
    auto depth = [](CGAEffectNode* node) {
        int levels = 0;
        while (!node->GetChildren().empty()) {
            node = node->GetChildren().front();
            ++levels;
        }
        return levels;
    };
    CGAEffectNode* at = m_Manager->CreateEffect("deep32");
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(depth(at), 32);
    // 32 levels are within the limit and must log nothing.
    EXPECT_FALSE(Logged("nested deeper than"));
    CGAEffectNode* past = m_Manager->CreateEffect("deep33");
    ASSERT_NE(past, nullptr);
    // The 33rd level is dropped and logged, but the effect is still made with the 32 levels above
    // it.
    EXPECT_EQ(depth(past), 32);
    EXPECT_TRUE(Logged("effect deep33 in b.eff line 1 <EffectNode>: EffectNode nested deeper than 32"));
}

TEST_F(EffectWorld, DefinitionsThatNameThemselvesPreloadOnce)
{
    // Builds a definition whose single message at 5 s has the given type and names the given
    // effect. The wrapper and message tags are arbitrary, so only the attributes matter to the
    // reader.
    auto named = [](const char* self, const char* type, const char* target) {
        return std::string("<EffectSystem EffectName=\"") + self + "\"><Message><M Time=\"5\"><A Type=\"" + type +
               "\" Name=\"" + target + "\"/></M></Message></EffectSystem>";
    };
    // self names itself, ping and pong name each other, and spawner auto-discharges itself. Each
    // creation must end with these marked preloaded rather than walking the same names without
    // end.
    StartEffects({{"loop.eff", "<E>" + named("self", "effect", "self") + named("ping", "effect_release", "pong") +
                                   named("pong", "effect_target", "ping") +
                                   "<EffectSystem EffectName=\"spawner\"><AutoDischargeEffect Time=\"1\" "
                                   "Name=\"spawner\"/></EffectSystem></E>"}});
    for (const char* name : {"self", "ping", "spawner"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(m_Manager->CreateEffect(name), nullptr);
        EXPECT_TRUE(m_Manager->IsPreloaded(name));
    }
    // pong is never created, yet it is preloaded because ping's message names it.
    EXPECT_TRUE(m_Manager->IsPreloaded("pong"));
}

TEST_F(EffectWorld, SettingsReadTheirValuesAsTheScriptsMeanThem)
{
    // One settings body, the position, scale, orientation, face mode and cast mode it should leave
    // on a fresh node, and an optional extra creation value.
    struct Case {
        const char* what;
        const char* body;
        Ogre::Vector3 position, scale;
        Ogre::Quaternion orientation;
        int faceMode, castMode;
        const char* key = ""; // a creation value the case gives
        const char* value = "";
    };
    // 90 degrees about Y, the expected turn for Angle "0 90 0" and for the quaternion cases below.
    const Ogre::Quaternion yaw90(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);
    const Ogre::Vector3 one = Ogre::Vector3::UNIT_SCALE;
    const Ogre::Quaternion id = Ogre::Quaternion::IDENTITY;
    const Case cases[] = {
        {"angle in degrees", "<SetAngle Angle=\"0 90 0\"/>", {0, 0, 0}, one, yaw90, -1, 0},
        {"angle keyword without a value", "<SetAngle Angle=\"angle\"/>", {0, 0, 0}, one, id, -1, 0},
        {"position", "<SetPosition Position=\"1 2 3\"/>", {1, 2, 3}, one, id, -1, 0},
        {"position key reads the parameters", "<SetPosition Position=\"position_b\"/>", {4, 5, 6}, one, id, -1, 0},
        {"four items are no vector", "<SetPosition Position=\"pos 1 2 3\"/>", {0, 0, 0}, one, id, -1, 0},
        {"scale keyword without a value", "<SetScale Scale=\"scale\"/>", {0, 0, 0}, {0, 0, 0}, id, -1, 0},
        {"look at truncates", "<LookAt Target=\"1.9\"/>", {0, 0, 0}, one, id, 1, 0},
        {"look at negative", "<LookAt Target=\"-1\"/>", {0, 0, 0}, one, id, -1, 0},
        {"cast reads base 10", "<Cast Type=\"010\"/>", {0, 0, 0}, one, id, -1, 10},
        {"text that is no number", "<Cast Type=\"abc\"/><LookAt Target=\"x\"/>", {0, 0, 0}, one, id, 0, 0},
        {"a missing attribute skips the element", "<SetPosition/><Cast/>", {0, 0, 0}, one, id, -1, 0},
        {"angle keyword reads a turn", "<SetAngle Angle=\"angle\"/>", {0, 0, 0}, one, yaw90, -1, 0, "angle",
         "0.70710678 0 0.70710678 0"},
        {"angle keyword: a turn of any length is a turn", "<SetAngle Angle=\"angle\"/>", {0, 0, 0}, one, yaw90, -1, 0,
         "angle", "3 0 3 0"},
        {"angle keyword: a zero quaternion is no turn", "<SetAngle Angle=\"angle\"/>", {0, 0, 0}, one, id, -1, 0,
         "angle", "0 0 0 0"},
        {"scale keyword reads the parameters", "<SetScale Scale=\"scale\"/>", {0, 0, 0}, {1, 2, 3}, id, -1, 0, "scale",
         "1 2 3"},
        {"angles turn about X, then Y, then Z", "<SetAngle Angle=\"90 45 30\"/>", {0, 0, 0}, one,
         Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_X) * Ogre::Quaternion(Ogre::Degree(45), Ogre::Vector3::UNIT_Y) *
             Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Z),
         -1, 0},
    };
    // The parser needs a started manager, but each case parses its own element and never touches
    // the dummy definition.
    StartEffects({{"a.eff", Def("dummy", "")}});
    const TiXmlElement* dummy = m_Manager->GetDefinitions().at("dummy");
    (void)dummy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiXmlDocument doc;
        doc.Parse((std::string("<R>") + c.body + "</R>").c_str());
        ASSERT_FALSE(doc.Error());
        // A bare node outside the manager receives the settings; it is named from the manager's
        // counter like any instance.
        CGAEffectNode node;
        node.SetName(m_Manager->MakeEffectName());
        CGAEffectParams params;
        params.Name = "case";
        // Every case can read position_b as "4 5 6"; only cases with a key add a second value.
        params.Values["position_b"] = "4 5 6";
        if (*c.key)
            params.Values[c.key] = c.value;
        // Parsing starts at the first element inside <R>, so the body's elements are read as the
        // settings of a definition named "case".
        m_Manager->ParseEffectElements(doc.FirstChildElement()->FirstChildElement(), &node, params, false);
        // The vectors are compared within 1e-4 and the turn within 0.1 degree, because turns built
        // from degrees or from rounded quaternion parts are not exact.
        EXPECT_TRUE(node.GetPosition().positionEquals(c.position, 1e-4f)) << node.GetPosition();
        EXPECT_TRUE(node.GetScale().positionEquals(c.scale, 1e-4f)) << node.GetScale();
        EXPECT_TRUE(node.GetOrientation().equals(c.orientation, Ogre::Degree(0.1f)))
            << node.GetOrientation() << " not " << c.orientation;
        EXPECT_EQ(node.GetFaceMode(), c.faceMode);
        EXPECT_EQ(node.GetCastMode(), c.castMode);
    }
    // The parsed element has no file, so the report names only the effect, the line and the
    // element.
    EXPECT_TRUE(Logged("effect case line 1 <SetPosition> lacks the attribute Position"));
}

TEST_F(EffectWorld, StructureMessagesAndBooleans)
{
    // lua.txt holds "abc", which a lua message is expected to carry as its name in place of the
    // file name.
    StartEffects({{"lua.txt", "abc"},
                  {"a.eff", Def("tree", R"(
      <EffectNode><SetLifeTime Time="1"/></EffectNode>
      <EffectNode Enable="False"><SetLifeTime Time="2"/></EffectNode>
      <EffectNode Enable="false"><SetLifeTime Time="3"/></EffectNode>
      <EffectNode Name="false"><SetLifeTime Time="4"/></EffectNode>
      <EffectNode/>
      <SetLifeTime Time="5"/><SetLifeTime Time="6"/>
      <SetInheritScale InheritScale="Yes"/><SetInheritAngle InheritAngle="on"/>
      <SetAccordTerrain AccordTerrain="0"/>
      <AutoDischargeEffect Time="0" Name="tree"/>
      <Message>
        <M Time="0.5"><A Type="lua" Name="lua.txt"/><B Type="lua" Name="missing.txt"/><C Type="x"/></M>
        <M Time="0.5"><A Type="sound2d" Name="later"/></M>
        <M><A Type="sound2d" Name="timeless"/></M>
      </Message>)")}});
    // Later SetLifeTime elements overwrite earlier ones, so 5 then 6 leaves 6.
    CGAEffectNode* node = m_Manager->CreateEffect("tree");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetChildren().size(), 2u) << "only the exact text false skips a node";
    EXPECT_EQ(node->GetChildren()[0]->GetLifeTime(), 1.0f);
    EXPECT_EQ(node->GetChildren()[1]->GetLifeTime(), 2.0f);
    EXPECT_EQ(node->GetLifeTime(), 6.0f) << "the later setting wins";
    EXPECT_TRUE(node->GetSceneNode()->getInheritScale());
    // Only some words count as true: "Yes" turns inheritance on, "on" does not.
    EXPECT_FALSE(node->GetSceneNode()->getInheritOrientation()) << "on is not a yes";
    EXPECT_TRUE(node->IsAutoDischargeOn()) << "an interval of 0 discharges on every update";
    // Both Moments at 0.5 share one time, so the timeline holds one entry with three messages. The
    // Moment without Time and the message without Name are skipped and logged.
    const CGAMessage::Timeline& timeline = node->GetTimeline();
    ASSERT_EQ(timeline.size(), 1u);
    const std::vector<CGAEffectParams>& messages = timeline.begin()->second;
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].Name, "abc");
    EXPECT_EQ(messages[1].Name, "missing.txt") << "a missing lua resource keeps its name";
    EXPECT_EQ(messages[2].Name, "later");
    EXPECT_TRUE(Logged("lacks the attribute Time"));
    EXPECT_TRUE(Logged("lacks the attribute Name"));
}

TEST_F(EffectWorld, KeyListsShorterThanTheirFormAreRefused)
{
    StartEffects({{"a.eff", Def("keys", R"(
      <SetNodeAnim Type="POS_XYZ" Length="2" Loop="false" Linear="true"><K Value="0 1 0 0"/><K Value="0 2 1"/></SetNodeAnim>
      <SetNodeAnim Type="POS_X" Length="2" Loop="false" Linear="true"><K Value="1"/></SetNodeAnim>
      <SetNodeAnim Type="POS_Y" Length="2" Loop="false" Linear="true"/>
      <SetNodeAnim Type="POS_Z" Length="2" Loop="false" Linear="true"><K/></SetNodeAnim>
      <SetNodeAnim Type="SCALE_XYZ" Length="2" Loop="false" Linear="true"><K Value="1 1 1 0"/><K Value=" 2	2
 2  1 extra"/></SetNodeAnim>
      <SetNodeAnim Type="SPIN" Length="2" Loop="false" Linear="true"><K Value="1 0"/></SetNodeAnim>)")}});
    CGAEffectNode* node = m_Manager->CreateEffect("keys");
    ASSERT_NE(node, nullptr);
    // Each of the first four tracks is refused: POS_XYZ has a key of 3 numbers where 4 are needed,
    // POS_X a key of 1 where 2 are needed, POS_Y no keys, and POS_Z a key with no Value.
    for (int code : {CGAEffectNode::kPosXYZ, CGAEffectNode::kPosX, CGAEffectNode::kPosY, CGAEffectNode::kPosZ})
        EXPECT_FALSE(node->GetTrack(code)->IsBuilt()) << code;
    // The second SCALE_XYZ key mixes spaces, a tab and a line break, and ends with a word; its
    // first four numbers are read and the rest is dropped.
    EXPECT_TRUE(node->GetTrack(CGAEffectNode::kScaleXYZ)->IsBuilt()) << "any blanks separate; extra pieces are ignored";
    EXPECT_TRUE(Logged("effect keys in a.eff line 2 <SetNodeAnim>: key line 2 <K> needs a Value of 4 numbers"));
    EXPECT_TRUE(Logged("effect keys in a.eff line 4 <SetNodeAnim> has no keys"));
}

TEST_F(EffectWorld, TheHideListAndTheRenderTexture)
{
    StartEffects({});
    Ogre::Entity* a = m_Ogre->scene()->createEntity("hide_a", "collider.mesh");
    // With nothing hidden, an update does not draw the render texture.
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetRttRenderCount(), 0u);
    // The same entity is added twice, so the list holds it twice.
    m_Manager->AddRttHiddenObject(a);
    m_Manager->AddRttHiddenObject(a);
    // Before the render texture is drawn the hidden objects are switched off, and afterwards
    // switched on again.
    m_Manager->preRenderTargetUpdate(Ogre::RenderTargetEvent());
    EXPECT_FALSE(a->getVisible());
    m_Manager->postRenderTargetUpdate(Ogre::RenderTargetEvent());
    EXPECT_TRUE(a->getVisible());
    m_Manager->RemoveRttHiddenObject(a);
    // One removal takes out both entries of the entity, leaving the list empty.
    EXPECT_EQ(m_Manager->GetRttHiddenCount(), 0u) << "every entry of the object goes";
    m_Manager->Update();
    EXPECT_EQ(m_Manager->GetRttRenderCount(), 0u);
    m_Ogre->scene()->destroyEntity(a);
}

// The first creation of a definition loads what it may make: the effects its
// effect messages and its auto-discharge name. Other messages name no effect,
// and a _bone kind's name is an effect and a bone, no definition.
TEST_F(EffectWorld, AFirstCreationPreloadsTheEffectsItMayMake)
{
    const char* made[] = {"by_effect", "by_release", "by_target", "by_auto"};
    const char* notMade[] = {"by_sound", "by_action", "by_bone"};
    // The made and not-made definitions are all empty, so preloading them can only mark them.
    std::string scripts = "<E>";
    for (const char* name : made)
        scripts += std::string("<EffectSystem EffectName=\"") + name + "\"/>";
    for (const char* name : notMade)
        scripts += std::string("<EffectSystem EffectName=\"") + name + "\"/>";
    // maker auto-discharges by_auto and, at 5 s, sends three effect messages and three others.
    // by_bone is paired with a bone after the comma, so its name is not looked up as a definition.
    scripts += R"(<EffectSystem EffectName="maker"><SetLifeTime Time="1"/><AutoDischargeEffect Time="1" Name="by_auto"/>
      <Message><M Time="5"><A Type="effect" Name="by_effect"/><A Type="effect_release" Name="by_release"/>
        <A Type="effect_target" Name="by_target"/><A Type="sound3d" Name="by_sound"/>
        <A Type="action_release" Name="by_action"/><A Type="effect_release_bone" Name="by_bone,hand"/></M></Message>
      </EffectSystem></E>)";
    StartEffects({{"a.eff", scripts}});
    // Nothing is preloaded at the start, so the marks afterwards come from maker's first creation.
    for (const char* name : made)
        ASSERT_FALSE(m_Manager->IsPreloaded(name)) << name;
    CGAEffectNode* maker = m_Manager->CreateEffect("maker");
    ASSERT_NE(maker, nullptr);
    EXPECT_TRUE(maker->IsAutoDischargeOn()) << "the instance itself discharges";
    for (const char* name : made)
        EXPECT_TRUE(m_Manager->IsPreloaded(name)) << name;
    for (const char* name : notMade)
        EXPECT_FALSE(m_Manager->IsPreloaded(name)) << name;
    // The throw-away nodes of the preloads are not listed: only maker is live.
    EXPECT_EQ(m_Manager->GetEffectCount(), 1u) << "preloads leave nothing live";
    // Later creations load nothing again: they draw only their own name.
    const std::string first = m_Manager->CreateEffect("maker")->GetName();
    EXPECT_EQ(m_Manager->CreateEffect("maker")->GetName(),
              "Effect_" + std::to_string(std::stoi(first.substr(first.find('_') + 1)) + 1));
}

// A preload walks the definition it names again, mark or not, and with it the
// effects that one names: a definition loaded on demand since the first walk is
// preloaded when another effect names its maker.
TEST_F(EffectWorld, APreloadNamingAnEffectWalksItsMessagesAgain)
{
    // The folder is made under the fixture's own folder and added only after the start, so
    // late.eff is unknown until something asks for it.
    const std::string other = m_Dir + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    Write(other + "/late.eff", Def("late", ""));
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="middle"><SetLifeTime Time="1"/>
        <Message><M Time="5"><A Type="effect" Name="late"/></M></Message></EffectSystem>
      <EffectSystem EffectName="outer"><SetLifeTime Time="1"/>
        <Message><M Time="5"><A Type="effect_release" Name="middle"/></M></Message></EffectSystem>)") + "</E>"}});
    m_Ogre->AddFolder(other, "Other");
    // Creating middle preloads it while late is still unindexed, so late cannot be marked then.
    ASSERT_NE(m_Manager->CreateEffect("middle"), nullptr);
    EXPECT_TRUE(m_Manager->IsPreloaded("middle"));
    // Not indexed yet: the first request loads its file and gets nothing.
    EXPECT_EQ(m_Manager->CreateEffect("late"), nullptr);
    ASSERT_EQ(m_Manager->GetDefinitions().count("late"), 1u);
    EXPECT_FALSE(m_Manager->IsPreloaded("late"));
    // Preloading outer walks middle again even though middle is already marked, and this time late
    // is indexed, so late is marked.
    ASSERT_NE(m_Manager->CreateEffect("outer"), nullptr);
    EXPECT_TRUE(m_Manager->IsPreloaded("late")) << "outer preloads middle, whose message names late";
    // The creations read the messages as written, however often they are made.
    for (int i = 0; i < 2; ++i) {
        // The preloads must not change the parsed messages: each creation still finds late in its
        // one timeline entry.
        CGAEffectNode* node = m_Manager->CreateEffect("middle");
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->GetTimeline().size(), 1u);
        EXPECT_EQ(node->GetTimeline().begin()->second.front().Name, "late");
    }
}

// An author's slips in a script: the element is named with its definition, file
// and line and with what became of it, once however often the effect is made;
// the rest of the definition is built.
TEST_F(EffectWorld, ScriptSlipsAreNamedWithTheirElementOnce)
{
    // board opens a billboard part and leaves it unclosed; each case appends its own elements and
    // the closing tag.
    const std::string board = R"(<EffectBillboard><AddBillboard TextIndex="0" Ared="1 1 0" Position="0 0 0" Colour="1 1 1"/>)";
    const std::string white = R"(<SetMaterialName MaterialName="BaseWhiteNoLighting" MaterialCopy="true"/>)";
    const std::string anim = R"(<SetMaterialAnim Type="OPACITY" Length="1" Loop="true" Linear="true"><K Value="1 0"/></SetMaterialAnim>)";
    struct Case {
        const char* name;
        std::string body;
        // line is what follows that prefix in the single error line the case expects; parts is how
        // many parts the node must still have.
        const char* line; // after "effect NAME in NAME.eff line 1 "
        size_t parts;
    } cases[] = {
        {"pass", board + white + R"(<SetTexture Texture="x.png" Pass="5" Index="0"/></EffectBillboard>)",
         "<EffectBillboard> line 1 <SetTexture>: the material has no such pass or texture unit; ignored", 1},
        {"unmade", board + R"(<SetTexture Texture="x.png" Pass="0" Index="0"/></EffectBillboard>)",
         "<EffectBillboard> line 1 <SetTexture>: the part has no material (SetMaterialName first); ignored", 1},
        {"index", board + white + R"(<SetTexture Texture="x.png" Pass="0"/></EffectBillboard>)",
         "<EffectBillboard> line 1 <SetTexture> lacks the attribute Index; element skipped", 1},
        {"linear", board + white + R"(<SetMaterialAnim Type="OPACITY" Length="1" Loop="true"/></EffectBillboard>)",
         "<EffectBillboard> line 1 <SetMaterialAnim> lacks the attribute Linear; element skipped", 1},
        {"keyless", board + white + R"(<SetMaterialAnim Type="OPACITY" Length="1" Loop="true" Linear="true"><K/></SetMaterialAnim></EffectBillboard>)",
         "<EffectBillboard> line 1 <SetMaterialAnim>: key line 1 <K> needs a Value of 2 numbers; keys refused", 1},
        {"unlit", board + R"(<SetMaterialName MaterialName="no/such" MaterialCopy="true"/>)" + anim + "</EffectBillboard>",
         "<EffectBillboard> line 1 <SetMaterialName>: no material no/such; the part keeps its material", 1},
        {"still", R"(<EffectEntity FileName="collider.mesh"><SetEntityAnimation AnimationName="spin"/></EffectEntity>)",
         "<EffectEntity> line 1 <SetEntityAnimation>: the mesh has no animation spin", 1},
        {"nofile", R"(<EffectEntity FileName="nowhere.mesh"/>)",
         "<EffectEntity>: the mesh nowhere.mesh could not be loaded; element skipped", 0},
        {"unnamed", R"(<EffectEntity/>)", "<EffectEntity> lacks the attribute FileName; element skipped", 0},
        {"flat", R"(<EffectProjection MaterialName="BaseWhiteNoLighting" Density="0"/>)",
         "<EffectProjection> needs an existing material and a Density of 1..", 0},
        {"dark", R"(<EffectProjection MaterialName="no/such" Density="1"/>)",
         "<EffectProjection> needs an existing material and a Density of 1..", 0},
        {"long", R"(<EffectRibbon MaterialName="" Sub="600" Sub_Time="0" Density="0" Colour="1 1 1 1" Position_1="0 1 0" Position_2="0 -1 0"/>)",
         "<EffectRibbon>: Sub is cut to 512", 1},
        {"plain", R"(<EffectRibbon MaterialName="no/such" Sub="4" Sub_Time="0" Density="0" Colour="1 1 1 1" Position_1="0 1 0" Position_2="0 -1 0"/>)",
         "<EffectRibbon>: no material no/such; the band draws its colours", 1},
        {"none", R"(<EffectParticleEX Type="Billboard" Amount="0" WorldAxis="false" Mesh=""/>)",
         "<EffectParticleEX>: the particle part could not be made; element skipped", 0},
        {"pointless", R"(<EffectParticleEX Type="Billboard" Amount="3" WorldAxis="false" Mesh=""><SourcePoint Rate="1"/></EffectParticleEX>)",
         "<EffectParticleEX> line 1 <SourcePoint> lacks the attribute PositionA; element skipped", 1},
        {"greyish", R"(<EffectParticleEX Type="Billboard" Amount="3" WorldAxis="false" Mesh=""><SetMaterialName MaterialName="no/such" MaterialCopy="true"/></EffectParticleEX>)",
         "<EffectParticleEX> line 1 <SetMaterialName>: no material no/such", 1},
        {"untextured", R"(<EffectParticleEX Type="Billboard" Amount="3" WorldAxis="false" Mesh=""><SetTexture Texture="x.png" Pass="0" Index="0"/></EffectParticleEX>)",
         "<EffectParticleEX> line 1 <SetTexture>: no material with such a pass or texture unit; ignored", 1},
        {"mute", R"(<Message><M Time="0"><A Type="lua" Name="nothere.lua"/></M></Message>)",
         "<A>: the lua resource nothere.lua was not found", 0},
        {"timeless", R"(<Message><M><A Type="sound2d" Name="x"/></M></Message>)", "<M> lacks the attribute Time; element skipped", 0},
        {"untyped", R"(<Message><M Time="0"><A Name="x"/></M></Message>)", "<A> lacks the attribute Type; element skipped", 0},
        {"shapeless", R"(<SetNodeAnim Type="POS_X" Length="1" Loop="false" Linear="true"><K Value="1"/></SetNodeAnim>)",
         "<SetNodeAnim>: key line 1 <K> needs a Value of 2 numbers; keys refused", 0},
        {"nameless", R"(<AutoDischargeEffect Time="1"/>)", "<AutoDischargeEffect> lacks the attribute Name; element skipped", 0},
    };
    std::map<std::string, std::string> files;
    for (const Case& c : cases)
        files[std::string(c.name) + ".eff"] = Def(c.name, "<SetLifeTime Time=\"1\"/>" + c.body);
    StartEffects(files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creating twice checks that the parsed result is the same each time and that the slip is
        // reported only once.
        for (int i = 0; i < 2; ++i) {
            CGAEffectNode* node = m_Manager->CreateEffect(c.name);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->GetParts().size(), c.parts);
            EXPECT_FLOAT_EQ(node->GetLifeTime(), 1.0f) << "the rest is built";
            // No case sets an auto-discharge, so none may turn it on.
            EXPECT_FALSE(node->IsAutoDischargeOn());
        }
        const std::string line = std::string("effect ") + c.name + " in " + c.name + ".eff line 1 " + c.line;
        size_t lines = 0;
        // The matching lines are counted, not just found, so a second report of the same slip
        // fails.
        for (const std::string& e : m_Lines.errors)
            lines += e.find(line) != std::string::npos;
        EXPECT_EQ(lines, 1u) << line;
    }
    m_Manager->DestroyAllEffects();
}

// Every effect of one script carries that script's messages: one effect firing
// them, or a message added to one, takes nothing from the others, made before or
// after it.
TEST_F(EffectWorld, EffectsOfOneScriptEachFireItsMessagesOnce)
{
    using namespace CGAAttributeSlot;
    // At 0 the message takes 10 hit points, at 0.1 it takes 1: 11 per effect run to the end.
    StartEffects({{"a.eff", Def("blow", R"(<SetLifeTime Time="1"/>
      <Message><M Time="0"><A Type="skill_0" Name="-10,0,0,0,0,0"/></M>
        <M Time="0.1"><A Type="skill_0" Name="-1,0,0,0,0,0"/></M></Message>)")}});
    // Frames of 0.05 s: one frame fires the Moment at 0, and 30 frames cover 1.5 s, past the 1 s
    // lifetime.
    g_FrameSeconds = 0.05f;
    CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* victim = Spawn("fighter", 22.5f, 21.0f, 0);
    victim->SetIntAttribute(kHp, 1000);
    auto blow = [&] {
        CGAEffectNode* node = m_Manager->CreateEffect("blow");
        node->AttachToUnit(source, true);
        node->AddTarget(victim);
        return node;
    };
    CGAEffectNode* first = blow();
    EffectFrames(1);
    // After one frame only the first message has fired: 1000 - 10 = 990.
    EXPECT_EQ(victim->GetIntAttribute(kHp), 990);
    ASSERT_EQ(first->GetTimeline().size(), 1u) << "what is left to fire";
    EXPECT_EQ(first->GetTimeline().begin()->second.front().Name, "-1,0,0,0,0,0");
    // The added message goes only to the first effect's timeline, not to the script or to the
    // second effect.
    first->AddMessage(0.2f, "skill_0", "-100,0,0,0,0,0");
    blow();
    EffectFrames(30);
    // The first effect fires -1 and -100, and the second fires -10 and -1: 1000 - 11 - 100 - 11 =
    // 878, and both expire within the 30 frames.
    EXPECT_EQ(victim->GetIntAttribute(kHp), 1000 - 11 - 100 - 11);
    EXPECT_EQ(m_Manager->GetEffectCount(), 0u);
    blow();
    EffectFrames(30);
    // A third effect made after the others ended still carries both of the script's messages: 878
    // - 11 = 867.
    EXPECT_EQ(victim->GetIntAttribute(kHp), 1000 - 11 - 100 - 11 - 11) << "made after the others ended";
}

// An element of a document the manager did not load may change or go at any
// time: its messages are read anew for each effect.
TEST_F(EffectWorld, MessagesOfAnotherDocumentAreReadForEachEffect)
{
    StartEffects({{"a.eff", Def("plain", "<SetLifeTime Time=\"1\"/>")}});
    TiXmlDocument doc;
    // The element belongs to a document the test owns, so the manager does not keep its own copy
    // of its messages.
    doc.Parse(R"(<EffectSystem><Message><M Time="0.5"><A Type="sound2d" Name="one"/></M></Message></EffectSystem>)");
    ASSERT_FALSE(doc.Error());
    CGAEffectParams params;
    params.Name = "plain";
    CGAEffectNode* before = m_Manager->CreateEffectFromElement(params, doc.FirstChildElement());
    // The path runs EffectSystem, Message, the Moment, then its first message element.
    TiXmlElement* message = doc.FirstChildElement()->FirstChildElement()->FirstChildElement()->FirstChildElement();
    // The change falls between the two creations, so only the second one sees "two".
    message->SetAttribute("Name", "two");
    CGAEffectNode* after = m_Manager->CreateEffectFromElement(params, doc.FirstChildElement());
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(before->GetTimeline().size(), 1u);
    ASSERT_EQ(after->GetTimeline().size(), 1u);
    EXPECT_EQ(before->GetTimeline().begin()->second.front().Name, "one");
    EXPECT_EQ(after->GetTimeline().begin()->second.front().Name, "two");
    m_Manager->DestroyAllEffects();
}
