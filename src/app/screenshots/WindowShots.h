#pragma once

// Pictures of the main window in its states, each drawn by a fresh application on generated clips.

#include <QImage>

#include <cstddef>

namespace trellmoor {
class AppModel;
class CompareController;
class MainWindow;
class PlayerController;
} // namespace trellmoor

namespace trellmoor::WindowShots {

// Waits until the model lists `count` files and every one is analysed; whether they all were.
bool analysed(AppModel& model, std::size_t count);
// Waits until the model's first file is analysed, selects it and waits for its player's first picture.
// Says on standard error what never came, naming the file as `what`, and then gives no player.
PlayerController* firstFileOnScreen(AppModel& model, const char* what);
// Turns the window's compare screen on and waits until its players are prepared; says on standard error
// when they never are, and then gives no controller.
CompareController* compareScreenReady(AppModel& model, MainWindow& window);
// Waits until the running analysis has measured past `seconds` of its file with a live picture and
// frame samples in hand; whether it did.
bool livePictureAt(AppModel& model, double seconds);

// The empty window with no platform profiles and no ffmpeg on the PATH: both notices show.
QImage dropZone();
// Files dragged over the empty window.
QImage dropHighlight();
// Three files: one that could not be analysed (selected), one analysing with its ring and percentage,
// one waiting.
QImage analysingList();
// A 20 s clip whose picture is black and whose sound is silent from 8 to 10 s, selected and caught
// mid-analysis past the gap: the live page with its picture, waveform, channel levels, the timeline's
// bands with the black and silence marks, and the stage line with its times.
QImage analysing();
// A 20 s spot with black picture and silence, scored against EBU R 128, with the comments panel beside
// the report: the detected events, two notes (one drawn on) and the file approved, the approval's band
// in the results column. At 1400 wide, and below 820 wide with the panel 220 tall under the results.
QImage review();
QImage reviewNarrow();
// A finished spot with a long name given the whole window: the header with the name elided in the
// middle over the player's pane.
QImage focused();
// Two finished files with the toolbar's profile menu open: its digital, broadcast and recommendation
// sections with their checkboxes, and the two shortcuts.
QImage profileMenu();
// The list after a restart in which one of two finished files was deleted meanwhile: it is shown as
// missing, and selected.
QImage missingAfterRestart();
// A finished 1080p spot about 9 LU too loud, scored against YouTube, EBU R 128 and Clearcast: the
// verdict, the strip with the loudness gauge and channel meter, and EBU R 128 opened on its failing
// loudness row with the expected value and the fix.
QImage report();
// A finished master whose stereo mix sits on mono tracks 1 and 2 of four, the fourth silent, scored
// against EBU R 128: the loudness row naming the tracks, the channel meter's L and R, and the picture-
// and-sound section open on the channel levels of every track with the silent one named.
QImage reportMonoTracks();
// Three cuts of one spot on the compare screen (16:9, 1:1, 9:16 in that order), aligned by their ends:
// the shorter square cut dimmed with its countdown, the vertical cut playing alone with its border and
// controls, and the transport bar.
QImage compare();

} // namespace trellmoor::WindowShots
