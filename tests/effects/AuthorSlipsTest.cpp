// An author's slips in unit and effect files, met by the real unit and effect
// managers together: the game goes on as before, and each slip is named once,
// with its file and the name, however many units or frames meet it.

#include <algorithm>
#include <fstream>
#include <iterator>

#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreSubMesh.h>

#include <sys/stat.h>

#include "EffectWorld.h"
#include "GAUnitModel.h"

namespace {

class AuthorSlips : public EffectWorld {
protected:
    size_t LinesWith(std::initializer_list<const char*> fragments) const
    {
        return size_t(std::count_if(m_Lines.errors.begin(), m_Lines.errors.end(), [&](const std::string& e) {
            return std::all_of(fragments.begin(), fragments.end(),
                               [&e](const char* f) { return e.find(f) != std::string::npos; });
        }));
    }
};

const char* kRow = R"(<unit id="%s" name="n" icon="i" type="2" hp="100" price="10" need="" release_dis="2"
  attack_time="1000" attack_value="-10" ready="0" radius="0.5" speed="0" gold="0"/>)";

std::string Row(const std::string& id)
{
    std::string row = kRow;
    row.replace(row.find("%s"), 2, id);
    return row;
}

} // namespace

TEST_F(AuthorSlips, EachSlipIsNamedOnceWithItsFile)
{
    // "typo" asks for an effect in its action and on its part that no file defines.
    const std::string typo = R"(<Unit Name="typo" Scale="1">
  <Actions><Action Name="ready" Level="0" Probability="100">
    <ActionChild Time="0" Type="Effect" Name="nosuch_fx" Bone=""/></Action></Actions>
  <ChoiceParts><Part PartName="glow" PartType="body" ResName="unit_coin.mesh" ResType="mesh" Texture="" Bone=""
    Effect="nosuch_part_fx" AttackType="" ArmType="" Pick="false" Angle="0 0 0" Position="0 0 0"/></ChoiceParts>
</Unit>)";
    // Files load in name order: world.unt's "enemy" comes after this one.
    const std::string earlierEnemy = R"(<Units><Unit Name="enemy" Scale="1"/></Units>)";
    StartEffects({{"a.eff", Def("twice", R"(<SetLifeTime Time="1"/>)")},
                  {"b.eff", Def("twice", R"(<SetLifeTime Time="2"/>)")},
                  {"typo.unt", "<Units>" + typo + "</Units>"},
                  {"enemy_first.unt", earlierEnemy}});
    // unit.xml is written by the world: rows for an unknown type and a repeated row
    // are added to it, and read again as on the next player's load.
    Write(m_Dir + "/unit.xml", "<units>" + Row("typo") + "\n" + Row("ghost") + "\n" + Row("typo") + "\n</units>");
    ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));

    // What the game does: the later definitions win, the unknown row is skipped,
    // and the units of the type live without the missing effects.
    CGAEffectNode* twice = m_Manager->CreateEffect("twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_FLOAT_EQ(twice->GetLifeTime(), 2.0f);
    EXPECT_EQ(m_Units->GetUnitTemplate("ghost"), nullptr);
    ASSERT_NE(m_Units->GetUnitTemplate("typo"), nullptr);
    EXPECT_EQ(m_Units->GetUnitTemplate("typo")->Name, "n");
    std::vector<CGAUnit*> units;
    for (int i = 0; i < 3; ++i) {
        units.push_back(Spawn("typo", 20.5f + float(i), 21.0f, 1));
        ASSERT_NE(units.back(), nullptr);
        m_Units->EquipPart(units.back(), "glow");
    }
    for (int frame = 0; frame < 30; ++frame) {
        for (CGAUnit* unit : units)
            if (frame % 10 == 0)
                unit->PlayAction("ready");
        m_Units->Update();
        m_Manager->Update();
    }
    for (CGAUnit* unit : units)
        EXPECT_TRUE(IsLive(unit));

    // The lines, each once.
    EXPECT_EQ(LinesWith({"Effects: b.eff line 1 <EffectSystem>: the effect 'twice' is defined again; it replaces "
                         "the one of a.eff line 1 <EffectSystem>"}),
              1u);
    EXPECT_EQ(LinesWith({"world.unt line 1: <Unit>: the unit type 'enemy' is defined again; its actions replace "
                         "those of enemy_first.unt line 1: <Unit>, its parts and skeletons are added"}),
              1u);
    EXPECT_EQ(LinesWith({"unit.xml line 3: <unit> is for the unit type 'ghost', which no unit file defines; "
                         "row skipped"}),
              1u);
    EXPECT_EQ(LinesWith({"unit.xml line 5: <unit> repeats the row of the unit type 'typo' at line 1; the later row "
                         "wins"}),
              1u);
    EXPECT_EQ(LinesWith({"typo.unt line 1: <Unit> 'typo': its action 'ready' names the effect 'nosuch_fx', which "
                         "no effect file defines"}),
              1u);
    // Every unit gets a shadow effect, which this world's scripts leave out.
    EXPECT_EQ(LinesWith({"typo.unt line 1: <Unit> 'typo': its part on 'shadow' names the effect 'shadow'"}), 1u);
    EXPECT_EQ(LinesWith({"typo.unt line 1: <Unit> 'typo': its part on 'body' names the effect 'nosuch_part_fx', "
                         "which no effect file defines"}),
              1u);
}

