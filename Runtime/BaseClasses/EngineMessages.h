#pragma once
// Messages that the game object itself sends to its components.
#include "Runtime/BaseClasses/MessageIdentifier.h"

// Sent to a game object after its layer changed; no data.
extern MessageIdentifier kLayersChanged;
// Sent to a game object after a component joined it; data: the Sedge::Component.
extern MessageIdentifier kDidAddComponent;
// Sent after a component left the list and lost its game object; data: the Sedge::Component.
extern MessageIdentifier kDidRemoveComponent;
