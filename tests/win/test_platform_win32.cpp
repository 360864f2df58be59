// The real Win32 backend, run under wine: version resources of real executables made
// by windres, process paths, child windows of another process and the foreground window.
#include "win/platform.h"
#include "win/win32_text.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string own_path()
{
    wchar_t buffer[2048];
    // The count excludes the terminating null. wchar_t is 16 bits wide on Windows, so the buffer
    // can be viewed as UTF-16.
    DWORD const n = GetModuleFileNameW(nullptr, buffer, 2048);
    return utf8_from_utf16(std::u16string_view(reinterpret_cast<char16_t const*>(buffer), n));
}

// A fixture executable beside this test.
std::string fixture(char const* name)
{
    auto path = own_path();
    // Keeps the backslash: C:\t\a.exe with b.exe gives C:\t\b.exe.
    return path.substr(0, path.find_last_of('\\') + 1) + name;
}

// Runs a child process for one scope. Both handles stay open until the destructor, which also ends
// a child that is still running.
class Process {
public:
    explicit Process(std::string const& command_line)
    {
        // CreateProcessW may write into the command line, so it needs a mutable buffer. With no
        // application name given, the program is the first token, which is why callers put quotes
        // around the path.
        auto wide = utf16_from_utf8(command_line);
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        m_started = CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(wide.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_info);
    }
    ~Process()
    {
        if (!m_started)
            return;
        TerminateProcess(m_info.hProcess, 0);
        // TerminateProcess can return before the process has ended, so wait for it, at most five
        // seconds.
        WaitForSingleObject(m_info.hProcess, 5000);
        CloseHandle(m_info.hThread);
        CloseHandle(m_info.hProcess);
    }
    bool started() const { return m_started; }
    DWORD pid() const { return m_info.dwProcessId; }
    void wait() { WaitForSingleObject(m_info.hProcess, 10000); }

private:
    BOOL m_started = FALSE;
    PROCESS_INFORMATION m_info {};
};

HWND make_window(HWND parent = nullptr)
{
    DWORD const style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    // STATIC is a class the system registers itself, so no window class or procedure has to be set
    // up here.
    return CreateWindowExW(0, L"STATIC", L"orven test", style, 0, 0, 200, 200, parent, nullptr, nullptr, nullptr);
}

// Handles what is queued and returns without blocking. PeekMessageW also delivers messages sent
// from other threads, whose senders wait until this thread does so.
void pump_messages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

}

TEST(Win32Platform, reads_the_description_from_the_version_resource)
{
    struct Case {
        char const* name;
        std::string path;
        std::optional<std::string> description;
    };
    // The long case expects three runs of 20 characters, 60 in all. A missing version resource, a
    // missing file and a blank description give the same empty result.
    Case const cases[] = {
        { "the translation table's language comes first", fixture("fixture_thai.exe"), "\xE0\xB9\x82\xE0\xB8\x9B\xE0\xB8\xA3\xE0\xB9\x81\xE0\xB8\x81\xE0\xB8\xA3\xE0\xB8\xA1 ORVEN" },
        { "a language without strings falls back to US English", fixture("fixture_fallback.exe"), "English Fallback" },
        { "white space only is no description", fixture("fixture_blank.exe"), std::nullopt },
        { "80 characters keep 60 after trimming", fixture("fixture_long.exe"), "0123456789abcdefghij0123456789abcdefghij0123456789abcdefghij" },
        { "no version resource", fixture("fixture_plain.exe"), std::nullopt },
        { "a file that does not exist", fixture("no_such_file.exe"), std::nullopt },
    };
    auto platform = make_platform();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform->file_description(c.path), c.description);
    }
}

TEST(Win32Platform, gives_the_image_path_of_a_running_process_only)
{
    auto platform = make_platform();
    EXPECT_EQ(platform->process_exe_path(GetCurrentProcessId()), own_path());

    // The pid outlives the block, whose end closes the handles; an open handle would keep the
    // ended process's object alive.
    DWORD ended = 0;
    {
        Process process("\"" + fixture("fixture_plain.exe") + "\"");
        ASSERT_TRUE(process.started());
        ended = process.pid();
        process.wait();
    }
    // The server lets go of an ended process a moment after its last handle closed.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !platform->process_exe_path(ended).has_value();
        if (!gone)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(platform->process_exe_path(0), std::nullopt);
}

TEST(Win32Platform, finds_the_child_window_of_another_process)
{
    auto platform = make_platform();
    HWND const frame = make_window();
    ASSERT_NE(frame, nullptr);
    auto const handle = reinterpret_cast<std::uint64_t>(frame);
    auto const own_pid = static_cast<std::uint32_t>(GetCurrentProcessId());

    // Children of the frame's own process do not count.
    ASSERT_NE(make_window(frame), nullptr);
    EXPECT_EQ(platform->other_process_child(handle, own_pid), std::nullopt);

    // The frame's handle travels as bare hexadecimal text in the argument, such as 1a2b for
    // 0x1a2b; 64 bits need at most 16 digits.
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(handle));
    Process child("\"" + fixture("fixture_plain.exe") + "\" child " + hex);
    ASSERT_TRUE(child.started());
    std::optional<std::uint32_t> found;
    for (int i = 0; i < 250 && !found; ++i) {
        // Creating a child window under another process's parent can send that parent messages, so
        // the frame's thread must keep pumping or the child process could stall. The loop allows
        // about five seconds.
        pump_messages();
        found = platform->other_process_child(handle, own_pid);
        if (!found)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(found, static_cast<std::uint32_t>(child.pid()));
    DestroyWindow(frame);
}

TEST(Win32Platform, reports_the_foreground_window_and_its_process)
{
    auto platform = make_platform();
    HWND const window = make_window();
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window);
    pump_messages();
    auto const front = platform->foreground_process();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->window, reinterpret_cast<std::uint64_t>(window));
    EXPECT_EQ(front->pid, static_cast<std::uint32_t>(GetCurrentProcessId()));
    DestroyWindow(window);
}

TEST(Win32Platform, idle_time_drops_with_input_and_grows_without)
{
    auto platform = make_platform();
    INPUT input {};
    input.type = INPUT_MOUSE;
    // Without MOUSEEVENTF_ABSOLUTE these are relative movements, so the pointer shifts slightly
    // from wherever it is.
    input.mi.dx = 3;
    input.mi.dy = 3;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
    pump_messages();
    EXPECT_EQ(platform->idle_seconds(), 0u);
    bool grew = false;
    // Up to 150 sleeps of 20 ms give about three seconds for the count to reach one.
    for (int i = 0; i < 150 && !grew; ++i) {
        grew = platform->idle_seconds() >= 1;
        if (!grew)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(grew);
}
