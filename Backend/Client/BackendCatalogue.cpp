#include "Backend/Client/BackendCatalogue.h"

#include <array>
#include <iterator>

namespace Backend::Client
{
namespace
{
// The check of each group before SubmitApiCall, and the credential it sends.
template<BackendOperationGroup Group, class Request>
BackendAuthType Check(Request* request)
{
    if constexpr (Group == BackendOperationGroup::Key)
    {
        // An empty key is no key: the service would refuse it anyway.
        if (!BackendSettings::HasSecretKey())
            sr::Raise(BackendException::Make(BackendExceptionCode::NoSecretKey));
        return BackendAuthType::SecretKey;
    }
    else if constexpr (Group == BackendOperationGroup::Session)
    {
        if (!BackendPlayerApi::IsSignedIn())
            sr::Raise(BackendException::Make(BackendExceptionCode::NotSignedIn));
        return BackendAuthType::SessionKey;
    }
    else if constexpr (Group == BackendOperationGroup::SignIn)
    {
        if (request == nullptr)
            sr::Raise<System::NullReferenceException>("The request is null.");
        if (request->titleId == nullptr)
            request->titleId = BackendSettings::get_TitleId();
        return BackendAuthType::None;
    }
    else
        return BackendAuthType::None;
}

constexpr BackendAuthType AuthOf(BackendOperationGroup group)
{
    return group == BackendOperationGroup::Key       ? BackendAuthType::SecretKey
           : group == BackendOperationGroup::Session ? BackendAuthType::SessionKey
                                                     : BackendAuthType::None;
}
}

#define SEDGE_BACKEND_BODY(Class, name, path, Request, Result, group)                                                                 \
    void Class::name(Request* request, System::Action<Result*>* onResult, System::Action<BackendError*>* onError, Object* userData,   \
                     BackendHeaders* headers)                                                                                         \
    {                                                                                                                                 \
        const BackendAuthType auth = Check<BackendOperationGroup::group>(request);                                                    \
        SubmitApiCall<Result>(sr::Str(path), request, auth, onResult, onError, userData, headers, false);                             \
    }
#define SEDGE_BACKEND_KEY_BODY(name, path, Request, Result, group) SEDGE_BACKEND_BODY(BackendKeyApi, name, path, Request, Result, group)
#define SEDGE_BACKEND_PLAYER_BODY(name, path, Request, Result, group)                                                                 \
    SEDGE_BACKEND_BODY(BackendPlayerApi, name, path, Request, Result, group)
SEDGE_BACKEND_KEY_API(SEDGE_BACKEND_KEY_BODY)
SEDGE_BACKEND_PLAYER_API(SEDGE_BACKEND_PLAYER_BODY)

bool BackendPlayerApi::IsSignedIn() { return BackendHttp::HasSessionKey(); }
void BackendPlayerApi::ClearCredentials() { BackendHttp::ForgetCredentials(); }
void BackendKeyApi::ClearCredentials() { BackendHttp::ForgetCredentials(); }

namespace
{
constexpr int32_t kKeyCount = 0
#define SEDGE_BACKEND_COUNT(name, path, Request, Result, group) +1
    SEDGE_BACKEND_KEY_API(SEDGE_BACKEND_COUNT)
#undef SEDGE_BACKEND_COUNT
    ;
#define SEDGE_BACKEND_INFO(name, path, Request, Result, group)                                                                        \
    {#name, path, AuthOf(BackendOperationGroup::group), BackendOperationGroup::group, false, 0},
constexpr BackendOperationInfo kRows[] = {SEDGE_BACKEND_KEY_API(SEDGE_BACKEND_INFO) SEDGE_BACKEND_PLAYER_API(SEDGE_BACKEND_INFO)};
#undef SEDGE_BACKEND_INFO

// The rows with their class and position, which follow from the order.
constexpr std::array<BackendOperationInfo, std::size(kRows)> kOperations = [] {
    std::array<BackendOperationInfo, std::size(kRows)> operations{};
    for (size_t i = 0; i < std::size(kRows); ++i)
    {
        const int32_t index = static_cast<int32_t>(i);
        operations[i] = kRows[i];
        operations[i].keyApi = index < kKeyCount;
        operations[i].position = index < kKeyCount ? index : index - kKeyCount;
    }
    return operations;
}();
}

const BackendOperationInfo* BackendOperations(size_t& count)
{
    count = kOperations.size();
    return kOperations.data();
}
}
