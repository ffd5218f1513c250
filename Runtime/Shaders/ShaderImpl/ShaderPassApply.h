#pragma once
// Applying a pass: the variant of each stage chosen by the enabled keywords,
// the render state resolved from the pass's values (constants or material and
// global properties) into device state objects, and those set on the device.
#include <cstdint>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"

class Shader;
class GrabPasses;
struct ShaderPassContext;

class GfxDevice;

// Index of the variant that suits the keywords best: one point per requested
// keyword it has, minus sixteen per keyword it needs that is not enabled; the
// first of equal scores wins; variants whose keywords are in `failed` are never
// chosen. -1 when none is left.
int FindBestVariant(const ShaderProgram& program, const ShaderKeywordSet& keywords,
    const std::vector<ShaderKeywordSet>* failed = nullptr);

// The value of a render-state entry: its constant, or the first float of the
// named property from the material sheet, else the global sheet, else 0.
float ResolveStateValue(const SerializedShaderFloatValue& value, const ShaderPropertySheet* material,
    const ShaderPropertySheet* global);

void ResolvePassState(const SerializedShaderState& state, const ShaderPropertySheet* material,
    const ShaderPropertySheet* global, ResolvedPassState& out);

// The property ids a pass's render-state values name, appended once each in field order.
void CollectStateProperties(const SerializedShaderState& state, std::vector<int32_t>& out);
// A material's key among a shader's state properties: 0 when the list is empty,
// else the hash of each property's first float (material sheet, then the global
// sheet, then built-ins, else 0).
uint32_t ComputeStateKey(const std::vector<int32_t>& stateProperties, const ShaderPropertySheet* material,
    const ShaderPropertySheet* global);

// Appends the pass's device states for the key unless it has them; true when added.
bool AddDeviceStateSet(ShaderPass& pass, uint32_t key, const ShaderPropertySheet* material,
    const ShaderPropertySheet* global);
// After building: marks passes whose states name undeclared properties and gives
// every pass its key-0 states, resolved against the global values.
void PrepareDeviceStateSets(ShaderImpl& impl);

// A material's hash over a pass's variants for the keywords: the pass, the
// keywords and the material's values of each chosen variant's parameters.
uint32_t ComputeMaterialConstantHash(const ShaderPass& pass, const ShaderKeywordSet& keywords,
    const ShaderPropertySheet& material);

// Chooses the variants (making their device programs on first use and dropping
// variants the device cannot run), sets the programs with their parameter values
// and the render states of the material's state key on the device, and returns
// the vertex variant's channel mask, or -1 when the pass draws nothing (grab and
// other pass types, or a stage without a usable variant).
// keywords: the material's and the context's together. A grab pass grabs into
// the context's sheet: from the prepared set when given, else now for the
// current camera. A pass that cannot draw queues its owner for a support
// recheck; a pass whose OpenGL ES fragment program has no vertex program draws
// with the error shader.
int ApplyPass(GfxDevice& device, ShaderPass& pass, uint32_t stateKey, const ShaderPropertySheet* material,
    ShaderPassContext& context, const ShaderKeywordSet& keywords, const ShaderSubProgram* outVariants[kProgramSlotCount],
    Shader* owner = nullptr, GrabPasses* grabPasses = nullptr);
