#pragma once
// ScriptMapper (manager slot 4): the shaders of the build by name, as the global
// managers file stores them, and the lookup of a shader by name (old shader
// names map to their current names).
#include <cstdint>
#include <map>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Shaders/SerializedShader.h"

class Shader;

class ScriptMapper : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(ScriptMapper, GlobalGameManager)
public:
    ScriptMapper(MemLabelId label, ObjectCreationMode mode);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The shader of that exact name; a later one of the same name wins unless it
    // is a hidden internal one. Null when none resolves.
    Shader* FindShader(const char* name) const;
    // Adds a name for a shader (the data tools' side); an already listed shader keeps its first name.
    void AddShader(Shader* shader, const char* name);
    size_t GetShaderCount() const { return m_ObjectToName.size(); }

private:
    Shader* FindExact(const char* name) const;

    std::map<int32_t, core::string> m_ObjectToName; // shader instance ID -> name
    bool m_PreloadShaders;
};

ScriptMapper& GetScriptMapper();

// The current name of an old shader name, or null.
const char* LookupLegacyShaderName(const char* name);
