// The demo effects on screen: the real start-up under Xvfb, a few demo effects
// made in front of the camera, and the picture where they stand.
#include "shell/ShellGlFixture.h"

#include "shell/GlPicture.h"

#include <Ogre.h>

#include "GAEffectManager.h"
#include "GAEffectNode.h"
#include "GAEffectParts.h"
#include "GAGlobals.h"
#include "GAMain.h"
#include "YourView.h"

namespace {

// Pixels within `radius` of (cx, cy) that differ between the pictures.
int DifferingAround(const Picture& a, const Picture& b, int cx, int cy, int radius)
{
    int n = 0;
    for (int y = std::max(cy - radius, 0); y < std::min(cy + radius, a.Height); ++y)
        for (int x = std::max(cx - radius, 0); x < std::min(cx + radius, a.Width); ++x)
            n += a.At(x, y)[0] != b.At(x, y)[0] || a.At(x, y)[1] != b.At(x, y)[1] || a.At(x, y)[2] != b.At(x, y)[2];
    return n;
}

// Where a world point lands in the window.
Ogre::Vector2 OnScreen(Ogre::Camera* camera, const Ogre::Vector3& world, const Picture& picture)
{
    const Ogre::Vector3 p = camera->getProjectionMatrix() * (camera->getViewMatrix() * world);
    return Ogre::Vector2((p.x + 1) * 0.5f * picture.Width, (1 - p.y) * 0.5f * picture.Height);
}

} // namespace

TEST_F(ShellGl, DemoEffectsShowInFrontOfTheCamera)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    HideStartScreen();
    CYourView* view = CYourView::getSingletonPtr();
    ASSERT_NE(view, nullptr);
    CGAEffectManager& effects = CGAEffectManager::getSingleton();
    Ogre::Camera* camera = view->GetCamera();
    Ogre::RenderWindow* window = view->GetRenderWindow();
    ASSERT_TRUE(PumpFrames(5));
    const Picture before = Grab(window);

    const Ogre::Vector3 ahead = camera->getDerivedPosition() + camera->getDerivedDirection() * 15.0f;
    const Ogre::Vector3 right = camera->getDerivedRight();
    const struct {
        const char* name;
        float across;
    } kEffects[] = {{"slash", -4.0f}, {"heal", 0.0f}, {"hit_spark", 4.0f}};
    // The flashes live 0.2 to 0.3 s and age by the whole frame before they are
    // first drawn; the motes come at a rate, so a short first frame may show none
    // yet. Every frame of their lives is looked at: each effect must show in one of
    // them. On a loaded machine a first frame may take a flash's whole life, so
    // the effects are made again when one was not seen.
    int most[3] = {0, 0, 0};
    int away = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (const auto& e : kEffects) {
            CGAEffectNode* node = effects.CreateEffect(e.name);
            ASSERT_NE(node, nullptr) << e.name;
            node->SetPosition(ahead + right * e.across);
        }
        for (int frame = 0; frame < 300 && effects.GetEffectCount() > 0; ++frame) {
            ASSERT_TRUE(PumpFrames(1));
            const Picture now = Grab(window);
            if (frame == 0)
                window->writeContentsToFile("effects.png");
            for (int i = 0; i < 3; ++i) {
                // The parts draw about 0.8 above the node's origin.
                const Ogre::Vector2 at =
                    OnScreen(camera, ahead + right * kEffects[i].across + Ogre::Vector3(0, 0.8f, 0), now);
                most[i] = std::max(most[i], DifferingAround(before, now, static_cast<int>(at.x),
                                                            static_cast<int>(at.y), 40));
            }
            // Away from the effects nothing changes.
            away = std::max(away, DifferingAround(before, now, 40, 40, 30));
        }
        ASSERT_EQ(effects.GetEffectCount(), 0u);
        if (most[0] > 100 && most[1] > 100 && most[2] > 100)
            break;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(most[i], 100) << kEffects[i].name;
    EXPECT_EQ(away, 0);

    // Once their lives are over the parts are gone from the picture too.
    ASSERT_TRUE(PumpUntil([&] { return effects.GetEffectCount() == 0; }));
    ASSERT_TRUE(PumpFrames(3));
    const Picture done = Grab(window);
    for (const auto& e : kEffects) {
        const Ogre::Vector2 at = OnScreen(camera, ahead + right * e.across + Ogre::Vector3(0, 0.8f, 0), done);
        EXPECT_EQ(DifferingAround(before, done, static_cast<int>(at.x), static_cast<int>(at.y), 40), 0) << e.name;
    }

    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}

