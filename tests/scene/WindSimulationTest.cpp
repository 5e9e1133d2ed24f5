// The wind simulation: defaults and the settings file (every keyword, values
// that are not numbers, counts out of range), the springs with their response
// and limit, seeded gusts, strength exponents, and the bend matrices checked
// against rotations worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/Lexan.h"
#include "core/Log.h"
#include "core/Math.h"
#include "core/Rand.h"
#include "scene/WindSimulation.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"

namespace kyv::test {
namespace {

constexpr float kDeg = 0.017453292f;

// Every setting and count, for comparing a whole simulation at once.
std::vector<float> Settings(const WindSimulation& w) {
    std::vector<float> v = {w.m_maxBendAngle,       w.m_response,        w.m_limit,          w.m_gustStrength,
                            w.m_gustFrequency,      w.m_gustDuration,    w.m_branchExponent, w.m_leafExponent,
                            float(w.m_matrixCount), float(w.m_leafCount)};
    for (const WindOscillator* o : {&w.m_branchX, &w.m_branchY, &w.m_leafRocking, &w.m_leafRustling}) {
        v.insert(v.end(), {o->m_calmAmplitude, o->m_strongAmplitude, o->m_calmSpeed, o->m_strongSpeed,
                           float(o->m_valueCount)});
    }
    return v;
}

void Parse(WindSimulation& w, const std::string& text) {
    Lexan lexan;
    ASSERT_TRUE(lexan.LoadMemory(text.data(), text.size(), "wind.dat"));
    w.Parse(lexan);
}

// The rotation by angle about the unit axis k for row vectors, by Rodrigues'
// formula: cos·I − sin·[k]× + (1 − cos)·k kᵀ.
Matrix4 HandRotation(const Vec3& k, float angle) {
    const double c = std::cos(double(angle)), s = std::sin(double(angle)), t = 1.0 - c;
    const double x = k.x, y = k.y, z = k.z;
    Matrix4 r;
    r.m[0][0] = float(c + t * x * x);
    r.m[0][1] = float(t * x * y + s * z);
    r.m[0][2] = float(t * x * z - s * y);
    r.m[1][0] = float(t * x * y - s * z);
    r.m[1][1] = float(c + t * y * y);
    r.m[1][2] = float(t * y * z + s * x);
    r.m[2][0] = float(t * x * z + s * y);
    r.m[2][1] = float(t * y * z - s * x);
    r.m[2][2] = float(c + t * z * z);
    return r;
}

void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " column " << c;
}

class WindSimulationTest : public ::testing::Test {
protected:
    void SetUp() override { SRand(1); }
    void TearDown() override { SRand(1); }

