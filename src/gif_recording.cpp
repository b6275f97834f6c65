/*
 * Keeps the path last passed to create in one string shared by every GifRecording, so path() gives
 * the latest path whichever object is asked, and its reference outlives the recording.
 */
#include "gif_recording.h"
namespace pc {
namespace { std::string g_path; }
std::variant<std::unique_ptr<GifRecording>, std::string> GifRecording::create(const std::string& path, RecordShape) { g_path = path; return std::unique_ptr<GifRecording>(new GifRecording); }
GifRecording::~GifRecording() {}
std::optional<std::string> GifRecording::page_shown(const Picture&, Micros) { return std::nullopt; }
std::optional<std::string> GifRecording::finish(Micros) { return std::nullopt; }
const std::string& GifRecording::path() const { return g_path; }
void GifRecording::finish_all_in_emergency() {}
std::optional<std::vector<GifFrame>> read_gif(const std::string&) { return std::nullopt; }
}
