// The replies of XCB requests for the X11 backend's files, checked where they arrive. No
// XCB header enters here: XCB's types come in as the template's arguments.
#pragma once

#include <cstdlib>
#include <memory>

struct xcb_connection_t;

// A reply of XCB, freed with free().
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Waits for the reply to a request. A failed request gives none; its error, filled in by
// the wait, is freed here, since nothing else is kept of it.
template<typename T, typename Cookie, typename Error>
Reply<T> reply_of(xcb_connection_t* c, Cookie cookie, T* (*wait)(xcb_connection_t*, Cookie, Error**))
{
    Error* error = nullptr;
    T* const reply = wait(c, cookie, &error);
    std::free(error);
    return Reply<T>(reply, &std::free);
}
