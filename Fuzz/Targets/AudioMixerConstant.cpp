// Baked mixer constants, as the mixer runtime reads them before it builds anything.
#include "Fuzz/FuzzTarget.h"
#include "Modules/Audio/Public/AudioMixerRuntime.h"

// Reads the input as a mixer constant and, when the reader accepts it, walks it as far as the
// muted groups and the snapshot overrides. The lookup uses at(), so an override index outside its
// snapshot's values throws here instead of reading past them.
SEDGE_FUZZ_TARGET(AudioMixerConstant)
{
    AudioMixerConstant constant;
    if (ReadAudioMixerConstant(data, size, constant, nullptr))
    {
        // A constant that reads is one the runtime can walk: its tree and indices hold.
        (void)ComputeMutedGroups(constant);
        for (const AudioMixerConstant::Snapshot& snapshot : constant.snapshots)
            for (size_t i = 0; i < snapshot.overrideParameters.size(); ++i)
                (void)snapshot.values.at(size_t(snapshot.overrideParameters[i]));
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(AudioMixerConstant)
{
    AudioMixerConstant c;
    for (int g = 0; g < 3; ++g)
    {
        AudioMixerConstant::Group group;
        group.parent = g - 1;
        // Each group takes two parameter indices: group 2 has 4 for volume and 5 for pitch. The
        // send's wet level is 6 and the plugin's parameter 7, which is why the snapshot lists
        // eight values.
        group.volumeParameter = uint32_t(2 * g);
        group.pitchParameter = uint32_t(2 * g + 1);
        group.identifier = { uint32_t(g + 1), 2, 3, 4 };
        group.name = "Group" + std::to_string(g);
        c.groups.push_back(group);
    }
    AudioMixerConstant::Effect receive;
    receive.type = kMixerTypeReceive;
    receive.group = 2;
    AudioMixerConstant::Effect send;
    send.type = kMixerTypeSend;
    send.group = 1;
    // Zero is the receive's place in c.effects, so the receive must stay first there.
    send.sendTarget = 0;
    send.wetParameter = 6;
    AudioMixerConstant::Effect plugin;
    plugin.type = kMixerTypePluginBase;
    plugin.group = 1;
    plugin.parameters = { 7 };
    c.effects = { receive, send, plugin };
    c.pluginNames = { "Echo" };
    c.sideChainBufferCount = 1;
    AudioMixerConstant::Snapshot snapshot;
    snapshot.values = { 0, 1, -6, 1, 0, 1, -80, 0.5f };
    snapshot.overrideParameters = { 2 };
    snapshot.overrideTransitions = { 1 };
    c.snapshots = { snapshot, snapshot };
    c.exposedParameters = { 6 };
    const std::vector<uint8_t> bytes = WriteAudioMixerConstant(c);
    write("three-groups.bin", bytes.data(), bytes.size());
}