// A unit's shadow darkens what lies under it: on a white view the demo "shadow"
// effect laid on the ground leaves a dark blob there and brightens nothing.
TEST_F(ShellGl, TheDemoShadowDarkensTheGroundUnderIt)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    HideStartScreen();
    CYourView* view = CYourView::getSingletonPtr();
    ASSERT_NE(view, nullptr);
    Ogre::Camera* camera = view->GetCamera();
    Ogre::RenderWindow* window = view->GetRenderWindow();
    window->getViewport(0)->setBackgroundColour(Ogre::ColourValue::White);
    ASSERT_TRUE(PumpFrames(3));
    const Picture before = Grab(window);

    // The ground seen below the middle of the view.
    Ogre::Vector3 ground;
    bool found = false;
    for (float y = 0.5f; y < 0.95f && !found; y += 0.05f) {
        const Ogre::Ray ray = camera->getCameraToViewportRay(0.5f, y);
        const std::pair<bool, Ogre::Real> hit = ray.intersects(Ogre::Plane(Ogre::Vector3::UNIT_Y, 0.0f));
        if (hit.first && hit.second < 200.0f) {
            ground = ray.getPoint(hit.second);
            found = true;
        }
    }
    ASSERT_TRUE(found) << "the camera sees no ground";
    CGAEffectNode* node = CGAEffectManager::getSingleton().CreateEffect("shadow");
    ASSERT_NE(node, nullptr);
    node->SetPosition(ground);
    ASSERT_TRUE(PumpFrames(3));
    const Picture after = Grab(window);
    const Ogre::Vector2 at = OnScreen(camera, ground, after);
    const int cx = static_cast<int>(at.x), cy = static_cast<int>(at.y);
    ASSERT_TRUE(cx > 10 && cx < after.Width - 10 && cy > 10 && cy < after.Height - 10);
    int darker = 0, brighter = 0;
    for (int y = cy - 10; y < cy + 10; ++y)
        for (int x = cx - 10; x < cx + 10; ++x)
            for (int c = 0; c < 3; ++c) {
                darker += after.At(x, y)[c] + 40 < before.At(x, y)[c];
                brighter += after.At(x, y)[c] > before.At(x, y)[c] + 5;
            }
    EXPECT_GT(darker, 3 * 200) << "the middle of the shadow is not dark";
    EXPECT_EQ(brighter, 0);
    CGAEffectManager::getSingleton().DestroyAllEffects();

    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}

