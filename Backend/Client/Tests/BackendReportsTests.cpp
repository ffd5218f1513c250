// The two text forms of a backend error, with and without details.
#include <gtest/gtest.h>

#include "Backend/Client/BackendReports.h"
#include "Backend/Client/Tests/BackendTestSupport.h"
#include "Platform/ScriptRuntime/Declare.h"

namespace Backend::Client
{
namespace
{
using Details = System::Collections::Generic::Dictionary<String*, List<String*>*>;

// Both cases get an error with the same fields, so the expected texts can differ only through the
// details. The runtime is set up first because sr::New and sr::Str make script objects in it.
BackendError* Error(Details* details)
{
    EnsureBackendClientRuntime();
    auto* error = sr::New<BackendError>();
    error->ApiPath = sr::Str("/Client/RegisterAccount");
    error->Code = 400;
    error->StatusText = sr::Str("BadRequest");
    error->ServiceCode = 1000;
    error->Message = sr::Str("Invalid input parameters");
    error->Details = details;
    return error;
}

TEST(BackendErrorText, WithAndWithoutDetails)
{
    BackendError* plain = Error(nullptr);
    EXPECT_EQ("Backend error on /Client/RegisterAccount: 1000 Invalid input parameters (HTTP 400 BadRequest).", sr::ToUtf8(plain->ToString()));
    // The report form carries neither the codes nor the HTTP status.
    EXPECT_EQ("/Client/RegisterAccount: Invalid input parameters", sr::ToUtf8(plain->FormatReport()));

    auto* details = sr::New<Details>();
    auto* three = sr::New<List<String*>>();
    three->Add(sr::Str("too short"));
    three->Add(sr::Str("no digit"));
    three->Add(sr::Str("no letter"));
    details->Add(sr::Str("password"), three);
    // The empty list separates the two forms: ToString still prints the name, while FormatReport
    // writes one line per text and so leaves username out.
    details->Add(sr::Str("username"), sr::New<List<String*>>());
    BackendError* detailed = Error(details);
    // With details the full stop moves behind the list. Each entry ends in "; " and its texts are
    // joined by ", ", so the closing "." directly follows the last separator.
    EXPECT_EQ("Backend error on /Client/RegisterAccount: 1000 Invalid input parameters (HTTP 400 BadRequest) "
              "Details: password: too short, no digit, no letter; username: ; .",
              sr::ToUtf8(detailed->ToString()));
    EXPECT_EQ("/Client/RegisterAccount: Invalid input parameters\n  password: too short\n  password: no digit\n  password: no letter",
              sr::ToUtf8(detailed->FormatReport()));
    // The platform's text conversion is the same as ToString.
    EXPECT_EQ(sr::ToUtf8(detailed->ToString()), sr::ToUtf8(static_cast<Object*>(detailed)->ToString()));
}
}
}
