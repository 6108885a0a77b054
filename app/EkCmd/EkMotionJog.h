#pragma once
// Press-and-hold motion. The motion buttons of the main window and the
// motion and UV lamp dialogs call the press and release handlers on the GUI
// thread; a worker thread repeats the held axes' move commands every 200 ms,
// carriage first, then Y, then Z, and a release stops its axis at once.
//
// A release sends its stop only after its own press: a press that the
// caller refused (a job runs, a board prints) never reaches the jog, and
// its release, which the button delivers all the same, sends nothing. A
// release after a press that did reach it always stops, whatever began in
// between.
//
// The worker starts with the program and is stopped and joined at its end,
// before the command sender's links are released.

#include <cstdint>

class EkMotionJog {
public:
    EkMotionJog() = delete;

    // A release answers whether it sent its stop (its press had gone out).
    static void PressCarLeft(int distance);
    static bool ReleaseCarLeft();
    static void PressCarRight(int distance);
    static bool ReleaseCarRight();
    static void PressYUp(int distance, std::uint8_t flatbed);
    static bool ReleaseYUp();
    static void PressYDown(int distance, std::uint8_t flatbed);
    static bool ReleaseYDown();
    static void PressZUp(int distance);
    static bool ReleaseZUp();
    static void PressZDown(int distance);
    static bool ReleaseZDown();
    // Sends Home at once; the speed is also the distance of the next moves.
    static void Home(int speed);

    // One command with the stored values; its result.
    static bool CarLeftOnce();
    static bool CarRightOnce();
    static bool CarStopOnce();
    static bool HomeOnce();
    static bool YUpOnce();
    static bool YDownOnce();
    static bool YStopOnce();

    // Starts the worker (a running worker is left alone).
    static void StartThread();
    // Asks the worker to end, wakes it and waits for it.
    static void StopThread();
    static bool IsThreadRunning();

private:
    static void ThreadProc();
};
