// Writes the demo scene's assets:
//   <folder>/Grass_Mesh.mesh   three crossed quads, one unit wide and tall, base at y 0
//   <folder>/scene_rock.mesh   a lumpy rock with a hidden box hull ("scene/rock_collide")
//   <folder>/scene_tree.mesh   a trunk and a round crown, about 7 units tall
//   <folder>/scene_bush.mesh   three clumps of leaves, about 1.3 units tall, low
//                              enough to stand at the field's edge without hiding it
//   <folder>/water_wave.tga, scene_rock.tga, scene_bark.tga, scene_leaves.tga,
//   scene_grass.tga
//
// Usage: scenegen <models folder> <textures folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ToolFiles.h"
#include "ToolOgre.h"

namespace {

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct Part {
    std::string Material;
    std::vector<Vertex> Vertices;
    std::vector<Ogre::uint16> Indices;
};

float Noise(int x, int y, int seed)
{
    unsigned n = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u +
                 static_cast<unsigned>(seed) * 2147483647u;
    n = (n ^ (n >> 13)) * 1274126177u;
    return static_cast<float>((n ^ (n >> 16)) & 0xFFFF) / 65535.0f;
}

// A sphere of rings x segments, stretched by (sx, sy, sz) about the centre and
// roughened by `rough`. On a software renderer the main thread pays for every
// triangle drawn: the small blobs that stand near the camera (rocks, bushes) take
// fewer than the crowns.
void AddBlob(Part& part, const Ogre::Vector3& centre, const Ogre::Vector3& stretch, float rough, int seed,
             int rings = 8, int segments = 12)
{
    const Ogre::uint16 first = static_cast<Ogre::uint16>(part.Vertices.size());
    for (int r = 0; r <= rings; ++r) {
        const float phi = Ogre::Math::PI * static_cast<float>(r) / rings;
        for (int s = 0; s <= segments; ++s) {
            const float theta = Ogre::Math::TWO_PI * static_cast<float>(s) / segments;
            Ogre::Vector3 n(std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta));
            const float k = 1.0f + rough * (Noise(r, s % segments, seed) - 0.5f) * (r == 0 || r == rings ? 0 : 1);
            const Ogre::Vector3 p = centre + n * stretch * k;
            part.Vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z, static_cast<float>(s) / segments * 2.0f,
                                     static_cast<float>(r) / rings});
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const Ogre::uint16 a = static_cast<Ogre::uint16>(first + r * (segments + 1) + s);
            const Ogre::uint16 b = static_cast<Ogre::uint16>(a + segments + 1);
            part.Indices.insert(part.Indices.end(), {a, static_cast<Ogre::uint16>(a + 1), b,
                                                     b, static_cast<Ogre::uint16>(a + 1),
                                                     static_cast<Ogre::uint16>(b + 1)});
        }
    }
}

void AddCylinder(Part& part, float radius, float height)
{
    const int segments = 8;
    const Ogre::uint16 first = static_cast<Ogre::uint16>(part.Vertices.size());
    for (int s = 0; s <= segments; ++s) {
        const float theta = Ogre::Math::TWO_PI * static_cast<float>(s) / segments;
        const float c = std::cos(theta), n = std::sin(theta);
        const float u = static_cast<float>(s) / segments;
        part.Vertices.push_back({c * radius, 0, n * radius, c, 0, n, u, 1});
        part.Vertices.push_back({c * radius * 0.7f, height, n * radius * 0.7f, c, 0, n, u, 0});
    }
    for (int s = 0; s < segments; ++s) {
        const Ogre::uint16 a = static_cast<Ogre::uint16>(first + s * 2);
        part.Indices.insert(part.Indices.end(), {a, static_cast<Ogre::uint16>(a + 1), static_cast<Ogre::uint16>(a + 2),
                                                 static_cast<Ogre::uint16>(a + 2), static_cast<Ogre::uint16>(a + 1),
                                                 static_cast<Ogre::uint16>(a + 3)});
    }
}

