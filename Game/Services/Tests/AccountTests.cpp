// The account service and the account panel against the backend client's local
// store, answers handed out frame by frame: device, name and guest sign-ins,
// registration, sign-out, credentials kept only in the secure store, the name
// rules and the panel's reactions to every backend error.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Backend/Service/ServiceLimits.h"
#include "Backend/Tests/InProcessBackend.h"
#include "Game/OnlineMatchManager.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/SlidingPanels.h"
#include "Game/Services/AccountPanel.h"
#include "Game/Services/AccountService.h"
#include "Game/Services/Tests/ServicesTestStart.h"
#include "Packages/Tween/LeanTween.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/ControlFactory.h"
#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "Platform/SecureStore/SecureStore.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;
using Game::AccountPanel;
using Game::AccountService;
using Game::ProfileData;

// The startOnline hook and the event lambdas capture nothing, so what they see goes into these two
// globals. SetUp clears both, or one test's events would count in the next.
int g_StartOnline = 0;
std::vector<std::string> g_Events;

// Runs the account service against a backend in the same process. A call made through the client
// is answered only when Frames hands the answers out, so a test can look at the state before,
// between and after them.
class AccountTest : public ServicesTest
{
protected:
    // The service, its static session values and the profile outlive a single test, so each is put
    // back to a blank state before the handlers are added.
    void SetUp() override
    {
        ServicesTest::SetUp();
        std::filesystem::create_directories(folder.Path() + "/data");
        m_Backend = std::make_unique<Backend::Testing::InProcessBackend>(folder.Path() + "/data/backend.sqlite");
        // The static pointer exists for the static helpers, Frames and StoredRating, which have no
        // fixture object to ask.
        s_Backend = m_Backend.get();
        m_Secure = std::make_unique<SecureStore>(folder.Path() + "/data/SecureStore");
        AccountService::credentials = m_Secure.get();
        AccountService::startOnline = [] { ++g_StartOnline; };
        AccountService::ResetInstance();
        // These two are static members, so a ticket left by an earlier test would make the client
        // look signed in.
        AccountService::PlayerId = nullptr;
        AccountService::SessionTicket = nullptr;
        ProfileData::Reset();
        g_StartOnline = 0;
        g_Events.clear();
        AccountService::LoggedIn.Add(m_OnLoggedIn);
        AccountService::Registered.Add(m_OnRegistered);
        AccountService::Failed.Add(m_OnFailed);
        LeanTween::reset();
        LeanTween::init(800);
    }
    // The order matters: handlers come off first, then the answers still under way are handed out
    // while the backend exists, and only after that do the credentials, the service and the
    // backend go. An answer left in the queue would otherwise outlive its test.
    void TearDown() override
    {
        AccountService::LoggedIn.Remove(m_OnLoggedIn);
        AccountService::Registered.Remove(m_OnRegistered);
        AccountService::Failed.Remove(m_OnFailed);
        Frames(4);
        LeanTween::reset();
        // The store it points to dies with this fixture.
        AccountService::credentials = nullptr;
        AccountService::startOnline = nullptr;
        AccountService::ResetInstance();
        s_Backend = nullptr;
        m_Backend.reset();
        ServicesTest::TearDown();
    }
    // Hands out the backend's answers for that many frames.
    static void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            s_Backend->Deliver();
    }
    // A service without account request flags gets a default set on first use; one that has them
    // already keeps its own.
    AccountService* Service()
    {
        AccountService* service = AccountService::GetInstance();
        if (service->infoRequest == nullptr)
            service->infoRequest = sr::New<Backend::Client::AccountRequestFlags>();
        return service;
    }
    // An account made earlier (on another device: nothing of it is kept here).
    void Registered(const char* name, const char* password)
    {
        // Written straight to the backend's store: no client call, so no event is recorded, no
        // frame is needed and neither a password nor a device identifier ends up on this side.
        std::string id, message;
        ASSERT_EQ(s_Backend->Store().Register(name, name, password, id, message), 0) << message;
    }
    std::string DeviceId() { return m_Secure->Get(AccountService::kDeviceIdKey).value_or(""); }

    // The rating the service holds for the player, or -1.
    static int32_t StoredRating(const std::string& playerId)
    {
        // One statistic is asked for, so the first pair, if there is one, holds the value in its
        // second part.
        const auto found = s_Backend->Store().Statistics(playerId, {Game::kRatingStatistic});
        return found.empty() ? -1 : found[0].second;
    }

    std::unique_ptr<SecureStore> m_Secure;
    std::unique_ptr<Backend::Testing::InProcessBackend> m_Backend;
    static inline Backend::Testing::InProcessBackend* s_Backend = nullptr;
    // The delegates are kept as members because TearDown has to remove the same objects that SetUp
    // added.
    System::Action<Backend::Client::SignInResult*>* m_OnLoggedIn =
        System::Action<Backend::Client::SignInResult*>::FromLambda([](Backend::Client::SignInResult*) { g_Events.push_back("LoggedIn"); });
    System::Action<Backend::Client::RegistrationResult*>* m_OnRegistered = System::Action<Backend::Client::RegistrationResult*>::FromLambda(
        [](Backend::Client::RegistrationResult*) { g_Events.push_back("Registered"); });
    // The service code goes into the recorded text, so one comparison with a list such as "Failed
    // 1003", "LoggedIn" checks which answers came and in what order.
    System::Action<Backend::Client::BackendError*>* m_OnFailed = System::Action<Backend::Client::BackendError*>::FromLambda(
        [](Backend::Client::BackendError* e) { g_Events.push_back("Failed " + std::to_string(e->ServiceCode)); });
};

