// The landscape: fourteen wavy curves in colours 1..14, each half a pixel below the one
// before, and the ground below the lowest filled in colour 14.
#pragma once

// Draws it on the active page. The same on every run and every page.
void wrddef();
