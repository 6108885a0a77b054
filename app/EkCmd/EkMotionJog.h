#pragma once
// Press-and-hold motion. The motion buttons of the main window and the
// motion and UV lamp dialogs call the press and release handlers on the GUI
// thread; a worker thread repeats the held axes' move commands every 200 ms,
// carriage first, then Y, then Z, and a release stops its axis at once.
//
// A release sends its stop only after its own press: a press that the
// caller refused (a job runs, a board prints) never reaches the jog, and
// its release, which the button delivers all the same, sends nothing. A
// release after a press that did reach it stops, unless a job has ended
// the hold first (below): then the release sends nothing more.
//
// A job that takes the machine ends every held axis before it begins
// (EndHeldForJob, called where a job claims the print engine): the worker
// sends no further move, each held axis's stop goes out once, and the
// listeners hear of it so that the held buttons can be let up. While the
// installed job test says a job holds the machine, no press takes hold.
//
// The worker starts with the program and is stopped and joined at its end,
// before the command sender's links are released.

#include <cstdint>
#include <functional>

class EkMotionJog {
public:
    EkMotionJog() = delete;

    // A press answers whether it took hold (false while a job holds the
    // machine); a release whether it sent its stop (its press had gone out
    // and no job had ended it since).
    static bool PressCarLeft(int distance);
    static bool ReleaseCarLeft();
    static bool PressCarRight(int distance);
    static bool ReleaseCarRight();
    static bool PressYUp(int distance, std::uint8_t flatbed);
    static bool ReleaseYUp();
    static bool PressYDown(int distance, std::uint8_t flatbed);
    static bool ReleaseYDown();
    static bool PressZUp(int distance);
    static bool ReleaseZUp();
    static bool PressZDown(int distance);
    static bool ReleaseZDown();
    // Sends Home at once; the speed is also the distance of the next moves.
    // Nothing while a job holds the machine. Answers whether the board took
    // it: false with no board, a refusal, no answer, or under a job.
    static bool Home(int speed);

    // ---- a job takes the machine ----------------------------------------
    // The test that says a job holds the machine; presses and Home ask it.
    // A plain function, so that it can be installed from any static
    // initialiser; null (the start) means no job.
    using JobTest = bool (*)();
    static void SetJobTest(JobTest test);
    // Ends every held axis: the worker sends no move after this returns
    // (a pass on its way is waited for), each held axis's stop goes out
    // once (carriage, Y, Z), and every listener is called, on this thread.
    // Nothing is sent when no axis is held. Answers whether one was.
    static bool EndHeldForJob();
    // Listeners of EndHeldForJob, called after the stops went out (on the
    // thread that claimed the machine). The id removes it again.
    static int AddHeldEndedListener(std::function<void()> listener);
    static void RemoveHeldEndedListener(int id);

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
