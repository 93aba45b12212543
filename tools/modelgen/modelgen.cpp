// Writes the demo unit models: "unit.skeleton", one skeleton every unit shares,
// with the animations the demo unit actions play (idle, run, attack, attack2,
// work, cast, shake, die); "unit_extra.skeleton", the same bones with "cheer",
// which a unit type links in through its skeleton files; skinned body parts
// ("unit_body.mesh", "unit_head.mesh", "unit_block.mesh"), items for the hand
// bones ("unit_sword.mesh", "unit_shield.mesh", "unit_club.mesh"), a farmer's
// straw hat ("unit_hat.mesh"), the coin ("unit_coin.mesh"), and the small TGA
// textures the unit materials name.
//
// The camera sees a unit from about 22 units away, some 60 pixels tall: the
// kinds are told apart by size, outline and strong flat colours, not by detail.
//
// Usage: modelgen <output folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <Ogre.h>
#include <OgreSkeletonSerializer.h>

#include "ToolFiles.h"
#include "ToolOgre.h"

namespace {

const std::string kGroup = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;

struct BoneDef {
    const char* name;
    const char* parent; // null for the root
    Ogre::Vector3 offset;
};

// "Bip01 Spine" is the bone effects aim at ("target"); "Bone16" and "Bone20" hold
// the main- and off-hand items; "ride" is where a rider would sit.
const BoneDef kBones[] = {
    {"Bip01", nullptr, {0, 0, 0}},
    {"Bip01 Spine", "Bip01", {0, 0.9f, 0}},
    {"Bip01 Head", "Bip01 Spine", {0, 0.7f, 0}},
    {"Bone16", "Bip01 Spine", {0.45f, 0.45f, 0}},
    {"Bone20", "Bip01 Spine", {-0.45f, 0.45f, 0}},
    {"Bip01 L Thigh", "Bip01", {-0.15f, 0.9f, 0}},
    {"Bip01 R Thigh", "Bip01", {0.15f, 0.9f, 0}},
    {"ride", "Bip01", {0, 1.1f, 0}},
};

struct Key {
    float time;
    const char* bone;
    Ogre::Vector3 axis;
    float degrees;
    Ogre::Vector3 translate;
};

void AddAnimation(Ogre::Skeleton* skeleton, const char* name, float length, const std::vector<Key>& keys)
{
    Ogre::Animation* anim = skeleton->createAnimation(name, length);
    for (const Key& key : keys) {
        Ogre::Bone* bone = skeleton->getBone(key.bone);
        Ogre::NodeAnimationTrack* track =
            anim->hasNodeTrack(bone->getHandle()) ? anim->getNodeTrack(bone->getHandle())
                                                  : anim->createNodeTrack(bone->getHandle(), bone);
        Ogre::TransformKeyFrame* frame = track->createNodeKeyFrame(key.time);
        frame->setRotation(Ogre::Quaternion(Ogre::Degree(key.degrees), key.axis));
        frame->setTranslate(key.translate);
    }
}

Ogre::SkeletonPtr MakeSkeleton(const std::string& name, bool extra)
{
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create(name, kGroup, true);
    // Marks the manual skeleton loaded, so that removing it frees its bones.
    skeleton->load();
    for (const BoneDef& def : kBones) {
        Ogre::Bone* bone = skeleton->createBone(def.name);
        if (def.parent)
            skeleton->getBone(def.parent)->addChild(bone);
        bone->setPosition(def.offset);
    }
    skeleton->setBindingPose();
    const Ogre::Vector3 X = Ogre::Vector3::UNIT_X, Y = Ogre::Vector3::UNIT_Y, Z = Ogre::Vector3::UNIT_Z;
    const Ogre::Vector3 O = Ogre::Vector3::ZERO;
    if (extra) {
        AddAnimation(skeleton.get(), "cheer", 1.0f,
                     {{0, "Bone16", Z, 0, O}, {0.5f, "Bone16", Z, 120, O}, {1.0f, "Bone16", Z, 0, O},
                      {0, "Bone20", Z, 0, O}, {0.5f, "Bone20", Z, -120, O}, {1.0f, "Bone20", Z, 0, O}});
        return skeleton;
    }
    AddAnimation(skeleton.get(), "idle", 2.0f,
                 {{0, "Bip01 Spine", X, 0, O}, {1.0f, "Bip01 Spine", X, 4, {0, -0.03f, 0}},
                  {2.0f, "Bip01 Spine", X, 0, O}});
    AddAnimation(skeleton.get(), "run", 0.6f,
                 {{0, "Bip01 L Thigh", X, 35, O}, {0.3f, "Bip01 L Thigh", X, -35, O}, {0.6f, "Bip01 L Thigh", X, 35, O},
                  {0, "Bip01 R Thigh", X, -35, O}, {0.3f, "Bip01 R Thigh", X, 35, O},
                  {0.6f, "Bip01 R Thigh", X, -35, O}, {0, "Bip01 Spine", X, 10, O}, {0.6f, "Bip01 Spine", X, 10, O}});
    AddAnimation(skeleton.get(), "attack", 0.8f,
                 {{0, "Bone16", X, 0, O}, {0.3f, "Bone16", X, -110, O}, {0.5f, "Bone16", X, 40, O},
                  {0.8f, "Bone16", X, 0, O}, {0, "Bip01 Spine", Y, 0, O}, {0.4f, "Bip01 Spine", Y, 25, O},
                  {0.8f, "Bip01 Spine", Y, 0, O}});
    AddAnimation(skeleton.get(), "attack2", 0.8f,
                 {{0, "Bone16", Z, 0, O}, {0.3f, "Bone16", Z, 100, O}, {0.5f, "Bone16", Z, -60, O},
                  {0.8f, "Bone16", Z, 0, O}});
    AddAnimation(skeleton.get(), "work", 1.0f,
                 {{0, "Bip01 Spine", X, 0, O}, {0.5f, "Bip01 Spine", X, 40, O}, {1.0f, "Bip01 Spine", X, 0, O},
                  {0, "Bone16", X, 0, O}, {0.5f, "Bone16", X, -80, O}, {1.0f, "Bone16", X, 0, O}});
    AddAnimation(skeleton.get(), "cast", 1.0f,
                 {{0, "Bone16", X, 0, O}, {0.4f, "Bone16", X, -150, O}, {1.0f, "Bone16", X, 0, O},
                  {0, "Bone20", X, 0, O}, {0.4f, "Bone20", X, -150, O}, {1.0f, "Bone20", X, 0, O}});
    AddAnimation(skeleton.get(), "shake", 0.5f,
                 {{0, "Bip01 Spine", Z, 0, O}, {0.125f, "Bip01 Spine", Z, 6, O}, {0.375f, "Bip01 Spine", Z, -6, O},
                  {0.5f, "Bip01 Spine", Z, 0, O}});
    AddAnimation(skeleton.get(), "die", 1.2f,
                 {{0, "Bip01", X, 0, O}, {0.8f, "Bip01", X, -90, {0, 0.2f, 0}}, {1.2f, "Bip01", X, -90, {0, 0.2f, 0}}});
    return skeleton;
}

// Boxes of one sub-mesh, each bound wholly to one bone (or to none).
class BoxBuilder {
public:
    void Add(const Ogre::Vector3& centre, const Ogre::Vector3& half, const char* bone)
    {
        static const Ogre::Vector3 normals[6] = {Ogre::Vector3::UNIT_X,          Ogre::Vector3::NEGATIVE_UNIT_X,
                                                 Ogre::Vector3::UNIT_Y,          Ogre::Vector3::NEGATIVE_UNIT_Y,
                                                 Ogre::Vector3::UNIT_Z,          Ogre::Vector3::NEGATIVE_UNIT_Z};
        for (const Ogre::Vector3& n : normals) {
            // Two axes across the face, so that (u, v, n) is right-handed.
            Ogre::Vector3 u = n.perpendicular();
            Ogre::Vector3 v = n.crossProduct(u);
            const Ogre::uint16 base = static_cast<Ogre::uint16>(m_Positions.size());
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                Ogre::Vector3 local = n + u * c[0] + v * c[1];
                Push(centre + local * half, n, Ogre::Vector2((c[0] + 1) * 0.5f, (c[1] + 1) * 0.5f), bone);
            }
            for (Ogre::uint16 i : {0, 1, 2, 0, 2, 3})
                m_Indices.push_back(static_cast<Ogre::uint16>(base + i));
        }
    }

