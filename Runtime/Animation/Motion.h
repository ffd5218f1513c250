#pragma once
// Motion: what a state of an animator controller plays (an animation clip).
// It keeps the objects that use it (controllers), which its kinds tell when
// it changes or before it goes. Abstract: only its kinds are made.
#include <cstdint>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Containers/dynamic_array.h"

class Motion : public NamedObject
{
    DECLARE_OBJECT_CLASS(Motion, NamedObject)
public:
    Motion(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    // Forgets the users (its kinds have told them it goes).
    void CleanupBeforeDestroy() override;

    // A user is listed once; an object that is no longer there is skipped when told.
    void AddUser(Object& user);
    void RemoveUser(Object& user);
    size_t GetUserCount() const { return m_Users.size(); }
    // Sends the message to every user; a user's handler may change the list.
    void NotifyUsers(const MessageIdentifier& message, MessageData& data) const;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
    }

private:
    dynamic_array<int32_t> m_Users = dynamic_array<int32_t>(kMemAnimation);
};
