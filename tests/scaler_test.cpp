// The window's scaler on its own: a picture in, 32-bit pixels out, at its shape in any
// window, and only what changed scaled again, as the whole scaling gives it.
#include <gtest/gtest.h>

#include <vector>

#include "changing_pictures.h"
#include "picture_encoder.h"  // true_colour
#include "scaler.h"

namespace {

using test::Changes;
using test::Screen;

// With the flag off, the place is the largest centred 4:3 rectangle: 1600 x 960 leaves 1280 x 960
// with (1600 - 1280) / 2 = 160 at the left. With it on, width and height are separate whole
// multiples of 640 x 350, so 1920 x 1080 expects 2 x 640 by 3 x 350, though 3 x 640 would also
// fit, since that would be far too wide for 4:3. A window of 300 x 200 can't hold one multiple and
// falls back to 4:3: 200 * 4 / 3 rounds to 267, and the odd spare pixel goes to the right.
TEST(WindowScaler, PicturesKeepTheirShapeInAnyWindow)
{
    struct Case {
        int w, h;
        bool integer;
        pc::window::Rect place;
    } cases[] = {
        {1280, 960, false, {0, 0, 1280, 960}},    {1600, 960, false, {160, 0, 1280, 960}},
        {1280, 1200, false, {0, 120, 1280, 960}}, {640, 480, false, {0, 0, 640, 480}},
        {1280, 1050, true, {0, 0, 1280, 1050}},   {1920, 1080, true, {320, 15, 1280, 1050}},
        {700, 400, true, {30, 25, 640, 350}},     {1920, 1016, true, {320, 158, 1280, 700}},
        {300, 200, true, {16, 0, 267, 200}},
    };
    for (const auto& c : cases) {
        const auto r = pc::window::picture_place(c.w, c.h, c.integer);
        EXPECT_EQ((std::array{r.x, r.y, r.w, r.h}), (std::array{c.place.x, c.place.y, c.place.w, c.place.h}))
            << c.w << " x " << c.h << (c.integer ? " integer" : " sharp");
    }
}

TEST(WindowScaler, OnlyWhatChangedIsScaledAgain)
{
    constexpr int kW = 1280, kH = 960;
    // The fill is no mapped colour, so a pixel the first draw misses fails the comparison with
    // mapped[0].
    std::vector<std::uint32_t> target(kW * kH, 0xdeadbeef);
    std::array<std::uint32_t, pc::kColours> mapped;
    // Greys with equal bytes: index 15 gives 240, or 0xf0f0f0, so no byte carries into the next.
    for (int i = 0; i < pc::kColours; ++i) mapped[i] = 0x010101u * static_cast<std::uint32_t>(i * 16);
    pc::window::Scaler scaler(false);
    scaler.fit(kW, kH);
    Screen screen;
    // A new scaler has no earlier picture to compare with, so the first take reports the whole
    // screen. Regions have inclusive bounds, hence the height minus one.
    const auto whole = scaler.take(screen.picture());
    EXPECT_EQ(whole.top, 0);
    EXPECT_EQ(whole.bottom, pc::kScreenHeight - 1);
    // The last argument is the target's row length in bytes, four to a pixel.
    const auto all = scaler.draw(whole, mapped, target.data(), kW * 4);
    EXPECT_EQ((std::array{all.x, all.y, all.w, all.h}), (std::array{0, 0, kW, kH}));
    for (auto p : target) ASSERT_EQ(p, mapped[0]);

    screen.pixels[100 * pc::kScreenWidth + 320] = 15;
    // take compares with the picture of the take before, so the single altered pixel comes back as
    // a region whose opposite bounds are equal.
    const auto changed = scaler.take(screen.picture());
    EXPECT_EQ((std::array{changed.top, changed.bottom, changed.left, changed.right}), (std::array{100, 100, 320, 320}));
    const auto rect = scaler.draw(changed, mapped, target.data(), kW * 4);
    EXPECT_LE(rect.w, 4);
    EXPECT_LE(rect.h, 4);
    int lit = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The rectangle is half open, unlike the region's inclusive bounds.
            const bool inside = x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
            if (!inside) {
                ASSERT_EQ(target[y * kW + x], mapped[0]) << x << ", " << y;
            }
            // Blended edge pixels don't count. Picture row 100 covers window rows 274.3 to 277.03
            // (960 / 350 a row), so just rows 275 and 276 are fully lit, and two columns make 4.
            lit += target[y * kW + x] == mapped[15];
        }
    EXPECT_EQ(lit, 4) << "one pixel is a 2 x 2 block at twice the size";
    // Nothing changed since the last take, so the region must be empty.
    const auto none = scaler.take(screen.picture());
    EXPECT_TRUE(none.empty());
}

