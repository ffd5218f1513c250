/*
 * Registers the text asset class and constructs its text empty, under the kMemString memory label.
 */
#include "Runtime/Scripting/TextAsset.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(TextAsset, kClassTextAsset)
IMPLEMENT_OBJECT_SERIALIZE(TextAsset)

TextAsset::TextAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_Script(kMemString)
{
}
