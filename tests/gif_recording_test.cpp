// The GIF recording on its own: pages in at emulated times, the file read back with giflib and
// composed to whole pictures. Timing, the two shapes, colour tables, a valid file at every
// moment, the emergency and the failed writes.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame_files.h"
#include "gif_lzw.h"
#include "gif_recording.h"
#include "palette.h"

namespace fs = std::filesystem;

namespace {

using Colours = std::array<pc::Rgb6, pc::kColours>;

Colours vga_colours() { return pc::Palette().shown_colours(); }
// Differs from vga_colours() in entries 0, 1 and 15. Entry 0 is the background of page(), so two
// pages with equal indices still look different when one uses these colours.
Colours other_colours()
{
    Colours c = vga_colours();
    std::swap(c[0], c[1]);
    c[15] = {10, 20, 30};
    return c;
}

// A page: the screen's indices and colours.
struct Page {
    // Index 0 throughout, which is why a default Page also serves as the expected picture of the
    // placeholder frame.
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(pc::kScreenWidth * pc::kScreenHeight, 0);
    Colours colours = vga_colours();
    // The result points into this Page and is good only while the Page lives. In
    // page_shown(page(k).picture(), t) the temporary Page dies at the end of the statement, so the
    // pointers must not be used after that call.
    pc::Picture picture() const { return {pixels.data(), colours.data()}; }
};

// Page k of a run: a block of colour 1 + k % 15 that moves with k, and a marker pixel.
Page page(int k, const Colours& colours = vga_colours())
{
    Page p;
    p.colours = colours;
    // k * 7 % 500 is (k * 7) % 500, so for k from 0 up x0 stays in 20..519 and y0 in 10..309. The
    // 40 by 30 block thus ends at column 558 and row 338 at the latest, inside the screen. Page 3
    // has its block at column 41, row 49, in colour 4.
    const int x0 = 20 + k * 7 % 500, y0 = 10 + k * 13 % 300;
    for (int y = y0; y < y0 + 30; ++y)
        for (int x = x0; x < x0 + 40; ++x) p.pixels[y * pc::kScreenWidth + x] = static_cast<std::uint8_t>(1 + k % 15);
    // The marker stays in columns 570..639, to the right of where a block can reach, so it is
    // never drawn over one. It moves with each step of k, so two pages in a row always differ.
    p.pixels[(349 - k % 50) * pc::kScreenWidth + 639 - k % 70] = 15;
    return p;
}

// Keeps the order of the entries, so a palette read back can be compared index by index with the
// 6-bit colours that were recorded.
std::vector<std::array<std::uint8_t, 3>> as_8_bits(const Colours& colours)
{
    std::vector<std::array<std::uint8_t, 3>> out;
    for (const auto& c : colours) out.push_back({pc::to_8_bits(c.r), pc::to_8_bits(c.g), pc::to_8_bits(c.b)});
    return out;
}

// The frame shows this page, raw.
void expect_shows(const pc::GifFrame& frame, const Page& p, const std::string& what)
{
    // A failed ASSERT leaves only this helper, and the calling test goes on with its next check.
    // The pixels are compared as one bool so that a failure does not print their values.
    ASSERT_EQ(frame.width, pc::kScreenWidth) << what;
    ASSERT_EQ(frame.height, pc::kScreenHeight) << what;
    EXPECT_TRUE(frame.pixels == p.pixels) << what << ": pixels differ";
    EXPECT_EQ(frame.palette, as_8_bits(p.colours)) << what;
}

// Gives each test an empty directory of its own and the final path run.gif inside it. The tests
// look at the directory's whole contents to see whether a temporary file was left, so nothing else
// may be put there without adjusting those checks.
class GifRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name and the process id keep test processes that run side by side apart. A
        // directory left over under the same name is removed first, since old files would upset
        // the checks on names().
        dir = fs::temp_directory_path() /
            ("tramol_gif_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "run.gif").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // create() gives either the recording or a message. The function returns a value, so it cannot
    // use ASSERT: ADD_FAILURE reports the message, and std::get<0> then throws
    // std::bad_variant_access, which ends the test.
    std::unique_ptr<pc::GifRecording> start(pc::RecordShape shape = pc::RecordShape::raw)
    {
        auto made = pc::GifRecording::create(path, shape);
        if (auto* why = std::get_if<std::string>(&made)) ADD_FAILURE() << *why;
        return std::get<0>(std::move(made));
    }
    // The hidden file a recording is written to; empty when there is none.
    std::string temporary() const
    {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().starts_with(".run.gif.")) return e.path().string();
        return {};
    }
    // The order of directory entries is unspecified, so compare the result with a list of one name
    // or by its size, or sort it first.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        return out;
    }

    fs::path dir;
    std::string path;
};

