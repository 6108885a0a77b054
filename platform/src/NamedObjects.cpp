/*
 * Gives processes two things they can share by name, a recursive lock and a block of memory, both
 * kept as files under /dev/shm. NamedMutex works in two stages: threads using one handle queue on
 * a condition variable, and the one that gets through then competes with other processes through
 * flock. SharedMemory holds a record lock for as long as a handle is open, which tells a live
 * object from a leftover one. create() maps the memory itself, whereas openExisting() only opens
 * it, so map() has to follow.
 */
#include "platform/NamedObjects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace plat {

using Clock = std::chrono::steady_clock;

namespace {

// Leaves room for the "mutex." prefix inside a file name of 255 bytes.
constexpr std::size_t kMaxNameLength = 240;

std::string errnoText(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

} // namespace

// Drops a leading "Global" only when a separator follows it, then removes the remaining separators
// so that the result is a single file name. "Global\Foo" becomes "Foo", "GlobalFoo" stays as it
// is, and "a/b" and "ab" end up naming the same object. An empty result means the name cannot be
// used, so callers have to test for it.
std::string namedObjectName(const std::string& name)
{
    std::string rest = name;
    static const std::string global = "Global";
    if (rest.size() > global.size() && rest.compare(0, global.size(), global) == 0
        && (rest[global.size()] == '/' || rest[global.size()] == '\\'))
        rest.erase(0, global.size());

    std::string out;
    for (char c : rest)
        if (c != '/' && c != '\\')
            out += c;
    if (out == "." || out == ".." || out.size() > kMaxNameLength)
        return {};
    return out;
}

// ---------------------------------------------------------------- NamedMutex

struct NamedMutex::State {
    int fd = -1;
    std::string error;
    std::mutex mutex;
    std::condition_variable released;
    // A default-constructed id means nobody has the handle. The id is set before flock succeeds,
    // so it marks a claim; depth becomes 1 only once the lock is really held.
    std::thread::id owner;
    unsigned depth = 0;
};

namespace {

// flock has no time limit of its own; past the deadline the wait polls with a
// short, growing pause.
bool flockUntil(int fd, const std::optional<Clock::time_point>& deadline)
{
    if (!deadline) {
        while (flock(fd, LOCK_EX) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        // The lock is tried before the clock is read, so a timeout of zero still makes one
        // attempt.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const auto now = Clock::now();
        if (now >= *deadline)
            return false;
        // The pauses run 1, 2, 4, 8, 16 and then 20 ms, each cut to the time left before the
        // deadline.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

} // namespace

NamedMutex::NamedMutex()
    : m_state(std::make_unique<State>())
{
}

NamedMutex::NamedMutex(const std::string& name)
    : NamedMutex()
{
    open(name);
}

NamedMutex::~NamedMutex()
{
    close();
}

// State holds a mutex and a condition variable, which cannot be moved, so the pointer changes
// hands instead. The source is left without a state, which is why the methods test m_state first
// and open() makes a new one.
NamedMutex::NamedMutex(NamedMutex&&) noexcept = default;

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept
{
    if (this != &other) {
        close();
        m_state = std::move(other.m_state);
    }
    return *this;
}

bool NamedMutex::open(const std::string& name)
{
    close();
    if (!m_state)
        m_state = std::make_unique<State>();
    State& s = *m_state;
    s.error.clear();
    const std::string object = namedObjectName(name);
    if (object.empty()) {
        s.error = "invalid mutex name: \"" + name + "\"";
        return false;
    }
    // The file is left in place on close. If it were unlinked, one process could hold a lock on
    // the old file while another locked a new one of the same name.
    const std::string path = "/dev/shm/mutex." + object;
    s.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // flock needs no write access: a file another user made still serves.
    if (s.fd < 0 && errno == EACCES)
        s.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (s.fd < 0) {
        s.error = errnoText("open " + path, errno);
        return false;
    }
    return true;
}

// Closing the descriptor also gives up the flock, whatever the depth. All waiters are woken, not
// just one, because each has to see that the descriptor is gone and return false.
void NamedMutex::close()
{
    if (!m_state)
        return;
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
    s.owner = std::thread::id();
    s.depth = 0;
    s.released.notify_all();
}

bool NamedMutex::isOpen() const
{
    return m_state && m_state->fd >= 0;
}

bool NamedMutex::lock()
{
    return lockWithin(-1);
}

bool NamedMutex::lock(std::uint32_t timeoutMs)
{
    return lockWithin(timeoutMs);
}

// A negative timeout means no limit. The deadline is fixed once and covers both stages: with 500
// ms, a thread that waits 300 ms for another thread of this handle has 200 ms left for other
// processes.
bool NamedMutex::lockWithin(std::int64_t timeoutMs)
{
    if (!m_state)
        return false;
    State& s = *m_state;
    std::optional<Clock::time_point> deadline;
    if (timeoutMs >= 0)
        deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(s.mutex);
    if (s.fd < 0) {
        s.error = "mutex not open";
        return false;
    }
    // flock belongs to the open file, not to a thread, so it cannot keep apart threads that share
    // this handle; the owner field does. The owner may lock again at once, and needs one unlock()
    // for each successful lock.
    if (s.owner == self) {
        ++s.depth;
        return true;
    }
    const auto isFree = [&] { return s.owner == std::thread::id(); };
    if (deadline) {
        if (!s.released.wait_until(guard, *deadline, isFree)) {
            s.error = "timed out";
            return false;
        }
    } else {
        s.released.wait(guard, isFree);
    }
    // close() also resets the owner, so a waiter it wakes finds the mutex free and must look at
    // the descriptor again.
    if (s.fd < 0) {
        s.error = "mutex closed while waiting";
        return false;
    }
    // Claimed for this thread while it waits for the other processes, so the
    // handle's own threads keep waiting on the condition instead.
    s.owner = self;
    const int fd = s.fd;
    // flockUntil may block for long. Keeping the guard meanwhile would stall the other threads on
    // s.mutex, where their own timeouts do not apply.
    guard.unlock();
    const bool locked = flockUntil(fd, deadline);
    // Saved before the guard is taken again, as later calls may overwrite errno.
    const int error = errno;
    guard.lock();
    if (!locked) {
        if (deadline && error == EWOULDBLOCK)
            s.error = "timed out";
        else
            s.error = errnoText("flock", error);
        s.owner = std::thread::id();
        s.released.notify_one();
        return false;
    }
    s.depth = 1;
    return true;
}

bool NamedMutex::unlock()
{
    if (!m_state)
        return false;
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.fd < 0 || s.owner != std::this_thread::get_id() || s.depth == 0) {
        s.error = "mutex not owned by this thread";
        return false;
    }
    // Only the outermost unlock releases the file lock. One waiter is enough to wake, since only
    // one can become the owner.
    if (--s.depth == 0) {
        flock(s.fd, LOCK_UN);
        s.owner = std::thread::id();
        s.released.notify_one();
    }
    return true;
}

// The reference points into the handle's state, so it must not be used after the handle is moved
// or destroyed. A handle without a state yields an empty text.
const std::string& NamedMutex::errorText() const
{
    static const std::string none;
    return m_state ? m_state->error : none;
}

// -------------------------------------------------------------- SharedMemory
//
// Every handle holds a shared OFD record lock on the object, so a live object
// is one that somebody else holds a lock on. The creator initialises under an
// exclusive lock and then turns it into a shared one (an atomic conversion
// for record locks, unlike flock), so an opener never sees a half-made object.
// The last holder removes the name while it holds the exclusive lock; a
// handle that opened the old file meanwhile notices that the name no longer
// leads to it and starts over.

namespace {

bool setRecordLock(int fd, short type, bool wait)
{
    // The braces also zero l_pid, which the OFD lock commands require. A length of 0 covers the
    // file to its end, however far it grows.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Whether another handle holds the object.
bool othersHold(int fd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    // Asks which lock would conflict with an exclusive one. Locks held through this same
    // descriptor do not conflict, so a handle does not see itself. If the query fails the object
    // counts as held, so it is not cleared as stale.
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return true;
    return fl.l_type != F_UNLCK;
}

// Compares device and inode, because the name may have been unlinked and created again since fd
// was opened. The answer is useful only after a lock has been taken, as a handle could otherwise
// remove the name right afterwards.
bool nameLeadsTo(int fd, const std::string& shmName)
{
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) != 0 || stat(("/dev/shm" + shmName).c_str(), &named) != 0)
        return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

constexpr int kOpenAttempts = 100;

} // namespace

SharedMemory::~SharedMemory()
{
    close();
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_existed(std::exchange(other.m_existed, false))
    , m_name(std::move(other.m_name))
    , m_error(std::move(other.m_error))
{
}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_existed = std::exchange(other.m_existed, false);
        m_name = std::move(other.m_name);
        m_error = std::move(other.m_error);
    }
    return *this;
}

bool SharedMemory::fail(const std::string& what)
{
    m_error = what;
    return false;
}

// Joins a live object or makes a new one; m_existed tells which. Whoever gets the exclusive lock
// without waiting is the creator, and the others wait for a shared lock until the creator has set
// the size.
bool SharedMemory::create(const std::string& name, std::size_t size)
{
    close();
    m_error.clear();
    const std::string object = namedObjectName(name);
    if (object.empty())
        return fail("invalid shared memory name: \"" + name + "\"");
    if (size == 0)
        return fail("shared memory size is zero");
    m_name = "/" + object;

    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // Owner only: a mapping may carry a command line that another
        // program runs, and nobody else may write it.
        const int fd = shm_open(m_name.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0)
            return fail(errnoText("shm_open " + m_name, errno));

        bool creator = setRecordLock(fd, F_WRLCK, false);
        if (!creator) {
            // These two errors mean that somebody else holds a lock; other errors are real
            // failures.
            if (errno != EAGAIN && errno != EACCES) {
                const int error = errno;
                ::close(fd);
                return fail(errnoText("lock " + m_name, error));
            }
            if (!setRecordLock(fd, F_RDLCK, true)) {
                const int error = errno;
                ::close(fd);
                return fail(errnoText("lock " + m_name, error));
            }
            // Everyone else let go between the two locks: what is left is
            // stale, so make it anew.
            if (!othersHold(fd))
                creator = setRecordLock(fd, F_WRLCK, false);
        }
        // The last holder may have removed the name while this call waited for its lock, so go
        // back and open whatever the name leads to now.
        if (!nameLeadsTo(fd, m_name)) {
            ::close(fd);
            continue;
        }

        if (creator) {
            // Cutting the file to zero first discards a dead holder's bytes, so the new object
            // starts out filled with zeros.
            if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0
                || !setRecordLock(fd, F_RDLCK, false)) {
                const int error = errno;
                // The name goes before the descriptor closes and frees the lock. An opener waiting
                // for that lock then finds that the name leads elsewhere and starts over, instead
                // of joining a half-made object.
                shm_unlink(m_name.c_str());
                ::close(fd);
                return fail(errnoText("initialise " + m_name, error));
            }
        } else {
            struct stat st {};
            // A joined object may grow but is not shrunk, since others may have mapped all of it.
            // Asking for 8192 bytes of a 4096-byte object extends it; asking for 1000 leaves it at
            // 4096.
            if (fstat(fd, &st) != 0
                || (static_cast<std::size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
                const int error = errno;
                ::close(fd);
                return fail(errnoText("resize " + m_name, error));
            }
        }
        m_fd = fd;
        m_existed = !creator;
        if (!map(size)) {
            const std::string error = m_error;
            close();
            return fail(error);
        }
        return true;
    }
    return fail("shared memory " + m_name + " keeps vanishing");
}

// Takes the shared lock before looking for other holders, so it waits out a creator that is still
// initialising. An object nobody else holds is reported as missing, even though its file was
// there.
bool SharedMemory::openExisting(const std::string& name)
{
    close();
    m_error.clear();
    const std::string object = namedObjectName(name);
    if (object.empty())
        return fail("invalid shared memory name: \"" + name + "\"");
    m_name = "/" + object;

    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const int fd = shm_open(m_name.c_str(), O_RDWR, 0);
        if (fd < 0)
            return fail(errnoText("shm_open " + m_name, errno));
        if (!setRecordLock(fd, F_RDLCK, true)) {
            const int error = errno;
            ::close(fd);
            return fail(errnoText("lock " + m_name, error));
        }
        if (!nameLeadsTo(fd, m_name)) {
            ::close(fd);
            continue;
        }
        if (!othersHold(fd)) {
            // Left behind by holders that died; clear it away.
            if (setRecordLock(fd, F_WRLCK, false) && nameLeadsTo(fd, m_name))
                shm_unlink(m_name.c_str());
            ::close(fd);
            return fail("shared memory " + m_name + " does not exist");
        }
        m_fd = fd;
        m_existed = true;
        return true;
    }
    return fail("shared memory " + m_name + " keeps vanishing");
}

