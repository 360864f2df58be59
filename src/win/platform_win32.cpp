// The desktop queries on Windows, each a short sequence of Win32 calls. No query keeps
// state or a handle, and none reports an error: a failed call gives nothing.
#include "win/platform.h"
#include "win/win32_text.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

namespace {

constexpr DWORD IMAGE_PATH_UNITS = 1024;

struct ChildSearch {
    DWORD owner_pid;
    DWORD found_pid;
};

BOOL CALLBACK visit_child(HWND child, LPARAM param)
{
    auto& search = *reinterpret_cast<ChildSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(child, &pid);
    if (pid == 0 || pid == search.owner_pid)
        return TRUE;
    search.found_pid = pid;
    return FALSE;
}

class Win32Platform final : public Platform {
public:
    virtual std::optional<ForegroundProcess> foreground_process() override
    {
        HWND const window = GetForegroundWindow();
        if (!window)
            return std::nullopt;
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == 0)
            return std::nullopt;
        return ForegroundProcess { reinterpret_cast<std::uint64_t>(window), static_cast<std::uint32_t>(pid) };
    }

    virtual std::optional<std::string> process_exe_path(std::uint32_t pid) override
    {
        HANDLE const process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!process || process == INVALID_HANDLE_VALUE)
            return std::nullopt;
        std::vector<wchar_t> buffer(IMAGE_PATH_UNITS, L'\0');
        DWORD size = IMAGE_PATH_UNITS;
        BOOL const ok = QueryFullProcessImageNameW(process, 0, buffer.data(), &size);
        CloseHandle(process);
        // A path that does not fit the buffer fails here as well.
        if (!ok)
            return std::nullopt;
        return utf8_from_utf16(std::u16string_view(reinterpret_cast<char16_t const*>(buffer.data()), size));
    }

    virtual std::optional<std::uint32_t> other_process_child(std::uint64_t window, std::uint32_t owner_pid) override
    {
        ChildSearch search { owner_pid, 0 };
        EnumChildWindows(reinterpret_cast<HWND>(window), visit_child, reinterpret_cast<LPARAM>(&search));
        if (search.found_pid == 0)
            return std::nullopt;
        return static_cast<std::uint32_t>(search.found_pid);
    }

    virtual std::optional<std::string> file_description(std::string const& image_path) override
    {
        auto const path = utf16_from_utf8(image_path);
        auto const* wide = reinterpret_cast<wchar_t const*>(path.c_str());
        DWORD const size = GetFileVersionInfoSizeW(wide, nullptr);
        if (size == 0)
            return std::nullopt;
        std::vector<unsigned char> info(size, 0);
        if (!GetFileVersionInfoW(wide, 0, size, info.data()))
            return std::nullopt;
        void* table = nullptr;
        UINT table_bytes = 0;
        if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &table, &table_bytes))
            table_bytes = 0;
        for (auto const& [language, code_page] : translation_pairs(table, table_bytes)) {
            auto const block = description_sub_block(language, code_page);
            void* text = nullptr;
            UINT units = 0;
            if (!VerQueryValueW(info.data(), reinterpret_cast<wchar_t const*>(block.c_str()), &text, &units) || units < 2)
                continue;
            if (auto description = description_text(std::u16string_view(static_cast<char16_t const*>(text), units)))
                return description;
        }
        return std::nullopt;
    }

    virtual std::uint64_t idle_seconds() override
    {
        LASTINPUTINFO info {};
        info.cbSize = sizeof info;
        if (!GetLastInputInfo(&info))
            return 0;
        return idle_seconds_between(GetTickCount(), info.dwTime);
    }
};

}

std::unique_ptr<Platform> make_platform()
{
    return std::make_unique<Win32Platform>();
}
