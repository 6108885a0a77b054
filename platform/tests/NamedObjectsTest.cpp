/*
 * Tries out plat::NamedMutex and plat::SharedMemory, which are found by name, between handles of
 * one process and between a parent and its forked child. A Child runs a body that can report
 * through a pipe when it has reached the state to be tested; the parent then probes, kills it or
 * takes its exit code. Besides locking and sharing, the tests look at the files under /dev/shm:
 * their mode, and how long they last.
 */
#include "platform/NamedObjects.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Tests run in parallel processes: every object name carries the test's
// name and the process id.
std::string uniqueName(const char* prefix = "")
{
    // There is no current test outside a running one, so this must be called from within a test.
    // Call it before a fork as well: a child would put in its own process id and so name a
    // different object.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(prefix) + "ekplatform-" + info->test_suite_name() + "-" + info->name() + "-"
        + std::to_string(getpid());
}

// Mutex files stay in /dev/shm like the named objects of a running system;
// a test removes its own.
class MutexName {
public:
    MutexName()
        : m_name(uniqueName())
    {
    }
    // The tests declare the name before their mutexes, so it is destroyed after them and the file
    // goes last. The error code keeps a failed removal from throwing out of the destructor.
    ~MutexName()
    {
        std::error_code ec;
        fs::remove("/dev/shm/mutex." + plat::namedObjectName(m_name), ec);
    }
    operator const std::string&() const { return m_name; }

private:
    std::string m_name;
};

// A child process that signals its parent through a pipe once it is ready.
class Child {
public:
    // The body gets a callable that sends the ready byte, and its return value becomes the child's
    // exit code. If the pipe or the fork fails, m_pid stays negative and waitReady answers false.
    template <class F>
    explicit Child(F body)
    {
        if (pipe(m_pipe) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            ::close(m_pipe[0]);
            const int rc = body([this] { const char c = 1; (void)!write(m_pipe[1], &c, 1); });
            // _exit keeps the child from going on with the rest of the test, and from running exit
            // handlers and flushing output buffers copied from the parent.
            _exit(rc);
        }
        ::close(m_pipe[1]);
    }
    ~Child()
    {
        // After exitCode the id is -1 and nothing is signalled, since the system may have given
        // the old number to another process.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        ::close(m_pipe[0]);
    }

    bool waitReady(int timeoutMs = 5000)
    {
        pollfd p{m_pipe[0], POLLIN, 0};
        char c = 0;
        // The parent has closed its own writing end, so a child that dies before it reports brings
        // end of file: poll returns, read gives 0 and the answer is false without waiting out the
        // timeout.
        return m_pid > 0 && poll(&p, 1, timeoutMs) == 1 && read(m_pipe[0], &c, 1) == 1;
    }
    // Just sends the signal; the child is still to be waited for, by exitCode or the destructor.
    void killHard() { kill(m_pid, SIGKILL); }
    // Waits for the child's end without a time limit, so one that sits in pause() has to be killed
    // first. A child ended by a signal gives 128 plus its number, 137 for SIGKILL. Call it once,
    // as the process id is then forgotten.
    int exitCode()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    int m_pipe[2] = {-1, -1};
    pid_t m_pid = -1;
};

struct NameCase {
    const char* name;
    const char* object;
};

class NamedObjectName : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamedObjectName, DropsTheGlobalPrefixAndSeparators)
{
    EXPECT_EQ(plat::namedObjectName(GetParam().name), GetParam().object);
}

// The prefix goes only together with its separators, so "GlobalName" stays whole. "Global//"
// leaves nothing, and an empty result means a name that cannot be used, as the tests of refused
// names show. ".." must not stay either, as it would mean the parent folder in a path.
INSTANTIATE_TEST_SUITE_P(Names, NamedObjectName,
    ::testing::Values(
        NameCase{"Global//DravikPorts5", "DravikPorts5"},
        NameCase{"Global\\DravikPorts7123456789", "DravikPorts7123456789"},
        NameCase{"DravikPortsMutex", "DravikPortsMutex"},
        NameCase{"cmdsn12", "cmdsn12"},
        NameCase{"a/b\\c", "abc"},
        NameCase{"GlobalName", "GlobalName"},
        NameCase{"Global//", ""},
        NameCase{"", ""},
        NameCase{"..", ""}));