// ---- timing

TEST_F(GifRecordingTest, PagesMergeUnderTwoHundredthsAndTheRunningTotalFollowsTheEmulatedTime)
{
    struct Shown {
        int page;
        pc::Micros t;
    };
    struct Frame {
        int page, delay_cs;
    };
    // The first case traced: page 0 starts a frame at 14285. Page 1 comes 14286 us later, under
    // 20000, and replaces it. At 42857 the frame is 28572 us old and is closed with page 1, and
    // its end rounds to 3 hundredths. The next closes at 57143 us from the start, rounded to 6, so
    // its delay is 3. Page 7 is still short at the finish and takes over the third frame, which
    // now ends at 100100 us, rounded to 10: delay 4.
    struct Case {
        const char* what;
        std::vector<Shown> pages;
        pc::Micros finish;
        std::vector<Frame> frames;
    } cases[] = {
        {"70 Hz: every other page is kept, and the last one takes over the frame before it",
         {{0, 14285}, {1, 28571}, {2, 42857}, {3, 57142}, {4, 71428}, {5, 85714}, {6, 100000}, {7, 114285}},
         114385,
         {{1, 3}, {3, 3}, {7, 4}}},
        {"slow pages keep their own times", {{0, 0}, {1, 50000}, {2, 100000}}, 150000, {{0, 5}, {1, 5}, {2, 5}}},
        {"boundaries are rounded, not delays (each delay alone would round to 2)",
         {{0, 0}, {1, 24999}, {2, 49998}},
         74997,
         {{0, 2}, {1, 3}, {2, 2}}},
        {"a page shown for 20 ms is a frame of its own, one of 19.999 ms is not",
         {{0, 0}, {1, 20000}, {2, 40000}, {3, 59999}},
         100000,
         {{0, 2}, {1, 2}, {3, 6}}},
        {"an unchanged page adds its time to the frame before it",
         {{0, 0}, {0, 30000}, {0, 60000}, {1, 90000}},
         120000,
         {{0, 9}, {1, 3}}},
        {"a short last page takes the time of the unchanged page before it",
         {{0, 0}, {1, 30000}, {1, 80000}, {2, 110000}},
         115000,
         {{0, 3}, {1, 5}, {2, 4}}},
        {"a short last page that changes nothing adds its time too",
         {{0, 0}, {1, 30000}, {1, 60000}, {1, 90000}},
         95000,
         {{0, 3}, {1, 7}}},
        {"a short last page replaces the frame before it, drawn again over the one before that",
         {{0, 0}, {1, 30000}, {2, 60000}},
         65000,
         {{0, 3}, {2, 4}}},
        {"a short last page replaces a first frame that held one page", {{0, 0}, {1, 30000}}, 35000, {{1, 4}}},
        {"a recording of one frame keeps its true length", {{0, 5000}}, 12000, {{0, 1}}},
        {"a still longer than the longest delay goes on in frames that change nothing",
         {{0, 0}, {1, 700'000'000}},
         700'050'000,
         {{0, 65535}, {0, 4465}, {1, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto recording = start();
            for (const auto& s : c.pages) ASSERT_EQ(recording->page_shown(page(s.page).picture(), s.t), std::nullopt);
            ASSERT_EQ(recording->finish(c.finish), std::nullopt);
        }
        const auto frames = pc::read_gif(path);
        ASSERT_TRUE(frames);
        ASSERT_EQ(frames->size(), c.frames.size());
        long total = 0;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            expect_shows((*frames)[i], page(c.frames[i].page), "frame " + std::to_string(i));
            EXPECT_EQ((*frames)[i].delay_cs, c.frames[i].delay_cs) << "frame " << i;
            total += (*frames)[i].delay_cs;
        }
        // The run's length counts from the first page's time, not from zero. The sum of the delays
        // may miss it by one hundredth at most, however many frames there are: the single frame
        // from 5000 to 12000 is stored as 10000 us for 7000.
        EXPECT_LE(std::abs(total * 10000 - (c.finish - c.pages.front().t)), 10000) << total << " cs";
        EXPECT_EQ(names(), std::vector<std::string>{"run.gif"}) << "no temporary file is left";
    }
}

// A whole second at 70 Hz, every page different: the decoded run is the pages after merging,
// in total as long as the run.
TEST_F(GifRecordingTest, ASecondAtSeventyHertzDecodesToThePagesKept)
{
    std::vector<int> kept;  // the page each frame shows, by the rule
    {
        auto recording = start();
        // The loop below works out the expected frames independently of the recording. It starts
        // at refresh 1, so the first frame starts there too.
        pc::Micros frame_start = pc::refresh_time(1);
        int last = 0;
        for (int k = 1; k <= 70; ++k) {
            const pc::Micros t = pc::refresh_time(k);
            // Refreshes are about 14286 us apart, so a frame is old enough to close at the second
            // refresh after its start, and it shows the page before that refresh. Page 3 closes
            // the frame with page 2, page 5 the one with page 4, and so on to page 69, which
            // closes the one with page 68.
            if (t - frame_start >= 20000) {
                kept.push_back(last);
                frame_start = t;
            }
            last = k;
            ASSERT_EQ(recording->page_shown(page(k).picture(), t), std::nullopt);
        }
        kept.back() = last;  // the last page, shown for no time, takes over the frame before it
        ASSERT_EQ(recording->finish(pc::refresh_time(70)), std::nullopt);
    }
    const auto frames = pc::read_gif(path);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), kept.size());
    int total = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        expect_shows((*frames)[i], page(kept[i]), "frame " + std::to_string(i));
        // Holds although the delays vary: a boundary at least 20000 us after another also rounds
        // to at least 2 hundredths after it.
        EXPECT_GE((*frames)[i].delay_cs, 2);
        total += (*frames)[i].delay_cs;
    }
    EXPECT_EQ(total, 99);  // 69 refreshes: 985.7 ms
}

