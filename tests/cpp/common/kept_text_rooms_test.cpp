// Rooms kept for long texts: a kept room comes back empty with its capacity, the smallest that
// fits is chosen, small rooms are not kept, and a thread keeps a few rooms and a bounded number of
// bytes, its own only.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <utility>

#include "common/kept_text_rooms.h"

namespace vok {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string text_with_room(std::size_t bytes) {
    std::string text = "a document";
    text.reserve(bytes);
    return text;
}

void take_all() {
    while (kept_text_room_bytes() > 0)
        (void)take_text_room();
}

TEST(KeptTextRooms, ARoomComesBackEmptyWithItsCapacity) {
    take_all();
    std::string text = text_with_room(2 * kMiB);
    const char* memory = text.data();
    keep_text_room(std::move(text));
    std::string room = take_text_room();
    EXPECT_TRUE(room.empty());
    EXPECT_GE(room.capacity(), 2 * kMiB);
    EXPECT_EQ(room.data(), memory);
    EXPECT_EQ(kept_text_room_bytes(), 0u);
    EXPECT_EQ(take_text_room().capacity(), std::string().capacity());
}

TEST(KeptTextRooms, TheSmallestRoomThatFitsIsTakenElseTheLargest) {
    take_all();
    for (std::size_t size : {8, 2, 4})
        keep_text_room(text_with_room(size * kMiB));
    const std::size_t fits = take_text_room(3 * kMiB).capacity();
    EXPECT_GE(fits, 4 * kMiB);
    EXPECT_LT(fits, 8 * kMiB);
    EXPECT_GE(take_text_room(3 * kMiB).capacity(), 8 * kMiB);
    EXPECT_LT(take_text_room(16 * kMiB).capacity(), 4 * kMiB); // the 2 MiB left, to be grown
    EXPECT_EQ(kept_text_room_bytes(), 0u);
}

TEST(KeptTextRooms, SmallOrManyOrTooLargeRoomsAreNotAllKept) {
    take_all();
    keep_text_room(text_with_room(kMiB / 2));
    EXPECT_EQ(kept_text_room_bytes(), 0u);
    for (std::size_t size : {2, 3, 4, 5})
        keep_text_room(text_with_room(size * kMiB));
    // Three rooms at most: the smallest went.
    EXPECT_GE(kept_text_room_bytes(), 12 * kMiB);
    EXPECT_LT(kept_text_room_bytes(), 14 * kMiB);
    // A room that would take the kept bytes past the bound pushes the smaller ones out.
    keep_text_room(text_with_room(kKeptRoomBytes - 4 * kMiB));
    EXPECT_LE(kept_text_room_bytes(), kKeptRoomBytes);
    EXPECT_GE(kept_text_room_bytes(), kKeptRoomBytes - 4 * kMiB);
    take_all();
    keep_text_room(text_with_room(kKeptRoomBytes + kMiB));
    EXPECT_EQ(kept_text_room_bytes(), 0u);
}

TEST(KeptTextRooms, EachThreadKeepsItsOwn) {
    take_all();
    keep_text_room(text_with_room(2 * kMiB));
    std::size_t seen_there = 1;
    std::thread([&] {
        seen_there = kept_text_room_bytes();
        keep_text_room(text_with_room(3 * kMiB));
    }).join();
    EXPECT_EQ(seen_there, 0u);
    EXPECT_GE(kept_text_room_bytes(), 2 * kMiB);
    EXPECT_LT(kept_text_room_bytes(), 3 * kMiB);
    take_all();
}

} // namespace
} // namespace vok
