#include "GACollideManager.h"

#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "TerrainTestUtil.h"

namespace {

class CollideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Ogre.reset(new OgreHeadless);
        m_Collide.reset(new CGACollideManager(m_Ogre->scene()));
    }
    void TearDown() override
    {
        m_Collide.reset();
        m_Ogre.reset();
    }
    // An entity of a one-box mesh placed at the position.
    Ogre::Entity* Place(const std::string& name, const std::string& material, const Ogre::Vector3& min,
                        const Ogre::Vector3& max, const Ogre::Vector3& position = Ogre::Vector3::ZERO)
    {
        MakeBoxMesh(name + ".mesh", {{material, min, max}});
        Ogre::Entity* entity = m_Ogre->scene()->createEntity(name, name + ".mesh");
        m_Ogre->scene()->getRootSceneNode()->createChildSceneNode(name + "_node", position)->attachObject(entity);
        return entity;
    }
    // The four corners of the unit square on y = 0: (0, 0), (1, 0), (0, 1), (1, 1) in x, z.
    static Ogre::VertexData* UnitSquareVertices()
    {
        Ogre::VertexData* data = new Ogre::VertexData();
        data->vertexCount = 4;
        data->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
        const float v[12] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
        Ogre::HardwareVertexBufferSharedPtr vb = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
            12, 4, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
        vb->writeData(0, sizeof(v), v, true);
        data->vertexBufferBinding->setBinding(0, vb);
        return data;
    }
    static void SetIndices(Ogre::SubMesh* sub, const std::vector<uint16_t>& faces)
    {
        Ogre::HardwareIndexBufferSharedPtr ib = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
            Ogre::HardwareIndexBuffer::IT_16BIT, faces.size(), Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
        ib->writeData(0, faces.size() * sizeof(uint16_t), faces.data(), true);
        sub->indexData->indexBuffer = ib;
        sub->indexData->indexCount = faces.size();
    }
    std::vector<Ogre::Entity*> Cell(float x, float z, int list = 0) const
    {
        std::vector<Ogre::Entity*> out;
        m_Collide->GetCellEntities(Ogre::Vector3(x, 0, z), out, list);
        return out;
    }

    std::unique_ptr<OgreHeadless> m_Ogre;
    std::unique_ptr<CGACollideManager> m_Collide;
};

} // namespace

TEST_F(CollideTest, CellIndexTruncatesTowardZeroAndChecksBothAxes)
{
    struct Case {
        float x, z;
        int expected;
    } cases[] = {
        {0, 0, 0},     {3.9f, 3.9f, 0}, {4, 0, 1},     {-2, -2, 0},   {-3.99f, 0, 0}, {-5, 0, -1},
        {0, 4, 128},   {511.9f, 0, 127}, {512, 0, -1}, {0, 512, -1},  {511, 511, 16383},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGACollideManager::CellIndex(c.x, c.z), c.expected) << c.x << "," << c.z;
}

TEST_F(CollideTest, RegistrationCoversTheCellsTheBoxTouches)
{
    Ogre::Entity* thin = Place("thin", "a_collide", Ogre::Vector3(3.9f, 0, 0), Ogre::Vector3(4.1f, 1, 1));
    m_Collide->RegisterEntity(thin, 0);
    EXPECT_EQ(thin->getQueryFlags(), CGACollideManager::kCollidableFlags);
    EXPECT_EQ(Cell(1, 1), std::vector<Ogre::Entity*>({thin}));
    EXPECT_EQ(Cell(5, 1), std::vector<Ogre::Entity*>({thin}));
    EXPECT_TRUE(Cell(1, 5).empty()); // z 0..1 stays in the first row
    EXPECT_TRUE(Cell(9, 1).empty());
    EXPECT_TRUE(Cell(1, 1, 1).empty());

    // Boxes reaching beyond the grid are filed in the cells inside it only.
    Ogre::Entity* edge = Place("edge", "b", Ogre::Vector3(-10, 0, 505), Ogre::Vector3(2, 1, 530));
    m_Collide->RegisterEntity(edge, 1);
    EXPECT_EQ(edge->getQueryFlags(), CGACollideManager::kOccluderFlags);
    EXPECT_EQ(Cell(0, 510, 1), std::vector<Ogre::Entity*>({edge}));
    EXPECT_TRUE(Cell(0, 0, 1).empty()); // no wrap into the next row or the first one

    Ogre::Entity* outside = Place("outside", "c", Ogre::Vector3(600, 0, 600), Ogre::Vector3(601, 1, 601));
    m_Collide->RegisterEntity(outside, 0);
    m_Collide->RegisterEntity(thin, 7); // no such list
    EXPECT_EQ(outside->getQueryFlags(), Ogre::MovableObject::getDefaultQueryFlags());
    EXPECT_EQ(Cell(1, 1).size(), 1u);

    m_Collide->Clear();
    EXPECT_TRUE(Cell(1, 1).empty());
    EXPECT_TRUE(Cell(0, 510, 1).empty());
}

