/*
 * Makes reproducible scripts of wild mouse input and runs them through a toy's model or the toy
 * itself. wild_run writes the script and passes the same moves through a mouse driver of its own,
 * recording the position at each frame. soak_model first compares model and toy over a short run,
 * then steps the model alone over the long one; soak_program gives the long script to the real
 * program. Both depend on first_frame and next_frame matching the toy's timing.
 */
#include "soak.h"

#include <random>

#include "mouse_driver.h"

namespace test {

namespace {

// The clock at each frame's mouse read, which is also the key test before it.
pc::Micros first_frame(const std::string& toy) { return toy == "tramol4" ? pc::next_refresh_after(0) : 0; }
// Follows the waits in each toy's loop, in microseconds. If a toy's delays change, this must
// change too, or moves would fall into other frames than the model is given.
pc::Micros next_frame(const std::string& toy, pc::Micros t)
{
    if (toy == "tramol") return pc::next_refresh_after(t) + 10000;  // the refresh, then delay(10)
    if (toy == "tramol5") return pc::next_refresh_after(t);
    return pc::next_refresh_after(t + 1000) + 10000;  // tramol4: delay(1), the refresh, delay(10)
}

}  // namespace

long soak_frames()
{
    // Unset and empty both give the default of 100000 frames.
    const char* frames = std::getenv("TRAMOL_SOAK_FRAMES");
    return frames && *frames ? std::atol(frames) : 100000;
}

// Writes a script of `frames` frames of wild input, made from `seed`, and notes where the
// mouse driver puts the pointer at each frame.
WildRun wild_run(const std::string& toy, long frames, unsigned seed, const std::string& path)
{
    WildRun run;
    run.script = path;
    run.mouse.reserve(static_cast<std::size_t>(frames));
    std::FILE* file = std::fopen(path.c_str(), "w");
    auto event = [&](pc::Micros t, const char* what) {
        // Script times are in milliseconds with three decimals: t = 12345 is written as 12.345.
        std::fprintf(file, "%lld.%03lld %s\n", static_cast<long long>(t / 1000), static_cast<long long>(t % 1000), what);
        ++run.events;
    };
    if (toy == "tramol4") event(0, "key");

    // The draws do not depend on the number of frames, so one seed gives a short run the same
    // moves as the start of a longer one.
    std::mt19937 random(seed);
    auto uniform = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(random); };
    // The recorded positions come from this driver, not from the raw script values, which can lie
    // far off the screen.
    pc::MouseDriver driver(true);
    REGS regs{};
    regs.x.ax = 4;  // the toy places the pointer at (20, 20) before its first frame
    regs.x.cx = 20;
    regs.x.dx = 20;
    driver.interrupt(regs);