    // The grass system's set-up: no base strength, direction targets (0, 1, 0).
    static void GrassTargets(WindSimulation& w) {
        w.m_baseStrength = 0.0f;
        w.m_dirX.m_target = 0.0f;
        w.m_dirY.m_target = 1.0f;
        w.m_dirZ.m_target = 0.0f;
    }
    std::vector<std::string> Errors() const { return m_log.Texts(LOG_ERROR); }

    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
};

TEST_F(WindSimulationTest, ConstructionGivesTheDefaultsInRadiansAndSixIdentityMatrices) {
    const WindSimulation w;
    EXPECT_EQ(w.m_matrixCount, 6u);
    EXPECT_EQ(w.m_leafCount, 6u);
    EXPECT_FLOAT_EQ(w.m_response, 1.0f);
    EXPECT_FLOAT_EQ(w.m_branchExponent, 1.0f);
    EXPECT_FLOAT_EQ(w.m_leafExponent, 1.0f);
    EXPECT_EQ(w.m_limit, 0.0f);
    EXPECT_EQ(w.m_maxBendAngle, 0.0f);
    EXPECT_EQ(w.m_gustFrequency, 0.0f);
    for (const WindOscillator* o : {&w.m_branchX, &w.m_branchY, &w.m_leafRocking, &w.m_leafRustling}) {
        EXPECT_FLOAT_EQ(o->m_calmAmplitude, 10.0f * kDeg);
        EXPECT_FLOAT_EQ(o->m_strongAmplitude, 4.0f * kDeg);
        EXPECT_FLOAT_EQ(o->m_calmSpeed, 0.01f);
        EXPECT_FLOAT_EQ(o->m_strongSpeed, 0.3f);
        EXPECT_EQ(o->m_valueCount, 6u);
        for (float v : o->m_values) EXPECT_EQ(v, 0.0f);
    }
    for (const Matrix4& m : w.m_matrices) EXPECT_TRUE(m == Matrix4::Identity());
}

// Without the file and with the grass system's targets: no gust, strength 0,
// no bend; the branches swing with the calm amplitude at the calm speed, and
// the direction closes 3 % of its distance per update of 0.03 s or longer.
TEST_F(WindSimulationTest, WithoutTheFileTheDirectionSettlesAndTheBranchesSwingCalmly) {
    WindSimulation w;
    GrassTargets(w);
    float t = 0.0f;
    float remaining = 1.0f;
    for (int n = 1; n <= 50; ++n) {
        SCOPED_TRACE(n);
        t += (n % 2) ? 0.05f : 0.03f;
        w.Update(t);
        remaining *= 0.97f;
        EXPECT_NEAR(w.m_dirY.m_value, 1.0f - remaining, 1e-5f);
        EXPECT_EQ(w.m_dirX.m_value, 0.0f);
        EXPECT_EQ(w.m_strength.m_value, 0.0f);
        EXPECT_EQ(w.m_gust, 0.0f);
        EXPECT_EQ(w.m_bend, 0.0f);
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(w.m_branchX.m_values[i], 10.0f * kDeg * std::sin(float(i) + 0.01f * t), 1e-5f);
            EXPECT_NEAR(w.m_leafRocking.m_values[i], 10.0f * kDeg * std::sin(float(i) + 0.01f * t), 1e-5f);
            EXPECT_EQ(w.m_leafValues[i][0], w.m_leafRocking.m_values[i]);
            EXPECT_EQ(w.m_leafValues[i][1], w.m_leafRustling.m_values[i]);
        }
    }
    EXPECT_EQ(w.m_strength.m_step, 0.0f); // no limit: the spring keeps no step
    EXPECT_EQ(w.m_dirY.m_stepTime, 0.0f);
}

TEST_F(WindSimulationTest, ParseReadsEveryKeywordAndSkipsOtherTokens) {
    WindSimulation w;
    Parse(w,
          "// comment\n"
          "Unknown 12 { x } \"text\" ;\n"
          "NumWindMatricesAndLeafAngles 4 3\n"
          "WindResponseAndLimit 2.5 0.75\n"
          "MaxBendAngle 30\n"
          "BranchExponent 1.5 LeafExponent -0.5\n"
          "GustStrengthFreqDuration 0.6 0.2 3\n"
          "BranchOscillationX_LaLsHaHs 5 0.1 2 0.8\n"
          "BranchOscillationY_LaLsHaHs 6 0.2 3 0.9\n"
          "LeafRocking_LaLsHaHs 7 0.3 4 1\n"
          "LeafRustling_LaLsHaHs 8 0.4 -5 +1.1\n"
          "leafexponent 9\n"); // keywords are case-sensitive
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(w.m_matrixCount, 4u);
    EXPECT_EQ(w.m_leafCount, 3u);
    EXPECT_EQ(w.m_branchX.m_valueCount, 4u);
    EXPECT_EQ(w.m_branchY.m_valueCount, 4u);
    EXPECT_EQ(w.m_leafRocking.m_valueCount, 3u);
    EXPECT_EQ(w.m_leafRustling.m_valueCount, 3u);
    EXPECT_FLOAT_EQ(w.m_response, 2.5f);
    EXPECT_FLOAT_EQ(w.m_limit, 0.75f);
    EXPECT_FLOAT_EQ(w.m_maxBendAngle, 30.0f * kDeg);
    EXPECT_FLOAT_EQ(w.m_branchExponent, 1.5f);
    EXPECT_FLOAT_EQ(w.m_leafExponent, -0.5f);
    EXPECT_FLOAT_EQ(w.m_gustStrength, 0.6f);
    EXPECT_FLOAT_EQ(w.m_gustFrequency, 0.2f);
    EXPECT_FLOAT_EQ(w.m_gustDuration, 3.0f);
    struct Expected {
        const WindOscillator* o;
        float la, ls, ha, hs;
    };
    const Expected oscillators[] = {{&w.m_branchX, 5, 0.1f, 2, 0.8f},
                                    {&w.m_branchY, 6, 0.2f, 3, 0.9f},
                                    {&w.m_leafRocking, 7, 0.3f, 4, 1.0f},
                                    {&w.m_leafRustling, 8, 0.4f, -5, 1.1f}};
    for (const Expected& e : oscillators) {
        SCOPED_TRACE(e.la);
        EXPECT_FLOAT_EQ(e.o->m_calmAmplitude, e.la * kDeg);
        EXPECT_FLOAT_EQ(e.o->m_calmSpeed, e.ls);
        EXPECT_FLOAT_EQ(e.o->m_strongAmplitude, e.ha * kDeg);
        EXPECT_FLOAT_EQ(e.o->m_strongSpeed, e.hs);
    }
}