void AddBox(Part& part, const Ogre::Vector3& lo, const Ogre::Vector3& hi)
{
    const Ogre::uint16 first = static_cast<Ogre::uint16>(part.Vertices.size());
    for (int i = 0; i < 8; ++i)
        part.Vertices.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 0, 1, 0, 0, 0});
    const Ogre::uint16 faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    for (Ogre::uint16 f : faces)
        part.Indices.push_back(static_cast<Ogre::uint16>(first + f));
}

void AddGrassQuads(Part& part)
{
    for (int q = 0; q < 3; ++q) {
        const float a = Ogre::Math::PI * static_cast<float>(q) / 3.0f;
        const float c = std::cos(a) * 0.5f, s = std::sin(a) * 0.5f;
        const Ogre::uint16 first = static_cast<Ogre::uint16>(part.Vertices.size());
        part.Vertices.push_back({-c, 0, -s, 0, 1, 0, 0, 1});
        part.Vertices.push_back({c, 0, s, 0, 1, 0, 1, 1});
        part.Vertices.push_back({c, 1, s, 0, 1, 0, 1, 0});
        part.Vertices.push_back({-c, 1, -s, 0, 1, 0, 0, 0});
        part.Indices.insert(part.Indices.end(), {first, static_cast<Ogre::uint16>(first + 1),
                                                 static_cast<Ogre::uint16>(first + 2), first,
                                                 static_cast<Ogre::uint16>(first + 2),
                                                 static_cast<Ogre::uint16>(first + 3)});
    }
}

void BuildMesh(Ogre::Mesh* mesh, const std::vector<Part>& parts)
{
    Ogre::AxisAlignedBox bounds;
    for (const Part& part : parts) {
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = false;
        // A submesh keeps only a material it can find, and the serializer writes
        // that material's name: without the game's scripts here, a stand-in by
        // the same name carries the name into the file.
        sub->setMaterial(Ogre::static_pointer_cast<Ogre::Material>(
            Ogre::MaterialManager::getSingleton().createOrRetrieve(part.Material, Ogre::RGN_DEFAULT).first));
        sub->vertexData = new Ogre::VertexData;
        sub->vertexData->vertexCount = part.Vertices.size();
        Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
        size_t offset = 0;
        offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
        offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
        decl->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
        BindVertices(sub->vertexData, 0, sizeof(Vertex), part.Vertices.data());
        SetIndices(sub, part.Indices.data(), part.Indices.size());
        for (const Vertex& v : part.Vertices)
            bounds.merge(Ogre::Vector3(v.x, v.y, v.z));
    }
    mesh->_setBounds(bounds);
    mesh->_setBoundingSphereRadius(bounds.getHalfSize().length() + bounds.getCenter().length());
}

void WriteMesh(const std::string& path, const std::string& name, const std::vector<Part>& parts)
{
    ExportMesh(name, path, [&parts](Ogre::Mesh* mesh) { BuildMesh(mesh, parts); });
}

// 64 x 64 true-colour TGA with alpha, from a function of (x, y) giving the colour.
template <typename F> bool WriteTexture(const std::string& path, F texel)
{
    const int size = 64;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Ogre::ColourValue c = texel(x, y);
            auto byte = [](float v) { return static_cast<uint8_t>(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f); };
            pixels.insert(pixels.end(), {byte(c.b), byte(c.g), byte(c.r), byte(c.a)});
        }
    return WriteTga(path, size, size, 4, TgaOrigin::Bottom, pixels);
}