// A size of 0 maps the whole object. The previous mapping is dropped first, so pointers into it
// become invalid even when this call fails.
bool SharedMemory::map(std::size_t size)
{
    unmap();
    if (m_fd < 0)
        return fail("shared memory not open");
    struct stat st {};
    if (fstat(m_fd, &st) != 0)
        return fail(errnoText("fstat " + m_name, errno));
    const auto objectSize = static_cast<std::size_t>(st.st_size);
    if (size == 0)
        size = objectSize;
    if (size == 0)
        return fail("shared memory " + m_name + " is empty");
    // Touching whole pages past the end of the file would raise SIGBUS, so a larger request is
    // refused here.
    if (size > objectSize)
        return fail("shared memory " + m_name + " holds " + std::to_string(objectSize)
                    + " bytes, fewer than " + std::to_string(size));
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (data == MAP_FAILED)
        return fail(errnoText("mmap " + m_name, errno));
    m_data = data;
    m_size = size;
    return true;
}

void SharedMemory::unmap()
{
    if (m_data) {
        munmap(m_data, m_size);
        m_data = nullptr;
        m_size = 0;
    }
}

void SharedMemory::close()
{
    unmap();
    if (m_fd >= 0) {
        // The exclusive lock is granted without waiting only when no other handle holds a shared
        // one, so success means this is the last holder. The name check keeps it from unlinking a
        // newer object that took over the name.
        if (setRecordLock(m_fd, F_WRLCK, false) && nameLeadsTo(m_fd, m_name))
            shm_unlink(m_name.c_str());
        ::close(m_fd);
        m_fd = -1;
    }
    m_existed = false;
}

// Removes only the name. Handles already open keep their memory, while the next create() under
// this name makes a separate object.
bool SharedMemory::remove(const std::string& name)
{
    const std::string object = namedObjectName(name);
    if (object.empty())
        return false;
    return shm_unlink(("/" + object).c_str()) == 0;
}

} // namespace plat