// Effects that exist, asked for before their file is read, are no slip.
TEST_F(AuthorSlips, AnEffectReadOnFirstUseIsNotReported)
{
    const std::string late = R"(<Unit Name="late" Scale="1">
  <Actions><Action Name="ready" Level="0" Probability="100">
    <ActionChild Time="0" Type="Effect" Name="spark" Bone=""/></Action></Actions></Unit>)";
    StartEffects({{"late.unt", "<Units>" + late + "</Units>"}});
    Write(m_Dir + "/unit.xml", "<units>" + Row("late") + "</units>");
    // A location added after the effect scripts were listed: read on first use only.
    const std::string more = m_Dir + "/more";
    ASSERT_EQ(mkdir(more.c_str(), 0755), 0);
    Write(more + "/spark.eff", Def("spark", R"(<SetLifeTime Time="1"/>)"));
    m_Ogre->AddFolder(more, "Main");
    ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
    CGAUnit* unit = Spawn("late", 20.5f, 21.0f, 1);
    ASSERT_NE(unit, nullptr);
    for (int frame = 0; frame < 20; ++frame) {
        if (frame % 5 == 0)
            unit->PlayAction("ready");
        m_Units->Update();
        m_Manager->Update();
    }
    EXPECT_EQ(LinesWith({"spark"}), 0u);
}

namespace {

std::string BodyPart(const std::string& mesh)
{
    return R"(<ChoiceParts><Part PartName="body" PartType="body" ResName=")" + mesh +
           R"(" ResType="mesh" Texture="" Bone="" Effect="" AttackType="" ArmType="" Pick="false" Angle="0 0 0"
             Position="0 0 0"/></ChoiceParts><Part Name="body"/>)";
}

std::string RowOfType(const std::string& id, int type)
{
    std::string row = Row(id);
    row.replace(row.find("type=\"2\""), 8, "type=\"" + std::to_string(type) + "\"");
    return row;
}

} // namespace

// An animation the skeleton lacks is told once per type and animation; one
// that a linked skeleton file brings is no slip, even when asked for before the
// file is merged into the model.
TEST_F(AuthorSlips, AnAnimationTheSkeletonLacksIsNamedOnce)
{
    const std::string mime = R"(<Unit Name="mime" Scale="1">)" + BodyPart("unit_body.mesh") +
                             R"(<SkeletonFiles><File>unit_extra.skeleton</File></SkeletonFiles>
  <Actions><Action Name="ready" Level="0" Probability="100">
    <ActionChild Time="0" Type="Anim" Name="cheer" Speed="1" Loop="1" Pose="0"/></Action>
  <Action Name="attack" Level="1" Probability="100">
    <ActionChild Time="0" Type="Anim" Name="atack" Speed="1" Loop="0" Pose="0"/></Action></Actions></Unit>)";
    StartEffects({{"mime.unt", "<Units>" + mime + "</Units>"}});
    Write(m_Dir + "/unit.xml", "<units>" + Row("mime") + "</units>");
    ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
    std::vector<CGAUnit*> units;
    for (int i = 0; i < 3; ++i) {
        units.push_back(Spawn("mime", 20.5f + float(i), 21.0f, 1));
        ASSERT_NE(units.back(), nullptr);
    }
    // Every frame asks again, from the first (model not built, skeleton file
    // pending) to long after.
    for (int frame = 0; frame < 40; ++frame) {
        for (CGAUnit* unit : units) {
            unit->PlayAction("ready");
            unit->PlayAction(frame % 2 ? "attack" : "ready");
        }
        m_Units->Update();
        m_Manager->Update();
    }
    ASSERT_NE(units[0]->GetModel()->GetEntity(), nullptr) << "the body was never built";
    EXPECT_TRUE(units[0]->GetModel()->GetPendingSkeletons().empty());
    for (CGAUnit* unit : units)
        EXPECT_TRUE(IsLive(unit));
    EXPECT_EQ(LinesWith({"mime.unt line 1: <Unit> 'mime': its action 'attack' names the animation 'atack', which "
                         "its skeleton does not have"}),
              1u);
    EXPECT_EQ(LinesWith({"animation"}), 1u) << "'cheer' comes with the linked skeleton file";
}

