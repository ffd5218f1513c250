#pragma once
// A sink of a playable graph: names one source playable and the output port it
// reads. Concrete outputs pull the result of the tree below them.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Director/Core/Playable.h"

class PlayableOutput;
typedef void (*PlayableOutputProcessFunction)(PlayableOutput** outputs, int count);

struct PlayableProcessCallback
{
    PlayableOutputProcessFunction function;
    int32_t updateStage;
};

class PlayableOutput
{
public:
    PlayableOutput(int32_t dataKind, PlayableGraph* graph);
    virtual ~PlayableOutput();

    // The script class that wraps the output's handle.
    virtual sr::Class* GetScriptClass() const;
    virtual bool IsOfScriptClass(const sr::Class* klass) const { return klass != nullptr && klass == PlayableOutput::GetScriptClass(); }

    virtual void GetProcessCallbacks(dynamic_array<PlayableProcessCallback>& callbacks) = 0;
    virtual bool SetSourcePlayable(Playable* playable);
    virtual void SetSourceOutputPort(int port) { m_SourceOutputPort = port; }
    virtual void OnTopologyChanged() = 0;
    virtual void OnDestroy() {}
    virtual void PrepareFrame(FrameData&, int) {}

    HPlayableOutput GetHandle();
    Playable* GetSourcePlayable() const;
    Playable* GetSourcePlayableIncludingDestroyed() const { return m_SourcePlayable.Resolve(); }
    float GetWeight() const { return m_Weight; }
    int GetSourceOutputPort() const { return m_SourceOutputPort; }
    // The destruction steps before the graph unlinks and frees the output.
    void DestroyOutput();
    void DeliverNotifications() {}

    int32_t m_DataKind;
    HandleNode* m_HandleNode = nullptr;
    PlayableGraph* m_Graph;
    HPlayable m_SourcePlayable;
    float m_Weight = 1.0f;
    int32_t m_SourceOutputPort = 0;
    uint64_t m_UserData = 0;
    uint8_t m_TopologyChanged = 0;
    uint8_t m_Delivering = 0;
};
