#pragma once
// What each board thread of a print is started with. The print process keeps
// one record per board in the board-thread list and hands each thread a
// pointer to its record, so the list is sized before any thread starts and
// emptied only after every thread has been waited for.
#include <cstdint>
#include <thread>

struct SwathThread_info {
    std::thread thread;        // the board thread itself
    int32_t boardOrder = 0;    // board index from 0
    int32_t flatbedSerial = 0; // the print process's flatbed serial
    int32_t alignStep = 0;     // Y motor steps per inch of that flatbed

    SwathThread_info() = default;
    SwathThread_info(SwathThread_info&&) = default;
    SwathThread_info& operator=(SwathThread_info&&) = default;
    // The list is process-wide: should a record go while its thread still
    // runs (at the program's end, say), the thread is waited for rather
    // than left to end the program. A board thread ends on the abort flag,
    // which the program's end sets before anything is torn down.
    ~SwathThread_info()
    {
        if (thread.joinable())
            thread.join();
    }
};
