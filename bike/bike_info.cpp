/*
 * Builds the fixed table of bike types at compile time and looks types up by name. Each type is a
 * short row with its own figures and a pointer to the values its class shares; make_info merges
 * row, class and the values common to all bikes into one full record, so a lookup only hands out
 * finished data. Records keep the row order and end with an empty one whose null name stops the
 * searches. Row order also decides which type a fallback picks, so moving rows can change what an
 * unknown name gets. The table is never written at run time.
 */
#include "bike/bike_info.h"

#include <cstring>

namespace {

// Engine torque (lb.ft) at 0, 500 ... 24500 rpm. The closed-throttle curves
// are one per class pattern.

static constexpr float closed_four_stroke[50] = {
    2, 2, 1, 0, -1, -1, -2, -2, -3, -3,
    -4, -4, -5, -5, -6, -6, -7, -7, -8, -8,
    -9, -9, -10, -10, -11, -11, -12, -12, -13, -13,
    -14, -14, -15, -15, -16, -16, -17, -17, -18, -18,
    -19, -19, -20, -20, -21, -21, -22, -22, -23, -23,
};
// Drags less than the four-stroke curve from 3000 to 10000 rpm (-4 against -7 at 8000) and equals
// it from 10500 rpm up. Like the other closed curves it crosses zero at 1500 rpm, so torque pushes
// a slower engine up and holds a faster one back.
static constexpr float closed_two_stroke[50] = {
    2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2,
    -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f, -4, -5, -6, -7,
    -8, -9, -10, -10, -11, -11, -12, -12, -13, -13,
    -14, -14, -15, -15, -16, -16, -17, -17, -18, -18,
    -19, -19, -20, -20, -21, -21, -22, -22, -23, -23,
};
// Same as the two-stroke curve up to 1500 rpm and half of it from 2000 rpm on, so the zero
// crossing stays where it is while the drag shrinks with the small engine.
static constexpr float closed_fifty[50] = {
    2, 2, 1, 0, -0.5f, -0.6f, -0.7f, -0.8f, -0.9f, -1,
    -1.125f, -1.25f, -1.375f, -1.5f, -1.665f, -1.835f, -2, -2.5f, -3, -3.5f,
    -4, -4.5f, -5, -5, -5.5f, -5.5f, -6, -6, -6.5f, -6.5f,
    -7, -7, -7.5f, -7.5f, -8, -8, -8.5f, -8.5f, -9, -9,
    -9.5f, -9.5f, -10, -10, -10.5f, -10.5f, -11, -11, -11.5f, -11.5f,
};
// Reference for the 450f class: peak 34.6 at 6500 rpm, and zero at 12000 rpm, which is also the
// last value in RPM_450.
static constexpr float open_crf450[50] = {
    5, 5, 5, 5, 5, 8, 11, 14.1f, 22.2f, 22.5f,
    28.1f, 32.7f, 33.5f, 34.6f, 34, 33.2f, 32.2f, 31.1f, 29.3f, 27.3f,
    26.2f, 24.7f, 22, 20, 0, -10, -11, -12, -13, -14,
    -15, -16, -17, -18, -19, -20, -21, -22, -23, -24,
    -25, -26, -27, -28, -29, -30, -31, -32, -33, -34,
};
// Reference for the 250 class. The plateau ends at 1500 rpm, earlier than in the other references;
// the peak is 32.84 at 7500 rpm and torque reaches zero at 10500 rpm.
static constexpr float open_cr250[50] = {
    5, 5, 5, 5, 7.5f, 12.5f, 17.51f, 20.56f, 22.45f, 21.83f,
    25.74f, 28.07f, 28.62f, 30.14f, 31.59f, 32.84f, 30.79f, 27.87f, 22.99f, 17.03f,
    9.401f, 0, -10, -10.5f, -11, -11.5f, -12, -12.5f, -13, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
// Reference for the 250f class: peak 20.39 at 8500 rpm. Torque still stands at 13.97 at 13500 rpm,
// then drops to 0 at 14000 and -13.5 at 14500, so the limit acts as a steep wall.
static constexpr float open_crf250_09[50] = {
    5, 5, 5, 5, 5, 6.4f, 7.9f, 9.4f, 10.8f, 12.3f,
    13.8f, 15.3f, 16.3f, 17.76f, 19.1f, 19.9f, 20.27f, 20.39f, 20.23f, 19.99f,
    19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f, 13.97f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
// Reference for the 125 class: peak 15.97 at 10000 rpm, with a short flat stretch of zero at 13000
// and 13500 rpm before the drag begins.
static constexpr float open_cr125[50] = {
    5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f,
    9.454f, 10.22f, 10.33f, 10.67f, 11.4f, 12.47f, 13.26f, 14.15f, 14.76f, 15.81f,
    15.97f, 15.91f, 15.76f, 15.12f, 12.74f, 2.101f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
// Shared by all four rs50 rows, so there is no scaled copy of it. The peak is 4.312 at 9500 rpm.
static constexpr float open_fifty[50] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1.101f, 1.91f, 1.751f, 2.02f, 2.101f, 2.311f, 2.823f, 3.584f, 4.143f, 4.312f,
    3.729f, 3.601f, 3.772f, 3.562f, 2.67f, 1.681f, 0.808f, 0, -0.5f, -0.5f,
    -1, -1, -1.5f, -1.5f, -2, -2, -2.5f, -2.5f, -3, -3,
    -3.5f, -3.5f, -4, -4, -4.5f, -4.5f, -5, -5, -5.5f, -5.5f,
};

// Open-throttle curves of the other types are ours: each keeps its class's
// reference shape above (idle plateau, peak at the same speed, the same fall
// to the rev limit and the same negative tail) with the rising part scaled
// to the type's own peak.
static constexpr float open_kx450f[50] = {
    5, 5, 5, 5, 5, 8.08f, 11.16f, 14.35f, 22.66f, 22.97f,
    28.72f, 33.45f, 34.27f, 35.4f, 34.78f, 33.96f, 32.94f, 31.81f, 29.96f, 27.9f,
    26.77f, 25.23f, 22.46f, 20.41f, 0, -10, -11, -12, -13, -14,
    -15, -16, -17, -18, -19, -20, -21, -22, -23, -24,
    -25, -26, -27, -28, -29, -30, -31, -32, -33, -34,
};
// The scaling acts on the height above the 5 lb.ft plateau: new = 5 + (reference - 5) * (own peak
// - 5) / (reference peak - 5). Here the factor is 28.8 / 29.6, so the reference's 22.2 at 4000 rpm
// becomes 5 + 17.2 * 0.973 = 21.74. Zero and negative points are copied unchanged.
static constexpr float open_rmz450[50] = {
    5, 5, 5, 5, 5, 7.92f, 10.84f, 13.85f, 21.74f, 22.03f,
    27.48f, 31.95f, 32.73f, 33.8f, 33.22f, 32.44f, 31.46f, 30.39f, 28.64f, 26.7f,
    25.63f, 24.17f, 21.54f, 19.59f, 0, -10, -11, -12, -13, -14,
    -15, -16, -17, -18, -19, -20, -21, -22, -23, -24,
    -25, -26, -27, -28, -29, -30, -31, -32, -33, -34,
};
// Peak 35.9, the highest of all the curves here.
static constexpr float open_yz450f[50] = {
    5, 5, 5, 5, 5, 8.13f, 11.26f, 14.5f, 22.96f, 23.27f,
    29.11f, 33.92f, 34.75f, 35.9f, 35.27f, 34.44f, 33.39f, 32.25f, 30.37f, 28.28f,
    27.13f, 25.57f, 22.75f, 20.66f, 0, -10, -11, -12, -13, -14,
    -15, -16, -17, -18, -19, -20, -21, -22, -23, -24,
    -25, -26, -27, -28, -29, -30, -31, -32, -33, -34,
};
static constexpr float open_sxf450[50] = {
    5, 5, 5, 5, 5, 7.96f, 10.92f, 13.98f, 21.97f, 22.26f,
    27.79f, 32.33f, 33.11f, 34.2f, 33.61f, 32.82f, 31.83f, 30.75f, 28.97f, 27,
    25.91f, 24.43f, 21.77f, 19.8f, 0, -10, -11, -12, -13, -14,
    -15, -16, -17, -18, -19, -20, -21, -22, -23, -24,
    -25, -26, -27, -28, -29, -30, -31, -32, -33, -34,
};
// Scaled from the 450 reference, since this type belongs to the 450f class. The factor is 22.7 /
// 29.6, yet the fall to zero at 12000 rpm stays.
static constexpr float open_sxf350[50] = {
    5, 5, 5, 5, 5, 7.3f, 9.6f, 11.98f, 18.19f, 18.42f,
    22.72f, 26.24f, 26.86f, 27.7f, 27.24f, 26.63f, 25.86f, 25.02f, 23.64f, 22.1f,
    21.26f, 20.11f, 18.04f, 16.5f, 0, -10, -11, -12, -13, -14,
    -15, -16, -17, -18, -19, -20, -21, -22, -23, -24,
    -25, -26, -27, -28, -29, -30, -31, -32, -33, -34,
};
// Scaled from open_cr250 by 26.2 / 27.84, starting at 2000 rpm where that curve leaves its
// plateau: 22.45 at 4000 rpm becomes 21.42.
static constexpr float open_sx250[50] = {
    5, 5, 5, 5, 7.35f, 12.06f, 16.77f, 19.64f, 21.42f, 20.84f,
    24.52f, 26.71f, 27.23f, 28.66f, 30.02f, 31.2f, 29.27f, 26.52f, 21.93f, 16.32f,
    9.14f, 0, -10, -10.5f, -11, -11.5f, -12, -12.5f, -13, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_kx250[50] = {
    5, 5, 5, 5, 7.45f, 12.35f, 17.27f, 20.26f, 22.11f, 21.5f,
    25.34f, 27.62f, 28.16f, 29.65f, 31.07f, 32.3f, 30.29f, 27.43f, 22.64f, 16.8f,
    9.32f, 0, -10, -10.5f, -11, -11.5f, -12, -12.5f, -13, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_rm250[50] = {
    5, 5, 5, 5, 7.3f, 11.9f, 16.5f, 19.31f, 21.05f, 20.48f,
    24.07f, 26.21f, 26.72f, 28.12f, 29.45f, 30.6f, 28.71f, 26.03f, 21.54f, 16.06f,
    9.05f, 0, -10, -10.5f, -11, -11.5f, -12, -12.5f, -13, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_yz250[50] = {
    5, 5, 5, 5, 7.51f, 12.54f, 17.58f, 20.65f, 22.55f, 21.93f,
    25.86f, 28.2f, 28.76f, 30.28f, 31.74f, 33, 30.94f, 28, 23.09f, 17.1f,
    9.43f, 0, -10, -10.5f, -11, -11.5f, -12, -12.5f, -13, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
// Scaled from open_crf250_09 by 15.1 / 15.39. The scaled part runs from 2500 up to 13500 rpm; from
// 14000 rpm on, the 250f curves all share the same points.
static constexpr float open_kx250f_09[50] = {
    5, 5, 5, 5, 5, 6.37f, 7.85f, 9.32f, 10.69f, 12.16f,
    13.63f, 15.11f, 16.09f, 17.52f, 18.83f, 19.62f, 19.98f, 20.1f, 19.94f, 19.71f,
    18.94f, 18.43f, 17.98f, 16.98f, 16.39f, 15.71f, 15.02f, 13.8f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_rmz250_09[50] = {
    5, 5, 5, 5, 5, 6.34f, 7.77f, 9.2f, 10.54f, 11.97f,
    13.41f, 14.84f, 15.79f, 17.19f, 18.47f, 19.23f, 19.59f, 19.7f, 19.55f, 19.32f,
    18.57f, 18.08f, 17.64f, 16.66f, 16.09f, 15.43f, 14.75f, 13.57f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
// The peak of 20.4 is almost the reference's 20.39, so most points match it or differ by 0.01.
static constexpr float open_yz250f_09[50] = {
    5, 5, 5, 5, 5, 6.4f, 7.9f, 9.4f, 10.8f, 12.3f,
    13.81f, 15.31f, 16.31f, 17.77f, 19.11f, 19.91f, 20.28f, 20.4f, 20.24f, 20,
    19.22f, 18.7f, 18.24f, 17.22f, 16.62f, 15.93f, 15.22f, 13.98f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_crf250_08[50] = {
    5, 5, 5, 5, 5, 6.35f, 7.79f, 9.23f, 10.58f, 12.02f,
    13.46f, 14.91f, 15.87f, 17.27f, 18.56f, 19.33f, 19.68f, 19.8f, 19.65f, 19.42f,
    18.67f, 18.17f, 17.72f, 16.74f, 16.16f, 15.5f, 14.82f, 13.63f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_kx250f_08[50] = {
    5, 5, 5, 5, 5, 6.32f, 7.73f, 9.15f, 10.46f, 11.88f,
    13.29f, 14.7f, 15.65f, 17.02f, 18.28f, 19.04f, 19.39f, 19.5f, 19.35f, 19.12f,
    18.39f, 17.9f, 17.46f, 16.5f, 15.94f, 15.29f, 14.62f, 13.45f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_rmz250_08[50] = {
    5, 5, 5, 5, 5, 6.28f, 7.66f, 9.03f, 10.31f, 11.69f,
    13.06f, 14.44f, 15.35f, 16.69f, 17.92f, 18.65f, 18.99f, 19.1f, 18.95f, 18.73f,
    18.02f, 17.54f, 17.12f, 16.19f, 15.64f, 15, 14.35f, 13.22f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_yz250f_08[50] = {
    5, 5, 5, 5, 5, 6.36f, 7.83f, 9.29f, 10.65f, 12.12f,
    13.58f, 15.04f, 16.01f, 17.44f, 18.74f, 19.52f, 19.88f, 20, 19.84f, 19.61f,
    18.85f, 18.34f, 17.89f, 16.9f, 16.32f, 15.64f, 14.95f, 13.74f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_crf250_07[50] = {
    5, 5, 5, 5, 5, 6.29f, 7.68f, 9.06f, 10.35f, 11.74f,
    13.12f, 14.5f, 15.43f, 16.77f, 18.01f, 18.75f, 19.09f, 19.2f, 19.05f, 18.83f,
    18.11f, 17.63f, 17.21f, 16.27f, 15.71f, 15.08f, 14.42f, 13.28f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_kx250f_07[50] = {
    5, 5, 5, 5, 5, 6.26f, 7.62f, 8.97f, 10.24f, 11.59f,
    12.95f, 14.3f, 15.21f, 16.52f, 17.73f, 18.46f, 18.79f, 18.9f, 18.76f, 18.54f,
    17.83f, 17.36f, 16.95f, 16.03f, 15.49f, 14.86f, 14.22f, 13.1f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_rmz250_07[50] = {
    5, 5, 5, 5, 5, 6.21f, 7.51f, 8.8f, 10.01f, 11.31f,
    12.6f, 13.9f, 14.77f, 16.03f, 17.19f, 17.88f, 18.2f, 18.3f, 18.16f, 17.95f,
    17.28f, 16.83f, 16.43f, 15.55f, 15.03f, 14.44f, 13.82f, 12.75f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_yz250f_07[50] = {
    5, 5, 5, 5, 5, 6.31f, 7.71f, 9.12f, 10.43f, 11.83f,
    13.23f, 14.64f, 15.57f, 16.94f, 18.19f, 18.94f, 19.29f, 19.4f, 19.25f, 19.03f,
    18.3f, 17.81f, 17.38f, 16.42f, 15.86f, 15.22f, 14.55f, 13.39f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
static constexpr float open_yz250f_se06[50] = {
    5, 5, 5, 5, 5, 6.25f, 7.58f, 8.92f, 10.16f, 11.5f,
    12.83f, 14.17f, 15.06f, 16.36f, 17.55f, 18.26f, 18.59f, 18.7f, 18.56f, 18.34f,
    17.65f, 17.19f, 16.78f, 15.87f, 15.34f, 14.72f, 14.09f, 12.98f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};
// Scaled from open_cr125 by 11.6 / 10.97. The point at 12500 rpm lies below the plateau and stays
// at 2.1 (rounded), because the formula would lower it as the peak rises.
static constexpr float open_kx125[50] = {
    5, 5, 5, 5, 5, 5.74f, 6.48f, 7.33f, 8.07f, 8.81f,
    9.71f, 10.52f, 10.64f, 11, 11.77f, 12.9f, 13.73f, 14.68f, 15.32f, 16.43f,
    16.6f, 16.54f, 16.38f, 15.7f, 13.18f, 2.1f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
static constexpr float open_rm125[50] = {
    5, 5, 5, 5, 5, 5.71f, 6.43f, 7.25f, 7.96f, 8.68f,
    9.55f, 10.33f, 10.44f, 10.79f, 11.53f, 12.63f, 13.43f, 14.34f, 14.96f, 16.04f,
    16.2f, 16.14f, 15.99f, 15.33f, 12.9f, 2.1f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
static constexpr float open_yz125[50] = {
    5, 5, 5, 5, 5, 5.79f, 6.58f, 7.49f, 8.28f, 9.07f,
    10.03f, 10.9f, 11.02f, 11.41f, 12.23f, 13.44f, 14.34f, 15.34f, 16.03f, 17.22f,
    17.4f, 17.33f, 17.16f, 16.44f, 13.75f, 2.1f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
static constexpr float open_sx125[50] = {
    5, 5, 5, 5, 5, 5.77f, 6.53f, 7.41f, 8.17f, 8.94f,
    9.87f, 10.71f, 10.83f, 11.2f, 12, 13.17f, 14.04f, 15.01f, 15.68f, 16.82f,
    17, 16.93f, 16.77f, 16.07f, 13.47f, 2.1f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};

// Ten points of the rider's figure in the rider body's frame (pelvis, waist,
// chest, neck, head, left and right shoulder, left and right hip, and the
// seat contact), shared by every type; the rider pose reads them.
constexpr float rider_skeleton[10][3] = {
    {0, -0.62f, 0.68f},  {0, -0.25f, 0.45f},        {0, 0.2f, 0.05f},
    {0, 0.55f, -0.45f},  {0, 0.808383f, -0.943369f}, {-0.556f, 0.580375f, -0.654514f},
    {0.556f, 0.580375f, -0.654514f}, {-0.269f, -0.570887f, 0.670607f},
    {0.269f, -0.570887f, 0.670607f}, {0, -0.8f, 0.75f},
};

// What the types of one class share. The values are copied into each record of the class, so a
// change here alters every type whose row points to it.
struct class_values {
    const char* name;
    float frame_mass, fork_mass, swingarm_mass, rider_mass;
    // The two ends of the range that the setup's spring fraction moves through. For the 450f class
    // a fraction of 0.5 means the middle, about 645.1. Each class spans the same width, about
    // 537.6, and differs only in where the range starts.
    float fork_spring[2];
    float fork_rebound;
    // Ends of the shock's range, used like the fork's; the width is about 2687.9 in each class.
    float shock_spring[2];
    float shock_rebound;
    float clutch_stiffness, clutch_damping;
    // Must point to at least BIKE_TORQUE_POINTS values, since make_info reads that many through a
    // pointer that carries no length.
    const float* closed_torque;
};

// Also used by the 350sxf, so edits here reach that bike as well as the 450s.
constexpr class_values class_450f = {"450f", 4.735f, 0.703125f, 0.5025f, 5.46875f,
    {376.303f, 913.878f}, 32, {2486.29f, 5174.16f}, 650, 7500, 0.75f, closed_four_stroke};
// Has the heaviest fork and swingarm of the classes, and the same rider mass as the 450f class.
constexpr class_values class_250 = {"250", 4.365625f, 0.75375f, 0.589375f, 5.46875f,
    {322.545f, 860.12f}, 30, {2083.1f, 4770.98f}, 600, 7500, 0.75f, closed_two_stroke};
// Covers the four-stroke 250s of all model years in the table, from 2006 to 2009.
constexpr class_values class_250f = {"250f", 4.24f, 0.703125f, 0.504375f, 4.6875f,
    {335.984f, 873.56f}, 30, {2217.5f, 4905.37f}, 600, 7500, 0.75f, closed_four_stroke};
// Fork springs match the 250 class, while the shock range starts lower, at 1814.32 instead of
// 2083.1.
constexpr class_values class_125 = {"125", 3.65375f, 0.739688f, 0.541875f, 4.6875f,
    {322.545f, 860.12f}, 30, {1814.32f, 4502.19f}, 600, 7500, 0.75f, closed_two_stroke};
// Fork, swingarm and rider masses and the shock range equal the 125 class. The clutch is much
// softer, 1200 against 7500, to go with the far smaller torque.
constexpr class_values class_50 = {"50", 3.34125f, 0.739688f, 0.541875f, 4.6875f,
    {309.106f, 846.681f}, 30, {1814.32f, 4502.19f}, 600, 1200, 1, closed_fifty};

// The type's own models, named after its model prefix.
struct own_models {
    // These pointers refer to string literals, so records can copy them freely and nobody has to
    // free them.
    const char* frame;
    const char* fork_upper;
    const char* fork_lower;
    const char* swingarm;
    const char* side_plates;
    const char* front_plate;
};
// The pieces are joined as adjacent string literals, so p must itself be a literal:
// OWN_MODELS("crf450") gives "@crf450_frame.qd" and so on. A const char* variable would not
// compile.
#define OWN_MODELS(p)                                                                    \
    own_models{"@" p "_frame.qd", "@" p "_fork_upper.qd", "@" p "_fork_lower.qd",        \
               "@" p "_swingarm.qd", "@" p "_side_plates.qd", "@" p "_front_plate.qd"}

// The part of a type that differs from its class mates. Rows are filled by position, so a field
// added or moved here needs the same change in each row.
struct type_row {
    const char* name;
    // Must not be null: make_info dereferences it without a check.
    const class_values* cls;
    own_models models;
    const char* texture;
    // Tooth counts before the rider's gearing adjustments. With 13 and 48 the final drive is 48 /
    // 13 = 3.69; one tooth more at the front makes it 48 / 14 = 3.43.
    float front_teeth, rear_teeth;
    float primary;
    // Ratios from first gear up. A value of zero or less ends the list, so five-speed bikes carry
    // -1 in the sixth place.
    float gears[BIKE_GEARS];
    float inertia;
    float shift_rpm[3];
    // Needs at least BIKE_TORQUE_POINTS values, on the same 500 rpm grid as the closed curve.
    const float* open_torque;
};

// Shared by the 2007, 2008 and 2009 rows, so one edit changes all three years.
constexpr float gears_crf250[6] = {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1};
constexpr float gears_kx250f[6] = {2.14286f, 1.78571f, 1.44444f, 1.2f, 1.05263f, -1};
constexpr float gears_rmz250[6] = {2.15385f, 1.76471f, 1.47059f, 1.2381f, 1.09091f, -1};
// Holds the same numbers as gears_crf250 but is a separate array, so either bike can be changed
// alone. Four rows use it, including yz250f_se(2006).
constexpr float gears_yz250f[6] = {2.14286f, 1.75f, 1.45f, 1.22727f, 1.04167f, -1};
// A true six-speed set: the last ratio is positive and counts as a gear.
constexpr float gears_fifty[6] = {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f};

// An array cannot initialise an array member, so the shared ratios are spelled out element by
// element. It takes exactly six values.
#define G(a) {a[0], a[1], a[2], a[3], a[4], a[5]}
// These macros expand to braced lists that fill shift_rpm in a row. The values rise within each
// list.
#define RPM_450 {6000, 10500, 12000}
#define RPM_250 {6000, 9000, 10500}
#define RPM_250F {8000, 12500, 13250}
// The rm125 and rs50rm rows write their own list, with 13750 as the last value, so a change here
// does not reach them.
#define RPM_125 {9400, 12000, 12750}

// Row order is the order of bike_info_list and steers the fallback in bikeinfo_lookup. Adding a
// type takes a row here, a larger BIKE_INFO_COUNT and one more E() entry; without the entry the
// list ends before the new type and searches never see it. Names must be unique, because a search
// stops at the first match. Several rows borrow models: the rs50 types use those of the 125s.
constexpr type_row type_rows[BIKE_INFO_COUNT] = {
    {"crf450(2011)", &class_450f, OWN_MODELS("crf450"), "@crf450.png", 13, 48, 2.73913f,
     {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1}, 0.0088501f, RPM_450, open_crf450},
    {"kx450f(2011)", &class_450f, OWN_MODELS("kx450f"), "@kx450f.png", 13, 50, 2.72727f,
     {1.75f, 1.41176f, 1.1875f, 1, 0.875f, -1}, 0.0088501f, RPM_450, open_kx450f},
    {"rmz450(2011)", &class_450f, OWN_MODELS("rmz450"), "@rmz450.png", 13, 50, 2.625f,
     {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1}, 0.0088501f, RPM_450, open_rmz450},
    {"yz450f(2011)", &class_450f, OWN_MODELS("yz450f"), "@yz450f.png", 13, 48, 2.65217f,
     {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, -1}, 0.0088501f, RPM_450, open_yz450f},
    {"450sxf(2011)", &class_450f, OWN_MODELS("450sxf"), "@450sxf.png", 14, 52, 2.55172f,
     {2.125f, 1.63158f, 1.3f, 1.08696f, 0.923077f, -1}, 0.0088501f, RPM_450, open_sxf450},
    {"350sxf(2011)", &class_450f, OWN_MODELS("350sxf"), "@350sxf.png", 14, 50, 3.04167f,
     {2, 1.625f, 1.33333f, 1.14286f, 0.954545f, -1}, 0.00683594f, RPM_450, open_sxf350},
    {"250sx(2012)", &class_250, OWN_MODELS("250sx"), "@250sx.png", 13, 48, 2.76923f,
     {2, 1.6f, 1.33333f, 1.14286f, 0.954545f, -1}, 0.00683594f, RPM_250, open_sx250},
    {"cr250(2007)", &class_250, OWN_MODELS("cr250"), "@cr250.png", 13, 49, 3,
     {1.8f, 1.47059f, 1.21053f, 1, 0.869565f, -1}, 0.00683594f, RPM_250, open_cr250},
    {"kx250(2006)", &class_250, OWN_MODELS("kx250"), "@kx250.png", 13, 51, 3,
     {1.8f, 1.4375f, 1.17647f, 1, 0.869565f, -1}, 0.00683594f, RPM_250, open_kx250},
    {"rm250(2008)", &class_250, OWN_MODELS("rm250"), "@rm250.png", 13, 50, 3,
     {1.8f, 1.47059f, 1.21053f, 1, 0.869565f, -1}, 0.00683594f, RPM_250, open_rm250},
    {"yz250(2012)", &class_250, OWN_MODELS("yz250"), "@yz250.png", 14, 50, 3,
     {1.92857f, 1.53333f, 1.27778f, 1.09091f, 0.952381f, -1}, 0.00683594f, RPM_250, open_yz250},
    {"crf250(2009)", &class_250f, OWN_MODELS("crf250"), "@crf250.png", 13, 51, 3.16667f,
     G(gears_crf250), 0.00488281f, RPM_250F, open_crf250_09},
    {"kx250f(2009)", &class_250f, OWN_MODELS("kx250f"), "@kx250f.png", 13, 48, 3.35f,
     G(gears_kx250f), 0.00488281f, RPM_250F, open_kx250f_09},
    {"rmz250(2009)", &class_250f, OWN_MODELS("rmz250"), "@rmz250.png", 13, 48, 3.21053f,
     G(gears_rmz250), 0.00488281f, RPM_250F, open_rmz250_09},
    {"yz250f(2009)", &class_250f, OWN_MODELS("yz250f"), "@yz250f.png", 13, 48, 3.35294f,
     G(gears_yz250f), 0.00488281f, RPM_250F, open_yz250f_09},
    {"crf250(2008)", &class_250f, OWN_MODELS("crf250"), "@crf250.png", 13, 51, 3.16667f,
     G(gears_crf250), 0.00488281f, RPM_250F, open_crf250_08},
    {"kx250f(2008)", &class_250f, OWN_MODELS("kx250f"), "@kx250f.png", 13, 48, 3.35f,
     G(gears_kx250f), 0.00488281f, RPM_250F, open_kx250f_08},
    {"rmz250(2008)", &class_250f, OWN_MODELS("rmz250"), "@rmz250.png", 13, 48, 3.21053f,
     G(gears_rmz250), 0.00488281f, RPM_250F, open_rmz250_08},
    {"yz250f(2008)", &class_250f, OWN_MODELS("yz250f"), "@yz250f.png", 13, 48, 3.35294f,
     G(gears_yz250f), 0.00488281f, RPM_250F, open_yz250f_08},
    {"cr125", &class_125, OWN_MODELS("cr125"), "@cr125.png", 13, 52, 3.15f,
     {2.35714f, 1.86667f, 1.57895f, 1.29412f, 1.13333f, -1}, 0.00488281f, RPM_125, open_cr125},
    {"kx125", &class_125, OWN_MODELS("kx125"), "@kx125.png", 13, 51, 3.2f,
     {2.38462f, 1.85714f, 1.52941f, 1.29412f, 1.125f, 1}, 0.00488281f, RPM_125, open_kx125},
    {"rm125", &class_125, OWN_MODELS("rm125"), "@rm125.png", 12, 50, 3.36842f,
     {2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f}, 0.00488281f, {9400, 12000, 13750},
     open_rm125},
    {"yz125", &class_125, OWN_MODELS("yz125"), "@yz125.png", 13, 48, 3.36842f,
     {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f}, 0.00488281f, RPM_125, open_yz125},
    {"125sx", &class_125, OWN_MODELS("125sx"), "@125sx.png", 13, 50, 3.04348f,
     {2.46154f, 2, 1.64706f, 1.4f, 1.21053f, 1.09091f}, 0.00488281f, RPM_125, open_sx125},
    {"crf250(2007)", &class_250f, OWN_MODELS("crf250"), "@crf250.png", 13, 51, 3.16667f,
     G(gears_crf250), 0.00488281f, RPM_250F, open_crf250_07},
    {"kx250f(2007)", &class_250f, OWN_MODELS("kx250f"), "@kx250f.png", 13, 48, 3.35f,
     G(gears_kx250f), 0.00488281f, RPM_250F, open_kx250f_07},
    {"rmz250(2007)", &class_250f, OWN_MODELS("rmz250"), "@rmz250.png", 13, 48, 3.21053f,
     G(gears_rmz250), 0.00488281f, RPM_250F, open_rmz250_07},
    {"yz250f(2007)", &class_250f, OWN_MODELS("yz250f"), "@yz250f.png", 13, 48, 3.35294f,
     G(gears_yz250f), 0.00488281f, RPM_250F, open_yz250f_07},
    {"yz250f_se(2006)", &class_250f, OWN_MODELS("yz250f"), "@yz250f_se.png", 13, 48, 3.35294f,
     G(gears_yz250f), 0.00488281f, RPM_250F, open_yz250f_se06},
    {"rs50cr", &class_50, OWN_MODELS("cr125"), "@cr125.png", 12, 55, 3.71429f,
     G(gears_fifty), 0.00119358f, RPM_125, open_fifty},
    {"rs50kx", &class_50, OWN_MODELS("kx125"), "@kx125.png", 12, 55, 3.71429f,
     G(gears_fifty), 0.00119358f, RPM_125, open_fifty},
    {"rs50rm", &class_50, OWN_MODELS("rm125"), "@rm125.png", 12, 55, 3.71429f,
     G(gears_fifty), 0.00119358f, {9400, 12000, 13750}, open_fifty},
    {"rs50yz", &class_50, OWN_MODELS("yz125"), "@yz125.png", 12, 55, 3.71429f,
     G(gears_fifty), 0.00119358f, RPM_125, open_fifty},
};

#undef G

// Fills three floats starting at d. It is constexpr because make_info calls it while the table is
// built at compile time.
constexpr void set3(float* d, float x, float y, float z)
{
    d[0] = x;
    d[1] = y;
    d[2] = z;
}

// One full record from the values every type shares, its class's and its own.
constexpr bike_info make_info(const type_row& t)
{
    // Starts from all zeros, so a field or file slot not set below reads as 0 or null rather than
    // as garbage, which constant evaluation would reject.
    bike_info b{};
    const class_values& c = *t.cls;
    b.name = t.name;
    b.bike_class = c.name;

    // Part positions share one set of axes: x is sideways, y is up and z grows towards the rear.
    // The front wheel sits at z 1.11 and the rear at 6, which puts the axles 4.89 apart.
    set3(b.front_wheel_pos, 0, 1.09f, 1.11f);
    b.front_ring_radius = 0.8333333f;
    b.front_tyre_radius = 0.3333333f;
    b.front_tyre_mass = 0.40625f;
    b.front_hub_radius = 0.5f;
    b.front_hub_mass = 0.15625f;
    set3(b.rear_wheel_pos, 0, 1.04f, 6);
    b.rear_ring_radius = 0.75f;
    b.rear_tyre_radius = 0.3333333f;
    b.rear_tyre_mass = 0.46875f;
    b.rear_hub_radius = 0.5f;
    b.rear_hub_mass = 0.3125f;

    set3(b.frame_pos, 0, 1.98f, 3.6f);
    b.frame_mass = c.frame_mass;
    set3(b.frame_box, 0.8333333f, 1.6666666f, 1.6666666f);
    set3(b.steering_pos, 0, 2.9f, 2.16f);
    set3(b.swingarm_pos, 0, 1.34f, 4.99f);
    set3(b.swingarm_pivot, 0, 1.58f, 4.17f);
    set3(b.fork_lower_pos, 0, 1.77f, 1.59f);
    b.fork_spacing = 0.8333333f;
    b.fork_length = 3;
    b.fork_mass = c.fork_mass;
    // Both ends are copied, since the setting is a fraction between them and not a fixed rate.
    b.fork_spring_rate[0] = c.fork_spring[0];
    b.fork_spring_rate[1] = c.fork_spring[1];
    b.fork_preload[0] = 0;
    b.fork_preload[1] = 0.0833333f;
    // This pair runs downwards, from 0.4166667 to 0.25, unlike the spring and preload pairs. Code
    // that clamps to it must not assume that the first value is the smaller one.
    b.fork_oil_level[0] = 0.4166667f;
    b.fork_oil_level[1] = 0.25f;
    // Compression damping is the same for all classes while rebound comes from the class. Both are
    // bases for the setup's factors of 0 to 2, so a compression factor of 0.5 means 30.
    b.fork_compression_damping = 60;
    b.fork_rebound_damping = c.fork_rebound;
    b.fork_travel = 1;
    b.swingarm_mass = c.swingarm_mass;
    b.shock_spring_rate[0] = c.shock_spring[0];
    b.shock_spring_rate[1] = c.shock_spring[1];
    b.shock_preload[0] = 0;
    b.shock_preload[1] = 0.0275f;
    b.shock_compression_damping = 800;
    b.shock_rebound_damping = c.shock_rebound;
    b.swingarm_travel = 0.55f;
    b.linkage_ratio[0] = 0.6153846f;
    b.linkage_ratio[1] = 0.6153846f;

    b.primary_ratio = t.primary;
    b.countershaft_teeth = t.front_teeth;
    b.rear_teeth = t.rear_teeth;
    // Copies the closing -1 too, because bikeinfo_gear_count relies on it to find the end.
    for (int i = 0; i < BIKE_GEARS; i++)
        b.gear_ratios[i] = t.gears[i];
    b.engine_inertia = t.inertia;
    b.clutch_stiffness = c.clutch_stiffness;
    b.clutch_slip_damping = c.clutch_damping;
    // The curves are copied by value, so a record can be read without following pointers back to
    // its class or row. An array shorter than BIKE_TORQUE_POINTS would stop the build here, as
    // constant evaluation rejects reads past the end.
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
        b.closed_torque[i] = c.closed_torque[i];
        b.open_torque[i] = t.open_torque[i];
    }
    for (int i = 0; i < 3; i++)
        b.shift_rpm[i] = t.shift_rpm[i];

    // Equal y and z parts point the slide 45 degrees up and to the rear. The vector is about 0.118
    // long, so it is not a unit vector.
    set3(b.rider_slide_dir, 0, 0.0833333f, 0.0833333f);
    set3(b.rider_pos, 0, 4.5f, 4.12f);
    b.rider_slide_range[0] = -0.6666667f;
    b.rider_slide_range[1] = 0.5f;
    b.rider_mass = c.rider_mass;

    // Shorthand for the record's file slots. Models and the bike texture come from the row, while
    // shapes, wheels and rider files are common to all types.
    const char** f = b.part_files;
    f[BIKE_FILE_FRAME_MODEL] = t.models.frame;
    // Every type uses the same collision shape whatever its model looks like, so a new frame model
    // does not alter how the bike collides.
    f[BIKE_FILE_FRAME_SHAPE] = "@generic_frame.shp";
    f[BIKE_FILE_BIKE_TEXTURE] = t.texture;
    f[BIKE_FILE_FORK_UPPER_MODEL] = t.models.fork_upper;
    f[BIKE_FILE_FORK_UPPER_SHAPE] = "@generic_fork_upper.shp";
    f[BIKE_FILE_FORK_LOWER_MODEL] = t.models.fork_lower;
    f[BIKE_FILE_FORK_LOWER_SHAPE] = "@generic_fork_lower.shp";
    f[BIKE_FILE_SWINGARM_MODEL] = t.models.swingarm;
    f[BIKE_FILE_SWINGARM_SHAPE] = "@generic_swingarm.shp";
    f[BIKE_FILE_FRONT_WHEEL_MODEL] = "@front_wheel.qd";
    f[BIKE_FILE_FRONT_WHEEL_SHAPE] = "@front_wheel.shp";
    f[BIKE_FILE_REAR_WHEEL_MODEL] = "@rear_wheel.qd";
    f[BIKE_FILE_REAR_WHEEL_SHAPE] = "@rear_wheel.shp";
    f[BIKE_FILE_WHEEL_TEXTURE] = "@wheels.png";
    f[BIKE_FILE_HEAD_MODEL] = "@rider_head.qd";
    f[BIKE_FILE_HEAD_TEXTURE] = "@rider_head.png";
    f[BIKE_FILE_RIDER_BODY_MODEL] = "@rider_body.qd";
    f[BIKE_FILE_RIDER_BODY_FP_MODEL] = "@rider_body_fp.qd";
    f[BIKE_FILE_RIDER_SHAPE] = "@generic_rider.shp";
    f[BIKE_FILE_RIDER_BODY_TEXTURE] = "@rider_body.png";
    f[BIKE_FILE_SIDE_PLATES_MODEL] = t.models.side_plates;
    f[BIKE_FILE_FRONT_PLATE_MODEL] = t.models.front_plate;
    f[BIKE_FILE_RIDER_PLATE_MODEL] = "@rider_plate.qd";

    // Repeats point 4 of rider_skeleton. The hand and hip points below repeat points 5 to 8 in the
    // same way, so these numbers have to be changed in both places to stay in agreement.
    set3(b.head_point, 0, 0.808383f, -0.943369f);
    for (int s = 0; s < 2; s++) {
        // Mirrors each pair across the bike's middle: index 0 is the left side and index 1 the
        // right, for example grips at x -1.097 and 1.097.
        float sign = s == 0 ? -1.0f : 1.0f; // the left point has the negative x
        set3(b.hand_points[s], sign * 0.556f, 0.580375f, -0.654514f);
        set3(b.hip_points[s], sign * 0.269f, -0.570887f, 0.670607f);
        set3(b.grip_points[s], sign * 1.097f, 1.145f, 0.753f);
        set3(b.peg_points[s], sign * 0.6f, -0.557f, 0.584f);
    }
    b.limb_lengths[0] = 0.9f;
    b.limb_lengths[1] = 1.15f;
    b.limb_lengths[2] = 1.328f;
    b.limb_lengths[3] = 1.701f;
    // A pointer to the one shared array, not a copy, so all records refer to the same figure.
    b.rider_skeleton = rider_skeleton;
    return b;
}

} // namespace

// constinit forces the whole table to be computed by the compiler, so it is ready before any
// static initialiser in the program runs, and a bad row stops the build. The extra last element is
// an empty record; its null name is the end mark for loops over the list.
constinit const bike_info bike_info_list[BIKE_INFO_COUNT + 1] = {
#define E(i) make_info(type_rows[i])
    E(0),  E(1),  E(2),  E(3),  E(4),  E(5),  E(6),  E(7),  E(8),  E(9),  E(10), E(11),
    E(12), E(13), E(14), E(15), E(16), E(17), E(18), E(19), E(20), E(21), E(22), E(23),
    E(24), E(25), E(26), E(27), E(28), E(29), E(30), E(31), E(32), bike_info{},
#undef E
};

// Exact, case-sensitive search; returns null when nothing matches. The year is part of a name, so
// "crf250(2009)" is found and "crf250" is not. The result points into the static table and stays
// valid for the whole run.
const bike_info* bikeinfo_find(const char* name)
{
    // strcmp must not be given a null pointer, so a missing name counts as not found.
    if (!name)
        return nullptr;
    for (const bike_info* b = bike_info_list; b->name; b++)
        if (strcmp(b->name, name) == 0)
            return b;
    return nullptr;
}

// Like bikeinfo_find, but always returns a record. An unknown name containing "125" gets the first
// type with "125" in its name, cr125; any other unknown name, or null, gets the first with "250f",
// which is kx250f(2009), since "crf250(2009)" does not contain that text.
const bike_info* bikeinfo_lookup(const char* name, int* fell_back)
{
    const bike_info* found = bikeinfo_find(name);
    // fell_back may be null. Otherwise it is written on both outcomes, 1 for a substitute and 0
    // for an exact match, so the caller need not clear it first.
    if (fell_back)
        *fell_back = found == nullptr;
    if (found)
        return found;
    // The null test comes before strstr, which cannot take a null string.
    const char* pattern = name && strstr(name, "125") ? "125" : "250f";
    // The first match in table order wins, so a new row with "125" or "250f" in its name placed
    // earlier would become the substitute.
    for (const bike_info* b = bike_info_list; b->name; b++)
        if (strstr(b->name, pattern))
            return b;
    // Reached only if no row contains the pattern, which the present rows rule out; it keeps the
    // promise of a non-null result if they change.
    return &bike_info_list[0];
}

// Counts the leading positive ratios: 5 for crf450(2011), whose sixth entry is -1, and 6 for
// kx125, whose sixth is 1. The empty end record gives 0. info must not be null.
int bikeinfo_gear_count(const bike_info* info)
{
    int n = 0;
    // The bound is tested before the read, so a bike that uses all BIKE_GEARS places stops the
    // loop without reading past the array. A zero or negative ratio in the middle would hide the
    // gears after it.
    while (n < BIKE_GEARS && info->gear_ratios[n] > 0)
        n++;
    return n;
}