// "RttTex" stands ready from start-up: a material that names it in its script,
// with no part ever calling SetTexture, samples the render texture.
TEST_F(ShellGl, TheRenderTextureExistsBeforeAnyPartAsks)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    HideStartScreen();
    CGAEffectManager& effects = CGAEffectManager::getSingleton();
    EXPECT_EQ(effects.GetRttHiddenCount(), 0u);
    Ogre::TexturePtr rtt = Ogre::TextureManager::getSingleton().getByName("RttTex", Ogre::RGN_DEFAULT);
    ASSERT_TRUE(rtt);
    EXPECT_EQ(rtt->getWidth(), 512u);
    EXPECT_EQ(rtt->getHeight(), 512u);
    EXPECT_TRUE(rtt->getUsage() & Ogre::TU_RENDERTARGET);

    static const char kScript[] = "material test/mirror\n{\n technique\n {\n  pass\n  {\n   texture_unit\n   {\n"
                                  "    texture RttTex\n   }\n  }\n }\n}\n";
    Ogre::DataStreamPtr stream(
        new Ogre::MemoryDataStream("mirror.material", const_cast<char*>(kScript), sizeof kScript - 1));
    Ogre::MaterialManager::getSingleton().parseScript(stream, "Main");
    Ogre::MaterialPtr mirror = Ogre::MaterialManager::getSingleton().getByName("test/mirror", "Main");
    ASSERT_TRUE(mirror);
    mirror->load();
    Ogre::TextureUnitState* unit = mirror->getTechnique(0)->getPass(0)->getTextureUnitState(0);
    EXPECT_EQ(unit->_getTexturePtr(), rtt) << "the unit found the render texture, not a file of that name";
    ASSERT_TRUE(PumpFrames(2));
    // Rendered once a frame while something is hidden from it, never otherwise;
    // what is hidden shows again for the frame itself.
    EXPECT_EQ(effects.GetRttRenderCount(), 0u);
    Ogre::BillboardSet* hidden = effects.GetSceneManager()->createBillboardSet("rtt_hidden");
    effects.AddRttHiddenObject(hidden);
    ASSERT_TRUE(PumpFrames(2));
    EXPECT_EQ(effects.GetRttRenderCount(), 2u);
    EXPECT_TRUE(hidden->getVisible());
    effects.RemoveRttHiddenObject(hidden);
    ASSERT_TRUE(PumpFrames(2));
    EXPECT_EQ(effects.GetRttRenderCount(), 2u);
    effects.GetSceneManager()->destroyBillboardSet(hidden);
    mirror.reset();
    rtt.reset();
    Ogre::MaterialManager::getSingleton().remove("test/mirror", "Main");

    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}

// A part's channels write the shader constants its material's program declares
// and skip the others without a fault; the pass's own colours follow every channel.
TEST_F(ShellGl, ChannelsWriteOnlyTheConstantsAProgramDeclares)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    HideStartScreen();
    Ogre::HighLevelGpuProgramPtr program = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
        "test/emissive_fp", Ogre::RGN_DEFAULT, "glsl", Ogre::GPT_FRAGMENT_PROGRAM);
    program->setSource("#version 120\nuniform float EMISSIVE;\nvoid main() { gl_FragColor = vec4(EMISSIVE); }\n");
    program->load();
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("test/emissive", Ogre::RGN_DEFAULT);
    material->getTechnique(0)->getPass(0)->setFragmentProgram("test/emissive_fp");
    {
        CGAEffectBillboard part;
        part.Create(0);
        ASSERT_TRUE(part.SetMaterialName("test/emissive", true));
        const std::vector<CGAEffectKey2> keys = {{0.25f, 0.0f}, {0.25f, 1.0f}};
        part.SetAnimScalar(keys, CGAEffectMaterial::kEmissive, 1.0f, true, true);
        part.SetAnimScalar(keys, CGAEffectMaterial::kOpacity, 1.0f, true, true);
        EXPECT_NO_THROW(part.Update());
        Ogre::Pass* pass = part.GetMaterial()->getTechnique(0)->getPass(0);
        EXPECT_FLOAT_EQ(pass->getDiffuse().a, 0.25f);
        EXPECT_FLOAT_EQ(pass->getSelfIllumination().r, 0.25f);
        const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
        ASSERT_TRUE(params);
        const Ogre::GpuConstantDefinition& emissive = params->getConstantDefinition("EMISSIVE");
        EXPECT_FLOAT_EQ(*params->getFloatPointer(emissive.physicalIndex), 0.25f);
    }
    Ogre::MaterialManager::getSingleton().remove(material);
    material.reset();
    Ogre::HighLevelGpuProgramManager::getSingleton().remove(program);
    program.reset();

    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}
