// The claim of the one print engine: the check that no other process holds
// it and the claim are one step, so of starters that race for it exactly
// one wins, and a loser changes nothing.
#include "EkPrintPro.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kStarters = 8;
constexpr int kRounds = 200;

// Runs `starter(i)` on kStarters threads that start together; the number
// that won.
template <typename Starter>
int RaceOnce(Starter starter)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kStarters; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            if (starter(i))
                ++winners;
        });
    }
    while (ready.load() < kStarters)
        std::this_thread::yield();
    go = true;
    for (std::thread& t : threads)
        t.join();
    return winners.load();
}

TEST(PrintEngineClaimTest, OfStartersRacingForTheEngineExactlyOneWins)
{
    for (int round = 0; round < kRounds; ++round) {
        // Half make a process by the claim (a RIP stream, a pattern), half
        // claim for a process they already hold (the print task).
        std::vector<std::unique_ptr<EkPrintPro>> made(kStarters);
        std::vector<std::unique_ptr<EkPrintPro>> held(kStarters);
        for (int i = 1; i < kStarters; i += 2)
            held[std::size_t(i)] = std::make_unique<EkPrintPro>();
        const int winners = RaceOnce([&](int i) {
            if (i % 2 == 0) {
                made[std::size_t(i)] = EkPrintPro::ClaimNew();
                return made[std::size_t(i)] != nullptr;
            }
            return held[std::size_t(i)]->TryClaim();
        });
        ASSERT_EQ(winners, 1) << "round " << round;
        int holders = 0;
        for (int i = 0; i < kStarters; ++i) {
            const EkPrintPro* p = i % 2 == 0 ? made[std::size_t(i)].get() : held[std::size_t(i)].get();
            holders += p != nullptr && p->HoldsClaim();
        }
        EXPECT_EQ(holders, 1);
        EXPECT_TRUE(EkPrintPro::IsProcessRunning());
        made.clear();
        held.clear();
        // Whoever won, the claim went with its process.
        ASSERT_FALSE(EkPrintPro::IsProcessRunning()) << "round " << round;
    }
}

TEST(PrintEngineClaimTest, ALoserChangesNothingAndTheClaimGoesWithItsProcess)
{
    auto holder = EkPrintPro::ClaimNew();
    ASSERT_NE(holder, nullptr);
    EkPrintPro waiting; // a process of its own, as the print task keeps one
    const std::string offsets = R"({"Offset":{"XOffset":4.5,"YOffset":-3}})";
    ASSERT_TRUE(EkPrintPro::UpdateBaseJobPro(static_cast<int>(offsets.size()), offsets.c_str()));

    // Making a process resets the job base property: a loser makes none.
    EXPECT_EQ(RaceOnce([](int) { return EkPrintPro::ClaimNew() != nullptr; }), 0);
    EXPECT_FALSE(waiting.TryClaim());
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    EXPECT_EQ(base.XOffset, 4.5);
    EXPECT_EQ(base.YOffset, -3.0);

    // Given back by the holder: the next starter wins, and holds it across
    // a second claim of its own.
    EXPECT_TRUE(holder->TryClaim());
    holder->ReleaseClaim();
    EXPECT_FALSE(holder->HoldsClaim());
    ASSERT_TRUE(waiting.TryClaim());
    EXPECT_TRUE(waiting.TryClaim());
    EXPECT_EQ(EkPrintPro::ClaimNew(), nullptr);
    waiting.ReleaseClaim();
    EXPECT_FALSE(EkPrintPro::IsProcessRunning());

    // Destroyed without a release, on a failure path: the claim goes too.
    holder = EkPrintPro::ClaimNew();
    ASSERT_NE(holder, nullptr);
    holder.reset();
    EXPECT_FALSE(EkPrintPro::IsProcessRunning());
}

} // namespace
