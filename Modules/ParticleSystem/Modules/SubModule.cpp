#include "Modules/ParticleSystem/Modules/SubModule.h"

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/BaseClasses/GameObject.h"

using namespace particle_transfer;

template<class TransferFunction>
void SubEmitterData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(emitter, "emitter");
    transfer.Transfer(type, "type");
    type = ClampInt(type, 0, 4);
    transfer.Transfer(properties, "properties");
    transfer.Transfer(emitProbability, "emitProbability");
}

template<class TransferFunction>
void SubModule::Transfer(TransferFunction& transfer)
{
    TransferEnabled(transfer);
    transfer.Transfer(subEmitters, "subEmitters");
}
INSTANTIATE_PARTICLE_TRANSFER(SubModule)

int SubModule::GetSubEmitters(ParticleSystem** systems, int32_t* properties, float* probabilities,
    int countsPerType[kSubEmitterTypeCount]) const
{
    for (int t = 0; t < kSubEmitterTypeCount; ++t)
        countsPerType[t] = 0;
    int written = 0;
    for (int type = 0; type < kSubEmitterTypeCount; ++type)
        for (const SubEmitterData& entry : subEmitters)
        {
            if (entry.type != type)
                continue;
            ParticleSystem* system = entry.emitter.Get();
            if (system == nullptr || system->GetGameObjectPtr() == nullptr || !system->GetGameObject().IsActiveInHierarchy())
                continue;
            bool repeated = false;
            for (int i = written - countsPerType[type]; i < written; ++i)
                repeated = repeated || systems[i] == system;
            if (repeated)
                continue;
            systems[written] = system;
            if (properties != nullptr)
                properties[written] = entry.properties;
            if (probabilities != nullptr)
                probabilities[written] = entry.emitProbability;
            ++countsPerType[type];
            ++written;
        }
    return written;
}
