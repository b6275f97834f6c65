// Recordings of a run as animated GIFs (interface; the writer is being built).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clock.h"
#include "screen.h"

namespace pc {

// RunFiles passes raw when its run context has raw_shape set, and monitor otherwise.
enum class RecordShape { monitor, raw };

class GifRecording {
public:
    // Gives either the recording, owned by the caller, or a string with the reason there is none;
    // the caller must see which it holds before taking the pointer.
    static std::variant<std::unique_ptr<GifRecording>, std::string> create(const std::string& path, RecordShape shape);
    ~GifRecording();
    // An empty result means success, here and in finish; a string is the reason for failure.
    std::optional<std::string> page_shown(const Picture& picture, Micros t);
    std::optional<std::string> finish(Micros t);
    const std::string& path() const;
    static void finish_all_in_emergency();
};

struct GifFrame {
    int width, height;
    std::vector<std::uint8_t> pixels;
    std::vector<std::array<std::uint8_t, 3>> palette;
    int delay_cs;
};
std::optional<std::vector<GifFrame>> read_gif(const std::string& path);

}  // namespace pc
