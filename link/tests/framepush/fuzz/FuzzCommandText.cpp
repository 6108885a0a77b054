// framepush runs the command line another process left in a shared memory
// block, so the block's bytes are outside input. Whatever the view holds,
// the line taken must be exactly the bytes before the first zero, and a view
// without a zero must give no line at all; nothing past the view is read.
// (The target checks the text only: running it is the program's business,
// and no fuzz input may reach a command processor.)
//
// Input: the view, cut to the view's size.
#include "CommandText.h"

#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The program maps a view of a fixed size: never an empty one.
    if (size == 0)
        return 0;
    const char* view = reinterpret_cast<const char*>(data);
    const std::size_t viewSize = std::min(size, framepush::kViewSize);
    std::string text = "left from before";
    const bool taken = framepush::terminatedText(view, viewSize, text);
    const void* zero = std::memchr(view, '\0', viewSize);
    check(taken == (zero != nullptr));
    if (!taken) {
        check(text == "left from before");
        return 0;
    }
    check(text.size() < viewSize && view[text.size()] == '\0');
    check(text.find('\0') == std::string::npos);
    check(std::memcmp(text.data(), view, text.size()) == 0);
    return 0;
}
