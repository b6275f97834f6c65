// Any values for the settings (the input, split at NUL bytes, gives them in turn; a missing
// one is unset). Each is accepted as it is, or refused in one short line naming it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <variant>

#include "settings.h"

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// The order matters: the checks at the end pick values by position, so 3 is TRAMOL_FRAMES and 9 is
// TRAMOL_SAVE_DIR.
constexpr const char* kNames[] = {"TRAMOL_VIDEO",        "TRAMOL_MOUSE",    "TRAMOL_SCALE",           "TRAMOL_FRAMES",
                                  "TRAMOL_INPUT",        "TRAMOL_RECORD",   "TRAMOL_RECORD_SHAPE",    "TRAMOL_SCREENSHOT",
                                  "TRAMOL_RECORD_INPUT", "TRAMOL_SAVE_DIR", "TRAMOL_TERMINAL_PICTURE"};
constexpr int kCount = static_cast<int>(std::size(kNames));

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string values[kCount];
    bool set[kCount] = {};
    std::size_t at = 0;
    // With at == size allowed, a trailing NUL still yields a set, empty value: "a" and a NUL set
    // two names, while "a" alone moves at to 2, past size 1, and sets one. Empty input sets the
    // first name to an empty string.
    for (int n = 0; n < kCount && at <= size; ++n) {
        const void* nul = std::memchr(data + at, 0, size - at);
        const std::size_t end = nul ? static_cast<const std::uint8_t*>(nul) - data : size;
        values[n].assign(reinterpret_cast<const char*>(data + at), end - at);
        set[n] = true;
        at = end + 1;
    }
    // Answers as getenv would: a null pointer for an unset name, an empty string for one set to
    // nothing.
    const auto parsed = pc::parse_settings([&](const char* name) -> const char* {
        for (int n = 0; n < kCount; ++n)
            if (std::strcmp(name, kNames[n]) == 0) return set[n] ? values[n].c_str() : nullptr;
        check(false);  // a setting this target does not know
        return nullptr;
    });
    if (!parsed.ok()) {
        const std::string* message = &parsed.reason();
        check(message->size() < 700);
        for (char c : *message) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        bool named = false;
        // A match at position 0 only. The "=" keeps TRAMOL_RECORD from matching a message that
        // begins with TRAMOL_RECORD_INPUT=.
        for (const char* name : kNames) named = named || message->rfind(std::string(name) + "=", 0) == 0;
        check(named);
        return 0;
    }
    const auto& settings = parsed.value();
    // An unset name left its entry in values empty, so these comparisons also require an empty
    // path for it.
    check(settings.frames_dir == values[3]);
    check(settings.input_path == values[4]);
    check(settings.record_path == values[5] && settings.screenshot_path == values[7] && settings.record_input_path == values[8]);
    // Unset and empty both have to come out as the current directory.
    check(settings.save_dir == (values[9].empty() ? "." : values[9]));
    check(settings.frames_dir.size() <= pc::kMaxPathBytes && settings.input_path.size() <= pc::kMaxPathBytes);
    return 0;
}
