#pragma once

// The media framework's decoded frame as an RGB picture in the file's own colours. Qt 6.4's
// QVideoFrame::toImage() cannot be trusted for this; measured here: its software conversion reads every
// picture as Rec.601 whatever the frame says, its OpenGL conversion reads Rec.709 with a wrong green
// row (a tagged Rec.709 orange comes out 28 levels too green), and it crashes on 4:2:2 frames. Some
// frames are not what their layout's name says either: 10-bit 4:2:2 and 10- and 12-bit 4:4:4 pictures
// come as their decoder's planes named 16-bit semi-planar, whose second chroma plane is not mapped (they
// showed green), and an 8-bit 4:4:4 picture comes named 4:2:0. Those cannot be read and are refused.
//
// Here the frame's planes are mapped and converted with the matrix and range the frame is tagged with,
// by the exact formulas rounded to the nearest level, chroma from the nearest sample as the live page's
// picture takes it. An untagged picture is read as the analysis reads it, Rec.709 from 720 lines and
// Rec.601 below, and an untagged range as limited. libswscale's fast path truncates and lands up to 3
// levels low, and its exact path takes 6 to 24 ms for a 1080p frame here; this takes about 4 ms, where
// toImage() took 7 ms offscreen and 27 to 34 ms under a virtual X server, on the main thread.

#include "kit/media/SignalMeasurements.h"

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <memory>

namespace trellmoor {

class VideoFrameImage {
public:
    // How a frame's samples are read.
    struct Reading {
        ColorMatrix matrix = ColorMatrix::bt709;
        bool fullRange = false;
        bool operator==(const Reading&) const = default;
    };

    // The frame's tags, or the analysis's reading where it has none.
    static Reading readingOf(QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range,
                             int height);

    // Whether the frame's layout is one whose samples can all be read: false for the 16-bit layout
    // that hides its second chroma plane, for a 4:4:4 picture named 4:2:0, and for layouts that are not
    // pictures in memory.
    static bool readable(const QVideoFrame& frame);

    VideoFrameImage();
    ~VideoFrameImage();
    VideoFrameImage(const VideoFrameImage&) = delete;
    VideoFrameImage& operator=(const VideoFrameImage&) = delete;

    // The frame at its own size (Format_RGB32), read as `readingOf` its tags says; a null image when
    // the frame is invalid, unreadable or cannot be mapped. One object is used by one thread at a time:
    // it keeps the converter of the last frame's size and layout.
    QImage convert(const QVideoFrame& frame);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace trellmoor
