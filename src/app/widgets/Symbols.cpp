/*
 * Draws named symbols as vector shapes in one colour at whatever size is asked for. A name picks a
 * builder from a table, the builder turns a stroke width into one path on the grid, and paint()
 * scales that path into the box and fills it. pixmap() runs paint() on a transparent image, and
 * icon() collects several such pixmaps. The table is the only lasting state; paths are built anew
 * for each paint, so a new symbol needs just a new table entry.
 */
#include "app/widgets/Symbols.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QtMath>

#include <functional>
#include <map>
#include <string>

namespace trellmoor::Symbols {

namespace {

// Everything is drawn as one filled path on a 24 × 24 grid: outlined parts are stroked into outlines
// first, and the glyph inside a filled symbol is cut out of it, so the ground shows through.
using Builder = std::function<QPainterPath(double stroke)>;

// The stroke lies half on each side of the path, and round caps reach half the width past its
// ends. simplified() merges places where the outline overlaps itself, which the odd-even fill that
// paths use by default would otherwise leave as holes.
QPainterPath stroked(const QPainterPath& path, double width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path).simplified();
}

// Leaves the path open: a closed outline has to repeat its first point at the end, as several
// symbols below do. An empty list gives an empty path.
QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const auto& p : points) {
        if (first)
            path.moveTo(p);
        else
            path.lineTo(p);
        first = false;
    }
    return path;
}

QPainterPath circle(QPointF centre, double radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath ringOutline(double stroke) {
    // At the regular stroke of 1.8 the outer edge lies at 9.5 + 0.9 = 10.4, close to the radius of
    // 10.5 that the filled discs use, so both kinds look equally large.
    return stroked(circle({12, 12}, 9.5), stroke);
}

QPainterPath octagon() {
    QPolygonF points;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5° puts the corners on both sides of each axis, which gives flat sides at
        // the top, bottom, left and right. Starting at 0° would stand the shape on a corner.
        double angle = qDegreesToRadians(22.5 + 45.0 * i);
        points << QPointF(12 + 10.2 * std::cos(angle), 12 + 10.2 * std::sin(angle));
    }
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    return path.united(stroked(path, 1.6)); // softened corners
}

QPainterPath triangle() {
    QPainterPath path;
    path.addPolygon(QPolygonF{QPointF(12, 3.6), QPointF(21.4, 20.2), QPointF(2.6, 20.2)});
    path.closeSubpath();
    // Uniting the shape with its own stroke rounds the corners and also grows it by 1.1 all round,
    // so the base at 20.2 ends at 21.3.
    return path.united(stroked(path, 2.2));
}

// `top` and `bottom` are the ends of the stem's centre line, and its round caps add 1.2 to each.
// With 9.2, 13.8 and 17.0 the stem covers 8.0 to 15.0 and the dot 15.65 to 18.35, which leaves a
// gap of 0.65 between them.
QPainterPath exclamation(double top, double bottom, double dotY) {
    return stroked(polyline({{12, top}, {12, bottom}}), 2.4).united(circle({12, dotY}, 1.35));
}

QPainterPath grid(bool filled, double stroke) {
    QPainterPath cells;
    // Cells 7.5 wide span 3.5 to 11 and 13 to 20.5, so the four lie evenly about the centre at 12.
    for (double x : {3.5, 13.0})
        for (double y : {3.5, 13.0}) {
            QPainterPath cell;
            cell.addRoundedRect(QRectF(x, y, 7.5, 7.5), 1.6, 1.6);
            cells.addPath(filled ? cell : stroked(cell, stroke));
        }
    return cells;
}

// Two lines each way through the middle of a circle of radius 10.5, stopping short of its edge.
QPainterPath gridLines() {
    QPainterPath lines;
    // The lines lie 3.2 off the centre, where the circle's edge is about 10.0 away. They end at
    // 7.4 plus half a stroke, so cutting them out of the disc leaves its rim unbroken.
    for (double at : {8.8, 15.2}) {
        lines.addPath(polyline({{at, 4.6}, {at, 19.4}}));
        lines.addPath(polyline({{4.6, at}, {19.4, at}}));
    }
    return lines;
}

// Five upright bars of a sound wave, tallest in the middle.
QPainterPath waveBars() {
    QPainterPath bars;
    // Each pair is a bar's x and half its height about y = 12: {12.0, 6.0} runs from 6 to 18,
    // before the round caps add to it.
    const std::pair<double, double> columns[] = {
        {7.0, 2.0}, {9.5, 4.2}, {12.0, 6.0}, {14.5, 3.4}, {17.0, 1.6}};
    for (const auto& [x, half] : columns)
        bars.addPath(polyline({{x, 12 - half}, {x, 12 + half}}));
    return bars;
}

