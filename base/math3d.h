// Vector and matrix math shared by meshes, the camera and the overlay: column-major 4x4
// matrices, the object and view transforms, the horizontal-field perspective projection.
// Trigonometry and square roots run in double precision on float arguments; nothing allocates.
#pragma once

// The conversion constant for degrees: deliberately not full-precision pi (bits 0x40490FF9).
constexpr float PI_APPROX = 3.1416f;

struct Vec3 {
    float x, y, z;
};

// OpenGL column-major: row i, column j at m[4 * j + i]; translation in m[12], m[13], m[14].
struct Mat4 {
    float m[16];
};

//----------------------------------------------------------------------------------
// Matrices
//----------------------------------------------------------------------------------
void setIdentity(Mat4& m);
// out := b * a (a applied first). out must be distinct from a and b.
void multiplyMatrices(Mat4& out, const Mat4& a, const Mat4& b);
void makeTranslation(Mat4& m, float x, float y, float z);
void makeScaling(Mat4& m, float x, float y, float z);
void makeRotationX(Mat4& m, float angle);
void makeRotationY(Mat4& m, float angle);
void makeRotationZ(Mat4& m, float angle);
// fovDegrees is the full horizontal angle; aspect is height / width.
void makePerspective(Mat4& m, float fovDegrees, float nearPlane, float farPlane, float aspect);
// rotation = Ry(heading) Rx(pitch) Rz(-bank), model = T(x, y, -z) rotation.
void makeObjectTransform(Mat4& rotation, Mat4& model, const Vec3& position, float heading, float pitch, float bank);
// The inverse of the object transform: rotation = Rz(bank) Rx(-pitch) Ry(-heading),
// view = rotation T(-x, -y, z).
void makeViewTransform(Mat4& rotation, Mat4& view, const Vec3& position, float heading, float pitch, float bank);
// m * (p, 1) without the division by w.
void transformPoint(Vec3& out, const Mat4& m, const Vec3& p);

//----------------------------------------------------------------------------------
// Vectors
//----------------------------------------------------------------------------------
void addVectors(Vec3& out, const Vec3& a, const Vec3& b);
void subtractVectors(Vec3& out, const Vec3& a, const Vec3& b);
void scaleVector(Vec3& out, const Vec3& v, float s);
float lengthSquared(const Vec3& v);
// Exactly 0 or 1 when the squared length is exactly 0 or 1, without a square root.
float vectorLength(const Vec3& v);
// In place; a zero vector is left as it is.
void normalizeVector(Vec3& v);
float dotProduct(const Vec3& a, const Vec3& b);
void crossProduct(Vec3& out, const Vec3& a, const Vec3& b);

// sqrt in double precision, rounded to float: the one square root every module uses.
float squareRoot(float x);
