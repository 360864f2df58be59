// The real program's page in WebKitGTK on the headless desktop: the splash, the first-run
// introduction, the Today tab once it ends, and the rest weekdays kept across a restart.
#include "desktop_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;

struct Shot {
    int w = 0;
    int h = 0;
    std::string rgb;

    bool valid() const { return w > 0 && h > 0 && rgb.size() == static_cast<size_t>(w) * h * 3; }
    int at(int x, int y, int c) const { return static_cast<unsigned char>(rgb[(static_cast<size_t>(y) * w + x) * 3 + c]); }

    // Pixels of a box (fractions of the window or pixels from its edges) that pass a test.
    template<typename Test>
    int count(int x0, int y0, int x1, int y1, Test test) const
    {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
                n += test(at(x, y, 0), at(x, y, 1), at(x, y, 2)) ? 1 : 0;
        return n;
    }
};

Shot grab(std::string const& window)
{
    Shot shot;
    auto const info = sh("xwininfo -id " + window);
    std::smatch m;
    if (std::regex_search(info, m, std::regex("Width: (\\d+)")))
        shot.w = std::stoi(m[1]);
    if (std::regex_search(info, m, std::regex("Height: (\\d+)")))
        shot.h = std::stoi(m[1]);
    shot.rgb = sh("import -window " + window + " -depth 8 rgb:- 2>/dev/null");
    return shot;
}

// Far from the page's ground #0E1013: something is drawn there.
bool drawn(int r, int g, int b) { return std::abs(r - 14) + std::abs(g - 16) + std::abs(b - 19) > 60; }
bool green(int r, int g, int b) { return g > 120 && g > r + 50 && g > b + 20; }
bool white(int r, int g, int b) { return r > 225 && g > 225 && b > 225; }
// The switched-on rest chip #9B8AE0.
bool rest_chip(int r, int g, int b) { return std::abs(r - 155) < 14 && std::abs(g - 138) < 14 && std::abs(b - 224) < 14; }
// The close button's hover ground, rgba(232,90,90,.85) on the bar.
bool red(int r, int g, int b) { return r > 150 && g < 130 && b < 130; }

bool splash(Shot const& s) { return s.count(s.w / 2 - 80, s.h * 3 / 10, s.w / 2 + 80, s.h * 11 / 20, green) > 100 && s.count(0, s.h - 90, s.w, s.h - 10, drawn) < 50; }
// The close button at the bar's right end (40 × 32, 6 px in) drawn with its hover ground.
bool close_hovered(Shot const& s) { return s.count(s.w - 46, 6, s.w - 6, 38, red) > 400; }
bool introduction(Shot const& s) { return s.count(s.w - 150, s.h - 90, s.w - 10, s.h - 10, white) > 500; }
bool today(Shot const& s)
{
    bool const tab_bar = s.count(s.w / 2 - 170, s.h - 80, s.w / 2 + 170, s.h - 16, drawn) > 800;
    bool const dial = s.count(s.w / 2 - 134, 150, s.w / 2 + 134, 460, drawn) > 2000;
    return tab_bar && dial && !introduction(s);
}

// Where the introduction's lit dot starts: a white pill of 26 px at the foot's left end,
// the other dots being 7 px and grey; -1 when none is there.
int lit_dot(Shot const& s)
{
    for (int y = std::max(0, s.h - 90); y < s.h - 10; ++y) {
        int run = 0;
        for (int x = 0; x < s.w / 2; ++x) {
            run = white(s.at(x, y, 0), s.at(x, y, 1), s.at(x, y, 2)) ? run + 1 : 0;
            if (run >= 20)
                return x - run + 1;
        }
    }
    return -1;
}

// The switched-on rest chips on one row: runs of chip colour at least 24 px wide.
struct Chips {
    int count = 0;
    int first_x = 0;
    int y = 0;

    bool operator==(Chips const&) const = default;
};