// A value that is not a finite number keeps its field and the keyword's later
// fields, is reported once, and its token is read again (a keyword there
// still counts).
TEST_F(WindSimulationTest, ValuesThatAreNotNumbersKeepTheirFields) {
    struct Case {
        const char* text;
        size_t errors;
        std::function<void(WindSimulation&)> expect; // applied to a default simulation
    };
    const Case cases[] = {
        {"MaxBendAngle x", 1, [](WindSimulation&) {}},
        {"MaxBendAngle BranchExponent 2", 1, [](WindSimulation& w) { w.m_branchExponent = 2.0f; }},
        {"WindResponseAndLimit 3 oops 4", 1, [](WindSimulation& w) { w.m_response = 3.0f; }},
        {"WindResponseAndLimit -x 5", 1, [](WindSimulation&) {}},
        {"WindResponseAndLimit - 4 + 2", 0,
         [](WindSimulation& w) {
             w.m_response = -4.0f;
             w.m_limit = 2.0f;
         }},
        {"GustStrengthFreqDuration 1e999 2 3", 1, [](WindSimulation&) {}},
        {"GustStrengthFreqDuration 1 2", 0,
         [](WindSimulation& w) {
             w.m_gustStrength = 1.0f;
             w.m_gustFrequency = 2.0f;
         }},
        {"LeafExponent", 0, [](WindSimulation&) {}},
        {"BranchExponent 0x10", 0, [](WindSimulation& w) { w.m_branchExponent = 16.0f; }},
        {"BranchOscillationX_LaLsHaHs 20 0.5 \"s\" 1", 1,
         [](WindSimulation& w) {
             w.m_branchX.m_calmAmplitude = 20.0f * kDeg;
             w.m_branchX.m_calmSpeed = 0.5f;
         }},
        {"LeafRustling_LaLsHaHs ( 1 2 3 4 )", 1, [](WindSimulation&) {}},
        {"NumWindMatricesAndLeafAngles 3 z", 1, [](WindSimulation& w) { w.SetCounts(3, 6); }},
        {"NumWindMatricesAndLeafAngles z", 1, [](WindSimulation&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const size_t before = Errors().size();
        WindSimulation parsed, expected;
        Parse(parsed, c.text);
        c.expect(expected);
        EXPECT_EQ(Settings(parsed), Settings(expected));
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size() - before, c.errors);
        if (c.errors) {
            EXPECT_NE(errors.back().find("WindSimulation::Parse: value"), std::string::npos) << errors.back();
        }
    }
}

// Counts are clamped to 1..6 as floats, then truncated; the value tables are
// sized to the clamped counts and matrices out of use stay the identity.
TEST_F(WindSimulationTest, CountsAreClampedBeforeTheTablesAreSized) {
    struct Case {
        const char* text;
        uint32_t matrices, leaves;
    };
    const Case cases[] = {
        {"8 0", 6, 1},     {"3 2", 3, 2},       {"0.5 6.9", 1, 6}, {"-3 1e30", 1, 6},
        {"1e999 2", 6, 6}, {"2.99 1.01", 2, 1}, {"6 6", 6, 6},     {"1e10 -1e10", 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WindSimulation w;
        GrassTargets(w);
        w.m_dirY.m_value = 1.0f;
        w.m_maxBendAngle = 0.5f;
        w.m_baseStrength = w.m_strength.m_value = 1.0f;
        Parse(w, std::string("NumWindMatricesAndLeafAngles ") + c.text);
        EXPECT_EQ(w.m_matrixCount, c.matrices);
        EXPECT_EQ(w.m_leafCount, c.leaves);
        EXPECT_EQ(w.m_branchX.m_valueCount, c.matrices);
        EXPECT_EQ(w.m_branchY.m_valueCount, c.matrices);
        EXPECT_EQ(w.m_leafRocking.m_valueCount, c.leaves);
        EXPECT_EQ(w.m_leafRustling.m_valueCount, c.leaves);
        w.Update(0.5f);
        for (uint32_t j = 0; j < kWindMaxMatrices; ++j)
            EXPECT_EQ(w.m_matrices[j] == Matrix4::Identity(), j >= c.matrices) << "matrix " << j;
    }
    // Shrinking the count puts the matrices that fall out of use back to the
    // identity.
    WindSimulation w;
    w.m_dirY.m_value = w.m_dirY.m_target = 1.0f;
    w.m_maxBendAngle = 0.5f;
    w.m_baseStrength = w.m_strength.m_value = 1.0f;
    w.Update(0.1f);
    EXPECT_FALSE(w.m_matrices[5] == Matrix4::Identity());
    w.SetCounts(2, 9);
    EXPECT_EQ(w.m_leafCount, 6u);
    for (uint32_t j = 2; j < kWindMaxMatrices; ++j) EXPECT_TRUE(w.m_matrices[j] == Matrix4::Identity()) << j;
}

TEST_F(WindSimulationTest, LoadReadsTheSettingsFileAndFailsQuietlyWithoutIt) {
    TempDataFolder folder;
    ASSERT_TRUE(folder.Create("kyv-wind"));
    ASSERT_TRUE(folder.Index());
    WindSimulation w;
    const std::vector<float> defaults = Settings(w);
    const size_t lines = m_log.Texts(LOG_ALL).size();
    EXPECT_FALSE(w.Load());
    EXPECT_EQ(m_log.Texts(LOG_ALL).size(), lines);
    EXPECT_EQ(Settings(w), defaults);

    folder.Put("gamedata/wind.dat", "MaxBendAngle 45\nNumWindMatricesAndLeafAngles 2 3\n");
    ASSERT_TRUE(folder.Index());
    EXPECT_TRUE(w.Load());
    EXPECT_FLOAT_EQ(w.m_maxBendAngle, 45.0f * kDeg);
    EXPECT_EQ(w.m_matrixCount, 2u);
    EXPECT_EQ(w.m_leafCount, 3u);
    folder.Remove();
}

TEST_F(WindSimulationTest, TheBundledSettingsFileReadsCleanly) {
    TempDataFolder folder;
    ASSERT_TRUE(folder.Create("kyv-wind", {KYV_SOURCE_DATA}));
    ASSERT_TRUE(folder.Index());
    WindSimulation w;
    ASSERT_TRUE(w.Load());
    EXPECT_TRUE(Errors().empty());
    EXPECT_GE(w.m_matrixCount, 3u);
    EXPECT_LE(w.m_matrixCount, 4u);
    EXPECT_GT(w.m_gustFrequency, 0.0f);
    EXPECT_GT(w.m_gustStrength, 0.0f);
    EXPECT_GT(w.m_maxBendAngle, 0.0f);
    EXPECT_LT(w.m_branchX.m_strongAmplitude, w.m_branchX.m_calmAmplitude);
    EXPECT_GT(w.m_branchX.m_strongSpeed, w.m_branchX.m_calmSpeed);
    folder.Remove();
}

// Without a limit the spring closes dt × response of the distance, with dt
// capped at 0.03 s; a fast response overshoots, but the distance never grows
// however fast the response.
TEST_F(WindSimulationTest, SpringsCapTheirTimeStepAndNeverRunAway) {
    struct Case {
        float dt, response, expected; // expected value after one step from 0 to 1
    };
    const Case cases[] = {
        {0.01f, 1.0f, 0.01f}, {0.03f, 1.0f, 0.03f}, {0.5f, 1.0f, 0.03f},
        {0.02f, 10.0f, 0.2f}, {0.03f, 40.0f, 1.2f}, {0.03f, 100.0f, 2.0f},
        {0.0f, 5.0f, 0.0f},   {-0.5f, 5.0f, 0.0f},  {0.03f, -5.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dt " << c.dt << " response " << c.response);
        WindSpring s;
        s.m_target = 1.0f;
        WindSimulation::SpringStep(s, c.dt, c.response, 0.0f);
        EXPECT_NEAR(s.m_value, c.expected, 1e-6f);
        EXPECT_EQ(s.m_step, 0.0f);
        EXPECT_EQ(s.m_stepTime, 0.0f);
        for (int n = 0; n < 100; ++n) {
            const float before = std::fabs(s.m_target - s.m_value);
            WindSimulation::SpringStep(s, c.dt, c.response, 0.0f);
            ASSERT_LE(std::fabs(s.m_target - s.m_value), before);
        }
    }
}

// With a limit and equal steps the rate (change per second) rises by at most
// the limit per update and falls at once; a negative limit bounds as its size.
TEST_F(WindSimulationTest, ALimitBoundsHowFastTheRateRises) {
    for (float limit : {2.0f, -2.0f}) {
        SCOPED_TRACE(limit);
        const float dt = 0.02f, response = 10.0f;
        WindSpring s;
        WindSimulation::SpringStep(s, dt, response, limit); // at rest: rate 0
        EXPECT_EQ(s.m_stepTime, dt);
        s.m_target = 1.0f;
        float rate = 0.0f;
        for (int n = 1; n <= 5; ++n) {
            SCOPED_TRACE(n);
            const float freeRate = (s.m_target - s.m_value) * response;
            WindSimulation::SpringStep(s, dt, response, limit);
            const float newRate = s.m_step / dt;
            EXPECT_NEAR(newRate, std::fmin(freeRate, rate + 2.0f), 1e-4f);
            rate = newRate;
        }
        // The target comes back to the value: the rate drops to 0 at once.
        s.m_target = s.m_value;
        WindSimulation::SpringStep(s, dt, response, limit);
        EXPECT_EQ(s.m_step, 0.0f);
    }
}

TEST_F(WindSimulationTest, TheStrengthTargetIsClampedToZeroToOne) {
    struct Case {
        float base, gustStrength, target;
    };
    const Case cases[] = {{0.8f, 1.0f, 1.0f}, {1.5f, 0.0f, 1.0f}, {-0.5f, 0.0f, 0.0f}, {0.4f, 0.0f, 0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " + gust of " << c.gustStrength);
        WindSimulation w;
        w.m_baseStrength = c.base;
        w.m_gustStrength = c.gustStrength;
        w.m_gustFrequency = c.gustStrength > 0.0f ? 1000.0f : 0.0f; // a gust is certain
        w.m_gustDuration = 1.0f;
        w.Update(0.1f);
        EXPECT_FLOAT_EQ(w.m_strength.m_target, c.target);
        EXPECT_GE(w.m_strength.m_value, 0.0f);
        EXPECT_LE(w.m_strength.m_value, 1.0f);
    }
}

// A gust starts when frequency × dt beats the first Rand draw; its strength
// and end come from the next two. The whole frame counts, not the springs'
// 0.03 s. While a gust lasts no number is drawn.
TEST_F(WindSimulationTest, GustsFollowTheSeededRandomSequence) {
    int started = 0, calm = 0;
    for (uint32_t seed : {1u, 12345u, 123456789u, 100000u, 3000000000u, 3735928559u}) {
        SCOPED_TRACE(seed);
        SRand(seed);
        int32_t draws[4];
        for (int32_t& d : draws) d = Rand();
        const float r1 = float(draws[0]) / 32767.0f, r2 = float(draws[1]) / 32767.0f;
        const float r3 = float(draws[2]) / 32767.0f;

        WindSimulation w;
        w.m_gustFrequency = 1.0f;
        w.m_gustStrength = 0.4f;
        w.m_gustDuration = 2.0f;
        SRand(seed);
        w.Update(0.5f); // a frame of 0.5 s: a gust when 0.5 > r1
        if (0.5f > r1) {
            ++started;
            EXPECT_FLOAT_EQ(w.m_gust, (r2 + 0.25f) * 0.4f);
            EXPECT_FLOAT_EQ(w.m_gustEnd, (r3 + 1.0f) * 2.0f * 0.5f + 0.5f);
            EXPECT_EQ(Rand(), draws[3]);
            // The springs take 0.03 s of the frame.
            EXPECT_NEAR(w.m_strength.m_value, w.m_gust * 0.03f, 1e-6f);
            SRand(seed);
            w.Update(0.6f); // inside the gust: nothing drawn
            EXPECT_EQ(Rand(), draws[0]);
            EXPECT_FLOAT_EQ(w.m_gust, (r2 + 0.25f) * 0.4f);
        } else {
            ++calm;
            EXPECT_EQ(w.m_gust, 0.0f);
            EXPECT_EQ(Rand(), draws[1]);
        }
    }
    EXPECT_GT(started, 0);
    EXPECT_GT(calm, 0);
}

// A first update at a large game time takes the whole time as its frame, so
// a gust is then certain with any frequency that makes frequency × dt >= 1.
TEST_F(WindSimulationTest, AFirstUpdateLateInTheGameStartsAGust) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        SRand(seed);
        WindSimulation w;
        w.m_gustFrequency = 0.01f;
        w.m_gustStrength = 1.0f;
        w.m_gustDuration = 4.0f;
        w.Update(5000.0f);
        EXPECT_GE(w.m_gust, 0.25f);
        EXPECT_GE(w.m_gustEnd, 5002.0f);
        EXPECT_LE(w.m_gustEnd, 5004.0f);
    }
}

// Time going back (a restarted game timer) advances nothing and ends the
// gust at once; a time that is not finite is ignored.
TEST_F(WindSimulationTest, AStepBackInTimeMovesNothingAndEndsTheGust) {
    WindSimulation w;
    GrassTargets(w);
    w.m_gustFrequency = 1000.0f;
    w.m_gustStrength = 0.5f;
    w.m_gustDuration = 100.0f;
    w.Update(1000.0f);
    ASSERT_GT(w.m_gust, 0.0f);
    const float dirY = w.m_dirY.m_value, phase = w.m_branchX.m_phase;
    w.m_gustFrequency = 0.0f;
    w.Update(2.0f);
    EXPECT_EQ(w.m_dirY.m_value, dirY);
    EXPECT_EQ(w.m_branchX.m_phase, phase);
    EXPECT_EQ(w.m_gust, 0.0f);
    EXPECT_LE(w.m_gustEnd, 2.0f);
    EXPECT_EQ(w.m_lastTime, 2.0f);
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        w.Update(bad);
        EXPECT_EQ(w.m_lastTime, 2.0f);
    }
    w.Update(2.03f);
    EXPECT_GT(w.m_dirY.m_value, dirY);
}

