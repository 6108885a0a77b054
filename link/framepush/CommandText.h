#pragma once

// The command line framepush reads from the shared memory block: the text of
// the view up to its terminating zero.

#include <cstddef>
#include <cstring>
#include <string>

namespace framepush {

constexpr std::size_t kViewSize = 2600;

// False (and nothing taken) when the view holds no zero: the line may have
// been cut short, and a cut line can still name a command, just not the one
// that was meant.
inline bool terminatedText(const char* view, std::size_t size, std::string& text)
{
    const void* zero = std::memchr(view, '\0', size);
    if (zero == nullptr)
        return false;
    text.assign(view, static_cast<const char*>(zero));
    return true;
}

} // namespace framepush