Chips rest_chips(Shot const& s)
{
    Chips best;
    for (int y = 0; y < s.h; ++y) {
        Chips row { 0, 0, y };
        for (int x = 0; x < s.w;) {
            int run = 0;
            while (x + run < s.w && rest_chip(s.at(x + run, y, 0), s.at(x + run, y, 1), s.at(x + run, y, 2)))
                ++run;
            // A chip is a solid pill: its fill runs at least 10 px down near its left end,
            // where a ring's arc in the same colour is only a few pixels thick.
            auto solid = [&] {
                int down = 0;
                int const cx = x + 5;
                for (int yy = y; yy < s.h && rest_chip(s.at(cx, yy, 0), s.at(cx, yy, 1), s.at(cx, yy, 2)); ++yy)
                    ++down;
                return down >= 10;
            };
            if (run >= 24 && solid()) {
                if (row.count++ == 0)
                    row.first_x = x + run / 2;
            }
            x += std::max(run, 1);
        }
        if (row.count > best.count)
            best = row;
    }
    return best;
}

void click(std::string const& window, int x, int y)
{
    sh("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// Moves the pointer to a point of the window, with no press.
void point(std::string const& window, int x, int y)
{
    sh("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
}

// Keeps a screenshot of the window for a human to look at; a screenshot that cannot be kept
// fails the test.
void keep(std::string const& window, std::string const& name)
{
    auto const file = std::filesystem::path(ORVEN_SHOTS) / (name + ".png");
    std::error_code gone;
    std::filesystem::remove(file, gone);
    sh("import -window " + window + " " + file.string() + " 2>/dev/null");
    std::error_code error;
    auto const size = std::filesystem::file_size(file, error);
    EXPECT_TRUE(!error && size > 0) << "the screenshot " << file << " was kept";
}

// Scrolls the Today page down until the fire card's rest chips are in view and at rest, and
// gives them, or nothing once it failed naming what it waited for. The wheel scrolls smoothly,
// and two looks finding the chips in one place come from a repaint that stalled mid-scroll
// too. So the pointer then goes over the close button: a look that draws it hovered was drawn
// after those two, and with the chips still in their place there the scroll has ended.
std::optional<Chips> scroll_to_rest_chips(std::string const& window)
{
    auto const end = std::chrono::steady_clock::now() + 120s;
    int steps = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::optional<Chips> last;
        int width = 0;
        bool const alike = eventually([&] {
            auto const shot = grab(window);
            auto const chips = rest_chips(shot);
            width = shot.w;
            bool const same = shot.valid() && last && chips == *last;
            last = chips;
            return same;
        }, 10s);
        if (!alike) {
            ADD_FAILURE() << "two looks alike at the Today page after " << steps << " wheel clicks";
            return std::nullopt;
        }
        if (last->count == 0) {
            if (steps >= 40) {
                ADD_FAILURE() << "the fire card's rest chips in view within " << steps << " wheel clicks";
                return std::nullopt;
            }
            sh("xdotool mousemove --window " + window + " " + std::to_string(width / 2) + " 300 click --repeat 2 --delay 60 5");
            steps += 2;
            continue;
        }
        point(window, width - 26, 22);
        Shot hovered;
        if (!eventually([&] { hovered = grab(window); return hovered.valid() && close_hovered(hovered); }, 10s)) {
            ADD_FAILURE() << "the close button drawn hovered with the pointer over it";
            return std::nullopt;
        }
        point(window, last->first_x, last->y);
        if (!eventually([&] { auto const shot = grab(window); return shot.valid() && !close_hovered(shot); }, 10s)) {
            ADD_FAILURE() << "the close button drawn without its hover once the pointer left it";
            return std::nullopt;
        }
        if (rest_chips(hovered) == *last)
            return last;
    }
    ADD_FAILURE() << "the rest chips in one place in a look drawn after the two that found them there";
    return std::nullopt;
}

// The mapped main window, owned by the program or its page host (a hidden 10 × 10 group
// leader carries the name too).
std::string shown_window(Program& program)
{
    std::string window;
    eventually([&] {
        auto owners = children_of(program.pid());
        owners.push_back(program.pid());
        for (auto owner : owners) {
            std::istringstream ids(sh("xdotool search --pid " + std::to_string(owner) + " --name '^ORVEN$' 2>/dev/null"));
            for (std::string id; ids >> id;) {
                if (is_mapped(id) && grab(id).w > 100)
                    window = id;
            }
        }
        return !window.empty();
    }, 30s);
    return window;
}

}

TEST(PageDesktop, splash_then_introduction_then_today_and_rest_days_survive_a_restart)
{
    TestUser user;
    Program first(ORVEN_PROGRAM, {}, user.env());
    auto const window = shown_window(first);
    ASSERT_FALSE(window.empty()) << "the page showed its window";

    // The first page drawn is the splash, its ring part way drawn in its 1.5 s. Watched
    // from the mapping on, since a busy machine may take its time to draw at all.
    Shot shot;
    ASSERT_TRUE(eventually([&] {
        shot = grab(window);
        return shot.valid() && (splash(shot) || introduction(shot) || today(shot));
    }, 15s)) << "the page was drawn";
    keep(window, "program-splash");
    EXPECT_TRUE(splash(shot)) << "the splash is the first thing seen";

    ASSERT_TRUE(eventually([&] { shot = grab(window); return shot.valid() && introduction(shot); }, 15s))
        << "a first start shows the introduction";
    EXPECT_FALSE(today(shot));
    keep(window, "program-introduction");

    // "ต่อไป" three times, each showing the next slide's dot, then "เริ่มเลย": the white
    // pill at the foot's right end.
    for (int slide = 2; slide <= 4; ++slide) {
        int const dot = lit_dot(shot);
        ASSERT_GE(dot, 0) << "the lit dot of slide " << slide - 1;
        click(window, shot.w - 75, shot.h - 49);
        ASSERT_TRUE(eventually([&] { shot = grab(window); return shot.valid() && lit_dot(shot) > dot; }, 10s))
            << "the dot of slide " << slide << " lit";
    }
    click(window, shot.w - 75, shot.h - 49);
    ASSERT_TRUE(eventually([&] { shot = grab(window); return shot.valid() && today(shot); }, 15s))
        << "finishing the introduction shows Today";
    keep(window, "program-today");

    auto const chips = scroll_to_rest_chips(window);
    ASSERT_TRUE(chips) << "the fire card's rest chips came into view and to rest";
    keep(window, "program-fire");
    ASSERT_EQ(chips->count, 2) << "Saturday and Sunday are rest days by default";
    // Saturday's chip comes first; Sunday's, the one left on, lies to its right on its row.
    click(window, chips->first_x, chips->y);
    Chips left;
    ASSERT_TRUE(eventually([&] {
        shot = grab(window);
        left = rest_chips(shot);
        return shot.valid() && left.count == 1 && left.first_x > chips->first_x + 12 && std::abs(left.y - chips->y) <= 3;
    }, 5s)) << "Saturday is no longer a rest day and Sunday still is";

    ASSERT_TRUE(choose_menu_entry(first.pid(), "ออกจาก ORVEN"));
    ASSERT_EQ(first.wait_exit(10s), 0);

    Program second(ORVEN_PROGRAM, {}, user.env());
    auto const again = shown_window(second);
    ASSERT_FALSE(again.empty()) << "the page showed its window after the restart";
    ASSERT_TRUE(eventually([&] { shot = grab(again); return shot.valid() && today(shot); }, 15s))
        << "a finished introduction is not shown again";
    auto const kept = scroll_to_rest_chips(again);
    ASSERT_TRUE(kept) << "the fire card's rest chips came into view and to rest after the restart";
    EXPECT_EQ(kept->count, 1) << "the rest weekdays were kept by the web view";
    EXPECT_NEAR(kept->first_x, left.first_x, 3) << "Sunday is the rest day kept";

    ASSERT_TRUE(choose_menu_entry(second.pid(), "ออกจาก ORVEN"));
    EXPECT_EQ(second.wait_exit(10s), 0);
}
