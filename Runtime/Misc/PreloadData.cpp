#include "Runtime/Misc/PreloadData.h"

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(PreloadData, kClassPreloadData)
IMPLEMENT_OBJECT_SERIALIZE(PreloadData)

PreloadData::PreloadData(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_Assets(kMemDynamicArray), m_Dependencies(kMemDynamicArray), m_ExplicitDataLayout(false)
{
}
