/*
 * Checks that an OgreHeadless instance gives a working scene graph, material manager and camera
 * without a render system, and that binding OGRE's random source makes it draw from the same CRT
 * sequence that CrtRand reads.
 */
#include <gtest/gtest.h>

#include <Ogre.h>

#include "CrtRand.h"
#include "GARandom.h"
#include "OgreHeadless.h"

TEST(HeadlessOgre, SceneAndMaterialsWorkWithoutRenderSystem)
{
    OgreHeadless ogre;
    Ogre::SceneNode* node = ogre.scene()->getRootSceneNode()->createChildSceneNode("n", Ogre::Vector3(1, 2, 3));
    EXPECT_EQ(node->_getDerivedPosition(), Ogre::Vector3(1, 2, 3));
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("m", "Main");
    m->getTechnique(0)->getPass(0)->createTextureUnitState("x.png");
    EXPECT_TRUE(ogre.camera() != nullptr);
}

TEST(HeadlessOgre, OgreRandomSharesTheCrtSequence)
{
    BindOgreRandomToCrt();
    CrtSrand(1);
    // UnitRandom takes one draw from the seeded sequence, scaled by 32767, so the following
    // CrtRand returns the next value rather than the first.
    EXPECT_FLOAT_EQ(Ogre::Math::UnitRandom(), 41.0f / 32767.0f);
    EXPECT_EQ(CrtRand(), 18467);
}