// Login returns false when it has nothing to sign in with, and sends nothing. A guest is signed in
// on the spot, before any frame is handed out, and goes online through the hook.
TEST_F(AccountTest, WithoutADeviceIdentifierOnlyAGuestSignsIn)
{
    EXPECT_FALSE(Service()->Login());
    Frames(2);
    EXPECT_TRUE(g_Events.empty());
    EXPECT_FALSE(ProfileData::Instance()->signedIn);

    ProfileData::Instance()->accountKind = Game::kNoAccount;
    EXPECT_TRUE(Service()->Login());
    EXPECT_TRUE(ProfileData::Instance()->signedIn);
    EXPECT_EQ(g_StartOnline, 1);
    Frames(2);
    EXPECT_TRUE(g_Events.empty()); // no backend call
}

// Follows one account from registration through the sign-in after it, the starting statistic and
// the device link, then uses the stored identifier for a second sign-in.
TEST_F(AccountTest, RegistrationSignsInAgainAndLinksTheDeviceOnceConfirmed)
{
    Service()->Register(sr::Str("Robin"), sr::Str("secret-password"));
    EXPECT_TRUE(g_Events.empty()); // answers come a frame later
    Frames(1);
    EXPECT_EQ(g_Events, std::vector<std::string>{"Registered"});
    // Registering alone does not sign in: these frames carry the sign-in that follows it and the
    // calls made once signed in, down to the device link.
    Frames(4);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"Registered", "LoggedIn"}));
    ProfileData* p = ProfileData::Instance();
    EXPECT_TRUE(p->signedIn);
    EXPECT_EQ(p->accountKind, Game::kAccountNamed);
    EXPECT_EQ(sr::ToUtf8(p->displayName), "Robin");
    EXPECT_EQ(sr::ToUtf8(p->userName), "Robin");
    EXPECT_EQ(sr::ToUtf8(p->sessionTicket), sr::ToUtf8(AccountService::SessionTicket));
    // The default of -1 differs from the expected 0, so the check also proves that the key was
    // written.
    EXPECT_EQ(services.GetInt(AccountService::kLoginKindKey, -1), 0);
    // The starting statistic reached the backend.
    const std::string playerId = sr::ToUtf8(AccountService::PlayerId);
    ASSERT_TRUE(s_Backend->Store().Account(playerId).has_value());
    EXPECT_EQ(StoredRating(playerId), AccountService::kStartingStatistic);
    // The device identifier is kept in the secure store only, and it signs in next time.
    const std::string device = DeviceId();
    ASSERT_FALSE(device.empty());
    // 128 random bits in the 8-4-4-4-12 form, not a version-4 GUID's fixed nibbles.
    EXPECT_TRUE(std::regex_match(device, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << device;
    EXPECT_FALSE(services.HasKey(AccountService::kDeviceIdKey));
    std::string linkedTo, message;
    bool created = true;
    // The false argument asks for no new account, so success means that the device was already
    // linked, and the id shows to whom.
    EXPECT_EQ(0, s_Backend->Store().SignInWithStoredId(device, false, linkedTo, created, message));
    EXPECT_EQ(playerId, linkedTo);

    g_Events.clear();
    // Drops the signed-in profile, so the next Login depends on the stored device identifier
    // alone.
    ProfileData::Reset();
    EXPECT_TRUE(Service()->Login());
    Frames(3);
    EXPECT_EQ(g_Events, std::vector<std::string>{"LoggedIn"});
    EXPECT_EQ(sr::ToUtf8(ProfileData::Instance()->displayName), "Robin");

    // A name sign-in replaces the device identifier with a new linked one.
    Service()->LoginWithUserName(sr::Str("robin"), sr::Str("secret-password"));
    Frames(3);
    EXPECT_NE(DeviceId(), device);
    EXPECT_FALSE(DeviceId().empty());
}

TEST_F(AccountTest, AnUnconfirmedDeviceLinkKeepsTheOldIdentifier)
{
    Registered("Robin", "secret-password");
    m_Secure->Set(AccountService::kDeviceIdKey, "old-device");
    // The link's connection fails: the sign-in works, the link does not.
    Service()->LoginWithUserName(sr::Str("Robin"), sr::Str("secret-password"));
    // Only the link's path fails. The sign-in is already on its way and goes through; the link
    // that follows it meets the failure.
    s_Backend->failPath = "/Client/LinkStoredId";
    Frames(3);
    EXPECT_TRUE(ProfileData::Instance()->signedIn);
    // The new identifier may replace the old one only after the service has confirmed the link.
    // Stored earlier, it would be one the service does not know, and the next device sign-in would
    // fail.
    EXPECT_EQ(DeviceId(), "old-device");
}

// The three calls are sent together and answered in the same frame in the order of sending: a
// wrong password (1003), an unknown name (1001) and a name taken whatever its case (1009).
TEST_F(AccountTest, ErrorsPassThroughUnchanged)
{
    Registered("Robin", "secret-password");
    Service()->LoginWithUserName(sr::Str("Robin"), sr::Str("wrong-password"));
    Service()->LoginWithUserName(sr::Str("Nobody"), sr::Str("whatever"));
    Service()->Register(sr::Str("robin"), sr::Str("secret-password"));
    Frames(1);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"Failed 1003", "Failed 1001", "Failed 1009"}));
    EXPECT_FALSE(ProfileData::Instance()->signedIn);
    // A device the backend does not know.
    m_Secure->Set(AccountService::kDeviceIdKey, "unknown-device");
    g_Events.clear();
    // True says only that a device sign-in was sent; the refusal comes a frame later as an event.
    EXPECT_TRUE(Service()->Login());
    Frames(1);
    EXPECT_EQ(g_Events, std::vector<std::string>{"Failed 1001"});
}

