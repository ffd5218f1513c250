#pragma once
// BuildSettings (manager slot 10): the scenes of the build in build-index order,
// the file each scene's data is stored under ("level%d"), and the build-wide
// switches other subsystems consult. Read once from the global managers file.
#include <cstdint>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Utilities/Hash128.h"
#include "Runtime/Utilities/SedgeGUID.h"

class BuildSettings : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(BuildSettings, GlobalGameManager)
public:
    struct ClassHash
    {
        int32_t classID; // persistent class ID, -1 for none
        Hash128 hash;
    };
    struct ScriptHash
    {
        Hash128 first;
        Hash128 second;
    };

    BuildSettings(MemLabelId label, ObjectCreationMode mode);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    // The scene path at index, empty when out of range.
    core::string GetScenePathAtIndex(int index) const;
    // Build index of a scene given by short name or by path; -1 when none matches.
    int GetBuildIndexOf(const char* nameOrPath) const;
    int GetSceneCount() const { return int(scenes.size()); }
    // "level%d" of the build index; empty when out of range.
    core::string GetLevelFileName(int index) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    dynamic_array<core::string> scenes;
    dynamic_array<core::string> levels; // not stored
    dynamic_array<core::string> preloadedPlugins;
    dynamic_array<core::string> enabledVRDevices;
    dynamic_array<core::string> buildTags;
    SedgeGUID buildGUID;
    dynamic_array<ClassHash> runtimeClassHashes; // sorted by class, then hash
    dynamic_array<ScriptHash> scriptHashes;
    uint8_t reserved[8];
    bool enableDynamicBatching;
    bool hasShadows;
    bool hasSoftShadows;
    bool hasLocalLightShadows;
    bool isDebugBuild;
    bool usesOnMouseEvents;
    bool hasClusterRendering;
    core::string m_AuthToken; // kept, never logged
    core::string m_Version;
    dynamic_array<int32_t> m_GraphicsAPIs;

private:
    void CheckVersion();
};

// Null before the global managers are loaded.
BuildSettings* GetBuildSettings();

// "Assets/" in front and ".sedge" behind, each unless already there (letters ignore case).
core::string ToFullScenePath(const char* name);

// Engine version texts "major.minor.patch", a release letter (a < b < f < p < x;
// none counts as f) and a revision: negative, 0 or positive like strcmp.
int CompareEngineVersions(const char* a, const char* b);

// Stored build settings older than the oldest readable version end the process
// (status 1) after the error is logged; tests replace the exit. Null restores it.
void SetIncompatibleBuildSettingsHandler(void (*handler)());