TEST(NamedMutex, TwoHandlesInOneProcessExcludeEachOther)
{
    const MutexName name;
    // Both handles are used by the same thread, so ownership goes by the handle too: recursion,
    // tested next, works through one handle only.
    plat::NamedMutex a(name);
    plat::NamedMutex b(name);
    ASSERT_TRUE(a.isOpen()) << a.errorText();
    ASSERT_TRUE(b.isOpen()) << b.errorText();

    ASSERT_TRUE(a.lock());
    EXPECT_FALSE(b.tryLock());
    const auto start = steady_clock::now();
    EXPECT_FALSE(b.lock(80));
    EXPECT_GE(steady_clock::now() - start, milliseconds(80));

    EXPECT_TRUE(a.unlock());
    EXPECT_TRUE(b.tryLock());
    EXPECT_FALSE(a.tryLock());
    EXPECT_TRUE(b.unlock());
}

TEST(NamedMutex, OwnedByTheThreadRecursively)
{
    const MutexName name;
    plat::NamedMutex shared(name);
    plat::NamedMutex other(name);
    ASSERT_TRUE(shared.lock());
    ASSERT_TRUE(shared.lock());

    std::atomic<bool> triedWhileHeld{false};
    std::atomic<bool> tried{false};
    std::atomic<bool> gotItLater{false};
    // Starts as the wrong answer, so the check at the end passes only if the worker's unlock was
    // really refused.
    std::atomic<bool> unlockedForeign{true};
    std::atomic<bool> release{false};
    std::thread worker([&] {
        unlockedForeign = shared.unlock();
        // The worker uses the owner's very handle and must still be kept out, at once and after a
        // wait of 30 ms.
        triedWhileHeld = shared.tryLock() || shared.lock(30);
        tried = true;
        while (!release)
            std::this_thread::yield();
        gotItLater = shared.lock(5000);
        if (gotItLater)
            shared.unlock();
    });

    const auto deadline = steady_clock::now() + seconds(5);
    while (!tried && steady_clock::now() < deadline)
        std::this_thread::yield();
    // Two locks need two unlocks: after the first the mutex is still held, after the second it is
    // free, and a third is refused.
    EXPECT_TRUE(shared.unlock());
    EXPECT_FALSE(other.tryLock()) << "one unlock of two released the mutex";
    EXPECT_TRUE(shared.unlock());
    EXPECT_FALSE(shared.unlock());
    // The worker is held back until here, so that its own lock cannot influence the checks above.
    release = true;
    worker.join();

    EXPECT_FALSE(unlockedForeign);
    EXPECT_FALSE(triedWhileHeld);
    EXPECT_TRUE(gotItLater);
    EXPECT_TRUE(other.tryLock());
    other.unlock();
}

TEST(NamedMutex, ReleasedWhenTheHolderIsKilled)
{
    const MutexName name;
    Child holder([&](auto ready) {
        plat::NamedMutex m(name);
        if (!m.lock())
            return 1;
        ready();
        pause();
        return 0;
    });
    ASSERT_TRUE(holder.waitReady());

    plat::NamedMutex m(name);
    ASSERT_TRUE(m.isOpen()) << m.errorText();
    EXPECT_FALSE(m.tryLock());
    holder.killHard();
    const auto start = steady_clock::now();
    // The holder never unlocked, so its death alone must free the mutex. The time limit turns a
    // lock that stays behind into a failure instead of a hang.
    EXPECT_TRUE(m.lock(3000)) << m.errorText();
    EXPECT_LT(steady_clock::now() - start, seconds(3));
    m.unlock();
}