TEST_F(CollideTest, EntitiesBetweenAreListedOnce)
{
    Ogre::Entity* a = Place("a", "m", Ogre::Vector3(-1, 0, -1), Ogre::Vector3(1, 5, 1), Ogre::Vector3(10, 0, 10));
    Ogre::Entity* b = Place("b", "m", Ogre::Vector3(-1, 0, -1), Ogre::Vector3(1, 5, 1), Ogre::Vector3(30, 0, 10));
    m_Collide->RegisterEntity(a, 1);
    m_Collide->RegisterEntity(a, 1);
    m_Collide->RegisterEntity(b, 1);
    EXPECT_EQ(Cell(10, 10, 1).size(), 2u);
    EXPECT_EQ(m_Collide->GetEntitiesBetween(Ogre::Vector3(32, 0, 12), Ogre::Vector3(8, 0, 8), 1),
              std::vector<Ogre::Entity*>({a, b}));
    EXPECT_EQ(m_Collide->GetEntitiesBetween(Ogre::Vector3(8, 0, 8), Ogre::Vector3(20, 0, 12), 1),
              std::vector<Ogre::Entity*>({a}));
    EXPECT_TRUE(m_Collide->GetEntitiesBetween(Ogre::Vector3(8, 0, 8), Ogre::Vector3(20, 0, 12), 0).empty());
    // The collidable list answers the same way; a list that does not exist has nothing.
    m_Collide->RegisterEntity(b, 0);
    EXPECT_EQ(m_Collide->GetEntitiesBetween(Ogre::Vector3(32, 0, 12), Ogre::Vector3(8, 0, 8), 0),
              std::vector<Ogre::Entity*>({b}));
    for (int list : {-1, 2})
        EXPECT_TRUE(m_Collide->GetEntitiesBetween(Ogre::Vector3(32, 0, 12), Ogre::Vector3(8, 0, 8), list).empty())
            << list;
}

TEST_F(CollideTest, MeshTrianglesHonourTheCollisionFilter)
{
    Ogre::MeshPtr mesh = MakeBoxMesh("wall.mesh", {{"wall_collide", Ogre::Vector3(0, 0, 0), Ogre::Vector3(1, 1, 1)},
                                                   {"wall", Ogre::Vector3(5, 0, 0), Ogre::Vector3(6, 1, 1)}});
    std::vector<Ogre::Vector3> vertices;
    std::vector<uint32_t> indices;
    CGACollideManager::GetMeshTriangles(mesh.get(), vertices, indices, Ogre::Vector3::ZERO,
                                        Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE, "anything");
    EXPECT_EQ(vertices.size(), 8u);
    EXPECT_EQ(indices.size(), 36u);
    for (const Ogre::Vector3& v : vertices)
        EXPECT_LE(v.x, 1.0f);

    CGACollideManager::GetMeshTriangles(mesh.get(), vertices, indices, Ogre::Vector3(0, 10, 0),
                                        Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Y),
                                        Ogre::Vector3(2, 1, 1), "");
    ASSERT_EQ(vertices.size(), 16u);
    EXPECT_EQ(indices.size(), 72u);
    // The second box's indices are offset past the first box's vertices.
    EXPECT_EQ(*std::min_element(indices.begin() + 36, indices.end()), 8u);
    // Scaled, then turned a quarter about y ((x, z) -> (z, -x)), then moved.
    EXPECT_TRUE(vertices[9].positionEquals(Ogre::Vector3(0, 10, -12), 1e-4f)) << vertices[9];
    mesh.reset();
}

// A filtered sub-mesh counts when its material's name ends in "collide", the bare name included.
TEST_F(CollideTest, TheCollisionFilterTakesMaterialsEndingInCollide)
{
    const struct {
        const char* material;
        bool used;
    } cases[] = {{"collide", true}, {"rock_collide", true}, {"ollide", false}, {"collider", false},
                 {"collide_rock", false}, {"rock", false}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "filter" + std::to_string(n++) + ".mesh";
        Ogre::MeshPtr mesh = MakeBoxMesh(name, {{c.material, Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_SCALE}});
        std::vector<Ogre::Vector3> vertices;
        std::vector<uint32_t> indices;
        CGACollideManager::GetMeshTriangles(mesh.get(), vertices, indices, Ogre::Vector3::ZERO,
                                            Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE, "collide");
        EXPECT_EQ(indices.size(), c.used ? 36u : 0u) << c.material;
        EXPECT_EQ(vertices.size(), c.used ? 8u : 0u) << c.material;
    }
}

