#include "gif_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>

#include "paths.h"

namespace pc {

namespace {

constexpr int kFree = 0, kOpen = 1, kBusy = 2, kSealed = 3;
constexpr std::size_t kPlaceholderMax = 160;
constexpr int kMaxDelay = 65535;  // cs: the GIF's 16 bits
constexpr Micros kShortest = 20'000;  // a frame lasts at least 2 cs
constexpr Micros kCentisecond = 10'000;

}  // namespace

// A recording as the emergency sees it: plain memory and file descriptors, in a static table,
// so that a signal handler can seal it without allocating or locking.
struct GifRecording::Slot {
    std::atomic<int> state{kFree};  // busy: being set up or sealed by one side
    AtomicFile* file = nullptr;
    int fd = -1;  // the file's
    // Bytes of the file before its trailer; 0 while the placeholder (one black pixel) stands.
    std::atomic<std::int64_t> valid{0};
    unsigned char placeholder[kPlaceholderMax] = {};
    std::size_t placeholder_size = 0;
};

namespace {

static_assert(std::atomic<std::int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
static_assert(std::endian::native == std::endian::little, "changed() reads eight pixels as one word");

GifRecording::Slot g_slots[8];

// pwrite until all is written; false with errno set when it cannot. Async-signal-safe.
bool write_all(int fd, const void* data, std::size_t size, std::int64_t offset)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n, size -= static_cast<std::size_t>(n), offset += n;
    }
    return true;
}

// Cuts the file back to its valid part, puts the trailer after it, closes it and gives it its
// final name. Async-signal-safe. The result is 0 or the errno of what failed.
int seal(GifRecording::Slot& slot)
{
    const std::int64_t valid = slot.valid.load();
    if (valid == 0) {
        write_all(slot.fd, slot.placeholder, slot.placeholder_size, 0);
        if (ftruncate(slot.fd, static_cast<off_t>(slot.placeholder_size)) != 0) {}
    } else {
        const char trailer = ';';
        write_all(slot.fd, &trailer, 1, valid);
        if (ftruncate(slot.fd, static_cast<off_t>(valid + 1)) != 0) {}
    }
    return slot.file->commit_now();
}

void append(std::vector<std::uint8_t>& out, const void* bytes, std::size_t size)
{
    const std::size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, bytes, size);
}

void append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes)
{
    append(out, bytes.begin(), bytes.size());
}

void put16(std::vector<std::uint8_t>& out, int v)
{
    append(out, {static_cast<std::uint8_t>(v & 0xff), static_cast<std::uint8_t>(v >> 8)});
}

// The boundary of a frame starting `since` us after the first page, in cs (rounded half up).
int centiseconds(Micros since) { return static_cast<int>((since + kCentisecond / 2) / kCentisecond); }

std::uint64_t word_at(const std::uint8_t* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::string reason(int error) { return std::strerror(error); }

}  // namespace

std::variant<std::unique_ptr<GifRecording>, std::string> GifRecording::create(const std::string& path, RecordShape shape,
                                                                              bool claim)
{
    const auto refused = [&](const std::string& why) { return "cannot record to '" + path + "': " + why; };
    const std::string_view name = paths::file_name(path);
    if (name.empty() || name == "." || name == "..") return refused("not a file name");
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return refused(reason(EISDIR));
    // Rewritten as it goes, a recording needs a regular file; nothing is renamed over another kind.
    const auto in_place = written_in_place(path);
    if (auto* why = std::get_if<std::string>(&in_place)) return refused(*why);
    if (std::get<bool>(in_place)) return refused("it is not a regular file (a recording is rewritten as it goes)");
    auto file = AtomicFile::create(path, claim);
    if (auto* why = std::get_if<std::string>(&file)) return refused(*why);

    Slot* slot = nullptr;
    for (auto& s : g_slots) {
        int expected = kFree;
        if (s.state.compare_exchange_strong(expected, kBusy)) {
            slot = &s;
            break;
        }
    }
    if (!slot) return refused("too many recordings at once");
    slot->file = std::get<std::unique_ptr<AtomicFile>>(file).get();
    slot->fd = slot->file->fd();
    slot->valid.store(0);

    std::unique_ptr<GifRecording> recording(
        new GifRecording(path, shape, std::move(std::get<std::unique_ptr<AtomicFile>>(file)), slot));
    // The placeholder: a valid file from the start, until the first frame replaces it.
    recording->encode(Rect{0, 0, 1, 1}, Colours{}, true, 0);
    assert(recording->out_.size() <= kPlaceholderMax);
    std::memcpy(slot->placeholder, recording->out_.data(), recording->out_.size());
    slot->placeholder_size = recording->out_.size();
    if (!write_all(slot->fd, slot->placeholder, slot->placeholder_size, 0)) {
        const int error = errno;
        recording->over_ = true;
        slot->state.store(kSealed);  // the destructor frees it; the file goes with it, never named
        return refused(reason(error));
    }
    recording->file_size_ = static_cast<std::int64_t>(slot->placeholder_size);
    slot->state.store(kOpen);
    return recording;
}

