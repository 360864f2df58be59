// An owning reference to a GObject: unref on destruction, no copies. Backend-internal.
#pragma once

#include <glib-object.h>

#include <utility>

namespace shell {

// A plain function as a GLib signal callback (lambdas with commas do not fit G_CALLBACK).
template<typename R, typename... Args>
GCallback as_callback(R (*function)(Args...))
{
    return reinterpret_cast<GCallback>(function);
}

template<typename T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over a reference the caller owns.
    explicit GObjectRef(T* object)
        : m_object(object)
    {
    }
    GObjectRef(GObjectRef&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectRef& operator=(GObjectRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    GObjectRef(GObjectRef const&) = delete;
    GObjectRef& operator=(GObjectRef const&) = delete;
    ~GObjectRef() { reset(); }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset()
    {
        if (m_object)
            g_object_unref(std::exchange(m_object, nullptr));
    }

private:
    T* m_object = nullptr;
};

}
