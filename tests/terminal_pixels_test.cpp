// The terminal's pictures in pixels without a terminal: the sixel and kitty bytes decoded
// back, by decoders of the test's own, onto a model of a terminal's screen, and compared
// index for index with the pictures they were made of; the layout, and where the pointer
// lands on the page.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "kitty_encoder.h"
#include "pixel_picture.h"
#include "scaler.h"
#include "sixel_encoder.h"
#include "toy_run.h"

namespace {

using pc::kScreenHeight;
using pc::kScreenWidth;
using pc::terminal::PixelLayout;

// ---- A terminal's screen, as far as pictures go ----

std::vector<int> numbers(const std::string& text)
{
    // The list starts with one zero, so even empty text gives a first element and callers may read
    // n[0] unchecked. Each semicolon opens a new number and an omitted one stays 0: "12;5" gives
    // {12, 5} and "1;;3" gives {1, 0, 3}. Other characters, such as a question mark, are skipped.
    std::vector<int> out{0};
    for (char c : text) {
        if (c == ';')
            out.push_back(0);
        else if (c >= '0' && c <= '9')
            out.back() = out.back() * 10 + (c - '0');
    }
    return out;
}

// Collects six bits per character and emits a byte as soon as eight are waiting. For "TW" the
// digits are 19 and 22, so bits is 19 * 64 + 22 = 1238 with count 12; shifting right by the 4 bits
// left over gives 77, the letter M. Decoding ends at the first padding sign, so the chunks of a
// payload have to be joined before they come here.
std::string base64_decode(const std::string& text)
{
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<unsigned>(kDigits.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Bits already emitted stay in the upper part of the accumulator; the mask drops them,
            // and later shifts push them out of the top.
            out += static_cast<char>(bits >> count & 255);
        }
    }
    return out;
}

// An indexed PNG's pixel values and palette, read with libpng.
struct IndexedImage {
    // A width of 0 is how read_indexed_png reports failure, and decode tests for it.
    int width = 0, height = 0;
    // One index per pixel, row after row without padding, so pixel (x, y) is at y * width + x.
    std::vector<int> pixels;
    // Each entry is packed as 0xRRGGBB, which lets decode compare it directly with the picture's
    // palette.
    std::vector<std::uint32_t> palette;
};