    // A flat round disc lying on the ground plane at height y: the top and bottom
    // map the texture's inscribed circle, the rim its outer ring.
    void AddDisc(float y, float radius, float thickness)
    {
        const int segments = 16;
        for (int face = 0; face < 2; ++face) {
            const float h = face ? y + thickness * 0.5f : y - thickness * 0.5f;
            const Ogre::Vector3 n = face ? Ogre::Vector3::UNIT_Y : Ogre::Vector3::NEGATIVE_UNIT_Y;
            const Ogre::uint16 centre = static_cast<Ogre::uint16>(m_Positions.size());
            Push({0, h, 0}, n, {0.5f, 0.5f});
            for (int k = 0; k < segments; ++k) {
                const float a = Ogre::Math::TWO_PI * static_cast<float>(k) / segments;
                Push({radius * std::cos(a), h, radius * std::sin(a)}, n,
                     {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
            }
            for (int k = 0; k < segments; ++k) {
                const Ogre::uint16 a = static_cast<Ogre::uint16>(centre + 1 + k);
                const Ogre::uint16 b = static_cast<Ogre::uint16>(centre + 1 + (k + 1) % segments);
                // Counter-clockwise seen from the side the face looks to.
                if (face)
                    m_Indices.insert(m_Indices.end(), {centre, b, a});
                else
                    m_Indices.insert(m_Indices.end(), {centre, a, b});
            }
        }
        const Ogre::uint16 rim = static_cast<Ogre::uint16>(m_Positions.size());
        for (int k = 0; k <= segments; ++k) {
            const float a = Ogre::Math::TWO_PI * static_cast<float>(k) / segments;
            const Ogre::Vector3 n(std::cos(a), 0, std::sin(a));
            Push({radius * n.x, y - thickness * 0.5f, radius * n.z}, n, {0.02f, 0.5f});
            Push({radius * n.x, y + thickness * 0.5f, radius * n.z}, n, {0.04f, 0.5f});
        }
        for (int k = 0; k < segments; ++k) {
            const Ogre::uint16 a = static_cast<Ogre::uint16>(rim + 2 * k);
            m_Indices.insert(m_Indices.end(), {a, static_cast<Ogre::uint16>(a + 1), static_cast<Ogre::uint16>(a + 2),
                                               static_cast<Ogre::uint16>(a + 2), static_cast<Ogre::uint16>(a + 1),
                                               static_cast<Ogre::uint16>(a + 3)});
        }
    }

    Ogre::MeshPtr Build(const std::string& name, const Ogre::SkeletonPtr& skeleton)
    {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, kGroup);
        mesh->load();
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = false;
        sub->vertexData = new Ogre::VertexData;
        Ogre::VertexData* data = sub->vertexData;
        data->vertexCount = m_Positions.size();
        // Positions and normals in a buffer of their own: the skeleton deforms a copy
        // of that buffer only.
        Ogre::VertexDeclaration* decl = data->vertexDeclaration;
        size_t offset = 0;
        offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
        offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
        decl->addElement(1, 0, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
        std::vector<float> blended, uvs;
        Ogre::AxisAlignedBox bounds;
        for (size_t i = 0; i < m_Positions.size(); ++i) {
            blended.insert(blended.end(), {m_Positions[i].x, m_Positions[i].y, m_Positions[i].z, m_Normals[i].x,
                                           m_Normals[i].y, m_Normals[i].z});
            uvs.insert(uvs.end(), {m_Uvs[i].x, m_Uvs[i].y});
            bounds.merge(m_Positions[i]);
        }
        BindVertices(data, 0, offset, blended.data());
        BindVertices(data, 1, decl->getVertexSize(1), uvs.data());
        SetIndices(sub, m_Indices.data(), m_Indices.size());
        sub->setMaterialName("unit_human");
        if (skeleton) {
            mesh->setSkeletonName(skeleton->getName());
            for (size_t i = 0; i < m_Bones.size(); ++i) {
                Ogre::VertexBoneAssignment vba;
                vba.vertexIndex = static_cast<unsigned>(i);
                vba.boneIndex = skeleton->getBone(m_Bones[i])->getHandle();
                vba.weight = 1.0f;
                sub->addBoneAssignment(vba);
            }
            mesh->_compileBoneAssignments();
            // Room for the poses the animations reach.
            bounds.scale(Ogre::Vector3(1.5f));
        }
        mesh->_setBounds(bounds);
        mesh->_setBoundingSphereRadius(bounds.getHalfSize().length() * 1.5f);
        return mesh;
    }

private:
    // One vertex, bound wholly to the bone (or to none).
    void Push(const Ogre::Vector3& p, const Ogre::Vector3& n, const Ogre::Vector2& uv, const char* bone = nullptr)
    {
        m_Positions.push_back(p);
        m_Normals.push_back(n);
        m_Uvs.push_back(uv);
        m_Bones.push_back(bone);
    }

    std::vector<Ogre::Vector3> m_Positions;
    std::vector<Ogre::Vector3> m_Normals;
    std::vector<Ogre::Vector2> m_Uvs;
    std::vector<const char*> m_Bones;
    std::vector<Ogre::uint16> m_Indices;
};

void Export(const Ogre::MeshPtr& mesh, const std::string& folder)
{
    Ogre::MeshSerializer().exportMesh(mesh.get(), folder + "/" + mesh->getName());
}

// A coin's face: a bright rim, a darker ring inside it and a square hole in
// the middle, as on a cast coin; the corners lie outside the disc.
bool WriteCoinTexture(const std::string& path, uint8_t r, uint8_t g, uint8_t b)
{
    const int size = 32;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f) / size - 0.5f, dy = (static_cast<float>(y) + 0.5f) / size - 0.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            float shade = 1.0f;
            if (d > 0.44f)
                shade = 1.15f; // the rim
            else if (d > 0.38f)
                shade = 0.7f;
            if (std::fabs(dx) < 0.1f && std::fabs(dy) < 0.1f)
                shade = 0.25f; // the hole
            else if (std::fabs(dx) < 0.14f && std::fabs(dy) < 0.14f)
                shade = 0.75f;
            shade *= 1.0f + 0.25f * (dx - dy); // light from the top left
            auto c = [shade](uint8_t v) { return static_cast<uint8_t>(std::fmin(255.0f, v * shade)); };
            pixels.insert(pixels.end(), {c(b), c(g), c(r)});
        }
    }
    return WriteTga(path, size, size, 3, TgaOrigin::Bottom, pixels);
}

