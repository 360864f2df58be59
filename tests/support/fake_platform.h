// A desktop that a test arranges by hand: which process is in front, the image path of
// each process, frame-host children, file descriptions and the idle time. Any thread.
#pragma once

#include "win/platform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class FakePlatform final : public Platform {
public:
    // Puts a window of a process with this image path in front (a fresh pid per path).
    void show(std::string const& path)
    {
        std::lock_guard lock(m_mutex);
        auto const pid = pid_of_locked(path);
        m_front = ForegroundProcess { 0x100000u + pid, pid };
    }
    // Nothing in front.
    void show_nothing()
    {
        std::lock_guard lock(m_mutex);
        m_front.reset();
    }
    void set_front(std::optional<ForegroundProcess> front)
    {
        std::lock_guard lock(m_mutex);
        m_front = front;
    }
    // The pid that `show` gives this path.
    std::uint32_t pid_of(std::string const& path)
    {
        std::lock_guard lock(m_mutex);
        return pid_of_locked(path);
    }
    // The process has ended: its path can no longer be read.
    void end_process(std::uint32_t pid)
    {
        std::lock_guard lock(m_mutex);
        m_paths.erase(pid);
    }
    // `other_process_child` of the window in front answers this pid.
    void set_child(std::optional<std::uint32_t> pid)
    {
        std::lock_guard lock(m_mutex);
        m_child = pid;
    }
    void set_description(std::string const& path, std::optional<std::string> description)
    {
        std::lock_guard lock(m_mutex);
        m_descriptions[path] = std::move(description);
    }
    void set_idle_seconds(std::uint64_t seconds)
    {
        std::lock_guard lock(m_mutex);
        m_idle = seconds;
    }
    // Called with each query's name as it begins, before the answer is looked up.
    void on_query(std::function<void(std::string_view)> hook)
    {
        std::lock_guard lock(m_mutex);
        m_on_query = std::move(hook);
    }
    int description_reads(std::string const& path)
    {
        std::lock_guard lock(m_mutex);
        return m_reads[path];
    }

    virtual std::optional<ForegroundProcess> foreground_process() override
    {
        notify("foreground_process");
        std::lock_guard lock(m_mutex);
        return m_front;
    }
    virtual std::optional<std::string> process_exe_path(std::uint32_t pid) override
    {
        notify("process_exe_path");
        std::lock_guard lock(m_mutex);
        auto const it = m_paths.find(pid);
        return it == m_paths.end() ? std::nullopt : std::optional(it->second);
    }
    virtual std::optional<std::uint32_t> other_process_child(std::uint64_t, std::uint32_t owner_pid) override
    {
        notify("other_process_child");
        std::lock_guard lock(m_mutex);
        return m_child && *m_child != owner_pid ? m_child : std::nullopt;
    }
    virtual std::optional<std::string> file_description(std::string const& image_path) override
    {
        notify("file_description");
        std::lock_guard lock(m_mutex);
        ++m_reads[image_path];
        auto const it = m_descriptions.find(image_path);
        return it == m_descriptions.end() ? std::nullopt : it->second;
    }
    virtual std::uint64_t idle_seconds() override
    {
        notify("idle_seconds");
        std::lock_guard lock(m_mutex);
        return m_idle;
    }

private:
    void notify(std::string_view query)
    {
        std::function<void(std::string_view)> hook;
        {
            std::lock_guard lock(m_mutex);
            hook = m_on_query;
        }
        if (hook)
            hook(query);
    }
    std::uint32_t pid_of_locked(std::string const& path)
    {
        for (auto const& [pid, known] : m_paths)
            if (known == path)
                return pid;
        auto const pid = m_next_pid++;
        m_paths[pid] = path;
        return pid;
    }

    std::mutex m_mutex;
    std::optional<ForegroundProcess> m_front;
    std::map<std::uint32_t, std::string> m_paths;
    std::uint32_t m_next_pid = 1000;
    std::optional<std::uint32_t> m_child;
    std::map<std::string, std::optional<std::string>> m_descriptions;
    std::map<std::string, int> m_reads;
    std::uint64_t m_idle = 0;
    std::function<void(std::string_view)> m_on_query;
};
