/*
 * Builds each matrix by starting from the identity and overwriting the few entries that differ,
 * then combines them through multiplyMatrices, whose first operand is the transform applied first.
 * The object and view transforms are chains of such products, with position z negated on the way
 * into the matrices. Everything works on caller-owned storage and keeps no state, so the functions
 * can be called in any order.
 */
#include "base/math3d.h"

#include <cmath>

namespace {

float sine(float a)
{
    return (float)std::sin((double)a);
}
float cosine(float a)
{
    return (float)std::cos((double)a);
}

}

float squareRoot(float x)
{
    return (float)std::sqrt((double)x);
}

//----------------------------------------------------------------------------------
// Matrices
//----------------------------------------------------------------------------------
void setIdentity(Mat4& m)
{
    // The diagonal of a 4x4 array lies at indices 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        m.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void multiplyMatrices(Mat4& out, const Mat4& a, const Mat4& b)
{
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[4 * j + k] * b.m[4 * k + i];
            // Written while a and b are still being read, which is why out cannot share storage
            // with either.
            out.m[4 * j + i] = sum;
        }
    }
}

void makeTranslation(Mat4& m, float x, float y, float z)
{
    setIdentity(m);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
}

void makeScaling(Mat4& m, float x, float y, float z)
{
    setIdentity(m);
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
}

void makeRotationX(Mat4& m, float angle)
{
    float c = cosine(angle), s = sine(angle);
    setIdentity(m);
    m.m[5] = c;
    m.m[6] = s;
    m.m[9] = -s;
    m.m[10] = c;
}

void makeRotationY(Mat4& m, float angle)
{
    float c = cosine(angle), s = sine(angle);
    setIdentity(m);
    m.m[0] = c;
    m.m[2] = -s;
    m.m[8] = s;
    m.m[10] = c;
}

void makeRotationZ(Mat4& m, float angle)
{
    float c = cosine(angle), s = sine(angle);
    setIdentity(m);
    m.m[0] = c;
    m.m[1] = s;
    m.m[4] = -s;
    m.m[5] = c;
}

void makePerspective(Mat4& m, float fovDegrees, float nearPlane, float farPlane, float aspect)
{
    // Dividing by 360 instead of 180 takes half the field angle: 90 degrees gives t of about 1, so
    // m[0] is about 1. With an aspect of 0.5625, m[5] becomes about 1.78.
    float t = (float)std::tan((double)(fovDegrees * PI_APPROX / 360.0f));
    float ty = aspect * t;
    setIdentity(m);
    m.m[0] = 1.0f / t;
    m.m[5] = 1.0f / ty;
    // With m[14], maps the near plane to -1 and the far plane to 1 after the division by w. For
    // planes 1 and 100, m[10] is -1.0202 and m[14] is -2.0202: z = -1 gives -1 / 1, z = -100 gives
    // 100 / 100.
    m.m[10] = (nearPlane + farPlane) / (nearPlane - farPlane);
    // Puts -z into w, so points in front of the camera, at negative z, get a positive w.
    m.m[11] = -1.0f;
    m.m[14] = (farPlane * 2.0f * nearPlane) / (nearPlane - farPlane);
    m.m[15] = 0.0f;
}

void makeObjectTransform(Mat4& rotation, Mat4& model, const Vec3& position, float heading, float pitch, float bank)
{
    Mat4 rx, ry, rz, s, t;
    makeRotationX(rx, pitch);
    makeRotationY(ry, heading);
    multiplyMatrices(s, rx, ry);
    makeRotationZ(rz, -bank);
    // rz comes first, so bank turns the object about its own axis before pitch and heading apply.
    multiplyMatrices(rotation, rz, s);
    makeTranslation(t, position.x, position.y, -position.z);
    multiplyMatrices(model, rotation, t);
}

void makeViewTransform(Mat4& rotation, Mat4& view, const Vec3& position, float heading, float pitch, float bank)
{
    Mat4 rx, ry, rz, s, t;
    makeRotationY(ry, -heading);
    makeRotationX(rx, -pitch);
    multiplyMatrices(s, ry, rx);
    makeRotationZ(rz, bank);
    multiplyMatrices(rotation, s, rz);
    makeTranslation(t, -position.x, -position.y, position.z);
    // The translation comes first here, the reverse of the object transform, because an inverse
    // undoes the steps in opposite order.
    multiplyMatrices(view, t, rotation);
}

void transformPoint(Vec3& out, const Mat4& m, const Vec3& p)
{
    // Collected apart from out, so out may be the same vector as p.
    float r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = m.m[i] * p.x + m.m[4 + i] * p.y + m.m[8 + i] * p.z + m.m[12 + i];
    out = {r[0], r[1], r[2]};
}

//----------------------------------------------------------------------------------
// Vectors
//----------------------------------------------------------------------------------
void addVectors(Vec3& out, const Vec3& a, const Vec3& b)
{
    out = {a.x + b.x, a.y + b.y, a.z + b.z};
}

void subtractVectors(Vec3& out, const Vec3& a, const Vec3& b)
{
    out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void scaleVector(Vec3& out, const Vec3& v, float s)
{
    out = {v.x * s, v.y * s, v.z * s};
}

float lengthSquared(const Vec3& v)
{
    return (v.x * v.x + v.y * v.y) + v.z * v.z;
}

float vectorLength(const Vec3& v)
{
    float sq = lengthSquared(v);
    if (sq == 0.0f)
        return 0.0f;
    if (sq == 1.0f)
        return 1.0f;
    return squareRoot(sq);
}

void normalizeVector(Vec3& v)
{
    float sq = lengthSquared(v);
    // Also catches vectors so short that their squared length underflows to zero, which would
    // otherwise divide by zero.
    if (sq == 0.0f)
        return;
    float r = 1.0f / squareRoot(sq);
    v.x *= r;
    v.y *= r;
    v.z *= r;
}

float dotProduct(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void crossProduct(Vec3& out, const Vec3& a, const Vec3& b)
{
    // All three components are computed before out is assigned, so out may be a or b.
    out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
