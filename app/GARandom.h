#pragma once
// Binds OGRE's Math::RangeRandom and UnitRandom to the shared C-runtime generator,
// so that every random draw of the game comes from one sequence.

void BindOgreRandomToCrt();
