// Effect scripts as a corrupted or hostile data folder may hold them: each file
// loads, or is refused with an error line that names it, and every definition it
// holds can be made on a unit and run for a while without a crash, a hang or an
// unbounded number of nodes.

#include <cmath>
#include <cstdint>

#include "EffectWorld.h"
#include "GAEffectParticleEX.h"
#include "TestFiles.h"

using namespace CGAAttributeSlot;

namespace {

// Appends whole copies of piece until the length reaches at least bytes, so the result can run
// past bytes by less than one piece; with a one-character piece it is exactly bytes long.
std::string Repeat(const std::string& piece, size_t bytes)
{
    std::string out;
    // Reserving one extra piece beyond bytes covers that last overshooting copy, so the string
    // never has to grow again while it is being built.
    out.reserve(bytes + piece.size());
    // An empty piece never lengthens out, so this loop needs a non-empty piece whenever bytes is
    // above zero.
    while (out.size() < bytes)
        out += piece;
    return out;
}

std::string Defs(const std::string& body) { return "<Effects>" + body + "</Effects>"; }

std::string Def(const std::string& name, const std::string& body)
{
    return "<EffectSystem EffectName=\"" + name + "\">" + body + "</EffectSystem>";
}

std::string At0(const std::string& type, const std::string& name)
{
    return "<Message><Moment Time=\"0\"><Msg Type=\"" + type + "\" Name=\"" + name + "\"/></Moment></Message>";
}

// The byte counts are the tag lengths times depth: "<EffectNode>" is 12 characters and
// "</EffectNode>" is 13, so depth 500 gives Repeat(…, 6000) and Repeat(…, 6500), exactly 500
// opening and 500 closing tags around inner.
std::string Nested(int depth, const std::string& inner)
{
    return Repeat("<EffectNode>", static_cast<size_t>(depth) * 12) + inner +
           Repeat("</EffectNode>", static_cast<size_t>(depth) * 13);
}

// One hostile file: its name and text, the definitions expected to be indexed from it, and the
// fragment its error line must contain.
struct Case {
    std::string what;
    std::string file;
    std::string text;
    std::vector<std::string> effects; // definitions to make and run
    std::string logged;               // a fragment of the error line naming the file ("" = none expected)
};

// The valid definition is reused in the truncated and numbers files. A file whose effects list is
// empty is only checked for its error line, because nothing in it can be indexed.
std::vector<Case> Cases()
{
    const std::string valid = Def("fine", "<SetLifeTime Time=\"0.2\"/>" + At0("skill_0", "-1,0,0,0,0,0"));
    // 1 << 20 is 1048576, so each attribute built from it carries a megabyte of digits or letters.
    const std::string mega = Repeat("1", 1 << 20);
    return {
        {"empty", "empty.eff", "", {}, "empty.eff"},
        {"truncated", "cut.eff", Defs(valid).substr(0, 70), {}, "cut.eff"},
        {"random bytes", "noise.eff", RandomBytes(4096, 7), {}, "noise.eff"},
        {"1 MB strings", "mega.eff",
         Defs(Def("mega", "<SetLifeTime Time=\"0.2\"/><SetPosition Position=\"" + mega + " 1 1\"/>" +
                              "<EffectBillboard><AddBillboard TextIndex=\"" + mega + "\" Ared=\"1 1 0\" Position=\"0 0 0\" "
                              "Colour=\"1 1 1\"/><SetMaterialName MaterialName=\"" + Repeat("m", 1 << 20) +
                              "\" MaterialCopy=\"true\"/></EffectBillboard>" +
                              At0("effect_release", Repeat("x", 1 << 20)) + At0("lua", Repeat("y", 1 << 20)))),
         {"mega"}, "mega.eff"},
        {"extreme numbers", "numbers.eff",
         Defs(Def("numbers", R"(
           <SetLifeTime Time="0.3"/>
           <SetPosition Position="nan inf 1e308"/>
           <SetScale Scale="1e308 -1e308 inf"/>
           <SetAngle Angle="nan 1e308 -inf"/>
           <Cast Type="2147483647"/>
           <LookAt Target="-2147483648"/>
           <SetNodeAnim Type="POS_XYZ" Length="1e308" Loop="true" Linear="true"><K Value="nan 1 inf 0"/><K Value="1e308 0 0 1"/></SetNodeAnim>
           <SetNodeAnim Type="ROTATE_Y" Length="nan" Loop="true" Linear="true"><K Value="inf 0"/><K Value="1 nan"/></SetNodeAnim>
           <EffectBillboard RQ="2147483647">
             <AddBillboard TextIndex="2147483647" Ared="inf 1e308 0" Position="nan 0 0" Colour="nan inf 1 -1e308"/>
           </EffectBillboard>
           <EffectParticleEX Type="Billboard" Amount="2147483647" WorldAxis="true" Mesh=""/>
           <EffectParticleEX Type="Billboard" Amount="50" WorldAxis="true" Mesh="" RQ="-2147483648">
             <SourceSphere Rate="1e308" PositionA="inf 0 0" In="nan" Out="1e308"/>
             <SourcePoint Rate="2000" PositionA="0 0 0"/>
             <VelocitySphere PositionA="0 1 0" In="0" Out="1"/>
             <Explosion PositionA="0 0 0" Radius="1" Magnitude="1e30" Sigma="0"/>
             <Vortex Center="0 0 0" Axis="0 0 0" TightnessExponent="nan" Radius="inf" InSpeed="1" UpSpeed="1" AroundSpeed="1"/>
             <SetSize SizeA="1e308 1 1" SizeB="inf 1 1"/>
             <SetAge Age="inf"/>
           </EffectParticleEX>
           <EffectRibbon MaterialName="" Sub="2147483647" Sub_Time="-2147483648" Density="2147483647" Colour="1 1 1 1" Position_1="inf 0 0" Position_2="0 nan 0"/>
           <EffectProjection MaterialName="BaseWhiteNoLighting" Density="2147483647"/>
           <EffectProjection MaterialName="BaseWhiteNoLighting" Density="2"><SetDriveUp DriveUp="nan"/>
             <SetProjectionAnim Length="inf" Loop="true" Linear="true"><K Value="1e308 nan 0"/><K Value="1 1 1"/></SetProjectionAnim>
           </EffectProjection>
           <AutoDischargeEffect Time="1e-308" Name="fine"/>
           <Message><Moment Time="nan"><Msg Type="dance" Name="1e308"/><Msg Type="skill_0" Name="-2147483648,2147483647,2147483647,100,-2147483648,100,100,2147483647"/></Moment></Message>
         )") + valid),
         {"numbers", "fine"}, "numbers.eff"},
        {"missing attributes", "bare.eff",
         Defs("<EffectSystem/>" + Def("bare", R"(
           <SetLifeTime/><SetPosition/><SetScale/><SetAngle/><SetLink/><Cast/><LookAt/><SetAccordTerrain/>
           <SetInheritAngle/><SetInheritScale/><AutoDischargeEffect/><SetNodeAnim/>
           <Message><Moment><Msg/></Moment><Moment Time="0"><Msg Type="effect"/><Msg Name="x"/></Moment></Message>
           <EffectBillboard><AddBillboard/><SetMaterialName/><SetMaterialAnim/><SetTexture/></EffectBillboard>
           <EffectEntity/><EffectLink/><EffectParticle/><EffectParticleEX/><EffectRibbon/><EffectProjection/>
           <EffectParticleEX Type="Billboard" Amount="5" WorldAxis="false" Mesh="">
             <SourcePoint/><SourceSphere/><VelocityLine/><SetColour/><SetSize/><SetAge/><Explosion/><ColourAnim/>
             <SizeAnim><K/></SizeAnim><SetBillboard/><SetParticleEmissionRateAnim/>
           </EffectParticleEX>
           <SetLifeTime Time="0.2"/>)")),
         {"bare"}, "bare.eff"},
        {"unknown names", "unknown.eff",
         Defs(Def("unknown", R"(
           <SetLifeTime Time="0.2"/><NoSuchElement Foo="1"/><Cast Type="999999"/>
           <AutoDischargeEffect Time="0.05" Name="no_such_effect"/>
           <EffectEntity FileName="no_such.mesh"/><EffectParticle FileName="no/such"/>
           <EffectBillboard><SetMaterialName MaterialName="no/such" MaterialCopy="true"/></EffectBillboard>
           <EffectParticleEX Type="Mesh" Amount="3" WorldAxis="false" Mesh="no_such.mesh"/>
           <SetNodeAnim Type="NO_SUCH" Length="1" Loop="true" Linear="true"><K Value="1 0"/></SetNodeAnim>)" +
                      At0("effect_release", "no_such_effect") + At0("no_such_type", "x") +
                      At0("action_release", "no_such_action") + At0("skill_1", "no_such_unit"))),
         {"unknown"}, "unknown.eff"},
        {"self-referring", "self.eff",
         Defs(Def("release_self", "<SetLifeTime Time=\"0.2\"/>" + At0("effect_release", "release_self")) +
              Def("discharge_self", "<SetLifeTime Time=\"0.2\"/><AutoDischargeEffect Time=\"0.01\" Name=\"discharge_self\"/>") +
              Def("child_self", "<SetLifeTime Time=\"0.2\"/>" + At0("effect", "child_self")) +
              Def("ping", "<SetLifeTime Time=\"0.2\"/>" + At0("effect_target_bone", "pong,hand")) +
              Def("pong", "<SetLifeTime Time=\"0.2\"/>" + At0("effect_target", "ping")) +
              Def("inner_self", "<SetLifeTime Time=\"0.2\"/><EffectNode>" + At0("effect_self", "inner_self") +
                                    "</EffectNode>")),
         {"release_self", "discharge_self", "child_self", "ping", "inner_self"}, "makes itself"},
        // 500 levels pass the document reader's own nesting limit and reach the
        // script reader, which stops far sooner.
        {"nested 500 deep", "deep.eff",
         Defs(Def("deep", "<SetLifeTime Time=\"0.2\"/>" + Nested(500, At0("effect_release", "fine")))),
         {"deep"}, "nested deeper than"},
    };
}

} // namespace

// A separate fixture name that reuses EffectWorld's setup unchanged.
class EffectHostileData : public EffectWorld {};

// Per case, every listed definition is created on the source unit, aimed at the target and run for
// 40 frames. Then the peak node count, the finiteness of every live node's position and the error
// line for the file are checked.
TEST_F(EffectHostileData, EveryFileLoadsOrIsRefusedByNameAndRunsBounded)
{
    const std::vector<Case> cases = Cases();
    std::map<std::string, std::string> files;
    for (const Case& c : cases)
        files[c.file] = c.text;
    // All hostile files go into one start, so they are read together; a file that breaks loading
    // would also keep the later definitions from being indexed.
    StartEffects(files);
    // Game materials are added after the start, so the numbers case can find BaseWhiteNoLighting
    // for its projections.
    m_Ogre->AddGameMaterials();
    // 40 frames of 0.015 s make 0.6 s, longer than the 0.2 and 0.3 s lifetimes, so every effect
    // can expire and its end-of-life messages can fire.
    g_FrameSeconds = 0.015f;
    g_FrameMilliseconds = 15;
    CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* target = Spawn("enemy", 24.5f, 21.0f, 0);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    // 1 << 30 hit points absorb the skill messages with extreme damage values, such as the
    // 2147483647 entries in the numbers case, so both units must still be live at the end.
    source->SetIntAttribute(kHp, 1 << 30);
    target->SetIntAttribute(kHp, 1 << 30);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each definition runs alone: DestroyAllEffects below empties the live list before the
        // next one, so the peak count belongs to one definition and its offspring.
        for (const std::string& name : c.effects) {
            SCOPED_TRACE(name);
            CGAEffectNode* node = m_Manager->CreateEffect(name);
            ASSERT_NE(node, nullptr) << "the definition was not indexed";
            node->AttachToUnit(source, true);
            node->AddTarget(target);
            node->SetTargetPosition(target->GetPosition());
            // The peak, not the final count, is checked, because self-releasing or
            // self-discharging definitions could multiply for a while and then die out before
            // frame 40.
            size_t most = 0;
            for (int frame = 0; frame < 40; ++frame) {
                m_Units->Update();
                m_Manager->Update();
                most = std::max(most, m_Manager->GetEffectCount());
            }
            // A bound of 50 lets a few children and releases live at once but fails a definition
            // that makes copies of itself every frame.
            EXPECT_LT(most, 50u) << "nodes multiply";
            // NaN and infinite settings must not reach the scene graph: each live node's derived
            // position has to be finite on all three axes.
            for (const CGAEffectNode* live : m_Manager->GetEffects()) {
                const Ogre::Vector3 p = live->GetSceneNode()->_getDerivedPosition();
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << live->GetEffectName();
            }
            m_Manager->DestroyAllEffects();
        }
        // The error lines gather across the whole run, so a missing fragment is searched among
        // every line logged so far, paired with this case's file name.
        if (c.logged.empty()) {
            EXPECT_FALSE(m_Lines.Mentions(c.file)) << "unexpected error about " << c.file;
        } else {
            EXPECT_TRUE(m_Lines.Has({c.logged.c_str(), c.file.c_str()})) << "no error line names " << c.file;
        }
    }
    EXPECT_TRUE(IsLive(source));
    EXPECT_TRUE(IsLive(target));
}

