#pragma once
// Engine-internal messages, declared once as statics and numbered at start-up.
#include <cstddef>
#include <cstdint>

#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

struct TypeRecord;

struct MessageIdentifier
{
    enum Options : int32_t
    {
        kNoOptions = 0,
        kSendToScripts = 1,              // also delivered to script components
        kDontSendToDisabled = 4,         // ...only while the script component is enabled
        kUseNotificationManager = 8,     // tracked in the game object's supported-messages mask
        kSendToScriptsDontSendToDisabled = kSendToScripts | kDontSendToDisabled,
    };

    MessageIdentifier(const char* name, int32_t options = kNoOptions, const TypeRecord* parameterClass = nullptr,
        const char* scriptParameterClassName = nullptr);
    MessageIdentifier(const MessageIdentifier&) = delete;
    MessageIdentifier& operator=(const MessageIdentifier&) = delete;

    const char* messageName;
    const char* scriptParameterClassName;
    const TypeRecord* parameterClass;
    int32_t options;
    int32_t messageID;
    RuntimeInitializerNode registrationNode;
};

// The declared identifiers in registration order (until IDs are assigned), then
// in ID order.
MessageIdentifier** GetMessageIdentifiers(size_t& count);
