#include "graphics_calls.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "formatting.h"
#include "installed_machine.h"

using pc::library::machine;

namespace {

constexpr int kVgaDriver = 9;
constexpr int kVgaTwoPageMode = 1;

// The graphics library's state besides the pixels and the page on screen.
struct GraphicsState {
    int active = 0;  // the page drawn on
    int colour = 15;
    int x = 0, y = 0;  // current position of moveto and lineto
    int fill_pattern = 1, fill_colour = 15;
};
GraphicsState g_state;
std::string g_not_open_reason;  // why the last initgraph did not open the screen

[[noreturn]] void fail_not_initialized()
{
    if (!g_not_open_reason.empty()) pc::tell(g_not_open_reason);
    std::fputs("BGI Error: Graphics not initialized (use 'initgraph')\n", stderr);
    std::exit(255);
}

// The state for an operation that goes to the screen driver: when the screen did not open
// this ends the program as the graphics library does.
GraphicsState& screen()
{
    if (!machine().screen_open()) fail_not_initialized();
    return g_state;
}

// The drawing page as the inline reads find it: after every call that opens or closes the
// screen or chooses the page.
void follow_drawing_page()
{
    pc::library::g_drawing_pixels = machine().screen_open() ? machine().pages.page(g_state.active) : nullptr;
}

bool fits_16_bits(int v) { return v >= INT16_MIN && v <= INT16_MAX; }
bool valid_page(int page) { return page >= 0 && page < pc::Pages::kCount; }

}  // namespace

const std::uint8_t* pc::library::g_drawing_pixels = nullptr;
pc::Machine* pc::library::g_machine = nullptr;

void pc::library::install(Machine& machine) { g_machine = &machine; }

void pc::library::started_over()
{
    g_drawing_pixels = nullptr;  // the screen is closed until the toy opens it again
}

void initgraph(std::int16_t* driver, std::int16_t* mode, const char* /*path: no driver file to load*/)
{
    if (*driver != kVgaDriver || *mode != kVgaTwoPageMode) {
        machine().close_screen();
        g_not_open_reason = "only the VGA driver (9) in mode 1 (640 x 350, 16 colours, two pages) is emulated, not driver " +
            std::to_string(*driver) + " mode " + std::to_string(*mode);
        follow_drawing_page();
        return;
    }
    if (auto reason = machine().open_screen()) {
        g_not_open_reason = *reason;
        follow_drawing_page();
        return;
    }
    g_not_open_reason.clear();
    g_state = GraphicsState{};
    follow_drawing_page();
}

void closegraph()
{
    machine().close_screen();
    follow_drawing_page();
}

void setactivepage(int page)
{
    auto& g = screen();
    if (valid_page(page)) g.active = page;
    follow_drawing_page();
}

void setvisualpage(int page)
{
    screen();
    if (valid_page(page)) machine().show_page(page);
}

void cleardevice()
{
    auto& g = screen();
    machine().pages.clear(g.active, 0);
    g.x = g.y = 0;
    machine().touched(g.active);
}

void setcolor(int colour) { g_state.colour = colour & 15; }

void moveto(int x, int y)
{
    g_state.x = x;
    g_state.y = y;
}

void lineto(int x, int y)
{
    auto& g = screen();
    if (fits_16_bits(g.x) && fits_16_bits(g.y) && fits_16_bits(x) && fits_16_bits(y)) {
        machine().pages.line(g.active, g.x, g.y, x, y, static_cast<std::uint8_t>(g.colour));
        machine().touched(g.active);
    }
    g.x = x;
    g.y = y;
}

void putpixel(int x, int y, int colour)
{
    auto& g = screen();
    machine().pages.put(g.active, x, y, static_cast<std::uint8_t>(colour));
    machine().touched(g.active);
}

unsigned pc::library::getpixel_call(int x, int y) { return machine().pages.get(screen().active, x, y); }

int getmaxx() { return pc::kScreenWidth - 1; }
int getmaxy() { return pc::kScreenHeight - 1; }

void setfillstyle(int pattern, int colour)
{
    g_state.fill_pattern = pattern;
    g_state.fill_colour = colour & 15;
}

void floodfill(int x, int y, int border)
{
    auto& g = screen();
    const auto fill = static_cast<std::uint8_t>(g.fill_pattern == 0 ? 0 : g.fill_colour);
    machine().pages.flood_fill(g.active, x, y, static_cast<std::uint8_t>(border), fill);
    machine().touched(g.active);
}

void getpalette(palettetype* palette)
{
    auto& m = machine();
    palette->size = m.screen_open() ? pc::kColours : 0;
    for (int i = 0; i < pc::kColours; ++i) palette->colors[i] = m.palette.entry(i);
}

void setrgbpalette(int colour, int red, int green, int blue)
{
    screen();
    machine().palette.set_register(colour, red, green, blue);
    machine().touched(machine().visual_page());
}
