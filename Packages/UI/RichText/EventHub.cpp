/*
 * Empties the thirteen event lists by assigning a default-constructed list to each, which drops
 * the handlers subscribed so far.
 */
#include "Packages/UI/RichText/EventHub.h"

namespace RichText
{
void Weft_EventHub::resetForTests()
{
    senderProgressEvent = {};
    materialChangedEvent = {};
    objectFlagEventA = {};
    objectFlagEventB = {};
    objectFlagEventC = {};
    materialSwapEvent = {};
    flagEvent = {};
    objectEvent = {};
    signalEventA = {};
    signalEventB = {};
    objectFlagEventD = {};
    signalEventC = {};
    textChangedEvent = {};
}
}  // namespace RichText