// ---- shapes and colours

TEST_F(GifRecordingTest, TheMonitorShapeRepeatsRowsByAFixedPatternAndRawIsTheFrameFile)
{
    // Every source row different, then a change in a few rows only.
    Page first;
    // Diagonal stripes in colours 0 to 14 and one pixel of colour 15, whose column follows the
    // row. The stripes repeat every 15 rows and the pixel every 80, so rows less than 240 apart
    // differ and a row taken from a neighbour's place is noticed.
    for (int y = 0; y < pc::kScreenHeight; ++y)
        for (int x = 0; x < pc::kScreenWidth; ++x)
            first.pixels[y * pc::kScreenWidth + x] = x == 560 + y % 80 ? 15 : static_cast<std::uint8_t>((x / 7 + y) % 15);
    Page second = first;
    for (int x = 100; x < 300; ++x) second.pixels[200 * pc::kScreenWidth + x] = 15, second.pixels[201 * pc::kScreenWidth + x] = 0;

    // The order matters: both shapes are recorded to the same path, and the comparison with the
    // PNG after the loop reads the file that the last one, raw, left there.
    for (const auto shape : {pc::RecordShape::monitor, pc::RecordShape::raw}) {
        const bool monitor = shape == pc::RecordShape::monitor;
        SCOPED_TRACE(monitor ? "monitor" : "raw");
        {
            auto recording = start(shape);
            ASSERT_EQ(recording->page_shown(first.picture(), 0), std::nullopt);
            ASSERT_EQ(recording->page_shown(second.picture(), 50000), std::nullopt);
            ASSERT_EQ(recording->finish(100000), std::nullopt);
        }
        const auto frames = pc::read_gif(path);
        ASSERT_TRUE(frames);
        ASSERT_EQ(frames->size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const Page& p = i ? second : first;
            const auto& f = (*frames)[i];
            ASSERT_EQ(f.width, 640);
            ASSERT_EQ(f.height, monitor ? 480 : 350);
            for (int r = 0; r < f.height; ++r) {
                // Integer division spreads the 350 rows over 480: rows 0 and 1 both show source
                // row 0, row 2 shows 1, rows 3 and 4 show 2, and row 479 shows 349. The step is
                // less than one, so no source row is left out.
                const int source = monitor ? r * 350 / 480 : r;
                ASSERT_EQ(0, std::memcmp(f.pixels.data() + r * 640, p.pixels.data() + source * 640, 640))
                    << "frame " << i << ", row " << r;
            }
            EXPECT_EQ(f.palette, as_8_bits(p.colours));
        }
    }
    // Raw: the same indices and colours as the frame file of that page.
    ASSERT_EQ(pc::write_frame_png((dir / "second.png").string(), second.picture()), std::nullopt);
    const auto png = pc::read_frame_png((dir / "second.png").string());
    const auto frames = pc::read_gif(path);
    ASSERT_TRUE(png && frames);
    EXPECT_TRUE(png->pixels == frames->back().pixels);
    EXPECT_EQ(png->palette, frames->back().palette);
}