TEST_F(AccountTest, AnIdentifierInThePreferencesMovesToTheSecureStore)
{
    services.SetString(AccountService::kDeviceIdKey, "legacy-device");
    EXPECT_EQ(AccountService::StoredDeviceId(), "legacy-device");
    EXPECT_EQ(DeviceId(), "legacy-device");
    EXPECT_FALSE(services.HasKey(AccountService::kDeviceIdKey));
    // The preference is gone by now, so this second read can only be answered from the secure
    // store.
    EXPECT_EQ(AccountService::StoredDeviceId(), "legacy-device");
}

TEST_F(AccountTest, LogoutForgetsTheAccountAndItsTicket)
{
    Service()->Register(sr::Str("Robin"), sr::Str("secret-password"));
    Frames(5);
    ASSERT_TRUE(ProfileData::Instance()->signedIn);
    // Set by hand because this test has no panel to write them, and sign-out must clear them all
    // the same.
    services.SetString(AccountService::kLastAccountKey, AccountPanel::PasswordKey("robin"));
    services.SetInt(AccountService::kDeviceFlagKey, 1);
    Service()->Logout();
    ProfileData* p = ProfileData::Instance();
    EXPECT_EQ(p->accountKind, Game::kAccountSignedOut);
    EXPECT_FALSE(p->signedIn);
    for (System::String* s : {p->userName, p->accountText, p->sessionTicket, p->accountInfoText, p->displayName})
        EXPECT_EQ(sr::ToUtf8(s), "");
    EXPECT_EQ(AccountService::SessionTicket, nullptr);
    EXPECT_FALSE(Backend::Client::BackendPlayerApi::IsSignedIn());
    // With the identifier gone, a later Login has nothing that would bring the account back
    // unasked.
    EXPECT_TRUE(DeviceId().empty());
    EXPECT_FALSE(services.HasKey(AccountService::kLastAccountKey));
    // The flag is written as 0 and not removed: a missing key would give the default of -1.
    EXPECT_EQ(services.GetInt(AccountService::kDeviceFlagKey, -1), 0);
    // Calls that need a session refuse.
    auto* link = sr::New<Backend::Client::StoredIdLinkRequest>();
    link->storedId = sr::Str("0011223344556677");
    // The refusal is an exception thrown by the call itself, not an answer a frame later, so the
    // missing callbacks play no part.
    EXPECT_THROW(Backend::Client::BackendPlayerApi::LinkStoredId(link, nullptr, nullptr, nullptr, nullptr), sr::ScriptException);
}