// An uncompressed 24-bit TGA of 8 x 8 pixels: a checker of two colours.
bool WriteTexture(const std::string& path, uint8_t r, uint8_t g, uint8_t b)
{
    const int size = 8;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float shade = ((x + y) & 1) ? 1.0f : 0.8f;
            pixels.insert(pixels.end(), {static_cast<uint8_t>(b * shade), static_cast<uint8_t>(g * shade),
                                         static_cast<uint8_t>(r * shade)});
        }
    }
    return WriteTga(path, size, size, 3, TgaOrigin::Bottom, pixels);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    try {
        OgreTool ogre;
        Ogre::SkeletonPtr skeleton = MakeSkeleton("unit.skeleton", false);
        Ogre::SkeletonSerializer().exportSkeleton(skeleton.get(), folder + "/unit.skeleton");
        Ogre::SkeletonPtr extra = MakeSkeleton("unit_extra.skeleton", true);
        Ogre::SkeletonSerializer().exportSkeleton(extra.get(), folder + "/unit_extra.skeleton");

        BoxBuilder body;
        body.Add({0, 1.2f, 0}, {0.3f, 0.35f, 0.18f}, "Bip01 Spine");
        body.Add({-0.15f, 0.45f, 0}, {0.1f, 0.45f, 0.1f}, "Bip01 L Thigh");
        body.Add({0.15f, 0.45f, 0}, {0.1f, 0.45f, 0.1f}, "Bip01 R Thigh");
        Export(body.Build("unit_body.mesh", skeleton), folder);

        BoxBuilder head;
        head.Add({0, 1.8f, 0}, {0.18f, 0.2f, 0.18f}, "Bip01 Head");
        Export(head.Build("unit_head.mesh", skeleton), folder);

        BoxBuilder block;
        block.Add({0, 0.8f, 0}, {0.6f, 0.8f, 0.35f}, "Bip01 Spine");
        Export(block.Build("unit_block.mesh", skeleton), folder);

        BoxBuilder sword;
        sword.Add({0, 0.45f, 0}, {0.04f, 0.45f, 0.02f}, nullptr);
        sword.Add({0, 0.02f, 0}, {0.12f, 0.02f, 0.04f}, nullptr);
        Export(sword.Build("unit_sword.mesh", Ogre::SkeletonPtr()), folder);

        BoxBuilder shield;
        shield.Add({0, 0, 0.05f}, {0.25f, 0.3f, 0.03f}, nullptr);
        Export(shield.Build("unit_shield.mesh", Ogre::SkeletonPtr()), folder);

        // A heavy club: a handle widening to a knotted head.
        BoxBuilder club;
        club.Add({0, 0.25f, 0}, {0.05f, 0.25f, 0.05f}, nullptr);
        club.Add({0, 0.7f, 0}, {0.11f, 0.22f, 0.11f}, nullptr);
        club.Add({0.06f, 0.8f, 0.05f}, {0.05f, 0.05f, 0.05f}, nullptr);
        Export(club.Build("unit_club.mesh", Ogre::SkeletonPtr()), folder);

        // A wide, flat straw hat on the head bone.
        BoxBuilder hat;
        hat.Add({0, 2.02f, 0}, {0.36f, 0.03f, 0.36f}, "Bip01 Head");
        hat.Add({0, 2.1f, 0}, {0.16f, 0.07f, 0.16f}, "Bip01 Head");
        Export(hat.Build("unit_hat.mesh", skeleton), folder);

        // A coin lies flat, as wide as a unit's shoulders, so that it is seen from
        // above whichever way it turns.
        BoxBuilder coin;
        coin.AddDisc(0.15f, 0.45f, 0.12f);
        Export(coin.Build("unit_coin.mesh", Ogre::SkeletonPtr()), folder);
    } catch (const Ogre::Exception& e) {
        std::fprintf(stderr, "modelgen: %s\n", e.getFullDescription().c_str());
        return 1;
    }
    // Enemies in dark, earthy colours, the player's side in bright ones.
    const bool ok = WriteTexture(folder + "/unit_skin.tga", 200, 180, 150) &&
                    WriteTexture(folder + "/unit_brown.tga", 110, 72, 40) &&
                    WriteTexture(folder + "/unit_orc_skin.tga", 95, 120, 55) &&
                    WriteTexture(folder + "/unit_orc_armour.tga", 120, 35, 30) &&
                    WriteTexture(folder + "/unit_wood.tga", 95, 65, 35) &&
                    WriteTexture(folder + "/unit_straw.tga", 225, 195, 110) &&
                    WriteTexture(folder + "/unit_robe.tga", 230, 130, 30) &&
                    WriteCoinTexture(folder + "/unit_coin_gold.tga", 245, 195, 40) &&
                    WriteCoinTexture(folder + "/unit_coin_silver.tga", 200, 205, 215) &&
                    WriteTexture(folder + "/unit_red.tga", 200, 40, 40) &&
                    WriteTexture(folder + "/unit_blue.tga", 50, 80, 210) &&
                    WriteTexture(folder + "/unit_green.tga", 60, 170, 60) &&
                    WriteTexture(folder + "/unit_gold.tga", 240, 200, 40) &&
                    WriteTexture(folder + "/unit_steel.tga", 170, 175, 185) &&
                    // An effect layer adds to the base colour: a faint warm sheen, not white.
                    WriteTexture(folder + "/unit_glow.tga", 70, 60, 30) &&
                    WriteTexture(folder + "/unit_mask.tga", 255, 255, 255);
    return ok ? 0 : 1;
}