// The plain scaling: every real pixel of the picture mixed from its taps as first written,
// across and then down; outside the picture the target keeps `letterbox`.
std::uint32_t plain_blend(std::uint32_t a, std::uint32_t b, unsigned weight)
{
    const unsigned keep = 256 - weight;
    // Two bytes are mixed at once, each with eight free bits above it. The weights sum to 256, so
    // a byte's sum is at most 255 * 256 and can't spill into its neighbour. Bytes 0 and 240 at
    // weight 128 give 30720 >> 8 = 120.
    const std::uint32_t rb = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    // The other two bytes are shifted down before the multiplication, which leaves their results
    // in the high halves, already in place.
    const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
    return rb | ag;
}

std::vector<std::uint32_t> plain_scaling(const Screen& screen, const std::array<std::uint32_t, pc::kColours>& mapped, int w,
                                         int h, bool integer, std::uint32_t letterbox)
{
    const auto place = pc::window::picture_place(w, h, integer);
    const auto columns = pc::window::sharp_taps(pc::kScreenWidth, place.w);
    const auto rows = pc::window::sharp_taps(pc::kScreenHeight, place.h);
    // Indexed by picture row and window column. Across comes first because both passes round down;
    // swapping them could alter the low bits.
    std::vector<std::uint32_t> across(static_cast<std::size_t>(place.w) * pc::kScreenHeight);
    for (int y = 0; y < pc::kScreenHeight; ++y)
        for (int x = 0; x < place.w; ++x) {
            const auto& t = columns[x];
            const std::uint32_t a = mapped[screen.pixels[y * pc::kScreenWidth + t.first] & 15];
            const std::uint32_t b = mapped[screen.pixels[y * pc::kScreenWidth + t.second] & 15];
            // Mixing equal colours gives the same colour back, so the shortcut changes no result.
            across[static_cast<std::size_t>(y) * place.w + x] = a == b ? a : plain_blend(a, b, t.weight);
        }
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, letterbox);
    for (int y = 0; y < place.h; ++y)
        for (int x = 0; x < place.w; ++x) {
            const auto& t = rows[y];
            const std::uint32_t a = across[static_cast<std::size_t>(t.first) * place.w + x];
            const std::uint32_t b = across[static_cast<std::size_t>(t.second) * place.w + x];
            out[static_cast<std::size_t>(place.y + y) * w + place.x + x] = a == b ? a : plain_blend(a, b, t.weight);
        }
    return out;
}

// The thin changes a row-by-row drawing could get wrong at its edges, after the random ones:
// a diagonal line a pixel wide moving a pixel (its rows' changes a pixel or two apart), a
// single pixel, a whole row, two pixels far apart in one band and the columns at the
// screen's edges.
void thin_change(Screen& screen, int step)
{
    // Coordinates aren't checked; the steps used, up to 27, keep the diagonal within column 425
    // and row 319.
    auto put = [&](int x, int y, int colour) {
        screen.pixels[static_cast<std::size_t>(y) * pc::kScreenWidth + x] = static_cast<std::uint8_t>(colour);
    };
    switch (step % 6) {
    case 0:
    case 1:
        // Case 1 erases exactly the line case 0 drew one step earlier: step 18 draws from column
        // 119, and step 19 clears from there and draws from 120.
        for (int k = 0; k < 300; ++k) put(100 + k + step, 20 + k, 0);
        for (int k = 0; k < 300; ++k) put(101 + k + step, 20 + k, 14);
        break;
    // The colour is 1 to 15, never the background index 0.
    case 2: put(333 + step, 177, step % 15 + 1); break;
    case 3:
        for (int x = 0; x < pc::kScreenWidth; ++x) put(x, 203, step % 16);
        break;
    case 4:
        // Fixed positions and colours: step 22 repeats step 16 with nothing drawn over them
        // between, so it also tests a step without any change.
        put(17, 64, 9);
        put(600, 66, 9);
        put(319, 71, 3);
        break;
    case 5:
        for (int y = 0; y < pc::kScreenHeight; y += 3) {
            put(0, y, step % 16);
            put(pc::kScreenWidth - 1, y, step % 16);
        }
        break;
    }
}

