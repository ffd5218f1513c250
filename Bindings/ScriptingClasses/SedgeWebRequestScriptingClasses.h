#pragma once
// The script classes and methods of "SedgeEngine.SedgeWebRequestModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_SEDGE_WEB_REQUEST_SCRIPTING_CLASSES(CLASS, METHOD) \
    METHOD(CertificateHandler_ValidateCertificateNative, Required, "SedgeEngine.Networking", "CertificateHandler", "ValidateCertificateNative") \
    METHOD(DownloadHandler_ReceiveData, Optional, "SedgeEngine.Networking", "DownloadHandler", "ReceiveData") \
    METHOD(DownloadHandler_GetProgress, Optional, "SedgeEngine.Networking", "DownloadHandler", "GetProgress") \
    METHOD(DownloadHandler_CompleteContent, Optional, "SedgeEngine.Networking", "DownloadHandler", "CompleteContent") \
    METHOD(DownloadHandler_ReceiveContentLengthHeader, Optional, "SedgeEngine.Networking", "DownloadHandler", "ReceiveContentLengthHeader") \
    CLASS(SedgeWebRequestAsyncOperation, Optional, "SedgeEngine.Networking", "SedgeWebRequestAsyncOperation") \
    METHOD(WebRequestUtils_RedirectTo, Required, "SedgeEngineInternal", "WebRequestUtils", "RedirectTo")

SEDGE_DECLARE_SCRIPTING_CLASSES(SedgeWebRequest, SEDGE_SEDGE_WEB_REQUEST_SCRIPTING_CLASSES)
