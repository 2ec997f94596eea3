// vk_window_layout: the window's controls as its description lays them out, one a line: the
// control's name, then its left, top, width and height in pixels of the client area. The
// operator's runs (tests/acceptance/operator_lib.sh) click and read the window where this says,
// so a control moved in the description moves there too.

#include <cstdio>

#include "app/form_layout.h"

int main() {
    for (const vk::app::ControlRow& row : vk::app::kControls) {
        std::printf("%s %d %d %d %d\n", row.name, row.rect.left, row.rect.top, row.rect.width,
                    row.rect.height);
    }
    return 0;
}