TEST_F(GifRecordingTest, APaletteChangeGetsItsOwnTableAndCoversThePicture)
{
    // The first two pages have the same indices and differ only in their colours, which must be
    // enough for a frame of its own. The last two share the first palette again.
    const Page pages[] = {page(0), page(0, other_colours()), page(1, other_colours()), page(1), page(2)};
    {
        auto recording = start();
        for (int k = 0; k < 5; ++k) recording->page_shown(pages[k].picture(), k * 30000);
        // The last page, short, takes over the frame before it: written again, over the
        // frame before that one, whose palette was the other one.
        ASSERT_EQ(recording->finish(4 * 30000 + 5000), std::nullopt);
    }
    const auto frames = pc::read_gif(path);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 4u);
    // Page 3 has no frame in the result: page 4 was up for only 5000 us at the finish and took its
    // place, so frame 3 is compared with page 4.
    for (int i = 0; i < 4; ++i) expect_shows((*frames)[i], pages[i == 3 ? 4 : i], "frame " + std::to_string(i));

    // How it is stored: the global table is the first palette; the second frame carries a
    // local table over the whole picture, the third one too but only its change, the fourth
    // is back on the global table and again the whole picture.
    int error = 0;
    // read_gif() gives composed whole pictures, which do not tell how a frame was stored, so
    // giflib is used directly here. SavedImages and ImageCount are filled by DGifSlurp.
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_TRUE(gif);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 4);
    ASSERT_TRUE(gif->SColorMap);
    EXPECT_EQ(gif->SColorMap->ColorCount, 16);
    const auto whole = [](const GifImageDesc& d) { return d.Left == 0 && d.Top == 0 && d.Width == 640 && d.Height == 350; };
    EXPECT_FALSE(gif->SavedImages[0].ImageDesc.ColorMap);
    EXPECT_TRUE(gif->SavedImages[1].ImageDesc.ColorMap && whole(gif->SavedImages[1].ImageDesc));
    EXPECT_TRUE(gif->SavedImages[2].ImageDesc.ColorMap && !whole(gif->SavedImages[2].ImageDesc));
    EXPECT_TRUE(!gif->SavedImages[3].ImageDesc.ColorMap && whole(gif->SavedImages[3].ImageDesc));
    DGifCloseFile(gif, &error);
}

// ---- a valid file at every moment

