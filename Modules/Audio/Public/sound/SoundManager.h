#pragma once
// The sound manager: every sound channel instance is on its channel list, and
// its per-frame update retries what the channels deferred.
#include "Modules/Audio/Public/sound/SoundList.h"

class SoundChannelInstance;

class SoundManager
{
public:
    SoundList<SoundChannelInstance>& GetChannels() { return m_Channels; }
    void UpdateChannels();

private:
    SoundList<SoundChannelInstance> m_Channels;
};

SoundManager* GetSoundManager();
void SetSoundManager(SoundManager* manager);
