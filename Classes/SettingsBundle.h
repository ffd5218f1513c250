#pragma once
// The settings pages of the application ("Settings.bundle" beside the data
// folder: "Root.json" and its child pages, JSON as the data builder writes
// them). Their declared defaults are registered with the player preferences at
// start-up, so a preference reads its declared default until one is stored.
//
// A page: {"PreferenceSpecifiers": [{"Key": k, "DefaultValue": v, "Type": t,
// "File": child}, ...]}; a "PSChildPaneSpecifier" entry names a child page by
// its file name without the extension. Every page is read at most once, so a
// page that names itself (or an ancestor) ends the walk instead of looping.
#include <string>

#include "PlatformDependent/iPhonePlayer/PlayerPrefsStore.h"

// Collects the defaults of the bundle folder; nothing for a missing or damaged page.
PlayerPrefsStore::Entries SedgeSettingsBundleDefaults(const std::string& bundleFolder);
// Registers them with the player preferences when there are any (once, at the engine runtime's start).
void SedgeRegisterSettingsDefaults(const std::string& bundleFolder);
// Collects from page text (tests, fuzzing); child pages come from `readPage`.
typedef bool (*SettingsPageReader)(const std::string& name, std::string& text, void* user);
PlayerPrefsStore::Entries CollectSettingsDefaultsFrom(SettingsPageReader readPage, void* user);
