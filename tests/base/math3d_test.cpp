/*
 * Pins down the conventions of the matrix and vector routines: which operand of a product applies
 * first, which way rotations turn, where z changes sign and how the projection maps depth. Results
 * are compared exactly where the test can repeat the same float arithmetic, and with a tolerance
 * where rounding adds up. Changing the order or precision of a calculation can therefore fail a
 * test even if the result is mathematically equal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/math3d.h"

namespace {

Mat4 identity()
{
    Mat4 m;
    setIdentity(m);
    return m;
}

void expectNear(const Mat4& a, const Mat4& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

}

TEST(Math3d, PiApproxHasItsBitPattern)
{
    uint32_t bits;
    std::memcpy(&bits, &PI_APPROX, 4);
    // This is the float for 3.1416, 30 float steps above the one nearest to pi (0x40490FDB), so
    // M_PI can't stand in for it.
    EXPECT_EQ(bits, 0x40490FF9u);
}

TEST(Math3d, MultiplyAppliesFirstOperandFirst)
{
    // Translate by x = 1 first, then rotate 90 degrees about z: (0,0,0) ends at (0, 1, 0).
    Mat4 t, r, m;
    makeTranslation(t, 1, 0, 0);
    makeRotationZ(r, (float)(M_PI / 2));
    // In the other order the rotation would leave the origin where it is and the point would end
    // at (1, 0, 0).
    multiplyMatrices(m, t, r);
    Vec3 p;
    transformPoint(p, m, {0, 0, 0});
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
    EXPECT_NEAR(p.z, 0, 1e-6);

    // With the identity on either side the other operand comes back exactly.
    Mat4 out;
    multiplyMatrices(out, identity(), m);
    EXPECT_EQ(std::memcmp(&out, &m, sizeof m), 0);
    multiplyMatrices(out, m, identity());
    EXPECT_EQ(std::memcmp(&out, &m, sizeof m), 0);
}

TEST(Math3d, RotationsTurnCounterClockwiseSeenFromThePositiveAxis)
{
    struct Case {
        void (*make)(Mat4&, float);
        Vec3 in, out;
    };
    // The three cases follow the cycle: about x, y goes to z; about y, z goes to x; about z, x
    // goes to y.
    const Case cases[] = {
        {makeRotationX, {0, 1, 0}, {0, 0, 1}},
        {makeRotationY, {0, 0, 1}, {1, 0, 0}},
        {makeRotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Mat4 m;
        c.make(m, (float)(M_PI / 2));
        Vec3 p;
        transformPoint(p, m, c.in);
        EXPECT_NEAR(p.x, c.out.x, 1e-6);
        EXPECT_NEAR(p.y, c.out.y, 1e-6);
        EXPECT_NEAR(p.z, c.out.z, 1e-6);
    }
}

TEST(Math3d, TrigonometryRunsInDoublePrecision)
{
    Mat4 m;
    const float a = 0.7f;
    makeRotationY(m, a);
    // Exact on purpose: the sine and cosine are taken in double and rounded once, while float
    // versions could differ in the last bit.
    EXPECT_EQ(m.m[0], (float)std::cos((double)a));
    EXPECT_EQ(m.m[8], (float)std::sin((double)a));
    EXPECT_EQ(m.m[2], -(float)std::sin((double)a));
}

TEST(Math3d, ObjectAndViewTransformsCancel)
{
    const Vec3 positions[] = {{0, 0, 0}, {1.5f, -2, 7}, {-30, 4, -0.25f}};
    const float angles[][3] = {{0, 0, 0}, {0.3f, -1.1f, 2.5f}, {3.0f, 0.7f, -0.4f}};
    for (const Vec3& p : positions) {
        for (const auto& a : angles) {
            Mat4 objectRotation, model, viewRotation, view, product, rotations;
            makeObjectTransform(objectRotation, model, p, a[0], a[1], a[2]);
            makeViewTransform(viewRotation, view, p, a[0], a[1], a[2]);
            multiplyMatrices(product, model, view);
            // Looser than the check of the rotations because translations reach 30, where
            // neighbouring floats are already about 2e-6 apart. Rotation elements stay within 1.
            expectNear(product, identity(), 2e-5f);
            multiplyMatrices(rotations, objectRotation, viewRotation);
            expectNear(rotations, identity(), 2e-6f);
        }
    }
}

TEST(Math3d, ObjectTransformNegatesZ)
{
    Mat4 rotation, model;
    makeObjectTransform(rotation, model, {1, 2, 3}, 0, 0, 0);
    EXPECT_EQ(model.m[12], 1.0f);
    EXPECT_EQ(model.m[13], 2.0f);
    // The translation sits in elements 12 to 14, and z is stored with its sign flipped.
    EXPECT_EQ(model.m[14], -3.0f);
    EXPECT_EQ(model.m[15], 1.0f);
}

TEST(Math3d, CameraAtOriginSeesPositiveZAhead)
{
    Mat4 viewRotation, view, rotation, model, modelView;
    makeViewTransform(viewRotation, view, {0, 0, 0}, 0, 0, 0);
    // A positive z in the scene ends up at negative eye z, which is in front of an OpenGL camera.
    const struct {
        float z, eyeZ;
    } cases[] = {{5, -5}, {-5, 5}};
    for (const auto& c : cases) {
        makeObjectTransform(rotation, model, {0, 0, c.z}, 0, 0, 0);
        multiplyMatrices(modelView, model, view);
        Vec3 eye;
        transformPoint(eye, modelView, {0, 0, 0});
        EXPECT_EQ(eye.x, 0.0f);
        EXPECT_EQ(eye.y, 0.0f);
        EXPECT_EQ(eye.z, c.eyeZ);
    }
}

TEST(Math3d, PerspectiveAtNinetyDegrees)
{
    Mat4 m;
    makePerspective(m, 90, 0.1f, 500, 1.0f);
    // Half the angle in radians: 90 * 3.1416 / 360 = 0.7854, slightly more than a quarter of pi.
    // That is why the tangent lies just above 1 and the scale just below it.
    float t = (float)std::tan((double)(90.0f * PI_APPROX / 360.0f));
    EXPECT_NEAR(t, 1.0000036f, 1e-7);
    EXPECT_EQ(m.m[0], 1.0f / t);
    EXPECT_NEAR(m.m[0], 0.9999964f, 1e-7);
    EXPECT_EQ(m.m[5], m.m[0]);
    EXPECT_EQ(m.m[10], (0.1f + 500.0f) / (0.1f - 500.0f));
    EXPECT_EQ(m.m[11], -1.0f);
    EXPECT_EQ(m.m[14], (500.0f * 2.0f * 0.1f) / (0.1f - 500.0f));
    EXPECT_EQ(m.m[15], 0.0f);

    // The field is horizontal: the aspect only narrows the vertical scale.
    makePerspective(m, 90, 0.1f, 500, 0.5625f);
    EXPECT_EQ(m.m[0], 1.0f / t);
    // 0.5625 is height over width, 9 / 16, so the vertical scale grows to about 1.78.
    EXPECT_EQ(m.m[5], 1.0f / (0.5625f * t));

    // Near plane maps to depth -1, far plane to +1.
    for (float z : {-0.1f, -500.0f}) {
        // At z = -0.1 this gives about 0.10004 - 0.20004 = -0.1 over a w of 0.1, so depth -1. At z
        // = -500 it gives about 500 over 500.
        float clipZ = m.m[10] * z + m.m[14];
        float clipW = m.m[11] * z;
        EXPECT_NEAR(clipZ / clipW, z == -0.1f ? -1.0f : 1.0f, 1e-4);
    }
}

TEST(Math3d, VectorLengthsAndNormalising)
{
    Vec3 zero = {0, 0, 0};
    // A zero vector has to stay zero; dividing by its length would give NaN.
    normalizeVector(zero);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    EXPECT_EQ(vectorLength({0, 0, 0}), 0.0f);
    EXPECT_EQ(vectorLength({0.6f, 0.8f, 0}), squareRoot(lengthSquared({0.6f, 0.8f, 0})));
    EXPECT_EQ(vectorLength({0, 0, -1}), 1.0f);
    EXPECT_EQ(vectorLength({3, 4, 12}), 13.0f);

    Vec3 v = {3, 0, 4};
    normalizeVector(v);
    // The expected values multiply by the reciprocal, as 3 * (1 / 5) may differ from 3 / 5 in the
    // last bit.
    const float r = 1.0f / 5.0f;
    EXPECT_EQ(v.x, 3 * r);
    EXPECT_EQ(v.z, 4 * r);

    Vec3 c;
    crossProduct(c, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(c.z, 1.0f);
    EXPECT_EQ(dotProduct({1, 2, 3}, {4, 5, 6}), 32.0f);
    Vec3 s;
    subtractVectors(s, {1, 2, 3}, {4, 5, 6});
    // The output is also an input here and in the next call, so both must work in place: -3 * 2 +
    // 6 = 0.
    scaleVector(s, s, 2);
    addVectors(s, s, {6, 6, 6});
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_EQ(s.z, 0.0f);
}
