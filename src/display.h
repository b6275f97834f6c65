// The one interface between the emulated PC and whatever shows its screen.
//
// A display shows the visual page through the palette and reports what the person does.
// It keeps no time of its own and no input state: the clock, the refresh and what input
// means (the key queue, the driver's position) live in the core.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace pc {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 350;
inline constexpr int kColours = 16;

// One colour as the hardware holds it: red, green and blue on the 0..63 scale.
struct Rgb6 {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb6&) const = default;
};

// What is on screen: 640 x 350 colour indices (row by row) and the colour each index shows.
struct Picture {
    const std::uint8_t* pixels;
    const Rgb6* colours;  // kColours entries
};

// Where a display reports input. Positions are already in screen pixels, clamped to
// 0..639 x 0..349; keys are the bytes `getch` returns (0 then a scan code for keys
// without a character).
class InputSink {
public:
    virtual void mouse_moved(int x, int y) = 0;
    virtual void buttons_changed(int mask) = 0;  // 1 left, 2 right, 4 middle
    virtual void key_pressed(std::uint8_t code) = 0;
    virtual void closed() = 0;  // the person ended the run (closed the window, Ctrl+C)

protected:
    ~InputSink() = default;
};

class Display {
public:
    virtual ~Display() = default;  // closing gives the screen back as it was found

    virtual void present(const Picture& picture) = 0;
    virtual void poll(InputSink& sink) = 0;  // never blocks

    // Mouse driver functions 1, 2 and 4 reach the real pointer where there is one.
    virtual void show_pointer(bool /*visible*/) {}
    virtual void warp_pointer(int /*x*/, int /*y*/) {}
};

// Opening a display either gives one or says why not, in one line for a person.
using OpenResult = std::variant<std::unique_ptr<Display>, std::string>;

}  // namespace pc
