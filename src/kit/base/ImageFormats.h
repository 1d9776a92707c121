#pragma once

namespace trellmoor::ImageFormats {

// Qt takes the first thread that uses it for the program's main thread, and keeps its image-format
// plugins (instantiated the first time any picture is decoded) on that thread until the program exits.
// When that first thread is a worker that ends before the program does, the plugins are left pointing
// into the worker's freed thread data, and their teardown at exit reads and frees it again: a corrupted
// heap and an abort after the program's work is done.
//
// load() makes the calling thread Qt's main thread unless a thread has used Qt already, and loads the
// image-format plugins there, once per process. A program without an application object calls it first
// thing in main(); the library calls it on the calling thread before it starts threads that decode
// pictures, so that no such worker is ever the first to use Qt.
void load();

} // namespace trellmoor::ImageFormats
