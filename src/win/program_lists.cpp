#include "win/program_lists.h"
#include "base/text.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::string_view, 24> ignored {
    "ORVEN", "LockApp", "LogonUI", "ScreenClippingHost", "ShellExperienceHost", "SearchHost",
    "StartMenuExperienceHost", "ApplicationFrameHost", "ShellHost", "TextInputHost", "PickerHost",
    "Widgets", "WidgetBoard", "consent", "CredentialUIBroker", "OpenWith", "rundll32",
    "UserOOBEBroker", "SystemSettingsAdminFlows", "SnippingTool", "ScreenSketch", "GameBar",
    "GameBarFTServer", "NVIDIA Overlay",
};

constexpr std::array<std::string_view, 2> browsers { "chrome", "msedge" };

constexpr std::array<std::string_view, 30> tools {
    "explorer", "notepad", "mspaint", "calc", "cmd", "powershell", "pwsh", "regedit", "taskmgr",
    "mmc", "control", "write", "wordpad", "charmap", "magnify", "osk", "mstsc", "msinfo32",
    "perfmon", "resmon", "eventvwr", "cleanmgr", "SnippingTool", "ScreenSketch",
    "WindowsTerminal", "wt", "conhost", "notepad++", "xpsrchvw", "wmplayer",
};

constexpr std::array<std::string_view, 9> game_folders {
    "\\steamapps\\common\\", "\\epic games\\", "\\riot games\\valorant\\",
    "\\riot games\\league of legends\\", "\\ubisoft game launcher\\games\\", "\\xboxgames\\",
    "\\gog galaxy\\games\\", "\\ea games\\", "\\battle.net\\games\\",
};

constexpr std::size_t KEY_MAX_CHARS = 60;

}

ProgramList const IGNORED_PROCESSES { ignored };
ProgramList const BROWSER_EXES { browsers };
ProgramList const WINDOWS_TOOLS { tools };
ProgramList const GAME_FOLDERS { game_folders };

bool name_in_list(ProgramList list, std::string_view name)
{
    return std::any_of(list.begin(), list.end(), [&](std::string_view entry) { return ascii_iequals(entry, name); });
}

std::string exe_name_from_path(std::string_view path)
{
    auto const slash = path.find_last_of("\\/");
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // "x.exe" is the shortest name that loses its ending; a file called ".exe" keeps it.
    if (name.size() >= 5 && ascii_iequals(name.substr(name.size() - 4), ".exe"))
        name.remove_suffix(4);
    return std::string(utf8_prefix(name, KEY_MAX_CHARS));
}