// Sub-meshes drawing from the mesh's shared vertices: those vertices are given
// once, and every sub-mesh's indices point into that one copy.
TEST_F(CollideTest, SharedVerticesAreGivenOnceForAllTheirSubMeshes)
{
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("shared.mesh", "General");
    mesh->sharedVertexData = UnitSquareVertices();
    for (const std::vector<uint16_t>& face : {std::vector<uint16_t>{0, 2, 1}, std::vector<uint16_t>{1, 2, 3}}) {
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = true;
        SetIndices(sub, face);
    }
    mesh->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 1, 0, 1));
    mesh->load();
    std::vector<Ogre::Vector3> vertices;
    std::vector<uint32_t> indices;
    CGACollideManager::GetMeshTriangles(mesh.get(), vertices, indices, Ogre::Vector3::ZERO,
                                        Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE, "");
    EXPECT_EQ(vertices.size(), 4u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
    mesh.reset();
}

// A corrupt index, wherever it stands in its triangle, drops that triangle and
// no other: the unit square's near half stays solid, its far half is gone.
TEST_F(CollideTest, ATriangleWithAnIndexPastTheVerticesIsDropped)
{
    const uint16_t bad[3][3] = {{4, 2, 3}, {1, 4, 3}, {1, 2, 4}};
    for (int n = 0; n < 3; ++n) {
        const std::string name = "corrupt" + std::to_string(n);
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name + ".mesh", "General");
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = false;
        sub->vertexData = UnitSquareVertices();
        SetIndices(sub, {0, 2, 1, bad[n][0], bad[n][1], bad[n][2]});
        mesh->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 1, 0, 1));
        mesh->load();
        Ogre::Entity* entity = m_Ogre->scene()->createEntity(name, name + ".mesh");
        m_Ogre->scene()->getRootSceneNode()->createChildSceneNode()->attachObject(entity);
        const Ogre::Ray nearHalf(Ogre::Vector3(0.2f, 5, 0.2f), Ogre::Vector3::NEGATIVE_UNIT_Y);
        const Ogre::Ray farHalf(Ogre::Vector3(0.8f, 5, 0.8f), Ogre::Vector3::NEGATIVE_UNIT_Y);
        m_Collide->RayHitsEntity(entity, nearHalf, 100); // gathers the triangles
        EXPECT_TRUE(m_Collide->RayHitsEntity(entity, nearHalf, 100)) << n;
        EXPECT_FALSE(m_Collide->RayHitsEntity(entity, farHalf, 100)) << n;
    }
}

TEST_F(CollideTest, RayPickReportsTheNearerOfTwoObjects)
{
    // Two overlapping walls on the ray from above; whichever the query lists first,
    // the higher top is the hit.
    Ogre::Entity* low = Place("low", "low_collide", Ogre::Vector3(-2, 0, -2), Ogre::Vector3(2, 3, 2),
                              Ogre::Vector3(20, 0, 20));
    Ogre::Entity* high = Place("high", "high_collide", Ogre::Vector3(-1, 0, -1), Ogre::Vector3(1, 7, 1),
                               Ogre::Vector3(20, 0, 20));
    Ogre::Entity* plain = Place("plain", "plain", Ogre::Vector3(-1, 0, -1), Ogre::Vector3(1, 9, 1),
                                Ogre::Vector3(20, 0, 20));
    m_Collide->RegisterEntity(low, 0);
    m_Collide->RegisterEntity(high, 0);
    m_Collide->RegisterEntity(plain, 0); // no collision sub-mesh: never hit
    const Ogre::Ray down(Ogre::Vector3(20, 50, 20), Ogre::Vector3::NEGATIVE_UNIT_Y);
    std::pair<bool, float> hit = m_Collide->RayPick(down, false);
    ASSERT_TRUE(hit.first);
    EXPECT_NEAR(hit.second, 43.0f, 1e-4f);
    // Only collidable entities (query flags 10) count.
    high->setQueryFlags(CGACollideManager::kOccluderFlags);
    hit = m_Collide->RayPick(down, false);
    ASSERT_TRUE(hit.first);
    EXPECT_NEAR(hit.second, 47.0f, 1e-4f);

    // The cell test goes by the grid's lists, not by query flags.
    Ogre::Vector3 point(20, 50, 20);
    EXPECT_TRUE(m_Collide->RayTestCell(point, down, 0));
    EXPECT_TRUE(point.positionEquals(Ogre::Vector3(20, 7, 20), 1e-4f));
    const Ogre::Ray miss(Ogre::Vector3(40, 50, 20), Ogre::Vector3::NEGATIVE_UNIT_Y);
    EXPECT_FALSE(m_Collide->RayPick(miss, false).first);
    point = Ogre::Vector3(40, 50, 20);
    EXPECT_FALSE(m_Collide->RayTestCell(point, miss, 0));
    EXPECT_EQ(point, Ogre::Vector3(40, 50, 20));
}