// The panel with every reference it needs, over real UI controls.
class AccountPanelTest : public AccountTest
{
protected:
    // The base comes first, since the panel works on the service, the secure store and the backend
    // it sets up.
    void SetUp() override
    {
        AccountTest::SetUp();
        LocalizationManager::Clear();
        // Each key's text is its own name in angle brackets, so a check on a label tells which
        // message was chosen without depending on a translation.
        for (const char* key : {"account_name_length", "account_name_pattern", "account_invalid_input", "account_wrong_password",
                                "account_name_taken", "account_password_prompt", "account_register_prompt", "account_welcome", "account_unreachable"})
            LocalizationManager::Set(sr::Str(key), sr::Str((std::string("<") + key + ">").c_str()));
        S::GameObject* host = MakeObject("AccountPanel", {"RectTransform"});
        // The host stays inactive while its references are filled in, so the panel is not switched
        // on with half of them missing.
        host->SetActive(false);
        panel = Add<AccountPanel>(host);
        panel->root = S::Typed::GetComponent<S::RectTransform>(host);
        panel->overlay = MakeObject("Overlay");
        panel->confirmPopup = MakePopup("Confirm");
        panel->messagePopup = MakeObject("Message");
        Add<MessageDialog>(panel->messagePopup);
        panel->signInButton = MakeButton();
        panel->nameButton = MakeButton();
        panel->thirdButton = MakeButton();
        panel->stepButton1 = MakeButton();
        panel->stepButton2 = MakeButton();
        panel->nameInput = MakeInput();
        panel->passwordInput = MakeInput();
        panel->waitIndicator = MakeObject("Wait");
        panel->secondStep = MakeObject("SecondStep");
        panel->nameMessage = MakeText();
        panel->secondMessage = MakeText();
        panel->service->infoRequest = sr::New<Backend::Client::AccountRequestFlags>();
        host->SetActive(true);
        // Start is called by hand once all the references are in place, and the panel is shown
        // without its slide, so a test can look at it at once.
        panel->Start();
        panel->ShowImmediately();
    }
    void TearDown() override
    {
        // The panel goes first, while the service, the secure store and the backend it uses still
        // stand.
        panel->OnDestroy();
        LocalizationManager::Clear();
        AccountTest::TearDown();
    }
    S::GameObject* MakePopup(const char* name)
    {
        S::GameObject* go = MakeObject(name, {"RectTransform"});
        auto* popup = Add<PopupDialog>(go);
        popup->panel = S::Typed::GetComponent<S::RectTransform>(go);
        popup->background = MakeObject("PopupBackground");
        popup->messageText = MakeText();
        popup->button = MakeButton();
        popup->buttonLabel = MakeText();
        return go;
    }
    SUI::Button* MakeButton()
    {
        S::GameObject* go = SUI::ControlFactory::MakeButton(SUI::ControlSprites{});
        Keep(Native(go));
        return S::Typed::GetComponent<SUI::Button>(go);
    }
    SUI::InputField* MakeInput()
    {
        S::GameObject* go = SUI::ControlFactory::MakeInputField(SUI::ControlSprites{});
        Keep(Native(go));
        return S::Typed::GetComponent<SUI::InputField>(go);
    }
    SUI::Text* MakeText()
    {
        S::GameObject* go = SUI::ControlFactory::MakeText();
        Keep(Native(go));
        return S::Typed::GetComponent<SUI::Text>(go);
    }
    // Sets the whole text at once, like a finished entry. The panel checks a name on each change,
    // so its buttons and its message are up to date when this returns.
    void Type(const char* name) { panel->nameInput->set_content(sr::Str(name)); }
    static bool Usable(SUI::Button* b) { return b->get_acceptsInput(); }
    static std::string Shown(SUI::Text* t) { return sr::ToUtf8(t->get_content()); }
    bool Waiting() { return panel->waitIndicator->get_activeSelf(); }
    bool SecondStepShown() { return panel->secondStep->get_activeSelf(); }
    // PasswordKey gives one key for all spellings of a name in upper and lower case: tests store
    // under "Robin" and read under "robin".
    std::string Kept(const std::string& name) { return m_Secure->Get(AccountPanel::PasswordKey(name)).value_or(""); }

    AccountPanel* panel = nullptr;
};

TEST_F(AccountPanelTest, NameRules)
{
    EXPECT_FALSE(Usable(panel->signInButton)); // disabled at start
    struct Case
    {
        const char* name;
        bool signIn, nameButton;
        const char* message;
    };
    // The length rule accepts 3 to 11 characters, tried on both sides of each end. The two buttons
    // differ: signing in needs a proper length, the name button just some text. A space brings up
    // the pattern message but leaves both buttons usable.
    const Case cases[] = {
        {"a", false, true, "<account_name_length>"}, // the first character already shows the length message
        {"ab", false, true, "<account_name_length>"},
        {"abc", true, true, ""},
        {"abcdefghijk", true, true, ""},
        {"abcdefghijkl", false, true, "<account_name_length>"},
        {"ab cd", true, true, "<account_name_pattern>"},
        {"", false, false, "<account_name_length>"},
    };
    for (const Case& c : cases)
    {
        Type(c.name);
        EXPECT_EQ(Usable(panel->signInButton), c.signIn) << c.name;
        EXPECT_EQ(Usable(panel->nameButton), c.nameButton) << c.name;
        EXPECT_EQ(Shown(panel->nameMessage), c.message) << c.name;
    }
    // A name that fails the rules never reaches the backend.
    Type("ab");
    // Called directly, since the button is disabled for this name: the operation has to check the
    // rules itself.
    panel->SignIn();
    Frames(2);
    EXPECT_TRUE(g_Events.empty());
    EXPECT_FALSE(Waiting());
}

