/*
 * Routes OGRE's random draws through CrtRand, scaled into 0..1 by kCrtRandMax; the provider is a
 * static, so the pointer OGRE keeps stays valid after the call.
 */
#include "GARandom.h"

#include <OgreMath.h>

#include "CrtRand.h"

namespace {

class CrtRandomProvider : public Ogre::Math::RandomValueProvider {
public:
    Ogre::Real getRandomUnit() override
    {
        return static_cast<Ogre::Real>(CrtRand()) / static_cast<Ogre::Real>(kCrtRandMax);
    }
};

} // namespace

void BindOgreRandomToCrt()
{
    static CrtRandomProvider provider;
    Ogre::Math::SetRandomValueProvider(&provider);
}