// A type with nothing to show and nothing to do, or a fighter without actions,
// is a slip; pick-ups, blockers and the preview stand idle by design.
TEST_F(AuthorSlips, TypesWithoutActionsOrPartsAreNamedOnce)
{
    const std::string types = R"(<Units><Unit Name="blank" Scale="1"/>)"
                              R"(<Unit Name="statue" Scale="1">)" + BodyPart("unit_body.mesh") + "</Unit>" +
                              R"(<Unit Name="penny" Scale="1">)" + BodyPart("unit_coin.mesh") + "</Unit>" +
                              R"(<Unit Name="rock" Scale="1">)" + BodyPart("unit_block.mesh") + "</Unit>" +
                              R"(<Unit Name="ghost" Scale="1">)" + BodyPart("unit_body.mesh") + "</Unit></Units>";
    StartEffects({{"idle.unt", types}});
    Write(m_Dir + "/unit.xml", "<units>" + RowOfType("blank", 6) + "\n" + RowOfType("statue", 2) + "\n" +
                                   RowOfType("penny", 6) + "\n" + RowOfType("rock", 4) + "\n" +
                                   RowOfType("ghost", 8) + "</units>");
    // A second player's load reads the table again.
    ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
    ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
    EXPECT_EQ(LinesWith({"idle.unt line 1: <Unit> 'blank': it has neither actions nor parts; its units show "
                         "nothing and do nothing"}),
              1u);
    EXPECT_EQ(LinesWith({"idle.unt line 1: <Unit> 'statue': it has no actions, though unit.xml line 3: <unit> "
                         "makes it a fighter (type 2)"}),
              1u);
    // The blank pick-up is told once, as having nothing at all.
    EXPECT_EQ(LinesWith({"'blank'"}), 1u);
    for (const char* idle : {"'penny'", "'rock'", "'ghost'"})
        EXPECT_EQ(LinesWith({idle}), 0u) << idle;
    // The game goes on: a unit of the fighter type still stands on the map.
    CGAUnit* statue = Spawn("statue", 20.5f, 21.0f, 1);
    ASSERT_NE(statue, nullptr);
    m_Units->Update();
    EXPECT_TRUE(IsLive(statue));
}

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// A garbled mesh that OGRE reads without complaint, and a cut skeleton file
// that it refuses, are each named once with their file; the units live on.
TEST_F(AuthorSlips, ADamagedMeshOrSkeletonIsNamedOnceWithItsFile)
{
    const std::string models = YUNLEI_DEMO_MODEL_DIR;
    std::string mesh = ReadAll(models + "/unit_body.mesh");
    const std::string skeleton = ReadAll(models + "/unit_extra.skeleton");
    ASSERT_GT(mesh.size(), 300u);
    ASSERT_GT(skeleton.size(), 100u);
    // The middle third of the bytes flipped: the vertex positions turn to noise.
    for (size_t i = mesh.size() / 3; i < mesh.size() * 2 / 3; ++i)
        mesh[i] = char(~mesh[i]);
    Write(m_Dir + "/flip_body.mesh", mesh);
    Write(m_Dir + "/half_extra.skeleton", skeleton.substr(0, skeleton.size() / 2));
    // Cut after the header: OGRE reads a skeleton of nothing.
    Write(m_Dir + "/head_extra.skeleton", skeleton.substr(0, 21));
    const std::string wait = R"(<Actions><Action Name="wait" Level="0" Probability="100"/></Actions>)";
    StartEffects({{"damaged.unt", R"(<Units><Unit Name="flip" Scale="1">)" + BodyPart("flip_body.mesh") + wait +
                                      R"(</Unit><Unit Name="cut" Scale="1">)" + BodyPart("unit_body.mesh") +
                                      "<SkeletonFiles><File>half_extra.skeleton</File></SkeletonFiles>" + wait +
                                      R"(</Unit><Unit Name="bare" Scale="1">)" + BodyPart("unit_body.mesh") +
                                      "<SkeletonFiles><File>head_extra.skeleton</File></SkeletonFiles>" + wait +
                                      "</Unit></Units>"}});
    Write(m_Dir + "/unit.xml", "<units>" + Row("flip") + Row("cut") + Row("bare") + "</units>");
    ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
    std::vector<CGAUnit*> units;
    for (const char* type : {"flip", "cut", "bare"})
        for (int i = 0; i < 3; ++i)
            units.push_back(Spawn(type, 20.5f + float(i), 21.0f, 1));
    for (int frame = 0; frame < 30; ++frame) {
        m_Units->Update();
        m_Manager->Update();
    }
    for (CGAUnit* unit : units) {
        ASSERT_NE(unit, nullptr);
        EXPECT_TRUE(IsLive(unit));
        EXPECT_NE(unit->GetModel()->GetEntity(), nullptr) << unit->GetTypeName();
    }
    EXPECT_EQ(LinesWith({"unit part body: mesh flip_body.mesh is damaged: submesh 0 has a vertex at no sane "
                         "position"}),
              1u);
    EXPECT_EQ(LinesWith({"skeleton file half_extra.skeleton: "}), 1u);
    EXPECT_EQ(LinesWith({"skeleton file head_extra.skeleton is damaged: it has no bones"}), 1u);
    // The whole mesh is not named.
    EXPECT_EQ(LinesWith({"unit_body.mesh"}), 0u);
}
