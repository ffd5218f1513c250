/*
 * Implements the common part of an output: its lazily acquired handle node and its link to a
 * source playable. The source is held as a versioned handle, so readers resolve it each time and
 * may get null. Changing it marks both output and graph, and the graph's next refresh then calls
 * OnTopologyChanged.
 */
#include "Runtime/Director/Core/PlayableOutput.h"

#include "Runtime/Director/Core/DirectorManager.h"
#include "Runtime/Director/Core/PlayableGraph.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"

PlayableOutput::PlayableOutput(int32_t dataKind, PlayableGraph* graph) : m_DataKind(dataKind), m_Graph(graph)
{
}

PlayableOutput::~PlayableOutput()
{
    if (m_HandleNode != nullptr)
    {
        GetDirectorManager().ReleaseOutputNode(m_HandleNode);
        m_HandleNode = nullptr;
    }
}

sr::Class* PlayableOutput::GetScriptClass() const
{
    return FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine.Playables", "PlayableOutput");
}

HPlayableOutput PlayableOutput::GetHandle()
{
    if (m_HandleNode == nullptr)
    {
        m_HandleNode = GetDirectorManager().AcquireOutputNode();
        m_HandleNode->object = this;
    }
    HPlayableOutput handle;
    handle.node = m_HandleNode;
    handle.version = m_HandleNode->version;
    return handle;
}

// A playable queued for destruction still resolves until it is freed, so the flag is checked to
// hide it already.
Playable* PlayableOutput::GetSourcePlayable() const
{
    Playable* playable = m_SourcePlayable.Resolve();
    if (playable == nullptr || playable->HasFlag(Playable::kDestroyed))
        return nullptr;
    return playable;
}

bool PlayableOutput::SetSourcePlayable(Playable* playable)
{
    // Kind 3 fits every output; otherwise the kinds must match. An output of kind 1 accepts 1 and
    // 3 and refuses 2, keeping its old source.
    if (playable != nullptr && playable->m_DataKind != 3 && playable->m_DataKind != m_DataKind)
        return false;
    const HPlayable handle = playable != nullptr ? playable->GetHandle() : HPlayable::Null();
    if (handle == m_SourcePlayable)
        return true;
    m_SourcePlayable = handle;
    m_TopologyChanged = 1;
    if (m_Graph != nullptr)
        m_Graph->MarkChanged();
    return true;
}

void PlayableOutput::DestroyOutput()
{
    OnDestroy();
    // Clearing the pointer keeps the destructor from releasing the node twice.
    if (m_HandleNode != nullptr)
    {
        GetDirectorManager().ReleaseOutputNode(m_HandleNode);
        m_HandleNode = nullptr;
    }
}