GifRecording::GifRecording(std::string path, RecordShape shape, std::unique_ptr<AtomicFile> file, Slot* slot)
    : path_(std::move(path)), height_(shape == RecordShape::monitor ? kMonitorHeight : kScreenHeight), file_(std::move(file)),
      slot_(slot)
{
    source_row_.resize(height_);
    first_out_row_.assign(kScreenHeight, height_);
    last_out_row_.assign(kScreenHeight, -1);
    for (int r = 0; r < height_; ++r) {
        const int s = r * kScreenHeight / height_;  // raw: r itself
        source_row_[r] = s;
        first_out_row_[s] = std::min(first_out_row_[s], r);
        last_out_row_[s] = std::max(last_out_row_[s], r);
    }
    const std::size_t size = static_cast<std::size_t>(kScreenWidth) * kScreenHeight;
    pending_.resize(size);
    shown_.resize(size);
    before_.resize(size);
}

GifRecording::~GifRecording()
{
    if (!over_ && open()) finish(last_time_);
    while (slot_->state.load() == kBusy) {}  // an emergency on another thread is sealing it
    slot_->state.store(kFree);
}

bool GifRecording::open() const { return slot_->state.load() == kOpen; }

GifRecording::Rect GifRecording::changed(const std::uint8_t* pixels) const
{
    const auto row = [](const std::uint8_t* base, int y) { return base + y * kScreenWidth; };
    int y0 = 0, y1 = kScreenHeight - 1;
    while (y0 < kScreenHeight && std::memcmp(row(pixels, y0), row(shown_.data(), y0), kScreenWidth) == 0) ++y0;
    if (y0 == kScreenHeight) return {};
    while (std::memcmp(row(pixels, y1), row(shown_.data(), y1), kScreenWidth) == 0) --y1;
    // The columns: from each side, eight pixels at a time, only as far as the box found so far.
    int x0 = kScreenWidth, x1 = -1;
    for (int y = y0; y <= y1; ++y) {
        const std::uint8_t* a = row(pixels, y);
        const std::uint8_t* b = row(shown_.data(), y);
        for (int x = 0; x < x0; x += 8) {
            const std::uint64_t d = word_at(a + x) ^ word_at(b + x);
            if (d) {
                x0 = std::min(x0, x + std::countr_zero(d) / 8);
                break;
            }
        }
        for (int x = kScreenWidth - 8; x + 7 > x1; x -= 8) {
            const std::uint64_t d = word_at(a + x) ^ word_at(b + x);
            if (d) {
                x1 = std::max(x1, x + 7 - std::countl_zero(d) / 8);
                break;
            }
        }
    }
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void GifRecording::encode(const Rect& rect, const Colours& colours, bool header, int delay)
{
    struct {
        std::uint8_t Red, Green, Blue;
    } table[kColours];
    for (int i = 0; i < kColours; ++i) table[i] = {to_8_bits(colours[i].r), to_8_bits(colours[i].g), to_8_bits(colours[i].b)};
    out_.clear();
    if (header) {
        append(out_, "GIF89a", 6);
        put16(out_, kScreenWidth);
        put16(out_, height_);
        append(out_, {0xF3, 0, 0});  // a global table of 16 colours, 8 bits each
        for (const auto& c : table) append(out_, {c.Red, c.Green, c.Blue});
        static const char loop[] = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";  // loop forever
        append(out_, loop, sizeof loop - 1);
    }
    delay_at_ = out_.size() + 4;
    append(out_, {0x21, 0xF9, 0x04, 0x04});  // graphic control: do not dispose
    put16(out_, delay);
    append(out_, {0, 0});

    const bool local = !header && colours != global_colours_;
    const int r0 = first_out_row_[rect.y], r1 = last_out_row_[rect.y + rect.height - 1];
    append(out_, {0x2C});  // the image: its place, and its own colour table if it has one
    put16(out_, rect.x);
    put16(out_, r0);
    put16(out_, rect.width);
    put16(out_, r1 - r0 + 1);
    append(out_, {static_cast<std::uint8_t>(local ? 0x83 : 0x00)});  // 0x83: a local table of 16 colours
    if (local)
        for (const auto& c : table) append(out_, {c.Red, c.Green, c.Blue});
    rows_.clear();
    for (int r = r0; r <= r1; ++r) rows_.push_back(pending_.data() + source_row_[r] * kScreenWidth + rect.x);
    lzw_.encode(rows_.data(), rect.width, static_cast<int>(rows_.size()), out_);
    out_.push_back(';');
}

bool GifRecording::write_frame(int delay)
{
    assert(delay >= 0 && delay <= kMaxDelay);
    const bool first = frames_ == 0;
    Rect rect = pending_change();
    if (rect.empty()) rect = Rect{0, 0, 1, 1};  // carries time only
    if (first) global_colours_ = pending_colours_;
    encode(rect, pending_colours_, first, delay);
    const std::int64_t offset = first ? 0 : slot_->valid.load();
    if (!write_all(slot_->fd, out_.data(), out_.size(), offset)) {
        fail(errno);
        return false;
    }
    const std::int64_t end = offset + static_cast<std::int64_t>(out_.size());
    if (file_size_ > end && ftruncate(slot_->fd, static_cast<off_t>(end)) != 0) {}  // a frame written again, shorter
    file_size_ = end;
    slot_->valid.store(end - 1);

    // Keep what the file showed before this frame, then what it shows now.
    for (int y = last_rows_.first; y <= last_rows_.last; ++y)
        std::memcpy(before_.data() + y * kScreenWidth, shown_.data() + y * kScreenWidth, kScreenWidth);
    before_colours_ = shown_colours_;
    const std::size_t from = static_cast<std::size_t>(rect.y) * kScreenWidth;
    std::memcpy(shown_.data() + from, pending_.data() + from, static_cast<std::size_t>(rect.height) * kScreenWidth);
    shown_colours_ = pending_colours_;
    pending_change_.reset();
    last_rows_ = Rows{rect.y, rect.y + rect.height - 1};
    last_offset_ = offset;
    last_delay_at_ = offset + static_cast<std::int64_t>(delay_at_);
    last_delay_ = last_page_span_ = delay;
    ++frames_;
    return true;
}

bool GifRecording::patch_delay(int delay)
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(delay & 0xff), static_cast<std::uint8_t>(delay >> 8)};
    if (!write_all(slot_->fd, bytes, 2, last_delay_at_)) {
        fail(errno);
        return false;
    }
    last_delay_ = delay;
    return true;
}