TEST(NamedMutex, AWaiterGetsTheLockWhenAnotherProcessReleasesIt)
{
    const MutexName name;
    Child holder([&](auto ready) {
        plat::NamedMutex m(name);
        if (!m.lock())
            return 1;
        ready();
        // Gives the parent time to be waiting in lock() when the release comes, rather than
        // finding the mutex already free.
        std::this_thread::sleep_for(milliseconds(100));
        return m.unlock() ? 0 : 2;
    });
    ASSERT_TRUE(holder.waitReady());
    plat::NamedMutex m(name);
    EXPECT_TRUE(m.lock());
    EXPECT_EQ(holder.exitCode(), 0);
}

TEST(NamedMutex, InvalidNameIsRefused)
{
    plat::NamedMutex m("Global//");
    EXPECT_FALSE(m.isOpen());
    EXPECT_FALSE(m.errorText().empty());
    EXPECT_FALSE(m.lock(0));
}

TEST(SharedMemory, CreateThenOpenSharesTheBytes)
{
    const std::string name = uniqueName("Global//");
    plat::SharedMemory first;
    ASSERT_TRUE(first.create(name, 64)) << first.errorText();
    EXPECT_FALSE(first.alreadyExisted());
    ASSERT_EQ(first.size(), 64u);
    const auto* bytes = static_cast<const unsigned char*>(first.data());
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;

    plat::SharedMemory second;
    ASSERT_TRUE(second.create(name, 64)) << second.errorText();
    EXPECT_TRUE(second.alreadyExisted());
    std::strcpy(static_cast<char*>(second.data()), "seen by both");
    EXPECT_STREQ(static_cast<const char*>(first.data()), "seen by both");
    // Two mappings at different addresses, so the text came through the shared object and not
    // through one common pointer.
    EXPECT_NE(first.data(), second.data());

    plat::SharedMemory opened;
    ASSERT_TRUE(opened.openExisting(name)) << opened.errorText();
    EXPECT_TRUE(opened.alreadyExisted());
    // One byte more than the object holds: map refuses and does not enlarge it, unlike create. The
    // handle stays usable, and map() without a size then takes all 64 bytes.
    EXPECT_FALSE(opened.map(65));
    ASSERT_TRUE(opened.map()) << opened.errorText();
    EXPECT_EQ(opened.size(), 64u);
    EXPECT_STREQ(static_cast<const char*>(opened.data()), "seen by both");
}