// Follows a new player from the name to the welcome. The panel tries a sign-in first, and the
// answer 1001, no such account, is what leads to the step that offers to create one.
TEST_F(AccountPanelTest, ANewNameRegistersWithAGeneratedPasswordKeptUnderTheLowerCaseName)
{
    Type("NewName");
    panel->SignIn();
    EXPECT_TRUE(Waiting());
    Frames(1);
    EXPECT_EQ(g_Events, std::vector<std::string>{"Failed 1001"});
    EXPECT_EQ(panel->step, 2);
    EXPECT_TRUE(SecondStepShown());
    EXPECT_FALSE(Waiting());
    // The password field is hidden by scaling it to zero, since a new account gets a generated
    // password and nobody types one.
    EXPECT_EQ(panel->passwordInput->get_transform()->get_localScale().x, 0.0f);
    EXPECT_EQ(Shown(panel->secondMessage), "<account_register_prompt>NewName");

    panel->Submit();
    ASSERT_EQ(panel->pendingPassword->get_Length(), AccountPanel::kGeneratedPasswordLength);
    // Copied before the answers arrive, because the panel empties its own copy once the password
    // is in the secure store.
    const std::string generated = sr::ToUtf8(panel->pendingPassword);
    Frames(6);
    EXPECT_EQ(g_Events, (std::vector<std::string>{"Failed 1001", "Registered", "LoggedIn"}));
    EXPECT_EQ(Kept("newname"), generated);
    EXPECT_EQ(panel->pendingPassword->get_Length(), 0); // cleared once kept
    EXPECT_EQ(services.GetString(AccountService::kLastAccountKey, ""), AccountPanel::PasswordKey("newname"));
    // The options panel shows the name after the entry's prefix.
    EXPECT_EQ(services.GetString(Game::kAccountKey, "").substr(Game::kAccountPrefixLength), "newname");
    EXPECT_EQ(g_StartOnline, 1);
    // Once joined, the panel slides away and welcomes the new player.
    EXPECT_TRUE(panel->newAccountNotice);
    // Called by hand in place of the online layer. The flag is cleared by the first join, so a
    // later one does not welcome the player again.
    panel->OnJoined(nullptr);
    EXPECT_FALSE(panel->newAccountNotice);
    auto* welcome = S::Typed::GetComponent<PopupDialog>(panel->confirmPopup);
    EXPECT_EQ(Shown(welcome->messageText), "<account_welcome>NewName");
}

TEST_F(AccountPanelTest, AKnownNameSignsInWithThePasswordThisDeviceKept)
{
    Registered("Robin", "kept-password");
    m_Secure->Set(AccountPanel::PasswordKey("Robin"), "kept-password");
    Type("Robin");
    panel->SignIn();
    // Step 1 is already set while its controls stay hidden; they appear only if the kept password
    // is refused.
    EXPECT_EQ(panel->step, 1);
    EXPECT_FALSE(SecondStepShown()); // the kept password is tried at once
    Frames(4);
    EXPECT_EQ(g_Events, std::vector<std::string>{"LoggedIn"});
    EXPECT_FALSE(SecondStepShown());
}

// Signing in again and again on this device sends no failing trial: the service
// counts each failure against the address, and past a few holds back every
// sign-in from it.
TEST_F(AccountPanelTest, SigningInAgainWithTheKeptPasswordSendsNoFailingTrial)
{
    Registered("Robin", "kept-password");
    m_Secure->Set(AccountPanel::PasswordKey("Robin"), "kept-password");
    for (int round = 0; round < 8; ++round)
    {
        panel->ResetForm();
        Type("Robin");
        panel->signInButton->get_onClick()->Invoke();
        Frames(5);
        ASSERT_FALSE(g_Events.empty()) << round;
        EXPECT_EQ(g_Events.back(), "LoggedIn") << round;
        EXPECT_EQ(Shown(panel->nameMessage), "") << round;
    }
    // The whole list is compared: a trial sign-in ahead of the kept password would put a "Failed
    // 1003" before each "LoggedIn".
    EXPECT_EQ(g_Events, std::vector<std::string>(8, "LoggedIn"));
}

// Signing out and in again, more times than the service forgives failed
// sign-ins from one address, is never held back.
TEST_F(AccountPanelTest, SigningOutAndInPastTheSignInLimitIsNeverHeldBack)
{
    Registered("Robin", "kept-password");
    m_Secure->Set(AccountPanel::PasswordKey("Robin"), "kept-password");
    // Taken from the service's own limit, so the test still goes past it if that changes. One
    // failed sign-in in each round would use up the free failures and leave three rounds to be
    // held back.
    const int rounds = Backend::Service::RateLimits{}.freeSignInFailures + 3;
    for (int round = 0; round < rounds; ++round)
    {
        // Signing out must leave the kept password alone, or the sign-in below would ask for it.
        // In the first round nobody is signed in yet, and the call has to cope with that too.
        Service()->Logout();
        ASSERT_FALSE(ProfileData::Instance()->signedIn) << round;
        panel->ResetForm();
        Type("Robin");
        panel->signInButton->get_onClick()->Invoke();
        Frames(5);
        ASSERT_TRUE(ProfileData::Instance()->signedIn) << round;
        EXPECT_EQ(Shown(panel->nameMessage), "") << round;
        EXPECT_FALSE(SecondStepShown()) << round;
    }
    EXPECT_EQ(g_Events, std::vector<std::string>(rounds, "LoggedIn"));
}