// The table is built at the first call and then shared. The transparent comparison lets a
// string_view be looked up without making a std::string. Builders that ignore their argument look
// the same in every weight.
const std::map<std::string, Builder, std::less<>>& builders() {
    static const std::map<std::string, Builder, std::less<>> table = {
        {"checkmark",
         [](double s) {
             return stroked(polyline({{5, 12.5}, {9.8, 17.2}, {19, 6.8}}), s * 1.1);
         }},
        {"checkmark.circle.fill",
         [](double) {
             // The tick is cut out at a fixed width of 2.3, so the opening does not change with
             // the weight.
             return circle({12, 12}, 10.5)
                 .subtracted(stroked(polyline({{7.4, 12.4}, {10.6, 15.5}, {16.6, 8.9}}), 2.3));
         }},
        {"exclamationmark.triangle.fill",
         [](double) { return triangle().subtracted(exclamation(9.2, 13.8, 17.0)); }},
        {"exclamationmark.octagon.fill",
         [](double) { return octagon().subtracted(exclamation(6.8, 12.8, 16.6)); }},
        {"checkmark.circle",
         [](double s) {
             return ringOutline(s).united(
                 stroked(polyline({{7.6, 12.4}, {10.6, 15.4}, {16.4, 9.0}}), s * 1.1));
         }},
        {"exclamationmark.triangle",
         [](double s) {
             QPainterPath outline;
             // The first corner is repeated because addPolygon() does not close the path; without
             // it the stroke would lack the third side.
             outline.addPolygon(
                 QPolygonF{QPointF(12, 3.2), QPointF(21.6, 20.4), QPointF(2.4, 20.4), QPointF(12, 3.2)});
             return stroked(outline, s).united(exclamation(9.4, 14.0, 17.2));
         }},
        {"exclamationmark.octagon",
         [](double s) {
             QPolygonF points;
             // Nine points for eight corners: the ninth, at 382.5°, falls on the first again and
             // closes the outline before it is stroked.
             for (int i = 0; i <= 8; ++i) {
                 double angle = qDegreesToRadians(22.5 + 45.0 * i);
                 points << QPointF(12 + 10.0 * std::cos(angle), 12 + 10.0 * std::sin(angle));
             }
             QPainterPath outline;
             outline.addPolygon(points);
             return stroked(outline, s).united(exclamation(7.2, 13.0, 16.6));
         }},
        {"chevron.right",
         [](double s) {
             return stroked(polyline({{9, 5}, {16, 12}, {9, 19}}), s * 1.2);
         }},
        {"info.circle",
         [](double s) {
             return ringOutline(s)
                 .united(stroked(polyline({{12, 10.8}, {12, 16.8}}), s * 1.1))
                 .united(circle({12, 7.5}, 1.25));
         }},
        {"questionmark.circle",
         [](double s) {
             QPainterPath hook;
             hook.moveTo(9.3, 9.4);
             // Arc angles run counter-clockwise from three o'clock, so 180 starts at the left
             // edge, (9.3, 9.4), where the path already is. Sweeping -240 goes clockwise over the
             // top and ends at about (13.35, 11.74), from where the line leads in to the stem.
             hook.arcTo(QRectF(9.3, 6.7, 5.4, 5.4), 180, -240);
             hook.lineTo(12, 13.6);
             return ringOutline(s).united(stroked(hook, s * 1.1)).united(circle({12, 16.9}, 1.2));
         }},
        {"clock",
         [](double s) {
             return ringOutline(s).united(stroked(polyline({{12, 6.6}, {12, 12}, {15.8, 14.3}}), s));
         }},
        {"xmark",
         [](double s) {
             QPainterPath cross = polyline({{6.5, 6.5}, {17.5, 17.5}});
             cross.addPath(polyline({{17.5, 6.5}, {6.5, 17.5}}));
             // Both bars are stroked as one path, so their crossing is merged and stays filled.
             return stroked(cross, s * 1.1);
         }},
        {"plus",
         [](double s) {
             QPainterPath cross = polyline({{12, 4.5}, {12, 19.5}});
             cross.addPath(polyline({{4.5, 12}, {19.5, 12}}));
             return stroked(cross, s * 1.1);
         }},
        {"plus.circle",
         [](double s) {
             QPainterPath cross = polyline({{12, 7.6}, {12, 16.4}});
             cross.addPath(polyline({{7.6, 12}, {16.4, 12}}));
             return ringOutline(s).united(stroked(cross, s));
         }},
        {"arrow.down.doc",
         [](double s) {
             // The outline runs round the page from the fold and back to it. Steps of one unit
             // bevel three of the corners, and the closing slant from (18.8, 7.6) to (14, 2.8) is
             // the folded fourth.
             QPainterPath doc = polyline({{14, 2.8},
                                          {6.2, 2.8},
                                          {5.2, 3.8},
                                          {5.2, 20.2},
                                          {6.2, 21.2},
                                          {17.8, 21.2},
                                          {18.8, 20.2},
                                          {18.8, 7.6},
                                          {14, 2.8}});
             doc.addPath(polyline({{14, 2.8}, {14, 7.6}, {18.8, 7.6}}));
             doc.addPath(polyline({{12, 10.2}, {12, 17.6}}));
             doc.addPath(polyline({{9.1, 14.8}, {12, 17.7}, {14.9, 14.8}}));
             return stroked(doc, s);
         }},
        {"checklist",
         [](double s) {
             QPainterPath list;
             // `y` is the middle of a row: the tick dips 1.5 below it and rises 1.6 above, and the
             // line beside it runs level.
             for (double y : {5.5, 12.0, 18.5}) {
                 list.addPath(polyline({{2.8, y}, {4.3, y + 1.5}, {7.2, y - 1.6}}));
                 list.addPath(polyline({{10.5, y}, {21, y}}));
             }
             return stroked(list, s);
         }},
        {"rectangle.grid.2x2", [](double s) { return grid(false, s); }},
        {"rectangle.grid.2x2.fill", [](double s) { return grid(true, s); }},
        {"square.and.arrow.up",
         [](double s) {
             // The box stays open at the top between x = 8.6 and 15.4, which leaves room for the
             // arrow's shaft to pass through.
             QPainterPath box = polyline({{8.6, 9.4}, {6, 9.4}, {6, 21}, {18, 21}, {18, 9.4}, {15.4, 9.4}});
             box.addPath(polyline({{12, 2.8}, {12, 14.6}}));
             box.addPath(polyline({{8.8, 6}, {12, 2.8}, {15.2, 6}}));
             return stroked(box, s);
         }},
        // The review side's tools and controls.
        {"cursorarrow",
         [](double s) {
             QPainterPath arrow = polyline({{6.5, 3.5},
                                            {6.5, 18.5},
                                            {10.4, 14.8},
                                            {13.2, 20.6},
                                            {15.6, 19.4},
                                            {12.9, 13.7},
                                            {18.2, 13.7},
                                            {6.5, 3.5}});
             return stroked(arrow, s);
         }},
        {"scribble",
         [](double s) {
             QPainterPath line;
             line.moveTo(3.5, 15.5);
             // Each curve starts where the last one ended. Around (9.5, 10.5) the control points
             // on both sides share x = 9.5, so the line passes straight down through the join
             // without a kink.
             line.cubicTo(6, 6, 9.5, 5.5, 9.5, 10.5);
             line.cubicTo(9.5, 16, 12, 18.5, 14.5, 12.5);
             line.cubicTo(16.5, 8, 19, 8.5, 20.5, 13.5);
             return stroked(line, s);
         }},
        {"circle", [](double s) { return ringOutline(s); }},
        {"arrow.up.right",
         [](double s) {
             QPainterPath arrow = polyline({{5.5, 18.5}, {18, 6}});
             arrow.addPath(polyline({{9.5, 5.5}, {18.5, 5.5}, {18.5, 14.5}}));
             return stroked(arrow, s * 1.1);
         }},
        {"arrow.uturn.backward",
         [](double s) {
             QPainterPath turn;
             turn.moveTo(5.5, 9);
             turn.lineTo(14.5, 9);
             // The circle is centred on (14.5, 14) with radius 5. The arc starts at its top,
             // (14.5, 9), where the line before it ends, and goes clockwise down the right side to
             // (14.5, 19). A different start would add a straight joining line.
             turn.arcTo(QRectF(9.5, 9, 10, 10), 90, -180);
             turn.lineTo(8.5, 19);
             turn.addPath(polyline({{9, 4.5}, {4.5, 9}, {9, 13.5}}));
             return stroked(turn, s);
         }},
        {"trash",
         [](double s) {
             QPainterPath can = polyline({{6.2, 7}, {7.3, 20.4}, {16.7, 20.4}, {17.8, 7}});
             can.addPath(polyline({{4, 6.4}, {20, 6.4}}));
             can.addPath(polyline({{9.4, 6.2}, {9.8, 3.6}, {14.2, 3.6}, {14.6, 6.2}}));
             can.addPath(polyline({{10.2, 10}, {10.4, 17}}));
             can.addPath(polyline({{13.8, 10}, {13.6, 17}}));
             return stroked(can, s);
         }},
        {"text.bubble",
         [](double s) {
             QPainterPath bubble;
             bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3.5, 3.5);
             bubble.addPath(polyline({{7.5, 17}, {7, 21}, {11.5, 17}}));
             QPainterPath lines = polyline({{7, 9}, {17, 9}});
             lines.addPath(polyline({{7, 12.5}, {14, 12.5}}));
             return stroked(bubble, s).united(stroked(lines, s * 0.9));
         }},
        // The compare screen's transport and tiles.
        {"play.fill",
         [](double) {
             QPainterPath play;
             play.addPolygon(QPolygonF{QPointF(7, 4.5), QPointF(19.5, 12), QPointF(7, 19.5)});
             play.closeSubpath();
             // The stroke of 1.6 rounds the corners and adds 0.8 on every side.
             return play.united(stroked(play, 1.6));
         }},
        {"pause.fill",
         [](double) {
             QPainterPath bars;
             bars.addRoundedRect(QRectF(6, 4.5, 4.2, 15), 1.2, 1.2);
             bars.addRoundedRect(QRectF(13.8, 4.5, 4.2, 15), 1.2, 1.2);
             return bars;
         }},
        {"forward.end.alt.fill",
         [](double) {
             QPainterPath shape;
             shape.addPolygon(QPolygonF{QPointF(3.5, 5), QPointF(11.5, 12), QPointF(3.5, 19)});
             shape.closeSubpath();
             QPainterPath second;
             second.addPolygon(QPolygonF{QPointF(10.5, 5), QPointF(18.5, 12), QPointF(10.5, 19)});
             second.closeSubpath();
             // The second triangle starts at 10.5, inside the first one's tip at 11.5. Uniting
             // them keeps that overlap filled, where merely adding the path would leave it open
             // under the odd-even rule.
             shape = shape.united(second);
             shape = shape.united(stroked(shape, 1.2));
             QPainterPath bar;
             bar.addRoundedRect(QRectF(18.5, 5, 2.6, 14), 1, 1);
             // The bar joins after the rounding stroke, so it keeps its own width of 2.6.
             return shape.united(bar);
         }},
        {"arrow.triangle.2.circlepath",
         [](double s) {
             QPainterPath arcs;
             // arcMoveTo() lifts the pen to the start of each arc; without it a chord would join
             // the two. Each arc covers 130° clockwise, from 160° to 30° and from 340° to 210°,
             // which leaves two gaps of 50° near the arrowheads.
             arcs.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 160);
             arcs.arcTo(QRectF(4.5, 4.5, 15, 15), 160, -130);
             arcs.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 340);
             arcs.arcTo(QRectF(4.5, 4.5, 15, 15), 340, -130);
             QPainterPath heads;
             heads.addPolygon(QPolygonF{QPointF(15.2, 2.6), QPointF(20.6, 7.6), QPointF(13.8, 9.4)});
             heads.closeSubpath();
             // This head is the first one turned half round about (12, 12): (15.2, 2.6) becomes
             // (8.8, 21.4). Moving one means moving the other. The heads are not stroked, so the
             // weight leaves them alone.
             heads.addPolygon(QPolygonF{QPointF(8.8, 21.4), QPointF(3.4, 16.4), QPointF(10.2, 14.6)});
             heads.closeSubpath();
             return stroked(arcs, s).united(heads);
         }},
        {"square.grid.3x2",
         [](double s) {
             QPainterPath cells;
             for (double x : {2.5, 9.5, 16.5})
                 for (double y : {5.5, 12.5}) {
                     QPainterPath cell;
                     cell.addRoundedRect(QRectF(x, y, 5, 5), 1.2, 1.2);
                     // The cells are 2 apart. Even at the semibold stroke of 2.4 the outlines take
                     // 2.4 × 0.8 = 1.92 of that, so neighbours do not overlap and can simply be
                     // added to one path.
                     cells.addPath(stroked(cell, s * 0.8));
                 }
             return cells;
         }},
        {"rectangle",
         [](double s) {
             QPainterPath box;
             box.addRoundedRect(QRectF(3, 6, 18, 12), 2.2, 2.2);
             return stroked(box, s);
         }},
        {"arrow.down.right.and.arrow.up.left",
         [](double s) {
             QPainterPath arrows = polyline({{4, 20}, {10.5, 13.5}});
             arrows.addPath(polyline({{5.5, 13.5}, {10.5, 13.5}, {10.5, 18.5}}));
             // The second arrow is the first turned half round about the centre, each coordinate
             // being 24 minus its partner, so both point inwards.
             arrows.addPath(polyline({{20, 4}, {13.5, 10.5}}));
             arrows.addPath(polyline({{18.5, 10.5}, {13.5, 10.5}, {13.5, 5.5}}));
             return stroked(arrows, s);
         }},
        // The player's transport: guides, scopes, zoom and still. A filled symbol says a switch is on.
        {"grid.circle", [](double s) { return ringOutline(s).united(stroked(gridLines(), s * 0.8)); }},
        {"grid.circle.fill",
         [](double s) {
             return circle({12, 12}, 10.5).subtracted(stroked(gridLines(), s * 0.9));
         }},
        {"waveform.circle", [](double s) { return ringOutline(s).united(stroked(waveBars(), s)); }},
        {"waveform.circle.fill",
         [](double s) {
             return circle({12, 12}, 10.5).subtracted(stroked(waveBars(), s * 1.1));
         }},
        {"plus.magnifyingglass",
         [](double s) {
             QPainterPath glass = circle({10.2, 10.2}, 6.8);
             // The lens edge lies at about 15.0 on the diagonal, so a handle starting at 15.2 runs
             // into its stroke.
             glass.addPath(polyline({{15.2, 15.2}, {20.5, 20.5}}));
             QPainterPath cross = polyline({{10.2, 7.2}, {10.2, 13.2}});
             cross.addPath(polyline({{7.2, 10.2}, {13.2, 10.2}}));
             return stroked(glass, s).united(stroked(cross, s * 0.9));
         }},
        {"camera",
         [](double s) {
             // The line goes round the body and over the raised middle of the top, then repeats
             // its first point to close the shape.
             QPainterPath body = polyline({{3, 8.2},
                                           {3, 18.5},
                                           {21, 18.5},
                                           {21, 8.2},
                                           {16.4, 8.2},
                                           {15, 5.5},
                                           {9, 5.5},
                                           {7.6, 8.2},
                                           {3, 8.2}});
             body.addPath(circle({12, 13}, 3.4));
             return stroked(body, s);
         }},
    };
    return table;
}

