#pragma once
// The benchmarks' one exit rule. A benchmark prints its figures and, beside
// each figure that has a target, the target and whether it was met. At its
// end each missed target is named on a line of its own ("missed target:
// ..."), and the exit status tells how the run went:
//   0  it ran, and every target was met; or a --smoke run (the test suite's
//      small, sanitized run on a shared machine), whose targets are shown
//      and named when missed but not judged;
//   1  it failed: data lost or changed, a job, command or call that failed;
//   2  it cannot run: a wrong argument, no lab without root, a library or
//      file missing;
//   3  it ran and missed a target.
// A benchmark without targets ends with 0, 1 or 2.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

constexpr int kFailed = 1;
constexpr int kCannotRun = 2;
constexpr int kTargetMissed = 3;

class Targets {
public:
    // Takes "--smoke" out of the arguments, wherever it stands, so that the
    // rest read as they did without it.
    Targets(int& argc, char** argv)
    {
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--smoke") == 0)
                m_smoke = true;
            else
                argv[kept++] = argv[i];
        }
        argc = kept;
        argv[argc] = nullptr;
    }
    explicit Targets(bool smoke) : m_smoke(smoke) {}

    bool smoke() const { return m_smoke; }

    // Keeps the outcome of one target, named as its figure line names it;
    // gives `met` back.
    bool judge(const std::string& name, bool met)
    {
        if (!met)
            m_missed.push_back(name);
        return met;
    }
    bool allMet() const { return m_missed.empty(); }

    // Names each missed target on stdout, then gives the exit status: a
    // failure the run already has (non-zero) stands; otherwise a miss is 3
    // outside a smoke run.
    int finish(int failure = 0) const
    {
        for (const std::string& name : m_missed)
            std::printf("missed target: %s\n", name.c_str());
        if (m_smoke && !m_missed.empty())
            std::printf("smoke run: targets are shown, not judged\n");
        std::fflush(stdout);
        if (failure != 0)
            return failure;
        return m_missed.empty() || m_smoke ? 0 : kTargetMissed;
    }

private:
    bool m_smoke = false;
    std::vector<std::string> m_missed;
};

} // namespace bench
