/*
 * Motion users are held as instance IDs, not pointers, so an entry whose object was destroyed
 * resolves to null and is passed over.
 */
#include "Runtime/Animation/Motion.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(Motion, kClassMotion)
IMPLEMENT_OBJECT_SERIALIZE(Motion)

void Motion::CleanupBeforeDestroy()
{
    m_Users.clear();
    Super::CleanupBeforeDestroy();
}

void Motion::AddUser(Object& user)
{
    const int32_t id = user.GetInstanceID();
    for (int32_t u : m_Users)
        if (u == id)
            return;
    m_Users.push_back(id);
}

void Motion::RemoveUser(Object& user)
{
    const int32_t id = user.GetInstanceID();
    for (size_t i = 0; i < m_Users.size(); ++i)
        if (m_Users[i] == id)
        {
            m_Users.erase(m_Users.begin() + i);
            return;
        }
}

void Motion::NotifyUsers(const MessageIdentifier& message, MessageData& data) const
{
    // The loop walks a copy because a handler may call AddUser or RemoveUser, which would move the
    // elements of m_Users. A user removed during the run is still told if its object exists.
    dynamic_array<int32_t> ids(m_Users, kMemTempAlloc);
    for (int32_t id : ids)
        if (Object* user = Object::IDToPointer(id))
            SendMessageToObject(user, message, data);
}
