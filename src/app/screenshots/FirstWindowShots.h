#pragma once

// The window as an editor first meets it, 1100 × 720 (and the smallest the window allows): the report
// with the player, the live page of a 9:16 spot and its player at the same frame (to be looked at side
// by side: the same colours), the review after Approve, the scopes with all three on, and the compare
// screen.

#include <QImage>

#include <filesystem>
#include <memory>
#include <string>

namespace trellmoor {
class DesktopApp;
class MainWindow;
} // namespace trellmoor

namespace trellmoor::FirstWindowShots {

// A fresh application and its one window, at a size; its files get players unless `players` is false.
struct Window {
    std::unique_ptr<DesktopApp> app;
    MainWindow* window = nullptr;
};
Window open(int width, int height, bool players = true);
// A spot with stereo sound whose testsrc2 picture, at `size` and `rate` ("25", "30000/1001"), goes
// through the filter `picture`, copied under `name` into a folder of its own.
std::filesystem::path spotWith(const std::string& name, const std::string& size, int seconds,
                               const std::string& picture, const std::string& rate);

QImage report();
QImage reportSmallest();
// The report of a spot named as delivery masters are, longer than the column: first size and smallest.
QImage reportLongName();
QImage reportLongNameSmallest();
// The same scrolled to the transport and to the end of the page (the smallest window), and to the end at
// the first size.
QImage reportLongNameSmallestTransport();
QImage reportLongNameSmallestEnd();
QImage reportLongNameEnd();
QImage liveVertical();
QImage verticalPlayer();
QImage approved();
QImage scopes();
QImage compare();

} // namespace trellmoor::FirstWindowShots
