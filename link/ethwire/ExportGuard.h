#pragma once

// The edge of a C entry point. Nothing thrown inside may cross it: the
// caller is C (or another library's C++ built apart), and an exception
// leaving an extern "C" function ends the process. Each export states its
// body once and what it answers when the body throws: the failure result it
// documents anyway.

#include <type_traits>

namespace ethwire {

// The body's result, or `failure` when it throws.
template <class Body>
std::invoke_result_t<Body&> guardedCall(std::invoke_result_t<Body&> failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// As above; `onFailure` also runs (it must not throw), for exports that
// report a failure through an out-parameter as well.
template <class Body, class OnFailure>
std::invoke_result_t<Body&> guardedCall(std::invoke_result_t<Body&> failure, Body&& body,
                                        OnFailure&& onFailure) noexcept
{
    try {
        return body();
    } catch (...) {
        onFailure();
        return failure;
    }
}

// For exports without a result: a throw ends the call quietly.
template <class Body>
void guardedCall(Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace ethwire
