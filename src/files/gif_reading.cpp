// Reading a recording back, with giflib: for tests and tools.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "gif_recording.h"

namespace pc {

// Plays the images onto one canvas and keeps a full copy of it after each, so every frame has the
// size of the whole recording. The result is nullopt when the file cannot be opened or decoded, or
// when an image lacks a colour map or reaches outside the canvas.
std::optional<std::vector<GifFrame>> read_gif(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return std::nullopt;
    // Closes the file on every return below, the early ones included.
    struct Closer {
        GifFileType* gif;
        ~Closer() { DGifCloseFile(gif, nullptr); }
    } closer{gif};
    if (DGifSlurp(gif) != GIF_OK) return std::nullopt;
    const int width = gif->SWidth, height = gif->SHeight;
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width) * height, gif->SBackGroundColor);
    std::vector<GifFrame> frames;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || d.Left < 0 || d.Top < 0 || d.Left + d.Width > width || d.Top + d.Height > height) return std::nullopt;
        // These values stand for an image without a graphic control extension: no delay and no
        // transparent index.
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        // Taken before drawing, for an image that asks for the previous canvas back.
        const std::vector<std::uint8_t> before = canvas;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const std::uint8_t v = image.RasterBits[y * d.Width + x];
                // Transparent pixels keep what earlier images left. Without a transparent index
                // the value is -1, which no pixel equals.
                if (v != gcb.TransparentColor) canvas[(d.Top + y) * width + d.Left + x] = v;
            }
        GifFrame frame{width, height, canvas, {}, gcb.DelayTime};
        for (int c = 0; c < map->ColorCount; ++c)
            frame.palette.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
        frames.push_back(std::move(frame));
        // Disposal comes after the frame is stored: it changes only what the next image is drawn
        // on.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = 0; y < d.Height; ++y)
                std::fill_n(canvas.begin() + (d.Top + y) * width + d.Left, d.Width, gif->SBackGroundColor);
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
    return frames;
}

}  // namespace pc