// Numbers the scene cannot use read as 0, element by element, and say so.
TEST_F(EffectHostileData, UnusableNumbersReadAsZeroAndAreReported)
{
    StartEffects({{"n.eff", Def("n", R"(<SetPosition Position="1 nan 3"/><SetScale Scale="2 1e7 inf"/>
      <SetLifeTime Time="1e308"/>
      <EffectBillboard>
        <AddBillboard TextIndex="0" Ared="1 1 0" Position="0 nan 0" Colour="1 1 1 1"/></EffectBillboard>)")}});
    CGAEffectNode* node = m_Manager->CreateEffect("n");
    ASSERT_NE(node, nullptr);
    // Only the unusable item becomes 0: "1 nan 3" keeps 1 and 3 and reads (1, 0, 3).
    EXPECT_EQ(node->GetPosition(), Ogre::Vector3(1, 0, 3));
    // 1e7 is refused like inf here, so "2 1e7 inf" reads (2, 0, 0).
    EXPECT_EQ(node->GetScale(), Ogre::Vector3(2, 0, 0));
    // A lifetime of 1e308 reads 0, not the largest float.
    EXPECT_FLOAT_EQ(node->GetLifeTime(), 0.0f);
    // Each report names the effect, the file, the line and the element, and quotes the attribute
    // text as written.
    EXPECT_TRUE(m_Lines.Has({"effect n in n.eff line 1 <SetPosition>", "\"1 nan 3\""}));
    EXPECT_TRUE(m_Lines.Has({"effect n in n.eff line 1 <SetScale>", "\"2 1e7 inf\""}));
    EXPECT_TRUE(m_Lines.Has({"effect n in n.eff line 2 <SetLifeTime>", "\"1e308\""}));
    // A part's own settings are named after the part.
    EXPECT_TRUE(m_Lines.Has({"effect n in n.eff line 3 <EffectBillboard> line 4 <AddBillboard>", "\"0 nan 0\""}));
    // The part's element must not be reported in the plain "<EffectBillboard>:" form, which would
    // hide the line of the inner AddBillboard.
    EXPECT_FALSE(m_Lines.Has({"<EffectBillboard>:", "\"0 nan 0\""}));
}