// The exponents shape the strength into the branch factor (bend and branch
// amplitude) and the leaf factor; the factors stay within 0..1.
TEST_F(WindSimulationTest, ExponentsShapeTheBranchAndLeafFactors) {
    struct Case {
        float strength, branchExponent, leafExponent, b, f;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 1.0f, 0.5f, 0.5f}, {0.5f, 2.0f, 0.5f, 0.25f, 0.70710678f},
        {0.0f, 0.0f, 1.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 2.0f, 1.0f, 0.0f},
        {1.0f, 3.0f, 0.1f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.strength << " ^ " << c.branchExponent << ", " << c.leafExponent);
        WindSimulation w;
        w.m_baseStrength = w.m_strength.m_value = c.strength;
        w.m_dirY.m_value = w.m_dirY.m_target = 1.0f;
        w.m_maxBendAngle = 1.0f;
        w.m_branchExponent = c.branchExponent;
        w.m_leafExponent = c.leafExponent;
        w.Update(0.01f);
        EXPECT_NEAR(w.m_bend, c.b, 1e-5f);
        const float branchAmplitude = (10.0f + (4.0f - 10.0f) * c.b) * kDeg;
        const float leafAmplitude = (10.0f + (4.0f - 10.0f) * c.f) * kDeg;
        const float branchPhase = (0.01f + (0.3f - 0.01f) * c.b) * 0.01f;
        const float leafPhase = (0.01f + (0.3f - 0.01f) * c.f) * 0.01f;
        EXPECT_NEAR(w.m_branchY.m_values[1], branchAmplitude * std::sin(1.0f + branchPhase), 1e-5f);
        EXPECT_NEAR(w.m_leafRustling.m_values[2], leafAmplitude * std::sin(2.0f + leafPhase), 1e-5f);
        EXPECT_TRUE(std::isfinite(w.m_matrices[0].m[0][0]));
    }
}

