#pragma once
// Where the demo map's field lies, shared by the map (grids, paint) and by the
// picture of the field (texgen), which must agree to the world unit.
//
// The game's camera looks at world (42, 32, 48) from above the lanes' near side
// and shows about x 29..55 at the lanes; the level run spawns on the six lanes
// z = 43, 45, ..., 53, each two units wide (rows 42..53). Along every lane, from
// the left of the screen to the right:
//   x 32..33  the keep's paving (behind the defence line)
//   x 34..35  the defence line: an attacker standing on it loses the level
//   x 36..49  open ground: seven columns of cells where the player places units
//   x 50..    the enemies' entry: they spawn at column 51 and walk left
// A verge two rows wide runs along both sides of the lanes (rows 40..41 and
// 54..55): play area where nothing can be placed.

namespace DemoField {

constexpr int kLaneFirstZ = 42; // first row of the first lane
constexpr int kLaneLastZ = 53;  // last row of the last lane
constexpr int kLaneWidth = 2;
constexpr int kVergeWidth = 2;
// The field's rows across: the lanes with a verge on either side.
constexpr int kVergeFirstZ = kLaneFirstZ - kVergeWidth;
constexpr int kVergeLastZ = kLaneLastZ + kVergeWidth;

constexpr int kPavingFirstX = 32;
constexpr int kDefenceFirstX = 34;
constexpr int kDefenceLastX = 35;
constexpr int kOpenFirstX = 36;
constexpr int kOpenLastX = 49;
constexpr int kEntryFirstX = 50;
// The lanes stay play area out to here, off screen, so that units pushed or
// spawned further right still walk and fight.
constexpr int kPlayLastX = 119;
// Play area behind the defence line, so that a unit there still counts.
constexpr int kPlayFirstX = 12;

// The picture of the field covers exactly one terrain tile: 16 vertices of 2
// world units, from world (32, 32) to (64, 64).
constexpr int kPictureOriginX = 32;
constexpr int kPictureOriginZ = 32;
constexpr int kPictureWorldSize = 32;

} // namespace DemoField