TEST_F(GifRecordingTest, TheFileIsValidAfterEveryFrameAndGetsItsNameOnlyAtTheEnd)
{
    auto recording = start();
    ASSERT_FALSE(temporary().empty());
    ASSERT_FALSE(fs::exists(path));
    const auto before_any = pc::read_gif(temporary());  // a placeholder: one black pixel
    ASSERT_TRUE(before_any);
    ASSERT_EQ(before_any->size(), 1u);
    // Compared by pixels alone, without the palette: a placeholder composed to a whole picture
    // must be index 0 throughout.
    EXPECT_EQ(before_any->front().pixels, Page().pixels);

    for (int k = 0; k < 12; ++k) {
        ASSERT_EQ(recording->page_shown(page(k).picture(), k * 30000), std::nullopt);
        const auto frames = pc::read_gif(temporary());
        ASSERT_TRUE(frames) << "after page " << k;
        // A page is written once the next one shows how long it lasted, so after page k the file
        // holds pages 0 to k - 1. After page 0 there is still just the placeholder, which also
        // counts as one frame. After page 1 the count is again one, but now it is page 0.
        ASSERT_EQ(frames->size(), k == 0 ? 1u : static_cast<std::size_t>(k)) << "after page " << k;
        if (k > 0) expect_shows(frames->back(), page(k - 1), "after page " + std::to_string(k));
        EXPECT_FALSE(fs::exists(path));
    }
    ASSERT_EQ(recording->finish(12 * 30000), std::nullopt);
    EXPECT_EQ(names(), std::vector<std::string>{"run.gif"});
    const auto frames = pc::read_gif(path);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->size(), 12u);
}

