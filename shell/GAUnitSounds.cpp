/*
 * Forwards a unit's named sound to the audio manager, placed at the scene node of the unit's
 * model, or at no node when the unit has no model.
 */
#include "GAUnitSounds.h"

#include "GAAudioManager.h"
#include "GAUnit.h"
#include "GAUnitModel.h"

void CGAUnitSoundPlayer::PlayUnitSound(CGAUnit& unit, const std::string& name)
{
    CGAAudioManager* audio = CGAAudioManager::getSingletonPtr();
    if (!audio)
        return;
    CGAUnitModel* model = unit.GetModel();
    audio->PlaySound(name, model ? model->GetSceneNode() : nullptr, kSound3DOnce, true);
}
