/*
 * Checks that rectangles and points survive conversion and a JSON round trip.
 */
#include "kit/base/Geometry.h"

#include <gtest/gtest.h>

using namespace trellmoor;

TEST(Geometry, RectsAreNormalizedAndReadStrictly) {
    // A width of -0.25 from x 0.5 becomes 0.25 from x 0.25.
    NormalizedRect r = NormalizedRect::from(QRectF(0.5, 0.5, -0.25, 0.1));
    EXPECT_EQ(r, (NormalizedRect{0.25, 0.5, 0.25, 0.1}));
    EXPECT_EQ(JsonIO::read<NormalizedRect>(JsonIO::write(r)), r);
    // A missing height throws rather than reading as zero.
    EXPECT_THROW(JsonIO::read<NormalizedRect>(parseJson(R"({"x":0,"y":0,"width":1})")), JsonError);
    NormalizedPoint p{1.5, -0.25}; // kept as given, never clamped
    EXPECT_EQ(JsonIO::read<NormalizedPoint>(JsonIO::write(p)), p);
    EXPECT_EQ(NormalizedPoint::from(p.point()), p);
}
