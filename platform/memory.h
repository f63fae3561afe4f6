// Room for the engine's large buffers that are filled whole, again and
// again (the binary-log scan's blocks).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace platform {

struct LargeRoomFree {
    void operator()(char* p) const noexcept { std::free(p); }
};
using LargeRoom = std::unique_ptr<char[], LargeRoomFree>;

// `size` bytes, not cleared, or null when there is no memory. Room of a few
// MiB is placed where the system can back it with large pages, where it
// does: its first use then costs a fault per 2 MiB, not one per 4 KiB page.
LargeRoom MakeLargeRoom(std::size_t size) noexcept;

}  // namespace platform