// Pictures changing in every way, scaled part by part as the window does it, against the
// whole picture scaled plainly after every change, in windows larger and smaller than the
// screen, sharp and integer, at whole and odd multiples; every pixel that changed lies in a
// rectangle sent on.
TEST(WindowScaler, ChangedPartsGiveWhatScalingTheWholePictureGives)
{
    struct Case {
        int w, h;
        bool integer;
    } cases[] = {{1600, 1200, false}, {1920, 1080, false}, {1280, 1050, true}, {1001, 777, false},  {300, 200, false},
                 {1280, 960, false},  {641, 481, false},   {3840, 2160, true}, {2001, 1333, false}, {639, 349, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + (c.integer ? " integer" : " sharp"));
        constexpr std::uint32_t kLetterbox = 0x5a5a5a5a;
        // The target is kept through all the steps, so a part wrongly skipped shows up as stale
        // pixels, and paint outside the picture spoils the letterbox.
        std::vector<std::uint32_t> target(static_cast<std::size_t>(c.w) * c.h, kLetterbox);
        pc::window::Scaler scaler(c.integer);
        scaler.fit(c.w, c.h);
        Screen screen;
        Changes changes(static_cast<unsigned>(c.w));
        std::vector<std::uint8_t> before = screen.pixels;
        auto colours_before = screen.colours;
        for (int step = 0; step < 28; ++step) {
            // Step 0 draws the untouched screen, 1 to 15 make the random changes, and 16 to 27 run
            // each thin case twice.
            if (step >= 16)
                thin_change(screen, step);
            else if (step > 0)
                changes.next(screen);
            std::array<std::uint32_t, pc::kColours> mapped;
            for (int i = 0; i < pc::kColours; ++i) {
                const auto colour = pc::terminal::true_colour(screen.colours[i]);
                // The shift binds before the exclusive or, so i * 16 + 3, at most 243, alters the
                // top byte alone.
                mapped[i] = colour ^ static_cast<std::uint32_t>(i * 16 + 3) << 24;  // every byte differs between some colours
            }
            const auto region = scaler.take(screen.picture());
            const auto& parts = scaler.changed_parts();
            // New colours alter pixels whose indices stayed the same, so the whole screen must
            // come back as one part.
            if (step == 0 || screen.colours != colours_before) {
                EXPECT_FALSE(region.empty());
                EXPECT_EQ(region.top, 0);
                EXPECT_EQ(region.right, pc::kScreenWidth - 1);
                ASSERT_EQ(parts.size(), 1u);
                EXPECT_EQ(parts[0].bottom, pc::kScreenHeight - 1);
            } else {
                const auto plain = pc::window::changed_region(before.data(), screen.pixels.data());
                EXPECT_EQ((std::array{region.top, region.bottom, region.left, region.right}),
                          (std::array{plain.top, plain.bottom, plain.left, plain.right}));
                EXPECT_EQ(parts.empty(), plain.empty());
            }
            const auto old = target;
            std::vector<pc::window::Rect> sent;
            // A part can yield no rectangle: 267 columns with two taps each read at most 534 of
            // the 640 picture columns.
            for (const auto& part : parts)
                if (const auto rect = scaler.draw(part, mapped, target.data(), c.w * 4); rect.w > 0) sent.push_back(rect);
            const auto expected = plain_scaling(screen, mapped, c.w, c.h, c.integer, kLetterbox);
            std::vector<bool> in_sent(target.size());
            for (const auto& r : sent)
                for (int y = r.y; y < r.y + r.h; ++y)
                    for (int x = r.x; x < r.x + r.w; ++x) in_sent[static_cast<std::size_t>(y) * c.w + x] = true;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * c.w + x;
                    ASSERT_EQ(target[at], expected[at]) << "step " << step << ": pixel " << x << ", " << y;
                    // This holds one way: a rectangle may cover unchanged pixels, but a changed
                    // pixel may not lie outside them all.
                    ASSERT_TRUE(target[at] == old[at] || in_sent[at])
                        << "step " << step << ": pixel " << x << ", " << y << " changed outside what was sent";
                }
            // Updated after the checks, so the next step's expected region spans one step's
            // changes, as take's does.
            before = screen.pixels;
            colours_before = screen.colours;
        }
    }
}

}  // namespace
