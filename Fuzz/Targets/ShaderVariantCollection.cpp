// A stored shader variant collection read by the sequential reader and by the
// tolerant reader against the class's own tree (with and without byte swapping),
// woken, its shader references resolved and its warm-up run (without a device
// it only marks itself warmed up).
#include "Fuzz/FuzzTarget.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GpuPrograms/ShaderVariantCollection.h"
#include "Runtime/Shaders/Shader.h"

SEDGE_FUZZ_TARGET(ShaderVariantCollection)
{
    for (int reader = 0; reader < 3; ++reader)
    {
        ShaderVariantCollection* collection = ReadFuzzObject<ShaderVariantCollection>(reader, data, size);
        collection->AwakeFromLoad(kDidLoadThreaded);
        for (const auto& entry : collection->GetShaders().entries)
            (void)entry.first.Get();
        collection->WarmUp(false);
        DeleteObjectAndUnregister(collection);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(ShaderVariantCollection)
{
    EnsureFuzzEngine();
    Shader* shader = Object::Produce<Shader>();
    shader->GetParsedForm()->m_Name = "Fuzz/Variants";
    ShaderVariantCollection* collection = Object::Produce<ShaderVariantCollection>();
    collection->Reset();
    collection->SetName("Preload");
    collection->AddVariant(shader, 4, "FOG_LINEAR SPOT");
    collection->AddVariant(shader, 0, "");
    collection->AddVariant(shader, 8, "SHADOWS_DEPTH");
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    collection->WriteBinary(writer);
    write("three-variants", bytes.data(), bytes.size());
    DeleteObjectAndUnregister(collection);
    DestroyObjectImmediate(shader);
}
