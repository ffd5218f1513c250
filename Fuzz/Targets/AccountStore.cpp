// The backend client's local account store file.
#include <string>
#include <vector>

#include "Backend/LocalAccountStore.h"
#include "Fuzz/FuzzTarget.h"

// Parses arbitrary bytes as account store text and, when they are accepted, writes the accounts
// out, parses that text and writes it again; the two written texts must be identical or the run
// traps. Refused input simply ends the round. The seeds come from the same serializer, so they
// start inside the format.
SEDGE_FUZZ_TARGET(AccountStore)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Backend::StoredAccount> accounts;
    std::string error;
    if (Backend::LocalAccountStore::Parse(text, accounts, error))
    {
        // What reads back must write a file that reads the same.
        const std::string again = Backend::LocalAccountStore::Serialize(accounts);
        std::vector<Backend::StoredAccount> twice;
        // The two written texts are compared with each other, not with the input, so input that
        // parses but is laid out differently does not trap.
        if (!Backend::LocalAccountStore::Parse(again, twice, error) || Backend::LocalAccountStore::Serialize(twice) != again)
            __builtin_trap();
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(AccountStore)
{
    std::vector<Backend::StoredAccount> accounts(2);
    accounts[0].playerId = "0123456789abcdef";
    accounts[0].userName = "Robin";
    accounts[0].displayName = "Robin Hood";
    accounts[0].passwordHash = "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2g";
    accounts[0].devices = {"5f0c2a9e-43b1-4c1e-9a57-0d8b7e6a1f22"};
    accounts[0].statistics = {{"rating", 120}};
    // The second account leaves its display name, password hash and statistics unset, beside a
    // fully filled one.
    accounts[1].playerId = "fedcba9876543210";
    accounts[1].userName = "device-fedcba9876543210";
    accounts[1].devices = {"a", "b"};
    const std::string text = Backend::LocalAccountStore::Serialize(accounts);
    write("accounts", text.data(), text.size());
    const std::string empty = Backend::LocalAccountStore::Serialize({});
    write("empty", empty.data(), empty.size());
}
