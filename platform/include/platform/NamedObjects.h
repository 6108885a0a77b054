#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// The name under which a machine-wide object lives: a leading "Global//" or
// "Global\\" is dropped, and so is every slash and backslash. Empty when
// nothing usable is left.
std::string namedObjectName(const std::string& name);

// A mutex shared by every process on the machine, found by name. The lock is
// an flock on a file in /dev/shm, so the kernel releases it when the holder
// dies. Like a Windows mutex it belongs to the thread that took it, that
// thread may take it again (each lock needs its unlock), and another thread
// or another handle of the same name waits.
class NamedMutex {
public:
    NamedMutex();
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();

    NamedMutex(NamedMutex&&) noexcept;
    NamedMutex& operator=(NamedMutex&&) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens or creates the mutex; it starts unowned.
    bool open(const std::string& name);
    void close();
    bool isOpen() const;

    // Each returns true when the calling thread owns the mutex afterwards.
    bool lock();
    bool lock(std::uint32_t timeoutMs);
    bool tryLock() { return lock(0); }
    // False when the calling thread does not own the mutex.
    bool unlock();

    const std::string& errorText() const;

private:
    struct State;
    // A negative timeout waits without limit.
    bool lockWithin(std::int64_t timeoutMs);

    std::unique_ptr<State> m_state;
};

// A named block of shared memory (shm_open + mmap). As with a Windows
// mapping, the object lives while some handle holds it: one whose holders
// all closed or died counts as absent, and the last holder to close removes
// it. A new object starts zero-filled.
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();

    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the object or opens the live one of that name, and maps `size`
    // bytes (an existing smaller object grows). alreadyExisted() tells which.
    bool create(const std::string& name, std::size_t size);
    // Opens a live object without mapping it; false when there is none.
    bool openExisting(const std::string& name);
    // Maps the first `size` bytes, the whole object for 0; false when the
    // object is smaller.
    bool map(std::size_t size = 0);
    void close();

    bool isOpen() const { return m_fd >= 0; }
    bool alreadyExisted() const { return m_existed; }
    void* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    const std::string& errorText() const { return m_error; }

    // Removes the name at once, held or not; handles keep their memory.
    static bool remove(const std::string& name);

private:
    bool fail(const std::string& what);
    void unmap();

    int m_fd = -1;
    void* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_existed = false;
    std::string m_name;
    std::string m_error;
};

} // namespace plat