    enum Mode {
        still,
        jitter,
        across,
        beyond,
        storm,
        corners,
        deep,
        buttons,
        kModes
    };
    Mode mode = still;
    long left = 0;
    Position anchor{20, 20};
    char text[96];
    pc::Micros before = 0, t = first_frame(toy);
    for (long k = 0; k < frames; ++k) {
        // Frame 0 gets no moves, so it reads the pointer where the toy placed it.
        if (k > 0) {
            if (left-- == 0) {
                mode = static_cast<Mode>(uniform(0, kModes - 1));
                // The frame that picks a mode is not counted in `left`, so a mode lasts left + 1
                // frames, from 2 to 301.
                left = uniform(1, 300);
                anchor = {static_cast<int>(uniform(0, 639)), static_cast<int>(uniform(0, 349))};
                // Deep holds the pointer within the bottom 20 rows, 330 to 349.
                if (mode == deep) anchor.second = static_cast<int>(uniform(330, 349));
            }
            // The moves of this frame, spread over the time since the last frame's read.
            const int count = mode == still ? 0
                : mode == storm             ? static_cast<int>(uniform(2, 30))
                : mode == buttons           ? static_cast<int>(uniform(1, 10))
                                            : 1;
            for (int n = 0; n < count; ++n) {
                long x = anchor.first, y = anchor.second;
                switch (mode) {
                case jitter: x += uniform(-3, 3), y += uniform(-3, 3); break;
                case across: x = uniform(0, 639), y = uniform(0, 349); break;
                case beyond:
                case storm:
                    x = uniform(INT32_MIN, INT32_MAX), y = uniform(INT32_MIN, INT32_MAX);
                    // In a storm, odd-numbered moves stay nearer the screen, so extreme and
                    // moderate positions alternate within one frame.
                    if (mode == storm && n % 2) x = uniform(-700, 1400), y = uniform(-400, 800);
                    break;
                case corners: x = k % 2 ? 639 : 0, y = k % 2 ? 349 : 0; break;
                default: break;  // deep, buttons: held still
                }
                const int mask = mode == buttons || mode == storm ? static_cast<int>(uniform(0, 7)) : 0;
                std::snprintf(text, sizeof text, "mouse %ld %ld %d", x, y, mask);
                // Times start just after the last read and stay before this one. With before = 0,
                // t = 1001 and four moves they are 1, 251, 501 and 751.
                event(before + 1 + (t - before - 1) * n / count, text);
                driver.pointer_moved(static_cast<int>(x), static_cast<int>(y));
                driver.buttons_changed(mask);
            }
        }
        // Only the position after the frame's last move is kept, as the toy reads the mouse once a
        // frame.
        run.mouse.emplace_back(driver.x(), driver.y());
        before = t;
        t = next_frame(toy, t);
    }
    // `before` now holds the last frame's read, so the ending keys come after it and cut no frame
    // short.
    for (int n = 0; n < 1000; ++n) event(before + 1, n % 2 ? "key q" : "key esc");  // seen at the next key test
    event(before + 1, "end");
    std::fclose(file);
    return run;
}

void soak_model(const std::string& toy, unsigned seed,
                const std::function<std::vector<std::vector<std::uint8_t>>(const std::vector<Position>&)>& model_frames,
                const std::function<bool(Position)>& step, const std::function<std::string()>& note)
{
    const std::string dir = scratch_dir("soak");
    // Under this input the model is the toy, frame for frame.
    const auto start = wild_run(toy, 400, seed, dir + "/start.txt");
    // This comparison ties the model to the program; without it the long run below would show
    // nothing about the toy.
    const auto first = run_headless(toy, "", {{"TRAMOL_INPUT", start.script}});
    expect_frames(first, model_frames(start.mouse));

    const long frames = soak_frames();
    const auto soak = wild_run(toy, frames, seed, dir + "/soak.txt");
    // The long run needs only the recorded positions, so its script is deleted at once.
    std::filesystem::remove(soak.script);
    // Steps must go in order on one model, since each frame builds on the state left by the last.
    // A failed assertion leaves this function, so the summary is not printed.
    for (long k = 0; k < frames; ++k)
        ASSERT_TRUE(step(soak.mouse[static_cast<std::size_t>(k)]))
            << "frame " << k << ": a position or velocity is no longer finite";
    if (note) std::printf("soak %s model: %ld frames, %s\n", toy.c_str(), frames, note().c_str());
}

void soak_program(const std::string& toy, unsigned seed)
{
    const long frames = soak_frames();
    const auto soak = wild_run(toy, frames, seed, scratch_dir("soak") + "/soak.txt");
    const auto began = std::chrono::steady_clock::now();
    const auto run = run_headless(toy, "", {{"TRAMOL_INPUT", soak.script}, {"TRAMOL_FRAMES", ""}}, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::filesystem::remove(soak.script);
    // The toy must end by itself through the script's keys, with status 0 and nothing on standard
    // error.
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.errors.empty()) << run.errors;
    std::printf("soak %s: %ld frames (%zu script events), %.1f s, peak %ld KiB\n", toy.c_str(), frames, soak.events, seconds,
                run.peak_kb);
    ::testing::Test::RecordProperty("frames", std::to_string(frames));
    ::testing::Test::RecordProperty("seconds", std::to_string(seconds));
    ::testing::Test::RecordProperty("peak_kib", std::to_string(run.peak_kb));
}

}  // namespace test
