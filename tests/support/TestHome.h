#pragma once

// Every test of a binary gets data and settings folders of its own, so that nothing one test saves
// (review records, the workspace, the settings) reaches another, whether the tests run one per process
// or all in one.

namespace trellmoor::test {

// Points the data and settings folders at fresh folders now, and again before every test; each binary's
// main calls it once, after InitGoogleTest and before the application object exists.
void giveEachTestItsOwnHome();

} // namespace trellmoor::test