TEST_F(GifRecordingTest, AnEmergencyLeavesEveryFrameWrittenUnderTheFinalName)
{
    struct Case {
        const char* what;
        int pages;
        bool by_signal;
    } cases[] = {{"called directly", 5, false}, {"from a crash-signal handler", 5, true}, {"before any frame", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the file of the case before, so that a child that writes nothing cannot pass
        // with an old recording.
        fs::remove(path);
        // The recording lives in a child process because the emergency ends in _exit. The child
        // uses the path set up before the fork, so the parent finds the file in its own directory.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto made = pc::GifRecording::create(path, pc::RecordShape::raw);
            auto& recording = *std::get<0>(made);
            for (int k = 0; k < c.pages; ++k) recording.page_shown(page(k).picture(), k * 30000);
            if (c.by_signal) {
                struct sigaction action = {};
                // A signal handler has to be a plain function, so the lambda captures nothing and
                // cannot be handed the recording. finish_all_in_emergency() is static and needs no
                // object. raise() runs the handler before it returns, so in this case the child
                // exits here and not at the call below.
                action.sa_handler = [](int) {
                    pc::GifRecording::finish_all_in_emergency();
                    _exit(3);
                };
                sigaction(SIGSEGV, &action, nullptr);
                raise(SIGSEGV);
            }
            pc::GifRecording::finish_all_in_emergency();
            _exit(3);  // no destructor runs
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Status 3 is given only after the emergency call has returned, so a child killed by a
        // signal or stopped earlier fails here.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
        EXPECT_EQ(names(), std::vector<std::string>{"run.gif"});
        const auto frames = pc::read_gif(path);
        ASSERT_TRUE(frames);
        // The one page was still waiting for its end when the emergency came, so it is not in the
        // file.
        if (c.pages == 1) {
            ASSERT_EQ(frames->size(), 1u);
            EXPECT_EQ(frames->front().pixels, Page().pixels) << "the placeholder";
            continue;
        }
        ASSERT_EQ(frames->size(), static_cast<std::size_t>(c.pages - 1)) << "all but the page waiting for its time";
        for (int k = 0; k < c.pages - 1; ++k) expect_shows((*frames)[k], page(k), "frame " + std::to_string(k));
    }
}

// ---- refusals and failures

TEST_F(GifRecordingTest, AnUnwritablePathIsRefusedWithItsName)
{
    fs::create_directories(dir / "a_directory");
    {
        std::ofstream(dir / "a_file") << "x";
    }
    // The last name has 254 bytes and would fit the usual limit of 255 by itself. The hidden file
    // adds a dot before and after the name, which makes at least 256, so this path is refused as
    // well.
    for (const fs::path& bad :
         {dir / "missing" / "run.gif", dir / "a_directory", dir / "a_file" / "run.gif", dir / (std::string(250, 'n') + ".gif")}) {
        auto made = pc::GifRecording::create(bad.string(), pc::RecordShape::monitor);
        const auto* why = std::get_if<std::string>(&made);
        ASSERT_TRUE(why) << bad;
        EXPECT_NE(why->find("'" + bad.string() + "'"), std::string::npos) << *why;
        EXPECT_EQ(why->find('\n'), std::string::npos) << *why;
    }
    // A default-constructed directory_iterator is the end, so equality means that the directory is
    // empty.
    EXPECT_EQ(fs::directory_iterator(dir / "a_directory"), fs::directory_iterator()) << "nothing left behind";
    EXPECT_EQ(names().size(), 2u) << "nothing left behind";
}

// A file size limit stands for a full disk (SIGXFSZ ignored, as the program would): the write
// that fails ends the recording with a message, and what was written stays, valid, under the
// final name.
TEST_F(GifRecordingTest, AWriteThatFailsKeepsTheFramesBeforeItUnderTheFinalName)
{
    struct Case {
        const char* what;
        rlim_t limit;
    } cases[] = {{"the first frame does not fit", 600}, {"a later frame does not fit", 20000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        // Checks that fail in the child would not reach the parent's test result, so the child
        // sends its message through this pipe and the parent checks it.
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_fds[0]);
            // The default action of SIGXFSZ would kill the child. With the signal ignored, a write
            // past the limit fails with EFBIG, whose text is the "File too large" looked for
            // below.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            auto made = pc::GifRecording::create(path, pc::RecordShape::raw);
            if (!std::get_if<0>(&made)) _exit(4);
            auto& recording = *std::get<0>(made);
            std::string message;
            for (int k = 0; k < 1000 && message.empty(); ++k)
                if (auto m = recording.page_shown(page(k).picture(), k * 30000)) message = *m + "\n";
            // After the failure both calls must stay silent, as the error is reported once. A
            // message here adds a second line, which the parent's check for a single newline at
            // the very end catches.
            if (recording.page_shown(page(0).picture(), 1000 * 30000) || recording.finish(1000 * 30000 + 1))
                message += "a message after the end\n";
            if (write(pipe_fds[1], message.data(), message.size()) < 0) _exit(5);
            _exit(3);
        }
        // The parent has to close its copy of the write end before reading, or read() would never
        // report the end and the loop below would hang.
        close(pipe_fds[1]);
        std::string message;
        char buffer[512];
        for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
        close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_NE(message.find("cannot write the recording '" + path + "': File too large"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line, once: " << message;
        EXPECT_EQ(names(), std::vector<std::string>{"run.gif"});
        EXPECT_LE(fs::file_size(path), c.limit);
        const auto frames = pc::read_gif(path);
        ASSERT_TRUE(frames);
        ASSERT_GE(frames->size(), 1u);
        if (c.limit < 1000) {
            ASSERT_EQ(frames->size(), 1u);
            EXPECT_EQ(frames->front().pixels, Page().pixels) << "the placeholder";
        } else {
            // More than three frames show that the failure came in the middle of the run. The
            // pages are 30000 us apart, so frame k is page k, and each is compared to be sure that
            // the broken-off write damaged none.
            ASSERT_GT(frames->size(), 3u);
            for (std::size_t k = 0; k < frames->size(); ++k) expect_shows((*frames)[k], page(k), "frame " + std::to_string(k));
        }
    }
}

// The recording's own LZW against giflib's: the same pixels decoded, no more bytes, also
// for noise that fills the code table again and again, and for runs of one colour.
TEST(GifLzw, DecodesAsGiflibsAndIsNoLarger)
{
    struct Case {
        const char* name;
        int width, height;
        int colours;  // noise of this many colours; 1: one colour throughout
    } cases[] = {{"noise", 640, 350, 16},
                 {"two colours", 333, 211, 2},
                 {"one colour", 640, 350, 1},
                 {"one pixel", 1, 1, 16},
                 {"a column", 1, 350, 16}};
    // A fixed seed, so that the noise is the same on each run with the same C library.
    std::srand(7);
    for (const auto& c : cases) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height);
        for (auto& p : pixels) p = static_cast<std::uint8_t>(c.colours > 1 ? std::rand() % c.colours : 9);
        std::vector<const std::uint8_t*> rows;
        for (int y = 0; y < c.height; ++y) rows.push_back(pixels.data() + y * c.width);

        // Ours, in a GIF of one image.
        std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a'};
        // GIF stores 16-bit numbers with the low byte first: 640 becomes 128, 2.
        auto put16 = [&gif](int v) {
            gif.push_back(static_cast<std::uint8_t>(v & 255));
            gif.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        put16(c.width);
        put16(c.height);
        // The packed byte 0xF3 announces a global table of 16 entries, which has to match the 16
        // written on the next line. The zeros are the background index and the aspect ratio.
        gif.insert(gif.end(), {0xF3, 0, 0});
        for (int i = 0; i < 16; ++i) gif.insert(gif.end(), {static_cast<std::uint8_t>(i * 16), 0, 0});
        gif.push_back(0x2C);
        put16(0), put16(0), put16(c.width), put16(c.height);
        gif.push_back(0);
        const std::size_t data_start = gif.size();
        // encode() appends to the bytes already there, so its size is the growth since data_start,
        // taken before the trailer is added.
        pc::GifLzw().encode(rows.data(), c.width, c.height, gif);
        const std::size_t ours = gif.size() - data_start;
        gif.push_back(';');

        struct Reader {
            const std::vector<std::uint8_t>* bytes;
            std::size_t at = 0;
        } reader{&gif};
        // giflib asks for n bytes and takes the return value as the number delivered. The count is
        // cut to what is left, so data that ends too early shows up as a decoding error and not as
        // a read past the vector.
        auto read = [](GifFileType* file, GifByteType* out, int n) {
            auto* r = static_cast<Reader*>(file->UserData);
            const int left = static_cast<int>(r->bytes->size() - r->at);
            n = std::min(n, left);
            std::memcpy(out, r->bytes->data() + r->at, static_cast<std::size_t>(n));
            r->at += static_cast<std::size_t>(n);
            return n;
        };
        int error = 0;
        GifFileType* decoded = DGifOpen(&reader, read, &error);
        ASSERT_TRUE(decoded) << c.name;
        ASSERT_EQ(DGifSlurp(decoded), GIF_OK) << c.name << ": " << GifErrorString(decoded->Error);
        ASSERT_EQ(decoded->ImageCount, 1);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded->SavedImages[0].RasterBits)) << c.name;
        DGifCloseFile(decoded, &error);

        // giflib's, of the same image.
        std::vector<std::uint8_t> theirs;
        auto write = [](GifFileType* file, const GifByteType* bytes, int n) {
            static_cast<std::vector<std::uint8_t>*>(file->UserData)
                ->insert(static_cast<std::vector<std::uint8_t>*>(file->UserData)->end(), bytes, bytes + n);
            return n;
        };
        GifFileType* encoder = EGifOpen(&theirs, write, &error);
        ASSERT_TRUE(encoder);
        GifColorType colours[16] = {};
        // The colours themselves do not matter here. The map has 16 entries of 4 bits, like the
        // table above, so that both encoders work on pixels of the same depth.
        ColorMapObject map{16, 4, false, colours};
        EGifPutScreenDesc(encoder, c.width, c.height, 8, 0, &map);
        const std::size_t before = theirs.size();
        EGifPutImageDesc(encoder, 0, 0, c.width, c.height, false, nullptr);
        const std::size_t descriptor = theirs.size() - before;  // giflib writes it before the data
        for (int y = 0; y < c.height; ++y) EGifPutLine(encoder, const_cast<GifPixelType*>(rows[y]), c.width);
        EGifCloseFile(encoder, &error);
        // Can be taken only after EGifCloseFile, which writes the last of the output and the
        // trailer.
        const std::size_t giflib = theirs.size() - before - descriptor - 1;  // less the trailer
        // The allowance is one percent and 4 bytes: against 10000 bytes from giflib, 10104 pass.
        // Below 100 bytes the division gives 0 and only the 4 remain.
        EXPECT_LE(ours, giflib + giflib / 100 + 4) << c.name << ": ours " << ours << " bytes, giflib's " << giflib;
    }
}

}  // namespace
