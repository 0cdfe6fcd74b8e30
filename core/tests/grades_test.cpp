/*
 * Pins the exact filter text that gradeFilterChain gives for each look, and the look it falls back
 * to for other names. Whole strings are compared, so a changed filter order or a number written
 * differently fails the test.
 */
#include "crovin/grades.h"

#include <gtest/gtest.h>

namespace crovin {
namespace {

// Shared by both tests, as the chain of "cinematic" itself and as the result for names that match
// no look.
const char* kCinematic =
    "curves=r='0/0 0.3/0.25 0.7/0.75 1/1':b='0/0.05 0.5/0.48 1/0.92',colorbalance=rs=-0.08:gs=0.02:"
    "bs=0.10:rm=0.04:gm=0.0:bm=-0.02:rh=0.10:gh=0.0:bh=-0.08,eq=contrast=1.08:saturation=1.05:"
    "brightness=0.01";

TEST(GradeFilterChain, GivesEachLookItsChain) {
  EXPECT_EQ(gradeFilterChain("noir"),
            "eq=saturation=0:contrast=1.35:brightness=-0.02,curves=all='0/0 0.25/0.15 0.75/0.85 "
            "1/1',unsharp=5:5:0.6:5:5:0.0");
  EXPECT_EQ(gradeFilterChain("warm"),
            "colorbalance=rs=0.12:gs=0.04:bs=-0.10:rm=0.10:gm=0.02:bm=-0.08:rh=0.08:gh=0.0:"
            "bh=-0.06,eq=contrast=1.04:saturation=1.10:brightness=0.02");
  EXPECT_EQ(gradeFilterChain("vintage"),
            "curves=all='0/0.07 0.5/0.5 1/0.93',eq=contrast=0.92:saturation=0.78:brightness=0.02,"
            "colorbalance=rs=0.06:gs=0.02:bs=-0.06:rm=0.04:gm=0.0:bm=-0.04,noise=alls=8:allf=t,"
            "vignette=PI/5");
  EXPECT_EQ(gradeFilterChain("vibrant"),
            "eq=contrast=1.15:saturation=1.55:brightness=0.02,colorbalance=rs=0.03:gs=0.02:bs=0.0:"
            "rm=0.0:gm=0.0:bm=0.02,unsharp=5:5:0.8:5:5:0.0");
  EXPECT_EQ(gradeFilterChain("cool"),
            "colorbalance=rs=-0.10:gs=0.02:bs=0.12:rm=-0.06:gm=0.0:bm=0.10:rh=-0.05:gh=0.0:"
            "bh=0.08,eq=contrast=1.05:saturation=1.02:brightness=-0.01");
  EXPECT_EQ(gradeFilterChain("cinematic"), kCinematic);
}

TEST(GradeFilterChain, AnyOtherNameGivesTheDefaultLook) {
  // Matching is by exact case, so "Noir" is as unknown as "sepia"; an empty name and an absent one
  // also give the default instead of an error.
  for (const std::optional<std::string>& name :
       {std::optional<std::string>("Noir"), std::optional<std::string>("sepia"),
        std::optional<std::string>(""), std::optional<std::string>()}) {
    // The replacement text lets a failure message tell the absent name from the empty one.
    EXPECT_EQ(gradeFilterChain(name), kCinematic) << name.value_or("(absent)");
  }
  // The vectors are compared in order, and json_api_test.cpp expects the same order in the "looks"
  // list of optionLists.
  EXPECT_EQ(gradePresetNames(),
            (std::vector<std::string>{"cinematic", "vintage", "vibrant", "noir", "warm", "cool"}));
}

}  // namespace
}  // namespace crovin
