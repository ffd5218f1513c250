// Update requests: a slot per request, filled when the graph reports the
// update job done.
#include "Modules/DSPGraph/Public/DSPGraph.h"

DSPHandle DSPGraph::CreateUpdateRequest(DSPUpdateRequestCallback callback, void* user)
{
    // The handle node and the request slot are separate; binding the slot's index to the handle
    // ties them together.
    DSPHandle handle = m_Handles.Take();
    size_t slot = 0;
    while (slot < m_Requests.size() && m_Requests[slot].inUse)
        ++slot;
    if (slot == m_Requests.size())
        m_Requests.emplace_back();
    // A reused slot goes back to its defaults first, so the last request's done flag, result and
    // failure don't show through.
    m_Requests[slot] = DSPNodeUpdateRequest();
    m_Requests[slot].inUse = true;
    m_Requests[slot].callback = callback;
    m_Requests[slot].user = user;
    ConcurrentFreeList::Bind(handle, int32_t(slot));
    return handle;
}

// Each output pointer may be null. When the answer is false, the outputs are left untouched.
bool DSPGraph::GetUpdateRequest(const DSPHandle& request, bool* done, void** result, bool* failed) const
{
    const int32_t slot = request.IsBound() ? request.node->index : -1;
    if (slot < 0 || size_t(slot) >= m_Requests.size() || !m_Requests[size_t(slot)].inUse)
        return false;
    const DSPNodeUpdateRequest& r = m_Requests[size_t(slot)];
    if (done)
        *done = r.done;
    if (result)
        *result = r.result;
    if (failed)
        *failed = r.failed;
    return true;
}
