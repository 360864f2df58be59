// The content security policy a page is served with: the configured policy with the
// script modules' hashes added to script-src. Shared by the shell and the asset generator,
// so the page tests see the very header the program sends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline std::string full_csp(std::string_view csp, std::vector<std::string_view> const& script_hashes)
{
    std::string out(csp);
    if (script_hashes.empty())
        return out;
    auto start = out.find("script-src");
    if (start == std::string::npos) {
        out += "; script-src";
        start = out.find("script-src");
    }
    auto end = out.find(';', start);
    if (end == std::string::npos)
        end = out.size();
    std::string hashes;
    for (auto hash : script_hashes) {
        hashes += ' ';
        hashes += hash;
    }
    out.insert(end, hashes);
    return out;
}

}
