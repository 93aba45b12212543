// Writes "collider.mesh": the box that ray picking tests units against, one unit
// wide and deep and one unit tall, standing on the origin. A unit's "CollideBox"
// scale and its own scale stretch it to the unit's size.
//
// Usage: collidergen <output folder>

#include <cmath>
#include <cstdio>
#include <string>

#include "ToolOgre.h"

namespace {

void BuildBox(Ogre::Mesh* mesh)
{
    const float corners[8][3] = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f},
                                 {-0.5f, 1, -0.5f}, {0.5f, 1, -0.5f}, {0.5f, 1, 0.5f}, {-0.5f, 1, 0.5f}};
    // Two triangles per face, counter-clockwise seen from outside.
    const Ogre::uint16 faces[36] = {0, 1, 2, 0, 2, 3,  // bottom
                                    4, 6, 5, 4, 7, 6,  // top
                                    0, 4, 5, 0, 5, 1,  // -z
                                    3, 2, 6, 3, 6, 7,  // +z
                                    0, 3, 7, 0, 7, 4,  // -x
                                    1, 5, 6, 1, 6, 2}; // +x

    mesh->sharedVertexData = new Ogre::VertexData;
    Ogre::VertexData* vertexData = mesh->sharedVertexData;
    vertexData->vertexCount = 8;
    vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    BindVertices(vertexData, 0, sizeof corners[0], corners);

    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = true;
    sub->setMaterialName("BaseWhiteNoLighting");
    SetIndices(sub, faces, 36);

    mesh->_setBounds(Ogre::AxisAlignedBox(-0.5f, 0, -0.5f, 0.5f, 1, 0.5f));
    mesh->_setBoundingSphereRadius(std::sqrt(0.5f + 1.0f));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    try {
        OgreTool ogre;
        ExportMesh("collider.mesh", std::string(argv[1]) + "/collider.mesh", BuildBox);
    } catch (const Ogre::Exception& e) {
        std::fprintf(stderr, "collidergen: %s\n", e.getFullDescription().c_str());
        return 1;
    }
    return 0;
}
