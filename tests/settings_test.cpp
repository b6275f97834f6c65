// The settings' table read from an environment of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings.h"

namespace {

// A variable named like a setting but none is told, naming the nearest setting; every
// other variable is left alone.
TEST(Settings, AMisspeltSettingIsToldWithTheNearestOne)
{
    struct Case {
        const char* entry;
        const char* told;  // null: nothing told
    } cases[] = {
        {"TRAMOL_INPT=drag.txt", "'TRAMOL_INPT' is no setting and is ignored; did you mean TRAMOL_INPUT? (the settings: --help)"},
        {"TRAMOL_VIDE0=headless",
         "'TRAMOL_VIDE0' is no setting and is ignored; did you mean TRAMOL_VIDEO? (the settings: --help)"},
        {"TRAMOL_RECORDSHAPE=raw",
         "'TRAMOL_RECORDSHAPE' is no setting and is ignored; did you mean TRAMOL_RECORD_SHAPE? (the settings: --help)"},
        {"TRAMOL_SAVEDIR", "'TRAMOL_SAVEDIR' is no setting and is ignored; did you mean TRAMOL_SAVE_DIR? (the settings: --help)"},
        {"TRAMOL_\x1b[2J=x", "'TRAMOL_\\x1b[2J' is no setting and is ignored; did you mean TRAMOL_VIDEO? (the settings: --help)"},
        {"TRAMOL_INPUT=drag.txt", nullptr},
        {"TRAMOL_VIDEO=", nullptr},
        {"tramol_input=drag.txt", nullptr},
        {"PATH=/usr/bin", nullptr},
    };
    for (const auto& c : cases) {
        const char* environment[] = {c.entry};
        const auto told = pc::unknown_settings(environment);
        if (!c.told) {
            EXPECT_TRUE(told.empty()) << c.entry;
            continue;
        }
        ASSERT_EQ(told.size(), 1u) << c.entry;
        EXPECT_EQ(told[0], c.told);
    }
}

// A recording named as another picture, or a screenshot as a recording, is refused with the
// extension it takes; any other name is the person's to choose.
TEST(Settings, APictureFileIsNamedForWhatItHolds)
{
    struct Case {
        const char* setting;
        const char* value;
        const char* refusal;  // null: accepted
    } cases[] = {
        {"TRAMOL_RECORD", "rec.png",
         "TRAMOL_RECORD='rec.png' is not accepted; a recording is a GIF: name it with .gif (or leave it unset)"},
        {"TRAMOL_RECORD", "out/REC.WEBM",
         "TRAMOL_RECORD='out/REC.WEBM' is not accepted; a recording is a GIF: name it with .gif (or leave it unset)"},
        {"TRAMOL_SCREENSHOT", "last.gif",
         "TRAMOL_SCREENSHOT='last.gif' is not accepted; a screenshot is a PNG: name it with .png (or leave it unset)"},
        {"TRAMOL_SCREENSHOT", "last.JPG",
         "TRAMOL_SCREENSHOT='last.JPG' is not accepted; a screenshot is a PNG: name it with .png (or leave it unset)"},
        {"TRAMOL_RECORD", "rec.GIF", nullptr},
        {"TRAMOL_RECORD", "recording", nullptr},
        {"TRAMOL_RECORD", "png.d/rec", nullptr},
        {"TRAMOL_SCREENSHOT", "last.png", nullptr},
        {"TRAMOL_SCREENSHOT", "shot.v2", nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = pc::parse_settings(
            [&](const char* name) -> const char* { return std::string_view(name) == c.setting ? c.value : nullptr; });
        if (!c.refusal) {
            EXPECT_TRUE(parsed.ok()) << c.value << ": " << parsed.reason();
            continue;
        }
        ASSERT_FALSE(parsed.ok()) << c.value;
        EXPECT_EQ(parsed.reason(), c.refusal);
    }
}

}  // namespace
