#include "Backend/Client/BackendCatalogue.h"

#include <iterator>

namespace Backend::Client
{
#define SEDGE_BACKEND_SIGN_IN_BODY(name, path, Request, Result)                                                                          \
    void BackendPlayerApi::name(Request* request, System::Action<Result*>* onResult, System::Action<BackendError*>* onError,          \
                                Object* userData, BackendHeaders* headers)                                                            \
    {                                                                                                                                 \
        if (request == nullptr)                                                                                                       \
            sr::Raise<System::NullReferenceException>("The request is null.");                                                                               \
        if (request->titleId == nullptr)                                                                                              \
            request->titleId = BackendSettings::get_TitleId();                                                                        \
        SubmitApiCall<Result>(sr::Str(path), request, BackendAuthType::None, onResult, onError, userData, headers, false);             \
    }

#define SEDGE_BACKEND_SESSION_BODY(name, path, Request, Result)                                                                          \
    void BackendPlayerApi::name(Request* request, System::Action<Result*>* onResult, System::Action<BackendError*>* onError,          \
                                Object* userData, BackendHeaders* headers)                                                            \
    {                                                                                                                                 \
        if (!IsSignedIn())                                                                                                            \
            sr::Raise(BackendException::Make(BackendExceptionCode::NotSignedIn));                                                      \
        SubmitApiCall<Result>(sr::Str(path), request, BackendAuthType::SessionKey, onResult, onError, userData, headers, false);       \
    }

#define SEDGE_BACKEND_KEY_BODY(name, path, Request, Result)                                                                              \
    void BackendKeyApi::name(Request* request, System::Action<Result*>* onResult, System::Action<BackendError*>* onError,             \
                             Object* userData, BackendHeaders* headers)                                                               \
    {                                                                                                                                 \
        /* An empty key is no key: the service would refuse it anyway. */                                                             \
        if (!BackendSettings::HasSecretKey())                                                                                         \
            sr::Raise(BackendException::Make(BackendExceptionCode::NoSecretKey));                                                      \
        SubmitApiCall<Result>(sr::Str(path), request, BackendAuthType::SecretKey, onResult, onError, userData, headers, false);        \
    }

SEDGE_BACKEND_SIGN_IN_OPERATIONS(SEDGE_BACKEND_SIGN_IN_BODY)
SEDGE_BACKEND_SESSION_OPERATIONS(SEDGE_BACKEND_SESSION_BODY)
SEDGE_BACKEND_KEY_OPERATIONS(SEDGE_BACKEND_KEY_BODY)

bool BackendPlayerApi::IsSignedIn() { return BackendHttp::HasSessionKey(); }
void BackendPlayerApi::ClearCredentials() { BackendHttp::ForgetCredentials(); }
void BackendKeyApi::ClearCredentials() { BackendHttp::ForgetCredentials(); }

namespace
{
#define SEDGE_BACKEND_SIGN_IN_INFO(name, path, Request, Result) {#name, path, BackendAuthType::None},
#define SEDGE_BACKEND_SESSION_INFO(name, path, Request, Result) {#name, path, BackendAuthType::SessionKey},
#define SEDGE_BACKEND_KEY_INFO(name, path, Request, Result) {#name, path, BackendAuthType::SecretKey},
const BackendOperationInfo kOperations[] = {
    SEDGE_BACKEND_SIGN_IN_OPERATIONS(SEDGE_BACKEND_SIGN_IN_INFO) SEDGE_BACKEND_SESSION_OPERATIONS(SEDGE_BACKEND_SESSION_INFO)
        SEDGE_BACKEND_KEY_OPERATIONS(SEDGE_BACKEND_KEY_INFO)};
}

const BackendOperationInfo* BackendOperations(size_t& count)
{
    count = std::size(kOperations);
    return kOperations;
}
}