// The kept password is tried with no step shown, so its answer must show where
// the person looks: a refused one asks for the password, another answer (here
// the service's request limit) shows on the name step.
TEST_F(AccountPanelTest, AKeptPasswordTheServiceRefusesSaysSo)
{
    Registered("Robin", "new-password");
    // The account's password was changed elsewhere, so the one kept here is out of date.
    m_Secure->Set(AccountPanel::PasswordKey("Robin"), "old-password");
    Type("Robin");
    panel->signInButton->get_onClick()->Invoke();
    ASSERT_EQ(panel->step, 1);
    EXPECT_FALSE(SecondStepShown());
    Frames(1);
    EXPECT_EQ(g_Events, std::vector<std::string>{"Failed 1003"});
    EXPECT_FALSE(Waiting());
    // The refusal turns the hidden attempt into a visible one: the second step opens with its
    // message, and the password field is scaled back to full size.
    EXPECT_TRUE(SecondStepShown());
    EXPECT_EQ(Shown(panel->secondMessage), "<account_wrong_password>");
    EXPECT_EQ(panel->passwordInput->get_transform()->get_localScale().x, 1.0f);
    panel->passwordInput->set_content(sr::Str("new-password"));
    panel->stepButton1->get_onClick()->Invoke();
    Frames(4);
    EXPECT_EQ(g_Events.back(), "LoggedIn");
    // The password that worked replaces the outdated one.
    EXPECT_EQ(Kept("robin"), "new-password");

    panel->ResetForm();
    Type("Robin");
    panel->signInButton->get_onClick()->Invoke();
    ASSERT_EQ(panel->step, 1);
    // The answer is built by hand and given to the panel directly, so the test does not have to
    // drive the service to its limit.
    auto* limit = sr::New<Backend::Client::BackendError>();
    limit->ServiceCode = 1199;
    limit->Code = 429;
    limit->ApiPath = sr::Str("/Client/SignInWithPassword");
    limit->Message = sr::Str("Too many requests; retry in 4 s");
    panel->OnFailed(limit);
    // The step falls back to 0 because its message would otherwise go to the second step, which is
    // hidden. An error on a second step already open stays there, as the table of reactions
    // further down shows.
    EXPECT_EQ(panel->step, 0);
    EXPECT_FALSE(Waiting());
    EXPECT_FALSE(SecondStepShown());
    EXPECT_EQ(Shown(panel->nameMessage), "Too many requests; retry in 4 s");
}

// The link between signing in and StatsCounters: the stored keys are those of a match that was
// prepared but has no outcome, so it is reported as abandoned.
TEST_F(AccountPanelTest, ASignInSettlesTheRatingOfAMatchLeftUnfinished)
{
    Registered("Robin", "kept-password");
    m_Secure->Set(AccountPanel::PasswordKey("Robin"), "kept-password");
    // The opponent needs an account of that name, or the service would refuse the report as naming
    // an unknown player.
    Registered("Rival", "rival-password");
    Game::StatsCounters::Reset();
    services.SetInt(Game::kPendingOwnRatingKey, 100);
    services.SetInt(Game::kPendingOpponentRatingKey, 100);
    services.SetString(Game::kPendingOpponentKey, "Rival");
    Type("Robin");
    panel->SignIn();
    Frames(8);
    EXPECT_EQ(g_Events, std::vector<std::string>{"LoggedIn"});
    // Settled as a loss, then fetched.
    EXPECT_EQ(StoredRating(sr::ToUtf8(AccountService::PlayerId)), 90);
    EXPECT_FALSE(services.HasKey(Game::kPendingOwnRatingKey));
    EXPECT_EQ(Game::StatsCounters::GetInstance()->rating, 90);
    Game::StatsCounters::Reset();
}

// The preference is read under the same key that the secure store uses. After the sign-in the
// password must be in the secure store and gone from the preferences, not held in both.
TEST_F(AccountPanelTest, APasswordLeftInThePreferencesMovesToTheSecureStore)
{
    Registered("Robin", "kept-password");
    services.SetString(AccountPanel::PasswordKey("Robin"), "kept-password");
    Type("Robin");
    panel->SignIn();
    Frames(5);
    EXPECT_EQ(g_Events, std::vector<std::string>{"LoggedIn"});
    EXPECT_EQ(Kept("robin"), "kept-password");
    EXPECT_FALSE(services.HasKey(AccountPanel::PasswordKey("Robin")));
}

// The first sign-in, sent without a kept password, is refused with 1003. On the name step that
// shows that the name has an account, so the panel asks for the password and does not report an
// error.
TEST_F(AccountPanelTest, AKnownNameWithoutAKeptPasswordAsksForIt)
{
    Registered("Robin", "right-password");
    Type("Robin");
    panel->SignIn();
    Frames(1);
    EXPECT_EQ(panel->step, 1);
    EXPECT_TRUE(SecondStepShown());
    EXPECT_FALSE(Waiting());
    EXPECT_EQ(panel->passwordInput->get_transform()->get_localScale().x, 1.0f);
    panel->passwordInput->set_content(sr::Str("wrong-password"));
    panel->Submit();
    EXPECT_TRUE(Waiting());
    Frames(1);
    EXPECT_EQ(Shown(panel->secondMessage), "<account_wrong_password>");
    EXPECT_FALSE(Waiting());
    EXPECT_TRUE(SecondStepShown());
    // A refused password is dropped at once, so it cannot be stored by a later success.
    EXPECT_EQ(panel->pendingPassword->get_Length(), 0);
    panel->passwordInput->set_content(sr::Str("right-password"));
    panel->Submit();
    Frames(4);
    EXPECT_EQ(g_Events.back(), "LoggedIn");
    EXPECT_EQ(Kept("robin"), "right-password");
}

