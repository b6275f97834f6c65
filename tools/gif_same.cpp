// Says whether two GIF recordings show the same thing: the same frames, pixel for pixel, in
// the same colours, each for the same time. Exit status 0 when they do, 1 when they differ,
// 2 when one cannot be read. Used by gallery/make.sh to leave an unchanged recording as it is.
//   gif_same A.gif B.gif
#include <cstdio>

#include "gif_recording.h"

namespace {

bool same_frame(const pc::GifFrame& a, const pc::GifFrame& b)
{
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels && a.palette == b.palette &&
        a.delay_cs == b.delay_cs;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "gif_same: usage: gif_same A.gif B.gif\n");
        return 2;
    }
    const auto a = pc::read_gif(argv[1]), b = pc::read_gif(argv[2]);
    for (int i : {1, 2})
        if (!(i == 1 ? a : b)) {
            std::fprintf(stderr, "gif_same: '%s' is not a readable GIF\n", argv[i]);
            return 2;
        }
    if (a->size() != b->size()) return 1;
    for (std::size_t k = 0; k < a->size(); ++k)
        if (!same_frame((*a)[k], (*b)[k])) return 1;
    return 0;
}