// The matrices against rotations worked out by hand: bend about the axis
// across the wind by branchY + bend, then sway about the axis against the
// wind by branchX.
TEST_F(WindSimulationTest, BendMatricesMatchRotationsWorkedOutByHand) {
    struct Case {
        Vec3 dir;
        float strength, maxBendDegrees, swayDegrees, liftDegrees;
    };
    const Case cases[] = {
        {{0, 1, 0}, 1.0f, 30.0f, 0.0f, 0.0f},  {{1, 0, 0}, 0.5f, 40.0f, 0.0f, 0.0f},
        {{-1, 0, 0}, 1.0f, 20.0f, 0.0f, 0.0f}, {{0.6f, -0.8f, 0}, 0.8f, 25.0f, 5.0f, 8.0f},
        {{2, 2, 1}, 0.3f, 45.0f, 10.0f, 3.0f}, {{0, 0, 0}, 1.0f, 30.0f, 6.0f, 12.0f},
        {{0, 0, 1}, 1.0f, 30.0f, 6.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wind " << c.dir.x << " " << c.dir.y << " " << c.dir.z);
        WindSimulation w;
        w.m_dirX.m_value = w.m_dirX.m_target = c.dir.x;
        w.m_dirY.m_value = w.m_dirY.m_target = c.dir.y;
        w.m_dirZ.m_value = w.m_dirZ.m_target = c.dir.z;
        w.m_baseStrength = w.m_strength.m_value = c.strength;
        w.m_maxBendAngle = c.maxBendDegrees * kDeg;
        // Constant oscillators (speed 0): values amplitude × sin(j).
        w.m_branchX.m_calmAmplitude = w.m_branchX.m_strongAmplitude = c.swayDegrees * kDeg;
        w.m_branchY.m_calmAmplitude = w.m_branchY.m_strongAmplitude = c.liftDegrees * kDeg;
        for (WindOscillator* o : {&w.m_branchX, &w.m_branchY}) o->m_calmSpeed = o->m_strongSpeed = 0.0f;
        w.Update(0.02f);

        const float length = std::sqrt(c.dir.x * c.dir.x + c.dir.y * c.dir.y + c.dir.z * c.dir.z);
        const float bend = c.maxBendDegrees * kDeg * length * c.strength;
        EXPECT_NEAR(w.m_bend, bend, 1e-6f);
        // The sway axis points against the wind's X/Y part; with none, along -Y.
        const float r = std::sqrt(c.dir.x * c.dir.x + c.dir.y * c.dir.y);
        const Vec3 sway = r > 0 ? Vec3(-c.dir.x / r, -c.dir.y / r, 0) : Vec3(0, -1, 0);
        const Vec3 across(sway.y, -sway.x, 0); // the sway axis turned a quarter
        for (uint32_t j = 0; j < 6; ++j) {
            SCOPED_TRACE(j);
            const float lift = c.liftDegrees * kDeg * std::sin(float(j));
            const float swing = c.swayDegrees * kDeg * std::sin(float(j));
            ExpectMatrixNear(w.m_matrices[j], HandRotation(across, lift + bend) * HandRotation(sway, swing));
        }
        // With no sway and no lift, the tip of a blade standing along +Z leans
        // into the wind's X/Y direction by the bend.
        if (c.swayDegrees == 0 && c.liftDegrees == 0 && r > 0) {
            const Vec3 tip = w.m_matrices[0].TransformVector(Vec3(0, 0, 1));
            EXPECT_NEAR(tip.x, c.dir.x / r * std::sin(bend), 1e-5f);
            EXPECT_NEAR(tip.y, c.dir.y / r * std::sin(bend), 1e-5f);
            EXPECT_NEAR(tip.z, std::cos(bend), 1e-5f);
        }
    }
}

TEST_F(WindSimulationTest, DestroyEmptiesTheTablesAndLeavesIdentityMatrices) {
    WindSimulation w;
    w.m_dirY.m_value = w.m_dirY.m_target = 1.0f;
    w.m_maxBendAngle = 0.5f;
    w.m_baseStrength = w.m_strength.m_value = 1.0f;
    w.Update(0.1f);
    w.Destroy();
    EXPECT_EQ(w.m_matrixCount, 0u);
    EXPECT_EQ(w.m_leafCount, 0u);
    for (const WindOscillator* o : {&w.m_branchX, &w.m_branchY, &w.m_leafRocking, &w.m_leafRustling})
        EXPECT_EQ(o->m_valueCount, 0u);
    w.Update(0.2f); // still safe; writes nothing
    for (const Matrix4& m : w.m_matrices) EXPECT_TRUE(m == Matrix4::Identity());
}

} // namespace
} // namespace kyv::test