// Back from either second step gives a clean form: no message about the name
// nobody has typed yet, and no password left to run into the next one typed.
TEST_F(AccountPanelTest, BackFromASecondStepStartsTheFormAfresh)
{
    Registered("Robin", "right-password");
    struct Case
    {
        const char* name;
        int32_t step;
    };
    // One name for each way into the second step: Robin has an account and is asked for the
    // password, Nobody has none and is offered a registration.
    const Case cases[] = {{"Robin", 1}, {"Nobody", 2}};
    for (const Case& c : cases)
    {
        Type(c.name);
        panel->signInButton->get_onClick()->Invoke();
        Frames(1);
        ASSERT_EQ(panel->step, c.step) << c.name;
        panel->passwordInput->set_content(sr::Str("wrong-password"));
        // Only the password step is confirmed here. On the other one the same button would
        // register the name, and there would be no step left to go back from.
        if (c.step == 1)
        {
            panel->stepButton1->get_onClick()->Invoke();
            Frames(1);
            ASSERT_EQ(Shown(panel->secondMessage), "<account_wrong_password>");
        }
        panel->stepButton2->get_onClick()->Invoke();
        EXPECT_EQ(panel->step, 0) << c.name;
        EXPECT_FALSE(SecondStepShown()) << c.name;
        EXPECT_EQ(Shown(panel->nameMessage), "") << c.name;
        EXPECT_EQ(Shown(panel->secondMessage), "") << c.name;
        EXPECT_EQ(sr::ToUtf8(panel->nameInput->get_content()), "") << c.name;
        EXPECT_EQ(sr::ToUtf8(panel->passwordInput->get_content()), "") << c.name;
        EXPECT_FALSE(Usable(panel->signInButton)) << c.name;
    }
    // The known name again: what is typed now adds to an empty field, so the right password signs in.
    Type("Robin");
    panel->signInButton->get_onClick()->Invoke();
    Frames(1);
    ASSERT_EQ(panel->step, 1);
    EXPECT_EQ(sr::ToUtf8(panel->passwordInput->get_content()), "");
    // Adds to what the field holds, as typing does. Had the old entry stayed, the result would be
    // "wrong-passwordright-password", and the sign-in would fail.
    panel->passwordInput->set_content(System::String::Concat(panel->passwordInput->get_content(), sr::Str("right-password")));
    panel->stepButton1->get_onClick()->Invoke();
    Frames(4);
    EXPECT_EQ(g_Events.back(), "LoggedIn");
}

// The same code can mean different things on different steps: 1003 on the name step says that the
// account exists and moves on to its password, on the password step that the password is wrong.
// Each row therefore sets the step as well as the code.
TEST_F(AccountPanelTest, EveryErrorHasItsReaction)
{
    struct Case
    {
        int32_t step, code;
        const char* nameMessage;   // null: unchanged (empty)
        const char* secondMessage;
        int32_t stepAfter;
        const char* logged; // the log line of the answer, which reads as a failure only where it is one
    };
    // A request no service answered (1123: no service, no connection) says what a
    // person can do instead, never the request's path; another refusal shows
    // the service's own words.
    const Case cases[] = {
        {0, 1001, "", "<account_register_prompt>Robin", 2, "1001: no account has this name yet; offering to create it"},
        {0, 1000, "<account_invalid_input>", "", 0, "1000: the name or password is not valid"},
        {0, 1123, "<account_unreachable>", "", 0, "1123: the request was not done"}, // an unknown error tells the player and stops waiting
        {0, 1200, "refused", "", 0, "1200: the request was not done"},
        {0, 1003, "", "<account_password_prompt>Robin", 1, "1003: this name has an account; signing in with its password"},
        {1, 1003, "", "<account_wrong_password>", 1, "1003: the password is not this account's"},
        {1, 1000, "", "<account_invalid_input>", 1, "1000: the name or password is not valid"},
        {1, 1123, "", "<account_unreachable>", 1, "1123: the request was not done"},
        {2, 1009, "", "<account_name_taken>", 2, "1009: the name is taken"},
        {2, 1123, "", "<account_unreachable>", 2, "1123: the request was not done"},
        {2, 1200, "", "refused", 2, "1200: the request was not done"},
    };
    for (const Case& c : cases)
    {
        panel->ResetForm();
        Type("Robin");
        // Set directly, after ResetForm has gone back to step 0 and the name has been typed, so a
        // row does not have to play through the steps before it.
        panel->step = c.step;
        panel->waitIndicator->SetActive(true);
        auto* error = sr::New<Backend::Client::BackendError>();
        error->ServiceCode = c.code;
        // The status, path and message are the same in all rows, so the differing reactions can
        // come only from the service code and the step.
        error->Code = 400;
        error->ApiPath = sr::Str("/Client/SignInWithPassword");
        error->Message = sr::Str("refused");
        // Emptied just before the call, so the first line found afterwards is the panel's own
        // about this answer.
        services.logLines.clear();
        panel->OnFailed(error);
        const std::string where = std::to_string(c.step) + "/" + std::to_string(c.code);
        ASSERT_FALSE(services.logLines.empty()) << where;
        EXPECT_EQ(services.logLines.front(), std::string("Account panel: the service answered ") + c.logged) << where;
        EXPECT_FALSE(Waiting()) << where;
        EXPECT_EQ(panel->step, c.stepAfter) << where;
        EXPECT_EQ(Shown(panel->nameMessage), c.nameMessage) << where;
        EXPECT_EQ(Shown(panel->secondMessage), c.secondMessage) << where;
    }
}