bool GifRecording::write_pending(int delay)
{
    if (!write_frame(std::min(delay, kMaxDelay))) return false;
    return delay <= kMaxDelay || add_time_to_last(delay - kMaxDelay);
}

bool GifRecording::add_time_to_last(int delay)
{
    if (delay == 0) return true;
    if (last_delay_ + delay <= kMaxDelay) {
        if (!patch_delay(last_delay_ + delay)) return false;
        last_page_span_ = delay;
        return true;
    }
    return write_pending(delay);  // the pending page is the one shown: a frame of 1 x 1 that changes nothing
}

GifRecording::Rect GifRecording::pending_change()
{
    if (!pending_change_)
        pending_change_ = frames_ > 0 && pending_colours_ == shown_colours_ ? changed(pending_.data())
                                                                            : Rect{0, 0, kScreenWidth, kScreenHeight};
    return *pending_change_;
}

bool GifRecording::confirm_pending(int delay)
{
    return pending_change().empty() ? add_time_to_last(delay) : write_pending(delay);
}

void GifRecording::take(const Picture& picture)
{
    std::memcpy(pending_.data(), picture.pixels, pending_.size());
    std::copy(picture.colours, picture.colours + kColours, pending_colours_.begin());
    pending_change_.reset();
}

std::optional<std::string> GifRecording::page_shown(const Picture& picture, Micros t)
{
    assert(t >= last_time_);
    if (over_) return std::nullopt;
    if (!open()) {  // sealed in an emergency
        over_ = true;
        return std::nullopt;
    }
    t = std::max(t, last_time_);
    last_time_ = t;
    if (!started_) {
        started_ = true;
        first_time_ = pending_start_ = t;
    } else if (t - pending_start_ >= kShortest) {
        if (!confirm_pending(centiseconds(t - first_time_) - centiseconds(pending_start_ - first_time_))) return message_;
        pending_start_ = t;
    }
    take(picture);  // a page within 20 ms of the frame's start replaces its picture
    return std::nullopt;
}