// A cell test outside the grid or on a list the grid does not have answers no
// hit and leaves the point, whatever lies under the ray.
TEST_F(CollideTest, CellTestsOutsideTheGridOrItsListsHitNothing)
{
    for (const Ogre::Vector3& at : {Ogre::Vector3(2, 0, 2), Ogre::Vector3(510, 0, 510)}) {
        const std::string name = "wall" + std::to_string(int(at.x));
        Ogre::Entity* wall = Place(name, name + "_collide", Ogre::Vector3(-1, 0, -1), Ogre::Vector3(1, 5, 1), at);
        m_Collide->RegisterEntity(wall, 0);
        m_Collide->RegisterEntity(wall, 1);
    }
    struct Case {
        Ogre::Vector3 point; // where the cell is looked up
        int list;
        bool hit;
    } cases[] = {
        {{2, 50, 2}, 0, true},    {{2, 50, 2}, 1, true},    {{510, 50, 510}, 1, true},
        {{2, 50, 2}, 2, false},   {{2, 50, 2}, -1, false},  {{-5, 50, 2}, 0, false},
        {{2, 50, 513}, 1, false}, {{512, 50, 2}, 0, false},
    };
    for (const Case& c : cases) {
        // The ray always runs down through a wall; only the cell and list differ.
        const Ogre::Vector3 wall = c.point.x > 256 || c.point.z > 256 ? Ogre::Vector3(510, 50, 510)
                                                                      : Ogre::Vector3(2, 50, 2);
        const Ogre::Ray down(wall, Ogre::Vector3::NEGATIVE_UNIT_Y);
        Ogre::Vector3 point = c.point;
        EXPECT_EQ(m_Collide->RayTestCell(point, down, c.list), c.hit) << c.point << " list " << c.list;
        EXPECT_EQ(point, c.hit ? Ogre::Vector3(wall.x, 5, wall.z) : c.point) << c.point << " list " << c.list;
    }
}

TEST_F(CollideTest, TurnedScaledObjectsAreHitWhereTheyStand)
{
    // A 1 x 1 x 4 post scaled 3 along its length and turned a quarter: it then
    // reaches 12 units along -x from its node, as OGRE draws it.
    Ogre::Entity* post = Place("post", "post_collide", Ogre::Vector3(-0.5f, 0, 0), Ogre::Vector3(0.5f, 1, 4));
    Ogre::SceneNode* node = post->getParentSceneNode();
    node->setPosition(60, 0, 20);
    node->setScale(1, 1, 3);
    node->setOrientation(Ogre::Quaternion(Ogre::Degree(-90), Ogre::Vector3::UNIT_Y));
    m_Collide->RegisterEntity(post, 0);
    const Ogre::Ray down(Ogre::Vector3(50, 20, 20.2f), Ogre::Vector3::NEGATIVE_UNIT_Y);
    const std::pair<bool, float> hit = m_Collide->RayPick(down, false);
    ASSERT_TRUE(hit.first);
    EXPECT_NEAR(hit.second, 19.0f, 1e-4f);
}

TEST_F(CollideTest, RayHitsEntityCachesOnFirstCall)
{
    Ogre::Entity* tower = Place("tower", "stone", Ogre::Vector3(-1, 0, -1), Ogre::Vector3(1, 8, 1),
                                Ogre::Vector3(10, 0, 10));
    const Ogre::Ray ray(Ogre::Vector3(0, 4, 10), Ogre::Vector3::UNIT_X);
    EXPECT_FALSE(m_Collide->RayHitsEntity(tower, ray, 100)); // gathers the triangles
    EXPECT_TRUE(m_Collide->RayHitsEntity(tower, ray, 100));
    EXPECT_FALSE(m_Collide->RayHitsEntity(tower, ray, 9)); // the wall stands 9 units away
    tower->setVisible(false);
    EXPECT_FALSE(m_Collide->RayHitsEntity(tower, ray, 100));
    EXPECT_FALSE(m_Collide->RayHitsEntity(nullptr, ray, 100));
}
