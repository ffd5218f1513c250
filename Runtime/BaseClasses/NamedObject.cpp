/*
 * Sets up NamedObject's class and serialisation code, and implements its name setter.
 */
#include "Runtime/BaseClasses/NamedObject.h"

#include <cstring>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(NamedObject, kClassNamedObject)
IMPLEMENT_OBJECT_SERIALIZE(NamedObject)

void NamedObject::SetName(const char* name)
{
    // strcmp must not receive null; a null name clears m_Name.
    if (name == nullptr)
        name = "";
    if (std::strcmp(m_Name.c_str(), name) == 0)
        return;
    m_Name.Assign(name, GetMemoryLabel());
}