// Decodes from memory and gives an empty image on any libpng error, since those errors jump back
// to the setjmp below instead of returning.
IndexedImage read_indexed_png(const std::string& bytes)
{
    IndexedImage image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The read position libpng's callback works from. It is handed over by pointer, so it has to
    // outlive every read call below.
    struct Source {
        const std::string* bytes;
        std::size_t at;
    } source{&bytes, 0};
    // libpng takes a plain function pointer, so the lambda can capture nothing and fetches its
    // Source through png_get_io_ptr.
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t size) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        // A read past the end has to leave through png_error: the callback has no return value
        // with which to report short data.
        if (s->at + size > s->bytes->size()) png_error(p, "short");
        std::memcpy(out, s->bytes->data() + s->at, size);
        s->at += size;
    });
    // Set before the first read, because png_error jumps here from then on. png and info are not
    // reassigned afterwards, so they can still be destroyed, and a fresh image is returned rather
    // than a half-filled one.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return IndexedImage{};
    }
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) png_error(png, "not indexed");
    // Expands pixels of 1, 2 or 4 bits to a byte each, which is why one line needs only width
    // bytes. The request must come before png_read_update_info, which applies it to the row
    // layout.
    png_set_packing(png);
    png_read_update_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int count = 0;
    // The colours remain libpng's memory, so they are copied out before the read struct is
    // destroyed.
    png_get_PLTE(png, info, &colours, &count);
    for (int n = 0; n < count; ++n)
        image.palette.push_back(static_cast<std::uint32_t>(colours[n].red) << 16 | colours[n].green << 8 | colours[n].blue);
    std::vector<png_byte> line(static_cast<std::size_t>(image.width));
    for (int y = 0; y < image.height; ++y) {
        png_read_row(png, line.data(), nullptr);
        image.pixels.insert(image.pixels.end(), line.begin(), line.end());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

// What a terminal shows of the bytes: sixel images painted into its pixels, and one kitty
// image placed at a cell. Colour indices, -1 where nothing was drawn. Anything it does not
// expect goes to `errors`.
class ScreenModel {
public:
    // Every pixel starts at -1, undrawn, which expect_shows demands everywhere outside the
    // picture.
    ScreenModel(int columns, int rows, int cell_width, int cell_height, const pc::terminal::Palette& palette)
        : columns_(columns), rows_(rows), cw_(cell_width), ch_(cell_height), palette_(palette),
          pixels_(static_cast<std::size_t>(columns * cell_width) * rows * cell_height, -1)
    {}
    int width() const { return columns_ * cw_; }
    int height() const { return rows_ * ch_; }
    // To be called before feeding a frame: colour definitions, PNG palettes and RGB pixels are all
    // checked against the palette held at that moment.
    void set_palette(const pc::terminal::Palette& palette) { palette_ = palette; }

    // The placed kitty image covers the sixel pixels. Its origin is the corner of the cell where
    // the cursor stood when it was placed; outside its bounds, or after a deletion, the pixels
    // beneath show.
    int at(int x, int y) const
    {
        if (placed_) {
            const int ix = x - image_column_ * cw_, iy = y - image_row_ * ch_;
            if (ix >= 0 && iy >= 0 && ix < image_.width && iy < image_.height) return image_.pixels[iy * image_.width + ix];
        }
        return pixels_[static_cast<std::size_t>(y) * width() + x];
    }

    // Splits the bytes into CSI sequences, sixel strings and kitty strings. Cursor, pixels, placed
    // image and unfinished kitty chunks all persist between calls, so a later frame is applied on
    // top of the earlier ones, as on a real terminal.
    void feed(const std::string& bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            if (bytes.compare(at, 2, "\x1b[") == 0) {
                // The parameters run up to the final byte, which lies between 0x40 and 0x7e;
                // digits, semicolons and the question mark are all below that range.
                std::size_t end = at + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
                const std::string params = bytes.substr(at + 2, end - at - 2);
                if (bytes[end] == 'H') {
                    const auto n = numbers(params);
                    // Cursor positions arrive counted from 1 and are kept from 0, so "4;7" becomes
                    // row 3, column 6. A missing column means the first.
                    row_ = n[0] - 1;
                    column_ = n.size() > 1 ? n[1] - 1 : 0;
                } else if (params != "?2026") {
                    // Apart from cursor moves only mode 2026, synchronized output, is accepted,
                    // whether it is being set or reset.
                    errors += "CSI " + params + bytes[end] + "; ";
                }
                at = end + 1;
            } else if (bytes.compare(at, 2, "\x1bP") == 0 || bytes.compare(at, 3, "\x1b_G") == 0) {
                // Both kinds of string end with Esc and a backslash. The search is for the pair,
                // so neither byte alone ends a string.
                const std::size_t end = bytes.find("\x1b\\", at);
                if (end == std::string::npos) {
                    errors += "an unended string; ";
                    return;
                }
                if (bytes[at + 1] == 'P')
                    sixel(bytes.substr(at + 2, end - at - 2));
                else
                    kitty(bytes.substr(at + 3, end - at - 3));
                // Steps over the two bytes of the terminator, so they are not taken for stray
                // ones.
                at = end + 2;
            } else {
                // Text counts as an error too, as a picture frame should print none. Moving on by
                // one byte keeps the loop going to the end and lets the model pick up the next
                // sequence.
                errors += "a stray byte; ";
                ++at;
            }
        }
    }

    // Messages accumulate and are not cleared between frames, so an error in one step makes the
    // checks of all later steps fail as well; the first failing step is the one to look at.
    std::string errors;
    std::set<std::string> formats;  // the kitty formats seen

private:
    // Takes coordinates within the sixel image and offsets them by the cursor's cell. Passing the
    // declared raster is only reported, while a pixel off the screen is reported and dropped to
    // keep the index in range.
    void paint(int x, int y, int colour, int w, int h)
    {
        if (x >= w || y >= h) errors += "a sixel past the raster; ";
        const int px = column_ * cw_ + x, py = row_ * ch_ + y;
        // The last text line is out of bounds as well, since a sixel image reaching it can make a
        // terminal scroll.
        if (px >= width() || py >= (rows_ - 1) * ch_) {
            errors += "a sixel off the screen or on its last line; ";
            return;
        }
        pixels_[static_cast<std::size_t>(py) * width() + px] = colour;
    }

    // Interprets one sixel string. Only set bits are painted, so pixels the string leaves out keep
    // what earlier frames drew; that is how an update can send part of the picture.
    void sixel(const std::string& data)
    {
        const std::size_t q = data.find('q');
        if (q == std::string::npos || data.substr(0, q) != "9;1") errors += "sixel parameters " + data.substr(0, q) + "; ";
        // The raster size stays 0 by 0 until the raster attributes are read, so a pixel painted
        // before them is reported as past the raster.
        int x = 0, band = 0, colour = -1, w = 0, h = 0;
        // Starts empty for each string: an image must define every colour it uses and cannot rely
        // on definitions from an earlier one.
        std::map<int, bool> defined;
        for (std::size_t at = q + 1; at < data.size();) {
            const char c = data[at];
            // Reads the parameters after an introducer character and leaves the position on the
            // first character that is not part of them.
            auto number_run = [&] {
                std::size_t end = at + 1;
                while (end < data.size() && ((data[end] >= '0' && data[end] <= '9') || data[end] == ';')) ++end;
                const auto n = numbers(data.substr(at + 1, end - at - 1));
                at = end;
                return n;
            };
            if (c == '"') {
                const auto n = number_run();
                if (n.size() != 4 || n[0] != 1 || n[1] != 1) errors += "raster attributes; ";
                w = n[2];
                h = n[3];
            } else if (c == '#') {
                const auto n = number_run();
                // With a number alone this selects a colour; with four more it defines the colour
                // and selects it. The number must equal the palette index, because paint stores it
                // as the pixel value.
                colour = n[0];
                if (n.size() == 5) {
                    const std::uint32_t rgb = palette_[colour];
                    // The 2 announces RGB in percent. The components have to match sixel_percent
                    // exactly, not just closely.
                    if (n[1] != 2 || n[2] != pc::terminal::sixel_percent(rgb >> 16 & 255) ||
                        n[3] != pc::terminal::sixel_percent(rgb >> 8 & 255) || n[4] != pc::terminal::sixel_percent(rgb & 255))
                        errors += "colour " + std::to_string(colour) + " in the wrong percents; ";
                    defined[colour] = true;
                } else if (!defined[colour]) {
                    errors += "an undefined colour; ";
                }
            } else if (c == '$') {
                // Goes back to the left edge of the same band, so that another colour can be laid
                // over the same six rows.
                x = 0;
                ++at;
            } else if (c == '-') {
                x = 0;
                // A band is six pixels high, so bit 3 of band 2 lands on row 2 * 6 + 3 = 15.
                ++band;
                ++at;
            } else {
                int repeat = 1;
                if (c == '!') {
                    // The count comes before the character it repeats: for "!5~" number_run
                    // returns 5 and stops on the tilde, which is taken below.
                    repeat = number_run()[0];
                } else {
                    ++at;
                }
                const char sixel = c == '!' ? data[at++] : c;
                // The valid characters stand for 0 to 63, one bit per row with the lowest bit on
                // top. "@" is 1 and paints only the top pixel; "~" is 63 and paints all six.
                if (sixel < '?' || sixel > '~') errors += "a bad sixel; ";
                for (int k = 0; k < repeat; ++k, ++x)
                    for (int bit = 0; bit < 6; ++bit)
                        if ((sixel - '?') >> bit & 1) paint(x, band * 6 + bit, colour, w, h);
            }
        }
    }

    // Handles one kitty string, keys and an optional payload. A command may be split over several
    // strings: nothing is acted on until the last chunk, when the keys of the first and the joined
    // payload are used together.
    void kitty(const std::string& command)
    {
        // Without a payload find gives npos, the largest value, so min picks the end of the
        // command.
        const std::size_t semicolon = std::min(command.find(';'), command.size());
        std::map<std::string, std::string> keys;
        for (std::size_t at = 0; at < semicolon;) {
            std::size_t comma = command.find(',', at);
            // The last key has no comma of its own, so its pair is cut at the semicolon. The
            // position then passes the semicolon and the loop ends.
            if (comma == std::string::npos || comma > semicolon) comma = semicolon;
            const std::string pair = command.substr(at, comma - at);
            keys[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
            at = comma + 1;
        }
        const bool more = keys["m"] == "1";
        // Taken out before the check below, because it is the one key a later chunk may carry.
        keys.erase("m");
        if (!pending_keys_.empty() && !keys.empty()) errors += "keys in a later chunk; ";
        // Empty pending keys mean that no transfer is under way, so this chunk begins one.
        if (pending_keys_.empty()) pending_keys_ = keys;
        if (semicolon < command.size()) payload_ += command.substr(semicolon + 1);
        if (more) return;
        keys = pending_keys_;
        // Cleared before the command is acted on, so the early returns below cannot leave old keys
        // or payload to mix with the next command.
        pending_keys_.clear();
        const std::string data = base64_decode(payload_);
        payload_.clear();
        // q=2 keeps the terminal from answering; replies would otherwise arrive as input.
        if (keys["q"] != "2" || keys["i"] != std::to_string(pc::terminal::kKittyImage)) errors += "not our quiet image; ";
        if (keys["a"] == "d") {
            // Only the placement goes. The pixels under it are untouched, and a new image may be
            // placed without an error.
            placed_ = false;
            return;
        }
        const IndexedImage part = decode(keys, data);
        if (keys["a"] == "T") {
            if (placed_) errors += "a second image placed; ";
            // C=1 leaves the cursor where it was.
            if (keys["C"] != "1") errors += "a placement moving the cursor; ";
            image_ = part;
            placed_ = true;
            image_row_ = row_;
            image_column_ = column_;
            if (image_row_ * ch_ + image_.height > (rows_ - 1) * ch_) errors += "an image on the last line; ";
        } else if (keys["a"] == "f") {
            // An edit goes to frame 1, the image itself, and X=1 overwrites its pixels instead of
            // blending with them.
            if (!placed_ || keys["r"] != "1" || keys["X"] != "1") errors += "an edit of no image; ";
            const int x0 = std::stoi(keys["x"]), y0 = std::stoi(keys["y"]);
            for (int y = 0; y < part.height; ++y)
                for (int x = 0; x < part.width; ++x) {
                    // The edit has to lie wholly inside the placed image; the first pixel outside
                    // stops it.
                    if (x0 + x >= image_.width || y0 + y >= image_.height) {
                        errors += "an edit past the image; ";
                        return;
                    }
                    image_.pixels[(y0 + y) * image_.width + x0 + x] = part.pixels[y * part.width + x];
                }
        } else {
            errors += "action " + keys["a"] + "; ";
        }
    }

    // Turns either pixel format into palette indices, so kitty images can be compared in the same
    // terms as sixel ones.
    IndexedImage decode(std::map<std::string, std::string>& keys, const std::string& data)
    {
        formats.insert(keys["f"]);
        if (keys["f"] == "100") {
            IndexedImage image = read_indexed_png(data);
            if (image.width == 0) errors += "a bad PNG; ";
            // Entries are compared position by position, since the PNG's pixel values are used as
            // page indices unchanged. The PNG may carry fewer colours than the picture.
            for (std::size_t n = 0; n < image.palette.size(); ++n)
                if (image.palette[n] != palette_[n]) errors += "a PNG palette not the picture's; ";
            return image;
        }
        IndexedImage image;
        image.width = std::stoi(keys["s"]);
        image.height = std::stoi(keys["v"]);
        if (keys["f"] != "24" || keys["o"] != "z") errors += "format " + keys["f"] + "; ";
        std::string rgb(static_cast<std::size_t>(image.width) * image.height * 3, '\0');
        // Passed in as the room available and set by zlib to the bytes written, so the comparison
        // below also catches data that unpacks to too few pixels.
        uLongf size = static_cast<uLongf>(rgb.size());
        if (uncompress(reinterpret_cast<Bytef*>(rgb.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size())) != Z_OK ||
            size != rgb.size())
            errors += "bad zlib pixels; ";
        for (std::size_t n = 0; n + 2 < rgb.size(); n += 3) {
            const std::uint32_t c = static_cast<std::uint8_t>(rgb[n]) << 16 | static_cast<std::uint8_t>(rgb[n + 1]) << 8 |
                static_cast<std::uint8_t>(rgb[n + 2]);
            // The first matching entry wins, so two palette entries of the same colour would both
            // decode to the lower index. The test pages need distinct colours for this path.
            const auto found = std::find(palette_.begin(), palette_.end(), c);
            // An unknown colour becomes -2, distinct from the -1 of an undrawn pixel, so
            // expect_shows reports it wherever it lands.
            image.pixels.push_back(found == palette_.end() ? -2 : static_cast<int>(found - palette_.begin()));
        }
        return image;
    }

    int columns_, rows_, cw_, ch_;
    pc::terminal::Palette palette_;
    std::vector<int> pixels_;
    // The cursor's cell, counted from 0. It sets the origin of sixel images and of newly placed
    // kitty images.
    int row_ = 0, column_ = 0;
    std::map<std::string, std::string> pending_keys_;
    std::string payload_;
    IndexedImage image_;
    bool placed_ = false;
    int image_row_ = 0, image_column_ = 0;
};

// ---- The pictures ----

struct Page {
    // The page owns its pixels and colours. The Picture made from it holds pointers into both, so
    // the page must outlive it.
    std::vector<std::uint8_t> pixels;
    std::array<pc::Rgb6, pc::kColours> colours;
    pc::Picture picture() const { return pc::Picture{pixels.data(), colours.data()}; }
};

Page page_of(const pc::FrameImage& frame)
{
    Page page{frame.pixels, {}};
    for (int n = 0; n < pc::kColours; ++n) {
        const auto& c = frame.palette[static_cast<std::size_t>(n)];
        // Scales 0..255 down to 0..63 with rounding: 255 gives 63, and 85 gives (85 * 63 + 127) /
        // 255 = 21.
        page.colours[n] =
            pc::Rgb6{static_cast<std::uint8_t>((c[0] * 63 + 127) / 255), static_cast<std::uint8_t>((c[1] * 63 + 127) / 255),
                     static_cast<std::uint8_t>((c[2] * 63 + 127) / 255)};
    }
    return page;
}

// Frames of the net dragged about, and the landscape, from the toys themselves.
const std::vector<pc::FrameImage>& net_frames()
{
    // The toy runs once, on the first call, and its frames are kept for the rest of the program,
    // so the reference stays valid and every terminal replays the same pictures.
    static const auto frames =
        test::run_headless("tramol5", "0 mouse 20 20\n100 mouse 400 300\n300 mouse 100 200\n500 end\n").frames;
    return frames;
}
const pc::FrameImage& landscape_frame()
{
    static const auto frames = test::run_headless("tramol4", "0 mouse 20 20\n50 end\n").frames;
    return frames.front();
}

// Each step is a page and whether the terminal must be sent anything for it.
struct Step {
    Page page;
    bool sends;
};

std::vector<Step> one_pixel_steps()
{
    Page page{std::vector<std::uint8_t>(kScreenWidth * kScreenHeight, 0), {}};
    // Red rises by 4 per index, so no two colours are equal and the RGB pixels can be traced back
    // to one index. Colour 5, for example, is (20, 43, 21).
    for (int n = 0; n < pc::kColours; ++n)
        page.colours[n] = pc::Rgb6{static_cast<std::uint8_t>(n * 4), static_cast<std::uint8_t>(63 - n * 4),
                                   static_cast<std::uint8_t>(n % 4 * 21)};
    std::vector<Step> steps{{page, true}, {page, false}};
    // One pixel at each corner and edge, and in the middle; then a palette change alone.
    const std::pair<int, int> places[] = {{0, 0},   {639, 0},   {0, 349},   {639, 349}, {320, 0},
                                          {0, 175}, {639, 175}, {320, 349}, {321, 174}};
    for (const auto& [x, y] : places) {
        // The value runs from 1 to 15 and so always differs from the background 0: at (639, 349)
        // it is 1 + 988 % 15 = 14. Earlier pixels stay, so each step differs from the one before
        // in a single pixel.
        page.pixels[y * kScreenWidth + x] = static_cast<std::uint8_t>(1 + (x + y) % 15);
        steps.push_back({page, true});
    }
    page.colours[1] = pc::Rgb6{21, 42, 63};  // 0x55, 0xAA, 0xFF: the sixel percents' nearest
    // The pixels at (0, 0) and (321, 174) have index 1, so the recolouring is visible though no
    // index changed.
    steps.push_back({page, true});
    steps.push_back({page, false});
    return steps;
}

std::vector<Step> toy_steps()
{
    std::vector<Step> steps{{page_of(landscape_frame()), true}};
    const auto& frames = net_frames();
    // Takes frames at even strides, 10 of them if there are 20. The stride is at least 1, or fewer
    // than eight frames would loop forever.
    for (std::size_t n = 0; n < frames.size(); n += std::max<std::size_t>(1, frames.size() / 8))
        steps.push_back({page_of(frames[n]), true});
    steps.push_back({steps.back().page, false});
    return steps;
}

struct Terminal {
    const char* what;
    int columns, rows, cell_width, cell_height;
    // Scale 0 stands for the page at its raw 640 x 350; scales 1 and 2 stretch its height to 480
    // and 960.
    int scale, width, height;  // the picture expected
};

// The usable height leaves out the last line. At 110x30 of 6x13 it is 29 * 13 = 377, too little
// for 480 rows but enough for the raw 350.
const Terminal kTerminals[] = {
    {"xterm-like 120x45 of 6x13", 120, 45, 6, 13, 1, 640, 480}, {"kitty-like 100x40 of 9x18", 100, 40, 9, 18, 1, 640, 480},
    {"twice 150x60 of 9x18", 150, 60, 9, 18, 2, 1280, 960},     {"raw 110x30 of 6x13", 110, 30, 6, 13, 0, 640, 350},
    {"odd cells 95x35 of 7x15", 95, 35, 7, 15, 1, 640, 480},
};

// The picture on the model screen is the page, row for row in the fixed pattern, and
// nothing is drawn outside it.
void expect_shows(const ScreenModel& screen, const PixelLayout& layout, const Page& page, const std::string& what)
{
    // Checks every pixel of the screen and not just the picture, so leftovers beside it are found
    // too. It gives up after five wrong pixels to keep the output readable.
    const int x0 = layout.left * layout.cell_width, y0 = layout.top * layout.cell_height;
    int wrong = 0;
    for (int y = 0; y < screen.height() && wrong < 5; ++y)
        for (int x = 0; x < screen.width() && wrong < 5; ++x) {
            const int px = x - x0, py = y - y0;
            const bool inside = px >= 0 && py >= 0 && px < layout.width && py < layout.height;
            const int want = inside ? page.pixels[layout.page_row(py) * kScreenWidth + layout.page_column(px)] : -1;
            const int got = screen.at(x, y);
            if (got == want) continue;
            ADD_FAILURE() << what << ": at (" << x << ", " << y << ") " << got << " instead of " << want;
            ++wrong;
        }
}

// Replays the steps through one encoder and one screen. Because the screen is kept, an update that
// leaves out a changed pixel shows up as the old value there. A second encoder, given the changed
// rows, must produce the same bytes.
template <class Encoder>
void play(const Terminal& terminal, const std::vector<Step>& steps, const std::string& name,
          std::set<std::string>* formats = nullptr)
{
    const PixelLayout layout =
        pc::terminal::lay_out_pixels(terminal.columns, terminal.rows, terminal.cell_width, terminal.cell_height);
    ASSERT_EQ(layout.scale, terminal.scale) << terminal.what;
    ASSERT_EQ(layout.width, terminal.width) << terminal.what;
    ASSERT_EQ(layout.height, terminal.height) << terminal.what;
    Encoder encoder, told_rows;  // the second is told which rows changed, as the display does
    encoder.resize(layout);
    told_rows.resize(layout);
    ScreenModel screen(terminal.columns, terminal.rows, terminal.cell_width, terminal.cell_height, {});
    for (std::size_t n = 0; n < steps.size(); ++n) {
        const std::string what = name + " in " + terminal.what + ", step " + std::to_string(n);
        const pc::Picture picture = steps[n].page.picture();
        std::string bytes, bytes_told;
        EXPECT_EQ(encoder.encode(picture, bytes), steps[n].sends) << what;
        pc::terminal::PageRows changed;
        // In the first step every row counts as changed, and the short circuit keeps steps[n - 1]
        // from being read. When only the palette changes no row is marked, yet the told encoder
        // must still send what the other one does.
        for (int y = 0; y < kScreenHeight; ++y)
            changed[static_cast<std::size_t>(y)] = n == 0 ||
                !std::equal(&picture.pixels[y * kScreenWidth], &picture.pixels[(y + 1) * kScreenWidth],
                            &steps[n - 1].page.pixels[static_cast<std::size_t>(y) * kScreenWidth]);
        told_rows.encode(picture, bytes_told, changed);
        EXPECT_EQ(bytes_told, bytes) << what << ": told which rows changed";
        if (!steps[n].sends) {
            EXPECT_TRUE(bytes.empty()) << what;
            continue;
        }
        // Has to come before feed, which checks the frame's colours against it.
        screen.set_palette(pc::terminal::palette_of(picture));
        screen.feed(bytes);
        EXPECT_EQ(screen.errors, "") << what;
        expect_shows(screen, layout, steps[n].page, what);
    }
    if (formats) formats->insert(screen.formats.begin(), screen.formats.end());
}

TEST(TerminalPixels, SixelImagesDecodeToThePagesShown)
{
    for (const auto& terminal : kTerminals) {
        play<pc::terminal::SixelEncoder>(terminal, one_pixel_steps(), "one pixel at a time");
        play<pc::terminal::SixelEncoder>(terminal, toy_steps(), "the landscape and the net");
    }
}

TEST(TerminalPixels, KittyImagesAndEditsDecodeToThePagesShown)
{
    std::set<std::string> formats;
    for (const auto& terminal : kTerminals) {
        play<pc::terminal::KittyEncoder>(terminal, one_pixel_steps(), "one pixel at a time", &formats);
        play<pc::terminal::KittyEncoder>(terminal, toy_steps(), "the landscape and the net", &formats);
    }
    EXPECT_EQ(formats, (std::set<std::string>{"100", "24"})) << "both the PNG and the zlib pixels were taken somewhere";
}

// After a resize or a clear the picture is sent whole again; a kitty image is deleted first.
TEST(TerminalPixels, AResizeOrAClearSendsThePictureWholeAgain)
{
    // The page never changes in this test, so a second encode sends something only because resize
    // or forget dropped what the encoder knew.
    const Page page = one_pixel_steps().front().page;
    for (bool resize : {true, false}) {
        pc::terminal::KittyEncoder kitty;
        pc::terminal::SixelEncoder sixel;
        for (pc::terminal::PixelEncoder* encoder :
             {static_cast<pc::terminal::PixelEncoder*>(&kitty), static_cast<pc::terminal::PixelEncoder*>(&sixel)}) {
            encoder->resize(pc::terminal::lay_out_pixels(120, 45, 6, 13));
            std::string first, again;
            ASSERT_TRUE(encoder->encode(page.picture(), first));
            if (resize)
                encoder->resize(pc::terminal::lay_out_pixels(150, 60, 9, 18));
            else
                encoder->forget();
            ASSERT_TRUE(encoder->encode(page.picture(), again));
            // Sizes are compared loosely, as a resized picture need not take the same bytes; nine
            // tenths of the first is enough to tell a whole picture from an update.
            EXPECT_GE(again.size(), first.size() * 9 / 10) << (resize ? "resize" : "clear");
        }
        std::string bytes;
        kitty.forget();
        kitty.encode(page.picture(), bytes);
        // The deletion has to start at byte 8, straight after the sequence that opens the
        // synchronized update, so that removal and redrawing appear together.
        EXPECT_EQ(bytes.find(kitty.leave()), std::string("\x1b[?2026h").size()) << "the old image deleted first";
    }
}

// Inside tmux a forced picture goes through it: each image wrapped, every Esc in it doubled.
TEST(TerminalPixels, PicturesAreWrappedForTmuxAndNothingElse)
{
    // The cursor move, the mode switch and the plain x pass through as they are; the sixel and
    // kitty strings each get a wrapper of their own.
    EXPECT_EQ(pc::terminal::through_tmux("\x1b[1;1H\x1bP9;1q#0!5~\x1b\\\x1b_Ga=f;AA\x1b\\x\x1b[?2026l"),
              "\x1b[1;1H\x1bPtmux;\x1b\x1bP9;1q#0!5~\x1b\x1b\\\x1b\\\x1bPtmux;\x1b\x1b_Ga=f;AA\x1b\x1b\\\x1b\\x\x1b[?2026l");
    // A string without its terminator is passed on unchanged.
    EXPECT_EQ(pc::terminal::through_tmux("\x1bP unended"), "\x1bP unended");
}

// ---- Layout and the pointer ----

TEST(TerminalPixels, TheLayoutKeepsTheLastLineFreeAndCentresToWholeCells)
{
    struct Case {
        int columns, rows, cell_width, cell_height;
        int scale, left, top, width, height;
        // 0 means no limit.
        int max_width = 0, max_height = 0;  // the terminal's largest image
    } cases[] = {
        {120, 45, 6, 13, 1, 6, 3, 640, 480},  // 720 x 572 above the last line
        {100, 40, 9, 18, 1, 14, 6, 640, 480},  // kitty's 900 x 702
        {80, 38, 9, 18, 1, 4, 5, 640, 480},
        {107, 38, 6, 13, 1, 0, 0, 640, 481 - 1},  // 642 x 481: just fits
        {106, 38, 6, 13, 0, 0, 0, 0, 0},  // 636 wide: neither shape fits
        {110, 28, 6, 13, 0, 1, 0, 640, 350},  // 660 x 351: raw
        {110, 27, 6, 13, 0, 0, 0, 0, 0},  // 338 high: nothing fits, cells then
        {150, 60, 9, 18, 2, 3, 2, 1280, 960},
        {216, 76, 6, 13, 1, 54, 19, 640, 480, 1000, 1000},  // room for twice, but xterm's sixel images are at most 1000 x 1000
        {216, 76, 6, 13, 2, 1, 0, 1280, 960, 1280, 960},
        {0, 40, 9, 18, 0, 0, 0, 0, 0},
        {100, 40, 0, 0, 0, 0, 0, 0, 0},  // no cell size known
    };
    for (const auto& c : cases) {
        // Centring counts whole cells: for 120x45 of 6x13 the picture covers 107 columns and 37
        // rows, so left is (120 - 107) / 2 = 6 and top is (44 - 37) / 2 = 3.
        const PixelLayout l =
            pc::terminal::lay_out_pixels(c.columns, c.rows, c.cell_width, c.cell_height, c.max_width, c.max_height);
        const std::string what = std::to_string(c.columns) + "x" + std::to_string(c.rows) + " of " +
            std::to_string(c.cell_width) + "x" + std::to_string(c.cell_height);
        EXPECT_EQ(l.width, c.width) << what;
        EXPECT_EQ(l.height, c.height) << what;
        if (l.empty()) continue;
        EXPECT_EQ(l.scale, c.scale) << what;
        EXPECT_EQ(l.left, c.left) << what;
        EXPECT_EQ(l.top, c.top) << what;
        // Rounds up to whole rows, so a row the picture only partly covers counts as used.
        EXPECT_LE((l.top * l.cell_height + l.height + l.cell_height - 1) / l.cell_height, c.rows - 1)
            << what << ": the last line is free";
    }
}

// Pixel reports map onto the page as the window maps its pointer over a picture of that size;
// cell reports take the cell's centre.
TEST(TerminalPixels, ThePointerLandsOnThePagePixelShownUnderIt)
{
    const PixelLayout l = pc::terminal::lay_out_pixels(120, 45, 6, 13);  // the picture from pixel (36, 39)
    struct Case {
        int x, y;  // terminal pixels, 0-based
        int page_x, page_y;
    } cases[] = {
        {36, 39, 0, 0},
        {36 + 639, 39 + 479, 639, 349},
        {0, 0, 0, 0},
        {719, 584, 639, 349},
        {36 + 100, 39 + 100, 100, 73},
        {36 + 320, 39 + 479 - 1, 320, 348},
        {36 + 5, 39 + 1, 5, 1},
        {36 + 5, 39, 5, 0},
    };
    // Points outside the picture are clamped to its nearest edge. Inside, a row is taken at its
    // centre: 100 rows down gives 100.5 * 350 / 480 = 73.3, page row 73.
    for (const auto& c : cases)
        EXPECT_EQ(pc::terminal::page_pixel_at(l, c.x, c.y), (std::pair{c.page_x, c.page_y})) << c.x << ", " << c.y;
    // Covers the three kinds of layout, single, doubled and raw, and walks every row and column of
    // each, so rounding cannot differ from the window's anywhere.
    for (const PixelLayout& layout :
         {l, pc::terminal::lay_out_pixels(150, 60, 9, 18), pc::terminal::lay_out_pixels(110, 28, 6, 13)}) {
        const int x0 = layout.left * layout.cell_width, y0 = layout.top * layout.cell_height;
        for (int y = 0; y < layout.height; ++y)
            ASSERT_EQ(pc::terminal::page_pixel_at(layout, x0, y0 + y).second,
                      pc::window::to_screen(y + 0.5, 0, layout.height, kScreenHeight))
                << y;
        for (int x = 0; x < layout.width; ++x)
            ASSERT_EQ(pc::terminal::page_pixel_at(layout, x0 + x, y0).first,
                      pc::window::to_screen(x + 0.5, 0, layout.width, kScreenWidth))
                << x;
    }
    // Cells 1-based: cell (7, 4) is the picture's first, its centre pixel (3, 6) of it.
    EXPECT_EQ(pc::terminal::page_pixel_at_cell(l, 7, 4), (std::pair{3, 4}));
    // Cells beside the picture clamp to its corners, just as pixel reports do.
    EXPECT_EQ(pc::terminal::page_pixel_at_cell(l, 1, 1), (std::pair{0, 0}));
    EXPECT_EQ(pc::terminal::page_pixel_at_cell(l, 120, 45), (std::pair{639, 349}));
    const PixelLayout twice = pc::terminal::lay_out_pixels(150, 60, 9, 18);
    // The doubled picture starts at pixel (27, 36). 201 pixels in, the column is 201.5 / 2 = 100
    // and the row 201.5 * 350 / 960 = 73, both rounded down.
    EXPECT_EQ(pc::terminal::page_pixel_at(twice, 27 + 201, 36 + 201), (std::pair{100, 73}));
    const PixelLayout raw = pc::terminal::lay_out_pixels(110, 28, 6, 13);
    // The raw picture starts at pixel (6, 0) and maps one to one, so only the left offset is taken
    // off.
    EXPECT_EQ(pc::terminal::page_pixel_at(raw, 6 + 100, 200), (std::pair{100, 200}));
}

}  // namespace
