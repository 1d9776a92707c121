#pragma once

// Where the memory of decoded pictures goes once they are freed. A playing clip decodes on about nine
// threads of the media framework and converts on one of its own, and its pictures are megabytes each.
// The C library's allocator hands each thread one of its arenas (up to eight per core) and keeps what is
// freed in an arena for that arena's later use; a trim gives back the free pages inside the arenas, but
// not the free space at the top of each. Measured with ten 1080p clips opened, played and closed in
// compare 20 times: after each close every player, decoder and picture was gone, yet 64 arenas kept
// 0.4 to 2 GB resident, trimmed or not.
//
// So the arenas are few, and what a closing screen full of players freed is handed back: with four
// arenas a trim reaches nearly all of it (14 MB above the start after the same 20 cycles; 95 MB with
// eight), and neither the players nor the analysis measured slower. Taking every large block straight
// from the system instead, so that it goes back when freed, is no way: each new picture's pages then
// fault in afresh, which left eight clips at 0.1 frames a second here.

namespace trellmoor::PictureMemory {

// Caps the arenas. Call once at start, before any thread.
void shareArenas();

// Gives the system back the free pages the arenas keep, on a thread of its own, for when many players
// have just gone: after ten clips it takes about half a second. Returns at once; requests made while one
// runs are merged into the next.
void giveBackFreePages();

} // namespace trellmoor::PictureMemory
