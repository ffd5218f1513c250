// The addresses host migration's roster gives the players.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <random>
#include <string>

#include "ScriptAPI/NetworkingModule/NetworkMigrationManager.h"

namespace N = SedgeEngine::Networking;

// Of these texts only the IPv4-mapped ones change, with the prefix in either letter case and the
// rest in either notation. The others come back exactly as they were, even IPv6 addresses that
// merely end in a dotted part.
TEST(NetworkMigrationRosterTest, AnIPv4PeerSeenThroughADualStackSocketIsGivenInItsIPv4Form)
{
    struct Case
    {
        const char* seen;
        const char* given;
    };
    // In the hexadecimal form, 7f00:1 stands for the bytes 7f, 00, 00, 01, in decimal 127, 0, 0,
    // 1.
    const Case cases[] = {
        {"::ffff:127.0.0.1", "127.0.0.1"},
        {"::ffff:10.1.2.254", "10.1.2.254"},
        {"::FFFF:192.168.0.7", "192.168.0.7"},
        {"::ffff:7f00:1", "127.0.0.1"},  // the same address written in hexadecimal groups
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"fe80::1", "fe80::1"},
        {"::127.0.0.1", "::127.0.0.1"},  // IPv4-compatible, not mapped: an IPv6 address
        {"64:ff9b::10.0.0.1", "64:ff9b::10.0.0.1"},
        {"localhost", "localhost"},
        {"", ""},
        {"::ffff:127.0.0.1:7777", "::ffff:127.0.0.1:7777"},  // not an address
    };
    for (const Case& c : cases)
        EXPECT_EQ(N::RosterAddress(c.seen), c.given) << c.seen;
}

// Damaged address texts: each comes back as it was or as a dotted IPv4 address.
TEST(NetworkMigrationRosterTest, DamagedAddressesComeBackAsTheyWereOrAsIPv4Addresses)
{
    std::mt19937 random(1234);
    const std::string alphabet = ":.0123456789abcdefABCDEFx%/ \x01\xff";
    const std::string seeds[] = {"::ffff:127.0.0.1", "::ffff:7f00:1", "fe80::1", "10.0.0.1"};
    int converted = 0;
    for (int round = 0; round < 20000; ++round)
    {
        std::string text = seeds[round % 4];
        for (int damage = int(random() % 4) + 1; damage > 0; --damage)
        {
            // The position may equal the length: an insertion then appends, while erasing and
            // replacing have nothing there and do nothing.
            const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
            switch (random() % 3)
            {
            case 0: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            case 1:
                if (at < text.size())
                    text.erase(at, 1);
                break;
            default:
                if (at < text.size())
                    text[at] = alphabet[random() % alphabet.size()];
            }
        }
        const std::string given = N::RosterAddress(text);
        in_addr four{};
        if (given != text)
        {
            ++converted;
            // inet_pton takes only a full dotted IPv4 text, so a half-converted result fails. It
            // does not check that the address is the right one.
            EXPECT_EQ(inet_pton(AF_INET, given.c_str(), &four), 1) << text << " -> " << given;
        }
    }
    // Without a single conversion the check in the loop would never run, and a function that
    // returned its input would pass.
    EXPECT_GT(converted, 0);
}
