#include "Network/Realtime/Crypto/KeyExchange.h"
#include "Network/Realtime/Tests/UdpTestSupport.h"

#include <gtest/gtest.h>

using namespace RealtimeTest;

TEST(RealtimeWideInteger, BytesBitsAndLimits)
{
    EXPECT_EQ(WideInteger(0).ToBytes(), (Bytes{0}));
    EXPECT_EQ(WideInteger(255).ToBytes(), (Bytes{0xFF}));
    EXPECT_EQ(WideInteger(256).ToBytes(), (Bytes{0x01, 0x00}));
    EXPECT_THROW(WideInteger::FromBytes(Bytes(281, 1)), std::overflow_error);
    EXPECT_NO_THROW(WideInteger::FromBytes(Bytes(280, 0x7F)));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(WideInteger::FillRandomBits(160).BitLength(), 160);
    const WideInteger w33 = WideInteger::FillRandomBits(33);
    EXPECT_EQ(w33.BitLength(), 33);
    EXPECT_EQ(w33.UsedWords(), 2);
    EXPECT_THROW(WideInteger::FillRandomBits(2241), std::overflow_error);
    const WideInteger p = WideInteger::FromBytes(KeyExchangeGroups::Prime768());
    EXPECT_EQ(p.BitLength(), 768);
    EXPECT_EQ(WideInteger::PowMod(WideInteger(22), WideInteger(0), p), WideInteger(1));
    EXPECT_THROW(WideInteger::PowMod(WideInteger(22), WideInteger(-1), p), std::domain_error);
    EXPECT_EQ(WideInteger::PowMod(WideInteger(3), WideInteger(5), WideInteger(7)), WideInteger(5));
    EXPECT_EQ((WideInteger(-7) / WideInteger(2)).ToRadixText(), "-3");
    EXPECT_EQ((WideInteger(-7) % WideInteger(2)).ToRadixText(), "-1");
    EXPECT_EQ(WideInteger(255).ToRadixText(16), "ff");
    EXPECT_THROW(WideInteger(1).ToRadixText(37), std::invalid_argument);
    const WideInteger top = WideInteger(1) << 2238;
    EXPECT_THROW(top + top, std::overflow_error);
    EXPECT_THROW(top * WideInteger(2), std::overflow_error);
    EXPECT_NO_THROW(-(top + (top - WideInteger(1))));
}

TEST(RealtimeKeyExchange, BothSidesAgreeOnOneKey)
{
    KeyExchangeProvider client, server;
    client.AgreeSharedKey(server.PublicKeyBytes());
    server.AgreeSharedKey(client.PublicKeyBytes());
    EXPECT_EQ(client.SharedKey(), server.SharedKey());
    const Bytes plain{1, 2, 3, 4, 5};
    const Bytes cipher = client.Encrypt(plain.data(), plain.size());
    EXPECT_EQ(cipher.size(), 16u);
    // The zero IV and the fixed key: equal plaintexts give equal cipher texts.
    EXPECT_EQ(client.Encrypt(plain.data(), plain.size()), cipher);
    EXPECT_EQ(server.Decrypt(cipher.data(), cipher.size()), plain);
    const Bytes block(16, 9);
    EXPECT_EQ(client.Encrypt(block.data(), block.size()).size(), 32u);
    // Public values outside the group are refused.
    for (const Bytes& bad : {Bytes{1}, Bytes{0}, KeyExchangeGroups::Prime768()})
        EXPECT_THROW(KeyExchangeProvider().AgreeSharedKey(bad), std::invalid_argument);
    Bytes damaged = cipher;
    damaged.back() ^= 1;
    EXPECT_THROW(server.Decrypt(damaged.data(), damaged.size() - 1), std::runtime_error);
}

TEST(RealtimeKeyExchange, AnswersWithoutAUsableKeyEndIn1049)
{
    UdpFixture f;
    f.Connect();
    ASSERT_TRUE(f.facade.StartEncryption());
    f.SendAll();
    f.AckAll(f.TakeSent());
    struct Case
    {
        int16_t code;
        Value key;
    } cases[] = {{0, Value(Bytes{})}, {0, Value()}, {-1, Value(KeyExchangeProvider().PublicKeyBytes())}, {0, Value("text")}};
    for (const Case& c : cases)
    {
        f.listener.statuses.clear();
        ParameterTable params;
        if (!c.key.IsNull())
            params.Set(KeyExchangeCodes::ServerKey, c.key);
        Bytes message = ScriptedServer::ResponseMessage(0, c.code, params);
        message[1] = 0x07;
        f.Deliver(f.server.Datagram({f.server.Reliable(0, message)}));
        f.DispatchAll();
        EXPECT_EQ(f.listener.statuses, (std::vector<int32_t>{PeerStatus::EncryptionFailed}));
        EXPECT_FALSE(f.facade.EncryptionAvailable());
    }
    EXPECT_THROW(f.facade.SendOperation(1, nullptr, true, 0, true), std::invalid_argument);
}
