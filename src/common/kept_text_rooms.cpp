// Rooms kept for long texts; see kept_text_rooms.h.
#include "common/kept_text_rooms.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/memory_release.h"

namespace vok {

namespace {

// As many rooms as a call takes long texts, at most: a diff of two packs, a graph checked against
// a pack, with the document it writes.
constexpr std::size_t kKeptRooms = 3;

// Below this, glibc's heap serves a room as well from its free lists.
constexpr std::size_t kSmallestKeptRoom = std::size_t{1} << 20;

// The thread's rooms. Reached only for long texts, where a thread_local's cost is nothing beside
// the text's.
std::vector<std::string>& kept_rooms() {
    thread_local std::vector<std::string> rooms;
    return rooms;
}

bool smaller(const std::string& a, const std::string& b) {
    return a.capacity() < b.capacity();
}

} // namespace

std::string take_text_room(std::size_t bytes) {
    if (bytes >= kSmallestKeptRoom && bytes != SIZE_MAX) adopt_large_block_thresholds();
    std::vector<std::string>& rooms = kept_rooms();
    if (rooms.empty()) return std::string();
    auto chosen = std::max_element(rooms.begin(), rooms.end(), smaller);
    for (auto room = rooms.begin(); room != rooms.end(); ++room) {
        if (room->capacity() >= bytes && room->capacity() < chosen->capacity()) chosen = room;
    }
    std::string room = std::move(*chosen);
    rooms.erase(chosen);
    return room;
}

void keep_text_room(std::string text) noexcept {
    if (text.capacity() < kSmallestKeptRoom || text.capacity() > kKeptRoomBytes) return;
    adopt_large_block_thresholds();
    text.clear();
    std::vector<std::string>& rooms = kept_rooms();
    try {
        rooms.push_back(std::move(text));
    } catch (...) {
        return; // without the memory to keep it, the room is freed with the text
    }
    std::size_t bytes = 0;
    for (const std::string& room : rooms)
        bytes += room.capacity();
    while (rooms.size() > kKeptRooms || bytes > kKeptRoomBytes) {
        const auto smallest = std::min_element(rooms.begin(), rooms.end(), smaller);
        bytes -= smallest->capacity();
        rooms.erase(smallest);
    }
}

std::size_t kept_text_room_bytes() noexcept {
    std::size_t bytes = 0;
    for (const std::string& room : kept_rooms())
        bytes += room.capacity();
    return bytes;
}

} // namespace vok