// The lobby signs in with this device before the panel is shown: an answer that
// no service gave (the backend stopped) opens the name step over the lobby's
// waiting box and says so, instead of leaving "Connecting..." up for good; an
// answer while the panel is open leaves the lobby's box as it is.
TEST_F(AccountPanelTest, ADeviceSignInNoServiceAnswersOpensTheNameStepWithItsNotice)
{
    // The same failure is tried with the panel hidden and with it open. Both must end on the name
    // step with the notice; the difference is what becomes of the waiting box.
    for (const bool panelOpen : {false, true})
    {
        SCOPED_TRACE(panelOpen ? "panel open" : "panel hidden");
        if (panelOpen)
            panel->ShowImmediately();
        else
            panel->HideImmediately();
        auto* waiting = S::Typed::GetComponent<PopupDialog>(panel->confirmPopup);
        waiting->Show(sr::Str("Connecting..."));
        ASSERT_TRUE(waiting->background->get_activeSelf());
        // Without a stored identifier Login would send nothing, and there would be no failure to
        // show.
        m_Secure->Set(AccountService::kDeviceIdKey, "a-device-of-an-earlier-run");
        s_Backend->failPath = "/Client/SignInWithStoredId";
        g_Events.clear();
        EXPECT_TRUE(Service()->Login());
        Frames(2);
        EXPECT_EQ(g_Events, std::vector<std::string>{"Failed 1123"});
        EXPECT_TRUE(panel->root->get_gameObject()->get_activeSelf());
        EXPECT_EQ(Shown(panel->nameMessage), "<account_unreachable>");
        EXPECT_EQ(panel->step, 0);
        // The box goes away when the panel had to be opened for the notice, and stays when the
        // panel was open already, so the expected state equals the loop's flag.
        EXPECT_EQ(waiting->background->get_activeSelf(), panelOpen);
        EXPECT_FALSE(ProfileData::Instance()->signedIn);
    }
}

// No frames are handed out: a guest is signed in and sent online within the call itself, without
// an answer from the backend.
TEST_F(AccountPanelTest, PlayingWithoutAnAccount)
{
    panel->PlayWithoutAccount();
    EXPECT_TRUE(Waiting());
    EXPECT_EQ(ProfileData::Instance()->accountKind, Game::kNoAccount);
    EXPECT_TRUE(ProfileData::Instance()->signedIn);
    EXPECT_EQ(g_StartOnline, 1);
}

// Goes through the buttons' own click events and not the panel's methods, so a button wired to the
// wrong operation shows up here.
TEST_F(AccountPanelTest, TheButtonsReachTheirOperations)
{
    Registered("Robin", "right-password");
    Type("Robin");
    // The name button tells what an account keeps; its OK goes on to sign in.
    panel->nameButton->get_onClick()->Invoke();
    auto* notice = S::Typed::GetComponent<PopupDialog>(panel->confirmPopup);
    notice->button->get_onClick()->Invoke();
    EXPECT_TRUE(Waiting());
    Frames(1);
    // No password is kept for Robin in this test, so the sign-in ends in the 1003 that opens the
    // second step, whose buttons come next.
    EXPECT_EQ(g_Events, std::vector<std::string>{"Failed 1003"});
    // The second step's buttons: back to the name step, and confirm.
    panel->stepButton2->get_onClick()->Invoke();
    EXPECT_EQ(panel->step, 0);
    EXPECT_FALSE(SecondStepShown());
    panel->thirdButton->get_onClick()->Invoke();
    EXPECT_EQ(ProfileData::Instance()->accountKind, Game::kNoAccount);
}

// Two passwords of 30 random characters will in practice not be equal, so a match would mean that
// the generator repeats itself. Their characters are checked together against the alphabet.
TEST_F(AccountPanelTest, GeneratedPasswordsUseTheAlphabet)
{
    const std::string alphabet = AccountPanel::kPasswordAlphabet;
    const std::string a = sr::ToUtf8(AccountPanel::RandomPassword(30));
    const std::string b = sr::ToUtf8(AccountPanel::RandomPassword(30));
    EXPECT_EQ(a.size(), 30u);
    EXPECT_NE(a, b);
    for (char c : a + b)
        EXPECT_NE(alphabet.find(c), std::string::npos) << c;
}
}
