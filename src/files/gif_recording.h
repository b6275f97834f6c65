// A run recorded as an animated GIF, written as it goes and valid on disk after every frame.
//
// Pictures: the pixel values are the colour indices 0..15 of the screen and the colour tables
// hold the 16 colours shown (8 bits a component, as to_8_bits). The global table is the first
// frame's palette; a frame whose palette differs from it carries a local table, and a frame
// whose palette differs from the frame before it covers the whole picture. Every other frame
// stores only the rectangle that changed against the frame before it (disposal "do not
// dispose"). The animation loops forever.
//
// Shape: `raw` is the 640 x 350 screen as it is, pixel for pixel the frame files; `monitor` is
// the 4:3 picture a monitor showed, 640 x 480, whose row r is source row r * 350 / 480
// (integer division): rows are repeated by that fixed pattern, never blended.
//
// Timing. GIF counts hundredths of a second (cs) and players show a delay under 2 cs as 10 cs,
// so no frame is shorter than 2 cs:
//   - A frame starts at the time of the first page it shows. A page that comes less than 20 ms
//     after the start of the frame waiting to be written replaces that frame's picture (the
//     later page is kept, the start stays).
//   - Frame boundaries are rounded, not each delay: a frame starting at time s after the first
//     page begins at round(s / 10 ms) cs, and its delay is the next frame's rounded start minus
//     its own. The running total is thus within 5 ms of the emulated time at every frame, and
//     the whole recording lasts round((finish - first page) / 10 ms) cs.
//   - A page identical to the frame before it adds its time to that frame's delay (rewritten
//     in place) instead of becoming a frame; a still screen costs nothing.
//   - At the end, a last page shown for less than 20 ms is merged the same way with the page
//     before it: it takes over that page's time (the frame before it is shortened or, when it
//     held only that page, rewritten). A recording of one frame keeps its true length, however
//     short: a single frame is a still picture.
//   - A delay never passes 65535 cs; longer stills go on in 1 x 1 frames that change nothing.
//
// Validity: the file is first written under a hidden name beside the final one and gets its
// name in finish(). On disk it is always a GIF that ends in its trailer: each frame overwrites
// the trailer after the frame before it and puts it back after itself. Before the first frame is
// written the file holds one black pixel. A write that fails (a full disk, a file size limit)
// cuts the file back to the frames before, gives it its final name and ends the recording.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "atomic_file.h"
#include "clock.h"
#include "gif_lzw.h"
#include "screen.h"

namespace pc {

enum class RecordShape {
    monitor,
    raw
};  // monitor: 640 x 480 (the 4:3 a monitor showed), raw: 640 x 350

class GifRecording {
public:
    // Starts a recording to `path`: written as it goes to a temporary file beside it (an
    // AtomicFile), which gets the final name only in finish().
    // The one-line reason (naming the path) when it cannot be created.
    // With `claim`, the temporary name is claim_path(path), made only when no other recording
    // holds it, and the final name is given only when nothing holds it yet (never replaced).
    static std::variant<std::unique_ptr<GifRecording>, std::string> create(const std::string& path, RecordShape shape,
                                                                           bool claim = false);
    static std::string claim_path(const std::string& path);  // .<name>.part beside it
    ~GifRecording();  // when not finished: finishes at the last time it was given (what was written stays valid)
    GifRecording(const GifRecording&) = delete;
    GifRecording& operator=(const GifRecording&) = delete;

    // Page `picture` went on screen at emulated time `t` (never decreasing). It is written once
    // its duration is known. The result is a one-line message naming the file when a write
    // failed: the file then stays valid with what was written, under its final name, and the
    // recording is over (later calls do nothing).
    std::optional<std::string> page_shown(const Picture& picture, Micros t);
    // Ends the recording at time t: the last page gets its delay, the file gets its name.
    std::optional<std::string> finish(Micros t);
    const std::string& path() const { return path_; }

    // For a crash-signal handler: every recording still open left as a valid file under its
    // final name with every frame written so far (the page waiting for its duration is lost).
    // Async-signal-safe (pwrite, ftruncate, close, rename); the process is expected to end.
    static void finish_all_in_emergency();
    // The same for this recording alone.
    void seal_in_emergency() noexcept;

    struct Slot;  // a recording as the emergency sees it (gif_recording.cpp)

private:
    GifRecording(std::string path, RecordShape shape, std::unique_ptr<AtomicFile> file, Slot* slot);

    using Colours = std::array<Rgb6, kColours>;
    struct Rows {
        int first = 0, last = -1;  // source rows, inclusive
    };
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;  // source pixels
        bool empty() const { return width == 0; }
    };

    bool open() const;
    Rect changed(const std::uint8_t* pixels) const;  // against what the file shows
    Rect pending_change();  // what the pending page would write: empty when it changes nothing
    void take(const Picture& picture);
    // Each of these writes and returns false when a write failed: the recording is then over,
    // its file sealed and message_ says why.
    bool write_frame(int delay);  // the pending page as the next frame
    bool write_pending(int delay);  // the same, going on in 1 x 1 frames past the longest delay
    bool confirm_pending(int delay);  // the pending page's time is known: a frame or more time
    bool add_time_to_last(int delay);
    bool patch_delay(int delay);
    void encode(const Rect& rect, const Colours& colours, bool header, int delay);
    void fail(int error);
    std::optional<std::string> close_file();

    std::string path_;
    int height_;
    std::unique_ptr<AtomicFile> file_;  // written as it goes, named when sealed
    Slot* slot_;
    GifLzw lzw_;
    std::vector<const std::uint8_t*> rows_;
    std::vector<int> source_row_;  // output row -> source row
    std::vector<int> first_out_row_, last_out_row_;  // source row -> the output rows showing it
    std::vector<std::uint8_t> out_;  // the bytes being encoded
    std::size_t delay_at_ = 0;  // where in them the delay is
    std::optional<std::string> message_;  // why the recording ended early
    bool over_ = false;

    // Time.
    bool started_ = false;
    Micros first_time_ = 0, last_time_ = 0;
    Micros pending_start_ = 0;  // the frame waiting for its duration starts here
    std::vector<std::uint8_t> pending_;  // and shows this page
    Colours pending_colours_{};
    std::optional<Rect> pending_change_;  // pending_change(), once known

    // What the file shows after its last frame, in source rows.
    int frames_ = 0;
    std::vector<std::uint8_t> shown_;
    Colours shown_colours_{}, global_colours_{};
    // The last frame: where it starts, where its delay is, its delay, and how much of that
    // delay the last page alone holds (all of it unless identical pages were added to it).
    std::int64_t last_offset_ = 0, last_delay_at_ = 0, file_size_ = 0;
    int last_delay_ = 0, last_page_span_ = 0;
    // What the file showed before the last frame, to write it again.
    std::vector<std::uint8_t> before_;
    Colours before_colours_{};
    Rows last_rows_;  // the rows the last frame changed
};

// Reading a recording back (tests, tools): the frames composed to whole pictures, each with its delay.
struct GifFrame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // colour indices, row by row
    std::vector<std::array<std::uint8_t, 3>> palette;  // the frame's colour table
    int delay_cs = 0;
};
std::optional<std::vector<GifFrame>> read_gif(const std::string& path);

}  // namespace pc