TEST(SharedMemory, OnlyItsOwnerMayReadOrWriteIt)
{
    // A mapping can carry a command line for another program to run: no
    // other user may write it, whatever the process's umask says.
    const std::string name = uniqueName("Global//");
    // A mask of 0 takes nothing away from the mode asked for, so the 0600 found below cannot be
    // the mask's doing.
    const mode_t oldMask = ::umask(0);
    plat::SharedMemory shm;
    const bool created = shm.create(name, 16);
    ::umask(oldMask);
    ASSERT_TRUE(created) << shm.errorText();
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm/" + name.substr(std::string("Global//").size())).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SharedMemory, GoneWithItsLastHolder)
{
    const std::string name = uniqueName("Global//");
    const std::string file = "/dev/shm/" + plat::namedObjectName(name);
    plat::SharedMemory probe;
    EXPECT_FALSE(probe.openExisting(name));

    {
        plat::SharedMemory a;
        plat::SharedMemory b;
        ASSERT_TRUE(a.create(name, 10)) << a.errorText();
        ASSERT_TRUE(b.openExisting(name)) << b.errorText();
        // The second handle still holds the object, so its file must stay.
        a.close();
        EXPECT_TRUE(fs::exists(file));
        EXPECT_TRUE(probe.openExisting(name));
        // An open probe would count as a holder itself and keep the file beyond the end of this
        // block.
        probe.close();
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(probe.openExisting(name));

    plat::SharedMemory again;
    ASSERT_TRUE(again.create(name, 10));
    EXPECT_FALSE(again.alreadyExisted());
}

// A port claim of a process that crashed must not block the port for good.
TEST(SharedMemory, AKilledHoldersObjectCountsAsAbsentAndStartsClean)
{
    const std::string name = uniqueName("Global//");
    Child holder([&](auto ready) {
        plat::SharedMemory claim;
        if (!claim.create(name, 16))
            return 1;
        // Leaves bytes that are not zero, so the zeros read at the end show that nothing of the
        // killed holder's content was taken over.
        std::memset(claim.data(), 0xAB, 16);
        ready();
        pause();
        return 0;
    });
    ASSERT_TRUE(holder.waitReady());

    plat::SharedMemory probe;
    ASSERT_TRUE(probe.openExisting(name)) << probe.errorText();
    // Closed before the kill, or this process would be a living holder and the object would not
    // count as absent.
    probe.close();

    holder.killHard();
    // Waits until the holder is really gone; kill alone returns earlier.
    holder.exitCode();
    EXPECT_FALSE(probe.openExisting(name));

    plat::SharedMemory fresh;
    ASSERT_TRUE(fresh.create(name, 16)) << fresh.errorText();
    EXPECT_FALSE(fresh.alreadyExisted());
    const auto* bytes = static_cast<const unsigned char*>(fresh.data());
    for (std::size_t i = 0; i < 16; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(SharedMemory, AChildReadsAndAnswersThroughTheMapping)
{
    const std::string name = uniqueName("Global//");
    plat::SharedMemory parent;
    ASSERT_TRUE(parent.create(name, 2600)) << parent.errorText();
    std::strcpy(static_cast<char*>(parent.data()), "ping");

    // The body ignores its ready callable, because exitCode below waits for the whole run. Its
    // return values tell a failed mapping, 1, from a wrong text, 2.
    Child child([&](auto) {
        plat::SharedMemory view;
        if (!view.openExisting(name) || !view.map(2600))
            return 1;
        char* text = static_cast<char*>(view.data());
        if (std::strcmp(text, "ping") != 0)
            return 2;
        std::strcpy(text + 100, "pong");
        return 0;
    });
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_STREQ(static_cast<const char*>(parent.data()) + 100, "pong");
}

TEST(SharedMemory, SmallerObjectGrowsForALargerRequest)
{
    const std::string name = uniqueName();
    plat::SharedMemory small;
    ASSERT_TRUE(small.create(name, 10));
    plat::SharedMemory large;
    // Asking for more than the object has enlarges it, here from 10 to 100000 bytes, and still
    // reports that it existed. Index 99999 is the last new byte, and a third handle must see both
    // the size and that byte.
    ASSERT_TRUE(large.create(name, 100000)) << large.errorText();
    EXPECT_TRUE(large.alreadyExisted());
    static_cast<char*>(large.data())[99999] = 'z';
    plat::SharedMemory whole;
    ASSERT_TRUE(whole.openExisting(name));
    ASSERT_TRUE(whole.map());
    EXPECT_EQ(whole.size(), 100000u);
    EXPECT_EQ(static_cast<const char*>(whole.data())[99999], 'z');
}

TEST(SharedMemory, RemoveTakesTheNameAwayFromLaterOpeners)
{
    const std::string name = uniqueName();
    plat::SharedMemory held;
    ASSERT_TRUE(held.create(name, 8));
    // held stays open throughout, so it is remove that takes the name away, not the last holder's
    // leaving. A later create under the name then starts a new object.
    EXPECT_TRUE(plat::SharedMemory::remove(name));
    EXPECT_FALSE(plat::SharedMemory::remove(name));

    plat::SharedMemory probe;
    EXPECT_FALSE(probe.openExisting(name));
    plat::SharedMemory fresh;
    ASSERT_TRUE(fresh.create(name, 8));
    EXPECT_FALSE(fresh.alreadyExisted());
}

TEST(SharedMemory, RefusesBadArguments)
{
    plat::SharedMemory shm;
    EXPECT_FALSE(shm.create("Global//", 8));
    EXPECT_FALSE(shm.errorText().empty());
    // A size of 0 is refused like an unusable name, and the handle stays closed, so map has
    // nothing to work on.
    EXPECT_FALSE(shm.create(uniqueName(), 0));
    EXPECT_FALSE(shm.isOpen());
    EXPECT_FALSE(shm.map());
}

} // namespace
