#pragma once
// A main window whose boards are the stand-in network library of the
// command sender's tests: one board, board 0 of 1, whose links open without
// a network and which keeps every command frame the sender writes. A test
// reads the stand-in's counters through `m_fake`.
#include "MainWindowTestEnv.h"

#include "EkNetworkLibrary.h"
#include "platform/Library.h"

#include <string>

namespace mwtest {

class FakeBoardWindowTest : public MainWindowTest {
protected:
    // Binds the network library to the stand-in, configures its one board
    // and makes the window (not yet connected).
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string path = kLibrary;
        const std::wstring wide(path.begin(), path.end());
        InitNetworkLibrary(wide.c_str());
        ASSERT_TRUE(IsNetworkLibraryBound());
        ASSERT_TRUE(m_fake.load(kLibrary)) << m_fake.errorText();
        auto configure = m_fake.function<void (*)(int, int, const int*, int)>("fake_configure");
        ASSERT_NE(configure, nullptr);
        const int order = 0;
        configure(1, 1, &order, -1); // one board, board 0 of 1
        Make();
    }

    static constexpr char kLibrary[] = MAINWINDOW_FAKE_NETWORK_LIBRARY;
    plat::Library m_fake;
};

} // namespace mwtest