double strokeWidth(Weight weight) {
    switch (weight) {
    case Weight::light:
        return 1.35;
    case Weight::regular:
        return 1.8;
    case Weight::semibold:
        return 2.4;
    }
    // Only a value outside the enumerators gets here, and it is drawn as regular.
    return 1.8;
}

} // namespace

// Tells whether paint() has a shape for the name; an unknown name draws nothing there and raises
// no error.
bool known(std::string_view name) {
    return builders().find(name) != builders().end();
}

void paint(QPainter& painter, const QRectF& box, std::string_view name, const QColor& colour, Weight weight) {
    auto builder = builders().find(name);
    if (builder == builders().end() || box.isEmpty())
        return;
    QPainterPath path = builder->second(strokeWidth(weight));
    double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The grid becomes a square centred in the box: a box of 40 × 24 at the origin gives a side of
    // 24 and an offset of 8 across, 0 down. Moving has to come before scaling, or the offset would
    // be scaled too. Strokes shrink with the grid, so 1.8 is 1.2 wide at a side of 16.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(path);
    painter.restore();
}

QPixmap pixmap(std::string_view name, int size, const QColor& colour, Weight weight, qreal devicePixelRatio) {
    // `size` is in device-independent pixels: 16 at a ratio of 2 holds 32 × 32 real ones. Once the
    // ratio is set, the painter works in the 16 × 16 units that paint() is given below.
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined, so it has to be cleared before a shape is drawn on
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, size, size), name, colour, weight);
    return image;
}

QIcon icon(std::string_view name, const QColor& colour, Weight weight) {
    QIcon result;
    // Four sizes at two ratios give eight pixmaps, so QIcon can pick a close match and seldom has
    // to scale one. An unknown name still gives an icon, made of transparent pixmaps, so isNull()
    // does not reveal it; known() does.
    for (int size : {16, 24, 32, 48})
        for (qreal ratio : {1.0, 2.0})
            result.addPixmap(pixmap(name, size, colour, weight, ratio));
    return result;
}

} // namespace trellmoor::Symbols
