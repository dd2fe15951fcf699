// Rooms for long texts, kept by each thread from one call to the next.
//
// A call of the Python module that reads a long text argument that is not ASCII encodes it into a
// room of its own (rather than into the UTF-8 copy CPython would leave attached to the caller's
// str for its lifetime), and a call that writes a long document writes it into a room before it
// becomes a str. A room allocated afresh at each call is fresh memory at each call: glibc hands a
// freed block of megabytes back to the system (a mapped block, or the top of a heap it trims), and
// the next call faults every page of its room in again, and those of every larger room it grows
// into. For a pack of ten megabytes that a program hashes, signs and verifies in turn, or a syntax
// tree that an editor asks for again and again, that costs more than the work itself where a fault
// costs microseconds. So the rooms a call used stay with its thread, emptied, for its next calls:
// the largest few, no more than kKeptRoomBytes together, freed when the thread ends.
//
// Only a text that is the caller's to drop at once takes a kept room (a document converted to a
// str, an argument's encoding): a room may be far larger than the text it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vok {

// The most bytes of rooms a thread keeps.
inline constexpr std::size_t kKeptRoomBytes = std::size_t{256} << 20;

// An empty room: the smallest one the thread kept of at least `bytes` bytes, else the largest it
// kept (to be grown), else a new one. A document whose length is not known asks for the largest.
std::string take_text_room(std::size_t bytes = SIZE_MAX);

// Keeps `text`'s room, emptied, for the thread's later calls when it is among the few largest and
// they fit kKeptRoomBytes together; a room of less than a megabyte is not worth keeping.
void keep_text_room(std::string text) noexcept;

// The bytes of the rooms the calling thread keeps (for tests).
std::size_t kept_text_room_bytes() noexcept;

} // namespace vok