bool WriteTextures(const std::string& dir)
{
    // Waves: red and green carry a slope that tiles across the texture's edges.
    // The plain water shows the texture itself, tinted blue: the slopes stay
    // small, or it shows red and green bands.
    bool ok = WriteTexture(dir + "/water_wave.tga", [](int x, int y) {
        const float a = Ogre::Math::TWO_PI * x / 64.0f, b = Ogre::Math::TWO_PI * y / 64.0f;
        return Ogre::ColourValue(0.5f + 0.1f * std::sin(a * 2 + std::cos(b)), 0.5f + 0.1f * std::cos(b * 3 + std::sin(a)),
                                 0.8f, 1.0f);
    });
    ok = ok && WriteTexture(dir + "/scene_rock.tga", [](int x, int y) {
        const float v = 0.45f + 0.2f * Noise(x / 4, y / 4, 1) + 0.1f * Noise(x, y, 2);
        return Ogre::ColourValue(v, v * 0.97f, v * 0.92f, 1.0f);
    });
    ok = ok && WriteTexture(dir + "/scene_bark.tga", [](int x, int y) {
        const float v = 0.3f + 0.15f * Noise(x / 2, y / 8, 3);
        return Ogre::ColourValue(v * 1.2f, v * 0.85f, v * 0.5f, 1.0f);
    });
    ok = ok && WriteTexture(dir + "/scene_leaves.tga", [](int x, int y) {
        const float v = 0.35f + 0.3f * Noise(x / 3, y / 3, 4);
        return Ogre::ColourValue(v * 0.35f, v, v * 0.3f, 1.0f);
    });
    // Blades: opaque where a blade stands, narrowing to the top. Rows count from the
    // bottom of the image, as the file stores them; the quads put the image's top row
    // (v 0) at the blade tips.
    ok = ok && WriteTexture(dir + "/scene_grass.tga", [](int x, int y) {
        const int blade = x / 8;
        const float centre = blade * 8 + 4 + 2.0f * (Noise(blade, 0, 5) - 0.5f);
        const float height = 0.5f + 0.5f * Noise(blade, 1, 6);
        const float up = y / 63.0f; // 0 at the bottom row of the image
        const float half = 3.0f * (1.0f - up / height);
        const bool inside = up <= height && std::fabs(x - centre) <= half;
        const float g = 0.45f + 0.35f * (1.0f - up);
        return Ogre::ColourValue(g * 0.45f, g, g * 0.25f, inside ? 1.0f : 0.0f);
    });
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <models folder> <textures folder>\n", argv[0]);
        return 2;
    }
    const std::string models = argv[1];
    try {
        OgreTool ogre;

        Part grass{"grass_mat", {}, {}};
        AddGrassQuads(grass);
        WriteMesh(models + "/Grass_Mesh.mesh", "Grass_Mesh.mesh", {grass});

        Part rock{"scene/rock", {}, {}}, hull{"scene/rock_collide", {}, {}};
        AddBlob(rock, Ogre::Vector3(0, 0.6f, 0), Ogre::Vector3(1.6f, 1.1f, 1.3f), 0.35f, 7, 6, 10);
        AddBox(hull, Ogre::Vector3(-1.4f, 0, -1.1f), Ogre::Vector3(1.4f, 1.5f, 1.1f));
        WriteMesh(models + "/scene_rock.mesh", "scene_rock.mesh", {rock, hull});

        Part trunk{"scene/tree_trunk", {}, {}}, crown{"scene/tree_leaves", {}, {}};
        AddCylinder(trunk, 0.35f, 3.5f);
        AddBlob(crown, Ogre::Vector3(0, 4.8f, 0), Ogre::Vector3(2.0f, 2.2f, 2.0f), 0.3f, 9);
        WriteMesh(models + "/scene_tree.mesh", "scene_tree.mesh", {trunk, crown});

        Part bush{"scene/tree_leaves", {}, {}};
        AddBlob(bush, Ogre::Vector3(0, 0.6f, 0), Ogre::Vector3(0.9f, 0.7f, 0.8f), 0.35f, 11, 6, 10);
        AddBlob(bush, Ogre::Vector3(0.7f, 0.45f, 0.3f), Ogre::Vector3(0.6f, 0.5f, 0.55f), 0.35f, 12, 5, 8);
        AddBlob(bush, Ogre::Vector3(-0.6f, 0.4f, -0.2f), Ogre::Vector3(0.55f, 0.45f, 0.5f), 0.35f, 13, 5, 8);
        WriteMesh(models + "/scene_bush.mesh", "scene_bush.mesh", {bush});
    } catch (const Ogre::Exception& e) {
        std::fprintf(stderr, "scenegen: %s\n", e.getFullDescription().c_str());
        return 1;
    }
    return WriteTextures(argv[2]) ? 0 : 1;
}
