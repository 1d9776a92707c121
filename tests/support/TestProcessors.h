#pragma once

// A test keeps to the processor CTest gave it, when it was given one (scripts/test hands CTest a
// processor per parallel test). ffmpeg, x264 and Qt size their thread pools from the processors a
// process may use: on a machine whose every core already runs a test, the threads each would start for
// every core only fight each other, and cost several times the work the test itself does.

namespace trellmoor::test {

// Called first in every test binary's main, before any thread or program starts, so that both inherit
// the processor.
void keepToTheProcessorGiven();

} // namespace trellmoor::test