std::optional<std::string> GifRecording::finish(Micros t)
{
    if (over_) return std::nullopt;
    over_ = true;
    if (!open()) return std::nullopt;
    t = std::max(t, last_time_);
    last_time_ = t;
    if (started_) {
        const int delay = centiseconds(t - first_time_) - centiseconds(pending_start_ - first_time_);
        bool ok = true;
        if (t - pending_start_ >= kShortest || frames_ == 0)
            ok = write_pending(delay);  // (a recording's only frame keeps its true length)
        else if (pending_change().empty())
            ok = add_time_to_last(delay);
        else if (last_page_span_ < last_delay_)  // the page before was added to the last frame: take its time
            ok = patch_delay(last_delay_ - last_page_span_) && write_pending(last_page_span_ + delay);
        else {  // the last frame holds only the page before: write it again with this page
            const int total = last_delay_ + delay;
            slot_->valid.store(last_offset_);
            for (int y = last_rows_.first; y <= last_rows_.last; ++y)
                std::memcpy(shown_.data() + y * kScreenWidth, before_.data() + y * kScreenWidth, kScreenWidth);
            shown_colours_ = before_colours_;
            pending_change_.reset();
            --frames_;
            ok = write_pending(total);
        }
        if (!ok) return message_;
    }
    return close_file();
}

std::optional<std::string> GifRecording::close_file()
{
    int expected = kOpen;
    if (!slot_->state.compare_exchange_strong(expected, kBusy)) return std::nullopt;
    const int error = seal(*slot_);
    slot_->state.store(kSealed);
    if (error) return "cannot name the recording '" + path_ + "': " + reason(error);
    return std::nullopt;
}

void GifRecording::fail(int error)
{
    over_ = true;
    if (!open()) return;  // sealed in an emergency under our feet: nothing failed that was not already kept
    message_ = "cannot write the recording '" + path_ + "': " + reason(error) + "; it keeps the " + std::to_string(frames_) +
        " frames written before";
    if (auto problem = close_file()) *message_ += " (" + *problem + ")";
}

namespace {

void seal_open_slot(GifRecording::Slot& slot)
{
    int expected = kOpen;
    if (!slot.state.compare_exchange_strong(expected, kBusy)) return;
    seal(slot);
    slot.state.store(kSealed);
}

}  // namespace

void GifRecording::finish_all_in_emergency()
{
    const int saved = errno;
    for (auto& slot : g_slots) seal_open_slot(slot);
    errno = saved;
}

void GifRecording::seal_in_emergency() noexcept
{
    const int saved = errno;
    seal_open_slot(*slot_);
    errno = saved;
}

}  // namespace pc
