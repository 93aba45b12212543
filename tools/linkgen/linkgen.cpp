// Writes the assets of effect parts into the run folder:
//   "link.mesh"        the band a link part draws: two crossed quads one unit long
//                      along +Z, one unit wide, texture v running along the length;
//   "effect_glow.tga"  a round white glow fading to transparent at its rim, the
//                      texture of the demo flashes and particles.
//
// Usage: linkgen <output folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ToolFiles.h"
#include "ToolOgre.h"

namespace {

void BuildBand(Ogre::Mesh* mesh)
{
    // position, normal, uv
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    const Vertex vertices[8] = {
        // Flat quad in the XZ plane.
        {-0.5f, 0, 0, 0, 1, 0, 0, 0}, {0.5f, 0, 0, 0, 1, 0, 1, 0},
        {0.5f, 0, 1, 0, 1, 0, 1, 1}, {-0.5f, 0, 1, 0, 1, 0, 0, 1},
        // Upright quad in the YZ plane.
        {0, -0.5f, 0, 1, 0, 0, 0, 0}, {0, 0.5f, 0, 1, 0, 0, 1, 0},
        {0, 0.5f, 1, 1, 0, 0, 1, 1}, {0, -0.5f, 1, 1, 0, 0, 0, 1},
    };
    // Both sides of both quads.
    const Ogre::uint16 indices[24] = {0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3,
                                      4, 5, 6, 4, 6, 7, 4, 6, 5, 4, 7, 6};

    mesh->sharedVertexData = new Ogre::VertexData;
    Ogre::VertexData* data = mesh->sharedVertexData;
    data->vertexCount = 8;
    Ogre::VertexDeclaration* decl = data->vertexDeclaration;
    size_t offset = 0;
    offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
    offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
    decl->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
    BindVertices(data, 0, sizeof(Vertex), vertices);

    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = true;
    sub->setMaterialName("BaseWhiteNoLighting");
    SetIndices(sub, indices, 24);

    mesh->_setBounds(Ogre::AxisAlignedBox(-0.5f, -0.5f, 0, 0.5f, 0.5f, 1));
    mesh->_setBoundingSphereRadius(std::sqrt(0.5f + 1.0f));
}

bool WriteGlow(const std::string& path)
{
    const int size = 64;
    std::vector<uint8_t> pixels;
    pixels.reserve(size * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float a = r >= 1 ? 0.0f : (1 - r) * (1 - r);
            const uint8_t value = static_cast<uint8_t>(255 * a + 0.5f);
            pixels.insert(pixels.end(), {value, value, value, value}); // B G R A
        }
    }
    return WriteTga(path, size, size, 4, TgaOrigin::Bottom, pixels);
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
        ExportMesh("link.mesh", folder + "/link.mesh", BuildBand);
    } catch (const Ogre::Exception& e) {
        std::fprintf(stderr, "linkgen: %s\n", e.getFullDescription().c_str());
        return 1;
    }
    return WriteGlow(folder + "/effect_glow.tga") ? 0 : 1;
}
