#pragma once
// The audio module as script components see it: it runs OnAudioFilterRead
// through an AudioCustomFilter per behaviour. The module sets itself here when
// it is present; a null module means it is stripped.
class MonoBehaviour;
struct AudioCustomFilter;

class IAudioModule
{
public:
    virtual ~IAudioModule() = default;
    virtual AudioCustomFilter* CreateAudioCustomFilter(MonoBehaviour& behaviour) = 0;
    // The filter's DSP unit; `create` makes it on first request.
    virtual void* GetAudioCustomFilterDSP(AudioCustomFilter* filter, bool create) = 0;
    virtual void SetDSPBypass(void* dsp, bool bypass) = 0;
    virtual void ReleaseAudioCustomFilter(AudioCustomFilter* filter) = 0;
};

inline IAudioModule*& AudioModuleSlot()
{
    static IAudioModule* s_Module = nullptr;
    return s_Module;
}
inline IAudioModule* GetAudioModule() { return AudioModuleSlot(); }
inline void SetAudioModule(IAudioModule* module) { AudioModuleSlot() = module; }
