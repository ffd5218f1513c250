#pragma once
// The internal calls of SedgeEngine.PlayerPrefs over the player-preferences store.
void RegisterBindings_SedgeEngine_PlayerPrefs();
